#pragma once
// The internal calls behind the value types: the engine's natives (quaternion, matrix, bounds and
// layer operations) with their registered names, and the managed stubs that resolve them by their
// full signature text on first use.
#include <cstdint>
#include <span>

#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Math/Matrix4x4.h"
#include "ManagedAPI/Math/Vectors.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingTypes.h"

namespace VexelEngine
{
// Natives. Values cross by the address of the caller's local; nothing keeps the address. A null
// address raises NullReferenceException.
namespace Natives
{
Quaternion Quaternion_LookRotation(const Vector3* forward, const Vector3* up);
Matrix4x4 Matrix4x4_Inverse(const Matrix4x4* matrix);
Matrix4x4 Matrix4x4_Transpose(const Matrix4x4* matrix);
bool Matrix4x4_Invert(const Matrix4x4* input, Matrix4x4* output);
bool Matrix4x4_IsIdentity(const Matrix4x4* matrix);
Matrix4x4 Matrix4x4_TRS(const Vector3* position, const Quaternion* rotation, const Vector3* scale);
Matrix4x4 Matrix4x4_Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
Matrix4x4 Matrix4x4_Perspective(float fieldOfView, float aspect, float zNear, float zFar);
bool Bounds_Contains(const Bounds* bounds, const Vector3* point);
float Bounds_SqrDistance(const Bounds* bounds, const Vector3* point);
bool Bounds_IntersectRay(const Ray* ray, const Bounds* bounds, float* distance);
Vector3 Bounds_GetClosestPoint(const Bounds* bounds, const Vector3* point);
ScriptingStringPtr LayerMask_LayerToName(int32_t layer);
int32_t LayerMask_NameToLayer(ScriptingStringPtr layerName);
} // namespace Natives

struct InternalCallEntry
{
    const char* m_Name; // "Namespace.Class::Method"
    InternalCallFunction m_Function;
};
// Every native above, each under its one name.
std::span<const InternalCallEntry> GetValueTypeInternalCalls();
void RegisterValueTypeInternalCalls();

// The stubs' slots, one per signature text, shared by every method that makes the call.
namespace Stubs
{
extern InternalCallStub QuaternionLookRotation;
extern InternalCallStub Matrix4x4Inverse;
extern InternalCallStub Matrix4x4Transpose;
extern InternalCallStub Matrix4x4Invert;
extern InternalCallStub Matrix4x4IsIdentity;
extern InternalCallStub Matrix4x4TRS;
extern InternalCallStub Matrix4x4Ortho;
extern InternalCallStub Matrix4x4Perspective;
extern InternalCallStub BoundsContains;
extern InternalCallStub BoundsSqrDistance;
extern InternalCallStub BoundsIntersectRay;
extern InternalCallStub BoundsGetClosestPoint;
extern InternalCallStub LayerMaskLayerToName;
extern InternalCallStub LayerMaskNameToLayer;
} // namespace Stubs
std::span<InternalCallStub* const> GetValueTypeInternalCallStubs();

// A stub's call: the function its slot resolves, called as the native it stands for is declared.
template <auto Native, class... A> decltype(auto) CallInternal(InternalCallStub& stub, A&&... arguments)
{
    return reinterpret_cast<decltype(Native)>(ResolveInternalCallStub(stub))(static_cast<A&&>(arguments)...);
}
} // namespace VexelEngine
