/*
 * Implements a text asset's storage and registers its class with a factory, so that instances can
 * be created through Produce.
 */
#include "Runtime/Scripting/TextAsset.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

TextAsset::TextAsset(MemoryLabel label) : NamedObject(label) {}

TextAsset::~TextAsset() {}

IMPLEMENT_OBJECT_TRANSFERS(TextAsset)

bool TextAsset::AssignScriptText(const core::string& text)
{
    m_Script = text;
    return true;
}

const core::string& TextAsset::GetIdentifyingName() const
{
    // Static, because the caller gets a reference that must outlive this call.
    static const core::string kEmpty;
    return kEmpty;
}

void TextAsset::RegisterClass()
{
    // The parent class must be known before it is named as the base below.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "TextAsset", (int32_t)sizeof(TextAsset), &TextAsset::Produce,
                      false);
}

Object* TextAsset::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<TextAsset>(label, label);
}
