#pragma once
// Vertex-by-vertex drawing between a begin and an end, emulated on devices that have no such mode:
// vertices of one fixed 88-byte layout are written straight into a mapped buffer (or a dynamic-VBO
// chunk) and drawn through DrawBuffers, at most 768 per batch.
#include <cstdint>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

class GfxDevice;

struct ImmediateVertexData
{
    float position[3];
    float normal[3];
    float color[4];
    float texCoords[4][3];
};
static_assert(sizeof(ImmediateVertexData) == 88, "immediate vertices are 88 bytes");

class ImmediateModeCollector
{
public:
    static constexpr int32_t kVertexBufferBytes = 67584;
    static constexpr int32_t kMaxVertices = kVertexBufferBytes / (int32_t)sizeof(ImmediateVertexData);
    static constexpr int32_t kQuadIndexCount = 1152;

    explicit ImmediateModeCollector(GfxDevice& device);
    ~ImmediateModeCollector();
    ImmediateModeCollector(const ImmediateModeCollector&) = delete;
    ImmediateModeCollector& operator=(const ImmediateModeCollector&) = delete;

    void Begin(int32_t topology, const VertexChannelBindings* channels);
    void Vertex(float x, float y, float z);
    void Normal(float x, float y, float z);
    void Color(float r, float g, float b, float a);
    void TexCoordAll(float x, float y, float z);
    void TexCoord(int32_t unit, float x, float y, float z);
    void End();
    // Position and normal zero, colour white, texture coordinates zero.
    void ResetCurrentAttributes();

    bool IsOpen() const { return m_Write != nullptr; }
    int32_t GetTopology() const { return m_Topology; }
    int32_t GetVertexCount() const { return m_VertexCount; }
    const ImmediateVertexData& GetCurrentVertex() const { return m_Current; }
    const VertexChannelBindings& GetDefaultChannels() const { return m_DefaultChannels; }
    const VertexChannelsLayout& GetLayout() const { return m_Layout; }
    VertexBuffer* GetVertexBuffer() const { return m_VertexBuffer; }
    IndexBuffer* GetQuadIndexBuffer() const { return m_QuadIndexBuffer; }

private:
    // Quads drawn as indexed triangles (the device has none of its own).
    bool EmulatesQuads() const;
    // Maps the next batch's memory; false leaves the write pointer null.
    bool OpenBatch();
    void DrawBatch();

    GfxDevice& m_Device;
    VertexChannelBindings m_Channels;
    VertexChannelBindings m_DefaultChannels;
    VertexChannelsLayout m_Layout;
    VertexBuffer* m_VertexBuffer;
    IndexBuffer* m_QuadIndexBuffer;
    uint8_t* m_Write;
    DynamicVBOChunk m_Chunk;
    ImmediateVertexData m_Current;
    ImmediateVertexData m_Saved;
    int32_t m_Topology;
    int32_t m_VertexCount;
    bool m_UseDynamicVBO;
};

// Draws the built-in cube (shape 0) or dodecahedron (shape 1) through the device's immediate mode;
// size is the half extent. Any other shape logs "Unknown ImmediateShape" and draws nothing.
void DrawImmediateShapeThrough(GfxDevice& device, int32_t shape, float x, float y, float z, float size);
