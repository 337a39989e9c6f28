/*
 * Takes memory from posix_memalign and notes each block's address and requested size in a fixed
 * table, where a null slot is free. Reallocation, release and size queries find a block by
 * scanning that table. The object registers itself with the memory manager when built and
 * withdraws when destroyed, so its label is usable only during its lifetime. Nothing locks the
 * table, so it must be used by one thread at a time.
 */
#pragma once
// A test allocator installed under a custom memory label: it counts the blocks it hands out and
// takes back, so tests can see that memory is released, and under which label.
#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/MemoryManager.h"

class CountingAllocator : public BaseAllocator
{
public:
    static constexpr int kMaxBlocks = 256;

    // The table is cleared in the initialiser list, before the body makes the object known to the
    // memory manager.
    CountingAllocator() : BaseAllocator("CountingAllocator"), m_Blocks{}, m_Sizes{}, m_Live(0)
    {
        m_Label = MemoryManager::Get().AddCustomAllocator(this);
    }
    ~CountingAllocator() override { MemoryManager::Get().RemoveCustomAllocator(m_Label); }

    MemoryLabel Label() const { return m_Label; }
    int Live() const { return m_Live; }

    void* Allocate(uint64_t size, int32_t align) override
    {
        void* p = nullptr;
        // An alignment of at least 16 meets posix_memalign's demand for a multiple of the pointer
        // size. Asking for one byte when the size is 0 makes sure there is a real block to track.
        if (posix_memalign(&p, align < 16 ? 16 : (size_t)align, size ? size : 1) != 0)
            return nullptr;
        for (int i = 0; i < kMaxBlocks; ++i)
        {
            if (m_Blocks[i] == nullptr)
            {
                m_Blocks[i] = p;
                m_Sizes[i] = size;
                ++m_Live;
                return p;
            }
        }
        // The table is full. The block goes back at once, because an unrecorded one could not be
        // found again for release.
        free(p);
        return nullptr;
    }
    void* Reallocate(void* block, uint64_t size, int32_t align) override
    {
        // The new block is obtained first, so when that fails the old one stays valid with its
        // contents.
        void* moved = Allocate(size, align);
        if (moved == nullptr || block == nullptr)
            return moved;
        const uint64_t old = GetPtrSize(block);
        memcpy(moved, block, old < size ? old : size);
        Deallocate(block);
        return moved;
    }
    void Deallocate(void* block) override
    {
        for (void*& slot : m_Blocks)
        {
            if (slot == block)
            {
                slot = nullptr;
                --m_Live;
                free(block);
                return;
            }
        }
    }
    bool Contains(const void* block) const override
    {
        for (void* slot : m_Blocks)
        {
            // Free slots hold null, so without the first test a null pointer would seem to be
            // contained.
            if (slot != nullptr && slot == block)
                return true;
        }
        return false;
    }
    uint64_t GetPtrSize(const void* block) const override
    {
        for (int i = 0; i < kMaxBlocks; ++i)
        {
            if (m_Blocks[i] != nullptr && m_Blocks[i] == block)
                return m_Sizes[i];
        }
        return 0;
    }

private:
    void* m_Blocks[kMaxBlocks];
    uint64_t m_Sizes[kMaxBlocks];
    int m_Live;
    MemoryLabel m_Label;
};
