#pragma once
// AudioManager (class 11, manager-context slot 3): the audio settings, the one kit system and its
// channel-group tree, the DSP clock, the registries of playing and scheduled sources and of listeners,
// the two pause reasons, the per-frame and per-fixed-step update, device changes and restarts.
// Main thread only, except the kit callbacks (memory, files, the clock unit on the mixer thread).
#include <atomic>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class AudioSource;
class AudioListener;
class GameObject;
struct AudioEffectEntry;
class ScriptBufferCache;

// The one process-wide block of the DSP clock, read by every audio effect. The clock unit on the
// mixer thread adds to the clock; the main thread writes the other three members.
struct AudioDSPClockInfo
{
    uint64_t dspClock = 0;
    uint32_t status = 0; // bit 0 audio updated, bit 1 the player is paused
    int32_t sampleRate = 0;
    int32_t dspBufferSize = 0;
};
AudioDSPClockInfo& GetAudioDSPClockInfo();
// The block's members are read and written across threads: each on its own, atomically.
template <class T> T LoadClockMember(T& member)
{
    return std::atomic_ref<T>(member).load(std::memory_order_relaxed);
}
template <class T> void StoreClockMember(T& member, T value)
{
    std::atomic_ref<T>(member).store(value, std::memory_order_relaxed);
}

class AudioManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::AudioManager;

    AudioManager(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~AudioManager() override;
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void CheckConsistency() override;
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    AudioKit::System* GetFMODSystem() const { return m_DisableAudio ? nullptr : m_FMODSystem; }
    AudioKit::ChannelGroup* GetChannelGroup_FX_IgnoreVolume() const { return m_ChannelGroup_FX_IgnoreVol; }
    AudioKit::ChannelGroup* GetChannelGroup_FX_UseVolume() const { return m_ChannelGroup_FX_UseVol; }
    AudioKit::ChannelGroup* GetChannelGroup_NoFX_IgnoreVolume() const
    {
        return m_ChannelGroup_NoFX_IgnoreVol;
    }
    AudioKit::ChannelGroup* GetChannelGroup_NoFX_UseVolume() const { return m_ChannelGroup_NoFX_UseVol; }
    AudioKit::ChannelGroup* GetMasterGroup() const { return m_ChannelGroup_FMODMaster; }
    SoundManager* GetSoundManager() const { return m_SoundManager; }
    uint64_t GetDSPClock() const;
    bool IsAudioDisabled() const { return m_DisableAudio; }

    bool IsPausedFor(bool ignoreListenerPause) const;
    void SetPaused(bool paused);
    void SetApplicationPaused(bool paused);
    void Update();
    // Where the mix catches up before a kit call: on the calling thread, which then waits for no
    // other, while no script filter is alive; a script filter's callback runs on the mixer thread only.
    void UpdateCatchUpThread();
    void FixedUpdate();

    void ScheduleSource(AudioSource* source, double time);
    void UnregisterSource(AudioSource* source);
    void UnscheduleSource(AudioSource* source);
    void AddListener(AudioListener* listener);
    void RemoveListener(AudioListener* listener);
    AudioListener* GetActiveListener() const;
    void SetListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& up,
                               const Vector3f& forward);
    static int32_t DetectUpdateMode(GameObject& gameObject);
    void RelinkOutputGroups();
    AudioEffectEntry* GetSpatializerEffect();
    dynamic_array<AudioEffectEntry*>& GetEffectRegistry() { return m_EffectRegistry; }
    ScriptBufferCache& GetScriptBufferCache();
    void ReloadAudioSystem();

    float GetRolloffScale() const { return m_RolloffScale; }
    float GetVolume() const { return m_Volume; }
    const core::string& GetLastErrorText() const { return m_LastErrorText; }
    int32_t GetLastErrorCode() const { return m_LastErrorCode; }
    uint64_t GetPausedDSPTime() const { return m_PausedDSPTime; }
    int32_t GetActiveSpeakerMode() const { return m_ActiveSpeakerMode; }
    int32_t GetActiveSampleRate() const { return m_ActiveSampleRate; }

    // The settings, for code and tests that make a manager.
    void SetDisableAudio(bool disable) { m_DisableAudio = disable; }
    void SetVolumeSetting(float volume) { m_Volume = volume; }
    void SetRolloffScale(float scale) { m_RolloffScale = scale; }
    void SetSampleRate(int32_t rate) { m_SampleRate = rate; }
    void SetVoiceCounts(int32_t virtualVoices, int32_t realVoices)
    {
        m_VirtualVoiceCount = virtualVoices;
        m_RealVoiceCount = realVoices;
    }
    void SetDSPBufferSizeSetting(int32_t size) { m_DSPBufferSize = size; }
    void SetSpeakerModeSetting(int32_t mode) { m_DefaultSpeakerMode = mode; }

    // The registries the update walks.
    AudioListNode<AudioSource> m_Sources;
    AudioListNode<AudioListener> m_Listeners;
    AudioListNode<AudioSource> m_ScheduledSources;

    static void RegisterClass();
    static void RegisterClassCallbacks();

    // Kit callbacks (see the cpp file).
    static AudioKit::Result DeviceCallback(AudioKit::System* system, int type, void*, void*);
    static float RolloffCallback(AudioKit::Channel* channel, float distance);

private:
    bool InitAudioSystem();
    bool InitOutput();
    bool ValidateInitResult(AudioKit::Result result, const char* message);
    void RerouteReverb();
    void ShutdownAudioSystem();
    void ApplyPause();
    void ProcessScheduledSources();
    void NotifyConfigurationChanged();
    bool ConfigurationDiffers() const;
    void CopyActiveConfiguration();

    float m_Volume;
    float m_RolloffScale;
    float m_DopplerFactor;
    int32_t m_DefaultSpeakerMode;
    int32_t m_SampleRate;
    int32_t m_DSPBufferSize;
    int32_t m_VirtualVoiceCount;
    int32_t m_RealVoiceCount;
    core::string m_SpatializerPlugin;
    bool m_DisableAudio;

    float m_CurrentVolume = 1.0f;
    bool m_ListenerPause = false;
    bool m_ApplicationPause = false;
    AudioKit::System* m_FMODSystem = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_FMODMaster = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_FX_IgnoreVol = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_FX_UseVol = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_NoFX_IgnoreVol = nullptr;
    AudioKit::ChannelGroup* m_ChannelGroup_NoFX_UseVol = nullptr;
    AudioKit::DSP* m_MasterDSP = nullptr;
    uint32_t m_DriverCaps = 0;
    int32_t m_DriverSpeakerMode = 2;
    int32_t m_ActiveSpeakerMode = 2;
    int32_t m_ActiveSampleRate = 0;
    int32_t m_ActiveDSPBufferSize = 0;
    int32_t m_ActiveVirtualVoiceCount = 512;
    int32_t m_ActiveRealVoiceCount = 32;
    core::string m_LastErrorText;
    int32_t m_LastErrorCode = 0;
    uint64_t m_PausedDSPTime = 0;
    uint64_t m_PauseStartDSPTime = 0;
    SoundManager* m_SoundManager = nullptr;
    bool m_ConfigurationChanged = false;
    bool m_DeviceWasChanged = false;
    bool m_ResetNeeded = false;
    int32_t m_NotificationDepth = 0;
    dynamic_array<AudioEffectEntry*> m_EffectRegistry;
    ScriptBufferCache* m_ScriptBufferCache = nullptr;
};

// The managed AudioSettings notice of a changed configuration (installed by the scripting interface).
using AudioConfigurationNotice = void (*)(bool deviceWasChanged);
extern AudioConfigurationNotice gAudioConfigurationNotice;

AudioManager& GetAudioManager();
AudioManager* GetAudioManagerIfExists();

template <class TransferFunction> void AudioManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.Transfer(m_Volume, "m_Volume", 0x800);
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
    transfer.Transfer(m_SampleRate, "m_SampleRate");
    transfer.Transfer(m_DSPBufferSize, "m_DSPBufferSize");
    transfer.Transfer(m_VirtualVoiceCount, "m_VirtualVoiceCount");
    transfer.Transfer(m_RealVoiceCount, "m_RealVoiceCount");
    transfer.Transfer(m_SpatializerPlugin, "m_SpatializerPlugin");
    transfer.Align();
    transfer.Transfer(m_DisableAudio, "m_DisableAudio");
    transfer.Align();
}
