#pragma once
// The call gate: every way into managed code from C++ (reflective invoke, direct and virtual
// calls, delegate and interface calls, finalisers) opens one ScopedManagedCall for the callee.
// It checks the thread's stack first: a call that would start too close to the stack's end
// raises System.StackOverflowException instead, so unbounded recursion unwinds as a managed
// exception and the process goes on. Then it pushes the callee's shadow-stack frame (stack
// traces) and opens a transient frame (a collection inside the call keeps what the callers
// hold). Both close when the call returns or unwinds.
//
//   ScopedManagedCall gate(method); // raises before anything is pushed
//   return native(target, arguments...);
//
// Code that runs managed code on a stack of its own (a fibre, a signal stack) must not pass
// the gate there: the check measures the thread's own stack.
//
// Given the call's target, the gate also keeps it alive until the call has returned or unwound, as
// a release hold does (a method that destroys its own engine object runs on to its end), without
// touching its reference count: the frame records the target, and a release of its last reference
// on this thread waits for the frame to close. The record needs a recorded frame, so a caller that
// passes a target first checks CanKeepTarget() and otherwise keeps a counted reference itself.
#include <cstdint>

#include "Platform/Zeptoc/Object.h"
#include "Platform/Zeptoc/ShadowStack.h"
#include "Platform/Zeptoc/ThreadState.h"
#include "Platform/Zeptoc/TransientRoots.h"

namespace zeptoc
{
struct Method;

namespace detail
{
// The lowest frame address a call may start at; UINTPTR_MAX until the thread's first call
// measures its stack, 0 when the stack cannot be measured.
ZEPTOC_HOT_TLS extern thread_local constinit uintptr_t tCallStackLimit;
// Measures the stack on first use; raises System.StackOverflowException when frame is still
// below the limit.
void CheckCallStack(uintptr_t frame);
} // namespace detail

// Bytes kept free at the end of a thread's stack for raising and handling the overflow: a
// quarter of the stack, between these bounds.
constexpr uintptr_t kCallStackReserveMin = 16 * 1024;
constexpr uintptr_t kCallStackReserveMax = 256 * 1024;

class ScopedManagedCall
{
public:
    explicit ScopedManagedCall(const Method* method) : ScopedManagedCall(method, nullptr) {}
    // Keeps target (may be null) alive through the call; only while CanKeepTarget() is true.
    [[gnu::always_inline]] ScopedManagedCall(const Method* method, Object* target) : m_Target(target)
    {
        const uintptr_t frame = detail::CurrentStackAddress();
        if (frame < detail::tCallStackLimit) [[unlikely]]
            detail::CheckCallStack(frame);
        const int32_t depth = detail::tShadowDepth;
        if (depth < kShadowStackCapacity) [[likely]]
        {
            detail::tShadowFrames[depth] = method;
            detail::tShadowTargets[depth] = target;
            detail::tShadowTransientBases[depth] = 0;
        }
        detail::tShadowDepth = depth + 1;
        detail::TransientState& transients = detail::tTransients;
        m_SavedTransientBase = transients.m_Base;
        transients.m_Base = transients.m_Count;
    }
    [[gnu::always_inline]] ~ScopedManagedCall()
    {
        --detail::tShadowDepth;
        detail::TransientState& transients = detail::tTransients;
        // An inner drain of everything may have left fewer entries than the saved base.
        transients.m_Base =
            m_SavedTransientBase < transients.m_Count ? m_SavedTransientBase : transients.m_Count;
        // Its last reference went during the call: the release ends now, unless an outer frame or
        // hold keeps it too.
        if (m_Target != nullptr && (m_Target->m_Flags & kObjectFlagReleaseHeld) != 0) [[unlikely]]
            detail::EndHeldRelease(m_Target);
    }
    ScopedManagedCall(const ScopedManagedCall&) = delete;
    ScopedManagedCall& operator=(const ScopedManagedCall&) = delete;

    // Whether a gate opened now can keep its target: the frame it pushes is recorded.
    static bool CanKeepTarget() { return detail::tShadowDepth < kShadowStackCapacity; }

private:
    Object* m_Target;
    size_t m_SavedTransientBase;
};

// The same gate for a caller that has checked CanKeepTarget(): its frame is always recorded, so the
// frame itself holds the transient base (tShadowTransientBases) and nothing is saved or restored
// around the call but the depth. For the per-frame script calls, where the gate costs as much as a
// short method's body.
class ScopedRecordedCall
{
public:
    [[gnu::always_inline]] ScopedRecordedCall(const Method* method, Object* target) : m_Target(target)
    {
        const uintptr_t frame = detail::CurrentStackAddress();
        if (frame < detail::tCallStackLimit) [[unlikely]]
            detail::CheckCallStack(frame);
        const int32_t depth = detail::tShadowDepth;
        detail::tShadowFrames[depth] = method;
        detail::tShadowTargets[depth] = target;
        detail::tShadowTransientBases[depth] = detail::tTransients.m_Count;
        detail::tShadowDepth = depth + 1;
    }
    [[gnu::always_inline]] ~ScopedRecordedCall()
    {
        --detail::tShadowDepth;
        if (m_Target != nullptr && (m_Target->m_Flags & kObjectFlagReleaseHeld) != 0) [[unlikely]]
            detail::EndHeldRelease(m_Target);
    }
    ScopedRecordedCall(const ScopedRecordedCall&) = delete;
    ScopedRecordedCall& operator=(const ScopedRecordedCall&) = delete;

private:
    Object* m_Target;
};
} // namespace zeptoc
