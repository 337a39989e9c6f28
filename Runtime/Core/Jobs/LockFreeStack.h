#pragma once
// Last in, first out, without locks: a counted head replaced by compare-and-swap. Node is a JobNode or
// a JobGroupHolder: linked through m_NextIndex, named by m_NodeIndex.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Jobs/CpuPause.h"
#include "Runtime/Core/Jobs/JobNodeRegistry.h"

template <class Node> class LockFreeStack
{
public:
    explicit LockFreeStack(const JobNodeRegistry& registry) : m_Head(0), m_Registry(&registry) {}
    LockFreeStack(const LockFreeStack&) = delete;
    LockFreeStack& operator=(const LockFreeStack&) = delete;

    void Push(Node* node) { PushChain(node, node); }

    // first ... last must already be linked through m_NextIndex; they go on in one swap.
    void PushChain(Node* first, Node* last)
    {
        uint64_t head = m_Head.load(std::memory_order_relaxed);
        do
        {
            last->m_NextIndex.store(HeadIndex(head), std::memory_order_release);
        } while (!m_Head.compare_exchange_weak(head, NextHead(head, first->m_NodeIndex),
                                               std::memory_order_seq_cst, std::memory_order_relaxed));
    }

    Node* Pop()
    {
        uint64_t head = m_Head.load(std::memory_order_acquire);
        for (;;)
        {
            const uint32_t index = HeadIndex(head);
            if (index == 0)
                return nullptr;
            Node* node = static_cast<Node*>(m_Registry->Get(index));
            const uint32_t next = node->m_NextIndex.load(std::memory_order_acquire);
            if (m_Head.compare_exchange_weak(head, NextHead(head, next), std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                return node;
            // Lost to another thread: let the winner's cache line settle before trying again.
            CpuPause();
        }
    }

    // Takes every node in one swap and returns the first one's number (0 when empty); the caller then
    // owns the chain and walks it through m_NextIndex.
    uint32_t TakeAll()
    {
        uint64_t head = m_Head.load(std::memory_order_acquire);
        while (HeadIndex(head) != 0)
        {
            if (m_Head.compare_exchange_weak(head, NextHead(head, 0), std::memory_order_acq_rel,
                                             std::memory_order_acquire))
                return HeadIndex(head);
        }
        return 0;
    }

    // Pushes and this read are sequentially consistent: workers that go to sleep rely on it
    // (WorkerSemaphore).
    bool IsEmpty() const { return HeadIndex(m_Head.load(std::memory_order_seq_cst)) == 0; }

private:
    alignas(64) std::atomic<uint64_t> m_Head;
    const JobNodeRegistry* m_Registry;
};
