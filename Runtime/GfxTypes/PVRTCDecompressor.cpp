/*
 * Decodes PVRTC by blending two low-resolution colour images, A and B, with a weight for each
 * pixel. For every pixel it finds the four blocks whose centres surround it, interpolates their A
 * and B colours, and mixes the two by the modulation weight. The unpacked blocks stay in a
 * Neighbourhood that is refilled only when the four addresses change. Coordinates wrap at the
 * image edges, which relies on power-of-two sides.
 */
#include "Runtime/GfxTypes/PVRTCDecompressor.h"

#include <cstring>

namespace
{
// Opaque and translucent blocks are both brought to these ranges, so neighbours of different kinds
// can be interpolated directly.
struct BlockColors
{
    int32_t a[4]; // colour A: r, g, b (5 bits), alpha (4 bits)
    int32_t b[4];
};

// Assembled byte by byte, so neither alignment nor the host's byte order matters.
inline uint32_t Load32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Repeats the top bit below, so 4 bits cover the full 5-bit range: 15 gives 31 and 8 gives 17.
inline int32_t Widen4(uint32_t v)
{
    return (int32_t)(v << 1 | v >> 3);
}

// The same for 3 bits: 7 gives 31 and 4 gives 18.
inline int32_t Widen3(uint32_t v)
{
    return (int32_t)(v << 2 | v >> 1);
}

BlockColors UnpackColors(uint32_t word)
{
    BlockColors c;
    // Bit 0 of the word is the modulation mode, not colour, so it is masked off. That leaves A's
    // blue one bit shorter than B's.
    const uint32_t a = word & 0xFFFE, b = word >> 16;
    if (a & 0x8000)
    {
        c.a[0] = (int32_t)((a >> 10) & 31);
        c.a[1] = (int32_t)((a >> 5) & 31);
        c.a[2] = Widen4((a >> 1) & 15);
        c.a[3] = 15;
    }
    else
    {
        c.a[0] = Widen4((a >> 8) & 15);
        c.a[1] = Widen4((a >> 4) & 15);
        c.a[2] = Widen3((a >> 1) & 7);
        // Three alpha bits become 0 to 14 in steps of 2; only the opaque form reaches 15.
        c.a[3] = (int32_t)(((a >> 12) & 7) << 1);
    }
    if (b & 0x8000)
    {
        c.b[0] = (int32_t)((b >> 10) & 31);
        c.b[1] = (int32_t)((b >> 5) & 31);
        c.b[2] = (int32_t)(b & 31);
        c.b[3] = 15;
    }
    else
    {
        c.b[0] = Widen4((b >> 8) & 15);
        c.b[1] = Widen4((b >> 4) & 15);
        c.b[2] = Widen4(b & 15);
        c.b[3] = (int32_t)(((b >> 12) & 7) << 1);
    }
    return c;
}

// Rounds down; 0 and 1 both give 0.
inline uint32_t Log2(uint32_t v)
{
    uint32_t n = 0;
    while (v > 1)
    {
        v >>= 1;
        ++n;
    }
    return n;
}

// Block rows interleaved with block columns (row bit lowest) up to the smaller count; the larger
// dimension's remaining bits above.
uint32_t BlockIndex(uint32_t bx, uint32_t by, uint32_t xCount, uint32_t yCount)
{
    // In a 4 x 4 grid, column 2 of row 1 sets bit 0 from the row and bit 3 from the column, giving
    // 9.
    const uint32_t minCount = xCount < yCount ? xCount : yCount;
    uint32_t index = 0, shift = 0;
    for (uint32_t bit = 1; bit < minCount; bit <<= 1, shift += 2)
    {
        if (by & bit)
            index |= 1u << shift;
        if (bx & bit)
            index |= 1u << (shift + 1);
    }
    // In an 8 x 2 grid, column 5 of row 1 interleaves to 3, and the remaining column bits 5 >> 1 =
    // 2 go above it: 3 | 2 << 2 = 11. In a square grid nothing remains.
    const uint32_t rest = (xCount > yCount ? bx : by) >> Log2(minCount);
    return index | rest << shift;
}

// Share of colour B in eighths, indexed by the 2-bit modulation value.
const int32_t kWeights[4] = {0, 3, 5, 8};
// The variant for 4 bpp blocks with the mode bit set: 1 and 2 both blend halfway, and 2 also makes
// the pixel transparent.
const int32_t kPunchWeights[4] = {0, 4, 4, 8};

// The 2 x 2 block neighbourhood: colours of each block and the modulation grid.
struct Neighbourhood
{
    // No real block has this address, so the first pixel's comparison fails and loads the blocks.
    uint32_t addresses[4] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    BlockColors colors[4];
    // Sized for 8-pixel-wide blocks; at 4 bpp only the first 8 columns are used.
    int32_t weights[8][16]; // [row][column] over the 2 x 2 blocks
    bool punch[8][16];
    int32_t interpolation[4]; // 2 bpp: 0 stored, 1 four neighbours, 2 left and right, 3 up and down
};

// Writes one block's weights into its quarter of the grid. Bit 0 of block selects the right column
// and bit 1 the lower row, the order in which DecompressPVRTC lists its addresses.
void UnpackModulation(Neighbourhood& n, int block, uint32_t modulation, uint32_t colorWord, bool twoBpp)
{
    const int32_t blockWidth = twoBpp ? 8 : 4;
    const int32_t ox = (block & 1) * blockWidth, oy = (block >> 1) * 4;
    const bool mode = (colorWord & 1) != 0;
    n.interpolation[block] = 0;
    if (!twoBpp)
    {
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
            {
                // Two bits per pixel, row by row from the lowest bit: x 1, y 2 sits at bit 18.
                const uint32_t value = (modulation >> (2 * (y * 4 + x))) & 3;
                n.weights[oy + y][ox + x] = mode ? kPunchWeights[value] : kWeights[value];
                n.punch[oy + y][ox + x] = mode && value == 2;
            }
        return;
    }
    if (!mode)
    {
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x)
            {
                // One bit per pixel, so each pixel takes pure colour A or pure colour B.
                n.weights[oy + y][ox + x] = (modulation >> (y * 8 + x)) & 1 ? 8 : 0;
                n.punch[oy + y][ox + x] = false;
            }
        return;
    }
    // Here only every other pixel, in a checkerboard, has a stored 2-bit value. Bit 0, and bit 20
    // when bit 0 is set, serve as flags for how the gaps are filled. Each flag must be read before
    // it is replaced by a copy of the bit above it, which leaves that pixel a value of 0 or 3.
    uint32_t bits = modulation;
    if (bits & 1)
    {
        n.interpolation[block] = (bits & (1u << 20)) ? 3 : 2;
        if (bits & (1u << 21))
            bits |= 1u << 20;
        else
            bits &= ~(1u << 20);
    }
    else
        n.interpolation[block] = 1;
    if (bits & 2)
        bits |= 1;
    else
        bits &= ~1u;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
        {
            n.punch[oy + y][ox + x] = false;
            if (((x + y) & 1) == 0)
                n.weights[oy + y][ox + x] = kWeights[(bits >> (2 * (y * 4 + x / 2))) & 3];
            else
                n.weights[oy + y][ox + x] = 0;
        }
}

// Gives the share of colour B for a grid position. The caller passes gx from 4 to 11 and gy from 2
// to 5 at 2 bpp, so the neighbours read here lie inside the grid, even when they belong to another
// block.
int32_t Weight(const Neighbourhood& n, int32_t gx, int32_t gy, bool twoBpp)
{
    if (!twoBpp || ((gx + gy) & 1) == 0)
        return n.weights[gy][gx];
    const int block = (gy / 4) * 2 + gx / 8;
    switch (n.interpolation[block])
    {
    case 1:
        // Rounded average: 0, 3, 5 and 8 give (16 + 2) / 4 = 4.
        return (n.weights[gy - 1][gx] + n.weights[gy + 1][gx] + n.weights[gy][gx - 1] +
                n.weights[gy][gx + 1] + 2) /
               4;
    case 2:
        return (n.weights[gy][gx - 1] + n.weights[gy][gx + 1] + 1) / 2;
    case 3:
        return (n.weights[gy - 1][gx] + n.weights[gy + 1][gx] + 1) / 2;
    default:
        return n.weights[gy][gx];
    }
}
} // namespace

bool DecompressPVRTC(TextureFormat format, int32_t width, int32_t height, const uint8_t* source,
                     int32_t rowPitch, uint8_t* destination)
{
    if (!IsPVRTCTextureFormat(format) || !IsPositivePowerOfTwo(width) || !IsPositivePowerOfTwo(height) ||
        rowPitch < width || source == nullptr || destination == nullptr)
        return false;
    const bool twoBpp = format == kTexFormatPVRTC_RGB2 || format == kTexFormatPVRTC_RGBA2;
    const int32_t blockWidth = twoBpp ? 8 : 4;
    const uint32_t xCount = (uint32_t)(width / blockWidth > 2 ? width / blockWidth : 2);
    const uint32_t yCount = (uint32_t)(height / 4 > 2 ? height / 4 : 2);
    // The stored grid's size: at least two blocks each way.
    const int32_t gridWidth = (int32_t)xCount * blockWidth, gridHeight = (int32_t)yCount * 4;
    const int32_t half = blockWidth / 2;

    Neighbourhood n;
    for (int32_t y = 0; y < height; ++y)
    {
        uint8_t* out = destination + (int64_t)y * rowPitch * 4;
        // Colours belong to block centres, hence the shift by half a block. The mask wraps
        // negatives: with a grid height of 16, row 0 gives 14 / 4 = 3, so the last block row is
        // above it and row 0 below.
        const uint32_t top = (uint32_t)(((y - 2) & (gridHeight - 1)) / 4);
        const uint32_t bottom = (top + 1) & (yCount - 1);
        const int32_t v = (y + 2) % 4;
        for (int32_t x = 0; x < width; ++x, out += 4)
        {
            const uint32_t left = (uint32_t)(((x - half) & (gridWidth - 1)) / blockWidth);
            const uint32_t right = (left + 1) & (xCount - 1);
            const uint32_t addresses[4] = {
                BlockIndex(left, top, xCount, yCount), BlockIndex(right, top, xCount, yCount),
                BlockIndex(left, bottom, xCount, yCount), BlockIndex(right, bottom, xCount, yCount)};
            // Neighbouring pixels mostly share the same four blocks, so unpacking is skipped until
            // one changes.
            if (std::memcmp(addresses, n.addresses, sizeof(addresses)) != 0)
            {
                for (int b = 0; b < 4; ++b)
                {
                    const uint8_t* block = source + (uint64_t)addresses[b] * 8;
                    // Each 8-byte block holds the modulation word first and the colour word
                    // second.
                    const uint32_t colorWord = Load32(block + 4);
                    n.colors[b] = UnpackColors(colorWord);
                    UnpackModulation(n, b, Load32(block), colorWord, twoBpp);
                    n.addresses[b] = addresses[b];
                }
            }
            // Distance from the left block's centre: at 4 bpp, x 5 lies 3 pixels right of the
            // centre of block 0.
            const int32_t u = (x + half) % blockWidth;
            int32_t a[4], bColor[4];
            for (int c = 0; c < 4; ++c)
            {
                for (int which = 0; which < 2; ++which)
                {
                    const int32_t P = which ? n.colors[0].b[c] : n.colors[0].a[c];
                    const int32_t Q = which ? n.colors[1].b[c] : n.colors[1].a[c];
                    const int32_t R = which ? n.colors[2].b[c] : n.colors[2].a[c];
                    const int32_t S = which ? n.colors[3].b[c] : n.colors[3].a[c];
                    int32_t t;
                    if (!twoBpp)
                    {
                        const int32_t top4 = 4 * P + u * (Q - P);
                        // Bilinear sum scaled by 16, kept whole until the widening to 8 bits. Four
                        // corners of 31 give 496, then 248, then 248 + 7 = 255; alpha 15 gives 240
                        // + 15 = 255.
                        t = (4 * R + u * (S - R) - top4) * v + 4 * top4;
                        if (c < 3)
                        {
                            t >>= 1;
                            t += t >> 5;
                        }
                        else
                            t += t >> 4;
                    }
                    else
                    {
                        const int32_t top8 = 8 * P + u * (Q - P);
                        // Blocks are twice as wide here, so the sum is scaled by 32 and needs one
                        // more bit of shift to reach the same range.
                        t = (8 * R + u * (S - R) - top8) * v + 4 * top8;
                        if (c < 3)
                        {
                            t >>= 2;
                            t += t >> 5;
                        }
                        else
                        {
                            t >>= 1;
                            t += t >> 4;
                        }
                    }
                    (which ? bColor : a)[c] = t;
                }
            }
            // u and v count from the centre of the first block, so half a block is added to index
            // the grid from its corner.
            const int32_t gx = u + half, gy = v + 2;
            const int32_t m = Weight(n, gx, gy, twoBpp);
            for (int c = 0; c < 4; ++c)
                out[c] = (uint8_t)((a[c] * (8 - m) + bColor[c] * m) >> 3);
            // Done after the blend, so the pixel keeps its mixed colour and loses only its alpha.
            if (n.punch[gy][gx])
                out[3] = 0;
        }
    }
    return true;
}

// The sizes are passed on unchanged, so they must be those of the level being decoded.
bool DecompressPVRTCMip(TextureFormat format, int32_t width, int32_t height, int32_t, const uint8_t* source,
                        int32_t rowPitch, int32_t, uint8_t* destination)
{
    return DecompressPVRTC(format, width, height, source, rowPitch, destination);
}
