// The value types' class records: fields in layout order and every operation as a method. All
// classes are entered before any method names them, so a second runtime start never sees the
// previous start's records.
#include <cstddef>
#include <cstdio>

#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/LayerMask.h"
#include "ManagedAPI/Math/Matrix4x4.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/ScalarMath.h"
#include "ManagedAPI/Math/ValueTypeInternalCalls.h"
#include "ManagedAPI/Math/Vectors.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/ClassBuilder.h"

namespace VexelEngine
{
namespace
{
using zeptoc::ClassBuilder;

// Must stay the same as the prefix of the names in the internal call table, where Quaternion
// appears as "VexelEngine.Quaternion".
constexpr const char* kNamespace = "VexelEngine";
// The extern methods behind the internal calls are private.
constexpr uint32_t kMethodPrivate = 0x1;

// The pattern for the functions below: fields first, then methods, each given as a member pointer
// with the name it is looked up by. A renamed C++ member does not change the string beside it, so
// the two have to be kept in step by hand. A method missing here still works from C++ but is not
// part of the class record.
void DescribeVector2(ClassBuilder<Vector2>& c)
{
    c.Field("x", &Vector2::x).Field("y", &Vector2::y);
    c.Method<&Vector2::Zero>("Zero").Method<&Vector2::One>("One").Method<&Vector2::Up>("Up");
    c.Method<&Vector2::Right>("Right");
    c.Method<&Vector2::Add>("Add").Method<&Vector2::Subtract>("Subtract").Method<&Vector2::Negate>("Negate");
    c.Method<&Vector2::MultiplyByScalar>("MultiplyByScalar")
        .Method<&Vector2::ScalarMultiply>("ScalarMultiply");
    c.Method<&Vector2::DivideByScalar>("DivideByScalar");
    c.Method<&Vector2::GetLength>("GetLength").Method<&Vector2::GetSquaredLength>("GetSquaredLength");
    c.Method<&Vector2::SquaredLengthOf>("SquaredLengthOf").Method<&Vector2::AlmostEqual>("AlmostEqual");
    // Names another value type in its signature, a reason for Vector3 to be entered before this
    // function runs.
    c.Method<&Vector2::ToVector3>("ToVector3");
    // Hash, equality and text replace what each object inherits, so they are entered with
    // Override; entered with Method they would be new methods beside the inherited ones.
    c.Override<&Vector2::GetHashCode>("GetHashCode").Override<&Vector2::Equals>("Equals");
    c.Override<&Vector2::ToString>("ToString");
}

void DescribeVector3(ClassBuilder<Vector3>& c)
{
    c.Field("x", &Vector3::x).Field("y", &Vector3::y).Field("z", &Vector3::z);
    c.Method<&Vector3::Zero>("Zero").Method<&Vector3::One>("One").Method<&Vector3::Up>("Up");
    c.Method<&Vector3::Back>("Back");
    c.Method<&Vector3::Add>("Add").Method<&Vector3::Subtract>("Subtract");
    c.Method<&Vector3::MultiplyByScalar>("MultiplyByScalar")
        .Method<&Vector3::ScalarMultiply>("ScalarMultiply");
    c.Method<&Vector3::DivideByScalar>("DivideByScalar").Method<&Vector3::Dot>("Dot");
    c.Method<&Vector3::GetLengthOf>("GetLengthOf").Method<&Vector3::GetSquaredLength>("GetSquaredLength");
    c.Method<&Vector3::SquaredLengthOf>("SquaredLengthOf").Method<&Vector3::Normalize>("Normalize");
    c.Method<&Vector3::NormalizeInPlace>("NormalizeInPlace").Method<&Vector3::GetNormalized>("GetNormalized");
    c.Method<&Vector3::ComponentMin>("ComponentMin").Method<&Vector3::ComponentMax>("ComponentMax");
    c.Method<&Vector3::AlmostEqual>("AlmostEqual");
    c.Override<&Vector3::GetHashCode>("GetHashCode").Override<&Vector3::Equals>("Equals");
    // The version with a format takes an argument the inherited ToString does not have, so it is
    // an ordinary method.
    c.Override<&Vector3::ToString>("ToString").Method<&Vector3::ToStringWithFormat>("ToStringWithFormat");
}

void DescribeVector4(ClassBuilder<Vector4>& c)
{
    // The order x, y, z, w is also the order in which Matrix4x4 hands over a column, with w taking
    // the element of the bottom row.
    c.Field("x", &Vector4::x).Field("y", &Vector4::y).Field("z", &Vector4::z).Field("w", &Vector4::w);
    c.Method<&Vector4::Dot>("Dot").Method<&Vector4::SquaredLengthOf>("SquaredLengthOf");
    c.Method<&Vector4::Subtract>("Subtract").Method<&Vector4::AlmostEqual>("AlmostEqual");
    c.Override<&Vector4::GetHashCode>("GetHashCode").Override<&Vector4::Equals>("Equals");
    c.Override<&Vector4::ToString>("ToString");
}

void DescribeQuaternion(ClassBuilder<Quaternion>& c)
{
    c.Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w);
    c.Method<&Quaternion::LookRotation>("LookRotation");
    // This is the name under which the native is registered; LookRotation beside it is the public
    // method. The private flag keeps the by-address form out of the public surface.
    c.Method<&Quaternion::INTERNAL_CALL_LookRotation>("INTERNAL_CALL_LookRotation", kMethodPrivate);
    c.Override<&Quaternion::GetHashCode>("GetHashCode").Override<&Quaternion::Equals>("Equals");
    c.Override<&Quaternion::ToString>("ToString");
}

// Takes two builders because the classes belong together: the first holds the float limits and the
// flush-to-zero flag, the second the Epsilon picked from them. Neither has instance fields.
void DescribeScalarMath(ClassBuilder<ScalarMathInternal>& internal, ClassBuilder<ScalarMath>& c)
{
    // Static fields are given by the address of the C++ variable, as there is no object to take an
    // offset into.
    internal.StaticField("FloatMinNormal", &ScalarMathInternal::FloatMinNormal)
        .StaticField("FloatMinDenormal", &ScalarMathInternal::FloatMinDenormal)
        .StaticField("IsFlushToZeroEnabled", &ScalarMathInternal::IsFlushToZeroEnabled);
    // Epsilon is settled at compile time from the constants, not from the three fields above, so
    // writing to IsFlushToZeroEnabled at run time does not change it. With flushing on it is the
    // smallest normal float, about 1.18e-38.
    c.StaticField("Epsilon", &ScalarMath::Epsilon);
    c.Method<&ScalarMath::Sin>("Sin").Method<&ScalarMath::Cos>("Cos").Method<&ScalarMath::Sqrt>("Sqrt");
    c.Method<&ScalarMath::Floor>("Floor").Method<&ScalarMath::Atan2>("Atan2").Method<&ScalarMath::Pow>("Pow");
    c.Method<&ScalarMath::Abs>("Abs").Method<&ScalarMath::AbsInt>("AbsInt");
    c.Method<&ScalarMath::Min>("Min").Method<&ScalarMath::Max>("Max");
    // The integer versions carry names of their own, here and in C++, so these methods need no
    // overload casts, unlike Bounds::Expand.
    c.Method<&ScalarMath::MinInt>("MinInt").Method<&ScalarMath::MaxInt>("MaxInt");
    c.Method<&ScalarMath::Round>("Round").Method<&ScalarMath::Clamp>("Clamp").Method<&ScalarMath::Clamp01>(
        "Clamp01");
    c.Method<&ScalarMath::Lerp>("Lerp").Method<&ScalarMath::LerpAngle>("LerpAngle");
    c.Method<&ScalarMath::Repeat>("Repeat").Method<&ScalarMath::Approximately>("Approximately");
}

void DescribeColor(ClassBuilder<Color>& c)
{
    // Four fields in the order r, g, b, a, the same order Color32 uses below.
    c.Field("r", &Color::r).Field("g", &Color::g).Field("b", &Color::b).Field("a", &Color::a);
    c.Method<&Color::FromRGB>("FromRGB");
    c.Method<&Color::Red>("Red").Method<&Color::Green>("Green").Method<&Color::Blue>("Blue");
    c.Method<&Color::White>("White").Method<&Color::Black>("Black").Method<&Color::Grey>("Grey");
    c.Method<&Color::Yellow>("Yellow");
    c.Method<&Color::Lerp>("Lerp").Method<&Color::MultiplyByScalar>("MultiplyByScalar");
    c.Method<&Color::ToVector4>("ToVector4");
    c.Override<&Color::GetHashCode>("GetHashCode").Override<&Color::Equals>("Equals");
    c.Override<&Color::ToString>("ToString");
}

void DescribeColor32(ClassBuilder<Color32>& c)
{
    c.Field("r", &Color32::r).Field("g", &Color32::g).Field("b", &Color32::b).Field("a", &Color32::a);
    // The one override here is the text: this record enters no hash or equality of its own, unlike
    // Color above.
    c.Method<&Color32::FromColor>("FromColor").Override<&Color32::ToString>("ToString");
}

// Four stored fields only. The minimum and maximum edges are methods that work from them: x 10 and
// width 5 give GetXMax 15, and a later SetWidth(8) makes it 18. The minimum edges are x and y
// themselves, even when a size is negative.
void DescribeRect(ClassBuilder<Rect>& c)
{
    c.Field("x", &Rect::x).Field("y", &Rect::y).Field("width", &Rect::width).Field("height", &Rect::height);
    c.Method<&Rect::GetX>("GetX").Method<&Rect::SetX>("SetX").Method<&Rect::GetY>("GetY");
    c.Method<&Rect::SetY>("SetY").Method<&Rect::GetWidth>("GetWidth").Method<&Rect::SetWidth>("SetWidth");
    c.Method<&Rect::GetHeight>("GetHeight").Method<&Rect::SetHeight>("SetHeight");
    c.Method<&Rect::GetXMin>("GetXMin").Method<&Rect::GetYMin>("GetYMin");
    c.Method<&Rect::GetXMax>("GetXMax").Method<&Rect::GetYMax>("GetYMax");
    // The point test is entered under two names, one for each vector type; the Vector3 version
    // ignores z.
    c.Method<&Rect::Contains>("Contains").Method<&Rect::ContainsVector3>("ContainsVector3");
    c.Override<&Rect::GetHashCode>("GetHashCode").Override<&Rect::Equals>("Equals");
    c.Override<&Rect::ToString>("ToString");
}

// The fields are added one by one through AddField, since the elements of a C++ array have no
// member pointers that Field could take.
void DescribeMatrix4x4(ClassBuilder<Matrix4x4>& c)
{
    // Element (r, c) is field r + 4c, named "m" followed by its row and column.
    for (int32_t index = 0; index < 16; ++index)
    {
        // Exactly enough for "m", two digits and the closing zero. Row and column both stay within
        // 0 to 3, so each takes one digit; index 6 gives row 2, column 1 and the name "m21".
        char name[4];
        snprintf(name, sizeof(name), "m%d%d", (int)(index % 4), (int)(index / 4));
        // Offsets count from the start of the boxed object, so the header is added even though the
        // struct itself has none. Index 6 lies 24 bytes past the header.
        const int32_t offset =
            zeptoc::kObjectHeaderSize + (int32_t)offsetof(Matrix4x4, m) + index * (int32_t)sizeof(float);
        zeptoc::AddField(c.Get(), name, zeptoc::TypeOf<float>(), offset, zeptoc::kFieldPublic);
    }
    c.Method<&Matrix4x4::GetElement>("GetElement").Method<&Matrix4x4::SetElement>("SetElement");
    // Entered under the same names as the single-index pair above, so the parameter lists tell
    // them apart: GetElement(6) and GetElement(2, 1) read the same element. A lookup by name alone
    // finds two candidates.
    c.Method<&Matrix4x4::GetElementAt>("GetElement").Method<&Matrix4x4::SetElementAt>("SetElement");
    c.Method<&Matrix4x4::GetColumn>("GetColumn").Method<&Matrix4x4::SetColumn>("SetColumn");
    c.Method<&Matrix4x4::GetRow>("GetRow").Method<&Matrix4x4::SetRow>("SetRow");
    c.Method<&Matrix4x4::Multiply>("Multiply").Method<&Matrix4x4::MultiplyVector4>("MultiplyVector4");
    c.Method<&Matrix4x4::MultiplyPoint>("MultiplyPoint")
        .Method<&Matrix4x4::MultiplyPoint3x4>("MultiplyPoint3x4");
    c.Method<&Matrix4x4::MultiplyVector>("MultiplyVector");
    c.Method<&Matrix4x4::Scale>("Scale").Method<&Matrix4x4::Zero>("Zero").Method<&Matrix4x4::Identity>(
        "Identity");
    c.Method<&Matrix4x4::TRS>("TRS").Method<&Matrix4x4::Inverse>("Inverse").Method<&Matrix4x4::GetInverse>(
        "GetInverse");
    c.Method<&Matrix4x4::Transpose>("Transpose").Method<&Matrix4x4::GetTranspose>("GetTranspose");
    // This method and the two projections are internal calls under their own names, so they have
    // no INTERNAL_CALL twin among the private methods below.
    c.Method<&Matrix4x4::get_isIdentity>("get_isIdentity");
    c.Method<&Matrix4x4::Ortho>("Ortho").Method<&Matrix4x4::Perspective>("Perspective");
    c.Method<&Matrix4x4::INTERNAL_CALL_TRS>("INTERNAL_CALL_TRS", kMethodPrivate);
    c.Method<&Matrix4x4::INTERNAL_CALL_Inverse>("INTERNAL_CALL_Inverse", kMethodPrivate);
    c.Method<&Matrix4x4::INTERNAL_CALL_Transpose>("INTERNAL_CALL_Transpose", kMethodPrivate);
    // Left without the private flag, unlike its three neighbours: the struct has no wrapper around
    // it, so this is the way to learn whether an inversion succeeded.
    c.Method<&Matrix4x4::INTERNAL_CALL_Invert>("INTERNAL_CALL_Invert");
    c.Method<&Matrix4x4::AlmostEqual>("AlmostEqual");
    c.Override<&Matrix4x4::GetHashCode>("GetHashCode").Override<&Matrix4x4::Equals>("Equals");
    c.Override<&Matrix4x4::ToString>("ToString").Method<&Matrix4x4::ToStringWithFormat>("ToStringWithFormat");
}

void DescribeBounds(ClassBuilder<Bounds>& c)
{
    // Centre and half-size are what is stored; size, minimum and maximum have no field here and
    // are reached through the methods below.
    c.Field("m_Center", &Bounds::m_Center).Field("m_Extents", &Bounds::m_Extents);
    c.Method<&Bounds::GetCenter>("GetCenter").Method<&Bounds::SetCenter>("SetCenter");
    c.Method<&Bounds::GetExtents>("GetExtents").Method<&Bounds::SetExtents>("SetExtents");
    c.Method<&Bounds::GetSize>("GetSize").Method<&Bounds::SetSize>("SetSize");
    c.Method<&Bounds::GetMin>("GetMin").Method<&Bounds::GetMax>("GetMax");
    c.Method<&Bounds::SetMinMax>("SetMinMax")
        .Method<&Bounds::SetMin>("SetMin")
        .Method<&Bounds::SetMax>("SetMax");
    c.Method<&Bounds::EncapsulatePoint>("EncapsulatePoint")
        .Method<&Bounds::EncapsulateBounds>("EncapsulateBounds");
    // Expand has two overloads, and its bare address would be ambiguous as a template argument.
    // The cast picks one by its parameter, and both are entered under the one name.
    c.Method<static_cast<void (Bounds::*)(float)>(&Bounds::Expand)>("Expand");
    c.Method<static_cast<void (Bounds::*)(Vector3)>(&Bounds::Expand)>("Expand");
    c.Method<&Bounds::Intersects>("Intersects").Method<&Bounds::Contains>("Contains");
    c.Method<&Bounds::SqrDistance>("SqrDistance");
    // These casts must spell out const as well: it is part of a member function's type, and
    // without it no overload would match. The second form adds the address that receives the
    // distance.
    c.Method<static_cast<bool (Bounds::*)(Ray) const>(&Bounds::IntersectRay)>("IntersectRay");
    c.Method<static_cast<bool (Bounds::*)(Ray, float*) const>(&Bounds::IntersectRay)>("IntersectRay");
    c.Method<&Bounds::ClosestPoint>("ClosestPoint");
    // The four private entries match the Bounds rows of the internal call table name for name,
    // including the doubled "Internal" in the middle.
    c.Method<&Bounds::INTERNAL_CALL_Internal_Contains>("INTERNAL_CALL_Internal_Contains", kMethodPrivate);
    c.Method<&Bounds::INTERNAL_CALL_Internal_SqrDistance>("INTERNAL_CALL_Internal_SqrDistance",
                                                          kMethodPrivate);
    c.Method<&Bounds::INTERNAL_CALL_Internal_IntersectRay>("INTERNAL_CALL_Internal_IntersectRay",
                                                           kMethodPrivate);
    c.Method<&Bounds::INTERNAL_CALL_Internal_GetClosestPoint>("INTERNAL_CALL_Internal_GetClosestPoint",
                                                              kMethodPrivate);
    c.Method<&Bounds::AlmostEqual>("AlmostEqual");
    c.Override<&Bounds::GetHashCode>("GetHashCode").Override<&Bounds::Equals>("Equals");
    c.Override<&Bounds::ToString>("ToString").Method<&Bounds::ToStringWithFormat>("ToStringWithFormat");
}

// The managed ray, not the engine type of the same name. The origin has a field but no getter in
// this record, while the direction has both.
void DescribeRay(ClassBuilder<Ray>& c)
{
    c.Field("m_Origin", &Ray::m_Origin).Field("m_Direction", &Ray::m_Direction);
    c.Method<&Ray::GetDirection>("GetDirection").Override<&Ray::ToString>("ToString");
}

// The record wraps a single int, and ToInt and FromInt carry it over unchanged. The two name
// lookups are internal calls under these very names; GetMask is ordinary code built on
// NameToLayer.
void DescribeLayerMask(ClassBuilder<LayerMask>& c)
{
    c.Field("m_Mask", &LayerMask::m_Mask);
    c.Method<&LayerMask::GetValue>("GetValue").Method<&LayerMask::SetValue>("SetValue");
    c.Method<&LayerMask::ToInt>("ToInt").Method<&LayerMask::FromInt>("FromInt");
    c.Method<&LayerMask::LayerToName>("LayerToName").Method<&LayerMask::NameToLayer>("NameToLayer");
    c.Method<&LayerMask::GetMask>("GetMask");
}
} // namespace

// Works in three steps: the natives' registration is queued, all thirteen classes are entered in
// the image, and then their members are described. A new value type needs a builder in the middle
// step and a describe call in the last, and its natives need rows in the internal call table.
void RegisterValueTypeClasses(zeptoc::Image* image)
{
    // The natives the value types call; again at every later runtime start.
    AddInternalCallRegistration(&RegisterValueTypeInternalCalls);

    // Constructing the builders first lets a signature name a class that comes later in the list:
    // Bounds::IntersectRay takes a Ray, and its builder follows that of Bounds. Merging each
    // builder with its describe call would break this.
    ClassBuilder<Vector2> vector2(image, kNamespace, "Vector2");
    ClassBuilder<Vector3> vector3(image, kNamespace, "Vector3");
    ClassBuilder<Vector4> vector4(image, kNamespace, "Vector4");
    ClassBuilder<Quaternion> quaternion(image, kNamespace, "Quaternion");
    ClassBuilder<ScalarMathInternal> scalarMathInternal(image, kNamespace, "ScalarMathInternal");
    ClassBuilder<ScalarMath> scalarMath(image, kNamespace, "ScalarMath");
    ClassBuilder<Color> color(image, kNamespace, "Color");
    ClassBuilder<Color32> color32(image, kNamespace, "Color32");
    ClassBuilder<Rect> rect(image, kNamespace, "Rect");
    ClassBuilder<Matrix4x4> matrix(image, kNamespace, "Matrix4x4");
    ClassBuilder<Bounds> bounds(image, kNamespace, "Bounds");
    ClassBuilder<Ray> ray(image, kNamespace, "Ray");
    ClassBuilder<LayerMask> layerMask(image, kNamespace, "LayerMask");

    // The builders are passed by reference and stay alive until the function ends, so each
    // description adds to the class entered above. Vector3 is described before Bounds and Ray,
    // which hold fields of that type.
    DescribeVector2(vector2);
    DescribeVector3(vector3);
    DescribeVector4(vector4);
    DescribeQuaternion(quaternion);
    DescribeScalarMath(scalarMathInternal, scalarMath);
    DescribeColor(color);
    DescribeColor32(color32);
    DescribeRect(rect);
    DescribeMatrix4x4(matrix);
    DescribeBounds(bounds);
    DescribeRay(ray);
    DescribeLayerMask(layerMask);
}
} // namespace VexelEngine
