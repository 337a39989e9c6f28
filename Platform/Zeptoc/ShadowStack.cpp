#include "Platform/Zeptoc/ShadowStack.h"

#include "Platform/Zeptoc/Metadata.h"

namespace zeptoc
{
namespace
{
thread_local const Method* tFrames[kShadowStackCapacity];
thread_local int32_t tDepth = 0;
} // namespace

ScopedShadowFrame::ScopedShadowFrame(const Method* method)
{
    if (tDepth < kShadowStackCapacity)
        tFrames[tDepth] = method;
    ++tDepth;
}

ScopedShadowFrame::~ScopedShadowFrame()
{
    --tDepth;
}

int32_t GetShadowStackDepth()
{
    return tDepth;
}

core::string CaptureStackTrace(int32_t skipFrames)
{
    core::string trace;
    const int32_t recorded = tDepth < kShadowStackCapacity ? tDepth : kShadowStackCapacity;
    for (int32_t i = recorded - 1 - (skipFrames > 0 ? skipFrames : 0); i >= 0; --i)
    {
        trace += tFrames[i] != nullptr ? tFrames[i]->m_DisplayName : core::string("(unknown)");
        trace += '\n';
    }
    return trace;
}
int32_t CopyShadowFrames(const Method** frames, int32_t capacity, int32_t skipFrames)
{
    const int32_t recorded = tDepth < kShadowStackCapacity ? tDepth : kShadowStackCapacity;
    int32_t count = 0;
    for (int32_t i = recorded - 1 - (skipFrames > 0 ? skipFrames : 0); i >= 0 && count < capacity; --i)
        frames[count++] = tFrames[i];
    return count;
}
} // namespace zeptoc
