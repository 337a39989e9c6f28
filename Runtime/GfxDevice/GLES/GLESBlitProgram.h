#pragma once
// The backend's one built-in program: a single triangle covering the clip square that copies a
// texture into the current render target. Variant 0 forces alpha to 1 (the displayed frame), variant
// 1 copies the colour unchanged (framebuffer copies).
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDeviceGLES;

class BlitProgramGLES
{
public:
    BlitProgramGLES() = default;
    BlitProgramGLES(const BlitProgramGLES&) = delete;
    BlitProgramGLES& operator=(const BlitProgramGLES&) = delete;

    // True when the program exists (already or now). Variants other than 0 and 1 are refused.
    bool Init(GfxDeviceGLES& device, int32_t variant);
    void Release(GfxDeviceGLES& device);
    bool IsInitialized() const { return m_Program != 0; }

    // The texture of an engine texture id, over the whole target.
    void BlitTexture(GfxDeviceGLES& device, int32_t textureID);
    // scaleOffset: offset u, offset v, scale u, scale v.
    void BlitTextureWithScaleOffset(GfxDeviceGLES& device, int32_t textureID, const float scaleOffset[4]);
    // The source rectangle (x, y, width, height in texels of a sourceWidth x sourceHeight texture) into
    // the destination rectangle of the target; the viewport and scissor are restored afterwards.
    void BlitRect(GfxDeviceGLES& device, int32_t sourceWidth, int32_t sourceHeight, int32_t textureID, int32_t x,
                  int32_t y, int32_t width, int32_t height, const RectInt& destination);

private:
    uint32_t m_Program = 0;
    uint32_t m_VertexBuffer = 0;
    uint32_t m_IndexBuffer = 0;
    int32_t m_TextureLocation = -1;
    int32_t m_ScaleOffsetLocation = -1;
    const DeviceDepthState* m_DepthState = nullptr;
    const DeviceStencilState* m_StencilState = nullptr;
    const DeviceBlendState* m_BlendState = nullptr;
    const DeviceRasterState* m_RasterState = nullptr;
};
