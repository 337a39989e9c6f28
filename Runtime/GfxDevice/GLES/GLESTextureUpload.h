#pragma once
// Texture storage and uploads of the OpenGL ES device: which engine format goes to GL, immutable
// storage, per-face and per-level uploads with conversion or decompression where the GPU lacks a
// format, render-texture storage, and the small classifications of GL internal formats. Every
// upload is given the byte count of its data and refuses data shorter than its format, size and
// level count need before any GL call. Main (GL) thread only.
#include <cstdint>

class GLESApi;

uint32_t GetGLTypeForInternalFormat(uint32_t internalFormat, int32_t apiLevel);
uint32_t GetGLBaseFormat(uint32_t internalFormat);
// The unsized base format on OpenGL ES 2.0, else the internal format itself.
uint32_t GetGLInternalFormatArgument(uint32_t internalFormat, int32_t apiLevel, bool hasTextureStorage);
bool IsFloatInternalFormat(uint32_t internalFormat);
bool IsIntegerInternalFormat(uint32_t internalFormat);
int32_t GetMinimumStorageLevelSize(int32_t dimension, uint32_t internalFormat);
bool CanUseTextureStorage(uint32_t internalFormat, bool storageFromExtension);

// Whether the device samples the engine format natively (the capability record once filled,
// before that the translation table).
bool IsTextureFormatSupportedGLES(const GLESApi& api, int32_t format);
// The engine format the data is uploaded as.
int32_t GetUploadFormat(const GLESApi& api, int32_t format);
// True (with the family's console warning, printed on every call) for a compressed format the
// device lacks.
bool WarnIfCompressedFormatUnsupported(const GLESApi& api, int32_t format);

// Levels actually allocated (those below the format's minimum size are left out) on the texture
// bound to the active unit.
int32_t AllocateImmutableStorage(GLESApi& api, int32_t dimension, uint32_t internalFormat, int32_t width,
                                 int32_t height, int32_t depth, int32_t levels);
// Storage of a render surface's texture, bound by the caller on the active unit.
void AllocateRenderTextureStorage(GLESApi& api, int32_t dimension, uint32_t internalFormat, int32_t width,
                                  int32_t height, int32_t depth, bool mipmapped, int32_t samples);

// Bytes the levels of one face of an upload hold: mip count levels of width x height x depth.
int64_t ComputeUploadFaceSize(int32_t format, int32_t width, int32_t height, int32_t depth, int32_t mipCount);

// Every face (one for dimensions 2 and 3, six for 4) and level; faces lie faceStride bytes apart in
// data, which holds dataSize bytes. The mip count is clamped to the chain's length. Returns the
// bytes uploaded; 0 (logged) for a refused upload. uploadedLevels, when given, receives the number
// of levels that went up.
int64_t UploadTexture(GLESApi& api, uint32_t texture, int32_t dimension, int32_t format, const void* data,
                      int64_t dataSize, int64_t faceStride, int32_t width, int32_t height, int32_t depth,
                      int32_t mipCount, int32_t colorSpace, int32_t* uploadedLevels = nullptr);
// A rectangle of one level of a 2D texture; false (logged) when refused.
bool UploadTextureSubImage(GLESApi& api, uint32_t texture, int32_t format, const void* data, int64_t dataSize,
                           int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, int32_t colorSpace);

// Converts slice by slice through the image blitter; false when either format cannot be viewed.
bool ConvertImageSlices(int32_t sourceFormat, int32_t destinationFormat, int32_t width, int32_t height,
                        int32_t slices, const uint8_t* source, uint8_t* destination);
