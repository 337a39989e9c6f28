#include "Platform/Zeptoc/Object.h"

#include <atomic>
#include <cstring>

#include "Platform/Zeptoc/CallGate.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
std::atomic<uint64_t> sManagedAllocationTotal{0};
}

uint64_t GetManagedAllocationTotal()
{
    return sManagedAllocationTotal.load(std::memory_order_relaxed);
}

void* AllocateManaged(uint64_t size)
{
    sManagedAllocationTotal.fetch_add(1, std::memory_order_relaxed);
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

namespace
{
// Objects whose last reference went while this thread was already destroying one: freed by the
// outermost destruction, one after the other, so a long chain never recurses.
struct PendingDestruction
{
    dynamic_array<Object*> m_Objects{kMemManaged};
    bool m_Running = false;
};
thread_local PendingDestruction tPending;

void RunFinalizers(Object* object)
{
    object->m_Flags |= kObjectFlagFinalized;
    for (const Class* klass = object->m_Class; klass != nullptr; klass = klass->m_Parent)
    {
        if (klass->m_Finalize == nullptr)
            continue;
        try
        {
            ScopedManagedCall gate(nullptr);
            klass->m_Finalize(object);
        }
        catch (ManagedException& managed)
        {
            // Never out of the release: the unhandled-exception path ends the process.
            HandleUnhandledException(managed.Get());
        }
    }
}

bool HasFinalizer(const Class* klass)
{
    for (; klass != nullptr; klass = klass->m_Parent)
    {
        if (klass->m_Finalize != nullptr)
            return true;
    }
    return false;
}

void DestroyOne(Object* object)
{
    if ((object->m_Flags & kObjectFlagFinalized) == 0 && HasFinalizer(object->m_Class))
    {
        // The finaliser sees a live object; one that stored itself somewhere stays alive.
        object->m_RefCount.store(1, std::memory_order_relaxed);
        RunFinalizers(object);
        if (object->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
    }
    // The release function of the nearest class that has one.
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
} // namespace

namespace detail
{
thread_local constinit Object* tReleaseHolds[kReleaseHoldCapacity] = {};
thread_local constinit int32_t tReleaseHoldCount = 0;

void EndHeldRelease(Object* object)
{
    object->m_Flags &= ~kObjectFlagReleaseHeld;
    // Unless the hold's own code took a new reference meanwhile, or an outer hold remains.
    if (object->m_RefCount.load(std::memory_order_acquire) == 0)
        DestroyObject(object);
}
} // namespace detail

void DestroyObject(Object* object)
{
    for (int32_t i = detail::tReleaseHoldCount; i-- > 0;)
    {
        if (detail::tReleaseHolds[i] == object)
        {
            object->m_Flags |= kObjectFlagReleaseHeld;
            return;
        }
    }
    PendingDestruction& pending = tPending;
    if (pending.m_Running)
    {
        pending.m_Objects.push_back(object);
        return;
    }
    pending.m_Running = true;
    DestroyOne(object);
    while (!pending.m_Objects.empty())
    {
        Object* next = pending.m_Objects.back();
        pending.m_Objects.pop_back();
        DestroyOne(next);
    }
    pending.m_Running = false;
}

void ReleaseThreadStorage()
{
    // The transients' releases run their destructions to the end before the queue goes.
    FreeThreadTransients();
    PendingDestruction& pending = tPending;
    if (!pending.m_Running)
        pending.m_Objects.clear_dealloc();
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
    EnsureClassInitialized(klass);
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
