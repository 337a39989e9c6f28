#pragma once
// The device client's dynamic vertex buffer. The direct client has no command stream, so every chunk
// goes straight to the real device's dynamic vertex buffer; draws pass the real vertex declaration. A
// request whose byte size does not fit 32 bits fails, and a release of more vertices or indices than were
// asked for releases nothing drawable (an error), so no draw reads past the chunk.
#include "Runtime/GfxDevice/DynamicVBO.h"

class GfxDeviceClient;

class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client) : m_Client(client) {}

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

    GfxDeviceClient& m_Client;
    uint32_t m_MaxVertices = 0;
    uint32_t m_MaxIndices = 0;
    int32_t m_Topology = 0;
    // Whether the last released chunk may be drawn.
    bool m_Drawable = false;
};
