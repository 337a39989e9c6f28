/*
 * Enters PreloadData in the class registry with its parent, size and factory, and instantiates its
 * transfer code.
 */
#include "Runtime/Serialize/Loading/PreloadData.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

PreloadData::PreloadData(MemoryLabel label)
    : NamedObject(label), m_Assets(kMemDynamicArray), m_Dependencies(kMemDynamicArray)
{
}

PreloadData::~PreloadData() = default;

IMPLEMENT_OBJECT_TRANSFERS(PreloadData)

Object* PreloadData::Produce(MemoryLabel label, ObjectCreationMode)
{
    // The first label is for the allocation itself, the second goes to the constructor.
    return VexelNew<PreloadData>(label, label);
}

void PreloadData::RegisterClass()
{
    // The entry below names NamedObject as parent, so that one is registered first unless it
    // already is.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "PreloadData", (int32_t)sizeof(PreloadData), &Produce,
                      false);
}

void PreloadData::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &PreloadData::RegisterClass, nullptr, nullptr, nullptr);
}
