#pragma once
// What the device's batched mesh drawing asks of a mesh: its submeshes, the device buffers it draws
// from for a channel mask, and its CPU-side vertex and index data for dynamic batching. The mesh class
// implements it.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Mesh/VertexData.h"

class ThreadSharedObject;

// The device buffers of a mesh for one channel mask.
struct MeshDrawBuffers
{
    static constexpr int32_t kMaxStreams = 4;
    IndexBuffer* indexBuffer = nullptr;
    VertexStreamSource streams[kMaxStreams];
    int32_t streamCount = 0;
    VertexDeclaration* declaration = nullptr;
    // The mesh channels these buffers hold.
    uint32_t availableChannels = 0;
};

class BatchDrawableMesh
{
public:
    virtual int32_t GetSubMeshCount() const = 0;
    // The draw range of a valid submesh index; with tessellation, triangles become patches.
    virtual DrawBuffersRange GetSubMeshForDraw(int32_t subMesh, bool tessellation) const = 0;
    // False when the mesh has nothing to draw with these channels.
    virtual bool GetDrawBuffers(uint32_t channelMask, MeshDrawBuffers& out) = 0;
    // The CPU-side vertex channels; null when the mesh keeps none.
    virtual const MeshBatchVertexData* GetBatchVertexData() const = 0;
    // The CPU-side 16-bit indices of a submesh (its index count long); null when none are kept.
    virtual const uint16_t* GetSubMeshIndices(int32_t subMesh) const = 0;
    // A reference to the shared mesh data that keeps the CPU data alive while it is batched; the
    // caller releases it through the device's ReleaseThreadSharedObjectA. Null when there is none.
    virtual ThreadSharedObject* AcquireSharedMeshData() = 0;

protected:
    ~BatchDrawableMesh() = default;
};
