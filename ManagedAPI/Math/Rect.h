#pragma once
// VexelEngine.Rect: x (left), y (top), width and height; the hit areas of widgets and touch controls.
#include <cstdint>

#include "ManagedAPI/Math/FloatRules.h"
#include "ManagedAPI/Math/Vectors.h"

namespace VexelEngine
{
struct Rect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float inX, float inY, float inWidth, float inHeight)
        : x(inX), y(inY), width(inWidth), height(inHeight)
    {
    }

    float GetX() const { return x; }
    void SetX(float value) { x = value; }
    float GetY() const { return y; }
    void SetY(float value) { y = value; }
    float GetWidth() const { return width; }
    void SetWidth(float value) { width = value; }
    float GetHeight() const { return height; }
    void SetHeight(float value) { height = value; }

    float GetXMin() const { return x; }
    float GetYMin() const { return y; }
    float GetXMax() const { return x + width; }
    float GetYMax() const { return y + height; }

    // Left and top edges belong to the rectangle, right and bottom ones do not; a negative size
    // contains nothing.
    bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    bool ContainsVector3(Vector3 p) const
    {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }

    int32_t GetHashCode() const
    {
        return FloatHash(x) ^ (FloatHash(width) << 2) ^ (FloatHash(y) >> 2) ^ (FloatHash(height) >> 1);
    }
    bool Equals(zeptoc::Object* other) const;
    zeptoc::Ref<zeptoc::String> ToString() const;
};
} // namespace VexelEngine
