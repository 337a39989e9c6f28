#include "Platform/Zeptoc/TransientRoots.h"

#include "Platform/Zeptoc/Object.h"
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
    DrainTo(tTransients.m_Base);
}

void ReleaseAllTransients()
{
    const size_t base = tTransients.m_Base;
    tTransients.m_Base = 0;
    DrainTo(0);
    tTransients.m_Base = base < tTransients.m_Count ? base : tTransients.m_Count;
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
