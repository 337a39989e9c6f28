#pragma once
// References held for engine code. Objects the runtime hands out as plain pointers (new
// objects, strings and arrays, call results, exceptions) have no owner on the engine side; the
// calling thread's transient list keeps them alive until a collection, the stand-in for a
// collector scanning native stacks. Engine code that keeps an object longer takes a handle.
//
// The list is scoped to call frames: a collection drops only what the innermost managed call
// (or native frame that opened a ScopedTransientFrame) added, so a collection run inside a call
// never frees what the native frames further up the stack still use. Every managed call opens
// such a frame through the call gate (CallGate.h).
#include <cstddef>

#include "Platform/Zeptoc/Ref.h"
#include "Platform/Zeptoc/ThreadState.h"

namespace zeptoc
{
namespace detail
{
// The calling thread's list. Plain data, so the call gate reaches it without a TLS wrapper.
struct TransientState
{
    Object** m_Objects;
    size_t m_Count;
    size_t m_Capacity;
    // Entries below this index belong to enclosing frames.
    size_t m_Base;
};
ZEPTOC_HOT_TLS extern thread_local constinit TransientState tTransients;
} // namespace detail

// Moves the reference into the calling thread's list and returns the plain pointer.
Object* KeepTransient(Ref<Object> object);
template <class T> T* KeepTransientAs(Ref<T> object)
{
    return static_cast<T*>(KeepTransient(Ref<Object>(std::move(object))));
}
// Drops the transient references that the calling thread's innermost frame added.
void ReleaseTransients();
// Drops every transient reference of the calling thread (detach, shutdown).
void ReleaseAllTransients();
int32_t GetTransientCount();
// Drops every transient reference of the calling thread and frees its list.
void FreeThreadTransients();

// Opens a frame: what exists now survives every collection until the frame closes. What the
// frame added is left to the enclosing frame when it closes (a call's result lives on).
class ScopedTransientFrame
{
public:
    ScopedTransientFrame() : m_SavedBase(detail::tTransients.m_Base)
    {
        detail::tTransients.m_Base = detail::tTransients.m_Count;
    }
    ~ScopedTransientFrame()
    {
        // An inner drain of everything may have left fewer entries than the saved base.
        detail::TransientState& state = detail::tTransients;
        state.m_Base = m_SavedBase < state.m_Count ? m_SavedBase : state.m_Count;
    }
    ScopedTransientFrame(const ScopedTransientFrame&) = delete;
    ScopedTransientFrame& operator=(const ScopedTransientFrame&) = delete;

private:
    size_t m_SavedBase;
};
} // namespace zeptoc
