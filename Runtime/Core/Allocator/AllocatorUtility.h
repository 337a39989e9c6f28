#pragma once
// Alignment arithmetic shared by the allocators. Alignments are multiples of 16 but not always powers
// of two (the manager keeps 48 as 48), so the slow division is kept for the rare odd case. Also the
// small concurrency helpers of the allocators that many threads share.
#include <atomic>
#include <cstdint>
#include <sched.h>

inline bool IsPowerOfTwo(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

inline uint64_t AlignUp(uint64_t value, uint64_t align)
{
    if (IsPowerOfTwo(align))
        return (value + align - 1) & ~(align - 1);
    return (value + align - 1) / align * align;
}

inline uint64_t AlignDown(uint64_t value, uint64_t align)
{
    if (IsPowerOfTwo(align))
        return value & ~(align - 1);
    return value / align * align;
}

inline bool IsAligned(uint64_t value, uint64_t align)
{
    if (IsPowerOfTwo(align))
        return (value & (align - 1)) == 0;
    return value % align == 0;
}

inline uint64_t FloorLog2(uint64_t value)
{
    return 63 - (uint64_t)__builtin_clzll(value);
}

// True when a + b would not fit in 64 bits.
inline bool AddOverflows(uint64_t a, uint64_t b)
{
    return a + b < a;
}

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Guards a few instructions of bookkeeping: one atomic exchange when free. A waiter spins briefly and
// then yields, so a holder that was preempted gets the processor back.
class AllocatorSpinLock
{
public:
    void Lock()
    {
        while (m_Locked.exchange(true, std::memory_order_acquire))
            WaitWhileLocked();
    }
    void Unlock() { m_Locked.store(false, std::memory_order_release); }

private:
    void WaitWhileLocked() const
    {
        for (int spins = 0; m_Locked.load(std::memory_order_relaxed); ++spins)
        {
            if (spins < 64)
                CpuRelax();
            else
                sched_yield();
        }
    }

    std::atomic<bool> m_Locked{false};
};

class AllocatorSpinLockScope
{
public:
    explicit AllocatorSpinLockScope(AllocatorSpinLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
    ~AllocatorSpinLockScope() { m_Lock.Unlock(); }
    AllocatorSpinLockScope(const AllocatorSpinLockScope&) = delete;
    AllocatorSpinLockScope& operator=(const AllocatorSpinLockScope&) = delete;

private:
    AllocatorSpinLock& m_Lock;
};

// A small number for the calling thread, handed out in order of first use, so per-thread choices can
// be spread over a few slots (threads beyond the slot count share one).
inline uint32_t AllocatorThreadNumber()
{
    static constinit thread_local uint32_t number = 0; // 0 until handed out
    if (number == 0) [[unlikely]]
    {
        static constinit std::atomic<uint32_t> next{1};
        uint32_t taken = next.fetch_add(1, std::memory_order_relaxed);
        number = taken != 0 ? taken : 1;
    }
    return number - 1;
}
