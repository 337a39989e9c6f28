// A small PVRTC 4 bpp encoder: per block the lowest and highest values around its 4 x 4 pixels become
// colours A and B, and each pixel takes the one of the four modulation weights that comes closest to
// it between the bilinearly spread A and B, decoded exactly as a PVRTC decoder spreads them. Enough
// for smooth procedural outputs; no search over the colours themselves.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Platform/TextureKit/TextureKit.h"
#include "Platform/TextureKit/TextureKitEvaluate.h"

namespace TextureKit
{
namespace
{
bool IsPowerOfTwo(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

uint32_t Log2(uint32_t v)
{
    uint32_t n = 0;
    while (v > 1)
        v >>= 1, ++n;
    return n;
}

// Blocks are stored with block rows and columns interleaved (row bit lowest) up to the smaller count.
uint32_t BlockIndex(uint32_t bx, uint32_t by, uint32_t xCount, uint32_t yCount)
{
    const uint32_t minCount = std::min(xCount, yCount);
    uint32_t index = 0, shift = 0;
    for (uint32_t bit = 1; bit < minCount; bit <<= 1, shift += 2)
    {
        if ((by & bit) != 0)
            index |= 1u << shift;
        if ((bx & bit) != 0)
            index |= 1u << (shift + 1);
    }
    const uint32_t rest = (xCount > yCount ? bx : by) >> Log2(minCount);
    return index | rest << shift;
}

int32_t Quantize(int32_t value, int32_t bits)
{
    const int32_t most = (1 << bits) - 1;
    return std::clamp((value * most + 127) / 255, 0, most);
}

int32_t Widen4(int32_t v)
{
    return v << 1 | v >> 3;
}

int32_t Widen3(int32_t v)
{
    return v << 2 | v >> 1;
}

// One block's colours, both as stored and as the decoder unpacks them (5-bit colour, 4-bit alpha).
struct BlockColours
{
    uint32_t word = 0;
    int32_t a[4] = {0, 0, 0, 0};
    int32_t b[4] = {0, 0, 0, 0};
};

BlockColours MakeColours(const int32_t low[4], const int32_t high[4])
{
    BlockColours c;
    const bool opaque = low[3] >= 0xF8 && high[3] >= 0xF8;
    uint32_t a, b;
    if (opaque)
    {
        const int32_t ar = Quantize(low[0], 5), ag = Quantize(low[1], 5), ab = Quantize(low[2], 4);
        const int32_t br = Quantize(high[0], 5), bg = Quantize(high[1], 5), bb = Quantize(high[2], 5);
        a = 0x8000u | (uint32_t)ar << 10 | (uint32_t)ag << 5 | (uint32_t)ab << 1;
        b = 0x8000u | (uint32_t)br << 10 | (uint32_t)bg << 5 | (uint32_t)bb;
        c.a[0] = ar, c.a[1] = ag, c.a[2] = Widen4(ab), c.a[3] = 15;
        c.b[0] = br, c.b[1] = bg, c.b[2] = bb, c.b[3] = 15;
    }
    else
    {
        const int32_t aa = Quantize(low[3], 3), ar = Quantize(low[0], 4), ag = Quantize(low[1], 4),
                      ab = Quantize(low[2], 3);
        const int32_t ba = Quantize(high[3], 3), br = Quantize(high[0], 4), bg = Quantize(high[1], 4),
                      bb = Quantize(high[2], 4);
        a = (uint32_t)aa << 12 | (uint32_t)ar << 8 | (uint32_t)ag << 4 | (uint32_t)ab << 1;
        b = (uint32_t)ba << 12 | (uint32_t)br << 8 | (uint32_t)bg << 4 | (uint32_t)bb;
        c.a[0] = Widen4(ar), c.a[1] = Widen4(ag), c.a[2] = Widen3(ab), c.a[3] = aa << 1;
        c.b[0] = Widen4(br), c.b[1] = Widen4(bg), c.b[2] = Widen4(bb), c.b[3] = ba << 1;
    }
    c.word = a | b << 16; // bit 0 clear: the standard weights
    return c;
}

// The decoder's bilinear spread of one colour at offset (u, v) between four blocks' values, in 8 bits.
int32_t Spread(int32_t p, int32_t q, int32_t r, int32_t s, int32_t u, int32_t v, bool alpha)
{
    const int32_t top = 4 * p + u * (q - p);
    int32_t t = (4 * r + u * (s - r) - top) * v + 4 * top;
    if (!alpha)
    {
        t >>= 1;
        t += t >> 5;
    }
    else
        t += t >> 4;
    return t;
}

void Store32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}
} // namespace

int64_t PVRTC4LevelBytes(int32_t width, int32_t height)
{
    return (int64_t)std::max(width, 8) * std::max(height, 8) / 2;
}

bool EncodePVRTC4(const uint8_t* rgba, int32_t width, int32_t height, uint8_t* out)
{
    if (rgba == nullptr || out == nullptr || !IsPowerOfTwo(width) || !IsPowerOfTwo(height))
        return false;
    // At least two blocks each way; a smaller image repeats over the grid.
    const int32_t xCount = std::max(width / 4, 2), yCount = std::max(height / 4, 2);
    const int32_t gridW = xCount * 4, gridH = yCount * 4;
    auto pixel = [&](int32_t x, int32_t y) { return rgba + ((size_t)(y % height) * width + x % width) * 4; };
    std::vector<BlockColours> colours((size_t)xCount * yCount);
    for (int32_t by = 0; by < yCount; ++by)
        for (int32_t bx = 0; bx < xCount; ++bx)
        {
            int32_t low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
            // The block and a two-pixel rim: the colours spread over the neighbours' pixels too, so
            // the spread A and B still bracket the pixels near a block's edge.
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 4; ++x)
                {
                    const uint8_t* p = pixel((bx * 4 + x + gridW) % gridW, (by * 4 + y + gridH) % gridH);
                    for (int c = 0; c < 4; ++c)
                        low[c] = std::min(low[c], (int32_t)p[c]), high[c] = std::max(high[c], (int32_t)p[c]);
                }
            colours[(size_t)by * xCount + bx] = MakeColours(low, high);
        }
    std::vector<uint32_t> modulation((size_t)xCount * yCount, 0);
    static const int32_t kWeights[4] = {0, 3, 5, 8};
    for (int32_t y = 0; y < gridH; ++y)
    {
        const int32_t top = ((y - 2) & (gridH - 1)) / 4, bottom = (top + 1) & (yCount - 1), v = (y + 2) % 4;
        for (int32_t x = 0; x < gridW; ++x)
        {
            const int32_t left = ((x - 2) & (gridW - 1)) / 4, right = (left + 1) & (xCount - 1),
                          u = (x + 2) % 4;
            const BlockColours& P = colours[(size_t)top * xCount + left];
            const BlockColours& Q = colours[(size_t)top * xCount + right];
            const BlockColours& R = colours[(size_t)bottom * xCount + left];
            const BlockColours& S = colours[(size_t)bottom * xCount + right];
            int32_t a[4], b[4];
            for (int c = 0; c < 4; ++c)
            {
                a[c] = Spread(P.a[c], Q.a[c], R.a[c], S.a[c], u, v, c == 3);
                b[c] = Spread(P.b[c], Q.b[c], R.b[c], S.b[c], u, v, c == 3);
            }
            const uint8_t* p = pixel(x, y);
            int32_t best = 0;
            int64_t bestError = -1;
            for (int32_t m = 0; m < 4; ++m)
            {
                int64_t error = 0;
                for (int c = 0; c < 4; ++c)
                {
                    const int32_t d = ((a[c] * (8 - kWeights[m]) + b[c] * kWeights[m]) >> 3) - p[c];
                    error += (int64_t)d * d;
                }
                if (bestError < 0 || error < bestError)
                    best = m, bestError = error;
            }
            modulation[(size_t)(y / 4) * xCount + x / 4] |= (uint32_t)best << (2 * ((y % 4) * 4 + x % 4));
        }
    }
    for (int32_t by = 0; by < yCount; ++by)
        for (int32_t bx = 0; bx < xCount; ++bx)
        {
            uint8_t* block = out + (size_t)BlockIndex((uint32_t)bx, (uint32_t)by, (uint32_t)xCount,
                                                      (uint32_t)yCount) *
                                       8;
            Store32(block, modulation[(size_t)by * xCount + bx]);
            Store32(block + 4, colours[(size_t)by * xCount + bx].word);
        }
    return true;
}

int64_t PVRTC4ChainBytes(int32_t width, int32_t height, bool mipmaps)
{
    int64_t total = 0;
    for (int32_t w = width, h = height;; w = std::max(w / 2, 1), h = std::max(h / 2, 1))
    {
        total += PVRTC4LevelBytes(w, h);
        if (!mipmaps || (w == 1 && h == 1))
            break;
    }
    return total;
}

bool EncodePVRTC4Chain(const uint8_t* rgbaChain, int32_t width, int32_t height, int32_t levels, uint8_t* out)
{
    const uint8_t* level = rgbaChain;
    for (int32_t i = 0, w = width, h = height; i < levels; ++i, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
    {
        if (!EncodePVRTC4(level, w, h, out))
            return false;
        level += (size_t)w * h * 4;
        out += PVRTC4LevelBytes(w, h);
    }
    return true;
}
} // namespace TextureKit
