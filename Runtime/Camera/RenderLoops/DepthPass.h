#pragma once
// The passes that draw the scene into a camera's depth texture (the shadow-caster pass of every
// opaque object, batched) and depth-normals texture (a replacement shader's subshader, one draw at a
// time). Both sort front to back by a coarse depth class inside groups of equal subshader and
// static batch, and view the scene through the current camera's world-to-camera matrix.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class Shader;
struct GlobalShaderState;
struct RenderObjectEntry;
struct VisibleRenderer;
namespace Vexel
{
class Material;
}

struct DepthPassEntry
{
    // Bits 27-31 subshader (low 5 bits), 19-26 static batch ID (low 8 bits), 9-18 float bits 22-31
    // of the depth, 4-8 bits 1-5 of the material's instance ID, 0-3 zero.
    uint32_t sortKey;
    int32_t subShaderIndex;
    Vexel::Material* material;
    const VisibleRenderer* node;
    Shader* shader;
    int32_t materialSlot;
    uint32_t sortingKey;
    int16_t secondarySortValue;
    // The tie-break of equal sort keys.
    int32_t materialID;
};

uint32_t MakeDepthPassSortKey(int32_t subShaderIndex, int32_t staticBatchID, float depth, int32_t materialID);

// What decides whether two consecutive depth-pass draws share one applied pass.
struct DepthPassBatchKey
{
    float lodFade = 0.0f;
    Vexel::Material* material = nullptr;
    Shader* shader = nullptr;
    int32_t subShaderIndex = -1;
    int32_t zero = 0;
    uint32_t customPropertiesKey = 0;

    bool operator==(const DepthPassBatchKey& other) const;
    bool operator!=(const DepthPassBatchKey& other) const { return !(*this == other); }
};

struct DepthPassReplacement
{
    Shader* shader = nullptr;
    int32_t tag = -1;
};

// Callers pass forceFlush false. Nothing is drawn without a current camera.
void RenderDepthPass(const dynamic_array<VisibleRenderer>& nodes, DepthPassReplacement replacement,
                     bool forceFlush, GlobalShaderState* passContext);
void RenderDepthPassForEntries(const dynamic_array<RenderObjectEntry>& entries,
                               DepthPassReplacement replacement, bool forceFlush,
                               GlobalShaderState* passContext);
// An empty tag name means no tag (-1): subshader 0 of the replacement for every material.
void RenderDepthNormalsPass(const dynamic_array<VisibleRenderer>& nodes, Shader* replacement,
                            const char* tagName, GlobalShaderState* passContext);
void RenderDepthNormalsPassForEntries(const dynamic_array<RenderObjectEntry>& entries, Shader* replacement,
                                      const char* tagName, GlobalShaderState* passContext);
