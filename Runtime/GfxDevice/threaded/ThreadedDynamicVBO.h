#pragma once
// The device client's dynamic vertex buffer. While the client writes its stream, a chunk is filled in
// main-thread arrays and released into the stream (10106), and drawn by a command (10107); the worker
// copies the data into a chunk of the real device's buffer. Otherwise every chunk goes straight to the
// real device's dynamic vertex buffer; draws pass the real vertex declaration. A request whose byte size
// does not fit 32 bits fails, and a release of more vertices or indices than were asked for releases
// nothing drawable (an error), so no draw reads past the chunk.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/DynamicVBO.h"

class GfxDeviceClient;

class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client)
        : m_Client(client), m_Vertices(kMemTempAlloc), m_Indices(kMemTempAlloc)
    {
    }

    bool GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices, int32_t topology,
                  DynamicVBOChunk* chunk) override;
    void ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const DynamicVBOChunk& chunk, const VertexChannelBindings& channels,
                   VertexDeclaration* declaration, uint32_t stride, uint32_t firstVertex,
                   uint32_t vertexCount, uint32_t firstIndex, uint32_t indexCount) override;
    void EndOfFrame() override;
    DynamicVBOChunkInfo* AllocateChunkInfo() override;

private:
    // The real device's buffer; null when it makes none.
    DynamicVBO* Real() const;

    void FreeArrays();

    GfxDeviceClient& m_Client;
    // Serializing: the chunk's memory on the main thread, and the record the chunk carries.
    dynamic_array<uint8_t> m_Vertices;
    dynamic_array<uint16_t> m_Indices;
    DynamicVBOChunkInfo m_Info;
    uint32_t m_Stride = 0;
    uint32_t m_ActualVertices = 0;
    uint32_t m_ActualIndices = 0;
    uint32_t m_MaxVertices = 0;
    uint32_t m_MaxIndices = 0;
    int32_t m_Topology = 0;
    // Whether the last released chunk may be drawn.
    bool m_Drawable = false;
};
