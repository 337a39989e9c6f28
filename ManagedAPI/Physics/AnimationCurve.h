#pragma once
// The managed animation curve: an owner of one native curve through its pointer field, made by
// Init and released by Cleanup from the finaliser; and the keyframe it is made from.
#include <cstdint>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Zeptoc.h"

namespace VexelEngine
{
using zeptoc::Ref;

// The native keyframe's four floats, in its order.
struct Keyframe
{
    float m_Time;
    float m_Value;
    float m_InTangent;
    float m_OutTangent;

    void Construct(float time, float value, float inTangent, float outTangent)
    {
        m_Time = time;
        m_Value = value;
        m_InTangent = inTangent;
        m_OutTangent = outTangent;
    }
};
static_assert(sizeof(Keyframe) == 16, "Keyframe matches the native key");

struct AnimationCurve : zeptoc::Object
{
    void* m_Ptr;

    void Construct(Ref<zeptoc::TypedArray<Keyframe>> keys) { Init(keys); }
    void ConstructEmpty() { Init(nullptr); }
    void Init(Ref<zeptoc::TypedArray<Keyframe>> keys);
    void Cleanup();
    void Finalize();
};

void RegisterAnimationCurveClasses(zeptoc::Image* image);
void RegisterAnimationCurveInternalCalls();
} // namespace VexelEngine
