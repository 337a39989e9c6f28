#pragma once
// The device's dynamic vertex buffer: per-frame memory for geometry built on the fly. A draw takes a
// chunk (mapped vertex and index memory), fills it, releases it with what it used and draws it.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class VertexDeclaration;
struct VertexChannelBindings;

// What a chunk was asked for and what was used; the real buffer takes these records from a pool.
struct DynamicVBOChunkInfo
{
    uint32_t stride = 0;
    uint32_t maxVertices = 0;
    uint32_t maxIndices = 0;
    int32_t topology = 0;
    uint32_t actualVertices = 0;
    uint32_t actualIndices = 0;
    // The implementation's own data (buffer offsets and the like).
    uint64_t userData[2] = {0, 0};
};

struct DynamicVBOChunk
{
    uint8_t* vertexData = nullptr;
    uint16_t* indexData = nullptr;
    DynamicVBOChunkInfo* info = nullptr;
};
static_assert(sizeof(DynamicVBOChunk) == 24, "a chunk is three addresses");

class DynamicVBO
{
public:
    DynamicVBO() : m_QuadIndices(kMemTempAlloc), m_Flag(false) {}
    virtual ~DynamicVBO() = default;
    DynamicVBO(const DynamicVBO&) = delete;
    DynamicVBO& operator=(const DynamicVBO&) = delete;

    // Reserves memory for one draw: stride x maxVertices bytes and maxIndices 16-bit indices (quads
    // make their own indices). False (addresses cleared) when any step fails.
    virtual bool GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int32_t topology,
                          DynamicVBOChunk* chunk) = 0;
    // Records the counts used and unmaps.
    virtual void ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices, uint32_t actualIndices) = 0;
    // Draws a released chunk; a zero stride or count takes the recorded one. Nothing when the chunk has
    // no vertices.
    virtual void DrawChunk(const DynamicVBOChunk& chunk, const VertexChannelBindings& channels,
                           VertexDeclaration* declaration, uint32_t stride = 0, uint32_t firstVertex = 0,
                           uint32_t vertexCount = 0, uint32_t firstIndex = 0, uint32_t indexCount = 0) = 0;
    // Recycles the frame's memory; nothing in the base.
    virtual void EndOfFrame() {}
    // A fresh chunk record for job groups; none in the base.
    virtual DynamicVBOChunkInfo* AllocateChunkInfo() { return nullptr; }

protected:
    // Quad index pattern kept for drawing quads as triangles.
    dynamic_array<uint16_t> m_QuadIndices;
    bool m_Flag;
};
