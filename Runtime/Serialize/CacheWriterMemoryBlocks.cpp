/*
 * Grows a list of fixed-size heap blocks as a cursor asks for them and frees them in the
 * destructor. Growing moves only the list of pointers, so block addresses already handed out stay
 * valid, unlike in a single growing array.
 */
#include "Runtime/Serialize/CacheWriterMemoryBlocks.h"

#include "Runtime/Core/Logging/LogAssert.h"

BlockMemoryCacheWriter::BlockMemoryCacheWriter(MemoryLabel label)
    : m_Label(label), m_Size(0), m_LockCount(0), m_Blocks(label)
{
    // Room for 256 pointers, which covers 65536 bytes of content before the list itself has to
    // grow.
    m_Blocks.reserve(256);
}

BlockMemoryCacheWriter::~BlockMemoryCacheWriter()
{
    ResizeBlocks(0);
}

// Frees from the back or appends until count blocks exist. When an allocation fails, the blocks
// made so far stay in the list and remain owned.
bool BlockMemoryCacheWriter::ResizeBlocks(size_t count)
{
    while (m_Blocks.size() > count)
    {
        VEXEL_FREE(m_Label, m_Blocks.back());
        m_Blocks.pop_back();
    }
    while (m_Blocks.size() < count)
    {
        uint8_t* block = static_cast<uint8_t*>(VEXEL_MALLOC_NULL(m_Label, kMemoryCacheBlockSize));
        if (block == nullptr)
            return false;
        m_Blocks.push_back(block);
    }
    return true;
}

bool BlockMemoryCacheWriter::CompleteWriting(uint64_t size)
{
    m_Size = size;
    // 512 bytes keep 3 blocks: a cursor that filled block 1 has already moved on to block 2.
    return ResizeBlocks((size_t)(size / kMemoryCacheBlockSize + 1));
}

bool BlockMemoryCacheWriter::LockCacheBlock(int32_t block, uint8_t*& begin, uint8_t*& end)
{
    begin = end = nullptr;
    if (block < 0)
        return false;
    if (m_Blocks.size() <= (size_t)block && !ResizeBlocks((size_t)block + 1))
        return false;
    ++m_LockCount;
    begin = m_Blocks[block];
    end = begin + kMemoryCacheBlockSize;
    return true;
}

void* BlockMemoryCacheWriter::GetAddressOfMemory()
{
    ErrorString("GetAddressOfMemory called on CacheWriterBase which does not support it");
    return nullptr;
}
