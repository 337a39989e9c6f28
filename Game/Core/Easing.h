#pragma once
// Interpolation and proximity helpers. Angles are in degrees where a name says so.
#include "ManagedAPI/Math/Vectors.h"

namespace zeptoc
{
struct Image;
}

namespace Game
{
struct Easing : zeptoc::Object
{
    static float SmoothLerp(float a, float b, float t);
    static float EaseOutLerp(float a, float b, float t);
    static float EaseInLerp(float a, float b, float t);
    // Overshoots b and swings back; not clamped.
    static float OvershootLerp(float a, float b, float t);
    // With min = max this is a step: 0 below min, 1 from min on.
    static float SmoothStep(float x, float min, float max);
    static float LerpUnclamped(float a, float b, float t);
    // A line or segment of zero length has start as its only point.
    static VexelEngine::Vector3 NearestPointOnLine(VexelEngine::Vector3 start, VexelEngine::Vector3 end,
                                                   VexelEngine::Vector3 point);
    static VexelEngine::Vector3 NearestPointOnSegment(VexelEngine::Vector3 start, VexelEngine::Vector3 end,
                                                      VexelEngine::Vector3 point);
    static float DecayingBounce(float x);
    static bool Approximately(float a, float b, float tolerance);
    static bool WithinDistance(VexelEngine::Vector3 a, VexelEngine::Vector3 b, float range);
    // The short way round; t is not clamped.
    static float LerpAngleShortest(float a, float b, float t);
};

struct DataRecordB : zeptoc::Object
{
    void Construct() {}
};

void RegisterEasing(zeptoc::Image* image);
} // namespace Game
