#pragma once
// How engine texture ids become GL texture objects on the OpenGL ES device: one record per id in the
// process-wide texture-id map, created on demand, and the texture slots the device forwards here
// (binding, sampling parameters, uploads, native textures, deletion). Main (GL) thread only.
#include <cstdint>

class GLESApi;
struct GfxTextureBinding;

struct TextureGLES
{
    uint32_t name = 0;
    // Last random write into the texture, against the device's barrier stamps.
    uint64_t writeStamp = 0;
    // 2 two-dimensional, 3 three-dimensional, 4 cube map.
    int32_t target = 2;
    // The render-texture format of the colour surface whose storage this is; -1 when the texture is
    // not a colour render texture (and so cannot be a random-write image).
    int32_t renderTextureFormat = -1;
    // Size of level 0 and the number of levels with storage: 0 before any, -1 for a texture made
    // outside the device (its storage is not known here).
    int32_t width = 0;
    int32_t height = 0;
    int32_t levels = 0;
    // A depth surface's storage, made with comparison on for shadow samplers.
    bool compareDepth = false;
};

// Null when the id has no record (or no map exists).
TextureGLES* FindTextureGLES(int32_t textureID);
// Null only for the map's marker ids (-1, -2) or without a map.
TextureGLES* GetOrCreateTextureGLES(int32_t textureID);
// The record with a GL texture of the target, created when it has none.
TextureGLES* GetOrCreateTextureObjectGLES(GLESApi& api, int32_t textureID, int32_t target);

// Units beyond the state cache's table are refused (logged); unknown ids bind texture 0.
void SetTexturesGLES(GLESApi& api, int32_t count, const GfxTextureBinding* bindings);
void SetTextureParamsGLES(GLESApi& api, int32_t textureID, int32_t target, int32_t filter, int32_t wrap,
                          int32_t anisotropy, bool hasMipmaps, float mipBias);
// The upload slots: 2D (given target), cube and 3D; dataSize is the byte count of data. Returns the
// bytes uploaded, 0 when refused.
int64_t UploadTextureGLES(GLESApi& api, int32_t textureID, int32_t dimension, int32_t format,
                          const void* data, int64_t dataSize, int64_t faceStride, int32_t width,
                          int32_t height, int32_t depth, int32_t mipCount, int32_t colorSpace);
// Refused (logged) for a texture without storage, a missing level or a rectangle outside the level.
bool UploadTextureSubData2DGLES(GLESApi& api, int32_t textureID, int32_t format, const void* data,
                                int64_t dataSize, int32_t mipLevel, int32_t x, int32_t y, int32_t width,
                                int32_t height, int32_t colorSpace);
// The texture's storage as a render surface allocated it.
void SetTextureStorageGLES(int32_t textureID, int32_t width, int32_t height, int32_t levels);
void RegisterNativeTextureGLES(int32_t textureID, uint32_t name, int32_t target);
// Forgets the id; the GL texture is not deleted.
void UnregisterNativeTextureGLES(int32_t textureID);
// Deletes the GL texture and the record; unknown ids do nothing.
void DeleteTextureGLES(GLESApi& api, int32_t textureID);
uint32_t GetNativeTexturePointerGLES(int32_t textureID);
