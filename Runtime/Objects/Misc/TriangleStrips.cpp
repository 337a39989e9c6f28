/*
 * Counts the real triangles of an index strip and unpacks them into a list, using one shared test
 * for degenerate ones so that both functions agree.
 */
#include "Runtime/Objects/Misc/TriangleStrips.h"

namespace
{
inline bool Degenerate(uint16_t a, uint16_t b, uint16_t c)
{
    return a == b || b == c || a == c;
}
} // namespace

int32_t CountStripTriangles(const uint16_t* indices, int32_t count)
{
    int32_t triangles = 0;
    // Written as i + 2 < count so that counts below three skip the loop.
    for (int32_t i = 0; i + 2 < count; ++i)
        triangles += Degenerate(indices[i], indices[i + 1], indices[i + 2]) ? 0 : 1;
    return triangles;
}

// The strip 0 1 2 3 becomes 0 1 2 and 2 1 3.
void ConvertStripToTriangleList(const uint16_t* indices, int32_t count, uint16_t* out)
{
    for (int32_t i = 0; i + 2 < count; ++i)
    {
        const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (Degenerate(a, b, c))
            continue;
        if ((i & 1) == 0)
        {
            *out++ = a;
            *out++ = b;
        }
        else
        {
            *out++ = b;
            *out++ = a;
        }
        *out++ = c;
    }
}
