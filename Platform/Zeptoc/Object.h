#pragma once
// The header every managed object starts with, and its reference count. The layout is read by
// engine code: the class pointer is the first word, instance fields start at byte 16.
#include <atomic>
#include <cstdint>

#include "Platform/Zeptoc/ThreadState.h"

namespace zeptoc
{
class Class;
struct String;
template <class T> class Ref;

// Header flags.
constexpr uint32_t kObjectFlagMarked = 1u << 0; // set by a liveness scan, cleared when it ends
constexpr uint32_t kObjectFlagFinalized = 1u << 1; // its finalisers have run
constexpr uint32_t kObjectFlagReleaseHeld = 1u << 2; // its last reference went during a hold or call on it

struct Object
{
    const Class* m_Class;
    std::atomic<uint32_t> m_RefCount;
    uint32_t m_Flags;

    const Class* GetClass() const { return m_Class; }

    // The virtual methods of System.Object, dispatched on the object's class. A subclass
    // overrides the ...Impl body (ClassBuilder::Override) and C++ callers call these.
    Ref<String> ToString();
    bool Equals(Object* other);
    int32_t GetHashCode();

    // The bodies of System.Object: the full type name, identity, an address hash.
    Ref<String> ToStringImpl();
    bool EqualsImpl(Object* other);
    int32_t GetHashCodeImpl();
};

constexpr int32_t kObjectHeaderSize = 16;
static_assert(sizeof(Object) == kObjectHeaderSize, "the managed object header is 16 bytes");

// Builds with assertions poison what the release path frees and hold it back from the allocator for
// a while: a count taken or dropped on a released object then stops the process at once, instead of
// corrupting whatever the allocator put there next. The sanitizers cannot see this: managed blocks
// come from the engine's own heaps.
#ifndef NDEBUG
#define ZEPTOC_POISON_RELEASED 1
#else
#define ZEPTOC_POISON_RELEASED 0
#endif
// The reference count and flags of a released object; its class word is kReleasedObjectClass and
// every other byte kReleasedObjectByte.
constexpr uint32_t kReleasedObjectCount = 0xDEADBEEFu;
constexpr uintptr_t kReleasedObjectClass = (uintptr_t)0xDEADDEADDEADDEADull;
constexpr unsigned char kReleasedObjectByte = 0xDD;

namespace detail
{
// Prints what was done to which object and ends the process.
[[noreturn]] void ReportReleasedObjectTouched(const Object* object, const char* what);
} // namespace detail

inline void Retain(Object* object)
{
    if (object == nullptr)
        return;
#if ZEPTOC_POISON_RELEASED
    if (object->m_RefCount.fetch_add(1, std::memory_order_relaxed) == kReleasedObjectCount) [[unlikely]]
        detail::ReportReleasedObjectTouched(object, "retained");
#else
    object->m_RefCount.fetch_add(1, std::memory_order_relaxed);
#endif
}

// Runs the class's finalisers (most derived first, once) and then its release function when the
// last reference goes. Releases that this causes on the same thread are queued and run one after
// the other, so a long chain of objects does not recurse.
void DestroyObject(Object* object);

inline void Release(Object* object)
{
    if (object == nullptr)
        return;
    const uint32_t count = object->m_RefCount.fetch_sub(1, std::memory_order_acq_rel);
    if (count == 1)
        DestroyObject(object);
#if ZEPTOC_POISON_RELEASED
    // 0: its last reference went already, and it waits for a hold or its release function.
    else if (count == kReleasedObjectCount || count == 0) [[unlikely]]
        detail::ReportReleasedObjectTouched(object, "released again");
#endif
}

namespace detail
{
constexpr int32_t kReleaseHoldCapacity = 64;
ZEPTOC_HOT_TLS extern thread_local constinit Object* tReleaseHolds[kReleaseHoldCapacity];
ZEPTOC_HOT_TLS extern thread_local constinit int32_t tReleaseHoldCount;
void EndHeldRelease(Object* object);
} // namespace detail

// Keeps an object that the calling thread is using from being destroyed while the hold lasts,
// without touching its reference count: when its last reference goes meanwhile, the destruction
// waits for the hold to end. For the hot paths that run code which may drop the object (a
// delegate whose handler clears the event it runs from). Only releases on the same thread are
// held off; Held() is false when too many holds are open, and the caller keeps a Ref instead.
class ScopedReleaseHold
{
public:
    explicit ScopedReleaseHold(Object* object) : m_Object(object)
    {
        if (detail::tReleaseHoldCount < detail::kReleaseHoldCapacity)
            detail::tReleaseHolds[detail::tReleaseHoldCount++] = object;
        else
            m_Object = nullptr;
    }
    ~ScopedReleaseHold()
    {
        if (m_Object == nullptr)
            return;
        --detail::tReleaseHoldCount;
        if ((m_Object->m_Flags & kObjectFlagReleaseHeld) != 0) [[unlikely]]
            detail::EndHeldRelease(m_Object);
    }
    bool Held() const { return m_Object != nullptr; }
    ScopedReleaseHold(const ScopedReleaseHold&) = delete;
    ScopedReleaseHold& operator=(const ScopedReleaseHold&) = delete;

private:
    Object* m_Object;
};

// Allocation of managed memory (label Managed); the runtime's free for texts it hands out.
void* AllocateManaged(uint64_t size);
void FreeManaged(void* block);
// Builds with assertions: frees at once the released objects still held back (see above), after
// checking that nobody wrote to them. The runtime's shutdown calls it; tests call it to check.
void FlushReleasedObjects();
// How many released objects are held back now (0 in builds without assertions).
int32_t GetHeldBackReleasedObjectCount();
// Managed allocations (objects, arrays, texts, boxes) made so far by every thread. Tests read it
// around a stretch of frames to show the stretch allocated nothing managed; it never goes down.
uint64_t GetManagedAllocationTotal();
} // namespace zeptoc
