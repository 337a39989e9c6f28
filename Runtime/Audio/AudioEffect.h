#pragma once
// The effect adapter: engine effects (and those of native plug-ins, none in this engine) are described
// by an AudioEffectDefinition; the adapter turns one into a kit DSP description, creates kit DSPs from it
// and translates every kit callback into the definition's callback with an AudioEffectState. The byte
// layouts below are the plug-in contract.
#include <cstddef>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"

struct AudioEffectState;
struct AudioDSPClockInfo;

typedef int32_t (*AudioEffectCreateCallback)(AudioEffectState* state);
typedef int32_t (*AudioEffectReleaseCallback)(AudioEffectState* state);
typedef int32_t (*AudioEffectResetCallback)(AudioEffectState* state);
typedef int32_t (*AudioEffectProcessCallback)(AudioEffectState* state, float* in, float* out, uint32_t length,
                                              int32_t inChannels, int32_t outChannels);
typedef int32_t (*AudioEffectSetPositionCallback)(AudioEffectState* state, uint32_t position);
typedef int32_t (*AudioEffectSetFloatParameterCallback)(AudioEffectState* state, int32_t index, float value);
typedef int32_t (*AudioEffectGetFloatParameterCallback)(AudioEffectState* state, int32_t index, float* value,
                                                        char* valueText);
typedef int32_t (*AudioEffectGetFloatBufferCallback)(AudioEffectState* state, const char* name, float* buffer,
                                                     int32_t count);
typedef int32_t (*AudioEffectDistanceAttenuationCallback)(AudioEffectState* state, float* result,
                                                          float distance, float gain);

struct AudioEffectParameterDefinition
{
    char name[16];
    char unit[16];
    const char* description;
    float min;
    float max;
    float defaultValue;
    float displayScale;
    float displayExponent;
};
static_assert(sizeof(AudioEffectParameterDefinition) == 64, "the parameter definition is 64 bytes");

enum AudioEffectDefinitionFlags : uint64_t
{
    kAudioEffectUsesSideBuffer = 1,
    kAudioEffectIsSpatializer = 2,
};

struct AudioEffectDefinition
{
    uint32_t structSize;
    uint32_t parameterStructSize;
    uint32_t apiVersion;
    uint32_t pluginVersion;
    uint32_t channels;
    uint32_t numParameters;
    uint64_t flags;
    char name[32];
    AudioEffectCreateCallback create;
    AudioEffectReleaseCallback release;
    AudioEffectResetCallback reset;
    AudioEffectProcessCallback process;
    AudioEffectSetPositionCallback setPosition;
    AudioEffectParameterDefinition* parameters;
    AudioEffectSetFloatParameterCallback setFloatParameter;
    AudioEffectGetFloatParameterCallback getFloatParameter;
    AudioEffectGetFloatBufferCallback getFloatBuffer;
};
static_assert(sizeof(AudioEffectDefinition) == 136, "the definition is 136 bytes");
static_assert(offsetof(AudioEffectDefinition, create) == 64, "callbacks start at 64");
static_assert(offsetof(AudioEffectDefinition, parameters) == 104, "parameters at 104");

struct AudioSpatializerData
{
    float listenerMatrix[16];
    float sourceMatrix[16];
    float spatialBlend;
    float reverbZoneMix;
    float spread;
    float stereoPan;
    AudioEffectDistanceAttenuationCallback distanceAttenuation;
};
static_assert(sizeof(AudioSpatializerData) == 152, "the spatializer data is 152 bytes");

struct AudioEffectDefinitionRecord;
struct AudioEffectEntry;

// The part the callbacks see (80 bytes), then the engine's own fields.
struct AudioEffectState
{
    uint32_t structSize;
    uint32_t sampleRate;
    uint64_t currentDSPTick;
    uint64_t previousDSPTick;
    float* sideBuffer;
    void* effectData;
    uint32_t flags;
    uint32_t padding;
    AudioDSPClockInfo* clockInfo;
    AudioSpatializerData* spatializerData;
    uint32_t dspBufferSize;
    uint32_t hostAPIVersion;
    uint8_t reserved[8];
    // Private.
    AudioEffectState* ringPrevious;
    AudioEffectState* ringNext;
    AudioEffectDefinitionRecord* definition;
    AudioKit::DSP* dsp;
};
static_assert(offsetof(AudioEffectState, clockInfo) == 48, "the clock pointer at 48");
static_assert(offsetof(AudioEffectState, ringPrevious) == 80, "the callbacks see 80 bytes");

struct AudioEffectEntry
{
    AudioEffectDefinitionRecord* definition;
    bool seen;
    int32_t builtinType;
    // Ring head of the instances made from it, when tracked.
    AudioEffectState* instances;

    static AudioEffectEntry* Create(const AudioEffectDefinition& definition, bool trackInstances);
    static void Destroy(AudioEffectEntry* entry);
    // A kit DSP, or null (nothing left behind).
    static AudioKit::DSP* CreateInstance(AudioEffectEntry& entry, AudioKit::System* system, void* effectData,
                                         float* sideBuffer, AudioSpatializerData** spatializerData);
    const AudioEffectDefinition& GetDefinition() const;
};

namespace AudioEffectRegistry
{
// Entries of the registered native plug-ins (none here); nothing while audio is disabled.
AudioEffectEntry** Refresh(dynamic_array<AudioEffectEntry*>& registry, int32_t& count);
void GetSpatializers(dynamic_array<AudioEffectEntry*>& registry, dynamic_array<AudioEffectEntry*>& out);
} // namespace AudioEffectRegistry
