#pragma once
// Bounded waiting for thread tests: a broken protocol fails the test instead of hanging CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Runtime/Core/Threads/Thread.h"

// The build's test time factor (set for every test by ctest; 3 under the thread sanitizer), so that
// a slow build on a loaded machine stretches every bound instead of failing on it.
inline double TestTimeFactor()
{
    static const double factor = []
    {
        const char* text = std::getenv("VEXEL_TEST_TIME_FACTOR");
        const double value = text != nullptr ? std::atof(text) : 1.0;
        return value >= 1.0 && value <= 100.0 ? value : 1.0;
    }();
    return factor;
}

template <class Predicate> bool WaitUntil(Predicate predicate, double seconds = 10.0, double pollSeconds = 0.0005)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * TestTimeFactor());
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Thread::SleepSeconds(pollSeconds);
    }
    return true;
}

// Aborts the run when a test outlives its time: a hang becomes a failure CI can see.
class Watchdog
{
public:
    explicit Watchdog(double seconds) : m_Seconds(seconds) { m_Thread.Start(&Watch, this); }
    ~Watchdog()
    {
        m_Disarmed = true;
        m_Thread.Join(false);
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static void* Watch(void* data)
    {
        Watchdog* self = static_cast<Watchdog*>(data);
        if (!WaitUntil([self] { return self->m_Disarmed.load(); }, self->m_Seconds))
        {
            fprintf(stderr, "Watchdog: %s did not finish within %.0f s\n",
                    testing::UnitTest::GetInstance()->current_test_info()->name(), self->m_Seconds * TestTimeFactor());
            std::abort();
        }
        return nullptr;
    }
    double m_Seconds;
    std::atomic<bool> m_Disarmed{false};
    Thread m_Thread;
};
