/*
 * Supplies the parts of the vector and quaternion types that touch managed objects: boxed
 * comparison, text formatting and the engine call behind look rotation. The Equals methods unbox
 * the argument and then compare component by component, while the ToString methods hand a
 * composite format to the runtime's formatter. LookRotation passes the addresses of its locals
 * through a stub slot to the native.
 */
#include "ManagedAPI/Math/Vectors.h"

#include "ManagedAPI/Math/ValueTypeBoxes.h"
#include "ManagedAPI/Math/ValueTypeInternalCalls.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
using zeptoc::NewString;
using zeptoc::Ref;

bool Vector2::Equals(zeptoc::Object* other) const
{
    // A null result means the argument does not count as this type, so the comparison is false.
    // Unlike operator==, no distance tolerance applies.
    const Vector2* v = UnboxedAs<Vector2>(other);
    return v != nullptr && FloatEqualsExact(x, v->x) && FloatEqualsExact(y, v->y);
}

Ref<zeptoc::String> Vector2::ToString() const
{
    return zeptoc::Format(NewString(u"({0:F1}, {1:F1})").Get(), x, y);
}

bool Vector3::Equals(zeptoc::Object* other) const
{
    const Vector3* v = UnboxedAs<Vector3>(other);
    return v != nullptr && FloatEqualsExact(x, v->x) && FloatEqualsExact(y, v->y) &&
           FloatEqualsExact(z, v->z);
}

Ref<zeptoc::String> Vector3::ToString() const
{
    return zeptoc::Format(NewString(u"({0:F1}, {1:F1}, {2:F1})").Get(), x, y, z);
}

Ref<zeptoc::String> Vector3::ToStringWithFormat(Ref<zeptoc::String> format) const
{
    const std::u16string_view numeric = zeptoc::View(format.Get());
    Ref<zeptoc::String> texts[3];
    // Each component is boxed and formatted alone, because the caller's format describes one
    // number; the outer format then only places the finished texts between parentheses and commas.
    const float components[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
    {
        Ref<zeptoc::Object> boxed = zeptoc::Box(components[i]);
        texts[i] = zeptoc::FormatObject(boxed.Get(), numeric);
    }
    return zeptoc::Format(NewString(u"({0}, {1}, {2})").Get(), texts[0], texts[1], texts[2]);
}

bool Vector4::Equals(zeptoc::Object* other) const
{
    const Vector4* v = UnboxedAs<Vector4>(other);
    return v != nullptr && FloatEqualsExact(x, v->x) && FloatEqualsExact(y, v->y) &&
           FloatEqualsExact(z, v->z) && FloatEqualsExact(w, v->w);
}

// Quaternion shares this text.
constexpr char16_t kFourComponents[] = u"({0:F1}, {1:F1}, {2:F1}, {3:F1})";

Ref<zeptoc::String> Vector4::ToString() const
{
    return zeptoc::Format(NewString(kFourComponents).Get(), x, y, z, w);
}

Quaternion Quaternion::LookRotation(Vector3 forward)
{
    // Both vectors are locals of this call, which is enough because the native does not keep their
    // addresses.
    Vector3 up(0.0f, 1.0f, 0.0f);
    return INTERNAL_CALL_LookRotation(&forward, &up);
}

Quaternion Quaternion::INTERNAL_CALL_LookRotation(Vector3* forward, Vector3* up)
{
    return CallInternal<&Natives::Quaternion_LookRotation>(Stubs::QuaternionLookRotation, forward, up);
}

bool Quaternion::Equals(zeptoc::Object* other) const
{
    const Quaternion* q = UnboxedAs<Quaternion>(other);
    return q != nullptr && FloatEqualsExact(x, q->x) && FloatEqualsExact(y, q->y) &&
           FloatEqualsExact(z, q->z) && FloatEqualsExact(w, q->w);
}

Ref<zeptoc::String> Quaternion::ToString() const
{
    return zeptoc::Format(NewString(kFourComponents).Get(), x, y, z, w);
}
} // namespace VexelEngine
