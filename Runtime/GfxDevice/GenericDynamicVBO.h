#pragma once
// The dynamic vertex buffer the backends create: per-frame chunks written into ordinary device vertex
// and index buffers that are kept and reused every frame. Chunk records come from one process-wide
// pool and go back to it at the end of the frame they were granted in.
//
// Buffer modes: 1 gives every chunk of a frame its own buffer (re-specified only when its size
// changes); 2 packs chunks back to back, aligned to their stride, into shared buffers that only grow
// (powers of two, at least the minimum sizes).
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/DynamicVBO.h"

class GfxDevice;
class VertexBuffer;
class IndexBuffer;

// A chunk record with what the generic buffer keeps about it.
struct GenericDynamicVBOChunk : DynamicVBOChunkInfo
{
    bool indexed = false;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    uint32_t frameStamp = 0xFFFFFFFFu;
    uint32_t vertexByteOffset = 0;
    uint32_t indexByteOffset = 0;
    // The handle the record was granted through: a handle whose record went back to the pool (and may
    // now serve another handle) gets a fresh one.
    const DynamicVBOChunk* owner = nullptr;
    GenericDynamicVBOChunk* next = nullptr;
    bool live = false;
};

class GenericDynamicVBO : public DynamicVBO
{
public:
    static constexpr int32_t kModeBufferPerChunk = 1;
    static constexpr int32_t kModeSharedBuffers = 2;

    GenericDynamicVBO(GfxDevice& device, int32_t bufferMode, uint32_t minVertexBufferSize,
                      uint32_t minIndexBufferSize);
    ~GenericDynamicVBO() override;

    bool GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int32_t topology,
                  DynamicVBOChunk* chunk) override;
    void ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const DynamicVBOChunk& chunk, const VertexChannelBindings& channels, VertexDeclaration* declaration,
                   uint32_t stride, uint32_t firstVertex, uint32_t vertexCount, uint32_t firstIndex,
                   uint32_t indexCount) override;
    void EndOfFrame() override;
    DynamicVBOChunkInfo* AllocateChunkInfo() override;

    size_t GetVertexBufferCount() const { return m_VertexBuffers.size(); }
    size_t GetIndexBufferCount() const { return m_IndexBuffers.size(); }
    VertexBuffer* GetVertexBuffer(size_t index) const { return m_VertexBuffers[index]; }

    // The process-wide record pool: blocks made so far and records on the live list.
    static size_t GetPoolBlockCount();
    static size_t GetLiveRecordCount();
    static uint32_t GetFrameCounter();
    static void SetFrameCounterForTests(uint32_t value);

private:
    GenericDynamicVBOChunk* RecordOf(const DynamicVBOChunk& chunk) const;
    void* AcquireVertexSpace(uint32_t bytes, GenericDynamicVBOChunk& record);
    void* AcquireIndexSpace(uint32_t bytes, GenericDynamicVBOChunk& record);
    void CommitChunk(GenericDynamicVBOChunk& record, uint32_t vertexCount, uint32_t indexCount);
    bool EmulatesQuads(int32_t topology) const;

    GfxDevice& m_Device;
    int32_t m_BufferMode;
    dynamic_array<VertexBuffer*> m_VertexBuffers;
    dynamic_array<IndexBuffer*> m_IndexBuffers;
    uint32_t m_VertexOffset = 0;
    uint32_t m_IndexOffset = 0;
    int64_t m_CurrentVertexBuffer = -1;
    int64_t m_CurrentIndexBuffer = -1;
    uint32_t m_MinVertexBufferSize;
    uint32_t m_MinIndexBufferSize;
};
