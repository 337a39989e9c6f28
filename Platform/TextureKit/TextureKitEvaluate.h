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

void EvaluateNodeRows(const Node& node, const float* params, const std::vector<const float*>& sources,
                      const ImageDescription* image, const EvaluateSize& size, float* out, int32_t y0,
                      int32_t y1);
// The node's parameters with its bindings filled from the input values (four floats an input).
void ResolveParams(const Node& node, const std::vector<Input>& inputs, float out[kMaxNodeParams]);
// Level 0 and, when mipmaps, the full chain of box-filtered levels; returns the level count.
int32_t WriteRGBA8Chain(const float* source, const Output& output,
                        const std::vector<const float*>& channelSources, int32_t width, int32_t height,
                        bool mipmaps, uint8_t* out);
int64_t RGBA8ChainBytes(int32_t width, int32_t height, bool mipmaps);
// Runs fn(y0, y1) over row bands on up to `threads` threads (the caller's included).
void ForRowBands(int32_t height, int32_t threads, void (*fn)(void* user, int32_t y0, int32_t y1), void* user);
} // namespace TextureKit
