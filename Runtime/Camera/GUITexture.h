#pragma once
// Drawing a textured, optionally nine-sliced screen rectangle with the built-in GUI texture shader.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Math/Color.h"

class Texture;
class VertexFormat;
namespace Vexel
{
class Material;
}

// A vertex format resolved once for a channel mask.
struct CachedVertexFormat
{
    explicit CachedVertexFormat(uint32_t mask) : channelMask(mask) {}
    VertexFormat* Get();

    uint32_t channelMask;
    VertexFormat* format = nullptr;
};

// Borders are in pixels; all four 0 draws a plain quad. material null = the GUI texture material.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t leftBorder,
                    int32_t rightBorder, int32_t topBorder, int32_t bottomBorder,
                    const PackedColorRGBA& color, Vexel::Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const PackedColorRGBA& color,
                    Vexel::Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder,
                    int32_t topBorder, int32_t bottomBorder, const PackedColorRGBA& color,
                    Vexel::Material* material);
// The GUI texture material, created on first use; null when the shader is missing.
Vexel::Material* GetGUITextureMaterial();
