/*
 * Numbers nodes from 1 upward and keeps their addresses in a table of chunks, each allocated when
 * a number first falls in it. Register claims the number before it stores the node, and Get finds
 * the node without a lock.
 */
#include "Runtime/Core/Jobs/JobNodeRegistry.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"

JobNodeRegistry::JobNodeRegistry() : m_NextIndex(1)
{
    for (uint32_t i = 0; i < kChunkCount; ++i)
        m_Chunks[i].store(nullptr, std::memory_order_relaxed);
}

JobNodeRegistry::~JobNodeRegistry()
{
    for (uint32_t i = 0; i < kChunkCount; ++i)
    {
        std::atomic<void*>* chunk = m_Chunks[i].load(std::memory_order_acquire);
        if (chunk != nullptr)
            VEXEL_FREE(kMemThread, chunk);
    }
}

uint32_t JobNodeRegistry::Register(void* node)
{
    uint32_t index = m_NextIndex.load(std::memory_order_relaxed);
    do
    {
        // Testing before the increment keeps the counter from passing kMaxIndex + 1, so the chunk
        // index below stays within m_Chunks.
        if (index > kMaxIndex)
            return 0;
    } while (!m_NextIndex.compare_exchange_weak(index, index + 1, std::memory_order_relaxed));

    std::atomic<std::atomic<void*>*>& slot = m_Chunks[index >> kChunkBits];
    std::atomic<void*>* chunk = slot.load(std::memory_order_acquire);
    if (chunk == nullptr)
    {
        void* memory = VEXEL_MALLOC_NULL(kMemThread, sizeof(std::atomic<void*>) * kChunkSize);
        if (memory == nullptr)
            return 0;
        std::atomic<void*>* fresh = static_cast<std::atomic<void*>*>(memory);
        for (uint32_t i = 0; i < kChunkSize; ++i)
            new (&fresh[i]) std::atomic<void*>(nullptr);
        // If another thread installed its chunk first, the failed exchange loads that one into
        // chunk, and the fresh one is freed.
        if (slot.compare_exchange_strong(chunk, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
            chunk = fresh;
        else
            VEXEL_FREE(kMemThread, fresh);
    }
    // Number 4097 goes to chunk 1, entry 1.
    chunk[index & (kChunkSize - 1)].store(node, std::memory_order_release);
    return index;
}
