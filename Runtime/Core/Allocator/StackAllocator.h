#pragma once
// A thread's temporary memory: a pointer-bump stack in one buffer, each block behind a 16-byte header
// {previous top; size << 1 | released}. A full stack spills into the job allocator (label
// TempJobAlloc); a stack that spilled grows at the next frame maintenance. Used by its own thread only.
#include "Runtime/Core/Allocator/BaseAllocator.h"

class MemoryManager;

class StackAllocator : public BaseAllocator
{
public:
    static constexpr uint64_t kHeaderSize = 16;

    // `manager` provides the overflow allocator; null means the process's manager.
    StackAllocator(uint64_t bufferSize, const char* name, MemoryManager* manager = nullptr);
    ~StackAllocator() override;

    void* Allocate(uint64_t size, int32_t align) override;
    void* Reallocate(void* block, uint64_t size, int32_t align) override;
    void Deallocate(void* block) override { TryDeallocate(block); }
    bool TryDeallocate(void* block) override;
    bool Contains(const void* block) const override;
    uint64_t GetPtrSize(const void* block) const override;
    void FrameMaintenance(bool cleanup) override;

    // The own part of Contains: the top, or a block inside the buffer while the stack is not empty.
    bool ContainsInStack(const void* block) const
    {
        return block == m_Top || (m_Top != nullptr && InBuffer(block));
    }
    // Replaces the buffer by one of `size` bytes; refused (false) while blocks are live.
    bool SetBufferSize(uint64_t size);

    uint64_t GetBufferSize() const { return m_BufferSize; }
    const void* GetBuffer() const { return m_Buffer; }
    const void* GetTop() const { return m_Top; }
    uint64_t GetOverflowBytes() const { return m_OverflowBytes; }
    uint64_t GetPeakOverflowBytes() const { return m_PeakOverflowBytes; }
    bool IsEmpty() const { return m_Top == nullptr; }

private:
    struct Header
    {
        void* previousTop;
        uint32_t sizeWord;
        uint32_t unused;
    };
    static Header* HeaderOf(const void* block)
    {
        return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - kHeaderSize);
    }
    static uint64_t SizeOf(const void* block) { return HeaderOf(block)->sizeWord >> 1; }
    static bool IsReleased(const void* block) { return (HeaderOf(block)->sizeWord & 1) != 0; }

    bool InBuffer(const void* block) const
    {
        const char* p = static_cast<const char*>(block);
        return m_Buffer != nullptr && p >= m_Buffer && p < m_Buffer + m_BufferSize;
    }
    char* TopEnd() const { return m_Top ? static_cast<char*>(m_Top) + SizeOf(m_Top) : m_Buffer; }
    BaseAllocator* OverflowAllocator() const;
    void ReleaseInBuffer(void* block);

    char* m_Buffer;
    uint64_t m_BufferSize;
    void* m_Top;
    uint64_t m_OverflowBytes;
    uint64_t m_PeakOverflowBytes;
    MemoryManager* m_Manager;
};
