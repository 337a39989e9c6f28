// The shared pool of 32-byte blocks: one pool for every thread that asks, and allocations from many
// threads at once (the pool takes its lock; run under the thread and address sanitizers too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/MemoryPool.h"
#include "Runtime/Core/Misc/StartupStatics.h"

TEST(SharedMemoryPool32, ThreadsAskingAtOnceGetOnePool)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    MemoryPool* seen[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                seen[t] = GetSharedMemoryPool32();
            });
    while (ready.load() != kThreads)
        std::this_thread::yield();
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (MemoryPool* pool : seen)
        EXPECT_EQ(pool, seen[0]);
    EXPECT_STREQ(seen[0]->GetName(), "mempoolalloc");
    EXPECT_TRUE(seen[0]->IsThreadSafe());
    EXPECT_EQ(seen[0]->GetElementSize(), 32);
    EXPECT_EQ(seen[0]->GetBubbleSize(), 32768);
    EXPECT_EQ(seen[0]->GetMemoryLabel(), kMemPoolAlloc);
    EXPECT_EQ(FindRegisteredMemoryPool("mempoolalloc"), seen[0]);
}

TEST(SharedMemoryPool32, EightThreadsAllocateAndFreeWithoutLosingABlock)
{
    constexpr int kThreads = 8;
    constexpr int kPairs = 100000;
    MemoryPool* pool = GetSharedMemoryPool32();
    ASSERT_NE(pool, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kPairs; ++i)
                {
                    auto* block = static_cast<uint32_t*>(pool->Allocate(32));
                    if (block == nullptr)
                    {
                        failures.fetch_add(1);
                        continue;
                    }
                    // Written whole and read back: a block handed to two threads at once shows here.
                    for (int w = 0; w < 8; ++w)
                        block[w] = (uint32_t)(t * kPairs + i);
                    for (int w = 0; w < 8; ++w)
                        if (block[w] != (uint32_t)(t * kPairs + i))
                            failures.fetch_add(1);
                    pool->Deallocate(block);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // At most one block per thread was out at a time: the first bubble held them all.
    EXPECT_EQ(pool->GetBubbleCount(), 1u);
}
