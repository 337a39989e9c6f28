/*
 * Converts, scales, clears and flips pixel images on the CPU, for packed integer, half and float
 * formats. One compile-time table of channel masks describes the formats, and the row converters
 * and kernels take their shifts and sizes from it. Blit is the main route: images of equal size,
 * or a mode that does not scale, go to ConvertAny, and other pairs go to ScaleFloat or
 * ScaleInteger, which convert to a working format, run a kernel and convert back where needed. The
 * half and luminance tables are built once at start-up and only read afterwards. An unsupported
 * pair or a failed allocation leaves the destination unwritten, mostly without a message.
 */
#include "Runtime/GfxTypes/Blitter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// ---------------------------------------------------------------------------------------------
// Descriptors

constexpr uint32_t kInt = kPixelInteger | kPixelMasks;
constexpr uint32_t kSingle = kPixelInteger | kPixelSingleChannel;
constexpr uint32_t kFlt = kPixelFloat | kPixelMasks;
constexpr uint32_t kHlf = kPixelHalf | kPixelMasks;

// For integer formats r, g, b and a are bit masks in the loaded pixel. For float and half formats
// each is a single bit whose position is the element index: {2, 4, 8, 1} puts alpha in element 0
// and red in element 1.
struct RawFormat
{
    // The bits per pixel are ORed into the kind flags.
    uint32_t flags;
    uint32_t r, g, b, a;
};

// Indexed by pixel format value, so the rows must keep the order of the enum. The single-channel
// luminance row keeps its value in the blue mask, which Clear and ConvertIntegerToFloat rely on.
constexpr RawFormat kRawFormats[kPixelFormatCount] = {
    {0, 0, 0, 0, 0},
    {kSingle | 8, 0, 0, 0, 0xFF},
    {kSingle | 8, 0, 0, 0xFF, 0},
    {kInt | 8, 0xE0, 0x1C, 0x03, 0},
    {kInt | 16, 0xF800, 0x07E0, 0x001F, 0},
    {kInt | 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {kInt | 24, 0xFF, 0xFF00, 0xFF0000, 0},
    {kInt | 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {kInt | 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {kInt | 16, 0xF000, 0x0F00, 0x00F0, 0x000F},
    {kInt | 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {kInt | 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {kInt | 32, 0xFF00, 0xFF0000, 0xFF000000, 0xFF},
    {kInt | 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
    {kInt | 16, 0xFF, 0xFF00, 0, 0},
    {kInt | 16, 0xFF00, 0xFF, 0, 0},
    {kFlt | 32, 1, 0, 0, 0},
    {kFlt | 64, 1, 2, 0, 0},
    {kFlt | 96, 1, 2, 4, 0},
    {kFlt | 128, 1, 2, 4, 8},
    {kFlt | 128, 2, 4, 8, 1},
    {kHlf | 16, 1, 0, 0, 0},
    {kHlf | 32, 1, 2, 0, 0},
    {kHlf | 64, 1, 2, 4, 8},
};

// Index of the highest set bit, or -1 for 0: 0xF800 gives 15.
constexpr int32_t HighBit(uint32_t v)
{
    int32_t bit = -1;
    while (v)
    {
        v >>= 1;
        ++bit;
    }
    return bit;
}

// Index of the lowest set bit: 0xF800 gives 11. Zero must leave early, since the loop below would
// not end without a set bit.
constexpr int32_t LowBit(uint32_t v)
{
    if (v == 0)
        return -1;
    int32_t bit = 0;
    while (!(v & 1))
    {
        v >>= 1;
        ++bit;
    }
    return bit;
}

// Derives width and position of each channel from its mask, which must be one unbroken run of
// bits. Red in 0xF800 has high bit 15 and low bit 11, so bitCounts is 5 and topBits 15. A float
// element mask of 8 gives topBits 3, the element index.
constexpr PixelFormatDescriptor MakeDescriptor(const RawFormat& raw)
{
    PixelFormatDescriptor d{};
    d.flags = raw.flags;
    const uint32_t masks[4] = {raw.r, raw.g, raw.b, raw.a};
    for (int i = 0; i < 4; ++i)
    {
        d.masks[i] = masks[i];
        d.bitCounts[i] = masks[i] ? (uint8_t)(HighBit(masks[i]) - LowBit(masks[i]) + 1) : 0;
        // An absent channel gets 0, the same as a channel whose top bit is bit 0, so presence has
        // to be tested through masks.
        d.topBits[i] = masks[i] ? (uint8_t)HighBit(masks[i]) : 0;
    }
    return d;
}

// The array is wrapped in a local struct because a function cannot return a plain array.
template <size_t... I> constexpr auto MakeDescriptorTable(std::index_sequence<I...>)
{
    struct Table
    {
        PixelFormatDescriptor entries[sizeof...(I)];
    };
    return Table{{MakeDescriptor(kRawFormats[I])...}};
}

// Being constexpr, its entries can be used as constants in the templates below, where masks and
// shifts are fixed for each format.
constexpr auto kDescriptors = MakeDescriptorTable(std::make_index_sequence<kPixelFormatCount>());

// An out-of-range format falls back to entry 0, whose flags and masks are all zero, instead of
// reading past the table.
constexpr const PixelFormatDescriptor& Desc(uint32_t format)
{
    return kDescriptors.entries[format < kPixelFormatCount ? format : 0];
}

// A range test: the float and half formats must stay next to each other in the enum, with no
// integer format between them.
inline bool IsFloatOrHalf(uint32_t format)
{
    return format >= kPixelFormatRFloat && format <= kPixelFormatRGBAHalf;
}

// ---------------------------------------------------------------------------------------------
// Shared tables

struct HalfTables
{
    // The float value of every half bit pattern, indexed by the pattern itself.
    float toFloat[65536];
    // Indexed by the top 9 bits of a float, sign and exponent. Holds the sign and exponent of the
    // half, or 0 where FloatToHalf must take a slower path.
    uint16_t base[512];
    HalfTables()
    {
        for (uint32_t h = 0; h < 65536; ++h)
        {
            const uint32_t sign = (h & 0x8000u) << 16;
            const uint32_t exponent = (h >> 10) & 0x1F;
            uint32_t mantissa = h & 0x3FF;
            uint32_t bits;
            if (exponent == 0)
            {
                if (mantissa == 0)
                    bits = sign;
                else
                {
                    // Subnormal: normalise into a float exponent.
                    int32_t e = -1;
                    // Shifts until the implicit leading bit appears at 0x400. The smallest half,
                    // mantissa 1, takes ten rounds and ends with e = 9, so the float exponent is
                    // 127 - 15 - 9 = 103, which is 2^-24.
                    do
                    {
                        ++e;
                        mantissa <<= 1;
                    } while (!(mantissa & 0x400));
                    bits = sign | (uint32_t)(127 - 15 - e) << 23 | (mantissa & 0x3FF) << 13;
                }
            }
            else if (exponent == 31)
                bits = sign | 0x7F800000u | mantissa << 13;
            else
                bits = sign | (exponent + 112) << 23 | mantissa << 13;
            std::memcpy(&toFloat[h], &bits, 4);
        }
        for (uint32_t i = 0; i < 512; ++i)
        {
            const uint32_t exponent = i & 0xFF;
            const int32_t halfExponent = (int32_t)exponent - 112;
            // A float exponent of 127 gives half exponent 15 and base 0x3C00. Half exponent 30 is
            // left out because rounding there can reach infinity. An accepted entry has an
            // exponent of at least 1, so it cannot be confused with the 0 marker.
            base[i] = (halfExponent >= 1 && halfExponent <= 29)
                          ? (uint16_t)((i & 0x100) << 7 | (uint32_t)halfExponent << 10)
                          : 0;
        }
    }
};

// Allocated once and not freed, so the tables stay usable for code that runs during static
// destruction.
const HalfTables& GetHalfTables()
{
    static const HalfTables* tables = new HalfTables();
    return *tables;
}

// Built with the start-up tables so the first use does not race.
const HalfTables& g_HalfTablesAtStartup = GetHalfTables();

// Each product is cut to a whole number before the sum. The largest sum, for white, is 76 + 149 +
// 29 = 254, so it fits in a byte.
struct LuminanceTable
{
    uint8_t r[256], g[256], b[256];
    LuminanceTable()
    {
        for (int v = 0; v < 256; ++v)
        {
            r[v] = (uint8_t)(float(v) * 0.299f);
            g[v] = (uint8_t)(float(v) * 0.587f);
            b[v] = (uint8_t)(float(v) * 0.114f);
        }
    }
};

const LuminanceTable& GetLuminanceTable()
{
    static const LuminanceTable table;
    return table;
}

// Forces this table to be built at start-up too, as for the half tables.
const LuminanceTable& g_LuminanceAtStartup = GetLuminanceTable();

// The arguments index tables of 256 entries, so each must be at most 255.
inline uint8_t Lum(uint32_t r, uint32_t g, uint32_t b)
{
    const LuminanceTable& t = GetLuminanceTable();
    return (uint8_t)(t.r[r] + t.g[g] + t.b[b]);
}

// ---------------------------------------------------------------------------------------------
// Integer pixels

inline uint32_t LoadPixel(const uint8_t* p, uint32_t bytes)
{
    // Bytes are joined lowest first on any host, which is the order the masks assume: the bytes 00
    // F8 load as 0xF800, full red in RGB565.
    switch (bytes)
    {
    case 1:
        return p[0];
    case 2:
        return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    case 3:
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    default:
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    }
}

// The inverse of LoadPixel. Only the pixel's own bytes are written, so a 24-bit store does not
// touch the first byte of its neighbour.
inline void StorePixel(uint8_t* p, uint32_t bytes, uint32_t v)
{
    p[0] = (uint8_t)v;
    if (bytes > 1)
        p[1] = (uint8_t)(v >> 8);
    if (bytes > 2)
        p[2] = (uint8_t)(v >> 16);
    if (bytes > 3)
        p[3] = (uint8_t)(v >> 24);
}

// Widens a channel of bits bits to 8 by repeating its top bits.
constexpr uint32_t Widen(uint32_t v, uint32_t bits)
{
    // Repeating the top bits maps the full value to 255 and keeps 0 at 0: for 5 bits, 31 becomes
    // 248 | 7 = 255 and 16 becomes 128 | 4 = 132. v must already be shifted down and fit in its
    // bits.
    switch (bits)
    {
    case 8:
        return v;
    case 6:
        return v << 2 | v >> 4;
    case 5:
        return v << 3 | v >> 2;
    case 4:
        return v * 17;
    case 3:
        return v << 5 | v << 2 | v >> 1;
    case 2:
        return v * 85;
    case 1:
        return v ? 255 : 0;
    default:
        // Wider channels keep their top 8 bits.
        return bits > 8 ? v >> (bits - 8) : v;
    }
}

// 8-bit r, g, b, a of one pixel; absent colour is 0, absent alpha opaque.
template <uint32_t F> inline void Decode8(const uint8_t* p, uint8_t out[4])
{
    constexpr PixelFormatDescriptor d = kDescriptors.entries[F];
    if constexpr (F == kPixelFormatA8)
    {
        out[0] = out[1] = out[2] = 0;
        out[3] = p[0];
    }
    else if constexpr (F == kPixelFormatL8)
    {
        out[0] = out[1] = out[2] = p[0];
        out[3] = 255;
    }
    else
    {
        const uint32_t v = LoadPixel(p, d.BytesPerPixel());
        for (int c = 0; c < 4; ++c)
        {
            // The shift is the channel's lowest bit: for RGB565 red, 15 + 1 - 5 = 11.
            if (d.masks[c])
                out[c] =
                    (uint8_t)Widen((v & d.masks[c]) >> (d.topBits[c] + 1 - d.bitCounts[c]), d.bitCounts[c]);
            else
                out[c] = c == 3 ? 255 : 0;
        }
    }
}

// Narrows by dropping low bits, without rounding. A value that Widen made from the same number of
// bits comes back unchanged. Channels the format lacks are lost, and L8 gets the weighted sum of
// the three colours.
template <uint32_t F> inline void Encode8(const uint8_t in[4], uint8_t* p)
{
    constexpr PixelFormatDescriptor d = kDescriptors.entries[F];
    if constexpr (F == kPixelFormatA8)
        p[0] = in[3];
    else if constexpr (F == kPixelFormatL8)
        p[0] = Lum(in[0], in[1], in[2]);
    else
    {
        uint32_t v = 0;
        for (int c = 0; c < 4; ++c)
        {
            // Keeps the top bits and moves them to the channel's place: 255 for RGB565 red is 255
            // >> 3 = 31, then 31 << 11 = 0xF800. This needs channels of at most 8 bits, which the
            // integer rows have.
            if (d.masks[c])
                v |= ((uint32_t)in[c] >> (8 - d.bitCounts[c])) << (d.topBits[c] + 1 - d.bitCounts[c]);
        }
        StorePixel(p, d.BytesPerPixel(), v);
    }
}

// count is in pixels, not bytes.
typedef void (*ConvertRowFunc)(uint8_t* destination, const uint8_t* source, uint64_t count);

// One instance for each pair of formats, so the per-pixel work has no run-time test of the format.
// Both sides meet in four bytes ordered r, g, b, a.
template <uint32_t S, uint32_t D> void ConvertRow(uint8_t* destination, const uint8_t* source, uint64_t count)
{
    constexpr uint32_t sb = kDescriptors.entries[S].BytesPerPixel();
    constexpr uint32_t db = kDescriptors.entries[D].BytesPerPixel();
    uint8_t c[4];
    for (uint64_t i = 0; i < count; ++i, source += sb, destination += db)
    {
        Decode8<S>(source, c);
        Encode8<D>(c, destination);
    }
}

// The integer formats with conversion routes (directly or through BGRA32, which give the same values).
constexpr uint32_t kConvertible[] = {1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13};
constexpr size_t kConvertibleCount = sizeof(kConvertible) / sizeof(kConvertible[0]);

struct ConvertTable
{
    // Stays null for a pair that has no converter; GetConverter passes that null on and its
    // callers test for it.
    ConvertRowFunc routines[kPixelFormatCount][kPixelFormatCount] = {};
};

// Fills one source format's entries, one for each convertible destination, the same format
// included.
template <size_t I, size_t... J> constexpr void FillConvertRow(ConvertTable& t, std::index_sequence<J...>)
{
    ((t.routines[kConvertible[I]][kConvertible[J]] = &ConvertRow<kConvertible[I], kConvertible[J]>), ...);
}

template <size_t... I> constexpr ConvertTable MakeConvertTable(std::index_sequence<I...>)
{
    ConvertTable t{};
    (FillConvertRow<I>(t, std::make_index_sequence<kConvertibleCount>()), ...);
    return t;
}

constexpr ConvertTable kConvertTable = MakeConvertTable(std::make_index_sequence<kConvertibleCount>());

// Returns null for a format out of range as well as for a pair without a route, so the result must
// be tested before use.
inline ConvertRowFunc GetConverter(uint32_t from, uint32_t to)
{
    if (from >= kPixelFormatCount || to >= kPixelFormatCount)
        return nullptr;
    return kConvertTable.routines[from][to];
}

// ---------------------------------------------------------------------------------------------
// Scaling kernels

struct RowJob
{
    uint8_t* destination;
    const uint8_t* source0;
    // The row below source0, or the same row at the bottom edge and for nearest sampling.
    const uint8_t* source1;
    uint64_t count;
    // Source position in 16.16 fixed point: the high 16 bits are the pixel index, the low 16 the
    // fraction.
    uint32_t x;
    uint32_t xStep;
    // The low 16 bits of the vertical position, the weight of source1.
    uint32_t yFraction;
    // In pixels; the bilinear kernels use it to keep the right neighbour inside the row.
    uint64_t sourceWidth;
};

typedef void (*KernelFunc)(const RowJob& job);

// Copies whole pixels and does not clamp x. ComputeSteps rounds the step down for nearest, so the
// last position stays below the source width.
template <uint32_t Bytes> void NearestKernel(const RowJob& job)
{
    uint8_t* out = job.destination;
    uint32_t x = job.x;
    for (uint64_t i = 0; i < job.count; ++i, out += Bytes, x += job.xStep)
        std::memcpy(out, job.source0 + (uint64_t)(x >> 16) * Bytes, Bytes);
}

// Channels as whole bytes, weights of 8 bits.
template <uint32_t Bytes> void BilinearBytesKernel(const RowJob& job)
{
    // Weights run from 0 to 255 of 256, so the first sample keeps at least 1/256.
    const uint32_t fy = job.yFraction >> 8;
    const uint64_t last = job.sourceWidth - 1;
    uint8_t* out = job.destination;
    uint32_t x = job.x;
    for (uint64_t i = 0; i < job.count; ++i, out += Bytes, x += job.xStep)
    {
        const uint64_t x0 = x >> 16;
        // Only the right neighbour needs clamping: the start and step from ComputeSteps keep x0
        // itself at or below the last pixel.
        const uint64_t x1 = std::min<uint64_t>(x0 + 1, last);
        const uint32_t fx = (x & 0xFFFF) >> 8;
        for (uint32_t c = 0; c < Bytes; ++c)
        {
            // Blends along the row first, then between the two rows, cutting fractions each time.
            // Samples 10 and 20 with fx = 128 give (10 * 128 + 20 * 128) / 256 = 15.
            const uint32_t h0 =
                (job.source0[x0 * Bytes + c] * (256 - fx) + job.source0[x1 * Bytes + c] * fx) / 256;
            const uint32_t h1 =
                (job.source1[x0 * Bytes + c] * (256 - fx) + job.source1[x1 * Bytes + c] * fx) / 256;
            out[c] = (uint8_t)((h0 * (256 - fy) + h1 * fy) / 256);
        }
    }
}

// 16-bit pixels of packed fields, weights of WeightBits bits.
template <uint32_t WeightBits, uint32_t... FieldMasks> void BilinearPackedKernel(const RowJob& job)
{
    // The weights add up to W. With 5 bits W is 32, and a fraction of 0x8000 >> 11 is 16, which is
    // one half.
    constexpr uint32_t W = 1u << WeightBits;
    const uint32_t fy = job.yFraction >> (16 - WeightBits);
    const uint64_t last = job.sourceWidth - 1;
    uint8_t* out = job.destination;
    uint32_t x = job.x;
    for (uint64_t i = 0; i < job.count; ++i, out += 2, x += job.xStep)
    {
        const uint64_t x0 = x >> 16;
        const uint64_t x1 = std::min<uint64_t>(x0 + 1, last);
        const uint32_t fx = (x & 0xFFFF) >> (16 - WeightBits);
        const uint32_t p00 = LoadPixel(job.source0 + x0 * 2, 2), p01 = LoadPixel(job.source0 + x1 * 2, 2);
        const uint32_t p10 = LoadPixel(job.source1 + x0 * 2, 2), p11 = LoadPixel(job.source1 + x1 * 2, 2);
        uint32_t result = 0;
        // Each field is shifted down, blended alone and put back, so one channel cannot carry into
        // the next. Red values 31 and 0 with fx = 16 of 32 give 496 / 32 = 15.
        for (uint32_t mask : {FieldMasks...})
        {
            const int32_t shift = LowBit(mask);
            auto field = [&](uint32_t p) { return (p & mask) >> shift; };
            const uint32_t h0 = (field(p00) * (W - fx) + field(p01) * fx) / W;
            const uint32_t h1 = (field(p10) * (W - fx) + field(p11) * fx) / W;
            result |= (((h0 * (W - fy) + h1 * fy) / W) << shift) & mask;
        }
        StorePixel(out, 2, result);
    }
}

// Channel order does not matter to a blend, so formats with the same layout of fields share a
// kernel. Null means the format cannot be blended directly, and ScaleInteger then looks for
// another working format.
KernelFunc GetBilinearKernel(uint32_t format)
{
    switch (format)
    {
    case kPixelFormatA8:
    case kPixelFormatL8:
        return &BilinearBytesKernel<1>;
    case kPixelFormatBGR24:
    case kPixelFormatRGB24:
        return &BilinearBytesKernel<3>;
    case kPixelFormatBGRA32:
    case kPixelFormatRGBA32:
    case kPixelFormatARGB32:
    case kPixelFormatABGR32:
        return &BilinearBytesKernel<4>;
    case kPixelFormatRGB565:
        return &BilinearPackedKernel<5, 0xF800, 0x07E0, 0x001F>;
    case kPixelFormatARGB4444:
    case kPixelFormatRGBA4444:
        return &BilinearPackedKernel<4, 0xF000, 0x0F00, 0x00F0, 0x000F>;
    default:
        return nullptr;
    }
}

// Nearest sampling moves pixels without looking inside them, so the size alone picks the kernel.
KernelFunc GetNearestKernel(uint32_t bytes)
{
    switch (bytes)
    {
    case 1:
        return &NearestKernel<1>;
    case 2:
        return &NearestKernel<2>;
    case 3:
        return &NearestKernel<3>;
    case 4:
        return &NearestKernel<4>;
    default:
        return nullptr;
    }
}

// First position and distance between positions, both in 16.16 source pixels.
struct Steps
{
    uint32_t start;
    uint32_t step;
};

// Computes the sampling positions for one axis of s source and d destination pixels; d must not be
// 0. Width and height are handled separately, so one may shrink while the other grows.
Steps ComputeSteps(uint64_t s, uint64_t d, int32_t mode)
{
    Steps r;
    if (mode == 1 || d < s)
    {
        // Rounded down, which keeps the last position inside the source.
        r.step = (uint32_t)(s * 65536 / d);
        // Nearest samples at the centre of each destination pixel; shrinking with bilinear moves
        // half a source pixel back so that the centre falls between its two samples. From 4 to 2
        // the step is 131072: nearest starts at 65536 and reads pixels 1 and 3, bilinear starts at
        // 32768 and blends 0 with 1 and 2 with 3. A shrinking step is at least 65536, so the
        // subtraction cannot go below 0.
        r.start = mode == 1 ? r.step / 2 : r.step / 2 - 32768;
    }
    else
    {
        // Growing maps the first and last pixels onto each other. From 2 to 4 the step is 65536 /
        // 3 = 21845, so the positions are 0, 21845, 43690 and 65535. With d = 1 the source is 1 as
        // well, and the guard avoids a division by 0.
        r.step = (uint32_t)((s * 65536 - 65536) / (d > 1 ? d - 1 : 1));
        r.start = 0;
    }
    return r;
}

// A temporary row or image: freed on every path.
struct TempBlock
{
    // Open to callers, some of which start with 0 bytes and assign memory later. It must come from
    // new[], as the destructor uses delete[].
    uint8_t* data = nullptr;
    // Null means either that 0 bytes were asked for or that the allocation failed, so callers must
    // know which case they are in.
    explicit TempBlock(uint64_t bytes) : data(bytes ? new (std::nothrow) uint8_t[bytes] : nullptr) {}
    ~TempBlock() { delete[] data; }
    // A copy would free the same memory twice.
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
};

// Copies only the area both images share, from the top left corner. The formats must be equal,
// since the pixel size comes from the source alone. Row padding is not touched.
void CopyRows(const BlitterImage& destination, const BlitterImage& source)
{
    const uint64_t rows = std::min(destination.height, source.height);
    const uint64_t bytes = std::min(destination.width, source.width) * Desc(source.format).BytesPerPixel();
    for (uint64_t y = 0; y < rows; ++y)
        std::memmove(destination.pixels + y * destination.rowBytes, source.pixels + y * source.rowBytes,
                     bytes);
}

void ConvertRows(const BlitterImage& destination, const BlitterImage& source, ConvertRowFunc convert)
{
    const uint64_t rows = std::min(destination.height, source.height);
    const uint64_t count = std::min(destination.width, source.width);
    for (uint64_t y = 0; y < rows; ++y)
        convert(destination.pixels + y * destination.rowBytes, source.pixels + y * source.rowBytes, count);
}

// Picks a working format, then for each output row fetches one or two source rows in that format,
// runs the kernel, and converts the result if the destination differs. Source and destination are
// handled a row at a time, so no whole temporary image is needed.
void ScaleInteger(const BlitterImage& destination, const BlitterImage& source, int32_t mode)
{
    uint32_t work = kPixelFormatBGRA32;
    KernelFunc kernel = nullptr;
    if (mode == 1)
    {
        // One of the two formats is used as it is, so at most one conversion is needed. When
        // narrowing, the source rows are converted before sampling; otherwise the sampled row is
        // converted afterwards.
        work = destination.width < source.width ? destination.format : source.format;
        kernel = GetNearestKernel(Desc(work).BytesPerPixel());
    }
    else
    {
        // Ordered from 32-bit pixels down to 8-bit ones, so the blend runs in the format with more
        // bits: RGB565 to a 32-bit format is blended in the latter. If neither format is listed,
        // BGRA32 stays.
        static const uint32_t kPreferred[] = {10, 11, 12, 13, 5, 6, 4, 8, 9, 1, 2};
        for (uint32_t f : kPreferred)
        {
            if ((f == source.format || f == destination.format) && GetBilinearKernel(f))
            {
                work = f;
                break;
            }
        }
        kernel = GetBilinearKernel(work);
    }
    // Null can mean not needed or not available; the check below tells them apart before anything
    // is written.
    const ConvertRowFunc convertIn = source.format != work ? GetConverter(source.format, work) : nullptr;
    const ConvertRowFunc convertOut =
        destination.format != work ? GetConverter(work, destination.format) : nullptr;
    if (kernel == nullptr || (source.format != work && !convertIn) ||
        (destination.format != work && !convertOut))
        return;

    const uint32_t workBytes = Desc(work).BytesPerPixel();
    // Wide enough for either use: source rows are converted at the source width, output rows at
    // the destination width.
    const uint64_t rowBytes = (std::max(source.width, destination.width) + 1) * workBytes;
    TempBlock outRow(convertOut ? rowBytes : 0);
    TempBlock inRows(convertIn ? rowBytes * 2 : 0);
    if ((convertOut && !outRow.data) || (convertIn && !inRows.data))
        return;
    // The two converted source rows, by index, so each is converted once.
    uint64_t cached[2] = {UINT64_MAX, UINT64_MAX};
    // keep is the other row that the same output row needs. A hit returns the stored copy; a miss
    // must not overwrite keep, as its pointer may already be in the job.
    auto sourceRow = [&](uint64_t y, uint64_t keep) -> const uint8_t*
    {
        if (!convertIn)
            return source.pixels + y * source.rowBytes;
        for (int s = 0; s < 2; ++s)
            if (cached[s] == y)
                return inRows.data + s * rowBytes;
        // For output rows that need 0 and 1, then 1 and 2: row 0 goes to slot 0 and row 1 to slot
        // 1; next, row 1 is found, and row 2 replaces row 0 because slot 0 does not hold the kept
        // row.
        const int slot = cached[0] == keep ? 1 : 0;
        convertIn(inRows.data + slot * rowBytes, source.pixels + y * source.rowBytes, source.width);
        cached[slot] = y;
        return inRows.data + slot * rowBytes;
    };

    const Steps xs = ComputeSteps(source.width, destination.width, mode);
    const Steps ys = ComputeSteps(source.height, destination.height, mode);
    uint32_t yPosition = ys.start;
    for (uint64_t row = 0; row < destination.height; ++row, yPosition += ys.step)
    {
        const uint64_t y0 = std::min<uint64_t>(yPosition >> 16, source.height - 1);
        // At the bottom edge the last row is blended with itself.
        const uint64_t y1 = y0 + 1 < source.height ? y0 + 1 : y0;
        RowJob job;
        job.source0 = sourceRow(y0, y1);
        // Nearest ignores the second row, so it is not fetched or converted.
        job.source1 = mode == 1 ? job.source0 : sourceRow(y1, y0);
        uint8_t* out = destination.pixels + row * destination.rowBytes;
        // Without an output conversion the kernel writes straight into the destination.
        job.destination = convertOut ? outRow.data : out;
        job.count = destination.width;
        job.x = xs.start;
        job.xStep = xs.step;
        job.yFraction = yPosition & 0xFFFF;
        job.sourceWidth = source.width;
        kernel(job);
        if (convertOut)
            convertOut(out, outRow.data, destination.width);
    }
}

// ---------------------------------------------------------------------------------------------
// Float and half pixels

inline void ReadFloatPixel(uint32_t format, const uint8_t* p, float out[4], bool present[4])
{
    const PixelFormatDescriptor& d = Desc(format);
    const bool half = (d.flags & kPixelHalf) != 0;
    for (int c = 0; c < 4; ++c)
    {
        // An absent channel is only flagged and out is left as it was, so callers clear the array
        // first.
        present[c] = d.masks[c] != 0;
        if (!present[c])
            continue;
        // For these formats topBits is the element index, not a bit position.
        const int element = d.topBits[c];
        if (half)
        {
            uint16_t h;
            std::memcpy(&h, p + element * 2, 2);
            out[c] = Blitter::HalfToFloat(h);
        }
        else
            std::memcpy(&out[c], p + element * 4, 4);
    }
}

// A channel that the destination has but the source lacks is written as 1, colour included; this
// differs from Decode8, where absent colour is 0.
inline void WriteFloatPixel(uint32_t format, uint8_t* p, const float in[4], const bool present[4])
{
    const PixelFormatDescriptor& d = Desc(format);
    const bool half = (d.flags & kPixelHalf) != 0;
    for (int c = 0; c < 4; ++c)
    {
        if (!d.masks[c])
            continue;
        const int element = d.topBits[c];
        if (half)
        {
            // 0x3C00 is 1.0 as a half.
            const uint16_t h = present[c] ? Blitter::FloatToHalf(in[c]) : (uint16_t)0x3C00;
            std::memcpy(p + element * 2, &h, 2);
        }
        else
        {
            const float v = present[c] ? in[c] : 1.0f;
            std::memcpy(p + element * 4, &v, 4);
        }
    }
}

// NaN fails both comparisons and becomes 0 (clamping would pass it on, and casting NaN is undefined).
inline uint8_t FloatToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    // Adding 0.5 rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
    return (uint8_t)(uint32_t)(v * 255.0f + 0.5f);
}

// Integer sources whose channels are whole bytes are read as they are; the rest go through BGRA32.
bool HasByteChannels(uint32_t format)
{
    // RGBA32 and A8 are not listed and so take the BGRA32 route, which keeps their 8-bit values.
    // On that route A8 arrives with colour 0, not as absent channels.
    switch (format)
    {
    case kPixelFormatL8:
    case kPixelFormatBGR24:
    case kPixelFormatRGB24:
    case kPixelFormatBGRA32:
    case kPixelFormatARGB32:
    case kPixelFormatABGR32:
        return true;
    default:
        return false;
    }
}

// Works on the shared area. A source without directly readable bytes is first converted as a whole
// to a tight BGRA32 image, and the loop then reads either image through the same descriptor.
void ConvertIntegerToFloat(const BlitterImage& destination, const BlitterImage& source)
{
    const uint64_t rows = std::min(destination.height, source.height);
    const uint64_t count = std::min(destination.width, source.width);
    const uint32_t db = Desc(destination.format).BytesPerPixel();
    BlitterImage byteSource = source;
    TempBlock temp(0);
    if (!HasByteChannels(source.format))
    {
        const ConvertRowFunc convert = GetConverter(source.format, kPixelFormatBGRA32);
        if (!convert)
            return;
        // Four bytes per pixel of the shared area. TempBlock owns the memory from here on, so the
        // later returns free it.
        temp.data = new (std::nothrow) uint8_t[count * rows * 4 + 4];
        if (!temp.data)
            return;
        byteSource = {count, rows, count * 4, kPixelFormatBGRA32, temp.data};
        ConvertRows(byteSource, source, convert);
    }
    const PixelFormatDescriptor& s = Desc(byteSource.format);
    const uint32_t sb = s.BytesPerPixel();
    for (uint64_t y = 0; y < rows; ++y)
    {
        const uint8_t* in = byteSource.pixels + y * byteSource.rowBytes;
        uint8_t* out = destination.pixels + y * destination.rowBytes;
        for (uint64_t i = 0; i < count; ++i, in += sb, out += db)
        {
            float value[4] = {};
            bool present[4];
            for (int c = 0; c < 4; ++c)
            {
                // topBits / 8 is the byte that holds the channel: red in BGRA32 has top bit 23, so
                // byte 2. The factor is 1/255, which takes 255 to about 1.0.
                present[c] = s.masks[c] != 0;
                if (present[c])
                    value[c] = (float)in[s.topBits[c] / 8] * 0.003921569f;
            }
            // The descriptor knows luminance only as blue, so it is spread to red and green. Alpha
            // stays absent and is written as 1.
            if (byteSource.format == kPixelFormatL8)
            {
                value[0] = value[1] = value[2];
                present[0] = present[1] = true;
            }
            WriteFloatPixel(destination.format, out, value, present);
        }
    }
}

// The mirror of ConvertIntegerToFloat: bytes are written straight into the destination if its
// channels allow it, otherwise into a BGRA32 image that is converted at the end.
void ConvertFloatToInteger(const BlitterImage& destination, const BlitterImage& source)
{
    const uint64_t rows = std::min(destination.height, source.height);
    const uint64_t count = std::min(destination.width, source.width);
    const uint32_t sb = Desc(source.format).BytesPerPixel();
    BlitterImage byteDestination = destination;
    TempBlock temp(0);
    ConvertRowFunc convert = nullptr;
    // L8 has a whole byte but needs a weighted sum of three colours, which only the converter from
    // BGRA32 computes.
    if (!HasByteChannels(destination.format) || destination.format == kPixelFormatL8)
    {
        convert = GetConverter(kPixelFormatBGRA32, destination.format);
        if (!convert)
            return;
        temp.data = new (std::nothrow) uint8_t[count * rows * 4 + 4];
        if (!temp.data)
            return;
        byteDestination = {count, rows, count * 4, kPixelFormatBGRA32, temp.data};
    }
    const PixelFormatDescriptor& d = Desc(byteDestination.format);
    const uint32_t db = d.BytesPerPixel();
    for (uint64_t y = 0; y < rows; ++y)
    {
        const uint8_t* in = source.pixels + y * source.rowBytes;
        uint8_t* out = byteDestination.pixels + y * byteDestination.rowBytes;
        for (uint64_t i = 0; i < count; ++i, in += sb, out += db)
        {
            float value[4] = {};
            bool present[4];
            ReadFloatPixel(source.format, in, value, present);
            // Channels missing in the source become 255: a source with red alone gives full green,
            // blue and alpha.
            for (int c = 0; c < 4; ++c)
                if (d.masks[c])
                    out[d.topBits[c] / 8] = present[c] ? FloatToByte(value[c]) : 255;
        }
    }
    // Runs after the loop, when the temporary image is complete.
    if (convert)
        ConvertRows(destination, byteDestination, convert);
}

// Also serves the half formats. Going through four floats in r, g, b, a order handles a change of
// precision and of element order together.
void ConvertFloatToFloat(const BlitterImage& destination, const BlitterImage& source)
{
    const uint64_t rows = std::min(destination.height, source.height);
    const uint64_t count = std::min(destination.width, source.width);
    const uint32_t sb = Desc(source.format).BytesPerPixel();
    const uint32_t db = Desc(destination.format).BytesPerPixel();
    for (uint64_t y = 0; y < rows; ++y)
    {
        const uint8_t* in = source.pixels + y * source.rowBytes;
        uint8_t* out = destination.pixels + y * destination.rowBytes;
        for (uint64_t i = 0; i < count; ++i, in += sb, out += db)
        {
            float value[4] = {};
            bool present[4];
            ReadFloatPixel(source.format, in, value, present);
            WriteFloatPixel(destination.format, out, value, present);
        }
    }
}

// Converts without scaling, over the area both images share. If two integer formats have no
// converter between them, nothing is written.
void ConvertAny(const BlitterImage& destination, const BlitterImage& source)
{
    const bool sourceFloat = IsFloatOrHalf(source.format);
    const bool destinationFloat = IsFloatOrHalf(destination.format);
    // Tested first, so equal formats are copied bit for bit, including those without a converter.
    if (source.format == destination.format)
        CopyRows(destination, source);
    else if (sourceFloat && destinationFloat)
        ConvertFloatToFloat(destination, source);
    else if (destinationFloat)
        ConvertIntegerToFloat(destination, source);
    else if (sourceFloat)
        ConvertFloatToInteger(destination, source);
    else if (ConvertRowFunc convert = GetConverter(source.format, destination.format))
        ConvertRows(destination, source, convert);
}

// Expects both images to have four floats per pixel in the same channel order, which ScaleFloat
// ensures; the order itself does not matter, since elements are blended one by one. Positions and
// edge handling match ScaleInteger in bilinear mode.
void BilinearFloatKernel(const BlitterImage& destination, const BlitterImage& source)
{
    const Steps xs = ComputeSteps(source.width, destination.width, 2);
    const Steps ys = ComputeSteps(source.height, destination.height, 2);
    uint32_t yPosition = ys.start;
    for (uint64_t row = 0; row < destination.height; ++row, yPosition += ys.step)
    {
        const uint64_t y0 = std::min<uint64_t>(yPosition >> 16, source.height - 1);
        const uint64_t y1 = y0 + 1 < source.height ? y0 + 1 : y0;
        // The rows are read as floats in place, so pixels and rowBytes must keep them aligned for
        // float.
        const float* r0 = (const float*)(source.pixels + y0 * source.rowBytes);
        const float* r1 = (const float*)(source.pixels + y1 * source.rowBytes);
        float* out = (float*)(destination.pixels + row * destination.rowBytes);
        const float fy = (float)(yPosition & 0xFFFF) / 65536.0f;
        uint32_t x = xs.start;
        for (uint64_t i = 0; i < destination.width; ++i, x += xs.step, out += 4)
        {
            const uint64_t x0 = x >> 16;
            const uint64_t x1 = std::min<uint64_t>(x0 + 1, source.width - 1);
            const float fx = (float)(x & 0xFFFF) / 65536.0f;
            for (int c = 0; c < 4; ++c)
                out[c] = (r0[x0 * 4 + c] * (1 - fx) + r0[x1 * 4 + c] * fx) * (1 - fy) +
                         (r1[x0 * 4 + c] * (1 - fx) + r1[x1 * 4 + c] * fx) * fy;
        }
    }
}

// Blends in the float format of whichever side has one. It takes no mode, so a nearest request for
// a float image is blended too. Integer sides are converted whole, before or after the blend.
void ScaleFloat(const BlitterImage& destination, const BlitterImage& source)
{
    const uint32_t sourceWork = IsFloatOrHalf(source.format) ? source.format : destination.format;
    const uint32_t destinationWork = IsFloatOrHalf(destination.format) ? destination.format : source.format;
    // Differs only when both sides are float or half in different formats, since an integer side
    // takes over the other's format.
    if (sourceWork != destinationWork)
    {
        ErrorString("Bilinear floating-point blitter is not supported for different pixel formats");
        return;
    }
    if (sourceWork != kPixelFormatRGBAFloat && sourceWork != kPixelFormatARGBFloat)
    {
        ErrorString("Bilinear floating-point blitter is only supported for RGBA float formats");
        return;
    }
    BlitterImage scaledSource = source;
    TempBlock sourceTemp(0);
    if (!IsFloatOrHalf(source.format))
    {
        // Four floats of 4 bytes make 16 bytes per pixel.
        sourceTemp.data = new (std::nothrow) uint8_t[source.width * source.height * 16 + 16];
        if (!sourceTemp.data)
            return;
        scaledSource = {source.width, source.height, source.width * 16, sourceWork, sourceTemp.data};
        ConvertIntegerToFloat(scaledSource, source);
    }
    if (IsFloatOrHalf(destination.format))
    {
        BilinearFloatKernel(destination, scaledSource);
        return;
    }
    // Blends at full float precision first; clamping and rounding to bytes happen once, in the
    // final conversion.
    TempBlock destinationTemp(destination.width * destination.height * 16 + 16);
    if (!destinationTemp.data)
        return;
    const BlitterImage scaled = {destination.width, destination.height, destination.width * 16, sourceWork,
                                 destinationTemp.data};
    BilinearFloatKernel(scaled, scaledSource);
    ConvertFloatToInteger(destination, scaled);
}
} // namespace

// Returns a reference into the constant table, valid for the whole run. An unknown format gets the
// all-zero entry 0.
const PixelFormatDescriptor& GetPixelFormatDescriptor(uint32_t pixelFormat)
{
    return Desc(pixelFormat);
}

// The case numbers are the stored texture format values and differ from the pixel format values,
// so a format must pass through here before it is used in a BlitterImage.
PixelFormat TextureFormatToPixelFormat(TextureFormat format)
{
    switch (format)
    {
    case 1:
        return kPixelFormatA8;
    case 2:
        return kPixelFormatARGB4444;
    case 3:
        return kPixelFormatRGB24;
    case 4:
        return kPixelFormatRGBA32;
    case 5:
        return kPixelFormatARGB32;
    case 6:
        return kPixelFormatARGBFloat;
    case 7:
        return kPixelFormatRGB565;
    case 8:
        return kPixelFormatBGR24;
    case 13:
        return kPixelFormatRGBA4444;
    case 14:
        return kPixelFormatBGRA32;
    case 15:
        return kPixelFormatRHalf;
    case 16:
        return kPixelFormatRGHalf;
    case 17:
        return kPixelFormatRGBAHalf;
    case 18:
        return kPixelFormatRFloat;
    case 19:
        return kPixelFormatRGFloat;
    case 20:
        return kPixelFormatRGBAFloat;
    case 21:
        return kPixelFormatGR16;
    case 23:
        return kPixelFormatRGBFloat;
    case 1000:
        return kPixelFormatABGR32;
    // Formats without a pixel layout here give kPixelFormatNone, which Blit, Clear and
    // FlipVertical turn away.
    default:
        return kPixelFormatNone;
    }
}

namespace Blitter
{
float HalfToFloat(uint16_t half)
{
    return GetHalfTables().toFloat[half];
}

// Converts by exponent range: most values use the base table, and the cases below deal with
// infinity and NaN, values near or above the half maximum, and subnormals. Ties round away from
// zero.
uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // Both zeros become plain 0, so the sign of -0 is dropped.
    if ((bits & 0x7FFFFFFFu) == 0)
        return 0;
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    const uint16_t base = GetHalfTables().base[bits >> 23];
    // Adding 0x1000 rounds the 13 dropped bits. A carry out of the mantissa moves into the
    // exponent correctly: just below 2.0 the mantissa part is 0x400, and 0x3C00 + 0x400 = 0x4000,
    // which is 2.0.
    if (base != 0)
        return (uint16_t)(base + ((mantissa + 0x1000) >> 13));
    // Infinity has mantissa 0 and becomes 0x7C00; a NaN keeps the top 10 bits of its mantissa.
    if (exponent == 255)
    {
        const uint32_t payload = mantissa >> 13;
        return (uint16_t)(sign | 0x7C00u | payload);
    }
    // The base table has dealt with exponents up to 141, so 142 and above arrive here. 65504 gives
    // 0x7BFF, the largest half, while 65520 rounds up to 0x7C00.
    if (exponent > 112)
    {
        // Half exponent 30 and above: round, then saturate to infinity.
        const uint32_t half = ((exponent - 112) << 10) + ((mantissa + 0x1000) >> 13);
        return (uint16_t)(sign | (half >= 0x7C00u ? 0x7C00u : half));
    }
    if (exponent >= 102)
    {
        // Makes the implicit leading bit explicit and shifts it into subnormal position. Exponent
        // 103 shifts by 10 and gives 0x2000, which ends as 1, or 2^-24.
        uint32_t shifted = (mantissa | 0x800000) >> (113 - exponent);
        // Bit 0x1000 is the highest one about to be dropped, so adding 0x2000 raises the result by
        // one. This lets 2^-25, with exponent 102, round up to the smallest half.
        if (shifted & 0x1000)
            shifted += 0x2000;
        return (uint16_t)(sign | (shifted >> 13));
    }
    // Too small even for a subnormal; the result is 0 without a sign.
    return 0;
}

uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b)
{
    return Lum(r, g, b);
}

// Mode 1 scales by nearest and mode 2 by bilinear. Any other mode does not scale: the shared top
// left area is converted and the rest of the destination stays as it was.
void Blit(const BlitterImage& destination, const BlitterImage& source, int32_t mode)
{
    if (destination.IsEmpty() || source.IsEmpty())
        return;
    if (source.format >= kPixelFormatCount || destination.format >= kPixelFormatCount ||
        source.format == kPixelFormatNone || destination.format == kPixelFormatNone)
        return;
    const bool scale = (mode == 1 || mode == 2) &&
                       (source.width != destination.width || source.height != destination.height);
    if (!scale)
        ConvertAny(destination, source);
    else if (IsFloatOrHalf(source.format) || IsFloatOrHalf(destination.format))
        ScaleFloat(destination, source);
    else
        ScaleInteger(destination, source, mode);
}

// Clips the source rectangle placed at x, y against the destination, either of which may be
// negative. A 10-wide source at x = -3 on a 5-wide destination gives left 0 and right 5, and
// reading starts at source column 3.
void BlitAt(const BlitterImage& destination, int64_t x, int64_t y, const BlitterImage& source)
{
    if (destination.IsEmpty() || source.IsEmpty())
        return;
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(x + (int64_t)source.width, (int64_t)destination.width);
    const int64_t bottom = std::min<int64_t>(y + (int64_t)source.height, (int64_t)destination.height);
    if (right <= left || bottom <= top)
        return;
    BlitterImage to = destination, from = source;
    to.width = from.width = (uint64_t)(right - left);
    to.height = from.height = (uint64_t)(bottom - top);
    // The views keep the full images' rowBytes, so stepping down a row still works from an offset
    // start.
    to.pixels +=
        (uint64_t)top * destination.rowBytes + (uint64_t)left * Desc(destination.format).BytesPerPixel();
    from.pixels +=
        (uint64_t)(top - y) * source.rowBytes + (uint64_t)(left - x) * Desc(source.format).BytesPerPixel();
    // Both views have the same size now, so mode 0 converts exactly the clipped area.
    Blit(to, from, 0);
}

// Fills with one colour, packed once for the format. Bit 0 of channelMask enables colour and bit 1
// alpha; channels not enabled keep their old pixels.
void Clear(const BlitterImage& image, PackedColorRGBA color, uint32_t channelMask)
{
    if (image.IsEmpty() || image.format == kPixelFormatNone || image.format >= kPixelFormatCount)
        return;
    if (IsFloatOrHalf(image.format))
    {
        ErrorString("Clearing float images not supported in player");
        return;
    }
    const PixelFormatDescriptor& d = Desc(image.format);
    const uint8_t components[4] = {color.r, color.g, color.b, color.a};
    uint32_t value = 0;
    uint32_t writeMask = 0;
    for (int c = 0; c < 4; ++c)
    {
        if (!d.masks[c])
            continue;
        uint32_t component = components[c];
        // L8 stores its value under the blue mask, so blue is replaced by the luminance.
        if (image.format == kPixelFormatL8 && c == 2)
            component = Lum(color.r, color.g, color.b);
        // Puts the component's top bit at bit 31, then moves it down to the channel's top bit. For
        // RGB565 red, 0xFF000000 >> 16 = 0xFF00, and the mask leaves 0xF800.
        value |= ((component << 24) >> (31 - d.topBits[c])) & d.masks[c];
        if ((c < 3 && (channelMask & 1)) || (c == 3 && (channelMask & 2)))
            writeMask |= d.masks[c];
    }
    const uint32_t bytes = d.BytesPerPixel();
    if (bytes < 1 || bytes > 4)
        return;
    for (uint64_t y = 0; y < image.height; ++y)
    {
        uint8_t* p = image.pixels + y * image.rowBytes;
        // Each pixel is read, merged and written back, which is what preserves the bits outside
        // writeMask.
        for (uint64_t i = 0; i < image.width; ++i, p += bytes)
            StorePixel(p, bytes, (value & writeMask) | (LoadPixel(p, bytes) & ~writeMask));
    }
}

// Swaps rows in place from both ends towards the middle, so no temporary row is needed. With an
// odd height the middle row stays where it is.
void FlipVertical(const BlitterImage& image)
{
    if (image.IsEmpty() || image.format == kPixelFormatNone || image.format >= kPixelFormatCount)
        return;
    const uint32_t bytes = Desc(image.format).BytesPerPixel();
    if (!IsFloatOrHalf(image.format) && (bytes < 1 || bytes > 4))
        return;
    // The bytes of actual pixels, not the distance between rows held in image.rowBytes; padding is
    // left unswapped.
    const uint64_t rowBytes = bytes * image.width;
    for (uint64_t i = 0, j = image.height - 1; i < j; ++i, --j)
        std::swap_ranges(image.pixels + i * image.rowBytes, image.pixels + i * image.rowBytes + rowBytes,
                         image.pixels + j * image.rowBytes);
}
} // namespace Blitter
