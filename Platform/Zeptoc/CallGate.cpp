#include "Platform/Zeptoc/CallGate.h"

#include <pthread.h>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"

namespace zeptoc
{
namespace detail
{
thread_local constinit uintptr_t tCallStackLimit = UINTPTR_MAX;
} // namespace detail

namespace
{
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
    return bottom + reserve;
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
