/*
 * Collects vertices one at a time and draws them in batches of at most 768. Begin picks the
 * topology and channel bindings and maps memory; the attribute setters change one current vertex,
 * which Vertex copies out whole; DrawBatch closes the memory and draws it; End sends what is left.
 * A non-null m_Write marks a primitive as open, so after a failed mapping Vertex and End do
 * nothing. The memory comes from the dynamic VBO or from one owned vertex buffer, chosen at
 * construction. The built-in shapes are fed through a device's own immediate calls.
 */
#include "Runtime/GfxDevice/ImmediateMode.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/DeviceDrawCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
constexpr uint8_t kFormatFloat = 0;

const float kDodecahedronVertices[20][3] = {
    {0.607f, 0.0f, 0.795f},      {0.188f, 0.577f, 0.795f},   {-0.491f, 0.357f, 0.795f},
    {-0.491f, -0.357f, 0.795f},  {0.188f, -0.577f, 0.795f},  {0.982f, 0.0f, 0.188f},
    {0.795f, 0.577f, -0.188f},   {0.304f, 0.934f, 0.188f},   {-0.304f, 0.934f, -0.188f},
    {-0.795f, 0.577f, 0.188f},   {-0.982f, 0.0f, -0.188f},   {-0.795f, -0.577f, 0.188f},
    {-0.304f, -0.934f, -0.188f}, {0.304f, -0.934f, 0.188f},  {0.795f, -0.577f, -0.188f},
    {0.491f, 0.357f, -0.795f},   {-0.188f, 0.577f, -0.795f}, {-0.607f, 0.0f, -0.795f},
    {-0.188f, -0.577f, -0.795f}, {0.491f, -0.357f, -0.795f}};

const uint8_t kDodecahedronFaces[12][5] = {{0, 1, 2, 3, 4},      {0, 5, 6, 7, 1},    {1, 7, 8, 9, 2},
                                           {2, 9, 10, 11, 3},    {3, 11, 12, 13, 4}, {4, 13, 14, 5, 0},
                                           {15, 16, 8, 7, 6},    {16, 17, 10, 9, 8}, {17, 18, 12, 11, 10},
                                           {18, 19, 14, 13, 12}, {19, 15, 6, 5, 14}, {15, 19, 18, 17, 16}};

// Quads split into two triangles each, both from the quad's first corner but starting at its second
// and third: the order every device fetches them in.
void WriteQuadIndices(uint16_t* out, int32_t quads)
{
    // Quad 1 starts at vertex 4 and gets the indices 5, 6, 4, 6, 7, 4. A full batch has 192 quads,
    // so the highest index is 767 and fits 16 bits.
    for (int32_t quad = 0; quad < quads; ++quad)
    {
        const uint16_t v = (uint16_t)(quad * 4);
        const uint16_t tris[6] = {(uint16_t)(v + 1), (uint16_t)(v + 2), v,
                                  (uint16_t)(v + 2), (uint16_t)(v + 3), v};
        std::memcpy(out + quad * 6, tris, sizeof(tris));
    }
}

// Signs of x, y, z of the cube's 24 vertices, six faces of four.
const int8_t kCubeSigns[24][3] = {
    {1, -1, -1},  {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1},  {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
    {-1, 1, -1},  {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1},  {1, -1, -1}, {1, 1, -1},  {1, 1, 1},  {1, -1, 1},
    {-1, -1, -1}, {1, -1, -1},  {1, -1, 1},  {-1, -1, 1}, {1, 1, -1},  {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}};
} // namespace

// The draw caps are read here and not again: a device that changes its slot numbering or its
// choice of dynamic VBO has to set them before the collector is built, or rebuild it afterwards.
ImmediateModeCollector::ImmediateModeCollector(GfxDevice& device)
    : m_Device(device), m_Layout{}, m_VertexBuffer(nullptr), m_QuadIndexBuffer(nullptr),
      m_Write(nullptr), m_Chunk{}, m_Current{}, m_Saved{}, m_Topology(kPrimitiveTriangles), m_VertexCount(0),
      m_UseDynamicVBO(false)
{
    const DeviceDrawCaps& caps = GetDeviceDrawCaps();
    const int32_t base = caps.useHighAttributeSlots ? 12 : 0;
    if (caps.useHighAttributeSlots)
    {
        for (int32_t channel = 0; channel < 7; ++channel)
            m_DefaultChannels.Bind(channel, base + channel);
    }
    else
    {
        m_DefaultChannels.Bind(kShaderChannelVertex, 0);
        m_DefaultChannels.Bind(kShaderChannelNormal, 2);
        m_DefaultChannels.Bind(kShaderChannelColor, 1);
        for (int32_t unit = 0; unit < 4; ++unit)
            m_DefaultChannels.Bind(kShaderChannelTexCoord0 + unit, 4 + unit);
    }
    // Byte offsets into ImmediateVertexData, in channel order: 3 floats each for position and
    // normal, 4 for colour, then four sets of 3, so the last set starts at 76 and ends at 88.
    const uint8_t offsets[7] = {0, 12, 24, 40, 52, 64, 76};
    const uint8_t dimensions[7] = {3, 3, 4, 3, 3, 3, 3};
    for (int32_t channel = 0; channel < 7; ++channel)
        m_Layout.channels[channel] = ChannelInfo{0, offsets[channel], kFormatFloat, dimensions[channel]};
    m_Channels = m_DefaultChannels;
    ResetCurrentAttributes();
    for (float& c : m_Saved.color)
        c = 1.0f;
    m_UseDynamicVBO = caps.immediateModeUsesDynamicVBO;
}

ImmediateModeCollector::~ImmediateModeCollector()
{
    if (m_VertexBuffer != nullptr)
        m_Device.DeleteVertexBuffer(m_VertexBuffer);
    if (m_QuadIndexBuffer != nullptr)
        m_Device.DeleteIndexBuffer(m_QuadIndexBuffer);
}

void ImmediateModeCollector::ResetCurrentAttributes()
{
    std::memset(&m_Current, 0, sizeof(m_Current));
    for (float& c : m_Current.color)
        c = 1.0f;
}

bool ImmediateModeCollector::EmulatesQuads() const
{
    return m_Topology == kPrimitiveQuads && !GetGraphicsCaps().hasNativeQuads;
}

bool ImmediateModeCollector::OpenBatch()
{
    m_Write = nullptr;
    if (m_UseDynamicVBO)
    {
        DynamicVBO* vbo = m_Device.GetDynamicVBO();
        // Quads are indexed here rather than by the buffer, so that they are fetched in the same order
        // as from the device's own buffer.
        const bool quads = EmulatesQuads();
        // For emulated quads the chunk is asked for as triangles with room for 768 / 4 * 6 = 1152
        // indices; native quads and the other topologies ask for no index memory.
        if (vbo != nullptr &&
            vbo->GetChunk(sizeof(ImmediateVertexData), kMaxVertices, quads ? kMaxVertices / 4 * 6 : 0,
                          quads ? (int32_t)kPrimitiveTriangles : m_Topology, &m_Chunk))
        {
            // A chunk without the index memory it needs is handed back empty, so the batch counts
            // as not opened.
            if (!quads || m_Chunk.indexData != nullptr)
                m_Write = m_Chunk.vertexData;
            else
                vbo->ReleaseChunk(m_Chunk, 0, 0);
        }
    }
    else if (m_VertexBuffer != nullptr)
    {
        m_Write = (uint8_t*)m_Device.BeginVertexBufferWrite(m_VertexBuffer, 0, 0);
    }
    return m_Write != nullptr;
}

// Ignored while a primitive is open. The attributes are reset last, so a colour or normal set
// before Begin does not reach the primitive: it has to be set between Begin and the vertex that
// uses it. Null channels select the default bindings.
void ImmediateModeCollector::Begin(int32_t topology, const VertexChannelBindings* channels)
{
    if (m_Write != nullptr)
        return;
    if (topology < 0 || topology >= kPrimitiveTypeCount)
    {
        ErrorString(FormatString("ImmediateBegin: unknown topology %d", topology).c_str());
        return;
    }
    if (!m_UseDynamicVBO && m_VertexBuffer == nullptr)
    {
        m_VertexBuffer = m_Device.CreateVertexBuffer();
        if (m_VertexBuffer != nullptr)
            m_Device.UpdateVertexBuffer(m_VertexBuffer, kGfxBufferDynamic, 1, kVertexBufferBytes, nullptr, 0);
    }
    m_Channels = channels != nullptr ? *channels : m_DefaultChannels;
    m_Topology = topology;
    m_VertexCount = 0;
    OpenBatch();
    ResetCurrentAttributes();
}

void ImmediateModeCollector::Vertex(float x, float y, float z)
{
    if (m_Write == nullptr)
        return;
    m_Current.position[0] = x;
    m_Current.position[1] = y;
    m_Current.position[2] = z;
    std::memcpy(m_Write, &m_Current, sizeof(m_Current));
    m_Write += sizeof(m_Current);
    ++m_VertexCount;
    // A strip that runs over a batch needs its last two vertices again. The one before last is
    // kept here at count 767; the last is still in m_Current when the batch fills at 768.
    if (m_VertexCount == kMaxVertices - 1 && m_Topology == kPrimitiveTriangleStrip)
        m_Saved = m_Current;
    // 768 divides by 2, 3 and 4, so lines, triangles and quads end exactly at a batch border and
    // need nothing carried over.
    if (m_VertexCount < kMaxVertices)
        return;
    DrawBatch();
    if (!OpenBatch())
    {
        // No memory for the next batch: the primitive ends here rather than writing through null.
        ErrorString("Immediate mode could not continue the primitive: no vertex memory for the next batch");
        m_VertexCount = 0;
        return;
    }
    // The next batch starts with the two kept vertices. A full batch holds 766 strip triangles, an
    // even number, so the alternating winding goes on unchanged.
    if (m_Topology == kPrimitiveTriangleStrip)
    {
        std::memcpy(m_Write, &m_Saved, sizeof(m_Saved));
        std::memcpy(m_Write + sizeof(m_Saved), &m_Current, sizeof(m_Current));
        m_Write += 2 * sizeof(m_Current);
        m_VertexCount = 2;
    }
}

void ImmediateModeCollector::Normal(float x, float y, float z)
{
    m_Current.normal[0] = x;
    m_Current.normal[1] = y;
    m_Current.normal[2] = z;
}

void ImmediateModeCollector::Color(float r, float g, float b, float a)
{
    m_Current.color[0] = r;
    m_Current.color[1] = g;
    m_Current.color[2] = b;
    m_Current.color[3] = a;
}

void ImmediateModeCollector::TexCoordAll(float x, float y, float z)
{
    for (float* tc : m_Current.texCoords)
    {
        tc[0] = x;
        tc[1] = y;
        tc[2] = z;
    }
}

void ImmediateModeCollector::TexCoord(int32_t unit, float x, float y, float z)
{
    if (unit < 0 || unit > 3)
        return;
    m_Current.texCoords[unit][0] = x;
    m_Current.texCoords[unit][1] = y;
    m_Current.texCoords[unit][2] = z;
}

// Closes the mapped memory even when there are too few vertices for one primitive, and draws only
// if there is at least one. The declaration names just the channels in the bindings' mask, though
// the vertices in memory keep the full 88-byte layout.
void ImmediateModeCollector::DrawBatch()
{
    const int32_t n = m_VertexCount;
    const int32_t primitives = GetPrimitiveCount(n, m_Topology);
    VertexChannelsLayout layout{};
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
        if ((m_Channels.m_ChannelMask & (1u << channel)) != 0)
            layout.channels[channel] = m_Layout.channels[channel];
    }
    VertexDeclaration* declaration = m_Device.GetVertexDeclaration(layout);
    if (m_UseDynamicVBO)
    {
        if (DynamicVBO* vbo = m_Device.GetDynamicVBO())
        {
            uint32_t indexCount = 0;
            if (EmulatesQuads())
            {
                // The indices can be written only now that the count is known: 10 vertices make 2
                // quads and 12 indices, and the last 2 vertices are not referenced. This must come
                // before the chunk is released.
                WriteQuadIndices((uint16_t*)m_Chunk.indexData, n / 4);
                indexCount = (uint32_t)(n / 4 * 6);
            }
            vbo->ReleaseChunk(m_Chunk, (uint32_t)n, indexCount);
            if (primitives > 0)
                vbo->DrawChunk(m_Chunk, m_Channels, declaration);
        }
        m_Chunk = DynamicVBOChunk{};
    }
    else
    {
        m_Device.EndVertexBufferWrite(m_VertexBuffer, (int64_t)n * (int64_t)sizeof(ImmediateVertexData));
        if (primitives >= 1)
        {
            DrawBuffersRange range;
            range.topology = m_Topology;
            range.vertexCount = n;
            IndexBuffer* indices = nullptr;
            if (EmulatesQuads())
            {
                // Made at the first emulated quad batch and kept until destruction. Its contents
                // depend on nothing but the vertex order, so one buffer for 192 quads serves
                // smaller batches through indexCount.
                if (m_QuadIndexBuffer == nullptr)
                {
                    m_QuadIndexBuffer = m_Device.CreateIndexBuffer();
                    if (m_QuadIndexBuffer != nullptr)
                    {
                        uint16_t quadIndices[kQuadIndexCount];
                        WriteQuadIndices(quadIndices, kQuadIndexCount / 6);
                        m_Device.UpdateIndexBuffer(m_QuadIndexBuffer, kGfxBufferStatic, 1,
                                                   sizeof(quadIndices), quadIndices, 0);
                    }
                }
                indices = m_QuadIndexBuffer;
                range.topology = kPrimitiveTriangles;
                range.indexCount = n / 4 * 6;
            }
            // False only for emulated quads whose index buffer could not be made; drawing their
            // vertices unindexed as triangles would give wrong shapes.
            if (range.topology != kPrimitiveTriangles || m_Topology != kPrimitiveQuads || indices != nullptr)
            {
                VertexStreamSource stream;
                stream.buffer = m_VertexBuffer;
                stream.stride = (int32_t)sizeof(ImmediateVertexData);
                m_Device.DrawBuffers(indices, &stream, 1, &range, 1, declaration, m_Channels);
            }
        }
    }
    m_Write = nullptr;
    m_VertexCount = 0;
}

void ImmediateModeCollector::End()
{
    if (m_Write == nullptr)
        return;
    DrawBatch();
}

void DrawImmediateShapeThrough(GfxDevice& device, int32_t shape, float x, float y, float z, float size)
{
    if (shape == kImmediateShapeCube)
    {
        device.ImmediateBegin(kPrimitiveQuads, nullptr);
        device.ImmediateNormal(0.0f, 0.0f, 0.0f);
        for (const int8_t* signs : kCubeSigns)
            device.ImmediateVertex(x + signs[0] * size, y + signs[1] * size, z + signs[2] * size);
        device.ImmediateEnd();
        return;
    }
    if (shape == kImmediateShapeDodecahedron)
    {
        // The table's first face lies at z 0.795, and 0.795 * 1.258408 is about 1, so size is the
        // distance from the centre to a face and not to a corner.
        const float s = size * 1.258408f;
        device.ImmediateBegin(kPrimitiveTriangles, nullptr);
        device.ImmediateNormal(0.0f, 0.0f, 0.0f);
        for (const uint8_t* face : kDodecahedronFaces)
        {
            // Each five-sided face becomes a fan of three triangles from its first corner: face 0,
            // 1, 2, 3, 4 gives 0 1 2, 0 2 3 and 0 3 4. Twelve faces send 108 vertices.
            for (int32_t fan = 0; fan < 3; ++fan)
            {
                const uint8_t corners[3] = {face[0], face[fan + 1], face[fan + 2]};
                for (uint8_t corner : corners)
                {
                    const float* v = kDodecahedronVertices[corner];
                    device.ImmediateVertex(x + s * v[0], y + s * v[1], z + s * v[2]);
                }
            }
        }
        device.ImmediateEnd();
        return;
    }
    ErrorString("Unknown ImmediateShape");
}
