#pragma once
// Pixel buffers made into GPU textures through a texture cache, for the selected rendering API. On
// OpenGL ES each texture is a GL texture filled from the pixel buffer's memory, on the thread that owns
// the device: uploaded as BGRA into an RGBA texture where the driver takes that, else swizzled to RGBA
// first. (A texture stored as BGRA could not be a render target, which the readable target must be.) The
// cache keeps the GL names of released textures and fills them again, so sampling a movie makes no GL objects
// per frame. On Metal each texture is a Metal layer texture over the pixel buffer's memory (BGRA8Unorm),
// holding the pixel buffer while it shows it; GPU work reads what that memory holds when it runs. Released
// Metal textures are pointed at later pixel buffers of their size once nothing else holds them, so a movie
// makes no texture per frame either. A texture covers the top left width x height of its buffer. All
// objects are counted references released with CFRelease.
#include <cstddef>
#include <cstdint>

#include "Platform/Media/MediaTypes.h"

typedef CFTypeRef CVTextureCacheRef;
typedef CFTypeRef CVTextureRef;

CVTextureCacheRef CreateCVTextureCache();
void FlushCVTextureCache(CVTextureCacheRef cache);
CVTextureRef CreateTextureFromCVTextureCache(CVTextureCacheRef cache, CVPixelBufferRef image, size_t width,
                                             size_t height);
uint32_t GetGLTextureFromCVTextureCache(CVTextureRef texture);
void* GetMetalTextureFromCVTextureCache(CVTextureRef texture);
intptr_t GetTextureFromCVTextureCache(CVTextureRef texture);
CVPixelBufferRef CreatePixelBufferForCVTextureCache(size_t width, size_t height);
CVTextureRef CreateReadableRTFromCVTextureCache(CVTextureCacheRef cache, size_t width, size_t height,
                                                CVPixelBufferRef* pixelBuffer);
// Tests: how many GL names or Metal textures the cache has made (reused ones are not counted again).
int32_t GetCVTextureCacheCreatedNames(CVTextureCacheRef cache);
// Tests: how many frames every cache of the process has filled into textures.
int32_t GetCVTextureCacheUploadCount();
