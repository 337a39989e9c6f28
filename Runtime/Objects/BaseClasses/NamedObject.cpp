/*
 * Stores a name for each object and hooks the class into the registry below its base class.
 */
#include "Runtime/Objects/BaseClasses/NamedObject.h"

#include <cstring>

namespace
{
// Abstract: no object of exactly this class is made.
Object* ProduceNamedObject(MemoryLabel, ObjectCreationMode)
{
    return nullptr;
}
} // namespace

NamedObject::NamedObject(MemoryLabel label) : EditorExtension(label)
{
    m_Name.SetEmpty();
}

NamedObject::~NamedObject() {}

void NamedObject::SetName(const char* name)
{
    // Null is replaced here because strcmp must not be given a null pointer.
    const char* text = name != nullptr ? name : "";
    if (std::strcmp(text, m_Name.c_str()) == 0)
        return;
    m_Name.AssignWithLabel(text, GetMemoryLabel());
}

void NamedObject::RegisterClass()
{
    // The base class is registered first, unless that has already happened.
    if (GetClassRTTI(EditorExtension::kClassID) == nullptr)
        EditorExtension::RegisterClass();
    RegisterClassRTTI(kClassID, EditorExtension::kClassID, "NamedObject", (int32_t)sizeof(NamedObject),
                      &ProduceNamedObject, true);
}
