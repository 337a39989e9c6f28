#pragma once
// The engine's notion of time: the frame clock, the fixed-step clock, the time scale, the cap on
// one frame's advance, the time since the level loaded and the frame counters.
#include <cstdint>

#include "Runtime/Objects/BaseClasses/GameManager.h"

// The platform clock the time manager samples: seconds since its first reading. Tests and
// deterministic runs replace it; null restores the monotonic clock.
typedef double (*TimeManagerClockSource)();
void SetTimeManagerClockSource(TimeManagerClockSource source);
double GetTimeManagerClockSeconds();

class TimeManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::TimeManager;

    struct TimeHolder
    {
        double time;
        double lastTime;
        float deltaTime;
        float smoothDeltaTime;
        float smoothingWeight;
        float invDeltaTime;
    };

    explicit TimeManager(MemoryLabel label);
    ~TimeManager() override;
    int32_t GetClassID() const override { return kClassID; }

    void PostLoadAwake(int32_t awakeMode) override;
    void CheckConsistency() override;
    void Reset() override;

    void Update();
    bool StepFixedTime();
    void ResetTime(bool gameRunning);
    void MarkPauseChange() { m_FirstFrameAfterPause = true; }
    void OnLevelLoaded();
    double GetRealtimeSinceStart() const;

    // What consumers read as the current time.
    double GetCurTime() const { return m_ActiveTime.time; }
    float GetDeltaTime() const { return m_ActiveTime.deltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.smoothDeltaTime; }
    double GetTimeSinceLevelLoad() const { return m_ActiveTime.time + m_LevelLoadOffset; }
    double GetFixedTime() const { return m_FixedTime.time; }
    double GetDynamicTime() const { return m_DynamicTime.time; }
    const TimeHolder& GetActiveBlock() const { return m_ActiveTime; }
    const TimeHolder& GetDynamicBlock() const { return m_DynamicTime; }
    const TimeHolder& GetFixedBlock() const { return m_FixedTime; }
    int32_t GetFrameCount() const { return m_FrameCount; }
    int32_t GetRenderedFrameCount() const { return m_RenderedFrameCount; }
    double GetRealtimeDelta() const { return m_RealtimeDelta; }

    float GetFixedDeltaTime() const { return m_FixedTime.deltaTime; }
    void SetFixedDeltaTime(float value);
    float GetMaximumAllowedTimestep() const { return m_MaximumAllowedTimestep; }
    void SetMaximumAllowedTimestep(float value);
    float GetTimeScale() const { return m_TimeScale; }
    // A NaN or infinite value is refused with an error.
    void SetTimeScale(float value);

    // The most fixed steps one frame runs; a larger backlog is dropped.
    static constexpr int32_t kMaxFixedStepsPerFrame = 10000;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        GlobalGameManager::Transfer(transfer);
        transfer.Transfer(m_FixedTime.deltaTime, "Fixed Timestep");
        transfer.Transfer(m_MaximumAllowedTimestep, "Maximum Allowed Timestep");
        transfer.Transfer(m_TimeScale, "m_TimeScale");
    }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    TimeHolder m_FixedTime;
    TimeHolder m_DynamicTime;
    TimeHolder m_ActiveTime;
    bool m_FirstFrame;
    bool m_FirstFrameAfterPause;
    bool m_FirstFixedFrame;
    int32_t m_FrameCount;
    int32_t m_RenderedFrameCount;
    double m_ZeroTime;
    double m_StartTime;
    double m_LevelLoadOffset;
    double m_RealtimeSinceStart;
    double m_RealtimeDelta;
    float m_TimeScale;
    float m_MaximumAllowedTimestep;
    int32_t m_FixedStepsThisFrame;
    bool m_FixedStepLimitReported;
};

// The manager in context slot 7; null before the global managers are loaded.
TimeManager* GetTimeManagerPtr();
TimeManager& GetTimeManager();
