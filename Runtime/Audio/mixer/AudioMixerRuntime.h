#pragma once
// The audio mixer runtime: the constant data of a mixer asset made into kit objects (a channel group per
// mixer group in the mixer's tree, the group's effects as DSPs on it, a fader per group) and driven every
// frame from snapshots, exposed parameters and the mute, solo and bypass rules. No mixer asset class is
// registered in this engine, so only code that builds a constant itself (the tests) reaches it.
#include <atomic>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"

// The read-only input, by content.
struct AudioMixerConstant
{
    enum EffectType : int32_t
    {
        kDuckVolume = -5,
        kReceive = -4,
        kSend = -3,
        kEmbeddedFader = -2,
        kPluginBase = 1000,
    };
    struct Group
    {
        core::string name;
        int32_t parent = -1;
        uint32_t identifier[4] = {};
        int32_t volumeIndex = -1;
        int32_t pitchIndex = -1;
        bool mute = false;
        bool solo = false;
        bool bypassEffects = false;
    };
    struct Effect
    {
        int32_t type = 0;
        int32_t group = 0;
        int32_t sendTarget = -1;
        int32_t levelIndex = -1;
        int32_t dryLevelIndex = -1;
        bool bypass = false;
        core::vector<int32_t, kMemAudio> parameterIndices;
    };
    struct Snapshot
    {
        core::vector<float, kMemAudio> targets;
        int32_t transitionType = 0;
        // (value index, transition type)
        core::vector<std::pair<int32_t, int32_t>, kMemAudio> overrides;
    };
    core::vector<Group, kMemAudio> groups;
    core::vector<Effect, kMemAudio> effects;
    core::vector<Snapshot, kMemAudio> snapshots;
    int32_t valueCount = 0;
    core::vector<int32_t, kMemAudio> exposedParameters;
    core::vector<core::string, kMemAudio> pluginNames;
};

// One fader record: the gain it applies and the levels it meters. The main thread writes the target, the
// flags and the countdown; the mixer thread the rest.
struct AudioMixerFader
{
    enum : uint32_t
    {
        kAppliesVolume = 1,
        kMeters = 2,
        kTracksLevel = 4,
    };
    static constexpr int kMaxChannels = 8;
    std::atomic<float> targetGain{1.0f};
    float currentGain = 1.0f;
    float meanSquareCoefficient = 0.0f;
    float peakRelease = 0.0f;
    float heldDecay = 0.0f;
    int32_t holdTime = 0;
    std::atomic<uint32_t> flags{0};
    // Output samples until the mixer may be suspended; -1 = suspended.
    std::atomic<int32_t> countdown{0};
    float meanSquare[kMaxChannels] = {};
    float heldLevel[kMaxChannels] = {};
    int32_t holdCounter[kMaxChannels] = {};
    float peak[kMaxChannels] = {};
    float heldPeak[kMaxChannels] = {};
    int32_t peakHoldCounter[kMaxChannels] = {};
    float trackedLevel = 0.0f;
    float maxMeanSquare = 0.0f;
    float maxHeldLevel = 0.0f;
    float maxPeak = 0.0f;
    float maxHeldPeak = 0.0f;
};

struct AudioMixerEffectRuntime
{
    AudioKit::DSP* dsp = nullptr;
    AudioKit::DSPConnection* wetConnection = nullptr;
    AudioKit::DSPConnection* dryConnection = nullptr;
    // Its own (receive, duck) or its target's (send) buffer of DSP length x output channels floats.
    float* buffer = nullptr;
    uint32_t bufferSize = 0;
    std::atomic<float> wetGain{0.0f};
    float previousSendLevel = 0.0f;
    // Duck volume state and parameters.
    float envelope = 0.0f;
    float duckGain = 1.0f;
    float duckParameters[7] = {-10.0f, 2.0f, 0.1f, 0.3f, 0.0f, 10.0f, 1.0f};
};

struct AudioMixerGroupRuntime
{
    AudioKit::ChannelGroup* group = nullptr;
    AudioKit::DSP* vuFader = nullptr;
    AudioMixerFader embeddedRecord;
    AudioMixerFader vuRecord;
    bool muted = false;
};

struct AudioMixerRuntime
{
    MemoryLabel label = kMemAudio;
    AudioMixerGroupRuntime* groups = nullptr;
    int32_t groupCount = 0;
    AudioMixerEffectRuntime* effects = nullptr;
    int32_t effectCount = 0;
    float* effectBuffers = nullptr;
    float* transitionStart = nullptr;
    float* transitionTarget = nullptr;
    float* output = nullptr;
    float* previousOutput = nullptr;
    bool* changed = nullptr;
    int32_t valueCount = 0;
    float* exposedValues = nullptr;
    int32_t exposedCount = 0;
    AudioKit::ChannelGroup* muteGroup = nullptr;
    float transitionPosition = 1.0f;
    float transitionDuration = 0.0f;
    bool directTarget = false;
    int32_t snapshot = 0;
    int32_t outputRate = 48000;
};

// Null when the constant has no group or the kit refuses the groups. The arrays come from the label.
AudioMixerRuntime* CreateAudioMixerRuntime(const AudioMixerConstant& constant, AudioKit::System* system,
                                           MemoryLabel label, int32_t startSnapshot, bool suspendEnabled);
void UpdateAudioMixerRuntime(const AudioMixerConstant& constant, AudioMixerRuntime& runtime,
                             AudioKit::System* system, float deltaTime, float suspendThresholdPower);
void DestroyAudioMixerRuntime(AudioMixerRuntime* runtime, const AudioMixerConstant& constant,
                              AudioKit::System* system);
// The first group with all four identifier words; the mute group while that group is muted.
AudioKit::ChannelGroup* GetMixerGroupChannelGroup(const AudioMixerConstant& constant,
                                                  const AudioMixerRuntime& runtime,
                                                  const uint32_t identifier[4]);
void ConnectMixerToOutput(AudioMixerRuntime& runtime, AudioKit::ChannelGroup* output);
void SetMixerSuspended(AudioMixerRuntime& runtime, bool suspend);
bool IsAnyChannelPlaying(AudioKit::ChannelGroup* group);
// The mute and solo rule, then the bypass rule for every effect.
void ApplyMixerMuteSoloAndBypass(const AudioMixerConstant& constant, AudioMixerRuntime& runtime);
// The gain of a level in dB: 0 at -80 dB and below.
float MixerDecibelsToGain(float decibels);
