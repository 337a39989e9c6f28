// The cached local-to-world matrix: computed once per change, each transform on the path keeping
// its own result, so that the next query starts from the nearest valid ancestor.
#include "Runtime/Objects/Transform/Transform.h"

// Returns the scale kind along with the matrix because both world-matrix walks OR these kinds
// together and hand the result to CombineTransformType. The matrix maps into the father's space,
// so a world matrix is the father's world matrix times this one.
int32_t Transform::GetLocalMatrix(Matrix4x4f& matrix) const
{
    if (m_ScaleKind != kNoScale)
        matrix.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
    else
        matrix.SetTR(m_LocalPosition, m_LocalRotation);
    return m_ScaleKind;
}

// OR-ing kinds cannot tell one mirrored level from two, yet two mirrorings cancel out. When the
// bit is present, the fathers are walked up to the root and the bit is toggled by XOR: two
// mirrored levels turn it on, then off again. Without the bit no walk is needed.
int32_t Transform::CombineTransformType(int32_t bits, const Transform& transform)
{
    if ((bits & kMirrored) != 0)
    {
        bits &= ~kMirrored;
        for (const Transform* t = &transform; t != nullptr; t = t->m_Father)
        {
            const int32_t kind = t->m_ScaleKind;
            bits = ((bits | kind) & ~kMirrored) | ((bits ^ kind) & kMirrored);
        }
    }
    // One non-uniform level makes the whole chain non-uniform, so the two scale bits are not left
    // set together.
    if ((bits & kNonUniformScale) != 0)
        bits &= ~kUniformScale;
    return bits;
}

// Stores a result for this transform only; invalid ancestors it passes stay invalid. It needs no
// array, so chain length does not matter.
int32_t Transform::ComputeWorldMatrixUncached()
{
    if (m_WorldMatrixValid != 0)
        return m_CachedTransformType;

    Matrix4x4f world;
    int32_t bits = GetLocalMatrix(world);
    for (Transform* ancestor = m_Father; ancestor != nullptr; ancestor = ancestor->m_Father)
    {
        if (ancestor->m_WorldMatrixValid != 0)
        {
            // A valid ancestor already contains everything above it, so the walk can stop here.
            MultiplyMatrices4x4(&ancestor->m_CachedWorldMatrix, &world, &world);
            bits |= ancestor->m_CachedTransformType;
            break;
        }
        Matrix4x4f local;
        bits |= ancestor->GetLocalMatrix(local);
        MultiplyMatrices4x4(&local, &world, &world);
    }
    m_CachedWorldMatrix = world;
    m_CachedTransformType = (uint8_t)CombineTransformType(bits, *this);
    m_WorldMatrixValid = 1;
    return m_CachedTransformType;
}

int32_t Transform::GetWorldMatrixAndType(Matrix4x4f& matrix)
{
    if (m_WorldMatrixValid != 0)
    {
        matrix = m_CachedWorldMatrix;
        return m_CachedTransformType;
    }

    // The invalid part of the chain, this transform first; the base is the valid (or freshly
    // computed) father above it, if any.
    Transform* chain[kMaxCachedChainLength];
    int32_t count = 0;
    chain[count++] = this;
    Transform* base = nullptr;
    int32_t bits = 0;
    for (Transform* father = m_Father; father != nullptr; father = father->m_Father)
    {
        if (father->m_WorldMatrixValid != 0)
        {
            base = father;
            break;
        }
        if (count == kMaxCachedChainLength)
        {
            // The array is full, so this father is computed on its own and becomes the base; the
            // transforms collected below it can still be cached.
            bits = father->ComputeWorldMatrixUncached();
            base = father;
            break;
        }
        chain[count++] = father;
    }

    // Runs from the topmost collected transform down, because each step multiplies by the cached
    // matrix of the father just finished. The last step fills this transform's own cache, which is
    // what gets returned.
    for (int32_t i = count - 1; i >= 0; --i)
    {
        Transform& t = *chain[i];
        Matrix4x4f local;
        const int32_t kind = t.GetLocalMatrix(local);
        if (base != nullptr)
        {
            MultiplyMatrices4x4(&base->m_CachedWorldMatrix, &local, &t.m_CachedWorldMatrix);
            bits |= kind | base->m_CachedTransformType;
        }
        else
        {
            t.m_CachedWorldMatrix = local;
            bits |= kind;
        }
        t.m_CachedTransformType = (uint8_t)CombineTransformType(bits, t);
        t.m_WorldMatrixValid = 1;
        base = &t;
    }

    matrix = m_CachedWorldMatrix;
    return m_CachedTransformType;
}

Matrix4x4f Transform::GetWorldMatrix()
{
    Matrix4x4f matrix;
    GetWorldMatrixAndType(matrix);
    return matrix;
}
