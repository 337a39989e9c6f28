#pragma once
// The device client's own objects for device resources. The client hands these out at once; each holds
// the real device's object, which the client passes on in place of its own.
#include <cstdint>

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

class GfxDevice;

class ThreadedIndexBuffer : public IndexBuffer
{
public:
    uint8_t* stagingMemory = nullptr;
    int64_t stagingOffset = 0;
    int64_t stagingSize = 0;
    IndexBuffer* realBuffer = nullptr;
};

class ThreadedVertexBuffer : public VertexBuffer
{
public:
    uint8_t* stagingMemory = nullptr;
    int64_t stagingOffset = 0;
    int64_t stagingSize = 0;
    VertexBuffer* realBuffer = nullptr;
};

class ThreadedGPUSkinPoseBuffer : public GPUSkinPoseBuffer
{
public:
    uint32_t GetBoneCapacity() const override { return (uint32_t)(boneCount > 0 ? boneCount : 0); }
    int32_t boneCount = 0;
    // None when the real device has no GPU skinning.
    GPUSkinPoseBuffer* realPoseBuffer = nullptr;
};

// Handed out as the opaque VertexDeclaration of the client.
struct ThreadedVertexDeclaration
{
    // Owned by the real device's own cache.
    VertexDeclaration* realDeclaration = nullptr;
    bool created = false;
};

class ThreadedVertexDeclarationCache : public VertexDeclarationCache
{
public:
    ~ThreadedVertexDeclarationCache() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};

struct ClientDeviceRenderSurface : RenderSurfaceBase
{
    RenderSurfaceBase* realSurface = nullptr;
    // 2 for allocated and back-buffer surfaces, else the creation's dimension argument.
    int32_t dimension = 2;
    // Depth surfaces only.
    int32_t depthFormat = 0;
};

struct ClientDeviceBlendState
{
    GfxBlendState desc;
    DeviceBlendState* realState = nullptr;
};
struct ClientDeviceDepthState
{
    GfxDepthState desc;
    DeviceDepthState* realState = nullptr;
};
struct ClientDeviceStencilState
{
    GfxStencilState desc;
    DeviceStencilState* realState = nullptr;
};
struct ClientDeviceRasterState
{
    GfxRasterState desc;
    DeviceRasterState* realState = nullptr;
};

// A compute program or constant buffer of the client: the real one, and a constant buffer's size.
struct ComputeHandleBox
{
    void* realObject = nullptr;
    int32_t size = 0;
};

// A new client surface of one sample (colour or depth), deleted with an ordinary delete.
inline ClientDeviceRenderSurface* NewClientSurface(bool color)
{
    ClientDeviceRenderSurface* surface = new ClientDeviceRenderSurface();
    surface->samples = 1;
    surface->colorSurface = color ? 1 : 0;
    surface->dimension = 2;
    return surface;
}

// The client's objects back to the real ones; null stays null.
inline ClientDeviceRenderSurface* AsClientSurface(RenderSurfaceBase* surface)
{
    return static_cast<ClientDeviceRenderSurface*>(surface);
}
inline RenderSurfaceBase* RealSurface(RenderSurfaceBase* surface)
{
    return surface != nullptr ? AsClientSurface(surface)->realSurface : nullptr;
}
inline IndexBuffer* RealIndexBuffer(IndexBuffer* buffer)
{
    return buffer != nullptr ? static_cast<ThreadedIndexBuffer*>(buffer)->realBuffer : nullptr;
}
inline VertexBuffer* RealVertexBuffer(VertexBuffer* buffer)
{
    return buffer != nullptr ? static_cast<ThreadedVertexBuffer*>(buffer)->realBuffer : nullptr;
}
inline VertexDeclaration* RealDeclaration(VertexDeclaration* declaration)
{
    return declaration != nullptr ? reinterpret_cast<ThreadedVertexDeclaration*>(declaration)->realDeclaration
                                  : nullptr;
}
inline GPUSkinPoseBuffer* RealPoseBuffer(GPUSkinPoseBuffer* buffer)
{
    return buffer != nullptr ? static_cast<ThreadedGPUSkinPoseBuffer*>(buffer)->realPoseBuffer : nullptr;
}
