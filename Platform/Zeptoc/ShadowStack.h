#pragma once
// The thread's stack of managed methods being run, for stack traces. The runtime pushes every
// method it invokes; translated code may push its own frames for finer traces.
#include <cstddef>
#include <cstdint>

#include "Platform/Zeptoc/ThreadState.h"
#include "Runtime/Core/Containers/String.h"

namespace zeptoc
{
struct Method;
struct Object;

// Frames past this depth are counted but not recorded.
constexpr int32_t kShadowStackCapacity = 256;

namespace detail
{
// The calling thread's frames; written only through ScopedShadowFrame and the call gate.
ZEPTOC_HOT_TLS extern thread_local constinit const Method* tShadowFrames[kShadowStackCapacity];
// The object each recorded frame keeps alive (its call's target), or null. The release path looks
// here before it destroys an object (see DestroyObject); every push writes its slot.
ZEPTOC_HOT_TLS extern thread_local constinit Object* tShadowTargets[kShadowStackCapacity];
// For a frame opened by the recorded call gate (ScopedRecordedCall), the transient count when it
// opened: a collection inside drops only what came after. 0 for every other frame, which keeps
// its base in the transient list itself (see ReleaseTransients).
ZEPTOC_HOT_TLS extern thread_local constinit size_t tShadowTransientBases[kShadowStackCapacity];
ZEPTOC_HOT_TLS extern thread_local constinit int32_t tShadowDepth;
// True when a recorded frame of the calling thread keeps the object.
bool IsShadowTarget(const Object* object);
} // namespace detail

// Inline: every managed call from C++ pushes one.
class ScopedShadowFrame
{
public:
    explicit ScopedShadowFrame(const Method* method)
    {
        const int32_t depth = detail::tShadowDepth;
        if (depth < kShadowStackCapacity) [[likely]]
        {
            detail::tShadowFrames[depth] = method;
            detail::tShadowTargets[depth] = nullptr;
            detail::tShadowTransientBases[depth] = 0;
        }
        detail::tShadowDepth = depth + 1;
    }
    ~ScopedShadowFrame() { --detail::tShadowDepth; }
    ScopedShadowFrame(const ScopedShadowFrame&) = delete;
    ScopedShadowFrame& operator=(const ScopedShadowFrame&) = delete;
};

int32_t GetShadowStackDepth();
// The innermost frame first, one "Namespace.Class:Method (Parameters)" line each, skipping the
// innermost skipFrames frames.
core::string CaptureStackTrace(int32_t skipFrames = 0);
// The recorded frames, innermost first, less the innermost skipFrames; at most capacity.
int32_t CopyShadowFrames(const Method** frames, int32_t capacity, int32_t skipFrames);
} // namespace zeptoc
