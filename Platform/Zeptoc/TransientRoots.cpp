#include "Platform/Zeptoc/TransientRoots.h"

#include "Platform/Zeptoc/Object.h"
#include "Platform/Zeptoc/ShadowStack.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace zeptoc
{
namespace detail
{
ZEPTOC_HOT_TLS thread_local constinit TransientState tTransients = {nullptr, 0, 0, 0};
} // namespace detail

namespace
{
using detail::tTransients;

void DrainTo(size_t base)
{
    // A release may run code that adds transients of its own: drain until back at the base.
    while (tTransients.m_Count > base)
    {
        Object* object = tTransients.m_Objects[--tTransients.m_Count];
        Release(object);
    }
}

void FreeStorage()
{
    tTransients.m_Base = 0;
    DrainTo(0);
    if (tTransients.m_Objects != nullptr)
        FreeWithLabel(tTransients.m_Objects, kMemManaged);
    tTransients = {nullptr, 0, 0, 0};
}

// Made on the thread's first transient: drops what is left and frees the storage when the
// thread ends, unless the thread's owner freed it before.
struct TransientCleanup
{
    TransientCleanup() = default;
    ~TransientCleanup() { FreeStorage(); }
    void Touch() {}
};
thread_local TransientCleanup tCleanup;

void Grow()
{
    tCleanup.Touch();
    const size_t capacity = tTransients.m_Capacity == 0 ? 64 : tTransients.m_Capacity * 2;
    // Out of memory follows the engine's policy, as every container does: no exception can
    // leave here (ArgumentHolder keeps transients from a destructor).
    tTransients.m_Objects = static_cast<Object**>(ReallocateWithLabel(
        tTransients.m_Objects, capacity * sizeof(Object*), 16, kMemManaged, 0, "", __LINE__));
    tTransients.m_Capacity = capacity;
}
} // namespace

Object* KeepTransient(Ref<Object> object)
{
    if (!object)
        return nullptr;
    if (tTransients.m_Count == tTransients.m_Capacity)
        Grow();
    Object* pointer = object.Detach();
    tTransients.m_Objects[tTransients.m_Count++] = pointer;
    return pointer;
}

void ReleaseTransients()
{
    // The innermost frame's base: the list's own (transient frames, gates past the recorded depth)
    // or a recorded gate's, whichever opened later. Bases only grow inwards, so the larger one.
    size_t base = tTransients.m_Base;
    const int32_t depth = detail::tShadowDepth;
    const int32_t recorded = depth < kShadowStackCapacity ? depth : kShadowStackCapacity;
    for (int32_t i = 0; i < recorded; ++i)
        base = detail::tShadowTransientBases[i] > base ? detail::tShadowTransientBases[i] : base;
    DrainTo(base);
}

void ReleaseAllTransients()
{
    const size_t base = tTransients.m_Base;
    tTransients.m_Base = 0;
    DrainTo(0);
    tTransients.m_Base = base < tTransients.m_Count ? base : tTransients.m_Count;
    // The recorded gates' bases, as the list's own.
    const int32_t depth = detail::tShadowDepth;
    const int32_t recorded = depth < kShadowStackCapacity ? depth : kShadowStackCapacity;
    for (int32_t i = 0; i < recorded; ++i)
        if (detail::tShadowTransientBases[i] > tTransients.m_Count)
            detail::tShadowTransientBases[i] = tTransients.m_Count;
}

void FreeThreadTransients()
{
    FreeStorage();
}

int32_t GetTransientCount()
{
    return (int32_t)tTransients.m_Count;
}
} // namespace zeptoc
