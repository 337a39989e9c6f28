/*
 * Transforms interleaved vertices and multiplies matrix arrays, with a vector route and a scalar
 * route for the strided and matrix work. TransformVerticesStrided inspects the layout, then jumps
 * through a table of compiled kernels or hands the whole call to the portable loop. Matrices are
 * column-major: row r of column c sits at m[r + 4 * c], with the translation in m[12] to m[14].
 * Points add the translation and directions leave it out. No state is kept between calls, so the
 * output depends on the arguments alone.
 */
#include "Runtime/Mesh/VertexTransform.h"

#include <cstring>
#include <emmintrin.h>

#include "Runtime/Core/Math/Matrix3x3.h"

namespace
{
// The portable arithmetic, in the order the vector code uses per lane.
inline void Point(const float* m, const float* p, float* out)
{
    // The parentheses fix the rounding order: x and y products first, then z, then the
    // translation. Another grouping could change the last bit and break the match with
    // Columns::Point.
    for (int r = 0; r < 3; ++r)
        out[r] = ((m[r] * p[0] + m[4 + r] * p[1]) + m[8 + r] * p[2]) + m[12 + r];
}

// Leaves out m[12] to m[14], so moving an object does not alter its normals or tangents.
inline void Direction(const float* m, const float* d, float* out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = (m[r] * d[0] + m[4 + r] * d[1]) + m[8 + r] * d[2];
}

// Exact-size loads and stores: nothing outside the 12 bytes is touched.
inline __m128 Load3(const uint8_t* p)
{
    // Takes x and y in one unaligned 8-byte load that zeroes the upper half.
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p));
    const __m128 z = _mm_load_ss((const float*)(p + 8));
    // Joins the halves as (x, y, z, 0).
    return _mm_movelh_ps(xy, z);
}

inline void Store3(uint8_t* p, __m128 v)
{
    _mm_storel_epi64((__m128i*)p, _mm_castps_si128(v));
    // A single-lane store writes lane 0, so z is first moved down there. The fourth lane is
    // dropped, which keeps the write at 12 bytes.
    _mm_store_ss((float*)(p + 8), _mm_movehl_ps(v, v));
}

// A matrix held as four column registers. The loads are unaligned, so the matrix may start at any
// float address.
struct Columns
{
    __m128 c0, c1, c2, c3;
    explicit Columns(const float* m)
        : c0(_mm_loadu_ps(m)), c1(_mm_loadu_ps(m + 4)), c2(_mm_loadu_ps(m + 8)), c3(_mm_loadu_ps(m + 12))
    {
    }
    // The shuffles 0x00, 0x55 and 0xAA repeat x, y and z across the lanes, so each column is
    // scaled by one component. The fourth lane ends up with bottom-row terms that Store3 throws
    // away.
    __m128 Direction(__m128 v) const
    {
        __m128 r = _mm_mul_ps(c0, _mm_shuffle_ps(v, v, 0x00));
        r = _mm_add_ps(r, _mm_mul_ps(c1, _mm_shuffle_ps(v, v, 0x55)));
        return _mm_add_ps(r, _mm_mul_ps(c2, _mm_shuffle_ps(v, v, 0xAA)));
    }
    __m128 Point(__m128 v) const { return _mm_add_ps(Direction(v), c3); }
};

// One vector variant per (normals, tangents, copied words): no per-vertex branches on the layout.
template <bool kNormals, bool kTangents, int kCopyWords>
void TransformKernel(const uint8_t* begin, const uint8_t* end, const uint8_t* copy, const Matrix4x4f& matrix,
                     uint8_t* out, uint32_t stride, const uint8_t* tangents)
{
    // This one matrix serves positions, normals and tangents alike, which is why a request for an
    // inverse transpose cannot come here.
    const Columns m(matrix.m_Data);
    // One step moves all three inputs, so the copied data must have the same stride as the
    // vertices. The dispatcher checks this.
    for (const uint8_t* p = begin; p < end; p += stride, copy += stride, tangents += stride)
    {
        Store3(out, m.Point(Load3(p)));
        out += 12;
        if constexpr (kNormals)
        {
            // The normal is fixed at byte 12, directly behind the position; other offsets go to
            // the portable loop.
            Store3(out, m.Direction(Load3(p + 12)));
            out += 12;
        }
        if constexpr (kCopyWords > 0)
        {
            std::memcpy(out, copy, kCopyWords * 4);
            out += kCopyWords * 4;
        }
        if constexpr (kTangents)
        {
            // A tangent is four floats, so this 16-byte load stays inside it.
            const __m128 t = _mm_loadu_ps((const float*)tangents);
            Store3(out, m.Direction(t));
            // The w is carried over bit for bit, because Store3 wrote just the three transformed
            // components.
            std::memcpy(out + 12, tangents + 12, 4);
            out += 16;
        }
    }
}

typedef void (*TransformKernelFunction)(const uint8_t*, const uint8_t*, const uint8_t*, const Matrix4x4f&, uint8_t*,
                                        uint32_t, const uint8_t*);

template <bool kN, bool kT> constexpr TransformKernelFunction kGroup[6] = {
    &TransformKernel<kN, kT, 0>, &TransformKernel<kN, kT, 1>, &TransformKernel<kN, kT, 2>,
    &TransformKernel<kN, kT, 3>, &TransformKernel<kN, kT, 4>, &TransformKernel<kN, kT, 5>};

// Three rows of six: neither, normals, normals with tangents. Within a row the index is the number
// of copied words. The order must agree with the index sum in TransformVerticesStrided.
const TransformKernelFunction kTransformVerticesKernels[18] = {
    kGroup<false, false>[0], kGroup<false, false>[1], kGroup<false, false>[2], kGroup<false, false>[3],
    kGroup<false, false>[4], kGroup<false, false>[5], kGroup<true, false>[0],  kGroup<true, false>[1],
    kGroup<true, false>[2],  kGroup<true, false>[3],  kGroup<true, false>[4],  kGroup<true, false>[5],
    kGroup<true, true>[0],   kGroup<true, true>[1],   kGroup<true, true>[2],   kGroup<true, true>[3],
    kGroup<true, true>[4],   kGroup<true, true>[5]};
} // namespace

void TransformVerticesStridedPortable(uint8_t* output, const Matrix4x4f& matrix, uint32_t count,
                                      const uint8_t* positions, int32_t normalOffset, int32_t tangentOffset,
                                      uint32_t stride, const uint8_t* copySource, uint32_t copyBytes,
                                      uint32_t copyStride, uint32_t flags)
{
    // The normal matrix as a 4x4 with the same 3x3 part, so both paths share one arithmetic.
    Matrix4x4f normalMatrix = matrix;
    // Under uneven scale the plain matrix would tilt normals off the surface. A scale of (2, 1, 1)
    // gives normals the factors (0.5, 1, 1). The results are not normalised.
    if (flags & kTransformNormalsInverseTranspose)
    {
        Matrix3x3f inverse(matrix);
        inverse.InvertTranspose();
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                normalMatrix.m_Data[r + 4 * c] = inverse.Get(r, c);
    }
    // A null source means no copy, whatever copyBytes says. The division drops a partial word: 10
    // bytes copy as 2 words.
    const uint32_t copyWords = copySource != nullptr ? copyBytes / 4 : 0;
    for (uint32_t v = 0; v < count; ++v, positions += stride)
    {
        float in[4], result[3];
        std::memcpy(in, positions, 12);
        Point(matrix.m_Data, in, result);
        std::memcpy(output, result, 12);
        output += 12;
        if (normalOffset >= 0)
        {
            std::memcpy(in, positions + normalOffset, 12);
            Direction(normalMatrix.m_Data, in, result);
            std::memcpy(output, result, 12);
            output += 12;
        }
        if (copyWords > 0)
        {
            std::memcpy(output, copySource, copyWords * 4);
            output += copyWords * 4;
            // The copy source has its own stride here, so it may be a separate buffer.
            copySource += copyStride;
        }
        if (tangentOffset >= 0)
        {
            std::memcpy(in, positions + tangentOffset, 16);
            // Tangents lie along the surface, so they take the plain matrix even when normals take
            // the inverse transpose.
            Direction(matrix.m_Data, in, result);
            std::memcpy(output, result, 12);
            std::memcpy(output + 12, &in[3], 4);
            output += 16;
        }
    }
}

void TransformVerticesStrided(uint8_t* output, const Matrix4x4f& matrix, uint32_t count, const uint8_t* positions,
                              int32_t normalOffset, int32_t tangentOffset, uint32_t stride, const uint8_t* copySource,
                              uint32_t copyBytes, uint32_t copyStride, uint32_t flags)
{
    if (count == 0)
        return;
    const bool normals = normalOffset >= 0, tangents = tangentOffset >= 0;
    // The limit of 23 bytes gives at most 5 words, the largest kernel. With 24 the index would run
    // into the next row of the table.
    const bool vector = copyBytes <= 23 && (copySource == nullptr || copyStride == stride) && flags == 0 &&
                        (!tangents || normals) && (!normals || normalOffset == 12);
    if (!vector)
        return TransformVerticesStridedPortable(output, matrix, count, positions, normalOffset, tangentOffset, stride,
                                                copySource, copyBytes, copyStride, flags);
    const uint32_t words = copySource != nullptr ? copyBytes / 4 : 0;
    // Normals, tangents and 8 copied bytes give 2 + 12 = 14, the two-word kernel of the last row.
    const uint32_t entry = words + (tangents ? 12 : normals ? 6 : 0);
    // The cast to size_t keeps count * stride from wrapping at 32 bits. Without tangents,
    // positions merely fills the last argument and is not read as a tangent.
    kTransformVerticesKernels[entry](positions, positions + (size_t)count * stride, copySource, matrix, output, stride,
                                     tangents ? positions + tangentOffset : positions);
}

void TransformSpriteVertices(uint8_t* output, const Matrix4x4f& matrix, uint32_t inputBytes, const uint8_t* input,
                             uint32_t color, bool normals, bool tangents)
{
    const float* m = matrix.m_Data;
    // Computed once, since sprites are flat. Neither vector is normalised, so the matrix's scale
    // stays in both.
    const float normal[3] = {-m[8], -m[9], -m[10]};
    const float tangent[4] = {m[0], m[1], m[2], -1.0f};
    // Tangents are written only together with normals, so a vertex takes 24, 36 or 52 output
    // bytes.
    const bool withTangents = normals && tangents;
    const Columns columns(m);
    // A trailing partial vertex is skipped: 50 input bytes give 2 vertices.
    for (const uint8_t* p = input; p + 20 <= input + inputBytes; p += 20)
    {
        Store3(output, columns.Point(Load3(p)));
        output += 12;
        if (normals)
        {
            std::memcpy(output, normal, 12);
            output += 12;
        }
        std::memcpy(output, &color, 4);
        std::memcpy(output + 4, p + 12, 8);
        output += 12;
        if (withTangents)
        {
            std::memcpy(output, tangent, 16);
            output += 16;
        }
    }
}

void MultiplyMatrixArrayWithBase4x4Portable(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                            Matrix4x4f* output, uint32_t count)
{
    const float* m = base.m_Data;
    for (uint32_t i = 0; i < count; ++i)
    {
        // t holds base * a[i] and r the final product. Working in locals lets the output overlap
        // the inputs at the same index.
        float t[16], r[16];
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
            {
                const float* col = a[i].m_Data + 4 * c;
                t[row + 4 * c] = ((m[row] * col[0] + m[4 + row] * col[1]) + m[8 + row] * col[2]) + m[12 + row] * col[3];
            }
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row)
            {
                const float* col = b[i].m_Data + 4 * c;
                r[row + 4 * c] = ((t[row] * col[0] + t[4 + row] * col[1]) + t[8 + row] * col[2]) + t[12 + row] * col[3];
            }
        std::memcpy(output[i].m_Data, r, sizeof(r));
    }
}

void MultiplyMatrixArrayWithBase4x4(const Matrix4x4f& base, const Matrix4x4f* a, const Matrix4x4f* b,
                                    Matrix4x4f* output, uint32_t count)
{
    const Columns m(base.m_Data);
    const auto times = [](const Columns& x, const float* col)
    {
        const __m128 v = _mm_loadu_ps(col);
        __m128 r = _mm_mul_ps(x.c0, _mm_shuffle_ps(v, v, 0x00));
        r = _mm_add_ps(r, _mm_mul_ps(x.c1, _mm_shuffle_ps(v, v, 0x55)));
        r = _mm_add_ps(r, _mm_mul_ps(x.c2, _mm_shuffle_ps(v, v, 0xAA)));
        return _mm_add_ps(r, _mm_mul_ps(x.c3, _mm_shuffle_ps(v, v, 0xFF)));
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        // _mm_store_ps needs a 16-byte aligned address, hence the alignas.
        alignas(16) float t[16];
        for (int c = 0; c < 4; ++c)
            _mm_store_ps(t + 4 * c, times(m, a[i].m_Data + 4 * c));
        const Columns tc(t);
        __m128 r[4];
        for (int c = 0; c < 4; ++c)
            r[c] = times(tc, b[i].m_Data + 4 * c);
        // Stored after all four columns are computed, because output[i] may be the matrix they
        // were read from.
        for (int c = 0; c < 4; ++c)
            _mm_storeu_ps(output[i].m_Data + 4 * c, r[c]);
    }
}
