/*
 * Checks AnimationCurve through its public calls: evaluation, wrapping outside the key range, key
 * editing and serialisation. MakeCurve builds most of the curves and clamps at both ends unless
 * told otherwise. Many tests compare Evaluate with EvaluateWithoutCache, or read GetCache to see
 * which time span was kept; a cache time of infinity means that none is held. The order of lines
 * inside a test matters, because Evaluate fills the cache that later lines inspect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Core/Tests/MathTransferFakes.h"

namespace
{
const float kInf = std::numeric_limits<float>::infinity();

// Slopes left out are zero, which gives the key flat tangents.
Keyframe Key(float time, float value, float inSlope = 0.0f, float outSlope = 0.0f)
{
    Keyframe k(time, value);
    k.inSlope = inSlope;
    k.outSlope = outSlope;
    return k;
}

AnimationCurve MakeCurve(std::vector<Keyframe> keys, int32_t pre = kCurveWrapClamp,
                         int32_t post = kCurveWrapClamp)
{
    AnimationCurve curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    curve.SetPreInfinity(pre);
    curve.SetPostInfinity(post);
    return curve;
}
} // namespace

TEST(AnimationCurve, DefaultsAndDegenerateKeyCounts)
{
    AnimationCurve empty;
    EXPECT_EQ(empty.GetPreInfinity(), kCurveWrapClamp);
    EXPECT_EQ(empty.GetPostInfinity(), kCurveWrapClamp);
    EXPECT_EQ(empty.GetCache().time, kInf);
    EXPECT_EQ(empty.Evaluate(3.0f), 0.0f);
    EXPECT_EQ(empty.EvaluateWithoutCache(3.0f), 0.0f);

    // With a single key neither the wrap mode nor the slopes may matter: the value is 4.5 at any
    // time.
    for (int32_t mode : {0, 1, 2, 7})
    {
        AnimationCurve one = MakeCurve({Key(1.0f, 4.5f, 3.0f, -2.0f)}, mode, mode);
        for (float t : {-100.0f, 0.0f, 1.0f, 1.5f, 1e6f})
        {
            EXPECT_EQ(one.Evaluate(t), 4.5f);
            EXPECT_EQ(one.EvaluateWithoutCache(t), 4.5f);
        }
    }
}

TEST(AnimationCurve, ClampCachesCoverOutsideTimes)
{
    AnimationCurve curve = MakeCurve({Key(0.0f, 1.0f, 0.0f, 2.0f), Key(2.0f, 3.0f, 1.0f, 0.0f)});
    EXPECT_EQ(curve.Evaluate(2.0f + 5.0f), 3.0f);
    // Past the last key the cached span runs from that key to infinity, so the later call at 1e9
    // lies inside it.
    EXPECT_EQ(curve.GetCache().time, 2.0f);
    EXPECT_EQ(curve.GetCache().timeEnd, kInf);
    EXPECT_EQ(curve.Evaluate(1e9f), 3.0f);

    EXPECT_EQ(curve.Evaluate(-10.0f), 1.0f);
    // Before the first key the span starts 1000 ahead of the time asked for (-10 - 1000) and ends
    // at the key.
    EXPECT_EQ(curve.GetCache().time, -1010.0f);
    EXPECT_EQ(curve.GetCache().timeEnd, 0.0f);
}

TEST(AnimationCurve, RepeatAtLastKeyGivesFirstValue)
{
    AnimationCurve curve = MakeCurve({Key(1.0f, 5.0f, 0.0f, 1.0f), Key(2.0f, 7.0f), Key(3.0f, -1.0f)},
                                     kCurveWrapRepeat, kCurveWrapRepeat);
    // The range 1 to 3 has length 2, so time 3 wraps to 1 and gives 5, not the last key's -1.
    // Likewise 4.5 becomes 2.5 and -0.5 becomes 1.5.
    EXPECT_EQ(curve.Evaluate(3.0f), 5.0f);
    EXPECT_NEAR(curve.Evaluate(4.5f), curve.EvaluateWithoutCache(2.5f), 1e-5f);
    EXPECT_NEAR(curve.Evaluate(-0.5f), curve.EvaluateWithoutCache(1.5f), 1e-5f);
    EXPECT_NEAR(curve.EvaluateWithoutCache(4.5f), curve.EvaluateWithoutCache(2.5f), 1e-6f);
}

TEST(AnimationCurve, PingPongMirrorsTime)
{
    AnimationCurve curve = MakeCurve({Key(0.0f, 0.0f, 1.0f, 1.0f), Key(1.0f, 1.0f, 1.0f, 1.0f)},
                                     kCurveWrapPingPong, kCurveWrapPingPong);
    // Over the range 0 to 1, 1.25 is reflected to 2 - 1.25 = 0.75 and -0.25 to 0.25. A full
    // there-and-back takes 2, so 2.5 below lands on 0.5.
    EXPECT_EQ(curve.WrapTime(1.25f), 0.75f);
    EXPECT_EQ(curve.WrapTime(-0.25f), 0.25f);
    EXPECT_EQ(curve.Evaluate(1.25f), curve.EvaluateWithoutCache(0.75f));
    EXPECT_EQ(curve.Evaluate(-0.25f), curve.EvaluateWithoutCache(0.25f));
    // With both slopes 1 the curve is the straight line value = time.
    EXPECT_NEAR(curve.Evaluate(1.25f), 0.75f, 1e-6f);
    EXPECT_EQ(curve.WrapTime(2.5f), 0.5f);
}

TEST(AnimationCurve, UnknownWrapModeRepeats)
{
    // Mode 5 must act as repeat: 1.25 gives 0.25 and -0.25 gives 0.75, exactly the other way round
    // from ping-pong, so the two cannot be confused.
    AnimationCurve curve = MakeCurve({Key(0.0f, 0.0f, 1.0f, 1.0f), Key(1.0f, 1.0f, 1.0f, 1.0f)}, 5, 5);
    EXPECT_EQ(curve.WrapTime(1.25f), 0.25f);
    EXPECT_EQ(curve.WrapTime(-0.25f), 0.75f);
    EXPECT_EQ(curve.Evaluate(1.25f), curve.EvaluateWithoutCache(0.25f));
}

TEST(AnimationCurve, KeysAtTheSameTime)
{
    AnimationCurve curve = MakeCurve({Key(1.0f, 2.0f), Key(1.0f, 6.0f)});
    AnimationCurve::Cache cache;
    curve.CalculateCacheData(cache, 0, 1, 0.0f);
    // Width raised to 0.0001: finite coefficients.
    for (float c : cache.coeff)
        EXPECT_TRUE(std::isfinite(c));
    EXPECT_EQ(cache.coeff[3], 2.0f);
    // With flat slopes the quadratic coefficient is 3 * (6 - 2) = 12 over the width squared. The
    // comparison is exact, so the reciprocal is taken first; dividing 12 directly could round
    // differently.
    EXPECT_EQ(cache.coeff[1], 12.0f * (1.0f / (0.0001f * 0.0001f)));

    // Wrapping over a zero-length key range stays finite.
    for (int32_t mode : {kCurveWrapPingPong, kCurveWrapRepeat})
    {
        // The range is 1 - 1 = 0, and a remainder by zero would give NaN.
        AnimationCurve zeroRange = MakeCurve({Key(1.0f, 2.0f), Key(1.0f, 6.0f)}, mode, mode);
        EXPECT_TRUE(std::isfinite(zeroRange.Evaluate(3.0f)));
        EXPECT_TRUE(std::isfinite(zeroRange.Evaluate(-3.0f)));
        EXPECT_TRUE(std::isfinite(zeroRange.EvaluateWithoutCache(3.0f)));
    }

    // Uncached: a segment of width 0 gives its left key's value.
    EXPECT_EQ(curve.EvaluateWithoutCache(1.0f), 2.0f);
}

TEST(AnimationCurve, SteppedKeyHoldsItsValue)
{
    // An infinite out slope turns the segment into a step: it holds 1 right up to the next key,
    // where the value jumps to 3.
    AnimationCurve curve =
        MakeCurve({Key(0.0f, 1.0f, 0.0f, kInf), Key(1.0f, 3.0f, 5.0f, 0.0f), Key(2.0f, 0.0f)});
    for (float t : {0.0f, 0.25f, 0.5f, 0.999f})
    {
        EXPECT_EQ(curve.Evaluate(t), 1.0f) << t;
        EXPECT_EQ(curve.EvaluateWithoutCache(t), 1.0f) << t;
    }
    EXPECT_EQ(curve.Evaluate(1.0f), 3.0f);

    // An infinite in slope on the right-hand key has the same effect.
    AnimationCurve inStep = MakeCurve({Key(0.0f, 1.0f), Key(1.0f, 3.0f, kInf, 0.0f)});
    EXPECT_EQ(inStep.Evaluate(0.5f), 1.0f);
    EXPECT_EQ(inStep.EvaluateWithoutCache(0.5f), 1.0f);
}

TEST(AnimationCurve, CachedAndUncachedAgreeInBothSweepDirections)
{
    // The fixed seed repeats the same keys on each run with a given standard library.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    // Gaps of at least 0.05 keep the times rising and the segments well away from zero width.
    std::uniform_real_distribution<float> gap(0.05f, 1.0f);
    std::vector<Keyframe> keys;
    float time = -3.0f;
    for (int i = 0; i < 40; ++i)
    {
        keys.push_back(Key(time, u(rng), u(rng), u(rng)));
        time += gap(rng);
    }
    AnimationCurve curve = MakeCurve(keys);
    const float first = keys.front().time, last = keys.back().time;
    // Small forward and backward steps use the look-ahead and look-back hints; large jumps bisect.
    for (float step : {0.013f, -0.013f, 0.37f, -0.37f, 3.1f})
    {
        // A negative step starts just before the last key; the shared condition ends a sweep in
        // either direction once it leaves the key range.
        for (float t = step > 0 ? first : last - 1e-3f; t >= first && t < last; t += step)
            EXPECT_NEAR(curve.Evaluate(t), curve.EvaluateWithoutCache(t), 2e-4f) << t;
    }
}

TEST(AnimationCurve, AddKeyInsertsSortedAndRefusesDuplicateTimes)
{
    AnimationCurve curve = MakeCurve({Key(0.0f, 0.0f), Key(2.0f, 2.0f)});
    // AddKey returns the index where the key lands: 1 falls between 0 and 2, -1 goes to the front,
    // and 3 goes after the four keys then present.
    EXPECT_EQ(curve.AddKey(Key(1.0f, 1.0f)), 1);
    EXPECT_EQ(curve.AddKey(Key(-1.0f, 5.0f)), 0);
    EXPECT_EQ(curve.AddKey(Key(3.0f, 5.0f)), 4);
    ASSERT_EQ(curve.GetKeyCount(), 5);

    // Fills the cache first, so that the last check shows that even a refused key resets it.
    curve.Evaluate(0.5f);
    ASSERT_NE(curve.GetCache().time, kInf);
    EXPECT_EQ(curve.AddKey(Key(2.0f, 99.0f)), -1);
    EXPECT_EQ(curve.GetKeyCount(), 5);
    // The key already at time 2 keeps its value; the refused 99 does not replace it.
    EXPECT_EQ(curve.GetKey(3).value, 2.0f);
    EXPECT_EQ(curve.GetCache().time, kInf);
}

TEST(AnimationCurve, RemoveKeysAndScaleTime)
{
    AnimationCurve curve = MakeCurve({Key(0, 0), Key(1, 1, 2, 4), Key(2, 2), Key(3, 3), Key(4, 4)});
    // The end index is exclusive: keys 2 and 3 go, leaving times 0, 1 and 4.
    curve.RemoveKeys(2, 4);
    ASSERT_EQ(curve.GetKeyCount(), 3);
    EXPECT_EQ(curve.GetKey(2).time, 4.0f);
    curve.RemoveKeys(2, 9); // out of range: nothing removed
    EXPECT_EQ(curve.GetKeyCount(), 3);

    curve.Evaluate(0.5f);
    // Stretching time by 2 halves the slopes, since the same rise takes twice as long: 2 becomes 1
    // and 4 becomes 2.
    curve.ScaleTime(2.0f);
    EXPECT_EQ(curve.GetCache().time, kInf);
    EXPECT_EQ(curve.GetKey(1).time, 2.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(1).outSlope, 2.0f);
}

TEST(AnimationCurve, AssignSortsEvenWithNaNTimes)
{
    const float nan = std::nanf("");
    // NaN compares false with everything, so a plain less-than is no valid sort order here. The
    // numbers must come first, ascending, and the NaN keys last; the order of those two is not
    // checked.
    std::vector<Keyframe> keys = {Key(3, 3), Key(nan, 9), Key(1, 1), Key(nan, 8), Key(2, 2), Key(0, 0)};
    AnimationCurve curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    ASSERT_EQ(curve.GetKeyCount(), 6);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(curve.GetKey(i).time, (float)i);
    EXPECT_TRUE(std::isnan(curve.GetKey(4).time));
    EXPECT_TRUE(std::isnan(curve.GetKey(5).time));
    // Nonsense keys must still evaluate without leaving the key array.
    for (float t : {-1.0f, 0.5f, 2.5f, 10.0f, nan})
    {
        curve.Evaluate(t);
        curve.EvaluateWithoutCache(t);
    }
}

TEST(AnimationCurve, TransferLayout)
{
    AnimationCurve curve = MakeCurve({Key(0, 1, 2, 3)});
    mathtest::TransferRecorder recorder;
    curve.Transfer(recorder);
    EXPECT_EQ(recorder.rootVersion, 2);
    struct Expected
    {
        int depth;
        const char* name;
        const char* type;
        uint32_t meta;
    };
    // Depth counts nesting: the vector at 0, its array at 1, the element at 2 and the four floats
    // of a key at 3.
    const Expected expected[] = {
        {0, "m_Curve", "vector", 1}, {1, "Array", "Array", 0},       {2, "data", "Keyframe", 0},
        {3, "time", "float", 0},     {3, "value", "float", 0},       {3, "inSlope", "float", 0},
        {3, "outSlope", "float", 0}, {0, "m_PreInfinity", "int", 1}, {0, "m_PostInfinity", "int", 1},
    };
    // Stops the test on a mismatch, because the loop below indexes the recorded fields by the
    // expected count.
    ASSERT_EQ(recorder.fields.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(recorder.fields[i].depth, expected[i].depth) << i;
        EXPECT_EQ(recorder.fields[i].name, expected[i].name) << i;
        EXPECT_EQ(recorder.fields[i].type, expected[i].type) << i;
        EXPECT_EQ(recorder.fields[i].meta, expected[i].meta) << i;
    }
}

TEST(AnimationCurve, StreamRoundTripResetsCache)
{
    AnimationCurve curve =
        MakeCurve({Key(0, 1, 2, 3), Key(1, 5, 6, 7)}, kCurveWrapRepeat, kCurveWrapPingPong);
    mathtest::StreamWriter writer;
    curve.Transfer(writer);
    // Count, two keys of 16 bytes, two wrap modes, no padding.
    EXPECT_EQ(writer.bytes.size(), 4u + 32u + 8u);

    AnimationCurve back;
    // The target starts with a key of its own and a filled cache, so the checks show that reading
    // replaces the old key and drops the old cache.
    back.AddKey(Key(0.5f, 0.5f));
    back.Evaluate(0.5f);
    mathtest::StreamReader reader(writer.bytes, false);
    back.Transfer(reader);
    EXPECT_EQ(back.GetCache().time, kInf);
    ASSERT_EQ(back.GetKeyCount(), 2);
    EXPECT_EQ(back.GetKey(1).outSlope, 7.0f);
    EXPECT_EQ(back.GetPreInfinity(), kCurveWrapRepeat);
    EXPECT_EQ(back.GetPostInfinity(), kCurveWrapPingPong);
    EXPECT_EQ(back.GetKeys().get_memory_label(), kMemDynamicArray);
}
