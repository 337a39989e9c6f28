/*
 * Hands out short-lived vertex and index space for geometry rebuilt each frame. GetChunk attaches
 * a record to the caller's handle and opens a write into a device buffer, ReleaseChunk closes it
 * with the counts really used, DrawChunk turns the record into a draw, and EndOfFrame recycles
 * records and rewinds the buffers. Offsets advance only at release, so a chunk has to be released
 * before the next is requested. The buffers belong to one object, but the record pool, live list
 * and frame counter are shared by the whole process.
 */
#include "Runtime/GfxDevice/GenericDynamicVBO.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// Records in blocks of 255 slots; a free slot's first byte links to the next free slot.
constexpr uint32_t kSlotsPerBlock = 255;
// Rounded up to a multiple of 16, so that each slot in the aligned block starts on a 16-byte
// boundary; a record of 100 bytes would take 112.
constexpr size_t kSlotSize = (sizeof(GenericDynamicVBOChunk) + 15) & ~(size_t)15;

// A slab of record slots with its free list kept inside the unused slots. Index and count are
// single bytes, which is why a block stops at 255 slots. Once freeCount is 0, firstFree means
// nothing and must not be followed.
struct PoolBlock
{
    alignas(16) uint8_t slots[kSlotsPerBlock][kSlotSize];
    PoolBlock* next;
    uint8_t firstFree;
    uint8_t freeCount;
};

// The chain of blocks starts at first. allocateBlock and releaseBlock merely remember where the
// last search ended, to skip walking the chain, and users counts the GenericDynamicVBO objects
// that keep the pool alive.
struct RecordPool
{
    PoolBlock* first = nullptr;
    PoolBlock* allocateBlock = nullptr;
    PoolBlock* releaseBlock = nullptr;
    size_t blockCount = 0;
    size_t users = 0;
};

// Guards the pool and the live list; the frame counter is written only by EndOfFrame.
std::mutex gPoolLock;
RecordPool* gPool = nullptr;
GenericDynamicVBOChunk* gLive = nullptr;
size_t gLiveCount = 0;
uint32_t gFrameCounter = 0;

// Needs gPool to exist and the lock to be held. The block comes back unlinked; TakeSlot appends it
// to the chain.
PoolBlock* NewBlock()
{
    PoolBlock* block = (PoolBlock*)VEXEL_MALLOC_ALIGNED(kMemGfxDevice, sizeof(PoolBlock), 16);
    if (block == nullptr)
        return nullptr;
    // Slot 0 links to 1, 1 to 2 and so on; slot 254 gets 255, an end value that is not followed
    // because freeCount is 0 by then.
    for (uint32_t i = 0; i < kSlotsPerBlock; ++i)
        block->slots[i][0] = (uint8_t)(i + 1);
    block->next = nullptr;
    block->firstFree = 0;
    block->freeCount = kSlotsPerBlock;
    ++gPool->blockCount;
    return block;
}

// Returns raw storage for one record, or null when no block can be allocated. Tries the remembered
// block, then the first block in the chain with a free slot, then a new block. The caller holds
// the lock and constructs the record.
void* TakeSlot()
{
    RecordPool& pool = *gPool;
    if (pool.allocateBlock == nullptr || pool.allocateBlock->freeCount == 0)
    {
        PoolBlock* found = nullptr;
        PoolBlock* last = nullptr;
        for (PoolBlock* block = pool.first; block != nullptr; block = block->next)
        {
            last = block;
            if (found == nullptr && block->freeCount > 0)
                found = block;
        }
        if (found == nullptr)
        {
            found = NewBlock();
            if (found == nullptr)
                return nullptr;
            (last != nullptr ? last->next : pool.first) = found;
            pool.releaseBlock = found;
        }
        pool.allocateBlock = found;
    }
    PoolBlock& block = *pool.allocateBlock;
    uint8_t* slot = block.slots[block.firstFree];
    // The link has to be read now, since constructing the record overwrites it.
    block.firstFree = slot[0];
    --block.freeCount;
    return slot;
}

bool BlockHolds(const PoolBlock* block, const void* slot)
{
    const uint8_t* p = (const uint8_t*)slot;
    return p >= block->slots[0] && p < block->slots[0] + sizeof(block->slots);
}

// Puts a slot at the head of its block's free list, so it is the next one that block hands out. A
// pointer that lies in no block is ignored.
void ReturnSlot(void* slot)
{
    RecordPool& pool = *gPool;
    PoolBlock* block = pool.releaseBlock;
    if (block == nullptr || !BlockHolds(block, slot))
    {
        for (block = pool.first; block != nullptr && !BlockHolds(block, slot); block = block->next)
        {
        }
        if (block == nullptr)
            return;
        pool.releaseBlock = block;
    }
    // The distance from the block's start gives the slot number: 3 * kSlotSize bytes in is slot 3,
    // which then links to the former head.
    const uint32_t index = (uint32_t)(((uint8_t*)slot - block->slots[0]) / kSlotSize);
    block->slots[index][0] = block->firstFree;
    block->firstFree = (uint8_t)index;
    ++block->freeCount;
}

// Unlinks the records that match and returns them to the pool; the lock is held.
template <class Predicate> void RecycleRecords(Predicate recycle)
{
    // Holding the address of the link rather than of the previous record lets the head and the
    // middle of the list be unlinked the same way.
    GenericDynamicVBOChunk** link = &gLive;
    while (*link != nullptr)
    {
        GenericDynamicVBOChunk* record = *link;
        if (!recycle(*record))
        {
            link = &record->next;
            continue;
        }
        *link = record->next;
        record->live = false;
        // The destructor runs before ReturnSlot because that writes the free-list link into the
        // record's first byte; next was read earlier for the same reason.
        record->~GenericDynamicVBOChunk();
        ReturnSlot(record);
        --gLiveCount;
    }
}

// Rounds up, so 5000 gives 8192, 4096 stays and 0 gives 1. The 64-bit counter keeps the shift from
// wrapping to 0, which would loop forever for values above 0x80000000; the result is capped there.
uint32_t NextPowerOfTwo(uint32_t value)
{
    uint64_t size = 1;
    while (size < value)
        size <<= 1;
    return (uint32_t)std::min<uint64_t>(size, 0x80000000u);
}
} // namespace

GenericDynamicVBO::GenericDynamicVBO(GfxDevice& device, int32_t bufferMode, uint32_t minVertexBufferSize,
                                     uint32_t minIndexBufferSize)
    : m_Device(device), m_BufferMode(bufferMode), m_VertexBuffers(kMemDefault), m_IndexBuffers(kMemDefault),
      m_MinVertexBufferSize(minVertexBufferSize), m_MinIndexBufferSize(minIndexBufferSize)
{
    m_VertexBuffers.reserve(8);
    m_IndexBuffers.reserve(8);
    std::lock_guard<std::mutex> lock(gPoolLock);
    // The first object in the process creates the pool; each one adds itself to users, and the
    // destructor takes that back.
    if (gPool == nullptr)
        gPool = VexelNew<RecordPool>(kMemGfxDevice);
    ++gPool->users;
}

// Deletes the device buffers through m_Device, so the device has to outlive this object.
GenericDynamicVBO::~GenericDynamicVBO()
{
    for (VertexBuffer* buffer : m_VertexBuffers)
        m_Device.DeleteVertexBuffer(buffer);
    for (IndexBuffer* buffer : m_IndexBuffers)
        m_Device.DeleteIndexBuffer(buffer);
    std::lock_guard<std::mutex> lock(gPoolLock);
    // Another buffer's records stay live while it exists; the last one takes the pool down.
    if (--gPool->users > 0)
        return;
    // Live records lie inside the blocks, so they are destroyed before the blocks are freed. This
    // also leaves gLive null and the count at 0 for a pool created later.
    RecycleRecords([](const GenericDynamicVBOChunk&) { return true; });
    for (PoolBlock* block = gPool->first; block != nullptr;)
    {
        PoolBlock* next = block->next;
        VEXEL_FREE(kMemGfxDevice, block);
        block = next;
    }
    VexelDelete(gPool, kMemGfxDevice);
    gPool = nullptr;
}

// Puts a fresh record at the head of the live list, or returns null when the pool cannot grow. Its
// frameStamp is still 0xFFFFFFFF, so EndOfFrame leaves it alone until GetChunk has granted it, and
// GetChunk also fills in the owner.
DynamicVBOChunkInfo* GenericDynamicVBO::AllocateChunkInfo()
{
    std::lock_guard<std::mutex> lock(gPoolLock);
    void* slot = TakeSlot();
    if (slot == nullptr)
        return nullptr;
    GenericDynamicVBOChunk* record = new (slot) GenericDynamicVBOChunk();
    record->topology = -1;
    record->live = true;
    record->next = gLive;
    gLive = record;
    ++gLiveCount;
    return record;
}

GenericDynamicVBOChunk* GenericDynamicVBO::RecordOf(const DynamicVBOChunk& chunk) const
{
    return static_cast<GenericDynamicVBOChunk*>(chunk.info);
}

// ReleaseChunk changes the record's topology to triangles, after which this returns false for it.
bool GenericDynamicVBO::EmulatesQuads(int32_t topology) const
{
    return topology == kPrimitiveQuads && !GetGraphicsCaps().hasNativeQuads;
}

// Reserves room for the given maxima and puts the write pointers into the handle. On failure it
// returns false with both pointers null. A request for zero vertices can succeed with a null
// vertexData.
bool GenericDynamicVBO::GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int32_t topology,
                                 DynamicVBOChunk* chunk)
{
    GenericDynamicVBOChunk* record = RecordOf(*chunk);
    // A recycled slot may be live again for somebody else, so the live flag alone is not enough;
    // the owner must also be this handle.
    if (record == nullptr || !record->live || record->owner != chunk)
    {
        record = static_cast<GenericDynamicVBOChunk*>(AllocateChunkInfo());
        chunk->info = record;
        if (record == nullptr)
        {
            chunk->vertexData = nullptr;
            chunk->indexData = nullptr;
            return false;
        }
        record->owner = chunk;
    }
    record->stride = stride;
    record->maxVertices = record->actualVertices = maxVertices;
    record->maxIndices = record->actualIndices = maxIndices;
    record->topology = topology;
    record->indexed = maxIndices != 0;
    record->vertexBuffer = nullptr;
    record->indexBuffer = nullptr;
    chunk->vertexData = nullptr;
    chunk->indexData = nullptr;
    // Multiplied in 64 bits: a stride of 65536 with 65536 vertices would wrap to 0 in 32 bits.
    // Sizes above 0x7FFFFFFF are turned down.
    const uint64_t vertexBytes = (uint64_t)stride * maxVertices;
    const uint64_t indexBytes = (uint64_t)maxIndices * 2;
    bool ok = vertexBytes <= 0x7FFFFFFFu && indexBytes <= 0x7FFFFFFFu;
    const bool quads = EmulatesQuads(topology);
    if (ok && quads)
    {
        // The caller writes its quad indices into ordinary memory, because ReleaseChunk has to
        // read them back to build triangles. Device index space is not taken until then. There is
        // one such array per object, another reason to keep a single chunk open at a time.
        m_QuadIndices.resize_uninitialized(maxIndices);
        chunk->indexData = m_QuadIndices.data();
    }
    if (ok && vertexBytes != 0)
    {
        chunk->vertexData = (uint8_t*)AcquireVertexSpace((uint32_t)vertexBytes, *record);
        ok = chunk->vertexData != nullptr;
    }
    if (ok && indexBytes != 0 && !quads)
    {
        chunk->indexData = (uint16_t*)AcquireIndexSpace((uint32_t)indexBytes, *record);
        ok = chunk->indexData != nullptr;
    }
    if (!ok)
    {
        // If the vertex write was opened and the index space then failed, this closes the write.
        // Zero counts leave the offsets where they are.
        CommitChunk(*record, 0, 0);
        chunk->vertexData = nullptr;
        chunk->indexData = nullptr;
        m_Flag = false;
        return false;
    }
    m_Flag = true;
    // Stamped on success only; this is what lets EndOfFrame recycle the record.
    record->frameStamp = gFrameCounter;
    return true;
}

// Picks the buffer and start offset for a chunk, creating or enlarging the buffer when needed, and
// opens the write. It does not move m_VertexOffset past the chunk; CommitChunk does that once the
// real vertex count is known. Returns null on failure.
void* GenericDynamicVBO::AcquireVertexSpace(uint32_t bytes, GenericDynamicVBOChunk& record)
{
    if (m_BufferMode == kModeBufferPerChunk)
    {
        ++m_CurrentVertexBuffer;
        m_VertexOffset = 0;
    }
    else if (m_CurrentVertexBuffer < 0)
        m_CurrentVertexBuffer = 0;
    else
    {
        // Rounds up to a whole vertex, since DrawChunk expresses the start as a vertex number:
        // offset 100 with stride 32 becomes 128.
        if (record.stride != 0)
            m_VertexOffset = (m_VertexOffset + record.stride - 1) / record.stride * record.stride;
        const VertexBuffer* current = m_VertexBuffers[(size_t)m_CurrentVertexBuffer];
        // A chunk that would end exactly at the buffer's end also moves on: offset 768 plus 256
        // bytes does not stay in a 1024-byte buffer.
        if ((uint64_t)m_VertexOffset + bytes >= (uint64_t)current->GetBufferSize())
        {
            ++m_CurrentVertexBuffer;
            m_VertexOffset = 0;
        }
    }
    if ((size_t)m_CurrentVertexBuffer >= m_VertexBuffers.size())
    {
        VertexBuffer* created = m_Device.CreateVertexBuffer();
        if (created == nullptr)
        {
            // Steps back so that the index does not point past the list on the next call; a first
            // attempt returns to -1.
            --m_CurrentVertexBuffer;
            return nullptr;
        }
        m_VertexBuffers.push_back(created);
    }
    VertexBuffer* buffer = m_VertexBuffers[(size_t)m_CurrentVertexBuffer];
    const uint32_t requested = std::max(bytes, m_MinVertexBufferSize);
    const int64_t size = buffer->GetBufferSize();
    // For 5000 bytes and a minimum of 4096, a per-chunk buffer is sized to exactly 5000 and a
    // shared one to 8192. A shared buffer that is already larger is kept, while a per-chunk buffer
    // is resized on any difference.
    if (m_BufferMode == kModeBufferPerChunk ? size != requested : size < requested)
        m_Device.UpdateVertexBuffer(buffer, m_BufferMode, 1,
                                    m_BufferMode == kModeBufferPerChunk ? requested : NextPowerOfTwo(requested),
                                    nullptr, 0);
    // The size is read again because the resize may not have produced enough storage.
    if (buffer->GetBufferSize() < (int64_t)requested || (uint64_t)m_VertexOffset + bytes > (uint64_t)buffer->GetBufferSize())
        return nullptr;
    // A set buffer tells CommitChunk that there is a write to end.
    record.vertexBuffer = buffer;
    return m_Device.BeginVertexBufferWrite(buffer, m_VertexOffset, bytes);
}

// Works like AcquireVertexSpace, with its own buffer list, position and offset. GetChunk calls it
// for the caller's indices and ReleaseChunk for triangles made from quads.
void* GenericDynamicVBO::AcquireIndexSpace(uint32_t bytes, GenericDynamicVBOChunk& record)
{
    if (m_BufferMode == kModeBufferPerChunk)
    {
        ++m_CurrentIndexBuffer;
        m_IndexOffset = 0;
    }
    else if (m_CurrentIndexBuffer < 0)
        m_CurrentIndexBuffer = 0;
    else
    {
        if (record.stride != 0)
            m_IndexOffset = (m_IndexOffset + record.stride - 1) / record.stride * record.stride;
        const IndexBuffer* current = m_IndexBuffers[(size_t)m_CurrentIndexBuffer];
        if ((uint64_t)m_IndexOffset + bytes >= (uint64_t)current->GetBufferSize())
        {
            ++m_CurrentIndexBuffer;
            m_IndexOffset = 0;
        }
    }
    if ((size_t)m_CurrentIndexBuffer >= m_IndexBuffers.size())
    {
        IndexBuffer* created = m_Device.CreateIndexBuffer();
        if (created == nullptr)
        {
            --m_CurrentIndexBuffer;
            return nullptr;
        }
        m_IndexBuffers.push_back(created);
    }
    IndexBuffer* buffer = m_IndexBuffers[(size_t)m_CurrentIndexBuffer];
    const uint32_t requested = std::max(bytes, m_MinIndexBufferSize);
    const int64_t size = buffer->GetBufferSize();
    if (m_BufferMode == kModeBufferPerChunk ? size != requested : size < requested)
        m_Device.UpdateIndexBuffer(buffer, m_BufferMode, 1,
                                   m_BufferMode == kModeBufferPerChunk ? requested : NextPowerOfTwo(requested),
                                   nullptr, 0);
    // As with vertices, a resize that fell short ends in null rather than a write past the end.
    if (buffer->GetBufferSize() < (int64_t)requested || (uint64_t)m_IndexOffset + bytes > (uint64_t)buffer->GetBufferSize())
        return nullptr;
    record.indexBuffer = buffer;
    return m_Device.BeginIndexBufferWrite(buffer, m_IndexOffset, bytes);
}

// Ends the writing begun by GetChunk and fixes the counts that DrawChunk uses by default. Emulated
// quads are turned into indexed triangles here. A handle without a live record is ignored.
void GenericDynamicVBO::ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices, uint32_t actualIndices)
{
    GenericDynamicVBOChunk* record = RecordOf(chunk);
    if (record == nullptr || !record->live)
        return;
    // A caller never writes more than it asked for; more cannot be committed.
    record->actualVertices = std::min(actualVertices, record->maxVertices);
    record->actualIndices = std::min(actualIndices, record->maxIndices);
    if (EmulatesQuads(record->topology))
    {
        // Quads are counted from the indices if the caller gave some, otherwise from the vertices.
        // Ten vertices make two quads, and the two left over are dropped.
        const uint32_t n = record->indexed ? record->actualIndices : record->actualVertices;
        const uint32_t quads = n / 4;
        record->indexed = true;
        record->topology = kPrimitiveTriangles;
        // Stays 0 unless the triangles get written, so DrawChunk skips the chunk when no index
        // space is available.
        record->actualIndices = 0;
        // Each quad becomes six 16-bit indices, which is 12 bytes.
        uint16_t* out = quads > 0 ? (uint16_t*)AcquireIndexSpace(12 * quads, *record) : nullptr;
        if (out != nullptr)
        {
            // indexed was just forced to true, so maxIndices is what still tells whether the
            // caller supplied indices.
            const bool fromCaller = record->maxIndices != 0;
            for (uint32_t k = 0; k < quads; ++k)
            {
                uint16_t q[4];
                for (uint32_t j = 0; j < 4; ++j)
                    q[j] = fromCaller ? m_QuadIndices[k * 4 + j] : (uint16_t)(k * 4 + j);
                // Splits along the diagonal from corner 0 to corner 2 and keeps the winding: quad
                // 1 without caller indices is 4, 5, 6, 7 and gives 4, 5, 6 and 4, 6, 7.
                const uint16_t tris[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
                std::memcpy(out + k * 6, tris, sizeof(tris));
            }
            record->actualIndices = 6 * quads;
        }
        m_QuadIndices.clear_dealloc();
    }
    CommitChunk(*record, record->actualVertices, record->actualIndices);
    m_Flag = false;
}

// Records where the chunk starts, then advances by what was used, not by what was requested: 40 of
// 100 vertices at stride 32 move the offset by 1280 bytes, and the rest is free for the next
// chunk.
void GenericDynamicVBO::CommitChunk(GenericDynamicVBOChunk& record, uint32_t vertexCount, uint32_t indexCount)
{
    record.vertexByteOffset = m_VertexOffset;
    m_VertexOffset += vertexCount * record.stride;
    record.indexByteOffset = m_IndexOffset;
    m_IndexOffset += 2 * indexCount;
    if (record.vertexBuffer != nullptr)
        m_Device.EndVertexBufferWrite(record.vertexBuffer, (int64_t)vertexCount * record.stride);
    if (record.indexBuffer != nullptr)
        m_Device.EndIndexBufferWrite(record.indexBuffer, 2 * (int64_t)indexCount);
}

// Draws a released chunk. Zero for stride, vertexCount or indexCount means the record's own value.
// firstVertex and firstIndex are added to byte offsets, so both count in bytes from the chunk's
// start.
void GenericDynamicVBO::DrawChunk(const DynamicVBOChunk& chunk, const VertexChannelBindings& channels,
                                  VertexDeclaration* declaration, uint32_t stride, uint32_t firstVertex,
                                  uint32_t vertexCount, uint32_t firstIndex, uint32_t indexCount)
{
    const GenericDynamicVBOChunk* record = RecordOf(chunk);
    if (record == nullptr || !record->live || record->vertexBuffer == nullptr)
        return;
    if ((record->indexed && record->actualIndices == 0) || record->actualVertices == 0)
        return;
    DrawBuffersRange range;
    range.topology = record->topology;
    range.vertexCount = (int32_t)(vertexCount != 0 ? vertexCount : record->actualVertices);
    stride = stride != 0 ? stride : record->stride;
    if (stride == 0)
        return;
    IndexBuffer* indices = nullptr;
    if (record->indexed)
    {
        if (record->indexBuffer == nullptr)
            return;
        indices = record->indexBuffer;
        range.firstIndexByte = (int32_t)(firstIndex + record->indexByteOffset);
        range.indexCount = (int32_t)(indexCount != 0 ? indexCount : record->actualIndices);
        // The chunk's indices count from its own first vertex, so the base vertex moves them to
        // its place in the buffer. With byte offset 128, firstVertex 64 and stride 32 this is (192
        // + 31) / 32 = 6.
        range.baseVertex = (int32_t)((record->vertexByteOffset + firstVertex + stride - 1) / stride);
    }
    else
        range.firstVertex = (int32_t)((record->vertexByteOffset + firstVertex + stride - 1) / stride);
    VertexStreamSource stream;
    stream.buffer = record->vertexBuffer;
    stream.stride = (int32_t)stride;
    m_Device.DrawBuffers(indices, &stream, 1, &range, 1, declaration, channels);
}

// Recycles the granted records and rewinds the offsets, so handles from this frame must not be
// drawn afterwards. The device buffers are kept; in shared mode, packing restarts in the first
// one. An index of -1 stays, as no buffer exists yet.
void GenericDynamicVBO::EndOfFrame()
{
    {
        std::lock_guard<std::mutex> lock(gPoolLock);
        const uint32_t frame = gFrameCounter;
        RecycleRecords([frame](const GenericDynamicVBOChunk& record)
                       { return record.frameStamp != 0xFFFFFFFFu && record.frameStamp <= frame; });
    }
    if (m_CurrentVertexBuffer != -1)
        m_CurrentVertexBuffer = 0;
    if (m_CurrentIndexBuffer != -1)
        m_CurrentIndexBuffer = 0;
    m_VertexOffset = 0;
    m_IndexOffset = 0;
    // Goes from 0xFFFFFFFE to 0, stepping over 0xFFFFFFFF, which marks records that were never
    // granted. Recycling comes first, so stamps from before the wrap are cleared while they still
    // compare as old.
    gFrameCounter = gFrameCounter >= 0xFFFFFFFEu ? 0 : gFrameCounter + 1;
}

// Blocks are freed only with the pool itself, so the count does not fall while an object exists;
// without a pool it is 0.
size_t GenericDynamicVBO::GetPoolBlockCount()
{
    std::lock_guard<std::mutex> lock(gPoolLock);
    return gPool != nullptr ? gPool->blockCount : 0;
}

size_t GenericDynamicVBO::GetLiveRecordCount()
{
    std::lock_guard<std::mutex> lock(gPoolLock);
    return gLiveCount;
}

uint32_t GenericDynamicVBO::GetFrameCounter()
{
    return gFrameCounter;
}

// Set to 0xFFFFFFFE, the next EndOfFrame brings the counter to 0. Records stamped above the new
// value stay live until the counter reaches their stamp.
void GenericDynamicVBO::SetFrameCounterForTests(uint32_t value)
{
    gFrameCounter = value;
}
