#pragma once
// Triangle strips of 16-bit indices as triangle lists.
#include <cstdint>

// The strip's triangles whose three indices differ; 0 below three indices.
int32_t CountStripTriangles(const uint16_t* indices, int32_t count);
// Writes 3 x CountStripTriangles indices: every odd position swaps its first two indices so that the
// winding stays the same; degenerate triangles are skipped but keep their place in that rule.
void ConvertStripToTriangleList(const uint16_t* indices, int32_t count, uint16_t* out);
