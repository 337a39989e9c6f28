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
uintptr_t MeasureStackLimit()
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
    uintptr_t reserve = (uintptr_t)size / 4;
    reserve = reserve < kCallStackReserveMin ? kCallStackReserveMin : reserve;
    reserve = reserve > kCallStackReserveMax ? kCallStackReserveMax : reserve;
    return reinterpret_cast<uintptr_t>(low) + reserve;
}
} // namespace

namespace detail
{
void CheckCallStack(uintptr_t frame)
{
    if (tCallStackLimit == UINTPTR_MAX)
    {
        tCallStackLimit = MeasureStackLimit();
        if (frame >= tCallStackLimit)
            return;
    }
    RaiseException(GetCoreClasses().stackOverflowException, nullptr);
}
} // namespace detail
} // namespace zeptoc
