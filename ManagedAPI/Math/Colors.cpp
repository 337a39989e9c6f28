/*
 * Compares and prints colours, and converts float channels to bytes.
 */
#include "ManagedAPI/Math/Colors.h"

#include "ManagedAPI/Math/ValueTypeBoxes.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
using zeptoc::NewString;
using zeptoc::Ref;

bool Color::Equals(zeptoc::Object* other) const
{
    const Color* c = UnboxedAs<Color>(other);
    // The null test comes first, so the channels are read only when other really holds a Color.
    return c != nullptr && FloatEqualsExact(r, c->r) && FloatEqualsExact(g, c->g) &&
           FloatEqualsExact(b, c->b) && FloatEqualsExact(a, c->a);
}

Ref<zeptoc::String> Color::ToString() const
{
    // F3 prints three decimals: Yellow has g = 235/255 and is shown as 0.922.
    return zeptoc::Format(NewString(u"Color({0:F3}, {1:F3}, {2:F3}, {3:F3})").Get(), r, g, b, a);
}

namespace
{
// Clamping first keeps the product within 0 to 255: 0.5 gives 127.5, stored as 127.
uint8_t ChannelToByte(float channel)
{
    // The runtime's conversion: toward zero, NaN to 0, never an undefined cast.
    return zeptoc::FloatToInteger<uint8_t>(ScalarMath::Clamp01(channel) * 255.0f);
}
} // namespace

Color32 Color32::FromColor(Color c)
{
    return Color32(ChannelToByte(c.r), ChannelToByte(c.g), ChannelToByte(c.b), ChannelToByte(c.a));
}

Ref<zeptoc::String> Color32::ToString() const
{
    return zeptoc::Format(NewString(u"Color32({0}, {1}, {2}, {3})").Get(), r, g, b, a);
}
} // namespace VexelEngine
