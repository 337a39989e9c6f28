#pragma once
// Two captures of the same frames from two devices compared off triangle edges: the rasterisations
// may cover pixel centres on shared edges differently (the Metal layer flips y in the vertex stage,
// which moves ties), so only pixels whose 3 x 3 neighbourhood in the reference is flat count.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Tests/Support/Picture.h"

namespace PictureDifference
{
// Flat: no channel of the 3 x 3 block around (x, y) spans more than `span` levels.
inline bool IsFlat(const Picture& p, int32_t x, int32_t y, int32_t span = 24)
{
    for (int32_t c = 0; c < 3; ++c)
    {
        int32_t lo = 255, hi = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
            {
                const uint8_t* q = p.At(x + dx, y + dy);
                if (q == nullptr)
                    return false;
                lo = std::min<int32_t>(lo, q[c]);
                hi = std::max<int32_t>(hi, q[c]);
            }
        if (hi - lo > span)
            return false;
    }
    return true;
}

struct Difference
{
    int32_t flatPixels = 0;
    int32_t worst = 0;
    // Flat pixels differing by more than the tolerance in some channel.
    int32_t over = 0;
};

// `reference` and `other` must have the same size.
inline Difference Compare(const Picture& reference, const Picture& other, int32_t tolerance,
                          int32_t span = 24)
{
    Difference d;
    for (int32_t y = 0; y < reference.height; ++y)
        for (int32_t x = 0; x < reference.width; ++x)
        {
            if (!IsFlat(reference, x, y, span))
                continue;
            ++d.flatPixels;
            const uint8_t* a = reference.At(x, y);
            const uint8_t* b = other.At(x, y);
            int32_t diff = 0;
            for (int32_t c = 0; c < 3; ++c)
                diff = std::max(diff, std::abs((int32_t)a[c] - (int32_t)b[c]));
            d.worst = std::max(d.worst, diff);
            if (diff > tolerance)
                ++d.over;
        }
    return d;
}
} // namespace PictureDifference
