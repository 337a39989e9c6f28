#include "Runtime/GfxDevice/threaded/ThreadedDynamicVBO.h"

#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

DynamicVBO* ThreadedDynamicVBO::Real() const
{
    GfxDevice* real = m_Client.GetRealDevice();
    return real != nullptr ? real->GetDynamicVBO() : nullptr;
}

bool ThreadedDynamicVBO::GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices,
                                  int32_t topology, DynamicVBOChunk* chunk)
{
    DynamicVBO* real = Real();
    if (real == nullptr)
    {
        if (chunk != nullptr)
            *chunk = DynamicVBOChunk();
        return false;
    }
    return real->GetChunk(stride, maxVertices, maxIndices, topology, chunk);
}

void ThreadedDynamicVBO::ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices, uint32_t actualIndices)
{
    if (DynamicVBO* real = Real())
        real->ReleaseChunk(chunk, actualVertices, actualIndices);
}

void ThreadedDynamicVBO::DrawChunk(const DynamicVBOChunk& chunk, const VertexChannelBindings& channels,
                                   VertexDeclaration* declaration, uint32_t stride, uint32_t firstVertex,
                                   uint32_t vertexCount, uint32_t firstIndex, uint32_t indexCount)
{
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
