/*
 * Builds a playable mixer from an AudioMixerConstant, drives it each update and tears it down
 * again. Creation makes one kit channel group per mixer group, a DSP per effect and the value
 * arrays, then runs a first update. Each update blends snapshot values, lays exposed overrides on
 * top and pushes just the values that changed into faders, sends and DSP parameters. The process
 * callbacks run on the mixer thread and pick up those levels through relaxed atomics, while sends
 * pass audio to receives and ducks through shared buffers. The constant passed to later calls must
 * match the one used for creation, because everything is addressed by index.
 */
#include "Runtime/Audio/mixer/AudioMixerRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Audio/AudioEffect.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioResult.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
const char* const kSource = "Runtime/Audio/mixer/audiomixerruntime";

// Kit failures here go to the console, not the log, and the step goes on.
AudioKit::Result Check(AudioKit::Result result, int line)
{
    if (result != AudioKit::kOK)
        PrintConsoleError("FMOD error in %s line %d: code=%s (%d)\n", kSource, line, AudioResultText(result),
                          result);
    // Handed back unchanged, so a call can be reported and still be tested in a condition, as
    // ApplyBypassRule does.
    return result;
}
// A macro, so that __LINE__ is the line of the failing call and not a line inside Check.
#define MIXER_CHECK(call) Check((call), __LINE__)

// Returns null for a count of zero. The count is not stored with the array, so the owner has to
// keep it for FreeArray.
template <class T> T* AllocateArray(MemoryLabel label, size_t count)
{
    if (count == 0)
        return nullptr;
    T* array = static_cast<T*>(
        AllocateWithLabel(sizeof(T) * count, alignof(T) > 16 ? alignof(T) : 16, label, 0, kSource, __LINE__));
    // T() value-initialises, so float arrays start at 0 and bool arrays at false. The send buffers
    // rely on this to begin silent.
    for (size_t i = 0; i < count; ++i)
        new (&array[i]) T();
    return array;
}

// The count must be the one given to AllocateArray, because it decides how many destructors run.
template <class T> void FreeArray(T* array, size_t count, MemoryLabel label)
{
    if (array == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
        array[i].~T();
    FreeWithLabel(array, label);
}

// An inclusive range test, so it depends on the numeric order of the type constants: a new engine
// type has to lie between these two to be recognised.
bool IsEngineType(int32_t type)
{
    return type >= AudioMixerConstant::kDuckVolume && type <= AudioMixerConstant::kEmbeddedFader;
}

// ---- process callbacks (mixer thread)

int32_t FaderProcess(AudioEffectState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                     int32_t)
{
    // The record belongs to a mixer group, either its embeddedRecord or its vuRecord. The update
    // writes targetGain and this callback moves currentGain towards it. Volume, metering and level
    // tracking are separate flags, so one callback serves both kinds of fader.
    AudioMixerFader& fader = *static_cast<AudioMixerFader*>(state->effectData);
    const int channels = std::clamp(inChannels, 1, AudioMixerFader::kMaxChannels);
    const uint32_t flags = fader.flags.load(std::memory_order_relaxed);
    const float target = fader.targetGain.load(std::memory_order_relaxed);
    // A target within 0.001 of unity takes the copy path below, where currentGain is set to the
    // target without a ramp.
    if ((flags & AudioMixerFader::kAppliesVolume) && std::fabs(target - 1.0f) >= 0.001f)
    {
        // The gain moves in equal steps per frame to avoid a jump at the block edge. From 0 to 0.5
        // over 4 frames the step is 0.125, giving 0.125, 0.25, 0.375 and 0.5, so the last frame
        // lands on the target.
        const float step = length > 0 ? (target - fader.currentGain) / (float)length : 0.0f;
        float gain = fader.currentGain;
        for (uint32_t f = 0; f < length; ++f)
        {
            gain += step;
            for (int c = 0; c < channels; ++c)
                out[f * channels + c] = in[f * channels + c] * gain;
        }
        // Stores the exact target instead of the summed gain, so rounding error does not carry
        // into the next block. An empty block has played no ramp and keeps the old gain.
        fader.currentGain = length > 0 ? target : fader.currentGain;
    }
    else
    {
        // Nothing to copy when the block is processed in place.
        if (in != out)
            memmove(out, in, sizeof(float) * length * (size_t)channels);
        fader.currentGain = target;
    }
    // Meters read the output, so they show the level after the fader's gain.
    if (flags & AudioMixerFader::kMeters)
    {
        for (uint32_t f = 0; f < length; ++f)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float x = out[f * channels + c];
                float& m = fader.meanSquare[c];
                // One-pole smoothing of the squared sample. The tiny constant keeps the value from
                // decaying into denormals during silence, which would make the arithmetic slow.
                m += (x * x - m) * fader.meanSquareCoefficient + 1e-16f;
                // A new maximum is held for holdTime frames. After that the held value decays by
                // heldDecay per frame until the running level exceeds it again.
                if (m > fader.heldLevel[c])
                {
                    fader.heldLevel[c] = m;
                    fader.holdCounter[c] = fader.holdTime;
                }
                else if (fader.holdCounter[c] > 0)
                    --fader.holdCounter[c];
                else
                    fader.heldLevel[c] = fader.heldLevel[c] * fader.heldDecay + 1e-16f;
                const float a = std::fabs(x);
                // Rises at once with a louder sample and otherwise falls by the factor peakRelease
                // per frame.
                fader.peak[c] = std::max(a, fader.peak[c] * fader.peakRelease);
                if (fader.peak[c] > fader.heldPeak[c])
                {
                    fader.heldPeak[c] = fader.peak[c];
                    fader.peakHoldCounter[c] = fader.holdTime;
                }
                else if (fader.peakHoldCounter[c] > 0)
                    --fader.peakHoldCounter[c];
                else
                    fader.heldPeak[c] = fader.heldPeak[c] * fader.heldDecay + 1e-16f;
            }
        }
        // Maxima over the channels, rebuilt from the values as they stand at the end of the block.
        fader.maxMeanSquare = fader.maxHeldLevel = fader.maxPeak = fader.maxHeldPeak = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            fader.maxMeanSquare = std::max(fader.maxMeanSquare, fader.meanSquare[c]);
            fader.maxHeldLevel = std::max(fader.maxHeldLevel, fader.heldLevel[c]);
            fader.maxPeak = std::max(fader.maxPeak, fader.peak[c]);
            fader.maxHeldPeak = std::max(fader.maxHeldPeak, fader.heldPeak[c]);
        }
    }
    if (flags & AudioMixerFader::kTracksLevel)
    {
        for (uint32_t f = 0; f < length; ++f)
        {
            // Takes the loudest channel's power instead of an average, so sound in a single
            // channel is enough to count as activity.
            float loudest = 0.0f;
            for (int c = 0; c < channels; ++c)
                loudest = std::max(loudest, out[f * channels + c] * out[f * channels + c]);
            fader.trackedLevel += (loudest - fader.trackedLevel) * fader.meanSquareCoefficient + 1e-16f;
        }
        // The countdown is in frames and stops at 0, the value UpdateAudioMixerRuntime waits for
        // before suspending. Starting at 48000 with 1024-frame blocks it gets there after 47
        // blocks. The -1 that marks an already suspended mixer is left alone.
        const int32_t countdown = fader.countdown.load(std::memory_order_relaxed);
        if (countdown > 0)
            fader.countdown.store(std::max(countdown - (int32_t)length, 0), std::memory_order_relaxed);
    }
    return AudioKit::kOK;
}

int32_t SendProcess(AudioEffectState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                    int32_t)
{
    // The signal passes through unchanged, and a scaled copy is added to the buffer owned by the
    // target effect.
    AudioMixerEffectRuntime& effect = *static_cast<AudioMixerEffectRuntime*>(state->effectData);
    const uint32_t count = length * (uint32_t)std::max(inChannels, 0);
    if (in != out)
        memmove(out, in, sizeof(float) * count);
    if (effect.buffer == nullptr || count == 0)
        return AudioKit::kOK;
    // Limits the write to the target's buffer, which was sized for one block at the output channel
    // count.
    const uint32_t written = std::min(count, effect.bufferSize);
    const float level = effect.wetGain.load(std::memory_order_relaxed);
    // Ramps over interleaved samples, not frames, so neighbouring channels of a frame differ by
    // one small step. From 0 to 1 over 512 stereo frames each sample adds 1/1024.
    const float step = (level - effect.previousSendLevel) / (float)count;
    float current = effect.previousSendLevel;
    for (uint32_t i = 0; i < written; ++i)
    {
        current += step;
        // Adds instead of assigning, so several sends can feed the same target within a block.
        effect.buffer[i] += in[i] * current;
    }
    effect.previousSendLevel = level;
    return AudioKit::kOK;
}

int32_t ReceiveProcess(AudioEffectState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                       int32_t)
{
    // Mixes what the sends have gathered into this effect's own input. A send that runs after the
    // receive in a block writes into the emptied buffer, so its sound is heard one block later.
    AudioMixerEffectRuntime& effect = *static_cast<AudioMixerEffectRuntime*>(state->effectData);
    const uint32_t count = length * (uint32_t)std::max(inChannels, 0);
    // Samples past the buffer, or all of them when there is no buffer, pass through with nothing
    // added.
    const uint32_t mixed = effect.buffer != nullptr ? std::min(count, effect.bufferSize) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = in[i] + (i < mixed ? effect.buffer[i] : 0.0f);
    // Emptied once read, so every block's sends start from silence.
    if (mixed > 0)
        std::fill(effect.buffer, effect.buffer + mixed, 0.0f);
    return AudioKit::kOK;
}

int32_t DuckProcess(AudioEffectState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                    int32_t)
{
    // A compressor whose level detector can listen to the send buffer instead of its own input. It
    // follows the detector's power, compares that with the threshold and scales the input by the
    // resulting gain.
    AudioMixerEffectRuntime& effect = *static_cast<AudioMixerEffectRuntime*>(state->effectData);
    const int channels = std::max(inChannels, 1);
    const uint32_t count = length * (uint32_t)channels;
    const float* p = effect.duckParameters;
    const float rate = state->sampleRate > 0 ? (float)state->sampleRate : 48000.0f;
    // Gives the smoothing factor that covers 99% of a step within the given time. The envelope
    // advances once per interleaved sample, hence the channel count: 0.1 s of stereo at 48000 Hz
    // is 9600 steps. A time of 0 gives 1, which follows the signal immediately.
    auto coefficient = [&](float time)
    { return time > 0.0f ? 1.0f - std::pow(0.01f, 1.0f / ((float)channels * time * rate)) : 1.0f; };
    const float attack = coefficient(p[2]), release = coefficient(p[3]);
    // Both are reciprocals in power terms, so multiplying the envelope by threshold gives 1
    // exactly at the threshold. At -10 dB the factor is 10, and an envelope of 0.1 yields 1. A 10
    // dB knee gives 0.1, so the curve bends between 0.1 and 10.
    const float threshold = std::pow(10.0f, -p[0] / 10.0f), knee = std::pow(10.0f, -p[5] / 10.0f);
    const float makeUp = std::pow(10.0f, p[4] / 20.0f);
    // The slope above the threshold. A ratio of 2 gives -0.5: a signal 20 dB over has l = 100, and
    // 100 to the power -0.25 is 0.316, or -10 dB. The extra half in the formula turns power into
    // amplitude.
    const float exponent = 1.0f / p[1] - 1.0f;
    // Only prevents a division by zero. With a knee of 0 both limits are 1 and the soft branch is
    // not entered.
    const float kneeWidth = p[5] > 0.0f ? p[5] : 1.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float x = in[i];
        const float side = effect.buffer != nullptr && i < effect.bufferSize ? effect.buffer[i] : 0.0f;
        // At 0 the detector hears the effect's own input, at 1 just the side-chain.
        const float d = x + (side - x) * p[6];
        const float u = d * d + 1e-11f;
        // A rising level uses the attack factor, a falling one the release factor.
        effect.envelope += (u - effect.envelope) * (effect.envelope < u ? attack : release) + 1e-16f;
        const float l = threshold * effect.envelope;
        float gain;
        if (l < knee)
            gain = makeUp;
        else if (l < 1.0f / knee)
        {
            // w is 0 at the lower edge of the knee and twice the knee width at the upper edge. The
            // quadratic therefore meets plain make-up gain below and the straight slope above.
            // With a 10 dB knee and ratio 2, the top gives w = 20 and a gain of 0.562, the same as
            // the last branch.
            const float w = 10.0f * std::log10(l) + p[5];
            gain = makeUp * std::pow(10.0f, w * w * exponent * 0.0125f / kneeWidth);
        }
        else
            gain = makeUp * std::pow(l, exponent * 0.5f);
        // Kept for DuckMetering, which sees the gain of the last sample processed.
        effect.duckGain = gain;
        // The gain applies to the input x, so the side-chain steers the level but is not itself
        // heard.
        out[i] = x * gain;
    }
    // Sends add to this buffer, so leaving it filled would pile one block onto the next.
    if (effect.buffer != nullptr)
        std::fill(effect.buffer, effect.buffer + std::min(count, effect.bufferSize), 0.0f);
    return AudioKit::kOK;
}

// The index follows the row order in FillDuckParameters, which is also the order of p[0] to p[6]
// in DuckProcess. An index out of range is ignored and still reports success.
int32_t DuckSetParameter(AudioEffectState* state, int32_t index, float value)
{
    if (index < 0 || index >= 7)
        return AudioKit::kOK;
    static_cast<AudioMixerEffectRuntime*>(state->effectData)->duckParameters[index] = value;
    return AudioKit::kOK;
}

// Unlike the setter, an index out of range is an error here, because there would be no value to
// hand back.
int32_t DuckGetParameter(AudioEffectState* state, int32_t index, float* value, char*)
{
    if (index < 0 || index >= 7 || value == nullptr)
        return AudioKit::kErrInvalidParam;
    *value = static_cast<AudioMixerEffectRuntime*>(state->effectData)->duckParameters[index];
    return AudioKit::kOK;
}

// Fills two values in decibels: the detector level and the applied gain. The envelope is a power
// and takes a factor of 10, the gain an amplitude and takes 20. The 1e-20 floor keeps the
// logarithm finite in silence.
int32_t DuckMetering(AudioEffectState* state, const char*, float* buffer, int32_t count)
{
    const AudioMixerEffectRuntime& effect = *static_cast<AudioMixerEffectRuntime*>(state->effectData);
    if (buffer == nullptr || count < 2)
        return AudioKit::kErrInvalidParam;
    buffer[0] = 10.0f * std::log10(std::max(effect.envelope, 1e-20f));
    buffer[1] = 20.0f * std::log10(std::max(effect.duckGain, 1e-20f));
    return AudioKit::kOK;
}

// Static because the effect definition stores a pointer to it. Every duck effect shares this
// table, and refilling it writes the same contents.
AudioEffectParameterDefinition kDuckParameters[7];

void FillDuckParameters()
{
    struct Row
    {
        const char* name;
        const char* unit;
        float min, max, value, scale, exponent;
        const char* description;
    };
    // The row order is the parameter index. Reordering rows without changing DuckProcess would
    // attach the names and ranges to the wrong settings.
    static const Row rows[7] = {
        {"Threshold", "dB", -80, 0, -10, 1, 1, "Sidechain threshold above which ducking is applied"},
        {"Ratio", "%", 0.2f, 10, 2, 1, 1, "Ducking ratio"},
        {"Attack Time", "s", 0, 10, 0.1f, 1, 3, "Attack time for sidechain level detector"},
        {"Release Time", "s", 0, 10, 0.3f, 1, 3, "Release time for sidechain level detector"},
        {"Make-up Gain", "dB", -80, 40, 0, 1, 1, "Make-up gain"},
        {"Knee", "dB", 0, 50, 10, 1, 1, "Sharpness of compression curve knee"},
        {"Sidechain Mix", "%", 0, 1, 1, 100, 1,
         "Sidechain/source mix. If set to 100% the compressor detects level entirely from sidechain signal."},
    };
    for (int i = 0; i < 7; ++i)
    {
        AudioEffectParameterDefinition& d = kDuckParameters[i];
        // With the struct cleared, copying at most size minus one bytes leaves both names
        // terminated.
        std::memset(&d, 0, sizeof(d));
        std::strncpy(d.name, rows[i].name, sizeof(d.name) - 1);
        std::strncpy(d.unit, rows[i].unit, sizeof(d.unit) - 1);
        d.description = rows[i].description;
        d.min = rows[i].min;
        d.max = rows[i].max;
        d.defaultValue = rows[i].value;
        d.displayScale = rows[i].scale;
        d.displayExponent = rows[i].exponent;
    }
}

// A kit DSP for an engine effect: the definition is turned into a DSP through the effect adapter.
AudioKit::DSP* CreateEngineDSP(AudioKit::System* system, const char* name, AudioEffectProcessCallback process,
                               void* effectData, bool duck)
{
    AudioEffectDefinition definition;
    // Clears the callbacks too, so an effect without parameters has null setters and getters.
    std::memset(&definition, 0, sizeof(definition));
    definition.structSize = 136;
    definition.parameterStructSize = 64;
    std::strncpy(definition.name, name, sizeof(definition.name) - 1);
    definition.process = process;
    if (duck)
    {
        FillDuckParameters();
        definition.numParameters = 7;
        definition.parameters = kDuckParameters;
        definition.setFloatParameter = &DuckSetParameter;
        definition.getFloatParameter = &DuckGetParameter;
        definition.getFloatBuffer = &DuckMetering;
    }
    // The entry serves just to make one instance and is destroyed again below, whether or not the
    // instance could be made.
    AudioEffectEntry* entry = AudioEffectEntry::Create(definition, false);
    if (entry == nullptr)
        return nullptr;
    // The callbacks read effectData back as a raw pointer. The fader or effect record behind it
    // must therefore stay at the same address until the DSP is released, which is why the
    // runtime's arrays are not resized.
    AudioKit::DSP* dsp = AudioEffectEntry::CreateInstance(*entry, system, effectData, nullptr, nullptr);
    AudioEffectEntry::Destroy(entry);
    return dsp;
}

// Turns times into per-frame factors. The mean square covers 99% of a step in 0.3 s, the peak
// drops to a tenth in 1.7 s, and held values stay for 2 s (96000 frames at 48000 Hz) and then
// shrink to about 0.316 of themselves each second.
void SetMeteringCoefficients(AudioMixerFader& fader, int32_t rate)
{
    const float r = (float)std::max(rate, 1);
    fader.meanSquareCoefficient = 1.0f - std::pow(0.01f, 1.0f / (0.3f * r));
    fader.peakRelease = std::pow(0.1f, 1.0f / (1.7f * r));
    fader.heldDecay = std::pow(10.0f, -0.5f / r);
    fader.holdTime = (int32_t)(2.0f * r);
}

// Brings a DSP's bypass in line with its level and the bypass switches. Types from 0 upwards obey
// the level, their group and their own switch; a send is bypassed only when its level is 0; other
// negative types stay active.
void ApplyBypassRule(const AudioMixerConstant& constant, AudioMixerRuntime& runtime, int32_t index)
{
    const AudioMixerConstant::Effect& effect = constant.effects[(size_t)index];
    AudioMixerEffectRuntime& state = runtime.effects[index];
    if (state.dsp == nullptr)
        return;
    // Tested against exact zero below, which works because MixerDecibelsToGain returns a true 0 at
    // or under -80 dB.
    const float wet = state.wetGain.load();
    const bool groupBypass = effect.group >= 0 && effect.group < runtime.groupCount &&
                             constant.groups[(size_t)effect.group].bypassEffects;
    bool bypass = false;
    if (effect.type >= 0)
        bypass = wet == 0.0f || groupBypass || effect.bypass;
    else if (effect.type == AudioMixerConstant::kSend)
        bypass = wet == 0.0f;
    // Reads the present state first, so the kit is called to change it only when it differs. If
    // the read fails, the bypass stays as it is.
    bool current = false;
    if (MIXER_CHECK(state.dsp->getBypass(&current)) == AudioKit::kOK && current != bypass)
        MIXER_CHECK(state.dsp->setBypass(bypass));
}

// Blends from a to b along the chosen curve. From -20 to 0 at p = 0.25, type 0 gives -15, type 1
// gives -16.875, type 2 gives -18.75 and type 3 gives -10. Type 4 jumps to b as soon as p leaves
// 0, type 5 holds a until the end. Any other type yields 0.
float Transition(int32_t type, float a, float b, float p)
{
    switch (type)
    {
    case 0:
        return a + p * (b - a);
    case 1:
    {
        const float q = std::clamp(p, 0.0f, 1.0f);
        return a + (3.0f * q * q - 2.0f * q * q * q) * (b - a);
    }
    case 2:
        return a + p * p * (b - a);
    case 3:
        return a + std::sqrt(std::max(p, 0.0f)) * (b - a);
    case 4:
        return p > 1e-9f ? b : a;
    case 5:
        return p >= 1.0f ? b : a;
    default:
        return 0.0f;
    }
}
} // namespace

// Treats -80 dB and below as silence, where the formula would still give 0.0001. For example, -20
// dB becomes 0.1.
float MixerDecibelsToGain(float decibels)
{
    return decibels <= -80.0f ? 0.0f : std::pow(10.0f, decibels / 20.0f);
}

// Builds in a fixed order: groups, send buffers, effect DSPs, volume faders, dry paths, starting
// values and then a first update. An effect that cannot be made is logged and left with a null
// DSP, and the rest of the mixer still works. The caller owns the result and frees it with
// DestroyAudioMixerRuntime.
AudioMixerRuntime* CreateAudioMixerRuntime(const AudioMixerConstant& constant, AudioKit::System* system,
                                           MemoryLabel label, int32_t startSnapshot, bool suspendEnabled)
{
    // Group 0 is used as the root without further checks, both here and in the update, so an empty
    // mixer is refused.
    if (system == nullptr || constant.groups.empty())
        return nullptr;
    AudioMixerRuntime* runtime = VexelNew<AudioMixerRuntime>(label);
    runtime->label = label;
    runtime->groupCount = (int32_t)constant.groups.size();
    runtime->effectCount = (int32_t)constant.effects.size();
    runtime->valueCount = std::max(constant.valueCount, 0);
    runtime->exposedCount = (int32_t)constant.exposedParameters.size();
    runtime->groups = AllocateArray<AudioMixerGroupRuntime>(label, (size_t)runtime->groupCount);
    runtime->effects = AllocateArray<AudioMixerEffectRuntime>(label, (size_t)runtime->effectCount);
    runtime->transitionStart = AllocateArray<float>(label, (size_t)runtime->valueCount);
    runtime->transitionTarget = AllocateArray<float>(label, (size_t)runtime->valueCount);
    runtime->output = AllocateArray<float>(label, (size_t)runtime->valueCount);
    runtime->previousOutput = AllocateArray<float>(label, (size_t)runtime->valueCount);
    runtime->changed = AllocateArray<bool>(label, (size_t)runtime->valueCount);
    runtime->exposedValues = AllocateArray<float>(label, (size_t)runtime->exposedCount);
    const int32_t snapshots = (int32_t)constant.snapshots.size();
    // A start index out of range picks the nearest snapshot; 9 with three snapshots becomes 2.
    runtime->snapshot = snapshots > 0 ? std::clamp(startSnapshot, 0, snapshots - 1) : 0;

    // A permanently muted group that stands in wherever sound must go nowhere.
    // GetMixerGroupChannelGroup hands it out for muted groups.
    MIXER_CHECK(system->createChannelGroup("MuteGroup", &runtime->muteGroup));
    if (runtime->muteGroup != nullptr)
        MIXER_CHECK(runtime->muteGroup->setMute(true));

    int rate = 48000, outputChannels = 8;
    if (system->getSoftwareFormat(&rate, nullptr, &outputChannels, nullptr, nullptr, nullptr) !=
        AudioKit::kOK)
    {
        rate = 48000;
        outputChannels = 8;
    }
    runtime->outputRate = rate;
    uint32_t bufferLength = 1024;
    int bufferCount = 0;
    MIXER_CHECK(system->getDSPBufferSize(&bufferLength, &bufferCount));
    // Room for one interleaved block; 1024 frames at 8 channels need 8192 floats.
    const uint32_t bufferSize = bufferLength * (uint32_t)std::max(outputChannels, 1);

    for (int32_t g = 0; g < runtime->groupCount; ++g)
    {
        AudioMixerGroupRuntime& group = runtime->groups[g];
        MIXER_CHECK(system->createChannelGroup(constant.groups[(size_t)g].name.c_str(), &group.group));
        // The volume fader starts out in charge of the group's volume. An embedded fader takes
        // that role over further down.
        group.vuRecord.flags = AudioMixerFader::kAppliesVolume;
    }
    // A second pass, because a parent may come later in the list than its child and must exist
    // before anything is added to it.
    for (int32_t g = 0; g < runtime->groupCount; ++g)
    {
        const int32_t parent = constant.groups[(size_t)g].parent;
        // The root sits under the mute group, so the mixer stays silent until ConnectMixerToOutput
        // moves it to a real output.
        AudioKit::ChannelGroup* parentGroup =
            g == 0 ? runtime->muteGroup
                   : (parent >= 0 && parent < runtime->groupCount ? runtime->groups[parent].group : nullptr);
        if (parentGroup != nullptr && runtime->groups[g].group != nullptr)
            MIXER_CHECK(parentGroup->addGroup(runtime->groups[g].group));
    }

    // One buffer per receive, duck or side-chain plug-in effect, carved from one block.
    size_t buffered = 0;
    // This test and the one in the loop that hands out buffers must select the same effects, or
    // the pointers would run past the block.
    for (const AudioMixerConstant::Effect& effect : constant.effects)
        if (effect.type == AudioMixerConstant::kDuckVolume || effect.type == AudioMixerConstant::kReceive)
            ++buffered;
    runtime->effectBuffers = AllocateArray<float>(label, buffered * bufferSize);
    size_t nextBuffer = 0;
    // Done for the whole list before DSPs are made, because a send may point at a receive with a
    // higher index.
    for (int32_t e = 0; e < runtime->effectCount; ++e)
    {
        const int32_t type = constant.effects[(size_t)e].type;
        if (type == AudioMixerConstant::kDuckVolume || type == AudioMixerConstant::kReceive)
        {
            runtime->effects[e].buffer = runtime->effectBuffers + nextBuffer++ * bufferSize;
            runtime->effects[e].bufferSize = bufferSize;
        }
    }

    const dynamic_array<AudioEffectEntry*>* registry =
        GetAudioManagerIfExists() != nullptr ? &GetAudioManager().GetEffectRegistry() : nullptr;
    for (int32_t e = 0; e < runtime->effectCount; ++e)
    {
        const AudioMixerConstant::Effect& effect = constant.effects[(size_t)e];
        AudioMixerEffectRuntime& state = runtime->effects[e];
        const bool validGroup = effect.group >= 0 && effect.group < runtime->groupCount;
        AudioMixerGroupRuntime* group = validGroup ? &runtime->groups[effect.group] : nullptr;
        switch (effect.type)
        {
        case AudioMixerConstant::kDuckVolume:
            state.dsp = CreateEngineDSP(system, "Duck Volume", &DuckProcess, &state, true);
            break;
        case AudioMixerConstant::kReceive:
            state.dsp = CreateEngineDSP(system, "Receive", &ReceiveProcess, &state, false);
            break;
        case AudioMixerConstant::kSend:
        {
            const int32_t target = effect.sendTarget;
            // A target without a buffer leaves the send without a DSP, and it is then reported
            // with the other failures.
            if (target < 0 || target >= runtime->effectCount || runtime->effects[target].buffer == nullptr)
                break;
            // Borrowed from the target. The memory belongs to effectBuffers and is freed there
            // once.
            state.buffer = runtime->effects[target].buffer;
            state.bufferSize = runtime->effects[target].bufferSize;
            state.dsp = CreateEngineDSP(system, "Send", &SendProcess, &state, false);
            break;
        }
        case AudioMixerConstant::kEmbeddedFader:
            if (group == nullptr)
                break;
            state.dsp =
                CreateEngineDSP(system, "EmbeddedFader", &FaderProcess, &group->embeddedRecord, false);
            // Volume moves from the group's volume fader to this one, so it is applied once, at
            // this point in the effect chain. The update picks the fader by the same flag.
            group->embeddedRecord.flags |= AudioMixerFader::kAppliesVolume;
            group->vuRecord.flags &= ~AudioMixerFader::kAppliesVolume;
            SetMeteringCoefficients(group->embeddedRecord, rate);
            break;
        case 0:
            break;
        default:
            if (effect.type >= AudioMixerConstant::kPluginBase)
            {
                // The type carries the plug-in's place in the name list: kPluginBase + 2 means
                // pluginNames[2].
                const size_t nameIndex = (size_t)(effect.type - AudioMixerConstant::kPluginBase);
                const char* name =
                    nameIndex < constant.pluginNames.size() ? constant.pluginNames[nameIndex].c_str() : "";
                // The search does not stop at a match, so of several entries with the same name
                // the last is used.
                AudioEffectEntry* found = nullptr;
                if (registry != nullptr)
                    for (AudioEffectEntry* entry : *registry)
                        if (entry != nullptr && std::strcmp(entry->GetDefinition().name, name) == 0)
                            found = entry;
                if (found == nullptr)
                    ReportLogMessage(
                        FormatString("Audio effect %s could not be found. Check that the project "
                                     "contains the correct native audio plugin libraries and that the "
                                     "importer settings are set up correctly.",
                                     name)
                            .c_str(),
                        0, "", __LINE__, kLogModeError, 0, 0, nullptr);
                else if ((state.dsp = AudioEffectEntry::CreateInstance(*found, system, nullptr, state.buffer,
                                                                       nullptr)) == nullptr)
                    ReportLogMessage(
                        FormatString("Audio effect %s could not be found. Check that the project "
                                     "contains the correct native audio plugin libraries and that the "
                                     "importer settings are set up correctly.",
                                     found->GetDefinition().name)
                            .c_str(),
                        0, "", __LINE__, kLogModeError, 0, 0, nullptr);
            }
            else
            {
                // Types outside 1 to 999 fall back to kit type 1.
                const int32_t kitType = effect.type >= 1 && effect.type <= 999 ? effect.type : 1;
                if (system->createDSPByType(kitType, &state.dsp) != AudioKit::kOK || state.dsp == nullptr)
                {
                    // Reset so that the shared check below sees a failed creation, whatever the
                    // call left behind.
                    state.dsp = nullptr;
                    ReportLogMessage("Could not initialise internal audio effect", 0, "", __LINE__,
                                     kLogModeError, 0, 0, nullptr);
                }
            }
            break;
        }
        if (state.dsp == nullptr)
        {
            ReportLogMessage(
                FormatString("AudioMixer: Instantiation of DSP effect of type %d failed. The target "
                             "platform does not seem to support it.\n",
                             effect.type)
                    .c_str(),
                0, "", __LINE__, kLogModeError, 0, 0, nullptr);
            // The later passes and the update test for this null DSP, so the effect's index stays
            // valid.
            continue;
        }
        // Kept bypassed while the chain is still being wired; a loop near the end switches the
        // DSPs on.
        MIXER_CHECK(state.dsp->setBypass(true));
        // Each DSP goes in at position 0, ahead of those already added, so the order of the
        // constant's effects sets the order of the chain.
        if (group != nullptr && group->group != nullptr)
            MIXER_CHECK(group->group->addDSP(state.dsp, 0, nullptr));
    }

    for (int32_t g = 0; g < runtime->groupCount; ++g)
    {
        AudioMixerGroupRuntime& group = runtime->groups[g];
        // A group whose volume moved to an embedded fader needs this DSP only if it is metered.
        if ((group.vuRecord.flags & (AudioMixerFader::kAppliesVolume | AudioMixerFader::kMeters)) == 0 ||
            group.group == nullptr)
            continue;
        // Made after all the effects and also inserted at position 0, which places it ahead of
        // them in the group's chain.
        group.vuFader = CreateEngineDSP(system, "VUFader", &FaderProcess, &group.vuRecord, false);
        if (group.vuFader != nullptr)
        {
            MIXER_CHECK(group.vuFader->setBypass(true));
            MIXER_CHECK(group.group->addDSP(group.vuFader, 0, nullptr));
        }
    }

    for (int32_t e = 0; e < runtime->effectCount; ++e)
    {
        const AudioMixerConstant::Effect& effect = constant.effects[(size_t)e];
        AudioMixerEffectRuntime& state = runtime->effects[e];
        // Starting the send level equal to the gain keeps the first ramp from beginning at a stale
        // value.
        state.wetGain = state.dsp != nullptr ? 1.0f : 0.0f;
        state.previousSendLevel = state.wetGain;
        // Duck, send and receive handle their own levels, so they get no dry path; neither do
        // effects without a level value.
        if (state.dsp == nullptr ||
            (IsEngineType(effect.type) && effect.type != AudioMixerConstant::kEmbeddedFader) ||
            effect.levelIndex < 0)
            continue;
        // A dry path beside the effect, so its level can fade between the two.
        AudioKit::DSP* input = nullptr;
        AudioKit::DSP* output = nullptr;
        // Looks up the neighbours on both sides, which is why it waits until every DSP is in
        // place. The connection to the output becomes the wet path, and the new link from input to
        // output becomes the dry one.
        if (MIXER_CHECK(state.dsp->getInput(0, &input, nullptr)) != AudioKit::kOK ||
            MIXER_CHECK(state.dsp->getOutput(0, &output, &state.wetConnection)) != AudioKit::kOK ||
            input == nullptr || output == nullptr)
            continue;
        MIXER_CHECK(output->addInput(input, &state.dryConnection));
    }

    const float* first = constant.snapshots.empty() ? nullptr : constant.snapshots[0].targets.data();
    for (int32_t v = 0; v < runtime->valueCount; ++v)
    {
        const bool known = first != nullptr && (size_t)v < constant.snapshots[0].targets.size();
        // Starting values come from the first snapshot even if another is selected. With the
        // position at 1, the update below already yields the selected snapshot's values.
        runtime->transitionStart[v] = runtime->transitionTarget[v] = known ? first[v] : 0.0f;
        // No ordinary value equals minus infinity, so the first update counts every finite value
        // as changed and sends it out.
        runtime->previousOutput[v] = -INFINITY;
    }
    // Minus infinity marks an exposed parameter without an override.
    for (int32_t x = 0; x < runtime->exposedCount; ++x)
        runtime->exposedValues[x] = -INFINITY;
    runtime->transitionPosition = 1.0f;
    runtime->transitionDuration = 0.0f;
    runtime->directTarget = false;

    for (int32_t e = 0; e < runtime->effectCount; ++e)
        if (runtime->effects[e].dsp != nullptr)
            MIXER_CHECK(runtime->effects[e].dsp->setBypass(false));
    for (int32_t g = 0; g < runtime->groupCount; ++g)
        if (runtime->groups[g].vuFader != nullptr)
            MIXER_CHECK(runtime->groups[g].vuFader->setBypass(false));
    if (suspendEnabled)
        runtime->groups[0].vuRecord.flags |= AudioMixerFader::kTracksLevel;
    // The threshold of 10000 lies far above full-scale power, which is 1. An idle mixer that
    // tracks its level and has a countdown of 0 is therefore suspended straight away.
    UpdateAudioMixerRuntime(constant, *runtime, system, 0.0f, 10000.0f);
    return runtime;
}

// Works in strict order: advance the transition, compute values, apply overrides, find changes,
// push them, remember them, then decide on suspension. Pushing only changes keeps calls into the
// kit few.
void UpdateAudioMixerRuntime(const AudioMixerConstant& constant, AudioMixerRuntime& runtime,
                             AudioKit::System* system, float deltaTime, float suspendThresholdPower)
{
    // A transition without duration is complete at once, which also avoids dividing by zero.
    // Otherwise, 0.5 s of a 2 s transition advances the position by 0.25.
    if (runtime.transitionDuration <= 0.0f)
        runtime.transitionPosition = 1.0f;
    else
        runtime.transitionPosition =
            std::min(runtime.transitionPosition + deltaTime / runtime.transitionDuration, 1.0f);
    const float p = runtime.transitionPosition;
    const AudioMixerConstant::Snapshot* snapshot =
        runtime.snapshot >= 0 && (size_t)runtime.snapshot < constant.snapshots.size()
            ? &constant.snapshots[(size_t)runtime.snapshot]
            : nullptr;
    for (int32_t v = 0; v < runtime.valueCount; ++v)
    {
        const float a = runtime.transitionStart[v];
        // In this mode values move in a straight line towards transitionTarget, and the snapshot's
        // targets and curves are not consulted.
        if (runtime.directTarget)
        {
            const float b = runtime.transitionTarget[v];
            runtime.output[v] = a == b ? b : a + p * (b - a);
            continue;
        }
        // A value the snapshot does not list stays at its starting level.
        const float b =
            snapshot != nullptr && (size_t)v < snapshot->targets.size() ? snapshot->targets[(size_t)v] : a;
        if (a == b)
        {
            runtime.output[v] = b;
            continue;
        }
        // The snapshot's curve applies unless an override names this value; if several do, the
        // last one counts.
        int32_t type = snapshot != nullptr ? snapshot->transitionType : 0;
        if (snapshot != nullptr)
            for (const auto& entry : snapshot->overrides)
                if (entry.first == v)
                    type = entry.second;
        runtime.output[v] = Transition(type, a, b, p);
    }
    // Comes after the blend and before the comparison, so an override replaces the snapshot's
    // value and is sent out like any other change.
    for (int32_t x = 0; x < runtime.exposedCount; ++x)
    {
        const int32_t index = constant.exposedParameters[(size_t)x];
        if (runtime.exposedValues[x] != -INFINITY && index >= 0 && index < runtime.valueCount)
            runtime.output[index] = runtime.exposedValues[x];
    }
    for (int32_t v = 0; v < runtime.valueCount; ++v)
        runtime.changed[v] = runtime.output[v] != runtime.previousOutput[v];

    int rate = 48000;
    if (system == nullptr ||
        system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr) != AudioKit::kOK)
        rate = 48000;
    // Refreshed here because SetMixerSuspended uses it as the number of frames in one second.
    runtime.outputRate = rate;

    // An index out of range counts as unchanged, so settings without a value are skipped without
    // separate checks.
    auto changedValue = [&](int32_t index)
    { return index >= 0 && index < runtime.valueCount && runtime.changed[index]; };
    for (int32_t g = 0; g < runtime.groupCount; ++g)
    {
        const AudioMixerConstant::Group& source = constant.groups[(size_t)g];
        AudioMixerGroupRuntime& group = runtime.groups[g];
        if (changedValue(source.volumeIndex))
        {
            const float gain = MixerDecibelsToGain(runtime.output[source.volumeIndex]);
            AudioMixerFader& applier = (group.embeddedRecord.flags & AudioMixerFader::kAppliesVolume)
                                           ? group.embeddedRecord
                                           : group.vuRecord;
            // Only the fader applies it: the kit's group volume would scale the signal a second time.
            applier.targetGain = gain;
        }
        if (changedValue(source.pitchIndex) && group.group != nullptr)
            MIXER_CHECK(group.group->setPitch(runtime.output[source.pitchIndex]));
    }
    for (int32_t e = 0; e < runtime.effectCount; ++e)
    {
        const AudioMixerConstant::Effect& effect = constant.effects[(size_t)e];
        AudioMixerEffectRuntime& state = runtime.effects[e];
        if (changedValue(effect.levelIndex))
        {
            const float wet = MixerDecibelsToGain(runtime.output[effect.levelIndex]);
            // Stored before ApplyBypassRule runs, because the rule reads this gain.
            state.wetGain = wet;
            if (state.wetConnection != nullptr)
            {
                MIXER_CHECK(state.wetConnection->setMix(wet));
                if (state.dryConnection != nullptr)
                {
                    float factor = 1.0f;
                    if (effect.dryLevelIndex >= 0 && effect.dryLevelIndex < runtime.effectCount)
                        factor = MixerDecibelsToGain(runtime.effects[effect.dryLevelIndex].wetGain.load());
                    // The dry path gets what the wet one leaves: a wet gain of 0.25 with a factor
                    // of 1 mixes in 0.75 of the dry signal.
                    MIXER_CHECK(state.dryConnection->setMix((1.0f - wet) * factor));
                }
            }
            ApplyBypassRule(constant, runtime, e);
        }
        if (state.dsp == nullptr)
            continue;
        for (size_t i = 0; i < effect.parameterIndices.size(); ++i)
            if (changedValue(effect.parameterIndices[i]))
                MIXER_CHECK(state.dsp->setParameter((int)i, runtime.output[effect.parameterIndices[i]]));
    }
    // Must follow the pushes above; saving earlier would not affect this update's flags, but the
    // next comparison relies on what was really sent.
    for (int32_t v = 0; v < runtime.valueCount; ++v)
        runtime.previousOutput[v] = runtime.output[v];

    AudioMixerFader& master = runtime.groups[0].vuRecord;
    // Any playing channel below the root keeps the mixer awake. Suspension needs level tracking, a
    // quiet tracked level and a countdown that has run out, so effect tails can ring on after the
    // last channel stops.
    if (IsAnyChannelPlaying(runtime.groups[0].group))
        SetMixerSuspended(runtime, false);
    else if ((master.flags & AudioMixerFader::kTracksLevel) && master.trackedLevel < suspendThresholdPower &&
             master.countdown.load() == 0)
    {
        // Leaves the zero state, so the suspend request is not repeated on every update. The
        // countdown is armed again once an active mixer has channels playing.
        master.countdown = -1;
        SetMixerSuspended(runtime, true);
    }
}

// Accepts null. DSPs are released first, then the groups that held them, and last the memory they
// used.
void DestroyAudioMixerRuntime(AudioMixerRuntime* runtime, const AudioMixerConstant&, AudioKit::System* system)
{
    if (runtime == nullptr)
        return;
    for (int32_t e = 0; e < runtime->effectCount; ++e)
        if (runtime->effects[e].dsp != nullptr)
            MIXER_CHECK(runtime->effects[e].dsp->release());
    for (int32_t g = 0; g < runtime->groupCount; ++g)
    {
        if (runtime->groups[g].vuFader != nullptr)
            MIXER_CHECK(runtime->groups[g].vuFader->release());
        if (runtime->groups[g].group != nullptr)
            MIXER_CHECK(runtime->groups[g].group->release());
    }
    if (runtime->muteGroup != nullptr)
        MIXER_CHECK(runtime->muteGroup->release());
    // Runs before any memory is freed, because the process callbacks hold raw pointers into the
    // group and effect arrays and the send buffers.
    if (system != nullptr)
        MIXER_CHECK(system->update());
    const MemoryLabel label = runtime->label;
    FreeArray(runtime->groups, (size_t)runtime->groupCount, label);
    FreeArray(runtime->effects, (size_t)runtime->effectCount, label);
    FreeWithLabel(runtime->effectBuffers, label);
    for (float* values : {runtime->transitionStart, runtime->transitionTarget, runtime->output,
                          runtime->previousOutput, runtime->exposedValues})
        FreeWithLabel(values, label);
    FreeWithLabel(runtime->changed, label);
    VexelDelete(runtime, label);
}

// Finds a group by its full 16-byte identifier and returns null if none matches. A muted group
// yields the mute group, so the answer changes with each mute or solo change and should not be
// kept across one.
AudioKit::ChannelGroup* GetMixerGroupChannelGroup(const AudioMixerConstant& constant,
                                                  const AudioMixerRuntime& runtime,
                                                  const uint32_t identifier[4])
{
    for (int32_t g = 0; g < runtime.groupCount; ++g)
    {
        if (std::memcmp(constant.groups[(size_t)g].identifier, identifier, sizeof(uint32_t) * 4) != 0)
            continue;
        return runtime.groups[g].muted ? runtime.muteGroup : runtime.groups[g].group;
    }
    return nullptr;
}

// Takes the root out from under the mute group, which makes the mixer audible.
void ConnectMixerToOutput(AudioMixerRuntime& runtime, AudioKit::ChannelGroup* output)
{
    if (output != nullptr && runtime.groupCount > 0 && runtime.groups[0].group != nullptr)
        MIXER_CHECK(output->addGroup(runtime.groups[0].group));
}

// Switches the root group's head DSP off or on. While channels play, each update calls this with
// false, so the one-second countdown measures from the last update that found a playing channel.
void SetMixerSuspended(AudioMixerRuntime& runtime, bool suspend)
{
    if (runtime.groupCount == 0 || runtime.groups[0].group == nullptr)
        return;
    AudioKit::DSP* head = nullptr;
    if (runtime.groups[0].group->getDSPHead(&head) != AudioKit::kOK || head == nullptr)
        return;
    bool active = false;
    head->getActive(&active);
    // Waking a running mixer holds off its suspension for another second.
    if (active && !suspend)
        runtime.groups[0].vuRecord.countdown = runtime.outputRate;
    MIXER_CHECK(head->setActive(!suspend));
}

// Searches the group and then its children depth first, stopping at the first playing channel. A
// null group or a failed count is treated as nothing playing.
bool IsAnyChannelPlaying(AudioKit::ChannelGroup* group)
{
    if (group == nullptr)
        return false;
    int channels = 0;
    group->getNumChannels(&channels);
    for (int i = 0; i < channels; ++i)
    {
        AudioKit::Channel* channel = nullptr;
        bool playing = false;
        if (group->getChannel(i, &channel) == AudioKit::kOK && channel != nullptr &&
            channel->isPlaying(&playing) == AudioKit::kOK && playing)
            return true;
    }
    int groups = 0;
    group->getNumGroups(&groups);
    for (int i = 0; i < groups; ++i)
    {
        AudioKit::ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == AudioKit::kOK && IsAnyChannelPlaying(child))
            return true;
    }
    return false;
}

// Recomputes every group's muted flag, then refreshes plug-in flags and bypasses. The flag does
// not silence a group's kit channel group; it redirects lookups in GetMixerGroupChannelGroup. A
// soloed child is thus still heard through a parent that is marked muted.
void ApplyMixerMuteSoloAndBypass(const AudioMixerConstant& constant, AudioMixerRuntime& runtime)
{
    bool anySolo = false;
    for (const AudioMixerConstant::Group& group : constant.groups)
        anySolo = anySolo || group.solo;
    for (int32_t g = 0; g < runtime.groupCount; ++g)
    {
        // Solo anywhere in the mixer overrides the mute switches. If only group A is soloed, A and
        // its descendants stay audible and all other groups are muted.
        bool muted = !anySolo && constant.groups[(size_t)g].mute;
        bool soloed = constant.groups[(size_t)g].solo;
        // Walk the ancestors; a bad parent index ends the walk (and a cycle cannot hold it longer than the
        // count).
        int32_t steps = 0;
        for (int32_t a = constant.groups[(size_t)g].parent;
             a >= 0 && a < runtime.groupCount && steps < runtime.groupCount;
             a = constant.groups[(size_t)a].parent, ++steps)
        {
            soloed = soloed || constant.groups[(size_t)a].solo;
            muted = muted || (!anySolo && constant.groups[(size_t)a].mute);
        }
        if (anySolo)
            muted = !soloed;
        runtime.groups[g].muted = muted;
    }
    for (int32_t e = 0; e < runtime.effectCount; ++e)
    {
        const AudioMixerConstant::Effect& effect = constant.effects[(size_t)e];
        AudioKit::DSP* dsp = runtime.effects[e].dsp;
        if (dsp != nullptr && effect.type >= AudioMixerConstant::kPluginBase && effect.group >= 0 &&
            effect.group < runtime.groupCount)
        {
            void* data = nullptr;
            if (dsp->getUserData(&data) == AudioKit::kOK && data != nullptr)
            {
                AudioEffectState* state = static_cast<AudioEffectState*>(data);
                // Mirrors the group's mute in one bit of the plug-in's state and keeps its other
                // flags.
                state->flags =
                    runtime.groups[effect.group].muted ? (state->flags | 4u) : (state->flags & ~4u);
            }
        }
        // Run for all effects, since the bypass switches in the constant may differ from what the
        // DSPs last received.
        ApplyBypassRule(constant, runtime, e);
    }
    // Comes after every muted flag is settled, because output lookups answer from those flags.
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->RelinkOutputGroups();
}
