#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBO.h"

#include <cstdint>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

DynamicVBO* ThreadedDynamicVBO::Real() const
{
    GfxDevice* real = m_Client.GetRealDevice();
    return real != nullptr ? real->GetDynamicVBO() : nullptr;
}

bool ThreadedDynamicVBO::GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices,
                                  int32_t topology, DynamicVBOChunk* chunk)
{
    m_Drawable = false;
    m_MaxVertices = 0;
    m_MaxIndices = 0;
    DynamicVBO* real = Real();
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

void ThreadedDynamicVBO::ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices, uint32_t actualIndices)
{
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
    if (!m_Drawable)
        return;
    if (DynamicVBO* real = Real())
        real->DrawChunk(chunk, channels, RealDeclaration(declaration), stride, firstVertex, vertexCount,
                        firstIndex, indexCount);
}

void ThreadedDynamicVBO::EndOfFrame()
{
    // The real buffer ends its frame through the real device's EndDynamicVBOFrame.
}

DynamicVBOChunkInfo* ThreadedDynamicVBO::AllocateChunkInfo()
{
    DynamicVBO* real = Real();
    return real != nullptr ? real->AllocateChunkInfo() : nullptr;
}
