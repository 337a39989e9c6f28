// The value types' internal-call slots, each under the full signature text of its extern method.
#include <array>

#include "ManagedAPI/Math/ValueTypeInternalCalls.h"

namespace VexelEngine
{
namespace Stubs
{
// Parameter types are written out in full with a trailing & for by-reference ones, so these two
// Vector3& stand for the native's forward and up pointers, in that order.
InternalCallStub QuaternionLookRotation(
    "VexelEngine.Quaternion::INTERNAL_CALL_LookRotation(VexelEngine.Vector3&,VexelEngine.Vector3&)");
InternalCallStub Matrix4x4Inverse("VexelEngine.Matrix4x4::INTERNAL_CALL_Inverse(VexelEngine.Matrix4x4&)");
InternalCallStub Matrix4x4Transpose("VexelEngine.Matrix4x4::INTERNAL_CALL_Transpose(VexelEngine.Matrix4x4&)");
InternalCallStub Matrix4x4Invert(
    "VexelEngine.Matrix4x4::INTERNAL_CALL_Invert(VexelEngine.Matrix4x4&,VexelEngine.Matrix4x4&)");
// A property getter on the instance: its text lists no parameters, yet the native still takes one
// pointer, the matrix itself.
InternalCallStub Matrix4x4IsIdentity("VexelEngine.Matrix4x4::get_isIdentity()");
InternalCallStub Matrix4x4TRS("VexelEngine.Matrix4x4::INTERNAL_CALL_TRS(VexelEngine.Vector3&,VexelEngine."
                              "Quaternion&,VexelEngine.Vector3&)");
InternalCallStub Matrix4x4Ortho("VexelEngine.Matrix4x4::Ortho(System.Single,System.Single,System.Single,"
                                "System.Single,System.Single,System.Single)");
InternalCallStub Matrix4x4Perspective(
    "VexelEngine.Matrix4x4::Perspective(System.Single,System.Single,System.Single,System.Single)");
InternalCallStub BoundsContains(
    "VexelEngine.Bounds::INTERNAL_CALL_Internal_Contains(VexelEngine.Bounds&,VexelEngine.Vector3&)");
InternalCallStub BoundsSqrDistance(
    "VexelEngine.Bounds::INTERNAL_CALL_Internal_SqrDistance(VexelEngine.Bounds&,VexelEngine.Vector3&)");
// The ray comes before the bounds here, unlike the other Bounds slots, and the final Single&
// receives the distance.
InternalCallStub
    BoundsIntersectRay("VexelEngine.Bounds::INTERNAL_CALL_Internal_IntersectRay(VexelEngine.Ray&,"
                       "VexelEngine.Bounds&,System.Single&)");
InternalCallStub BoundsGetClosestPoint(
    "VexelEngine.Bounds::INTERNAL_CALL_Internal_GetClosestPoint(VexelEngine.Bounds&,VexelEngine.Vector3&)");
InternalCallStub LayerMaskLayerToName("VexelEngine.LayerMask::LayerToName(System.Int32)");
InternalCallStub LayerMaskNameToLayer("VexelEngine.LayerMask::NameToLayer(System.String)");
} // namespace Stubs

namespace
{
// Holds the addresses of the slots, not copies, so code walking this list sees the same slots that
// CallInternal resolves. The size is fixed by hand: a fifteenth entry without raising 14 does not
// compile, but raising it without adding an entry leaves a null pointer at the end.
const std::array<InternalCallStub*, 14> kStubs = {
    &Stubs::QuaternionLookRotation, &Stubs::Matrix4x4Inverse,     &Stubs::Matrix4x4Transpose,
    &Stubs::Matrix4x4Invert,        &Stubs::Matrix4x4IsIdentity,  &Stubs::Matrix4x4TRS,
    &Stubs::Matrix4x4Ortho,         &Stubs::Matrix4x4Perspective, &Stubs::BoundsContains,
    &Stubs::BoundsSqrDistance,      &Stubs::BoundsIntersectRay,   &Stubs::BoundsGetClosestPoint,
    &Stubs::LayerMaskLayerToName,   &Stubs::LayerMaskNameToLayer,
};
} // namespace

std::span<InternalCallStub* const> GetValueTypeInternalCallStubs()
{
    // The span views a static array, so it stays valid for the whole program.
    return kStubs;
}
} // namespace VexelEngine
