#pragma once
// The thread-local state that every call into managed code touches (the call gate's stack limit, the
// shadow stack, the transient frame, the release holds) is reached in one instruction: the runtime is
// linked statically into the executable, so its thread-local offsets are fixed at link time.
#include <cstdint>

#if defined(__GNUC__)
#define ZEPTOC_HOT_TLS [[gnu::tls_model("local-exec")]]
#else
#define ZEPTOC_HOT_TLS
#endif

namespace zeptoc::detail
{
// An address inside the calling frame, for the gate's stack check: the stack pointer where it can be
// read directly, which keeps callers free of a frame pointer they would not otherwise set up.
[[gnu::always_inline]] inline uintptr_t CurrentStackAddress()
{
#if defined(__x86_64__)
    uintptr_t sp;
    asm volatile("mov %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    uintptr_t sp;
    asm volatile("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}
} // namespace zeptoc::detail
