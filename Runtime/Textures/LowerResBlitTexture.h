#pragma once
// The screen manager's target for rendering at a lower resolution and blitting up: a 2D texture
// whose size and device texture its owner sets. It has no stored form and no image of its own.
#include "Runtime/Textures/Texture.h"

class LowerResBlitTexture : public Texture
{
public:
    explicit LowerResBlitTexture(MemoryLabel label);
    ~LowerResBlitTexture() override;
    void CleanupBeforeDestroy() override;

    int32_t GetDimension() const override { return 2; }
    bool ExtractImage(ImageBuffer&, int32_t) const override { return false; }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    void ApplySettings() override {}
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}

    void SetDataWidth(int32_t width) { m_Width = width; }
    void SetDataHeight(int32_t height) { m_Height = height; }
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }

private:
    int32_t m_Width;
    int32_t m_Height;
};
