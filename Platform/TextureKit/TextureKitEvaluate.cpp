/*
 * Evaluates texture nodes row by row into RGBA floats and turns the results into 8-bit RGBA with
 * optional mip levels. ResolveParams comes first, because both NodeSourceRows and EvaluateNodeRows
 * work from its flat array: the former says which source rows must be ready, the latter reads them
 * and fills the node's own. WriteRGBA8Rows then converts an output's rows to bytes, and
 * WriteRGBA8Mips may follow once the whole of level 0 is written. Nothing is kept between calls,
 * so ForRowBands can split the row work over threads as long as the bands write separate rows.
 */
#include "Platform/TextureKit/TextureKitEvaluate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace TextureKit
{
namespace
{
// Negative values count up from the cell below: -0.25 gives 0.75. A tiny negative value can round
// to exactly 1, which the offset code takes care of by wrapping its result.
float Fract(float v)
{
    return v - std::floor(v);
}

// The % operator keeps the sign of v, so the remainder is lifted into [0, n): Wrap(-1, 8) is 7. n
// must be positive.
int32_t Wrap(int32_t v, int32_t n)
{
    const int32_t m = v % n;
    return m < 0 ? m + n : m;
}

// NaN fails both comparisons and comes out unchanged, so a caller that may hold one has to test
// for it first.
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// A lattice value in [0, 1) from the cell and the seed.
float Lattice(int32_t x, int32_t y, int32_t seed)
{
    // The mixing is done in unsigned arithmetic, where overflow wraps by definition; signed
    // products would be undefined.
    uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)y * 0xd8163841u ^ (uint32_t)seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and stays below 1.
    return (float)(h & 0xFFFFFFu) / 16777216.0f;
}

// Smooth value noise over `cells` cells per side, tiling.
float ValueNoise(float u, float v, int32_t cells, int32_t seed)
{
    // Blends the four lattice values around the point, with weights that flatten out at the cell
    // borders so no creases show. At u = 0.9 with 4 cells, x is 3.6: cell 3, fraction 0.6, weight
    // 0.648. The right neighbour, cell 4, wraps to cell 0, which is what makes the right edge meet
    // the left.
    const float x = u * (float)cells, y = v * (float)cells;
    const int32_t ix = (int32_t)std::floor(x), iy = (int32_t)std::floor(y);
    const float fx = x - (float)ix, fy = y - (float)iy;
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const int32_t x0 = Wrap(ix, cells), x1 = Wrap(ix + 1, cells), y0 = Wrap(iy, cells),
                  y1 = Wrap(iy + 1, cells);
    const float a = Lattice(x0, y0, seed), b = Lattice(x1, y0, seed), c = Lattice(x0, y1, seed),
                d = Lattice(x1, y1, seed);
    const float top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

// The result is at least 1, which keeps Wrap's divisor in ValueNoise from being zero, and `most`
// bounds the cell counts and octave loops.
int32_t CellCount(float v, int32_t most)
{
    const int32_t n = FloatToInt(v);
    return n < 1 ? 1 : (n > most ? most : n);
}
} // namespace

void ResolveParams(const Node& node, const std::vector<Input>& inputs, float out[kMaxNodeParams])
{
    // Slots the node does not use become 0, so the whole array is defined whatever the kind.
    for (uint32_t i = 0; i < kMaxNodeParams; ++i)
        out[i] = i < node.params.size() ? node.params[i] : 0.0f;
    // An image node's binding names a picture and not numbers.
    if (node.kind == kNodeImage)
        return;
    // Applied after the stored values, so an input's current value replaces the default the
    // compiler copied there.
    for (const Binding& b : node.bindings)
    {
        const Input& in = inputs[b.input];
        const int32_t count = ComponentCount(in.type);
        for (int32_t c = 0; c < count && b.param + c < (int32_t)kMaxNodeParams; ++c)
            out[b.param + c] = in.value[c];
    }
}

namespace
{
// The whole rows the offset node moves its source by (down), from its resolved params; a value that
// is no number moves nothing.
int32_t OffsetRows(const float* p, int32_t height)
{
    const float dy = std::isfinite(p[1]) ? Fract(p[1]) : 0.0f;
    // Height 8 with an offset of 0.25 gives 2 rows, and -0.25 gives 6, the same position modulo
    // the height.
    return (int32_t)std::floor(dy * (float)height);
}
} // namespace

// `first` and `rows` go in as the node's own rows and come out as its sources'. For a normal map
// of height 16, rows 0 to 3 come in as (0, 4) and leave as (15, 6): rows 15, 0, 1, 2, 3 and 4. A
// change to the rows EvaluateNodeRows reads has to be made here too.
void NodeSourceRows(const Node& node, const float* params, int32_t height, int32_t& first, int32_t& rows)
{
    if (node.kind == kNodeNormalMap)
    {
        first -= 1;
        rows += 2;
    }
    else if (node.kind == kNodeOffset)
        first -= OffsetRows(params, height);
    // A range that covers the height is cut to one full pass from row 0, so that no row is named
    // twice.
    if (rows >= height)
    {
        first = 0;
        rows = height;
        return;
    }
    first = Wrap(first, height);
}

// `src` must hold the windows the kind reads: three for blend, one for levels, colorize, normalmap
// and offset. `p` must be the array ResolveParams filled, as slots are read without a check.
void EvaluateNodeRows(const Node& node, const float* p, const std::vector<RowWindow>& src,
                      const ImageDescription* image, const EvaluateSize& size, float* out,
                      const int32_t* outSlots, int32_t y0, int32_t y1)
{
    const int32_t W = size.width, H = size.height;
    const float* s0 = nullptr;
    const float* s1 = nullptr;
    const float* s2 = nullptr;
    for (int32_t y = y0; y < y1; ++y)
    {
        // Sampled at pixel centres: a height of 4 gives 0.125, 0.375, 0.625 and 0.875.
        const float v = ((float)y + 0.5f) / (float)H;
        float* row = out + (size_t)(outSlots != nullptr ? outSlots[y] : y) * W * 4;
        // The sources' rows the node reads at y.
        if (node.kind == kNodeBlend)
            s0 = src[0].Row(y), s1 = src[1].Row(y), s2 = src[2].Row(y);
        else if (node.kind == kNodeLevels || node.kind == kNodeColorize)
            s0 = src[0].Row(y);
        else if (node.kind == kNodeNormalMap)
            s0 = src[0].Row(y), s1 = src[0].Row(Wrap(y - 1, H)), s2 = src[0].Row(Wrap(y + 1, H));
        else if (node.kind == kNodeOffset)
            s0 = src[0].Row(Wrap(y - OffsetRows(p, H), H));
        for (int32_t x = 0; x < W; ++x)
        {
            const float u = ((float)x + 0.5f) / (float)W;
            float* o = row + (size_t)x * 4;
            const size_t at = (size_t)x * 4;
            switch (node.kind)
            {
            case kNodeColor:
                o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = p[3];
                break;
            case kNodeGradient:
            {
                const float t = p[0] >= 0.5f ? v : u;
                o[0] = o[1] = o[2] = t, o[3] = 1.0f;
                break;
            }
            case kNodeChecker:
            {
                const int32_t n = CellCount(p[0], 4096);
                // The parity of column plus row: with n = 2, the point (0.75, 0.25) lies in column
                // 1, row 0 and is white.
                const float c = (float)((((int32_t)(u * (float)n)) + ((int32_t)(v * (float)n))) & 1);
                o[0] = o[1] = o[2] = c, o[3] = 1.0f;
                break;
            }
            case kNodeBricks:
            {
                const int32_t cols = CellCount(p[0], 4096), rows = CellCount(p[1], 4096);
                // A brick has mortar on both sides, so half the width goes to each: 0.1 leaves
                // 0.05 at either edge. NaN is turned into 0 here because Clamp01 would let it
                // through.
                const float mortar = Clamp01(std::isnan(p[2]) ? 0.0f : p[2]) * 0.5f;
                const int32_t r = (int32_t)(v * (float)rows);
                // Odd rows are shifted by half a brick.
                const float fu = Fract(u * (float)cols + ((r & 1) != 0 ? 0.5f : 0.0f));
                const float fv = Fract(v * (float)rows);
                const float c =
                    (fu > mortar && fu < 1.0f - mortar && fv > mortar && fv < 1.0f - mortar) ? 1.0f : 0.0f;
                o[0] = o[1] = o[2] = c, o[3] = 1.0f;
                break;
            }
            case kNodeNoise:
            {
                const float n = ValueNoise(u, v, CellCount(p[0], 4096), size.seed);
                o[0] = o[1] = o[2] = n, o[3] = 1.0f;
                break;
            }
            case kNodeFbm:
            {
                const int32_t cells = CellCount(p[0], 4096), octaves = CellCount(p[1], 8);
                float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
                for (int32_t k = 0; k < octaves; ++k)
                {
                    // Octaves double the cell count and halve the weight. The shift stays within
                    // int, as 4096 << 7 is 524288, and the changed seed keeps the octaves from
                    // sharing one lattice.
                    sum += amplitude * ValueNoise(u, v, std::min(cells << k, 1 << 20), size.seed + k * 7919);
                    total += amplitude;
                    amplitude *= 0.5f;
                }
                // Dividing by the weights used keeps the range whatever the octave count; three
                // octaves add up to 0.875.
                const float n = sum / total;
                o[0] = o[1] = o[2] = n, o[3] = 1.0f;
                break;
            }
            case kNodeBlend:
            {
                // The third source's red channel is the mask: 0 keeps the first source, 1 the
                // second. It is not clamped, so values outside that range extrapolate.
                const float m = s2[at];
                for (int c = 0; c < 4; ++c)
                    o[c] = s0[at + c] + (s1[at + c] - s0[at + c]) * m;
                break;
            }
            case kNodeLevels:
            {
                for (int c = 0; c < 3; ++c)
                {
                    const float span = p[1] - p[0];
                    // With p = 0.2, 0.6, 0, 1 an input of 0.4 becomes 0.5. A negative span works
                    // too and inverts the ramp; a zero span becomes a hard step at p[0] in place
                    // of a division by zero.
                    const float t = span != 0.0f ? Clamp01((s0[at + c] - p[0]) / span)
                                                 : (s0[at + c] >= p[0] ? 1.0f : 0.0f);
                    o[c] = p[2] + t * (p[3] - p[2]);
                }
                o[3] = s0[at + 3];
                break;
            }
            case kNodeColorize:
            {
                const float* s = s0 + at;
                // The weights add up to 1, so white gives 1 and lands on the second colour, p[4]
                // to p[7].
                const float l = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
                for (int c = 0; c < 4; ++c)
                    o[c] = p[c] + (p[4 + c] - p[c]) * l;
                break;
            }
            case kNodeNormalMap:
            {
                // The red channel serves as the height, and neighbours wrap so that the result
                // tiles like its source.
                const float l = s0[(size_t)Wrap(x - 1, W) * 4], r = s0[(size_t)Wrap(x + 1, W) * 4];
                const float d = s1[(size_t)x * 4], t = s2[(size_t)x * 4];
                // nz is fixed at 1, so the length is at least 1 and the divisions below cannot
                // meet a zero. Flat ground gives (0.5, 0.5, 1).
                const float nx = -(r - l) * p[0], ny = -(t - d) * p[0], nz = 1.0f;
                const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                o[0] = nx / length * 0.5f + 0.5f;
                o[1] = ny / length * 0.5f + 0.5f;
                o[2] = nz / length * 0.5f + 0.5f;
                o[3] = 1.0f;
                break;
            }
            case kNodeOffset:
            {
                // Whole pixels, wrapping; a value that is no number moves nothing.
                const float dx = std::isfinite(p[0]) ? Fract(p[0]) : 0.0f;
                // The pixel is fetched from the left, so the picture moves right: at width 8 and
                // 0.25, x = 0 reads column 6.
                const int32_t sx = Wrap(x - (int32_t)std::floor(dx * (float)W), W);
                std::memcpy(o, s0 + (size_t)sx * 4, 16);
                break;
            }
            case kNodeImage:
            {
                if (image == nullptr || image->rgba == nullptr || image->width <= 0 || image->height <= 0)
                {
                    o[0] = o[1] = o[2] = o[3] = 0.0f;
                    break;
                }
                // Outputs start at the bottom row, input images at the top one.
                const int64_t ix = (int64_t)x * image->width / W,
                              iy = (int64_t)(H - 1 - y) * image->height / H;
                const uint8_t* s = image->rgba + ((size_t)iy * image->width + (size_t)ix) * 4;
                for (int c = 0; c < 4; ++c)
                    o[c] = (float)s[c] / 255.0f;
                break;
            }
            default:
                o[0] = o[1] = o[2] = o[3] = 0.0f;
            }
        }
    }
}

// The size of the buffer the mip chain needs, with the same halving as WriteRGBA8Mips: 4 x 2 takes
// 32 + 8 + 4 = 44 bytes.
int64_t RGBA8ChainBytes(int32_t width, int32_t height, bool mipmaps)
{
    int64_t total = 0;
    for (int32_t w = width, h = height;; w = std::max(w / 2, 1), h = std::max(h / 2, 1))
    {
        total += (int64_t)w * h * 4;
        if (!mipmaps || (w == 1 && h == 1))
            break;
    }
    return total;
}

void WriteRGBA8Rows(const RowWindow& source, const Output& output, const std::vector<RowWindow>& channels,
                    int32_t y0, int32_t y1, uint8_t* out)
{
    // Through the channel map: straight, or v -> first + (second - first) * v when shuffled.
    const int32_t width = source.width;
    for (int32_t y = y0; y < y1; ++y)
    {
        const float* from[4];
        // A channel whose window has no data falls back to `source`, so a map may redirect just
        // some of the channels.
        for (int c = 0; c < 4; ++c)
            from[c] = (channels.size() == 4 && channels[c].data != nullptr ? channels[c] : source).Row(y);
        uint8_t* row = out + (size_t)y * width * 4;
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
            {
                const Output::Channel& ch = output.channels[c];
                // Without four windows the channel choice is ignored, yet a shuffled output still
                // gets its range below: first 1 and second 0 invert, so 0.25 becomes 0.75.
                float v = from[c][(size_t)x * 4 + (channels.size() == 4 ? ch.channel : c)];
                if (output.shuffled != 0)
                    v = ch.first + (ch.second - ch.first) * v;
                row[(size_t)x * 4 + c] = UnitToByte(v);
            }
    }
}

// Levels lie one after another without padding, and a level is averaged from the bytes of the one
// before it. Level 0 must therefore be complete, with no band still writing, before this is
// called.
int32_t WriteRGBA8Mips(int32_t width, int32_t height, bool mipmaps, uint8_t* out)
{
    int32_t levels = 1;
    uint8_t* previous = out;
    int32_t w = width, h = height;
    while (mipmaps && (w > 1 || h > 1))
    {
        const int32_t nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
        uint8_t* next = previous + (size_t)w * h * 4;
        for (int32_t y = 0; y < nh; ++y)
            for (int32_t x = 0; x < nw; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    // The clamp matters once a side is down to 1: for a 4 x 1 level y0 and y1 are
                    // both 0, and the single row is counted twice.
                    const int32_t x0 = std::min(x * 2, w - 1), x1 = std::min(x * 2 + 1, w - 1);
                    const int32_t y0 = std::min(y * 2, h - 1), y1 = std::min(y * 2 + 1, h - 1);
                    const int32_t sum =
                        previous[((size_t)y0 * w + x0) * 4 + c] + previous[((size_t)y0 * w + x1) * 4 + c] +
                        previous[((size_t)y1 * w + x0) * 4 + c] + previous[((size_t)y1 * w + x1) * 4 + c];
                    // Adding 2 rounds to nearest: a sum of 6 gives 2, where plain division would
                    // give 1.
                    next[((size_t)y * nw + x) * 4 + c] = (uint8_t)((sum + 2) / 4);
                }
        previous = next;
        w = nw, h = nh;
        ++levels;
    }
    return levels;
}

int32_t WriteRGBA8Chain(const float* source, const Output& output, const std::vector<const float*>& channels,
                        int32_t width, int32_t height, bool mipmaps, uint8_t* out)
{
    // The seed is a filler, as WholeImage uses nothing but the width.
    const EvaluateSize size{width, height, 0};
    std::vector<RowWindow> windows;
    // A null channel becomes an empty window, which WriteRGBA8Rows replaces with the source.
    if (channels.size() == 4)
        for (const float* channel : channels)
            windows.push_back(channel != nullptr ? WholeImage(channel, size) : RowWindow{});
    WriteRGBA8Rows(WholeImage(source, size), output, windows, 0, height, out);
    return WriteRGBA8Mips(width, height, mipmaps, out);
}

// `fn` runs on several threads at once with the same `user`, so what it writes must be confined to
// its own rows. A height of 0 still calls it once, with an empty range.
void ForRowBands(int32_t height, int32_t threads, void (*fn)(void* user, int32_t y0, int32_t y1), void* user)
{
    threads = std::max(1, std::min(threads, height));
    if (threads == 1)
    {
        fn(user, 0, height);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve((size_t)threads - 1);
    // Rounded up, so the bands cover the height: 10 rows on 4 threads give 3, 3, 3 and 1.
    const int32_t band = (height + threads - 1) / threads;
    for (int32_t t = 1; t < threads; ++t)
    {
        const int32_t y0 = t * band, y1 = std::min(height, y0 + band);
        // Rounding up can use the rows early: 5 rows on 4 threads make bands of 2, and the last
        // thread, starting at row 6, is not created.
        if (y0 < y1)
            workers.emplace_back([=] { fn(user, y0, y1); });
    }
    // The caller takes the first band itself, hence one worker fewer than `threads`.
    fn(user, 0, std::min(height, band));
    // Waiting here lets `user` point at the caller's own locals and means the rows are finished on
    // return.
    for (std::thread& worker : workers)
        worker.join();
}
} // namespace TextureKit
