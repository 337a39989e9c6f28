#include "Platform/Zeptoc/Object.h"

#include <cstring>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
void* AllocateManaged(uint64_t size)
{
    void* memory =
        AllocateWithLabel(size, 16, kMemManaged, kAllocateOptionReturnNullIfOutOfMemory, "", __LINE__);
    if (memory == nullptr)
        RaiseException(GetCoreClasses().outOfMemoryException, nullptr);
    return memory;
}

void FreeManaged(void* block)
{
    FreeWithLabel(block, kMemManaged);
}

void DestroyObject(Object* object)
{
    // The finaliser is the release function of the nearest class that has one.
    for (const Class* klass = object->m_Class; klass != nullptr; klass = klass->m_Parent)
    {
        if (klass->m_Release != nullptr)
        {
            klass->m_Release(object);
            return;
        }
    }
    FreeManaged(object);
}

Ref<Object> NewObject(const Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    if (klass->IsInterface() ||
        (klass->m_Traits & (kClassArray | kClassGeneric | kClassGenericParameter)) != 0 ||
        klass == GetCoreClasses().string)
    {
        RaiseException(
            GetCoreClasses().missingMethodException,
            FormatString("Cannot create an instance of %s this way.", klass->GetFullName().c_str()).c_str());
    }
    void* memory = AllocateManaged((uint64_t)klass->m_InstanceSize);
    memset(memory, 0, (size_t)klass->m_InstanceSize);
    // The C++ storage initialiser of the nearest class that has one.
    for (const Class* at = klass; at != nullptr; at = at->m_Parent)
    {
        if (at->m_Initialize != nullptr)
        {
            at->m_Initialize(memory);
            break;
        }
    }
    Object* object = static_cast<Object*>(memory);
    object->m_Class = klass;
    object->m_RefCount.store(1, std::memory_order_relaxed);
    object->m_Flags = 0;
    return Ref<Object>::Adopt(object);
}
} // namespace zeptoc
