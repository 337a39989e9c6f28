/*
 * Fills cube render textures mip by mip: a public function checks its cubes, fetches its hidden
 * materials, sets their properties and lets DrawCubeFace draw one quad for a face.
 * CubemapCopyAndBlur alternates between its two cubes, reading a mip from one while drawing the
 * next smaller mip into the other, so blurred odd mips land in target and blurred even ones in
 * source. A closing stage then gathers the levels in one cube. ChainState carries the quad depth
 * and the last mip size through the draws of a call, and the material IDs are kept from call to
 * call.
 */
#include "Runtime/Camera/CubemapFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/DeviceMatrixHelpers.h"
#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture.h"

using Vexel::Material;

// DrawCubeFace puts c0 at (0, 0), c1 at (1, 0), c2 at (1, 1) and c3 at (0, 1), so reordering a row
// turns or mirrors that face. On face 0 the quad's origin looks along (1, 1, 1) and the opposite
// corner along (1, -1, -1).
const float kCubeFaceCorners[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}}, {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}, {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}, {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
};

namespace
{
// FilterMaterial creates and looks up its materials with this one value; the two uses must agree
// or the cached material is not found.
constexpr uint32_t kCubeFilterHideFlags = 61;
// One kCubeDepthStep short of 1: 1 - 1/65536 = 0.99998474.
constexpr float kCubeFirstDepth = 0.99998474f;
constexpr float kCubeDepthStep = 1.0f / 65536.0f;

// The property names, looked up at each call: interning is a table lookup, and names kept across
// calls would outlive a property table made again (tests start the engine more than once).
struct CubeFilterNames
{
    FastPropertyName mainTex{"_MainTex"}, texel{"_Texel"}, level{"_Level"}, scale{"_Scale"},
        radius{"_Radius"}, texA{"_TexA"}, texB{"_TexB"}, value{"_value"};
};

// Indexed like kCubeShaderNames: 0 blends, 1 copies, 2 blurs. An ID of 0 means that no material
// was made yet or that making it failed.
int32_t s_MaterialIDs[3] = {0, 0, 0};
const char* const kCubeShaderNames[3] = {"Hidden/CubeBlend", "Hidden/CubeCopy", "Hidden/CubeBlur"};

// The filter's material, made once; null while its shader is missing (looked up again next time).
Material* FilterMaterial(int32_t which)
{
    // The three materials share their hide flags: the cached one must still be of its shader.
    if (Material* existing = FindCachedMaterial(s_MaterialIDs[which], kCubeFilterHideFlags))
        if (Shader* shader = existing->GetShader();
            shader != nullptr && std::strcmp(shader->GetName(), kCubeShaderNames[which]) == 0)
            return existing;
    ScriptMapper* mapper = GetScriptMapperPtr();
    Shader* shader = mapper != nullptr ? mapper->FindShader(kCubeShaderNames[which]) : nullptr;
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kCubeFilterHideFlags);
    s_MaterialIDs[which] = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

bool IsCube(const Texture* texture)
{
    return texture != nullptr && texture->GetDimension() == kTexDimCube;
}

int32_t MipCount(const Texture* texture)
{
    // At least 1, so that level 0 is handled even when the texture reports no mips.
    return std::max(texture->CountMipmaps(), 1);
}

// One face quad of the current material's pass 0, applied with its current properties.
void DrawCubeFace(GfxDevice& device, Material& material, RenderTexture* target, int32_t mip, int32_t face,
                  float depth)
{
    // Bound first: the viewport, the clear and the quad below apply to the active target.
    RenderTexture::SetActive(target, mip, face, 0);
    // The whole face of this mip, whatever viewport and scissor were left.
    const int32_t side = std::max(target->GetWidth() >> mip, 1);
    device.SetViewport(RectInt{0, 0, side, side});
    device.DisableScissor();
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.usesDontCareLoads || caps.gles.dontCareAsClear)
    {
        const float red[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        device.Clear(kGfxClearColor, red, 1.0f, 0);
    }
    // The quad spans 0 to 1 in x and y and relies on this projection to cover the viewport. The
    // projection and world matrix are overwritten here, which is why callers hold a
    // DeviceMatrixState around their draws.
    SetFullScreenOrthoProjection(0, device, -1.0f, 100.0f);
    device.SetWorldMatrix(Matrix4x4f());
    Shader* shader = material.GetShader();
    const ShaderDesc::VertexChannels* channels = material.SetPass(
        0, GetGlobalShaderStatePtr(), shader != nullptr ? shader->GetActiveSubShaderIndex() : 0);
    // The pass could not be applied. The face stays undrawn and the caller is not told; it goes on
    // with the next face.
    if (channels == nullptr)
        return;
    const VertexChannelBindings bindings = ToDeviceChannels(*channels);
    const float(*c)[3] = kCubeFaceCorners[face];
    device.ImmediateBegin(kPrimitiveQuads, &bindings);
    device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    // The direction is set before each vertex because it applies to the vertex that follows it.
    device.ImmediateTexCoordAll(c[0][0], c[0][1], c[0][2]);
    device.ImmediateVertex(0.0f, 0.0f, depth);
    device.ImmediateTexCoordAll(c[3][0], c[3][1], c[3][2]);
    device.ImmediateVertex(0.0f, 1.0f, depth);
    device.ImmediateTexCoordAll(c[2][0], c[2][1], c[2][2]);
    device.ImmediateVertex(1.0f, 1.0f, depth);
    device.ImmediateTexCoordAll(c[1][0], c[1][1], c[1][2]);
    device.ImmediateVertex(1.0f, 0.0f, depth);
    device.ImmediateEnd();
}

// One per CubemapCopyAndBlur call. The depth falls by one step after each drawn face, so no two
// quads of a call share a depth: the first lies at 1 - 1/65536, the third at 1 - 3/65536.
struct ChainState
{
    GfxDevice& device;
    uint32_t faceMask;
    float depth = kCubeFirstDepth;
    // The last face drawn and its mip size.
    int32_t lastFace = -1;
    int32_t lastMipSize = 0;
};

// Every selected face of mip `mip` of the target, with the material's properties as set.
void DrawSelectedFaces(ChainState& state, Material& material, RenderTexture* target, int32_t mip,
                       int32_t mipSize)
{
    for (int32_t face = 0; face < 6; ++face)
    {
        // A mask of 0x21 draws faces 0 and 5. Skipped faces use up no depth step.
        if ((state.faceMask & (1u << face)) == 0)
            continue;
        DrawCubeFace(state.device, material, target, mip, face, state.depth);
        state.depth -= kCubeDepthStep;
        state.lastFace = face;
        state.lastMipSize = mipSize;
    }
}
} // namespace

// Maps t to w = (t / lastCopied)^1.5 * 2n, then takes a base-2 logarithm of w that is linear
// between powers of two, minus 1. For n = 16, lastCopied = 4 and t = 1, w is 0.125 * 32 = 4, so k
// = 2 and the level is 1. For t = 2, w is about 11.31, k = 3 and the level is 2 + 3.31 / 8, about
// 2.41.
float CubemapFillLevel(int32_t n, int32_t t, int32_t lastCopied)
{
    if ((n >> t) < 2)
        return 7.0f;
    // A chain whose copy pass ended at mip 0 would divide by zero here.
    const float r = lastCopied > 0 ? (float)t / (float)lastCopied : 0.0f;
    const float w = std::pow(r, 1.5f) * 2.0f * (float)n;
    // Finds the largest k up to 8 with 2^k not above w. It stops at 0 when w is below 1, and a w
    // above 512 gives a fraction above 1 in the result.
    int32_t k = 8;
    while (k > 0 && std::ldexp(1.0f, k) > w)
        --k;
    const float low = std::ldexp(1.0f, k), high = std::ldexp(1.0f, k + 1);
    return (float)(k - 1) + (w - low) / (high - low);
}

bool BlendCubemaps(Texture* a, Texture* b, RenderTexture* destination, float blend)
{
    if (!IsCube(a) || !IsCube(b) || !IsCube(destination) || !IsGfxDevicePresent())
        return false;
    Material* material = FilterMaterial(0);
    if (material == nullptr)
        return false;
    const CubeFilterNames names;
    GfxDevice& device = GetGfxDevice();
    // Has to exist before the first draw, since DrawCubeFace replaces the device matrices.
    DeviceMatrixState saved(device);
    material->SetTexture(names.texA, a);
    material->SetTexture(names.texB, b);
    // NaN takes the first cube.
    material->SetFloat(names.value, blend > 0.0f ? std::min(blend, 1.0f) : 0.0f);
    const int32_t size = destination->GetWidth();
    const int32_t mips = MipCount(destination);
    // Ends at the mip count or when the size reaches 0, whichever comes first: a width of 4 gives
    // at most mips 0, 1 and 2.
    for (int32_t m = 0; m < mips && (size >> m) > 0; ++m)
    {
        // The level is the destination's mip number, with no adjustment when a or b has another
        // size.
        material->SetFloat(names.level, (float)m);
        for (int32_t face = 0; face < 6; ++face)
            DrawCubeFace(device, *material, destination, m, face, kCubeFirstDepth);
    }
    RenderTexture::SetActive(nullptr, 0, -1, 0);
    return true;
}

int32_t CubemapCopyAndBlur(RenderTexture* source, RenderTexture* target, uint32_t flags, uint32_t faceMask,
                           int32_t firstBlurredMip, int32_t lastBlurredMip, bool finalize)
{
    if (!IsCube(source) || !IsCube(target) || !IsGfxDevicePresent())
        return -1;
    Material* copy = FilterMaterial(1);
    Material* blur = FilterMaterial(2);
    if (copy == nullptr || blur == nullptr)
        return -1;
    const CubeFilterNames names;
    GfxDevice& device = GetGfxDevice();
    const uint32_t first = (uint32_t)firstBlurredMip, last = (uint32_t)lastBlurredMip;
    const int32_t n = source->GetWidth();
    // Only the mips both cubes hold.
    const int32_t mips = std::min(MipCount(source), MipCount(target));
    source->SetFilterMode(0);
    target->SetFilterMode(0);
    DeviceMatrixState saved(device);
    // A frame is opened only when none is running, and only a frame opened here is ended below.
    const bool begun = !device.IsInsideFrame();
    if (begun)
    {
        device.BeginFrame();
        device.IsValidState();
    }
    ChainState state{device, faceMask & 0x3Fu};
    bool reachedLast = false;
    const bool distinct = source != target;
    for (int32_t i = 1; i < mips && (n >> i) > 0; ++i)
    {
        const uint32_t u = (uint32_t)i;
        // Mips above the limit are passed over without touching reachedLast, so a limit short of
        // the 1-pixel mip also keeps the finalize stage from running.
        if (u > last)
            continue;
        if (u < first)
        {
            // Seeds the chain. The blur of an even first mip reads the mip before it from target,
            // which does not hold it yet: with first = 4, mip 3 is copied over. An odd first mip
            // reads from source, which has it already.
            if (distinct && u == first - 1 && (i & 1) != 0 && (flags & 1u) == 0)
            {
                copy->SetTexture(names.mainTex, source);
                copy->SetFloat(names.level, (float)i);
                DrawSelectedFaces(state, *copy, target, i, n >> i);
            }
        }
        else
        {
            const bool odd = (i & 1) != 0;
            // Mip 1 reads level 0 of source and goes into target, mip 2 reads level 1 of target
            // and goes into source, and so on. With two distinct cubes the one being drawn into is
            // not the one being sampled.
            blur->SetTexture(names.mainTex, odd ? source : target);
            // The width of one texel of the mip being drawn, for a power-of-two n: n = 16 and i =
            // 2 give 4 / 16 = 1/4, and that mip is 4 pixels wide.
            blur->SetFloat(names.texel, std::ldexp(1.0f, i) / (float)n);
            blur->SetFloat(names.scale, 1.0f);
            blur->SetFloat(names.radius, 3.0f);
            blur->SetFloat(names.level, (float)(i - 1));
            DrawSelectedFaces(state, *blur, odd ? target : source, i, n >> i);
        }
        reachedLast = (n >> i) == 1;
    }
    int32_t result = 0;
    if (n >= 2 && reachedLast && finalize)
    {
        int32_t lastCopied = 0;
        for (int32_t j = 0; j < mips && (n >> j) > 0; ++j)
        {
            // Target already holds the blurred odd mips. Copying the even ones and those below
            // first completes its chain, mip 0 included.
            if ((uint32_t)j < first || (j & 1) == 0)
            {
                copy->SetTexture(names.mainTex, source);
                copy->SetFloat(names.level, (float)j);
                DrawSelectedFaces(state, *copy, target, j, n >> j);
            }
            // Advances for the odd mips that needed no copy too, so it ends as the number of the
            // last mip.
            lastCopied = j;
        }
        // The passes so far read whole levels; the fill below reads fractional ones, so the mode
        // changes before it.
        target->SetFilterMode(2);
        // Rewrites source from the completed chain in target. Starting at 1 keeps the image in mip
        // 0 of source.
        for (int32_t t = 1; t < mips && (n >> t) > 0; ++t)
        {
            copy->SetTexture(names.mainTex, target);
            copy->SetFloat(names.level, CubemapFillLevel(n, t, lastCopied));
            DrawSelectedFaces(state, *copy, source, t, n >> t);
        }
        result = (faceMask & 0x20u) != 0 ? 1 : 0;
    }
    else if (distinct && n >= 2)
    {
        // Without finalize, the blurred odd mips exist only in target; this brings them back so
        // that source holds both halves of the chain.
        for (int32_t i = 1; i < mips && (n >> i) > 0; i += 2)
        {
            if ((uint32_t)i < first || (uint32_t)i > last)
                continue;
            copy->SetTexture(names.mainTex, target);
            copy->SetFloat(names.level, (float)i);
            DrawSelectedFaces(state, *copy, source, i, n >> i);
        }
        result = state.lastMipSize == 1 && (faceMask & 0x20u) != 0 ? 1 : 0;
    }
    RenderTexture::SetActive(nullptr, 0, -1, 0);
    // Otherwise source stays in mode 0, as set at the start of the call.
    if (result == 1)
        source->SetFilterMode(2);
    if (begun)
        device.EndFrame();
    return result;
}
