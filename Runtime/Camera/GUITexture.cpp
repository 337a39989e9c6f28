/*
 * Draws a texture into a screen rectangle, as a single quad or, when a border is set, as a
 * three-by-three grid whose borders keep their size while the middle stretches. The short
 * overloads supply the whole texture as source and forward to the full one. That one builds the
 * vertices on the stack, copies them into a dynamic buffer chunk, sets the texture on the material
 * and draws the chunk for each usable pass. The default material and the vertex format are cached
 * for the whole file and fetched on first use.
 */
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/GraphicsBlit.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/Mesh/VertexFormat.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/Texture.h"

using Vexel::Material;

namespace
{
const FastPropertyName kMainTex("_MainTex");
constexpr uint32_t kGUIHideFlags = 61;
// Position, colour and the first texture coordinate.
constexpr uint32_t kGUIVertexChannels = 13;

// Copied byte for byte into the vertex chunk, so field order and size must stay in step with
// kGUIVertexChannels: 12 bytes of position, 4 of colour and 8 of texture coordinates.
struct GUIVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GUIVertex) == 24, "the GUI texture vertex is 24 bytes");

// By instance ID, so a material destroyed behind our back is made again rather than followed.
int32_t s_GUIMaterialID = 0;
CachedVertexFormat s_GUIVertexFormat(kGUIVertexChannels);

// Halves always go up: 2.5 gives 3 and -2.5 gives -2, whereas std::round would give -3. Edges
// therefore snap the same way on both sides of zero.
float RoundHalfUp(float value)
{
    return std::floor(value + 0.5f);
}

// A power of two has one bit set, so clearing the lowest set bit leaves zero: 64 & 63 is 0, but 96
// & 95 is 64. Zero and negative values are excluded first.
bool IsPowerOfTwo(int32_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Only forgets the ID; the material itself is not destroyed here.
void ClearCachedMaterial(void*)
{
    s_GUIMaterialID = 0;
}
void* s_CleanupRegistration = RegisterStaticInitCleanupFromInitializer(&s_CleanupRegistration, nullptr,
                                                                       &ClearCachedMaterial, 0, nullptr);
} // namespace

VertexFormat* CachedVertexFormat::Get()
{
    // Asked for on first use instead of during static initialisation. A null answer is not
    // remembered as final: the next call asks again.
    if (format == nullptr)
        format = GetMeshVertexFormatManager().GetDefaultVertexFormat(channelMask);
    return format;
}

Material* GetGUITextureMaterial()
{
    if (Material* existing = FindCachedMaterial(s_GUIMaterialID, kGUIHideFlags))
        return existing;
    // When the shader is missing nothing is cached, so a later call tries again.
    Shader* shader = ResourceManager::GetBuiltinResource<Shader>("Internal-GUITexture.shader");
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kGUIHideFlags);
    s_GUIMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder,
                    int32_t rightBorder, int32_t topBorder, int32_t bottomBorder,
                    const PackedColorRGBA& color, Material* material)
{
    Material* guiMaterial = GetGUITextureMaterial();
    if (texture == nullptr)
    {
        ReportLogMessage("DrawGUITexture: texture is null", 0, __FILE__, 495, kLogModeError, 0, 0, nullptr);
        return;
    }
    if (material == nullptr)
        material = guiMaterial;
    // Tested after the fallback because the built-in material can itself be null. A caller's own
    // material still draws in that case.
    if (material == nullptr || !IsGfxDevicePresent())
        return;

    // The edges are rounded, not the size: x 10.4 with width 20.3 gives 10 and 31, a width of 21.
    // Rectangles that share an edge value thus meet without a gap or overlap.
    const float x0 = RoundHalfUp(screenRect.x);
    const float x1 = RoundHalfUp(screenRect.x + screenRect.width);
    const float yTop = RoundHalfUp(screenRect.y);
    const float yBottom = RoundHalfUp(screenRect.y + screenRect.height);
    const float uLeft = sourceRect.x, uRight = sourceRect.x + sourceRect.width;
    const float vStart = sourceRect.y, vEnd = sourceRect.y + sourceRect.height;
    const float tw = (float)texture->GetDataWidth();
    const float th = (float)texture->GetDataHeight();
    const uint32_t packed = color.GetUInt32();

    // Sized for the grid: 4 x 4 vertices, and 9 cells of 6 indices make 54.
    GUIVertex vertices[16];
    uint16_t indices[54];
    uint32_t vertexCount, indexCount;
    if (leftBorder == 0 && rightBorder == 0 && topBorder == 0 && bottomBorder == 0)
    {
        // The start of v goes with the larger y: for y 10 and height 20, vStart lies at 30 and
        // vEnd at 10.
        vertices[0] = {x0, yBottom, 0.0f, packed, uLeft, vStart};
        vertices[1] = {x1, yBottom, 0.0f, packed, uRight, vStart};
        vertices[2] = {x0, yTop, 0.0f, packed, uLeft, vEnd};
        vertices[3] = {x1, yTop, 0.0f, packed, uRight, vEnd};
        // Two triangles sharing the edge between vertices 1 and 2, wound the same way as the grid
        // cells below.
        const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        std::memcpy(indices, quad, sizeof(quad));
        vertexCount = 4;
        indexCount = 6;
    }
    else
    {
        // A texture without texels would give infinite coordinates: its borders add none.
        const float du = tw > 0.0f ? 1.0f / tw : 0.0f;
        const float dv = th > 0.0f ? 1.0f / th : 0.0f;
        // A border moves the inner line by the same number of units on screen as texels in the
        // texture. With x0 100, uLeft 0, a left border of 16 and a texture 64 wide, the second
        // column lies at x 116 and u 0.25.
        const float xs[4] = {x0, x0 + (float)leftBorder, x1 - (float)rightBorder, x1};
        const float us[4] = {uLeft, uLeft + (float)leftBorder * du, uRight - (float)rightBorder * du, uRight};
        const float ys[4] = {yBottom, yBottom - (float)bottomBorder, yTop + (float)topBorder, yTop};
        const float vs[4] = {vStart, vStart + (float)bottomBorder * dv, vEnd - (float)topBorder * dv, vEnd};
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t column = 0; column < 4; ++column)
                vertices[row * 4 + column] = {xs[column], ys[row], 0.0f, packed, us[column], vs[row]};
        uint32_t n = 0;
        for (int32_t row = 0; row < 3; ++row)
        {
            for (int32_t column = 0; column < 3; ++column)
            {
                // The cell's first corner; i + 4 is the same column in the next row. The centre
                // cell has i = 5 and gives 5, 9, 6, 6, 9, 10.
                const uint16_t i = (uint16_t)(row * 4 + column);
                const uint16_t cell[6] = {i,
                                          (uint16_t)(i + 4),
                                          (uint16_t)(i + 1),
                                          (uint16_t)(i + 1),
                                          (uint16_t)(i + 4),
                                          (uint16_t)(i + 5)};
                std::memcpy(indices + n, cell, sizeof(cell));
                n += 6;
            }
        }
        vertexCount = 16;
        indexCount = n;
    }

    GfxDevice& device = GetGfxDeviceUnchecked();
    DynamicVBO* vbo = device.GetDynamicVBO();
    DynamicVBOChunk chunk;
    // Without a chunk the function leaves before it has changed the material.
    if (vbo == nullptr ||
        !vbo->GetChunk((uint32_t)sizeof(GUIVertex), vertexCount, indexCount, kPrimitiveTriangles, &chunk))
        return;
    std::memcpy(chunk.vertexData, vertices, vertexCount * sizeof(GUIVertex));
    std::memcpy(chunk.indexData, indices, indexCount * sizeof(uint16_t));
    // The chunk is filled and released before any draw; the passes below all reuse this one
    // upload.
    vbo->ReleaseChunk(chunk, vertexCount, indexCount);

    material->SetTexture(kMainTex, texture);
    if (material->HasProperty(kMainTex))
    {
        // A non-power-of-two texture stored padded samples only the part its texels fill.
        const int32_t w = texture->GetDataWidth(), h = texture->GetDataHeight();
        // At least 1, so the scale below never divides by zero.
        const int32_t paddedW = texture->GetGLWidth() < 1 ? 1 : texture->GetGLWidth();
        const int32_t paddedH = texture->GetGLHeight() < 1 ? 1 : texture->GetGLHeight();
        const bool padded = (!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) && (paddedW != w || paddedH != h);
        // The scale is written in both cases because the material keeps it between calls, and a
        // padded texture drawn earlier would otherwise leave its scale behind. A 100 x 50 texture
        // stored as 128 x 64 gets 0.78125 on both axes.
        if (padded)
            material->SetTextureScale(kMainTex, (float)w / (float)paddedW, (float)h / (float)paddedH);
        else
            material->SetTextureScale(kMainTex, 1.0f, 1.0f);
        material->SetTextureOffset(kMainTex, 0.0f, 0.0f);
    }

    Shader* shader = material->GetShader();
    const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
    VertexFormat* format = s_GUIVertexFormat.Get();
    VertexDeclaration* declaration =
        format != nullptr ? format->GetVertexDeclaration(kGUIVertexChannels) : nullptr;
    const int32_t passCount = material->GetPassCount();
    for (int32_t pass = 0; pass < passCount; ++pass)
    {
        // SetPass has to precede the draw: it applies the pass and returns the vertex channels
        // that DrawChunk needs. A pass that returns null is skipped and the rest still draw.
        const ShaderDesc::VertexChannels* channels =
            material->SetPass(pass, GetGlobalShaderStatePtr(), subShader);
        if (channels == nullptr)
            continue;
        vbo->DrawChunk(chunk, ToDeviceChannels(*channels), declaration);
    }
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const PackedColorRGBA& color,
                    Material* material)
{
    // Zero borders select the single-quad path.
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), 0, 0, 0, 0, color, material);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder,
                    int32_t topBorder, int32_t bottomBorder, const PackedColorRGBA& color, Material* material)
{
    // With the full 0 to 1 source, the border texels are counted inwards from the texture's own
    // edges.
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), leftBorder, rightBorder, topBorder,
                   bottomBorder, color, material);
}
