#include "Runtime/Core/Allocator/HandlePool.h"

#include "Runtime/Core/Logging/LogAssert.h"

HandlePool::HandlePool(MemoryLabel label) : m_Entries(label), m_FreeHead(1)
{
    // The reserved entry looks like a free entry pointing nowhere, so no handle ever equals it.
    m_Entries.push_back(kIndexMask);
}

HandlePool::~HandlePool()
{
    m_Entries.clear_dealloc();
    m_FreeHead = 0xFFFFFFFF;
}

uint32_t HandlePool::Allocate()
{
    const uint32_t i = m_FreeHead;
    if (i == (uint32_t)m_Entries.size())
    {
        if (i >= kMaxEntries)
        {
            ErrorString(
                FormatString("HandlePool: all %u handles are in use; no handle allocated", kMaxEntries - 1)
                    .c_str());
            return 0;
        }
        m_Entries.push_back((i + 1) & kIndexMask);
    }
    const uint32_t entry = m_Entries[i];
    m_FreeHead = entry & kIndexMask;
    const uint32_t generation = ((entry >> kGenerationShift) + 1) & 0xFF;
    const uint32_t handle = i | (generation << kGenerationShift);
    m_Entries[i] = handle;
    return handle;
}

bool HandlePool::IsValid(uint32_t handle) const
{
    const uint32_t index = handle & kIndexMask;
    return index < m_Entries.size() && m_Entries[index] == handle;
}

bool HandlePool::Free(uint32_t handle)
{
    // Pushing a free or stale index again would link the free list into a cycle.
    if (!IsValid(handle))
    {
        ErrorString(
            FormatString("HandlePool: handle 0x%08x is not in use (freed twice or stale); not freed", handle)
                .c_str());
        return false;
    }
    Release(handle & kIndexMask);
    return true;
}

bool HandlePool::FreeIndex(uint32_t index)
{
    if (index >= m_Entries.size() || (m_Entries[index] & kIndexMask) != index)
    {
        ErrorString(FormatString("HandlePool: index %u is not in use; not freed", index).c_str());
        return false;
    }
    Release(index);
    return true;
}

void HandlePool::Release(uint32_t index)
{
    // The generation stays, so the next handle of this index is told from the old one.
    m_Entries[index] = (m_Entries[index] & ~kIndexMask) | m_FreeHead;
    m_FreeHead = index;
}

void HandlePool::RebuildFreeList()
{
    const uint32_t count = (uint32_t)m_Entries.size();
    for (uint32_t i = 1; i < count; ++i)
    {
        if ((m_Entries[i] & kIndexMask) == i)
            Release(i);
    }
}
