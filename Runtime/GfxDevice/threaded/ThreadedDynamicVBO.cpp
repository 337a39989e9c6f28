/*
 * Hands out memory for short-lived vertices and indices and draws from it. While the client
 * serializes, GetChunk gives out arrays held here, ReleaseChunk writes their used part into the
 * command stream, and DrawChunk writes a draw command; otherwise these calls go to the real
 * device's buffer. The order is GetChunk, ReleaseChunk, then the draws. GetChunk keeps the sizes
 * asked for, ReleaseChunk checks the actual counts against them, and m_Drawable lets draws through
 * only after a release that left something to draw.
 */
#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBO.h"

#include <cstdint>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

DynamicVBO* ThreadedDynamicVBO::Real() const
{
    // Null when there is no real device yet, so callers test the result.
    GfxDevice* real = m_Client.GetRealDevice();
    return real != nullptr ? real->GetDynamicVBO() : nullptr;
}

bool ThreadedDynamicVBO::GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices,
                                  int32_t topology, DynamicVBOChunk* chunk)
{
    // Cleared before anything can fail. After a refused request the previous chunk can no longer
    // be drawn, and the limits of 0 make ReleaseChunk turn down any vertices.
    m_Drawable = false;
    m_MaxVertices = 0;
    m_MaxIndices = 0;
    if (m_Client.IsSerializing())
    {
        if (chunk == nullptr)
            return false;
        chunk->vertexData = nullptr;
        chunk->indexData = nullptr;
        chunk->info = nullptr;
        // The byte sizes travel as 32-bit values: a product that wraps would hand out a short array.
        if ((uint64_t)stride * maxVertices > 0x7FFFFFFFu || (uint64_t)maxIndices * 2u > 0x7FFFFFFFu)
        {
            // The product is taken in 64 bits: 65536 vertices of 65536 bytes make 4294967296,
            // which would be 0 in 32 bits.
            ErrorString(FormatString("Dynamic vertex buffer chunk refused: %u vertices of %u bytes",
                                     maxVertices, stride)
                            .c_str());
            return false;
        }
        m_Stride = stride;
        m_Topology = topology;
        // A count of 0 allocates nothing and leaves the chunk's pointer null, which is not an
        // error.
        if (maxVertices > 0)
        {
            if (!m_Vertices.resize_uninitialized((size_t)stride * maxVertices))
                return false;
            chunk->vertexData = m_Vertices.data();
        }
        if (maxIndices > 0)
        {
            if (!m_Indices.resize_uninitialized(maxIndices))
                return false;
            chunk->indexData = m_Indices.data();
        }
        // The record is a member, so the pointer handed out stays valid after the return; the next
        // GetChunk overwrites its contents.
        m_Info = DynamicVBOChunkInfo();
        m_Info.stride = stride;
        m_Info.maxVertices = maxVertices;
        m_Info.maxIndices = maxIndices;
        m_Info.topology = topology;
        chunk->info = &m_Info;
        // Set only once the arrays are there, so a failed allocation leaves both limits at 0.
        m_MaxVertices = maxVertices;
        m_MaxIndices = maxIndices;
        return true;
    }
    DynamicVBO* real = Real();
    // Nothing is allocated here, so the limit is the full 32-bit range and not half of it as
    // above.
    if (real == nullptr || chunk == nullptr || (uint64_t)stride * maxVertices > UINT32_MAX)
    {
        if (real != nullptr && chunk != nullptr)
            ErrorString(FormatString("Dynamic vertex buffer chunk refused: %u vertices of %u bytes",
                                     maxVertices, stride)
                            .c_str());
        if (chunk != nullptr)
        {
            chunk->vertexData = nullptr;
            chunk->indexData = nullptr;
        }
        return false;
    }
    if (!real->GetChunk(stride, maxVertices, maxIndices, topology, chunk))
        return false;
    m_MaxVertices = maxVertices;
    m_MaxIndices = maxIndices;
    m_Topology = topology;
    return true;
}

// Leaving both arrays empty matters as well: ReleaseChunk takes an empty index array to mean that
// no indices were asked for.
void ThreadedDynamicVBO::FreeArrays()
{
    m_Vertices.clear_dealloc();
    m_Indices.clear_dealloc();
}

void ThreadedDynamicVBO::ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices, uint32_t actualIndices)
{
    if (m_Client.IsSerializing())
    {
        // Quads without an index array make their own indices; with one, only what it holds can go.
        const bool ownIndices = m_Topology == kPrimitiveQuads && m_MaxIndices == 0;
        if (actualVertices > m_MaxVertices || (!ownIndices && actualIndices > m_MaxIndices))
        {
            ErrorString(
                FormatString("Dynamic vertex buffer chunk released with %u vertices and %u indices, more "
                             "than the %u and %u asked for; nothing is drawn",
                             actualVertices, actualIndices, m_MaxVertices, m_MaxIndices)
                    .c_str());
            m_Drawable = false;
            FreeArrays();
            return;
        }
        m_ActualVertices = actualVertices;
        // Without an index array the count sent is 0, whatever the caller passed: quads released
        // with 4 vertices and 6 indices go out as 4 and 0.
        m_ActualIndices = m_Indices.empty() ? 0 : actualIndices;
        // Nothing to draw, either for want of vertices or because an index array was asked for and
        // left unused. No command is written, and later draws are dropped.
        if (actualVertices == 0 || (!m_Indices.empty() && actualIndices == 0))
        {
            m_Drawable = false;
            FreeArrays();
            return;
        }
        m_Drawable = true;
        // The reader must take the parts in this order: command, sizes, vertices, then indices if
        // there are some. Only the used part travels: 100 vertices of 32 bytes send 3200 bytes,
        // even if 400 were asked for.
        GfxCmdDynamicVBOChunk p = {m_Stride, m_ActualVertices, m_ActualIndices, m_Topology, chunk.info};
        CrossThreadStreamBuffer& stream = m_Client.GetCurrentStream();
        m_Client.WriteCommand(kGfxCmd_DynamicVBOChunkData);
        m_Client.WriteValue(p);
        stream.WriteStreamingData(m_Vertices.data(), m_ActualVertices * m_Stride, kGfxStreamAlignment,
                                  kGfxStreamChunkSize);
        if (m_ActualIndices > 0)
            stream.WriteStreamingData(m_Indices.data(), m_ActualIndices * 2u, kGfxStreamAlignment,
                                      kGfxStreamChunkSize);
        m_Client.SubmitCommands();
        // Freed only after both writes, which read from the arrays.
        FreeArrays();
        return;
    }
    DynamicVBO* real = Real();
    if (real == nullptr)
        return;
    // Quads make their own indices.
    const bool indicesFit = m_Topology == kPrimitiveQuads || actualIndices <= m_MaxIndices;
    if (actualVertices > m_MaxVertices || !indicesFit)
    {
        ErrorString(FormatString("Dynamic vertex buffer chunk released with %u vertices and %u indices, more "
                                 "than the %u and %u asked for; nothing is drawn",
                                 actualVertices, actualIndices, m_MaxVertices, m_MaxIndices)
                        .c_str());
        // The real buffer handed this chunk out, so it still gets it back, with counts of 0 so
        // that none of its contents are used.
        real->ReleaseChunk(chunk, 0, 0);
        m_Drawable = false;
        return;
    }
    real->ReleaseChunk(chunk, actualVertices, actualIndices);
    m_Drawable = true;
}

void ThreadedDynamicVBO::DrawChunk(const DynamicVBOChunk& chunk, const VertexChannelBindings& channels,
                                   VertexDeclaration* declaration, uint32_t stride, uint32_t firstVertex,
                                   uint32_t vertexCount, uint32_t firstIndex, uint32_t indexCount)
{
    // Covers a draw without a release before it, and one after a refused or empty release.
    if (!m_Drawable)
        return;
    if (m_Client.IsSerializing())
    {
        // Called before the draw command is written, so whatever it adds to the stream is executed
        // ahead of the draw.
        m_Client.UpdateBuiltinTransformParams();
        GfxCmdDynamicVBODraw p;
        p.channels = channels;
        p.declaration = declaration;
        p.chunk = chunk;
        p.stride = stride;
        p.firstVertex = firstVertex;
        // A count of 0 stands for the whole chunk: after a release with 100 vertices, 0 is sent as
        // 100. The index count below works the same way.
        p.vertexCount = vertexCount != 0 ? vertexCount : m_ActualVertices;
        p.firstIndex = firstIndex;
        p.indexCount = indexCount != 0 ? indexCount : m_ActualIndices;
        m_Client.WriteCommand(kGfxCmd_DynamicVBODrawChunk);
        m_Client.WriteValue(p);
        m_Client.SubmitCommands();
        return;
    }
    // The direct path passes counts of 0 on unchanged and swaps the client's declaration for the
    // real one.
    if (DynamicVBO* real = Real())
        real->DrawChunk(chunk, channels, RealDeclaration(declaration), stride, firstVertex, vertexCount,
                        firstIndex, indexCount);
}

void ThreadedDynamicVBO::EndOfFrame()
{
    // The real buffer ends its frame through the real device's EndDynamicVBOFrame.
}

// Null is a normal result while the client serializes, so callers must be ready for it.
DynamicVBOChunkInfo* ThreadedDynamicVBO::AllocateChunkInfo()
{
    // The real buffer's records belong to the worker while the client writes its stream.
    if (m_Client.IsSerializing())
        return nullptr;
    DynamicVBO* real = Real();
    return real != nullptr ? real->AllocateChunkInfo() : nullptr;
}
