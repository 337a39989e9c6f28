/*
 * Converts colours between RGB and hue, saturation and value, and blends and prints them. Each
 * conversion to RGB ends in FromHsv: HsvToColour and HsvToColourBright pass through HsvaToColour,
 * which tidies its input first, while ToColour takes the raw path and uses the stored values as
 * they are. FromColour goes the other way. Nothing here keeps state between calls.
 */
#include "Game/Core/Colours.h"

#include <cmath>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Text.h"

namespace Game
{
using VexelEngine::Color;
using VexelEngine::ScalarMath;

namespace
{
// Here c is the spread between the largest and smallest channel and m the smallest. Each 60 degree
// sector fixes one channel at v and one at m and slides the third between them. For h 0.25, s 1, v
// 0.8 the hue is 90, so r = 0 + (90 - 120) * 0.8 / -60 = 0.4, g = 0.8 and b = 0.
Color FromHsv(float h, float s, float v, float a)
{
    float r, g, b;
    if (s == 0.0f)
    {
        r = g = b = v;
    }
    else
    {
        const float hue = h * 360.0f;
        const float c = s * v;
        const float m = v - c;
        // Exactly 360 still belongs to the last sector and gives the same colour as 0. A hue above
        // 360 or NaN matches no sector and ends as black.
        if (hue < 60.0f)
            r = v, g = m + hue * c / 60.0f, b = m;
        else if (hue < 120.0f)
            r = m + (hue - 120.0f) * c / -60.0f, g = v, b = m;
        else if (hue < 180.0f)
            r = m, g = v, b = m + (hue - 120.0f) * c / 60.0f;
        else if (hue < 240.0f)
            r = m, g = m + (hue - 240.0f) * c / -60.0f, b = v;
        else if (hue < 300.0f)
            r = m + (hue - 240.0f) * c / 60.0f, g = m, b = v;
        else if (hue <= 360.0f)
            r = v, g = m, b = m + (hue - 360.0f) * c / -60.0f;
        else
            r = g = b = 0.0f;
    }
    return Color(ScalarMath::Clamp01(r), ScalarMath::Clamp01(g), ScalarMath::Clamp01(b), a);
}

// Degrees into 0..360 by whole turns. Values too large for single turns to change them are
// reduced first, and non-finite ones left alone, so this always ends.
float WrapDegrees(float angle)
{
    if (!std::isfinite(angle))
        return angle;
    if (std::fabs(angle) > 36000.0f)
        angle = std::fmod(angle, 360.0f);
    // -90 becomes 270, while exactly 360 stays 360 because the second loop only acts above it.
    while (angle < 0.0f)
        angle += 360.0f;
    while (angle > 360.0f)
        angle -= 360.0f;
    return angle;
}

zeptoc::Ref<zeptoc::String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

zeptoc::Ref<zeptoc::String> FloatText(float value)
{
    return zeptoc::NewStringFromUtf8(zeptoc::FormatFloatingPoint(value, u"", true).c_str());
}

void LogLabelled(const char* label, zeptoc::Ref<zeptoc::String> text)
{
    VexelEngine::Debug::LogObject(zeptoc::Ref<zeptoc::Object>(zeptoc::Concat(Text(label).Get(), text.Get())));
}
} // namespace

Color HsvColour::HsvToColour(float h, float s, float v)
{
    return HsvaToColour(h, s, v, 1.0f);
}

Color HsvColour::HsvaToColour(float h, float s, float v, float a)
{
    // One step only: 1.25 becomes 0.25 and -0.25 becomes 0.75, but 2.5 becomes 1.5, which FromHsv
    // turns black. Callers must keep h from -1 to below 2.
    if (h >= 1.0f)
        h -= 1.0f;
    else if (h < 0.0f)
        h += 1.0f;
    return FromHsv(h, ScalarMath::Clamp01(s), ScalarMath::Clamp01(v), a);
}

Color HsvColour::HsvaToColourRaw(float h, float s, float v, float a)
{
    return FromHsv(h, s, v, a);
}

Color HsvColour::HsvToColourBright(float h, float s, float v)
{
    // The raised values may pass 1 and are clamped in HsvaToColour: a v of 0.8 becomes 1.08 and
    // then 1.
    return HsvToColour(h, s * 1.1f, v * 1.35f);
}

HsvColour HsvColour::FromColour(Color colour)
{
    const float max = ScalarMath::Max(colour.r, ScalarMath::Max(colour.g, colour.b));
    // Black has no hue or saturation, and returning here keeps the division by max below valid.
    if (max <= 0.0f)
        return HsvColour(0.0f, 0.0f, 0.0f, colour.a);
    const float min = ScalarMath::Min(colour.r, ScalarMath::Min(colour.g, colour.b));
    const float d = max - min;
    float hue = 0.0f;
    if (max > min)
    {
        // The largest channel picks the base angle: green 120, blue 240, red 0. Yellow ties red
        // with green and takes the green formula: (0 - 1) * 60 + 120 = 60.
        if (colour.g == max)
            hue = (colour.b - colour.r) / d * 60.0f + 120.0f;
        else if (colour.b != max)
        {
            hue = (colour.g - colour.b) / d * 60.0f;
            // Red shades leaning to blue come out negative: (1, 0, 0.5) gives -30, which becomes
            // 330.
            if (colour.g < colour.b)
                hue += 360.0f;
        }
        else
            hue = (colour.r - colour.g) / d * 60.0f + 240.0f;
        if (hue < 0.0f)
            hue += 360.0f;
    }
    // The factor is 1 / 360 and brings degrees back to turns.
    return HsvColour(hue * 0.0027777778f, d / max, max, colour.a);
}

HsvColour HsvColour::Lerp(HsvColour from, HsvColour to, float t)
{
    // Black carries no usable hue or saturation, and grey no usable hue, so those parts come from
    // the other end instead of being blended. A fade from black to red therefore keeps red's hue
    // and saturation and changes only v and alpha.
    float h = to.h;
    float s = to.s;
    if (from.v != 0.0f)
    {
        if (to.v != 0.0f)
        {
            if (from.s != 0.0f)
            {
                if (to.s == 0.0f)
                    h = from.h;
                else
                    h = WrapDegrees(ScalarMath::LerpAngle(from.h * 360.0f, to.h * 360.0f, t)) / 360.0f;
            }
            s = ScalarMath::Lerp(from.s, to.s, t);
        }
        else
        {
            h = from.h;
            s = from.s;
        }
    }
    return HsvColour(h, s, ScalarMath::Lerp(from.v, to.v, t), ScalarMath::Lerp(from.a, to.a, t));
}

Color HsvColour::ToColour() const
{
    return HsvaToColourRaw(h, s, v, a);
}

// Alpha is left out, so colours that differ only in it print alike.
zeptoc::Ref<zeptoc::String> HsvColour::ToString() const
{
    return zeptoc::Concat({Text("H: ").Get(), FloatText(h).Get(), Text(" S: ").Get(), FloatText(s).Get(),
                           Text(" V: ").Get(), FloatText(v).Get()});
}

void HsvColour::LogSamples()
{
    LogLabelled("Red as HSV: ", FromColour(Color::Red()).ToString());
    LogLabelled("Green as HSV: ", FromColour(Color::Green()).ToString());
    LogLabelled("Blue as HSV: ", FromColour(Color::Blue()).ToString());
    LogLabelled("Grey as HSV: ", FromColour(Color::Grey()).ToString());
    LogLabelled("White as HSV: ", FromColour(Color::White()).ToString());
    LogLabelled("Teal as HSV: ", FromColour(Color(0.4f, 1.0f, 0.84f, 1.0f)).ToString());
    // The last call is the ToString of Color, so this line shows channels, to be compared with the
    // literals given here.
    LogLabelled("Round trip: ",
                FromColour(Color(0.643137f, 0.321568f, 0.329411f, 1.0f)).ToColour().ToString());
}

void RegisterHsvColour(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<HsvColour>(image, "Game", "HsvColour")
        .Field("h", &HsvColour::h)
        .Field("s", &HsvColour::s)
        .Field("v", &HsvColour::v)
        .Field("a", &HsvColour::a)
        .Method<&HsvColour::HsvToColour>("HsvToColour")
        .Method<&HsvColour::HsvaToColour>("HsvaToColour")
        .Method<&HsvColour::HsvaToColourRaw>("HsvaToColourRaw")
        .Method<&HsvColour::HsvToColourBright>("HsvToColourBright")
        .Method<&HsvColour::FromColour>("FromColour")
        .Method<&HsvColour::Lerp>("Lerp")
        .Method<&HsvColour::ToColour>("ToColour")
        .Method<&HsvColour::LogSamples>("LogSamples")
        .Override<&HsvColour::ToString>("ToString");
}
} // namespace Game
