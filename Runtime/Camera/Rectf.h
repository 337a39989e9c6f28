#pragma once
// A float rectangle (x, y from the bottom left, width, height) as cameras store their viewport.
#include "Runtime/Core/Math/TransferMetaFlags.h"

struct Rectf
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rectf() = default;
    constexpr Rectf(float inX, float inY, float inWidth, float inHeight)
        : x(inX), y(inY), width(inWidth), height(inHeight)
    {
    }
    float GetXMax() const { return x + width; }
    float GetYMax() const { return y + height; }
    bool operator==(const Rectf& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }

    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(x, "x", kMathMetaNone);
        transfer.Transfer(y, "y", kMathMetaNone);
        transfer.Transfer(width, "width", kMathMetaNone);
        transfer.Transfer(height, "height", kMathMetaNone);
    }
};

// A 32-bit layer mask stored as its own record.
struct BitField
{
    uint32_t m_Bits = 0xFFFFFFFFu;
    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Bits, "m_Bits", 0x400001);
    }
};
