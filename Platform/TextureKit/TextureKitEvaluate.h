#pragma once
// The node functions: each fills rows [y0, y1) of its RGBA float buffer from its sources' full
// buffers. Pure functions of their arguments, so any split of the rows gives the same bytes.
#include <cstdint>
#include <vector>

#include "Platform/TextureKit/TextureKit.h"

namespace TextureKit
{
struct EvaluateSize
{
    int32_t width;
    int32_t height;
    int32_t seed;
};

// A node's result over some rows of the image: row y at buffer row slots[y], or at row y when slots is
// null (the whole image).
struct RowWindow
{
    const float* data = nullptr;
    const int32_t* slots = nullptr;
    int32_t width = 0;
    // Row y (0 <= y < height) of the image; it must be one the buffer holds.
    const float* Row(int32_t y) const
    {
        return data + (size_t)(slots != nullptr ? slots[y] : y) * (size_t)width * 4;
    }
};
inline RowWindow WholeImage(const float* data, const EvaluateSize& size)
{
    return {data, nullptr, size.width};
}

// Rows [y0, y1) (0 <= y0 <= y1 <= height) of the node into `out`, row y at out's row outSlots[y] (row
// y when null); the sources are read only at the rows NodeSourceRows names.
void EvaluateNodeRows(const Node& node, const float* params, const std::vector<RowWindow>& sources,
                      const ImageDescription* image, const EvaluateSize& size, float* out,
                      const int32_t* outSlots, int32_t y0, int32_t y1);
// The rows of its sources a node reads for rows [first, first + rows) of its own (counted modulo the
// height; rows past the height mean the whole image): the same rows, one more on each side (the normal
// map) or the rows moved by the offset (of the resolved params).
void NodeSourceRows(const Node& node, const float* params, int32_t height, int32_t& first, int32_t& rows);
// The node's parameters with its bindings filled from the input values (four floats an input).
void ResolveParams(const Node& node, const std::vector<Input>& inputs, float out[kMaxNodeParams]);
// Rows [y0, y1) of level 0 (out points at level 0) through the output's channel map; channels holds
// one window per channel, or is empty for the straight copy of `source`.
void WriteRGBA8Rows(const RowWindow& source, const Output& output, const std::vector<RowWindow>& channels,
                    int32_t y0, int32_t y1, uint8_t* out);
// The box-filtered levels after a finished level 0 when mipmaps; returns the level count.
int32_t WriteRGBA8Mips(int32_t width, int32_t height, bool mipmaps, uint8_t* out);
// Level 0 and, when mipmaps, the full chain of box-filtered levels; returns the level count.
int32_t WriteRGBA8Chain(const float* source, const Output& output,
                        const std::vector<const float*>& channelSources, int32_t width, int32_t height,
                        bool mipmaps, uint8_t* out);
int64_t RGBA8ChainBytes(int32_t width, int32_t height, bool mipmaps);
// Runs fn(y0, y1) over row bands on up to `threads` threads (the caller's included).
void ForRowBands(int32_t height, int32_t threads, void (*fn)(void* user, int32_t y0, int32_t y1), void* user);
} // namespace TextureKit
