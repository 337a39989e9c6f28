#pragma once
// Float colour (nominal range 0-1) and its 8-bit-per-channel packed form.
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/Core/Math/TransferMetaFlags.h"

struct ColorRGBA
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr ColorRGBA() = default;
    constexpr ColorRGBA(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    float* GetPtr() { return &r; }
    const float* GetPtr() const { return &r; }

    bool operator==(const ColorRGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const ColorRGBA& o) const { return !(*this == o); }

    static const char* GetTypeString() { return "ColorRGBA"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.AddMetaFlag(kMathMetaFlowMappingStyle);
        transfer.Transfer(r, "r", kMathMetaHideInEditor);
        transfer.Transfer(g, "g", kMathMetaHideInEditor);
        transfer.Transfer(b, "b", kMathMetaHideInEditor);
        transfer.Transfer(a, "a", kMathMetaHideInEditor);
    }
};

// Bytes r, g, b, a in that order in memory, in every byte order of the stored data.
struct PackedColorRGBA
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    constexpr PackedColorRGBA() = default;
    constexpr PackedColorRGBA(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA)
        : r(inR), g(inG), b(inB), a(inA)
    {
    }

    // Each channel clamped to 0-1 and rounded to the nearest byte; NaN gives 0.
    PackedColorRGBA& FromFloatColor(const ColorRGBA& color);

    // The four bytes as one word in memory order.
    uint32_t GetUInt32() const
    {
        uint32_t word;
        std::memcpy(&word, &r, sizeof(word));
        return word;
    }
    void SetUInt32(uint32_t word) { std::memcpy(&r, &word, sizeof(word)); }

    bool operator==(const PackedColorRGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const PackedColorRGBA& o) const { return !(*this == o); }

    static const char* GetTypeString() { return "ColorRGBA"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        uint32_t word = GetUInt32();
        transfer.Transfer(word, "rgba", kMathMetaHideInEditor);
        if constexpr (TransferFunction::IsReading())
        {
            // Not stored: the colour keeps its value.
            if (!transfer.DidReadLastField())
                return;
            // A reader of the other byte order reverses the word; the bytes are stored in r, g, b, a
            // order in both, so turn it back.
            if (transfer.GetFlags() & kMathTransferSwapEndian)
                word = SwapBytes32(word);
            SetUInt32(word);
        }
    }
};
static_assert(sizeof(PackedColorRGBA) == 4, "PackedColorRGBA is one 32-bit word");

inline uint8_t FloatChannelToByte(float v)
{
    if (!(v >= 0.0f))
        return 0;
    if (v > 1.0f)
        return 255;
    return (uint8_t)(uint32_t)(v * 255.0f + 0.5f);
}

inline PackedColorRGBA& PackedColorRGBA::FromFloatColor(const ColorRGBA& color)
{
    r = FloatChannelToByte(color.r);
    g = FloatChannelToByte(color.g);
    b = FloatChannelToByte(color.b);
    a = FloatChannelToByte(color.a);
    return *this;
}
