#pragma once
// Colours by hue, saturation and value: the game picks its palettes and tints by hue and
// brightness. One full turn of hue is 1.
#include "ManagedAPI/Math/Colors.h"

namespace zeptoc
{
struct Image;
}

namespace Game
{
struct HsvColour
{
    float h = 0.0f;
    float s = 0.0f;
    float v = 0.0f;
    float a = 0.0f;

    HsvColour() = default;
    HsvColour(float inH, float inS, float inV, float inA) : h(inH), s(inS), v(inV), a(inA) {}
    HsvColour(float inH, float inS, float inV) : h(inH), s(inS), v(inV), a(1.0f) {}
    explicit HsvColour(VexelEngine::Color colour) : HsvColour(FromColour(colour)) {}

    // Hue wrapped once into 0..1, s and v clamped to 0..1; alpha 1.
    static VexelEngine::Color HsvToColour(float h, float s, float v);
    static VexelEngine::Color HsvaToColour(float h, float s, float v, float a);
    // Neither the wrap nor the clamping of s and v; the channels are still clamped at the end.
    static VexelEngine::Color HsvaToColourRaw(float h, float s, float v, float a);
    static VexelEngine::Color HsvToColourBright(float h, float s, float v);
    static HsvColour FromColour(VexelEngine::Color colour);
    static HsvColour Lerp(HsvColour from, HsvColour to, float t);

    VexelEngine::Color ToColour() const;
    zeptoc::Ref<zeptoc::String> ToString() const;
    static void LogSamples();
};

// The colour with its alpha replaced.
inline VexelEngine::Color WithAlpha(VexelEngine::Color colour, float alpha)
{
    return VexelEngine::Color(colour.r, colour.g, colour.b, alpha);
}

void RegisterHsvColour(zeptoc::Image* image);
} // namespace Game
