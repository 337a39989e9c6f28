/*
 * Compares a boxed Rect with this one field by field under the exact float rule, and prints it
 * with two decimals, so a width of 1.5 reads "width 1.50".
 */
#include "ManagedAPI/Math/Rect.h"

#include "ManagedAPI/Math/ValueTypeBoxes.h"
#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
bool Rect::Equals(zeptoc::Object* other) const
{
    const Rect* o = UnboxedAs<Rect>(other);
    return o != nullptr && FloatEqualsExact(x, o->x) && FloatEqualsExact(y, o->y) &&
           FloatEqualsExact(width, o->width) && FloatEqualsExact(height, o->height);
}

zeptoc::Ref<zeptoc::String> Rect::ToString() const
{
    return zeptoc::Format(zeptoc::NewString(u"Rect(x {0:F2}, y {1:F2}, width {2:F2}, height {3:F2})").Get(),
                          x, y, width, height);
}
} // namespace VexelEngine
