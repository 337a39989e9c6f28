#include "Platform/Zeptoc/Object.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/CallGate.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/String.h"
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

#if ZEPTOC_POISON_RELEASED
namespace
{
// The object whose release function runs on this thread, and its size: its FreeManaged poisons it
// and holds it back. Releases do not nest (DestroyObject queues what a release function drops).
struct ReleasingObject
{
    const void* m_Block;
    size_t m_Bytes;
};
thread_local constinit ReleasingObject tReleasing = {nullptr, 0};

// Released objects held back, oldest first, in a ring shared by every thread. Bounded in count and
// bytes; larger blocks are poisoned and freed at once.
struct HeldBack
{
    void* m_Block;
    size_t m_Bytes;
};
constexpr int32_t kHeldBackCapacity = 2048;
constexpr size_t kHeldBackBytes = 8u << 20;
constexpr size_t kHeldBackLargest = 64u << 10;
struct HeldBackRing
{
    std::atomic_flag m_Lock = ATOMIC_FLAG_INIT;
    HeldBack m_Entries[kHeldBackCapacity];
    int32_t m_First;
    int32_t m_Count;
    size_t m_Bytes;
};
constinit HeldBackRing sHeldBack = {};

void LockHeldBack()
{
    while (sHeldBack.m_Lock.test_and_set(std::memory_order_acquire))
    {
    }
}
void UnlockHeldBack()
{
    sHeldBack.m_Lock.clear(std::memory_order_release);
}

void Poison(void* block, size_t bytes)
{
    memset(block, kReleasedObjectByte, bytes);
    if (bytes < (size_t)kObjectHeaderSize)
        return;
    Object* object = static_cast<Object*>(block);
    const uintptr_t klass = kReleasedObjectClass;
    memcpy(&object->m_Class, &klass, sizeof(klass));
    object->m_RefCount.store(kReleasedObjectCount, std::memory_order_relaxed);
    object->m_Flags = kReleasedObjectCount;
}

// Frees a block that was held back, once it is known that nobody wrote to it meanwhile.
void FreeHeldBack(const HeldBack& entry)
{
    unsigned char expected[kObjectHeaderSize];
    memset(expected, kReleasedObjectByte, sizeof(expected));
    Poison(expected, sizeof(expected));
    const unsigned char* bytes = static_cast<const unsigned char*>(entry.m_Block);
    const size_t header = entry.m_Bytes < sizeof(expected) ? entry.m_Bytes : sizeof(expected);
    bool intact = memcmp(bytes, expected, header) == 0;
    for (size_t i = header; intact && i < entry.m_Bytes; ++i)
        intact = bytes[i] == kReleasedObjectByte;
    if (!intact)
        detail::ReportReleasedObjectTouched(static_cast<const Object*>(entry.m_Block), "written to");
    FreeWithLabel(entry.m_Block, kMemManaged);
}

void HoldBack(void* block, size_t bytes)
{
    Poison(block, bytes);
    if (bytes > kHeldBackLargest)
    {
        FreeWithLabel(block, kMemManaged);
        return;
    }
    HeldBack evicted[4];
    int32_t evictedCount = 0;
    LockHeldBack();
    while (sHeldBack.m_Count > 0 && evictedCount < 4 &&
           (sHeldBack.m_Count == kHeldBackCapacity || sHeldBack.m_Bytes + bytes > kHeldBackBytes))
    {
        evicted[evictedCount++] = sHeldBack.m_Entries[sHeldBack.m_First];
        sHeldBack.m_Bytes -= sHeldBack.m_Entries[sHeldBack.m_First].m_Bytes;
        sHeldBack.m_First = (sHeldBack.m_First + 1) % kHeldBackCapacity;
        --sHeldBack.m_Count;
    }
    const bool room = sHeldBack.m_Count < kHeldBackCapacity && sHeldBack.m_Bytes + bytes <= kHeldBackBytes;
    if (room)
    {
        sHeldBack.m_Entries[(sHeldBack.m_First + sHeldBack.m_Count) % kHeldBackCapacity] = {block, bytes};
        ++sHeldBack.m_Count;
        sHeldBack.m_Bytes += bytes;
    }
    UnlockHeldBack();
    for (int32_t i = 0; i < evictedCount; ++i)
        FreeHeldBack(evicted[i]);
    if (!room)
        FreeWithLabel(block, kMemManaged);
}
} // namespace
#endif

void FreeManaged(void* block)
{
#if ZEPTOC_POISON_RELEASED
    if (block != nullptr && block == tReleasing.m_Block)
    {
        const size_t bytes = tReleasing.m_Bytes;
        tReleasing = {nullptr, 0};
        HoldBack(block, bytes);
        return;
    }
#endif
    FreeWithLabel(block, kMemManaged);
}

void FlushReleasedObjects()
{
#if ZEPTOC_POISON_RELEASED
    for (;;)
    {
        LockHeldBack();
        if (sHeldBack.m_Count == 0)
        {
            UnlockHeldBack();
            return;
        }
        const HeldBack entry = sHeldBack.m_Entries[sHeldBack.m_First];
        sHeldBack.m_Bytes -= entry.m_Bytes;
        sHeldBack.m_First = (sHeldBack.m_First + 1) % kHeldBackCapacity;
        --sHeldBack.m_Count;
        UnlockHeldBack();
        FreeHeldBack(entry);
    }
#endif
}

int32_t GetHeldBackReleasedObjectCount()
{
#if ZEPTOC_POISON_RELEASED
    LockHeldBack();
    const int32_t count = sHeldBack.m_Count;
    UnlockHeldBack();
    return count;
#else
    return 0;
#endif
}

namespace detail
{
void ReportReleasedObjectTouched(const Object* object, const char* what)
{
    // The heap is not to be trusted any more: straight to stderr, and no further.
    fprintf(stderr,
            "Zeptoc: the released managed object %p was %s (a reference released twice, or one used after "
            "its release)\n",
            static_cast<const void*>(object), what);
    fflush(stderr);
    abort();
}
} // namespace detail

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

#if ZEPTOC_POISON_RELEASED
// The bytes the object was allocated with, as NewObject, the array and the string allocation
// compute them.
size_t ObjectBytes(const Object* object)
{
    const Class* klass = object->m_Class;
    if (klass == GetCoreClasses().string)
    {
        const int32_t length = static_cast<const String*>(object)->m_Length;
        return (size_t)String::kCharsOffset + ((size_t)length + 1) * sizeof(char16_t);
    }
    if ((klass->m_Traits & kClassArray) != 0 && klass->m_ElementClass != nullptr)
    {
        const uint64_t length = static_cast<const Array*>(object)->GetLength();
        const uint64_t elementBytes =
            (length * (uint64_t)klass->m_ElementClass->m_ValueSize + 7) & ~(uint64_t)7;
        const uint64_t boundsBytes = klass->m_Rank > 1 ? (uint64_t)klass->m_Rank * sizeof(ArrayBounds) : 0;
        return (size_t)((uint64_t)Array::kElementsOffset + elementBytes + boundsBytes);
    }
    return (size_t)klass->m_InstanceSize;
}
#endif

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
#if ZEPTOC_POISON_RELEASED
    // Read while the object is whole: the release function destroys its fields.
    tReleasing = {object, ObjectBytes(object)};
#endif
    // The release function of the nearest class that has one.
    for (const Class* klass = object->m_Class; klass != nullptr; klass = klass->m_Parent)
    {
        if (klass->m_Release != nullptr)
        {
            klass->m_Release(object);
#if ZEPTOC_POISON_RELEASED
            tReleasing = {nullptr, 0};
#endif
            return;
        }
    }
    FreeManaged(object);
}
} // namespace

namespace detail
{
ZEPTOC_HOT_TLS thread_local constinit Object* tReleaseHolds[kReleaseHoldCapacity] = {};
ZEPTOC_HOT_TLS thread_local constinit int32_t tReleaseHoldCount = 0;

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
    bool held = detail::IsShadowTarget(object);
    for (int32_t i = detail::tReleaseHoldCount; i-- > 0 && !held;)
        held = detail::tReleaseHolds[i] == object;
    if (held)
    {
        object->m_Flags |= kObjectFlagReleaseHeld;
        return;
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
