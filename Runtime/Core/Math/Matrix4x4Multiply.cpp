// The matrix product kernels and the array transforms. The vector and scalar products use the same
// operation order (multiply, then add left to right, no fused multiply-add), so both paths give the
// same bits on every machine.
#include <cstring>

#include "Runtime/Core/Math/Matrix4x4.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// Stays undefined when the compiler does not announce SSE2; an undefined name counts as 0 in #if,
// so the kernel below then falls back to the scalar loop.
#define VEXEL_MATH_SSE2 1
#endif

// Column-major product: element (row i, column j) sits at index 4j + i, and each output column is
// the sum of A's columns weighted by the matching column of B.
void MultiplyMatrices4x4Scalar(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out)
{
    const float* A = a->m_Data;
    const float* B = b->m_Data;
    // Gathered locally and copied out at the end, so out may be the same matrix as a or b; writing
    // straight into out would corrupt columns still to be read.
    float result[16];
    for (int j = 0; j < 4; ++j)
    {
        // The weights for output column j. For j = 1 these are B[4] to B[7], and result[4] =
        // A[0]*B[4] + A[4]*B[5] + A[8]*B[6] + A[12]*B[7].
        const float b0 = B[4 * j], b1 = B[4 * j + 1], b2 = B[4 * j + 2], b3 = B[4 * j + 3];
        for (int i = 0; i < 4; ++i)
            result[4 * j + i] = A[i] * b0 + A[4 + i] * b1 + A[8 + i] * b2 + A[12 + i] * b3;
    }
    std::memcpy(out->m_Data, result, sizeof(result));
}

void MultiplyMatrices4x4Simd(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out)
{
#if VEXEL_MATH_SSE2
    const float* A = a->m_Data;
    const float* B = b->m_Data;
    // Every input is loaded before the first store, so out may alias a or b.
    const __m128 col0 = _mm_loadu_ps(A);
    const __m128 col1 = _mm_loadu_ps(A + 4);
    const __m128 col2 = _mm_loadu_ps(A + 8);
    const __m128 col3 = _mm_loadu_ps(A + 12);
    const __m128 b0 = _mm_loadu_ps(B);
    const __m128 b1 = _mm_loadu_ps(B + 4);
    const __m128 b2 = _mm_loadu_ps(B + 8);
    const __m128 b3 = _mm_loadu_ps(B + 12);
    // Builds one output column with all four rows at once. Each shuffle repeats one element of bj
    // across the lanes to scale a whole column of A; the additions run in the scalar version's
    // order, since regrouping them could change the rounding.
    auto column = [&](__m128 bj)
    {
        __m128 sum = _mm_mul_ps(col0, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(0, 0, 0, 0)));
        sum = _mm_add_ps(sum, _mm_mul_ps(col1, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(1, 1, 1, 1))));
        sum = _mm_add_ps(sum, _mm_mul_ps(col2, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(2, 2, 2, 2))));
        return _mm_add_ps(sum, _mm_mul_ps(col3, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(3, 3, 3, 3))));
    };
    const __m128 r0 = column(b0);
    const __m128 r1 = column(b1);
    const __m128 r2 = column(b2);
    const __m128 r3 = column(b3);
    _mm_storeu_ps(out->m_Data, r0);
    _mm_storeu_ps(out->m_Data + 4, r1);
    _mm_storeu_ps(out->m_Data + 8, r2);
    _mm_storeu_ps(out->m_Data + 12, r3);
#else
    MultiplyMatrices4x4Scalar(a, b, out);
#endif
}

void MultiplyMatrices4x4(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out)
{
    MultiplyMatrices4x4Simd(a, b, out);
}

// Pairs a[i] with b[i]. Writing over either input array in place works, but an output shifted
// forward, such as out = a + 1, would overwrite matrices that later steps still read.
void MultiplyMatrixArray4x4(const Matrix4x4f* a, const Matrix4x4f* b, Matrix4x4f* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        MultiplyMatrices4x4(a + i, b + i, out + i);
}

// Strides are in bytes, so points can sit inside larger vertex records; bytes between the written
// vectors are left alone. A zero or negative count does nothing.
void TransformPointArray(const Matrix4x4f& m, const void* input, size_t inputStride, void* output,
                         size_t outputStride, int count)
{
    const unsigned char* in = static_cast<const unsigned char*>(input);
    unsigned char* out = static_cast<unsigned char*>(output);
    for (int i = 0; i < count; ++i, in += inputStride, out += outputStride)
    {
        Vector3f p;
        // Copying through a local avoids any alignment demand on the buffers and lets input and
        // output be the same buffer with equal strides.
        std::memcpy(&p, in, sizeof(p));
        const Vector3f r = m.MultiplyPoint3(p);
        std::memcpy(out, &r, sizeof(r));
    }
}

// Same walk as TransformPointArray, but each element goes through MultiplyVector3 instead of
// MultiplyPoint3.
void TransformDirectionArray(const Matrix4x4f& m, const void* input, size_t inputStride, void* output,
                             size_t outputStride, int count)
{
    const unsigned char* in = static_cast<const unsigned char*>(input);
    unsigned char* out = static_cast<unsigned char*>(output);
    for (int i = 0; i < count; ++i, in += inputStride, out += outputStride)
    {
        Vector3f d;
        std::memcpy(&d, in, sizeof(d));
        const Vector3f r = m.MultiplyVector3(d);
        std::memcpy(out, &r, sizeof(r));
    }
}

void TransformDirectionArrayPacked(const Matrix4x4f& m, const Vector3f* input, Vector3f* output, int count)
{
    // Steps by whole Vector3f elements, so unlike the strided form it needs tightly packed,
    // properly aligned arrays.
    for (int i = 0; i < count; ++i)
        output[i] = m.MultiplyVector3(input[i]);
}

bool AreSimdFeaturesAvailable()
{
    // Every four-lane path has a portable form, and SSE2 is part of the x86-64 baseline.
    return true;
}
