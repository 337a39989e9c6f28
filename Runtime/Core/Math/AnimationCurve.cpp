/*
 * Evaluates a curve as one cubic per pair of neighbouring keys. Evaluate first tries the cached
 * cubic; on a miss it looks at the wrap mode, and for repeated or in-range times it finds the
 * segment with FindIndexForSampling and stores its polynomial through CalculateCacheData.
 * EvaluateWithoutCache computes the same kind of cubic directly and writes nothing. The methods
 * that change keys also call InvalidateCache, because the old cubic would otherwise go on
 * answering for them.
 */
#include "Runtime/Core/Math/AnimationCurve.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Math/FloatConversion.h"

namespace
{
// One infinite slope on either side of the segment is enough. Only positive infinity matches.
inline bool IsStepped(const Keyframe& lhs, const Keyframe& rhs)
{
    return lhs.outSlope == kInfinity || rhs.inSlope == kInfinity;
}

// Strict weak order on times even with NaNs (they sort last), so sorting data from scripts is safe.
inline bool KeyTimeLess(const Keyframe& a, const Keyframe& b)
{
    return a.time < b.time || (!IsNaN(a.time) && IsNaN(b.time));
}

// t - first moved into [0, range) by repetition; a range of 0 keeps everything at the first key.
inline float RepeatOffset(float d, float range)
{
    // Written as a negated test so that a NaN range also ends here.
    if (!(range > 0.0f))
        return 0.0f;
    // floor rather than truncation keeps times before the first key in range: d = -0.5 with range
    // 2 gives -0.5 - 2 * -1 = 1.5.
    return d - range * std::floor(d / range);
}

inline float PingPongOffset(float d, float range)
{
    if (!(range > 0.0f))
        return 0.0f;
    // The pattern repeats every two ranges, rising and then falling. With range 2, d = 3 gives 2 -
    // |3 - 0 - 2| = 1, on the way back, and d = -0.5 gives 2 - |-0.5 + 4 - 2| = 0.5.
    return range - std::fabs(d - 2.0f * range * std::floor(d / (2.0f * range)) - range);
}
} // namespace

AnimationCurve::AnimationCurve()
    : m_Curve(kMemDynamicArray), m_PreInfinity(kCurveWrapClamp), m_PostInfinity(kCurveWrapClamp)
{
    InvalidateCache();
}

// No t can satisfy infinity <= t < 0, so the next Evaluate of a curve with several keys must
// refill the cache.
void AnimationCurve::InvalidateCache()
{
    m_Cache.index = 0;
    m_Cache.time = kInfinity;
    m_Cache.timeEnd = 0.0f;
    for (float& c : m_Cache.coeff)
        c = 0.0f;
}

// Tries the hinted segment and its two neighbours in the direction of t before falling back to a
// binary search, which makes steady playback cheap. With keys at 0, 1, 2, 3 and hint 0, t = 1.5 is
// found on the second step as segment 1-2. Needs at least one key; with none, rhs would be -1.
void AnimationCurve::FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const
{
    const int n = (int)m_Curve.size();
    const Keyframe* keys = m_Curve.data();
    const int h = cache.index;
    int found = -1;
    // The hint may be stale when keys were removed; only use it when it names a key.
    if (h >= 0 && h < n)
    {
        if (keys[h].time < t)
        {
            for (int i = 0; i < 3; ++i)
            {
                if (h + 1 + i < n && t < keys[h + 1 + i].time)
                {
                    found = h + i;
                    break;
                }
            }
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                if (h - i >= 0 && keys[h - i].time <= t)
                {
                    found = h - i;
                    break;
                }
            }
        }
    }
    if (found < 0)
    {
        // upper_bound gives the first key later than t, so the one before it is the last key at or
        // before t.
        const Keyframe* upper = std::upper_bound(
            keys, keys + n, t, [](float value, const Keyframe& k) { return value < k.time; });
        found = (int)(upper - keys) - 1;
    }
    // Callers search within the key range, but unsorted data must still name real keys.
    if (found < 0)
        found = 0;
    lhs = found;
    // At the last key's time both indices name that key.
    rhs = std::min(found + 1, n - 1);
}

// Turns the two values and slopes into a polynomial in time since the left key. Keys (0, 0) and
// (2, 4) with flat slopes give coefficients -1, 3, 0, 0: at dt = 1 the value is 3 - 1 = 2, and at
// dt = 2 it is 12 - 8 = 4.
void AnimationCurve::CalculateCacheData(Cache& cache, int lhs, int rhs, float offset) const
{
    const Keyframe& left = m_Curve[lhs];
    const Keyframe& right = m_Curve[rhs];
    cache.index = lhs;
    cache.time = left.time + offset;
    cache.timeEnd = right.time + offset;

    float dx = right.time - left.time;
    // Keeps the divisions below finite when two keys share a time or nearly do.
    if (dx < 0.0001f)
        dx = 0.0001f;
    const float dy = right.value - left.value;
    const float m1 = left.outSlope * dx;
    const float m2 = right.inSlope * dx;
    const float s = 1.0f / (dx * dx);

    cache.coeff[0] = (m1 + m2 - dy - dy) * s / dx;
    cache.coeff[1] = (dy + dy + dy - m1 - m1 - m2) * s;
    cache.coeff[2] = left.outSlope;
    cache.coeff[3] = left.value;
    // The infinite slope has already spoiled the coefficients above, so all four are replaced with
    // a constant.
    if (IsStepped(left, right))
    {
        cache.coeff[0] = 0.0f;
        cache.coeff[1] = 0.0f;
        cache.coeff[2] = 0.0f;
        cache.coeff[3] = left.value;
    }
}

float AnimationCurve::WrapTime(float t) const
{
    const int n = (int)m_Curve.size();
    if (n == 0)
        return t;
    const float first = m_Curve[0].time;
    const float last = m_Curve[n - 1].time;
    const float range = last - first;
    const float d = t - first;

    int32_t mode;
    if (t < first)
        mode = m_PreInfinity;
    else if (t > last)
        mode = m_PostInfinity;
    else
        return t;

    float wrapped;
    if (mode == kCurveWrapClamp)
        return t < first ? first : last;
    else if (mode == kCurveWrapPingPong)
        wrapped = first + PingPongOffset(d, range);
    else
        wrapped = first + RepeatOffset(d, range);
    // Rounding in first + offset can land just outside the range; the clamp brings it back so the
    // search stays between real keys.
    return Clamp(wrapped, first, last);
}

float AnimationCurve::EvaluateWithoutCache(float t) const
{
    const int n = (int)m_Curve.size();
    if (n == 0)
        return 0.0f;
    if (n == 1)
        return m_Curve[0].value;

    const float w = WrapTime(t);
    int lhs, rhs;
    FindIndexForSampling(m_Cache, w, lhs, rhs);
    const Keyframe& left = m_Curve[lhs];
    const Keyframe& right = m_Curve[rhs];
    if (IsStepped(left, right))
        return left.value;

    const float dx = right.time - left.time;
    float u = 0.0f, m1 = 0.0f, m2 = 0.0f;
    // When both indices name the same key, dx is 0; leaving u at 0 avoids the division and yields
    // left.value.
    if (dx != 0.0f)
    {
        u = (w - left.time) / dx;
        m1 = dx * left.outSlope;
        m2 = dx * right.inSlope;
    }
    const float u2 = u * u;
    const float u3 = u2 * u;
    // Hermite weights: u = 0 leaves only left.value and u = 1 only right.value. At u = 0.5 the
    // weights are 0.5, 0.125, -0.125 and 0.5. The slopes were multiplied by dx because u runs from
    // 0 to 1 rather than in time units.
    return left.value * (2.0f * u3 - 3.0f * u2 + 1.0f) + m1 * (u3 - 2.0f * u2 + u) + m2 * (u3 - u2) +
           right.value * (3.0f * u2 - 2.0f * u3);
}

float AnimationCurve::Evaluate(float t)
{
    const int n = (int)m_Curve.size();
    if (n == 1)
        return m_Curve[0].value;

    // Negated so that a NaN time counts as a miss. The empty check can wait until inside, since an
    // invalidated cache misses for every t.
    if (!(m_Cache.time <= t && t < m_Cache.timeEnd))
    {
        if (n == 0)
            return 0.0f;
        const Keyframe& first = m_Curve[0];
        const Keyframe& last = m_Curve[n - 1];
        const float range = last.time - first.time;

        // The last key's own time belongs to the outer side, because a cached segment excludes its
        // end.
        if (t >= last.time || t < first.time)
        {
            const bool after = t >= last.time;
            const int32_t mode = after ? m_PostInfinity : m_PreInfinity;
            if (mode == kCurveWrapRepeat)
            {
                const float w =
                    Clamp(first.time + RepeatOffset(t - first.time, range), first.time, last.time);
                int lhs, rhs;
                FindIndexForSampling(m_Cache, w, lhs, rhs);
                // The offset moves the segment to where t really lies, so later calls in the same
                // repetition hit the cache. With keys at 0, 1 and 2, t = 5.25 wraps to 1.25, and
                // segment 1-2 is cached as 5 to 6.
                CalculateCacheData(m_Cache, lhs, rhs, t - w);
            }
            else if (mode == kCurveWrapClamp)
            {
                m_Cache.index = after ? n - 1 : 0;
                // The constant covers everything from the last key on, or a stretch from 1000
                // before t up to the first key; an earlier time misses and refills it.
                m_Cache.time = after ? last.time : t - 1000.0f;
                m_Cache.timeEnd = after ? kInfinity : first.time;
                m_Cache.coeff[0] = 0.0f;
                m_Cache.coeff[1] = 0.0f;
                m_Cache.coeff[2] = 0.0f;
                m_Cache.coeff[3] = after ? last.value : first.value;
            }
            else
            {
                // A ping-pong pass can run backwards, which a segment merely shifted in time
                // cannot represent, so nothing is cached here.
                return EvaluateWithoutCache(t);
            }
        }
        else
        {
            int lhs, rhs;
            FindIndexForSampling(m_Cache, t, lhs, rhs);
            CalculateCacheData(m_Cache, lhs, rhs, 0.0f);
        }
    }

    const float dt = t - m_Cache.time;
    const float* c = m_Cache.coeff;
    return c[3] + dt * (c[2] + dt * (c[1] + dt * c[0]));
}

int AnimationCurve::AddKey(const Keyframe& key)
{
    InvalidateCache();
    const Keyframe* keys = m_Curve.data();
    const int n = (int)m_Curve.size();
    int index = 0;
    // Stops at the first key that is not earlier, which relies on the keys being sorted already
    // and keeps them so.
    while (index < n && keys[index].time < key.time)
        ++index;
    if (index < n && keys[index].time == key.time)
        return -1;
    m_Curve.insert(m_Curve.begin() + index, key);
    return index;
}

void AnimationCurve::RemoveKeys(int destination, int firstKeep)
{
    InvalidateCache();
    const int n = (int)m_Curve.size();
    // An empty or out-of-range request leaves the keys alone. On five keys, destination 1 and
    // firstKeep 3 drop keys 1 and 2, and the old key 3 becomes key 1.
    if (destination < 0 || destination >= firstKeep || firstKeep > n)
        return;
    m_Curve.erase(m_Curve.begin() + destination, m_Curve.begin() + firstKeep);
}

void AnimationCurve::ScaleTime(float factor)
{
    // Slopes are value per time, so stretching time by 2 halves them and the curve keeps its
    // shape. The factor must be above zero: zero breaks the division, and a negative one reverses
    // the order of keys that are not sorted again here.
    for (Keyframe& key : m_Curve)
    {
        key.time *= factor;
        key.inSlope /= factor;
        key.outSlope /= factor;
    }
    InvalidateCache();
}

void AnimationCurve::Assign(const Keyframe* begin, const Keyframe* end)
{
    m_Curve.assign(begin, end);
    // Keys with equal times are all kept, in no particular order among themselves.
    std::sort(m_Curve.begin(), m_Curve.end(), KeyTimeLess);
    InvalidateCache();
}
