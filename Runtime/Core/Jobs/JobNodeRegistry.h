#pragma once
// Numbers for scheduler nodes. Lock-free heads carry a node number and a change counter together in
// one 64-bit word, which any 64-bit compare-and-swap can replace exactly on every platform; the
// registry turns the number back into the node. Nodes are registered once and never leave before
// the registry is destroyed, so a number read from a stale head still names valid memory.
#include <atomic>
#include <cstdint>

class JobNodeRegistry
{
public:
    static constexpr uint32_t kIndexBits = 24;
    static constexpr uint64_t kIndexMask = (1ull << kIndexBits) - 1;
    // Number 0 means "no node".
    static constexpr uint32_t kMaxIndex = (1u << kIndexBits) - 1;

    JobNodeRegistry();
    // Frees the registry's own tables, not the nodes.
    ~JobNodeRegistry();
    JobNodeRegistry(const JobNodeRegistry&) = delete;
    JobNodeRegistry& operator=(const JobNodeRegistry&) = delete;

    // The node's number, or 0 when the registry is full or out of memory.
    uint32_t Register(void* node);

    // Nodes registered so far.
    uint32_t GetCount() const { return m_NextIndex.load(std::memory_order_relaxed) - 1; }

    void* Get(uint32_t index) const
    {
        std::atomic<void*>* chunk = m_Chunks[index >> kChunkBits].load(std::memory_order_acquire);
        if (chunk == nullptr)
            return nullptr;
        return chunk[index & (kChunkSize - 1)].load(std::memory_order_acquire);
    }

private:
    static constexpr uint32_t kChunkBits = 12;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kChunkCount = 1u << (kIndexBits - kChunkBits);

    std::atomic<std::atomic<void*>*> m_Chunks[kChunkCount];
    std::atomic<uint32_t> m_NextIndex;
};

// Head words: the low bits name the node, the high bits count changes, so that a node popped and
// pushed back between a read and the swap makes the swap fail.
inline uint32_t HeadIndex(uint64_t head)
{
    return (uint32_t)(head & JobNodeRegistry::kIndexMask);
}
inline uint64_t NextHead(uint64_t head, uint32_t index)
{
    return ((head >> JobNodeRegistry::kIndexBits) + 1) << JobNodeRegistry::kIndexBits | index;
}
