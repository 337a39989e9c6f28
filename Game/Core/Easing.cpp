/*
 * Stateless helpers for easing between values, finding the nearest point on a line and comparing
 * with a tolerance. The three simple easings only reshape t and leave the blend to
 * ScalarMath::Lerp; the others compute their result directly. RegisterEasing makes them available
 * to the runtime by name.
 */
#include "Game/Core/Easing.h"

#include <cmath>

#include "Game/Core/Angles.h"
#include "ManagedAPI/Math/ScalarMath.h"
#include "Platform/Zeptoc/ClassBuilder.h"

namespace Game
{
using VexelEngine::ScalarMath;
using VexelEngine::Vector3;

float Easing::SmoothLerp(float a, float b, float t)
{
    // The curve is flat at both ends: t = 0.25 becomes 0.0625 * 2.5 = 0.15625.
    return ScalarMath::Lerp(a, b, t * t * (3.0f - 2.0f * t));
}

float Easing::EaseOutLerp(float a, float b, float t)
{
    // A quarter sine wave starts fast and settles: t = 0.5 becomes about 0.707.
    return ScalarMath::Lerp(a, b, std::sin(t * kPi * 0.5f));
}

float Easing::EaseInLerp(float a, float b, float t)
{
    // The mirror image starts slowly: t = 0.5 becomes about 0.293.
    return ScalarMath::Lerp(a, b, 1.0f - std::cos(t * kPi * 0.5f));
}

float Easing::OvershootLerp(float a, float b, float t)
{
    // Without the clamp a t above 1 would make r negative, and pow of a negative base with
    // exponent 2.2 is NaN. At t = 0 the factor k is 0 and at t = 1 it is 1, so both ends are met.
    t = ScalarMath::Clamp01(t);
    const float r = 1.0f - t;
    const float k =
        (1.2f * r + 1.0f) * (t + std::sin(t * kPi * (2.5f * t * t * t + 0.2f)) * std::pow(r, 2.2f));
    return a + (b - a) * k;
}

float Easing::SmoothStep(float x, float min, float max)
{
    // Dividing by a zero range would give NaN.
    if (min == max)
        return x < min ? 0.0f : 1.0f;
    const float u = (ScalarMath::Clamp(x, min, max) - min) / (max - min);
    return 3.0f * u * u - 2.0f * u * u * u;
}

float Easing::LerpUnclamped(float a, float b, float t)
{
    return b * t + (1.0f - t) * a;
}

Vector3 Easing::NearestPointOnLine(Vector3 start, Vector3 end, Vector3 point)
{
    const Vector3 d = Vector3::Normalize(end - start);
    const float dd = Vector3::Dot(d, d);
    // Too short to normalise: the direction is zero and the quotient would be NaN.
    if (dd == 0.0f)
        return start;
    return start + d * (Vector3::Dot(point - start, d) / dd);
}

Vector3 Easing::NearestPointOnSegment(Vector3 start, Vector3 end, Vector3 point)
{
    const Vector3 d = Vector3::Normalize(end - start);
    const float dd = Vector3::Dot(d, d);
    if (dd == 0.0f)
        return start;
    // The direction has unit length, so the factor is a distance from start. For a segment from 0
    // to 4 on x and a point at x = 6, the 6 is clamped to 4 and the end is returned.
    const float factor =
        ScalarMath::Clamp(Vector3::Dot(point - start, d) / dd, 0.0f, Vector3::GetLengthOf(end - start));
    return start + d * factor;
}

float Easing::DecayingBounce(float x)
{
    // From x = 0 to 1 the angle grows from about one turn to four, the absolute value folds each
    // half wave upwards, and 1 - x shrinks them to zero at the end.
    return std::fabs((1.0f - x) * std::sin((x + 1.0f) * (x + 1.0f) * 6.28f));
}

bool Easing::Approximately(float a, float b, float tolerance)
{
    // The comparison is strict, so a tolerance of 0 rejects even equal values.
    return std::fabs(a - b) < tolerance;
}

bool Easing::WithinDistance(Vector3 a, Vector3 b, float range)
{
    // Comparing squares avoids the root; a distance of exactly range is outside.
    return Vector3::SquaredLengthOf(a - b) < range * range;
}

float Easing::LerpAngleShortest(float a, float b, float t)
{
    // One turn of correction at most, and the result is not wrapped: from 350 to 10 the way is
    // +20, so t = 0.5 gives 360.
    if (b - a < -180.0f)
        return a + (360.0f - a + b) * t;
    if (b - a > 180.0f)
        return a - (360.0f - b + a) * t;
    return a + (b - a) * t;
}

void RegisterEasing(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<Easing>(image, "Game", "Easing")
        .Method<&Easing::SmoothLerp>("SmoothLerp")
        .Method<&Easing::EaseOutLerp>("EaseOutLerp")
        .Method<&Easing::EaseInLerp>("EaseInLerp")
        .Method<&Easing::OvershootLerp>("OvershootLerp")
        .Method<&Easing::SmoothStep>("SmoothStep")
        .Method<&Easing::LerpUnclamped>("LerpUnclamped")
        .Method<&Easing::NearestPointOnLine>("NearestPointOnLine")
        .Method<&Easing::NearestPointOnSegment>("NearestPointOnSegment")
        .Method<&Easing::DecayingBounce>("DecayingBounce")
        .Method<&Easing::Approximately>("Approximately")
        .Method<&Easing::WithinDistance>("WithinDistance")
        .Method<&Easing::LerpAngleShortest>("LerpAngleShortest");
    zeptoc::ClassBuilder<DataRecordB>(image, "Game", "DataRecordB").Method<&DataRecordB::Construct>(".ctor");
}
} // namespace Game
