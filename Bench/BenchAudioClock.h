#pragma once
// The headless player's audio clock for the benchmarks that turn the player loop themselves: the mix
// follows a virtual clock that moves one 60 Hz frame per frame, so each frame mixes its own samples in
// one catch-up, as the player does headless. On the wall clock every audio call of a frame would
// instead wait for the mixer to mix the few samples since the call before.
#include <atomic>
#include <cstdint>

#include "Platform/AudioKit/AudioKitHost.h"

inline std::atomic<uint64_t> gBenchAudioNanoseconds{0};

inline uint64_t BenchAudioClock()
{
    return gBenchAudioNanoseconds.load(std::memory_order_acquire);
}

// Before the engine starts its audio.
inline void UseBenchAudioClock()
{
    AudioKit::HostOutputConfig config;
    config.headless = true;
    config.clock = &BenchAudioClock;
    AudioKit::SetHostOutputConfig(config);
}

// Before each frame, as the display link moves the player's virtual clock.
inline void AdvanceBenchAudioClock()
{
    gBenchAudioNanoseconds.fetch_add(1000000000ull / 60ull, std::memory_order_release);
}
