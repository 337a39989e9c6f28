// World-space values of a Transform, derived from the chain of fathers on every call.
#include "Runtime/Objects/Transform/Transform.h"

#include "Runtime/Objects/Transform/TransformMath.h"

namespace
{
// Visits the chain from the root down to the transform without allocating: up to 32 links are
// kept on the stack, a longer chain first visits the part above them the same way.
constexpr int kVisitChunk = 32;

// The chain is collected from the transform upwards but must be visited in reverse, so whatever
// lies above the chunk goes first. With 70 links the calls hold 32, 32 and 6, and the 6 nearest
// the root are visited first. The visitor is passed by reference, so its state carries over
// between chunks.
template <class Visitor> void VisitFromRoot(const Transform& transform, Visitor& visit)
{
    const Transform* chain[kVisitChunk];
    int count = 0;
    const Transform* current = &transform;
    while (current != nullptr && count < kVisitChunk)
    {
        chain[count++] = current;
        current = current->GetParent();
    }
    if (current != nullptr)
        VisitFromRoot(*current, visit);
    for (int i = count - 1; i >= 0; --i)
        visit(*chain[i]);
}

// pos(A) + rot(A) * (scale(A) o p)
Vector3f ApplyLocal(const Transform& t, const Vector3f& p)
{
    return t.GetLocalPosition() + RotateVectorByQuat(t.GetLocalRotation(), Scale(t.GetLocalScale(), p));
}

// The local rotation times the scale as a 3x3 matrix.
Matrix3x3f LocalRotationAndScale(const Transform& t)
{
    Matrix3x3f rotation;
    QuaternionToMatrix3x3(t.GetLocalRotation(), rotation);
    Matrix3x3f scale;
    scale.SetScale(t.GetLocalScale());
    return rotation * scale;
}
} // namespace

// Starts in the father's space and applies each father in turn; the transform's own rotation and
// scale play no part. Local x = 1 under an unrotated root at x = 10 with scale 2 gives 10 + 2 * 1
// = 12.
Vector3f Transform::GetWorldPosition() const
{
    Vector3f position = m_LocalPosition;
    for (const Transform* father = m_Father; father != nullptr; father = father->m_Father)
        position = ApplyLocal(*father, position);
    return position;
}

// Each father multiplies from the left because its rotation is applied after those below it. Scale
// is ignored, so a mirrored father does not show here.
Quaternionf Transform::GetWorldRotation() const
{
    Quaternionf rotation = m_LocalRotation;
    for (const Transform* father = m_Father; father != nullptr; father = father->m_Father)
        rotation = father->m_LocalRotation * rotation;
    return rotation;
}

void Transform::GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    Vector3f p = m_LocalPosition;
    Quaternionf q = m_LocalRotation;
    for (const Transform* father = m_Father; father != nullptr; father = father->m_Father)
    {
        p = ApplyLocal(*father, p);
        q = father->m_LocalRotation * q;
    }
    position = p;
    rotation = q;
}

// Unlike GetWorldPosition, the walk begins with this transform itself, so the point is also scaled
// and rotated by it. The point (0, 0, 0) gives the world position.
Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    Vector3f p = point;
    for (const Transform* t = this; t != nullptr; t = t->m_Father)
        p = ApplyLocal(*t, p);
    return p;
}

// Undoes the chain root first, and within each transform position, then rotation, then scale: the
// reverse of ApplyLocal. World x = 12 under an unrotated root at 10 with scale 2 gives (12 - 10) /
// 2 = 1. The conjugate is the inverse only for unit rotations, and an axis with nearly zero scale
// comes back as 0.
Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    Vector3f p = point;
    auto visit = [&p](const Transform& t)
    {
        p = RotateVectorByQuat(Conjugate(t.GetLocalRotation()), p - t.GetLocalPosition());
        if (t.GetScaleKind() != kNoScale)
            p = Scale(p, TransformMath::InverseScale(t.GetLocalScale()));
    };
    VisitFromRoot(*this, visit);
    return p;
}

// Only rotation is applied, so neither position nor scale affects the result.
Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuat(GetWorldRotation(), direction);
}

// A local position is expressed in the father's space, hence the father's inverse and not this
// transform's own. If a scale above is flat on an axis, that part of the position is lost and
// reads back differently.
void Transform::SetWorldPosition(const Vector3f& position)
{
    SetLocalPosition(m_Father != nullptr ? m_Father->InverseTransformPoint(position) : position);
}

// World rotation is father times local, so local is the father's conjugate times world. The
// product is passed on without normalising; SetWorldRotationNormalized does that, and turns a
// non-finite or nearly zero rotation into the identity.
void Transform::SetWorldRotation(const Quaternionf& rotation)
{
    SetLocalRotation(m_Father != nullptr ? Conjugate(m_Father->GetWorldRotation()) * rotation : rotation);
}

void Transform::SetWorldRotationNormalized(const Quaternionf& rotation)
{
    const Quaternionf local =
        m_Father != nullptr ? Conjugate(m_Father->GetWorldRotation()) * rotation : rotation;
    SetLocalRotation(TransformMath::NormalizeSafe(local));
}

// Writes the fields directly: no change message is sent and m_WorldMatrixValid is left as it was.
// Both values are converted through the father alone, so the order of the two writes does not
// matter.
void Transform::SetWorldPositionAndRotationNoMessage(const Vector3f& position, const Quaternionf& rotation)
{
    if (m_Father != nullptr)
    {
        m_LocalPosition = m_Father->InverseTransformPoint(position);
        m_LocalRotation = TransformMath::NormalizeSafe(Conjugate(m_Father->GetWorldRotation()) * rotation);
    }
    else
    {
        m_LocalPosition = position;
        m_LocalRotation = TransformMath::NormalizeSafe(rotation);
    }
}

void Transform::SetWorldPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    SetWorldPositionAndRotationNoMessage(position, rotation);
    // Sent once with both flags, after both fields hold their new values.
    SendTransformChanged(kPositionChanged | kRotationChanged);
}

// The scales of the fathers still move the position, but the axes of the matrix carry no scale. It
// is computed from the chain on each call and does not use the cached world matrix.
Matrix4x4f Transform::GetWorldMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPositionAndRotation(position, rotation);
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    return matrix;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPositionAndRotation(position, rotation);
    Matrix4x4f matrix;
    matrix.SetTRInverse(position, rotation);
    return matrix;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    // M(T) = S^-1(T) * TR^-1(T) * M(father), built from the root down.
    Matrix4x4f result;
    bool first = true;
    auto visit = [&result, &first](const Transform& t)
    {
        Matrix4x4f local;
        local.SetTRInverse(t.GetLocalPosition(), t.GetLocalRotation());
        if (t.GetScaleKind() != kNoScale)
        {
            Matrix4x4f inverseScale;
            inverseScale.SetScale(TransformMath::InverseScale(t.GetLocalScale()));
            // The inverse scale goes on the left because a point must be moved and rotated back
            // before it is unscaled.
            MultiplyMatrices4x4(&inverseScale, &local, &local);
        }
        // The root has nothing above it and initialises result, which holds no usable value before
        // this first visit.
        if (first)
            result = local;
        else
            MultiplyMatrices4x4(&local, &result, &result);
        first = false;
    };
    VisitFromRoot(*this, visit);
    return result;
}

// Multiplies the full 3x3 matrices from the root down, each child on the right, so the skew that a
// non-uniform scale above a rotated child produces is kept.
Matrix3x3f Transform::GetWorldRotationAndScale() const
{
    Matrix3x3f result;
    bool first = true;
    auto visit = [&result, &first](const Transform& t)
    {
        const Matrix3x3f local = LocalRotationAndScale(t);
        result = first ? local : result * local;
        first = false;
    };
    VisitFromRoot(*this, visit);
    return result;
}

// Taking the world rotation off the left leaves the scale, plus off-diagonal terms where the chain
// is skewed.
Matrix3x3f Transform::GetWorldScaleMatrix() const
{
    Matrix3x3f inverseRotation;
    QuaternionToMatrix3x3(Conjugate(GetWorldRotation()), inverseRotation);
    return inverseRotation * GetWorldRotationAndScale();
}

// Keeps only the diagonal, so any skew is dropped and the result is then an approximation. The
// axes are the transform's own: a child turned 90 degrees about z under a father scaled (2, 1, 1)
// reads (1, 2, 1).
Vector3f Transform::GetWorldScale() const
{
    const Matrix3x3f scale = GetWorldScaleMatrix();
    return Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
}
