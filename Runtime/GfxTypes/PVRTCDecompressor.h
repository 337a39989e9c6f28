#pragma once
// PVRTC 2 and 4 bits-per-pixel data (texture formats 30 to 33) decoded to 8-bit RGBA.
#include <cstdint>

#include "Runtime/GfxTypes/TextureFormat.h"

// Decodes a whole image: 4 bytes r, g, b, a per pixel, row y at destination + y x rowPitch x 4.
// Sides must be powers of two. Images below the two-block minimum are decoded from the stored
// block grid (at least 2 x 2 blocks) and its top-left width x height pixels are written. Returns
// false and writes nothing for other formats, sizes that are not powers of two, or a row pitch
// below the width.
bool DecompressPVRTC(TextureFormat format, int32_t width, int32_t height, const uint8_t* source,
                     int32_t rowPitch, uint8_t* destination);
// The mip level and the destination height are not needed to decode one level.
bool DecompressPVRTCMip(TextureFormat format, int32_t width, int32_t height, int32_t mipLevel,
                        const uint8_t* source, int32_t rowPitch, int32_t destinationHeight,
                        uint8_t* destination);
