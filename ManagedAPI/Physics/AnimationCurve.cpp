/*
 * Ties the lifetime of a native animation curve to a managed wrapper object. The wrapper's methods
 * go through internal-call stubs to CurveInit and CurveCleanup, which are registered here under
 * matching names. Both work on the wrapper's m_Ptr, which owns the native curve and is null after
 * a cleanup. Constructors lead to Init, and the finaliser leads to Cleanup.
 */
#include "ManagedAPI/Physics/AnimationCurve.h"

#include <cmath>
#include <new>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Scripting/InternalCalls.h"

namespace VexelEngine
{
namespace
{
InternalCallStub sInit("VexelEngine.AnimationCurve::Init(VexelEngine.Keyframe[])");
InternalCallStub sCleanup("VexelEngine.AnimationCurve::Cleanup()");

// Inside this namespace AnimationCurve is the managed wrapper and ::AnimationCurve the native
// curve. Null or empty keys still give a native curve, just one without keys.
void CurveInit(zeptoc::Object* self, zeptoc::Array* keys)
{
    AnimationCurve& wrapper = *static_cast<AnimationCurve*>(self);
    ::AnimationCurve* curve = VexelNew<::AnimationCurve>(kMemAnimation);
    if (keys != nullptr && keys->GetLength() > 0)
    {
        // Assign reads the managed array's memory directly as native keys, so both structs need
        // the same fields in the same order, not just the same size.
        static_assert(sizeof(VexelEngine::Keyframe) == sizeof(::Keyframe), "keys are copied as they are");
        const ::Keyframe* first = static_cast<const ::Keyframe*>(keys->GetElements());
        const ::Keyframe* last = first + keys->GetLength();
        // Sorting by time cannot order a NaN time.
        bool timesOrdered = true;
        // One NaN time rejects the whole set: with times 0, NaN and 1, none of the three keys is
        // assigned.
        for (const ::Keyframe* key = first; key != last; ++key)
            timesOrdered = timesOrdered && !std::isnan(key->time);
        if (timesOrdered)
            curve->Assign(first, last);
        else
            ErrorString("AnimationCurve: a keyframe time is NaN; the curve is made without keys.");
    }
    // A second Init replaces the curve it made before.
    if (wrapper.m_Ptr != nullptr)
        VexelDelete(static_cast<::AnimationCurve*>(wrapper.m_Ptr), kMemAnimation);
    // Stored last, since the old pointer had to be read and released first.
    wrapper.m_Ptr = curve;
}

void CurveCleanup(zeptoc::Object* self)
{
    if (self == nullptr)
        return;
    AnimationCurve& wrapper = *static_cast<AnimationCurve*>(self);
    if (wrapper.m_Ptr == nullptr)
        return;
    VexelDelete(static_cast<::AnimationCurve*>(wrapper.m_Ptr), kMemAnimation);
    // Clearing the pointer lets the finaliser run after an explicit Cleanup without releasing the
    // curve twice.
    wrapper.m_Ptr = nullptr;
}
} // namespace

void AnimationCurve::Init(Ref<zeptoc::TypedArray<Keyframe>> keys)
{
    CallInternal<void>(sInit, static_cast<zeptoc::Object*>(this), static_cast<zeptoc::Array*>(keys.Get()));
}

void AnimationCurve::Cleanup()
{
    CallInternal<void>(sCleanup, static_cast<zeptoc::Object*>(this));
}

void AnimationCurve::Finalize()
{
    Cleanup();
}

void RegisterAnimationCurveInternalCalls()
{
    // These names leave out the parameter list that the stubs' texts carry.
    RegisterInternalCall("VexelEngine.AnimationCurve::Init", &CurveInit);
    RegisterInternalCall("VexelEngine.AnimationCurve::Cleanup", &CurveCleanup);
}

void RegisterAnimationCurveClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    ClassBuilder<Keyframe> keyframe(image, ns, "Keyframe");
    ClassBuilder<AnimationCurve> curve(image, ns, "AnimationCurve");
    keyframe.Field("m_Time", &Keyframe::m_Time, zeptoc::kFieldPrivate)
        .Field("m_Value", &Keyframe::m_Value, zeptoc::kFieldPrivate)
        .Field("m_InTangent", &Keyframe::m_InTangent, zeptoc::kFieldPrivate)
        .Field("m_OutTangent", &Keyframe::m_OutTangent, zeptoc::kFieldPrivate)
        .Method<&Keyframe::Construct>(".ctor");
    // Both constructors go by the name .ctor; the one without parameters calls Init with null
    // keys.
    curve.Field("m_Ptr", &AnimationCurve::m_Ptr, zeptoc::kFieldPrivate)
        .Method<&AnimationCurve::Construct>(".ctor")
        .Method<&AnimationCurve::ConstructEmpty>(".ctor")
        .Method<&AnimationCurve::Init>("Init")
        .Method<&AnimationCurve::Cleanup>("Cleanup")
        .Finalizer<&AnimationCurve::Finalize>();
}
} // namespace VexelEngine
