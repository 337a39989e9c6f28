// The device slots of the program, texture, render-surface and draw code of the backend. Until that
// code provides them they do nothing and answer "none", so callers take their no-device paths.
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

#include "Runtime/Core/Logging/LogAssert.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

void GfxDeviceGLES::SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures) {}
void GfxDeviceGLES::SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                                     int32_t anisoLevel, float mipBias, bool hasMipMaps, int32_t extra)
{
}
void GfxDeviceGLES::SetShaderProperties(const ShaderPropertyBlock& properties) {}
bool GfxDeviceGLES::IsShaderActive(int32_t stage) const
{
    return false;
}
void GfxDeviceGLES::DestroySubProgram(ShaderDesc::SubProgram* subProgram) {}
void GfxDeviceGLES::SetShadersThreadable(GpuProgram* const* programs, const GpuProgramParameterList* const* params,
                                         const uint8_t* const* paramsBuffers)
{
}
void GfxDeviceGLES::SetRenderTargets(const RenderTargetSetup& setup) {}
RenderSurfaceBase* GfxDeviceGLES::CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                           int32_t samples, int32_t depth, int32_t dimension,
                                                           int32_t format, uint32_t createFlags)
{
    return nullptr;
}
RenderSurfaceBase* GfxDeviceGLES::CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                           int32_t samples, int32_t dimension, int32_t depthFormat,
                                                           uint32_t createFlags)
{
    return nullptr;
}
void GfxDeviceGLES::DestroyRenderSurface(RenderSurfaceBase* surface) {}
void GfxDeviceGLES::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) {}
void GfxDeviceGLES::DiscardContents(RenderSurfaceBase* surface) {}
RenderSurfaceBase* GfxDeviceGLES::GetActiveRenderColorSurface(int32_t index) const
{
    return index == 0 ? m_BackBufferColor : nullptr;
}
RenderSurfaceBase* GfxDeviceGLES::GetActiveRenderDepthSurface() const
{
    return m_BackBufferDepth;
}
int32_t GfxDeviceGLES::GetActiveRenderTargetCount() const
{
    return 1;
}
RenderSurfaceBase* GfxDeviceGLES::AllocRenderSurface(bool color)
{
    return nullptr;
}
void GfxDeviceGLES::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination != nullptr && source != nullptr)
        *destination = *source;
}
void GfxDeviceGLES::DeallocRenderSurface(RenderSurfaceBase* surface) {}
void GfxDeviceGLES::SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB) {}
void GfxDeviceGLES::UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data, int64_t dataSize,
                                    int32_t width, int32_t height, int32_t format, int32_t mipCount,
                                    uint32_t uploadFlags, int32_t extra, int32_t colorSpace)
{
}
void GfxDeviceGLES::UploadTextureSubData2D(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                           int32_t mipLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                                           int32_t format, int32_t colorSpace)
{
}
void GfxDeviceGLES::UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                      int64_t faceDataSize, int32_t size, int32_t format, int32_t mipCount,
                                      uint32_t uploadFlags, int32_t colorSpace)
{
}
void GfxDeviceGLES::UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                                    int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                    uint32_t uploadFlags)
{
}
void GfxDeviceGLES::UnregisterNativeTexture(int32_t textureID) {}

bool GfxDeviceGLES::ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels)
{
    // The rectangle must lie inside the back buffer; GL would clip it and leave the rest unwritten.
    const RenderSurfaceBase& surface = *m_BackBufferColor;
    if (pixels == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 || x > surface.width - width ||
        y > surface.height - height)
    {
        ErrorString(FormatString("Reading %d x %d pixels at %d, %d is outside the %d x %d screen", width, height, x,
                                 y, surface.width, surface.height)
                        .c_str());
        return false;
    }
    m_Api.BindFramebuffer(kGLFramebufferRead, GetCurrentDefaultFramebuffer());
    m_Api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return true;
}

bool GfxDeviceGLES::ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width,
                                              int32_t height, int32_t destX, int32_t destY)
{
    return false;
}
void GfxDeviceGLES::CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase* destinationDepth,
                                          int32_t x, int32_t y, int32_t width, int32_t height)
{
}
void GfxDeviceGLES::UpdateBuiltinTransformParams() {}
void GfxDeviceGLES::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int32_t streamCount,
                                const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration,
                                const VertexChannelBindings& channels)
{
}

#pragma GCC diagnostic pop
