#include "Platform/Zeptoc/CallGate.h"

#include <pthread.h>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"

namespace zeptoc
{
namespace detail
{
ZEPTOC_HOT_TLS thread_local constinit uintptr_t tCallStackLimit = UINTPTR_MAX;
} // namespace detail

namespace
{
#if defined(__SANITIZE_THREAD__)
// The thread sanitizer records every call of instrumented code in a table of its own, 64Ki entries
// per thread, and the process dies when a recursion fills it: long before a deep stack (the main
// thread's 8 MiB) is used up. A frame that calls takes at least 16 bytes, so calls below the
// measuring frame stop within this span at 32Ki entries, leaving room for the frames above it and
// for raising and handling the overflow.
constexpr uintptr_t kThreadSanitizerCallSpan = 512 * 1024;
#endif

uintptr_t MeasureStackLimit(uintptr_t frame)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* low = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0 && low != nullptr && size != 0;
    pthread_attr_destroy(&attributes);
    if (!known)
        return 0;
    // The reported block also holds the thread's static TLS above the stack (large under the
    // sanitizers), so the stack that is left is measured down from the calling frame instead.
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(low);
    const uintptr_t left = frame > bottom && frame - bottom < (uintptr_t)size ? frame - bottom : (uintptr_t)size;
    uintptr_t reserve = left / 4;
    reserve = reserve < kCallStackReserveMin ? kCallStackReserveMin : reserve;
    reserve = reserve > kCallStackReserveMax ? kCallStackReserveMax : reserve;
    uintptr_t limit = bottom + reserve;
#if defined(__SANITIZE_THREAD__)
    if (frame > kThreadSanitizerCallSpan && frame - kThreadSanitizerCallSpan > limit)
        limit = frame - kThreadSanitizerCallSpan;
#endif
    return limit;
}
} // namespace

namespace detail
{
void CheckCallStack(uintptr_t frame)
{
    if (tCallStackLimit == UINTPTR_MAX)
    {
        tCallStackLimit = MeasureStackLimit(frame);
        if (frame >= tCallStackLimit)
            return;
    }
    RaiseException(GetCoreClasses().stackOverflowException, nullptr);
}
} // namespace detail
} // namespace zeptoc
