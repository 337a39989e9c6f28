/*
 * Gives shader-property tests a texture that needs no graphics device: the constructor stores id,
 * dimension and size, and each getter reads the public fields at call time, so a test can change a
 * field between two reads and see the new value.
 */
#pragma once
// A texture for shader-property tests: every value the shader code reads is a plain field.
#include "Runtime/GfxTypes/ShaderTexture.h"

class TestTexture : public ShaderTexture
{
public:
    TestTexture(int32_t textureID, int32_t dimension, int32_t width, int32_t height)
        : m_TextureID(textureID), m_Dimension(dimension), m_Width(width), m_Height(height)
    {
    }

    int32_t GetTextureID() const override { return m_TextureID; }
    int32_t GetDimension() const override { return m_Dimension; }
    // Derived from the width on each call: a width of 4 gives 0.25. Width and height must be
    // nonzero for finite texel sizes.
    float GetTexelSizeX() const override { return 1.0f / (float)m_Width; }
    float GetTexelSizeY() const override { return 1.0f / (float)m_Height; }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetUsageMode() const override { return m_UsageMode; }
    int32_t GetStoredColorSpace() const override { return m_ColorSpace; }

    int32_t m_TextureID;
    int32_t m_Dimension;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_UsageMode = 0;
    int32_t m_ColorSpace = 0;
};
