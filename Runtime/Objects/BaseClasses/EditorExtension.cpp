/*
 * Enters EditorExtension in the class registry as a concrete child of Object and supplies the
 * factory that allocates it.
 */
#include "Runtime/Objects/BaseClasses/EditorExtension.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"

EditorExtension::EditorExtension(MemoryLabel label) : Object(label) {}

EditorExtension::~EditorExtension() {}

void EditorExtension::RegisterClass()
{
    // The base link is resolved at registration time and stays null if Object is missing, so
    // Object goes in first.
    if (GetClassRTTI(Object::kClassID) == nullptr)
        Object::RegisterClass();
    RegisterClassRTTI(kClassID, Object::kClassID, "EditorExtension", (int32_t)sizeof(EditorExtension),
                      &Produce, false);
}

Object* EditorExtension::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<EditorExtension>(label, label);
}
