#pragma once
// The audio module: the engine's one door into audio (IAudio in its slot), its registration in the
// module lists, and the native functions of the managed audio classes.
#include <cstdint>

#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class AudioModule : public IAudio
{
public:
    void SetPaused(bool paused) override;
    void SetApplicationPaused(bool paused) override;
    void FixedUpdate() override;
    void Update() override;
    void ApplicationQuit() override;
    void PostLateUpdate() override;
    void LevelLoadHook() override;
    void RegistryHookA() override;
    void RegistryHookB() override;
    bool IsSupportedAudioFile(const char* fileName) override;
    AudioKit::DSP* GetOrCreateCustomFilterDSP(AudioCustomFilter* filter) override;
    AudioCustomFilter* CreateCustomFilter(Behaviour* behaviour) override;
    void DestroyCustomFilter(AudioCustomFilter* filter) override;
    void SetCustomFilterEnabled(AudioCustomFilter* filter, bool enabled) override;
    AudioKit::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) override;
    void SetDSPBypass(AudioKit::DSP* dsp, bool bypass) override;
    void ReawakeAudioManager(int32_t awakeMode) override;
};

// The module's entry in the player's module registration list.
void RegisterAudioModule();
// The audio classes in the player's class order.
void RegisterAudioClasses();

// The native functions (registered by RegisterAudioModule with every runtime start).
void RegisterAudioInternalCalls();
float AudioClip_Get_Length(ScriptingObjectPtr self);
void AudioSource_Set_Volume(ScriptingObjectPtr self, float value);
void AudioSource_Set_Pitch(ScriptingObjectPtr self, float value);
float AudioSource_Get_Time(ScriptingObjectPtr self);
void AudioSource_Set_Time(ScriptingObjectPtr self, float seconds);
void AudioSource_Set_Clip(ScriptingObjectPtr self, ScriptingObjectPtr clip);
void AudioSource_Play(ScriptingObjectPtr self, uint64_t delay);
void AudioSource_Stop(ScriptingObjectPtr self);
void AudioSource_CUSTOM_INTERNAL_CALL_Pause(ScriptingObjectPtr self);
bool AudioSource_Get_IsPlaying(ScriptingObjectPtr self);
void AudioSource_Set_Loop(ScriptingObjectPtr self, bool loop);
void AudioSource_Set_SpatialBlend(ScriptingObjectPtr self, float value);
void AudioLowPassFilter_Set_CutoffFrequency(ScriptingObjectPtr self, float hz);
void AudioLowPassFilter_Set_LowpassResonanceQ(ScriptingObjectPtr self, float q);
