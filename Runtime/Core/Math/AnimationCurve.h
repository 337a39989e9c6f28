#pragma once
// Cubic Hermite curve over keyframes sorted by time, with wrap modes before the first and after the
// last key and a one-segment evaluation cache.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/TransferMetaFlags.h"

struct Keyframe
{
    float time = 0.0f;
    float value = 0.0f;
    // A slope of +infinity marks a stepped segment: the left key's value holds until the next key.
    float inSlope = 0.0f;
    float outSlope = 0.0f;

    constexpr Keyframe() = default;
    constexpr Keyframe(float inTime, float inValue) : time(inTime), value(inValue) {}

    static const char* GetTypeString() { return "Keyframe"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time", kMathMetaNone);
        transfer.Transfer(value, "value", kMathMetaNone);
        transfer.Transfer(inSlope, "inSlope", kMathMetaNone);
        transfer.Transfer(outSlope, "outSlope", kMathMetaNone);
    }
};
static_assert(sizeof(Keyframe) == 16, "Keyframe is stored as four floats");

// Wrap modes; any other stored value behaves as repeat.
enum CurveWrapMode : int32_t
{
    kCurveWrapPingPong = 0,
    kCurveWrapRepeat = 1,
    kCurveWrapClamp = 2,
};

class AnimationCurve
{
public:
    typedef dynamic_array<Keyframe> KeyframeContainer;

    // Valid for time <= t < timeEnd; the value there is c3 + dt * (c2 + dt * (c1 + dt * c0)), dt = t - time.
    struct Cache
    {
        int32_t index = 0;
        float time = 0.0f;
        float timeEnd = 0.0f;
        float coeff[4] = {};
    };

    AnimationCurve();

    // May refill the cache, so a curve shared between threads needs EvaluateWithoutCache.
    float Evaluate(float t);
    float EvaluateWithoutCache(float t) const;

    void InvalidateCache();

    // Inserts at the sorted place and returns the index; -1 (nothing inserted) when a key with exactly
    // the same time exists.
    int AddKey(const Keyframe& key);
    // Moves the keys from firstKeep on down to destination, dropping the keys in between.
    void RemoveKeys(int destination, int firstKeep);
    // Every key: time * factor, slopes / factor.
    void ScaleTime(float factor);
    // Copies the keys and sorts them by time.
    void Assign(const Keyframe* begin, const Keyframe* end);

    int GetKeyCount() const { return (int)m_Curve.size(); }
    const Keyframe& GetKey(int index) const { return m_Curve[index]; }
    const KeyframeContainer& GetKeys() const { return m_Curve; }

    int32_t GetPreInfinity() const { return m_PreInfinity; }
    int32_t GetPostInfinity() const { return m_PostInfinity; }
    void SetPreInfinity(int32_t mode)
    {
        m_PreInfinity = mode;
        InvalidateCache();
    }
    void SetPostInfinity(int32_t mode)
    {
        m_PostInfinity = mode;
        InvalidateCache();
    }

    const Cache& GetCache() const { return m_Cache; }

    // The segment (left and right key indices) that holds t, using the cache's index as a hint.
    void FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const;
    // Fills cache with the polynomial of the segment lhs-rhs, shifted in time by offset.
    void CalculateCacheData(Cache& cache, int lhs, int rhs, float offset) const;
    // t moved into the key range by the wrap modes.
    float WrapTime(float t) const;

    static const char* GetTypeString() { return "AnimationCurve"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Curve, "m_Curve", kMathMetaHideInEditor);
        transfer.Transfer(m_PreInfinity, "m_PreInfinity", kMathMetaHideInEditor);
        transfer.Transfer(m_PostInfinity, "m_PostInfinity", kMathMetaHideInEditor);
        // Keys may have changed under the cache.
        InvalidateCache();
    }

private:
    Cache m_Cache;
    KeyframeContainer m_Curve;
    int32_t m_PreInfinity;
    int32_t m_PostInfinity;
};
