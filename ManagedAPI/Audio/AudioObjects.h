#pragma once
// The audio wrappers of "VexelEngine.dll": AudioClip with the callbacks of script-fed clips,
// AudioSource (with the positioned one-shot), AudioListener, AudioLowPassFilter, and AudioSettings
// with its configuration-changed event. Their stubs reach the audio module's native functions.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/Zeptoc.h"

namespace VexelEngine
{
// The name of the temporary game objects of positioned one-shots.
inline constexpr const char* kOneShotAudioName = "One shot audio";

struct AudioClip : Object
{
    struct ReaderHandler : zeptoc::DelegateOf<void(Ref<zeptoc::TypedArray<float>>)>
    {
        // A native reader takes the samples' address (null for no array).
        using NativeEntry = void (*)(float* samples);
        static void CallNative(NativeEntry entry, zeptoc::TypedArray<float>* samples);
    };
    struct SetPositionHandler : zeptoc::DelegateOf<void(int32_t)>
    {
        using NativeEntry = void (*)(int32_t position);
        static void CallNative(NativeEntry entry, int32_t position);
    };

    // Set by scripts that feed the clip; either may be null.
    Ref<ReaderHandler> m_PCMReaderCallback;
    Ref<SetPositionHandler> m_PCMSetPositionCallback;

    float get_length();
    void InvokeReader(Ref<zeptoc::TypedArray<float>> samples);
    void InvokeSetPosition(int32_t position);
};

struct AudioSource : Behaviour
{
    void set_volume(float volume);
    void set_pitch(float pitch);
    float get_time();
    void set_time(float seconds);
    void set_clip(AudioClip* clip);
    void Play();
    // Play(ulong): the delay counts samples at 44,100 Hz.
    void PlayStub(uint64_t delay);
    void Stop();
    void Pause();
    static void INTERNAL_CALL_Pause(AudioSource* self);
    bool get_isPlaying();
    void set_loop(bool loop);
    void set_spatialBlend(float blend);

    static void PlayOneShotAtPosition(AudioClip* clip, Vector3 position, float volume);
    // Exact class: a component of any other class raises InvalidCastException.
    static Ref<AudioSource> CastToAudioSource(Component* component);
};

struct AudioListener : Behaviour
{
};

struct AudioLowPassFilter : Behaviour
{
    void set_cutoffFrequency(float hz);
    void set_lowpassResonanceQ(float q);
};

struct AudioSettings : zeptoc::Object
{
    struct ConfigurationChangedHandler : zeptoc::DelegateOf<void(bool)>
    {
        using NativeEntry = void (*)(bool deviceWasChanged);
        static void CallNative(NativeEntry entry, bool deviceWasChanged);
    };

    // The static event OnAudioConfigurationChanged.
    static Ref<ConfigurationChangedHandler>& OnAudioConfigurationChanged();
    static void add_OnAudioConfigurationChanged(ConfigurationChangedHandler* handler);
    static void remove_OnAudioConfigurationChanged(ConfigurationChangedHandler* handler);
    // Called by the engine by name when the output configuration changed.
    static void InvokeOnAudioConfigurationChanged(bool deviceWasChanged);
};

void RegisterAudioObjectClasses(zeptoc::Image* image);
// The engine's ways into the audio scripts: the audio manager's configuration notice and the audio
// filter access of script behaviours.
void InstallAudioScriptHooks();
} // namespace VexelEngine
