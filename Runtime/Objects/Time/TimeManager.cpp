/*
 * Keeps the game's clocks: a dynamic time that advances once a frame and a fixed time that follows
 * it in equal steps. Update reads the clock, turns the elapsed time into a scaled and capped frame
 * delta and resets the step counter. StepFixedTime is then called repeatedly until it returns
 * false, each true standing for one fixed step to run. Whichever clock is current is copied into
 * m_ActiveTime, so Update has to come before the steps of its frame. The settings are clamped in
 * CheckConsistency, which keeps the step above zero and the frame cap no smaller than the step.
 */
#include "Runtime/Objects/Time/TimeManager.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Objects/Managers/ManagerContext.h"

namespace
{
constexpr float kDefaultFixedDeltaTime = 0.02f;
constexpr float kDefaultMaximumAllowedTimestep = 1.0f / 3.0f;
constexpr float kPauseFrameDelta = 0.02f;
constexpr float kMinimumFrameDelta = 0.00001f;

// While this is null the monotonic clock is used; a replacement supplies seconds.
TimeManagerClockSource gClockSource = nullptr;
bool gMonotonicStarted = false;
uint64_t gMonotonicStartTicks = 0;

// The first call sets the origin and so returns 0; later calls count from there.
double MonotonicSeconds()
{
    const uint64_t now = GetTimeBaseTicks();
    if (!gMonotonicStarted)
    {
        gMonotonicStarted = true;
        gMonotonicStartTicks = now;
    }
    return (double)TicksToNanoseconds(now - gMonotonicStartTicks) / 1000000000.0;
}
} // namespace

void SetTimeManagerClockSource(TimeManagerClockSource source)
{
    gClockSource = source;
}

double GetTimeManagerClockSeconds()
{
    return gClockSource != nullptr ? gClockSource() : MonotonicSeconds();
}

TimeManager::TimeManager(MemoryLabel label) : GlobalGameManager(label)
{
    m_FixedTime = TimeHolder{};
    m_DynamicTime = TimeHolder{};
    m_ActiveTime = TimeHolder{};
    // Has to be set before ResetTime below, which divides by it: 1 / 0.02 = 50 steps a second.
    m_FixedTime.deltaTime = kDefaultFixedDeltaTime;
    m_FixedTime.smoothDeltaTime = kDefaultFixedDeltaTime;
    m_TimeScale = 1.0f;
    m_MaximumAllowedTimestep = kDefaultMaximumAllowedTimestep;
    m_LevelLoadOffset = 0.0;
    m_FixedStepsThisFrame = 0;
    m_FixedStepLimitReported = false;
    ResetTime(true);
}

TimeManager::~TimeManager() {}

// Restores the settings alone; the elapsed times and frame counts are left to ResetTime.
void TimeManager::Reset()
{
    GlobalGameManager::Reset();
    m_FixedTime.deltaTime = kDefaultFixedDeltaTime;
    m_TimeScale = 1.0f;
    m_MaximumAllowedTimestep = kDefaultMaximumAllowedTimestep;
}

void TimeManager::PostLoadAwake(int32_t awakeMode)
{
    GlobalGameManager::PostLoadAwake(awakeMode);
    // Both values are derived from the step, so they are worked out again once loading may have
    // changed it.
    m_FixedTime.smoothDeltaTime = m_FixedTime.deltaTime;
    m_FixedTime.invDeltaTime = 1.0f / m_FixedTime.deltaTime;
}

// The step is clamped to 0.0001 to 10 seconds first, because the frame cap is then raised to at
// least that step. With a step of 0.5 and a cap of 1/3, the cap becomes 0.5. The negated
// comparison lets a NaN cap take the step's value as well.
void TimeManager::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    if (!std::isfinite(m_TimeScale))
    {
        ErrorStringObject("TimeManager: the stored time scale is not a finite number; using 1",
                          GetInstanceID());
        m_TimeScale = 1.0f;
    }
    // Also catches NaN, which would stall the fixed-step loop.
    if (!(m_FixedTime.deltaTime >= 0.0001f))
        m_FixedTime.deltaTime = 0.0001f;
    if (m_FixedTime.deltaTime > 10.0f)
        m_FixedTime.deltaTime = 10.0f;
    if (!(m_MaximumAllowedTimestep >= m_FixedTime.deltaTime))
        m_MaximumAllowedTimestep = m_FixedTime.deltaTime;
}

void TimeManager::SetFixedDeltaTime(float value)
{
    m_FixedTime.deltaTime = value;
    CheckConsistency();
    // Derived after the clamp, not from the argument: a value of 0 becomes 0.0001 and its inverse
    // 10000, where dividing by the argument would give infinity.
    m_FixedTime.smoothDeltaTime = m_FixedTime.deltaTime;
    m_FixedTime.invDeltaTime = 1.0f / m_FixedTime.deltaTime;
}

void TimeManager::SetTimeScale(float value)
{
    // A NaN or infinite scale would make the time NaN for good and the fixed steps unbounded.
    if (!std::isfinite(value))
    {
        ErrorString(FormatString("Time scale %g is not a finite number; it stays %g", (double)value,
                                 (double)m_TimeScale)
                        .c_str());
        return;
    }
    m_TimeScale = value;
}

void TimeManager::SetMaximumAllowedTimestep(float value)
{
    m_MaximumAllowedTimestep = value;
    CheckConsistency();
}

// Starts the clocks at zero and keeps the settings. With the game running, the first delta is a
// nominal 0.02 with its inverse 50, so code that reads it before the first measured frame does not
// see zero.
void TimeManager::ResetTime(bool gameRunning)
{
    m_DynamicTime.time = 0.0;
    m_DynamicTime.lastTime = 0.0;
    m_DynamicTime.deltaTime = gameRunning ? 0.02f : 0.0f;
    m_DynamicTime.smoothDeltaTime = 0.0f;
    m_DynamicTime.smoothingWeight = 0.0f;
    m_DynamicTime.invDeltaTime = gameRunning ? 50.0f : 0.0f;

    m_FixedTime.time = 0.0;
    m_FixedTime.lastTime = 0.0;
    m_FixedTime.invDeltaTime = 1.0f / m_FixedTime.deltaTime;

    m_ActiveTime = m_DynamicTime;

    m_FirstFrame = true;
    m_FirstFrameAfterPause = true;
    m_FirstFixedFrame = true;
    m_FrameCount = 0;
    m_RenderedFrameCount = 0;

    const double now = GetTimeManagerClockSeconds();
    // m_ZeroTime is the clock reading at which game time would have been 0. Update moves it when
    // time is dropped or scaled, while m_StartTime stays put for the unscaled real time.
    m_ZeroTime = now;
    m_StartTime = now;
    m_RealtimeSinceStart = 0.0;
    m_RealtimeDelta = 0.0;
    m_LevelLoadOffset = 0.0;
}

void TimeManager::Update()
{
    m_FixedStepsThisFrame = 0;
    m_FrameCount += 1;
    m_RenderedFrameCount += 1;

    const double now = GetTimeManagerClockSeconds();
    const double sample = now - m_StartTime;
    m_RealtimeDelta = sample - m_RealtimeSinceStart;
    m_RealtimeSinceStart = sample;

    // The first frame updates the real time and the counters but leaves the game time where it is.
    if (m_FirstFrame)
    {
        m_FirstFrame = false;
        return;
    }

    const double t0 = m_DynamicTime.time;
    double t;
    // The measured gap would include the pause or the load, so a nominal 0.02 seconds times the
    // scale is used in its place.
    if (m_FirstFrameAfterPause)
        t = t0 + (double)(m_TimeScale * kPauseFrameDelta);
    else
    {
        const double gap = (now - m_ZeroTime) - t0;
        // With the default cap and a scale of 1, a stall of 2 seconds advances the game by 1/3 of
        // a second. A gap that is tiny or negative counts as 0.00001.
        if (gap > (double)m_MaximumAllowedTimestep)
            t = t0 + (double)(m_TimeScale * m_MaximumAllowedTimestep);
        else if (gap < (double)kMinimumFrameDelta)
            t = t0 + (double)(m_TimeScale * kMinimumFrameDelta);
        else if (std::fabs(m_TimeScale - 1.0f) <= 0.000001f)
            t = now - m_ZeroTime;
        else
            t = t0 + (double)(m_TimeScale * (float)gap);
    }

    // Two huge finite settings can still overflow the product: the time then stands still for a
    // frame rather than becoming infinite (and then NaN) for good.
    if (!std::isfinite(t))
        t = t0;

    m_DynamicTime.lastTime = t0;
    m_DynamicTime.time = t;
    m_DynamicTime.deltaTime = (float)(t - t0);
    // At a time scale of 0 the delta is 0, so the inverse falls back to 1 instead of dividing by
    // zero.
    m_DynamicTime.invDeltaTime =
        m_DynamicTime.deltaTime > kMinimumFrameDelta ? 1.0f / m_DynamicTime.deltaTime : 1.0f;

    // A running average whose weight starts at 0. The first frame gives weight 0.2 and k = 1, so
    // the average equals the delta; the next gives 0.36 and k of about 0.56, and k settles towards
    // 0.2.
    m_DynamicTime.smoothingWeight = m_DynamicTime.smoothingWeight * 0.8f + 0.2f;
    const float k = 0.2f / m_DynamicTime.smoothingWeight;
    m_DynamicTime.smoothDeltaTime = (1.0f - k) * m_DynamicTime.smoothDeltaTime + k * m_DynamicTime.deltaTime;

    m_ActiveTime = m_DynamicTime;
    // Time not credited because of the cap or the scale is dropped for good.
    m_ZeroTime = now - t;

    if (m_FirstFrameAfterPause)
    {
        m_FirstFrameAfterPause = false;
        // Restarts the average, so the next frame has k = 1 and the nominal delta used here leaves
        // no trace in it.
        m_DynamicTime.smoothingWeight = 0.0f;
    }
}

// With a step of 0.02, the fixed time at 0 and the dynamic time at 0.05, two calls return true and
// the third, due at 0.06, returns false. The remaining 0.01 carries over to the next frame.
bool TimeManager::StepFixedTime()
{
    const double due = m_FixedTime.time + (double)m_FixedTime.deltaTime;
    if (m_FixedStepsThisFrame >= kMaxFixedStepsPerFrame && due <= m_DynamicTime.time)
    {
        // No stored or scripted setting may hang a frame: the rest of the backlog is dropped, as
        // the cap on one frame's time drops a stall.
        if (!m_FixedStepLimitReported)
        {
            m_FixedStepLimitReported = true;
            WarningString(FormatString("More than %d fixed steps were due in one frame; the fixed time "
                                       "skips ahead (time scale %g, fixed timestep %g)",
                                       kMaxFixedStepsPerFrame, (double)m_TimeScale,
                                       (double)m_FixedTime.deltaTime)
                              .c_str());
        }
        m_FixedTime.time = m_DynamicTime.time;
        m_ActiveTime = m_DynamicTime;
        return false;
    }
    ++m_FixedStepsThisFrame;
    if (due > m_DynamicTime.time)
    {
        // The first step after a reset runs even when it is not yet due, and leaves the fixed time
        // at its start value, so at least one fixed step comes before the first regular one.
        if (!m_FirstFixedFrame)
        {
            m_ActiveTime = m_DynamicTime;
            return false;
        }
        m_FixedTime.lastTime = m_FixedTime.time;
    }
    else
    {
        m_FixedTime.lastTime = m_FixedTime.time;
        if (!m_FirstFixedFrame)
            m_FixedTime.time = due;
    }
    m_ActiveTime = m_FixedTime;
    m_FirstFixedFrame = false;
    return true;
}

void TimeManager::OnLevelLoaded()
{
    // Added to the dynamic time, this offset gives 0 at the moment of loading. The two flags make
    // the next Update credit nothing and the one after it a nominal frame, so the loading time
    // does not enter the game time.
    m_LevelLoadOffset = -m_DynamicTime.time;
    m_FirstFrame = true;
    m_FirstFrameAfterPause = true;
}

double TimeManager::GetRealtimeSinceStart() const
{
    // Reads the clock at the moment of the call, so it can run ahead of m_RealtimeSinceStart,
    // which Update samples once a frame.
    return GetTimeManagerClockSeconds() - m_StartTime;
}

void TimeManager::RegisterClass()
{
    // The base class has to be registered before a class that names it as its parent.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "TimeManager", (int32_t)sizeof(TimeManager),
                      &Produce, false);
}

Object* TimeManager::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<TimeManager>(label, label);
}

TimeManager* GetTimeManagerPtr()
{
    return static_cast<TimeManager*>(GetManagerFromContext(kManagerTimeManager));
}

// Dereferences the pointer without a check, so the manager must already be in the context;
// GetTimeManagerPtr suits callers that can't be sure.
TimeManager& GetTimeManager()
{
    return *GetTimeManagerPtr();
}
