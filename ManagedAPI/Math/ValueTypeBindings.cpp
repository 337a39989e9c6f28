// The engine side of the value types' internal calls: each converts the managed layout to the
// engine's math type, runs the engine operation and converts back.
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "ManagedAPI/Math/ValueTypeInternalCalls.h"
#include "Platform/Zeptoc/Exception.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/Matrix3x3.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace VexelEngine
{
// Convert copies raw bytes, so a field that moved in either type would silently mix up components.
// These checks stop the build instead.
static_assert(offsetof(Quaternion, x) == offsetof(Quaternionf, x) &&
              offsetof(Quaternion, w) == offsetof(Quaternionf, w));
static_assert(offsetof(Matrix4x4, m) == offsetof(Matrix4x4f, m_Data) &&
              sizeof(Matrix4x4) == sizeof(Matrix4x4f));
static_assert(offsetof(Bounds, m_Extents) == offsetof(AABB, m_Extent) && sizeof(Bounds) == sizeof(AABB));

namespace
{
// The managed records and the engine's math types share their layouts; the conversions are copies.
template <class To, class From> To Convert(const From& from)
{
    // Equal size keeps the copy inside both objects, and trivially copyable types are what makes
    // memcpy a valid way to carry a value across.
    static_assert(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
                  std::is_trivially_copyable_v<From>);
    To to;
    memcpy(static_cast<void*>(&to), &from, sizeof(To));
    return to;
}

// Every pointer the natives read from goes through here, so null becomes a managed exception
// rather than a crash. The raise must not return, as the dereference follows directly.
template <class T> const T& Read(const T* address)
{
    if (address == nullptr)
        zeptoc::RaiseNullReferenceException();
    return *address;
}

Vector3f ToEngine(const Vector3& v)
{
    return Vector3f(v.x, v.y, v.z);
}
Vector3 FromEngine(const Vector3f& v)
{
    return Vector3(v.x, v.y, v.z);
}
// Both sides store centre and half-size, so the two vectors pass over without any min/max
// arithmetic.
AABB ToEngine(const Bounds& bounds)
{
    return AABB(ToEngine(bounds.m_Center), ToEngine(bounds.m_Extents));
}
} // namespace

namespace Natives
{
// Tries three answers in turn: the basis from forward and up, then the shortest turn onto forward,
// then identity with a log line. Both addresses are read first, so a null up raises even where up
// would not matter.
Quaternion Quaternion_LookRotation(const Vector3* forward, const Vector3* up)
{
    const Vector3f forwardValue = ToEngine(Read(forward));
    const Vector3f upValue = ToEngine(Read(up));
    Quaternionf rotation = Quaternionf::identity();
    if (LookRotationToQuaternion(forwardValue, upValue, rotation))
        return Convert<Quaternion>(rotation);
    // No up-based basis (forward along up): the shortest turn from +z onto forward.
    const float length = Magnitude(forwardValue);
    // The bound keeps the division below away from zero. Forward (0, 2, 0) has length 2 and is
    // scaled to (0, 1, 0), giving a quarter turn from +z to +y; a zero forward falls through to
    // the log.
    if (length > 1e-5f)
    {
        Matrix3x3f turn;
        turn.SetFromToRotation(Vector3f::zAxis, forwardValue / length);
        Matrix3x3ToQuaternion(turn, rotation);
        return Convert<Quaternion>(rotation);
    }
    LogString("Look rotation viewing vector is zero");
    return Convert<Quaternion>(Quaternionf::identity());
}

Matrix4x4 Matrix4x4_Inverse(const Matrix4x4* matrix)
{
    const Matrix4x4f input = Convert<Matrix4x4f>(Read(matrix));
    Matrix4x4f output;
    // The success flag is not passed on here; Matrix4x4_Invert is the entry that returns it.
    InvertMatrix4x4Full(&input, &output);
    return Convert<Matrix4x4>(output);
}

Matrix4x4 Matrix4x4_Transpose(const Matrix4x4* matrix)
{
    Matrix4x4f value = Convert<Matrix4x4f>(Read(matrix));
    // Transposes the local copy in place, so the caller's matrix keeps its values.
    value.Transpose();
    return Convert<Matrix4x4>(value);
}

bool Matrix4x4_Invert(const Matrix4x4* input, Matrix4x4* output)
{
    const Matrix4x4f source = Convert<Matrix4x4f>(Read(input));
    // Checked before the inversion, so a null output raises with nothing written. The source is
    // already a copy by then, which lets output point to the input matrix.
    if (output == nullptr)
        zeptoc::RaiseNullReferenceException();
    Matrix4x4f result;
    const bool inverted = InvertMatrix4x4Full(&source, &result);
    *output = Convert<Matrix4x4>(result);
    return inverted;
}

bool Matrix4x4_IsIdentity(const Matrix4x4* matrix)
{
    // Elements may be off by a tolerance of 1e-5, so a matrix that has drifted slightly through
    // rounding still counts as identity.
    return Convert<Matrix4x4f>(Read(matrix)).IsIdentity(1e-5f);
}

Matrix4x4 Matrix4x4_TRS(const Vector3* position, const Quaternion* rotation, const Vector3* scale)
{
    Matrix4x4f matrix;
    // C++ does not fix the order in which these arguments are read, but a null in any of them
    // raises the same exception.
    matrix.SetTRS(ToEngine(Read(position)), Convert<Quaternionf>(Read(rotation)), ToEngine(Read(scale)));
    return Convert<Matrix4x4>(matrix);
}

Matrix4x4 Matrix4x4_Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    Matrix4x4f matrix;
    matrix.SetOrtho(left, right, bottom, top, zNear, zFar);
    return Convert<Matrix4x4>(matrix);
}

Matrix4x4 Matrix4x4_Perspective(float fieldOfView, float aspect, float zNear, float zFar)
{
    Matrix4x4f matrix;
    matrix.SetPerspective(fieldOfView, aspect, zNear, zFar);
    return Convert<Matrix4x4>(matrix);
}

bool Bounds_Contains(const Bounds* bounds, const Vector3* point)
{
    return ToEngine(Read(bounds)).ContainsPoint(ToEngine(Read(point)));
}

float Bounds_SqrDistance(const Bounds* bounds, const Vector3* point)
{
    // The engine function takes the point first, the reverse of this entry's parameters.
    return SqrDistancePointAABB(ToEngine(Read(point)), ToEngine(Read(bounds)));
}

// All three addresses are checked before the test runs. On a miss the distance is set to 0, so the
// caller must go by the return value: a 0 alone does not tell a miss from a hit at the origin.
bool Bounds_IntersectRay(const Ray* ray, const Bounds* bounds, float* distance)
{
    const Ray& rayValue = Read(ray);
    const AABB box = ToEngine(Read(bounds));
    if (distance == nullptr)
        zeptoc::RaiseNullReferenceException();
    float enter = 0.0f;
    // The leading :: picks the engine's ray; plain Ray inside this namespace is the managed
    // record.
    const bool hit =
        IntersectRayAABB(::Ray(ToEngine(rayValue.m_Origin), ToEngine(rayValue.m_Direction)), box, enter);
    *distance = hit ? enter : 0.0f;
    return hit;
}

Vector3 Bounds_GetClosestPoint(const Bounds* bounds, const Vector3* point)
{
    Vector3f closest;
    // The engine call reports the squared distance too; it is dropped, as Bounds_SqrDistance is
    // the entry for that.
    float sqrDistance = 0.0f;
    ClosestPointOnAABB(ToEngine(Read(point)), ToEngine(Read(bounds)), closest, sqrDistance);
    return FromEngine(closest);
}

ScriptingStringPtr LayerMask_LayerToName(int32_t layer)
{
    // Without a tag manager no layer has a name.
    TagManager* tags = GetTagManagerPtr();
    if (tags == nullptr)
        return Scripting::NewStringFromUtf8WithLength("", 0);
    const core::string& name = tags->LayerToName((uint32_t)layer);
    return Scripting::NewStringFromUtf8WithLength(name.c_str(), name.size());
}

int32_t LayerMask_NameToLayer(ScriptingStringPtr layerName)
{
    TagManager* tags = GetTagManagerPtr();
    // The same answer as for an unknown name, so callers need no separate case for a missing tag
    // manager.
    if (tags == nullptr)
        return -1;
    // The temporary argument wrapper lives to the end of this statement, so it outlasts the
    // lookup.
    return tags->NameToLayer(ManagedStringArgument{layerName}.ToUtf8());
}
} // namespace Natives

namespace
{
// The cast erases the signature, so the compiler cannot catch a mismatch later: whoever calls
// through the stored pointer must cast it back to the exact type of the native.
template <class F> InternalCallEntry Entry(const char* name, F* function)
{
    return InternalCallEntry{name, reinterpret_cast<InternalCallFunction>(function)};
}

// Each name is namespace, class and method as entered in the class records, and a renamed method
// must be renamed in both places. The size must equal the number of rows: more rows fail to
// compile, while fewer leave blank entries that would still be registered.
const std::array<InternalCallEntry, 14> kInternalCalls = {{
    Entry("VexelEngine.Quaternion::INTERNAL_CALL_LookRotation", &Natives::Quaternion_LookRotation),
    Entry("VexelEngine.Matrix4x4::INTERNAL_CALL_Inverse", &Natives::Matrix4x4_Inverse),
    Entry("VexelEngine.Matrix4x4::INTERNAL_CALL_Transpose", &Natives::Matrix4x4_Transpose),
    Entry("VexelEngine.Matrix4x4::INTERNAL_CALL_Invert", &Natives::Matrix4x4_Invert),
    Entry("VexelEngine.Matrix4x4::get_isIdentity", &Natives::Matrix4x4_IsIdentity),
    Entry("VexelEngine.Matrix4x4::INTERNAL_CALL_TRS", &Natives::Matrix4x4_TRS),
    Entry("VexelEngine.Matrix4x4::Ortho", &Natives::Matrix4x4_Ortho),
    Entry("VexelEngine.Matrix4x4::Perspective", &Natives::Matrix4x4_Perspective),
    Entry("VexelEngine.Bounds::INTERNAL_CALL_Internal_Contains", &Natives::Bounds_Contains),
    Entry("VexelEngine.Bounds::INTERNAL_CALL_Internal_SqrDistance", &Natives::Bounds_SqrDistance),
    Entry("VexelEngine.Bounds::INTERNAL_CALL_Internal_IntersectRay", &Natives::Bounds_IntersectRay),
    Entry("VexelEngine.Bounds::INTERNAL_CALL_Internal_GetClosestPoint", &Natives::Bounds_GetClosestPoint),
    Entry("VexelEngine.LayerMask::LayerToName", &Natives::LayerMask_LayerToName),
    Entry("VexelEngine.LayerMask::NameToLayer", &Natives::LayerMask_NameToLayer),
}};
} // namespace

// The span views the table itself, which lives as long as the program. The table is filled during
// static initialisation, so other static initialisers must not count on its content.
std::span<const InternalCallEntry> GetValueTypeInternalCalls()
{
    return kInternalCalls;
}

// Handed to the runtime as a callback by RegisterValueTypeClasses, so it can run more than once
// and enters the whole table each time.
void RegisterValueTypeInternalCalls()
{
    for (const InternalCallEntry& entry : kInternalCalls)
        RegisterInternalCall(entry.m_Name, entry.m_Function);
}
} // namespace VexelEngine
