#pragma once
// The texture-library services uploads use, behind plain functions: the texture library's size
// helpers and the GL layer's share names, so they are never included in one unit.
#include <cstdint>

int32_t ComputeUploadMipLevelCount(int32_t width, int32_t height, int32_t depth);
int32_t GetUploadMinimumMipSize(int32_t format);
bool IsConvertibleImageFormat(int32_t format);
// Row bytes of one image row of the format.
int32_t GetUploadRowBytes(int32_t width, int32_t format);
// PVRTC (formats 30 to 33) to 8-bit RGBA of width x height; false for anything it cannot decode.
bool DecodePVRTCLevel(int32_t format, int32_t width, int32_t height, const uint8_t* source, uint8_t* destination);
// One slice through the image blitter (mode 0); false when either format cannot be viewed.
bool BlitImageSlice(int32_t sourceFormat, int32_t destinationFormat, int32_t width, int32_t height,
                    const uint8_t* source, uint8_t* destination);
