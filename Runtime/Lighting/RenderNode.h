#pragma once
// The render loops' entry for one renderer and submesh, and what the device's batched mesh drawing
// asks of the renderer. The renderer classes implement it.
#include <cstdint>

#include "Runtime/Core/Math/Matrix4x4.h"

class BatchDrawableMesh;
class ShaderPropertyBlock;

class BatchDrawableRenderer
{
public:
    virtual BatchDrawableMesh* GetBatchMesh() const = 0;
    // 0: not statically batched.
    virtual int32_t GetStaticBatchIndex() const = 0;
    // A second vertex stream of a mesh renderer, or null.
    virtual BatchDrawableMesh* GetAdditionalVertexStreams() const = 0;
    virtual const Matrix4x4f& GetWorldMatrix() const = 0;
    virtual uint32_t GetTransformType() const = 0;
    // The renderer's property block, or null.
    virtual const ShaderPropertyBlock* GetPropertyBlock() const = 0;

protected:
    ~BatchDrawableRenderer() = default;
};

constexpr uint32_t kRenderNodeNeverBatch = 1u << 2;

struct RenderNode
{
    BatchDrawableRenderer* renderer = nullptr;
    int32_t subMeshIndex = 0;
    uint32_t flags = 0;
    uint8_t reserved[64] = {};
};
static_assert(sizeof(RenderNode) == 80, "render nodes are 80 bytes");
