/*
 * Fills in the smaller mip levels of an image whose largest level is already in the buffer. The
 * levels lie back to back, and each is made from the one before it, so they must be built in
 * order.
 */
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/TextureFormat.h"

#include <algorithm>

// The caller's buffer must already have room for the whole chain; nothing here grows it.
void CreateMipMap(uint8_t* pixels, int32_t width, int32_t height, int32_t depth, TextureFormat format)
{
    const int32_t levels = ComputeMipLevelCount(width, height, depth);
    if (levels <= 1 || pixels == nullptr)
        return;
    const int32_t bpp = GetBytesFromTextureFormat(format);
    uint8_t* temp = nullptr;
    uint8_t* level = pixels;
    int32_t w = width, h = height, d = depth;
    for (int32_t i = 0; i < levels - 1; ++i)
    {
        // For an 8 x 4 image at 4 bytes per pixel the levels start at bytes 0, 128, 160 and 168.
        uint8_t* next = level + (size_t)bpp * w * h * d;
        // Each side halves on its own and stops at 1, so a long image goes on shrinking in one
        // direction.
        const int32_t nw = std::max(w / 2, 1), nh = std::max(h / 2, 1), nd = std::max(d / 2, 1);
        if (d < 2)
        {
            ImageView source(w, h, w * bpp, format, level);
            ImageView destination(nw, nh, nw * bpp, format, next);
            destination.Blit(source, 2);
        }
        else
        {
            const size_t sourceSlice = (size_t)bpp * w * h;
            const size_t sliceBytes = (size_t)bpp * nw * nh;
            // Allocated once, at the first level with depth. Later slices are no larger, so the
            // same scratch serves them all.
            if (temp == nullptr)
                temp = (uint8_t*)VEXEL_MALLOC_ALIGNED(kMemTempAlloc, bpp + sliceBytes, 16);
            // Slices 2k and 2k + 1 merge into slice k. With a depth of 5, nd is 2 and slices 0 to
            // 3 are read.
            for (int32_t k = 0; k < nd; ++k)
            {
                uint8_t* target = next + sliceBytes * k;
                ImageView first(w, h, w * bpp, format, level + sourceSlice * (2 * k));
                ImageView second(w, h, w * bpp, format, level + sourceSlice * (2 * k + 1));
                ImageView destination(nw, nh, nw * bpp, format, target);
                ImageView scratch(nw, nh, nw * bpp, format, temp);
                destination.Blit(first, 2);
                scratch.Blit(second, 2);
                // The sum is an int, so 255 + 255 does not wrap; halves round down, and 10 with 13
                // gives 11.
                for (size_t b = 0; b < sliceBytes; ++b)
                    target[b] = (uint8_t)((target[b] + temp[b]) >> 1);
            }
        }
        level = next;
        w = nw;
        h = nh;
        d = nd;
    }
    if (temp != nullptr)
        VEXEL_FREE(kMemTempAlloc, temp);
}
