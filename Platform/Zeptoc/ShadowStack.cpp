/*
 * Keeps parallel per-thread arrays of the running managed methods and their target objects, and
 * reads them back as text or as method pointers. The readers clamp tShadowDepth first, since it
 * goes on counting past the end of the arrays.
 */
#include "Platform/Zeptoc/ShadowStack.h"

#include "Platform/Zeptoc/Metadata.h"

namespace zeptoc
{
namespace detail
{
ZEPTOC_HOT_TLS thread_local constinit const Method* tShadowFrames[kShadowStackCapacity] = {};
ZEPTOC_HOT_TLS thread_local constinit Object* tShadowTargets[kShadowStackCapacity] = {};
ZEPTOC_HOT_TLS thread_local constinit size_t tShadowTransientBases[kShadowStackCapacity] = {};
ZEPTOC_HOT_TLS thread_local constinit int32_t tShadowDepth = 0;

bool IsShadowTarget(const Object* object)
{
    // With 300 frames open this gives 256, so the scan starts at slot 255.
    const int32_t recorded = tShadowDepth < kShadowStackCapacity ? tShadowDepth : kShadowStackCapacity;
    for (int32_t i = recorded; i-- > 0;)
    {
        if (tShadowTargets[i] == object)
            return true;
    }
    return false;
}
} // namespace detail

using detail::tShadowDepth;
using detail::tShadowFrames;

int32_t GetShadowStackDepth()
{
    return tShadowDepth;
}

core::string CaptureStackTrace(int32_t skipFrames)
{
    core::string trace;
    const int32_t recorded = tShadowDepth < kShadowStackCapacity ? tShadowDepth : kShadowStackCapacity;
    // With 5 recorded frames and skipFrames 2 the walk starts at index 2. A negative skip counts
    // as 0, and a skip of 5 or more gives an empty trace.
    for (int32_t i = recorded - 1 - (skipFrames > 0 ? skipFrames : 0); i >= 0; --i)
    {
        trace += tShadowFrames[i] != nullptr ? tShadowFrames[i]->m_DisplayName : core::string("(unknown)");
        trace += '\n';
    }
    return trace;
}
int32_t CopyShadowFrames(const Method** frames, int32_t capacity, int32_t skipFrames)
{
    const int32_t recorded = tShadowDepth < kShadowStackCapacity ? tShadowDepth : kShadowStackCapacity;
    int32_t count = 0;
    for (int32_t i = recorded - 1 - (skipFrames > 0 ? skipFrames : 0); i >= 0 && count < capacity; --i)
        frames[count++] = tShadowFrames[i];
    return count;
}
} // namespace zeptoc
