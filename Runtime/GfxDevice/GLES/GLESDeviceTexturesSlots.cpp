// The texture slots of GfxDeviceGLES.
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

// The unnamed first argument is dropped: each binding carries the texture unit it goes to.
void GfxDeviceGLES::SetTextures(int32_t, int32_t count, const GfxTextureBinding* textures)
{
    SetTexturesGLES(m_Api, count, textures);
}

void GfxDeviceGLES::SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode, int32_t wrapMode,
                                     int32_t anisoLevel, float mipBias, bool hasMipMaps, int32_t)
{
    // hasMipMaps and mipBias swap places between the two signatures. Bool and float convert to
    // each other silently, so a wrong order would still compile.
    SetTextureParamsGLES(m_Api, textureID, dimension, filterMode, wrapMode, anisoLevel, hasMipMaps, mipBias);
}

// A 2D image has no faces and one slice, hence face stride 0 and depth 1. The byte count returned
// is dropped, so the caller does not learn of a refusal.
void GfxDeviceGLES::UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data, int64_t dataSize,
                                    int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t,
                                    int32_t, int32_t colorSpace)
{
    UploadTextureGLES(m_Api, textureID, dimension, format, data, dataSize, 0, width, height, 1, mipCount,
                      colorSpace);
}

void GfxDeviceGLES::UploadTextureSubData2D(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                           int32_t mipLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                                           int32_t format, int32_t colorSpace)
{
    UploadTextureSubData2DGLES(m_Api, textureID, format, data, dataSize, mipLevel, x, y, width, height, colorSpace);
}

void GfxDeviceGLES::UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                      int64_t faceDataSize, int32_t size, int32_t format, int32_t mipCount, uint32_t,
                                      int32_t colorSpace)
{
    // Target 4 is the cube map. Its faces are square, so size serves as width and height, and
    // faceDataSize is the distance between faces in data.
    UploadTextureGLES(m_Api, textureID, 4, format, data, dataSize, faceDataSize, size, size, 1, mipCount,
                      colorSpace);
}

void GfxDeviceGLES::UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                                    int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t)
{
    // This slot has no colour space argument, so 0 is passed on for it.
    UploadTextureGLES(m_Api, textureID, 3, format, data, dataSize, 0, width, height, depth, mipCount, 0);
}

void GfxDeviceGLES::RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t dimension)
{
    // GL names are 32-bit, so narrowing the pointer-sized handle keeps the whole name.
    RegisterNativeTextureGLES(textureID, (uint32_t)nativeTexture, dimension);
}

void GfxDeviceGLES::UnregisterNativeTexture(int32_t textureID)
{
    UnregisterNativeTextureGLES(textureID);
}

void GfxDeviceGLES::DeleteTexture(int32_t textureID)
{
    DeleteTextureGLES(m_Api, textureID);
}

intptr_t GfxDeviceGLES::GetNativeTexturePointer(int32_t textureID)
{
    // Widens the 32-bit GL name to the pointer-sized handle; an unknown id gives 0.
    return (intptr_t)GetNativeTexturePointerGLES(textureID);
}
