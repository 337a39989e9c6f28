/*
 * Declares a playback component whose settings are plain serialized fields, kept apart from the
 * run-time kit state (channel, groups, playing DSP), which Transfer does not store. Some setters
 * are inline and only change their field, while others are defined out of line. Loading goes
 * through Transfer, which picks the layout by the stored version, and then CheckConsistency,
 * because Transfer itself checks no value. Data of version 1 takes a short path of its own that
 * ends in LegacyConversion, and version 2 has its curves rescaled after the normal read.
 */
#pragma once
// AudioBehaviour (class 180), the base of sources and listeners, and AudioSource (class 82): the
// component that plays a clip at its game object's position through a sound channel, inside a dry group
// (its voice) and a wet group (the DSPs of the effect components on its game object).
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class AudioClip;
class AudioMixerGroup;

class AudioBehaviour : public Behaviour
{
public:
    static constexpr int32_t kClassID = ClassID::AudioBehaviour;
    explicit AudioBehaviour(MemoryLabel label);
    ~AudioBehaviour() override;
    int32_t GetClassID() const override { return kClassID; }
    // Adds no fields of its own, so the stored bytes of this level are exactly those of Behaviour.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Behaviour::Transfer(transfer);
    }
    static void RegisterClass();
};

class AudioSource : public AudioBehaviour
{
public:
    static constexpr int32_t kClassID = ClassID::AudioSource;
    // Transfer hands this to the transfer function, and on load any other stored version sets
    // m_NeedsLegacyConversion. Raise it when the field list in Transfer changes, and add a branch
    // there for the layout that becomes old.
    static constexpr int32_t kSerializedVersion = 4;

    explicit AudioSource(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~AudioSource() override;
    void PostLoadAwake(int32_t awakeMode) override;
    // Repairs loaded values: a NaN in a float setting becomes the default of that field, for
    // example 500 for the maximum distance, 1 for volume and 0 for pan. Call it after a read and
    // before the values are used.
    void CheckConsistency() override;
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    void SetVolume(float volume);
    float GetVolume() const { return m_Volume; }
    void SetPitch(float pitch);
    float GetPitch() const { return m_Pitch; }
    void SetPriority(int32_t priority);
    int32_t GetPriority() const { return m_Priority; }
    void SetMinDistance(float distance);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMaxDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetDopplerLevel(float level);
    float GetDopplerLevel() const { return m_DopplerLevel; }
    // Changes the field and nothing else, like the other inline setters here: the call itself
    // sends nothing to a channel that is already playing.
    void SetPan(float pan) { m_Pan2D = pan; }
    float GetPan() const { return m_Pan2D; }
    void SetLoop(bool loop);
    bool GetLoop() const { return m_Loop; }
    void SetMute(bool mute);
    bool GetMute() const { return m_Mute; }
    void SetSpatialize(bool spatialize);
    void SetSpatialBlend(float blend);
    float GetSpatialBlend() const;
    void SetRolloffMode(int32_t mode) { m_RolloffMode = mode; }
    int32_t GetRolloffMode() const { return m_RolloffMode; }
    void SetPlayOnAwake(bool play) { m_PlayOnAwake = play; }
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    void SetBypassEffects(bool bypass) { m_BypassEffects = bypass; }
    void SetBypassListenerEffects(bool bypass) { m_BypassListenerEffects = bypass; }
    void SetIgnoreListenerVolume(bool ignore) { m_IgnoreListenerVolume = ignore; }
    void SetIgnoreListenerPause(bool ignore) { m_IgnoreListenerPause = ignore; }
    bool GetIgnoreListenerPause() const { return m_IgnoreListenerPause; }
    void SetAudioClip(AudioClip* clip);
    AudioClip* GetAudioClip() const;
    int32_t GetAudioClipInstanceID() const { return m_AudioClip.GetInstanceID(); }
    // Hands out the curve itself, not a copy, so edits by the caller change this source. Its time
    // axis is distance divided by m_MaxDistance, so 1 is the maximum distance.
    AnimationCurve& GetRolloffCurve() { return m_RolloffCustomCurve; }
    AnimationCurve& GetPanLevelCurve() { return m_PanLevelCustomCurve; }

    // Without a clip this can play the custom filter of a behaviour on the same game object, and
    // GetPlayingDSP then returns that filter's DSP. With audio disabled nothing starts and
    // IsPlaying stays false.
    void Play(double delay = 0.0);
    void Stop(bool stopExtraChannels);
    void Pause();
    bool IsPlaying() const;
    float GetTime() const;
    void SetTime(float seconds);
    float GetRolloffAttenuation() const;
    void RelinkGroups();
    void ApplyPauseState();
    void ReleaseKitObjects();
    void OnChannelReleased(const void* channelBlock);
    void UpdateAllChannels();
    void ApplyFilters();

    // The scheduled start (AudioManager::ScheduleSource).
    double m_ScheduledTime = 0.0;
    // Each list has a node of its own, so being in the playing list does not depend on being in
    // the scheduled one.
    AudioListNode<AudioSource> m_PlayingNode;
    AudioListNode<AudioSource> m_ScheduledNode;
    bool m_HasStartDelay = false;
    bool m_HasEndDelay = false;

    const SoundChannel& GetChannel() const { return m_Channel; }
    AudioKit::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    AudioKit::ChannelGroup* GetWetGroup() const { return m_WetGroup; }
    // Null until a filter is played in place of a clip, and null again once that filter releases
    // its DSP.
    AudioKit::DSP* GetPlayingDSP() const { return m_PlayingDSP; }
    uint32_t GetSamplePosition() const { return m_SamplePosition; }
    bool IsPausedByScript() const { return m_PausedByScript; }

    static void RegisterClass();
    static void RegisterClassCallbacksEntry();

private:
    void SetupGroups();
    void ApplyCachedParameters();
    void UpdateChannel3D(SoundChannelInstance& channel);
    void UpdateLowPassFilter(float distance);
    void CollectFilterDSPs(dynamic_array<AudioKit::DSP*>& out, bool create);
    float DistanceToListener(const Vector3f& position) const;
    AudioKit::ChannelGroup* TargetGroup() const;
    void LegacyConversion();

    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_ReverbZoneMixCustomCurve;
    AnimationCurve m_SpreadCustomCurve;
    AnimationCurve m_RolloffCustomCurve;
    // This field and those after it without an initializer hold no defined value until the
    // constructor, Reset or a read sets them. A version 1 read names only a few of them, so it
    // cannot be relied on to fill the rest.
    int32_t m_Priority;
    float m_DopplerLevel;
    float m_MinDistance;
    float m_MaxDistance;
    float m_Pan2D;
    float m_Pitch;
    float m_Volume;
    int32_t m_RolloffMode;
    bool m_Loop;
    bool m_Mute;
    bool m_Spatialize;
    bool m_BypassEffects;
    bool m_BypassListenerEffects;
    bool m_BypassReverbZones;
    bool m_IgnoreListenerPause;
    PPtr<AudioClip> m_AudioClip;
    // A bare integer, unlike m_AudioClip, which is why Transfer passes it through TransferPPtr
    // with an explicit second argument.
    int32_t m_OutputAudioMixerGroup = 0;
    SoundChannel m_Channel;
    // Both groups start out null, so callers of GetDryGroup and GetWetGroup must be ready for
    // null.
    AudioKit::ChannelGroup* m_DryGroup = nullptr;
    AudioKit::ChannelGroup* m_WetGroup = nullptr;
    bool m_IgnoreListenerVolume;
    bool m_PlayOnAwake;
    int32_t m_UpdateMode = 0;
    Vector3f m_LastPosition{0, 0, 0};
    uint64_t m_PauseStart = 0;
    uint32_t m_SamplePosition = 0;
    // Starts out true, so a true value does not prove that Pause was called.
    bool m_PausedByScript = true;
    AudioKit::DSP* m_PlayingDSP = nullptr;
    // Set for data of any older version, not just version 1. Transfer sets it but does not clear
    // it.
    bool m_NeedsLegacyConversion = false;
    // Only read by the legacy conversion of older data.
    float m_MinVolume = 0.0f;
    float m_MaxVolume = 1.0f;
    float m_RolloffFactor = 1.0f;
};

template <class TransferFunction> void AudioSource::Transfer(TransferFunction& transfer)
{
    AudioBehaviour::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    // Asked at compile time: a transfer type without version queries drops this block and goes
    // straight to the current layout.
    if constexpr (requires { transfer.IsCurrentVersion(); })
    {
        if (!transfer.IsCurrentVersion())
            m_NeedsLegacyConversion = true;
        // Version 1 has its own field order without alignment. m_MinVolume, m_MaxVolume and
        // m_RolloffFactor are filled only here, so LegacyConversion runs right after them.
        if (transfer.IsStoredVersion(1))
        {
            transfer.Transfer(m_AudioClip, "m_audioClip");
            transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
            transfer.Transfer(m_Volume, "m_Volume");
            transfer.Transfer(m_Pitch, "m_Pitch");
            transfer.Transfer(m_MinVolume, "m_MinVolume");
            transfer.Transfer(m_MaxVolume, "m_MaxVolume");
            transfer.Transfer(m_RolloffFactor, "m_RolloffFactor");
            transfer.Transfer(m_Loop, "Loop");
            LegacyConversion();
            // Going on would read the current layout from bytes that do not hold it.
            return;
        }
    }
    // The order from here on is the stored format. A sequential reader finds fields by position
    // alone, so moving, adding or removing a line shifts everything behind it.
    transfer.TransferPPtr(m_OutputAudioMixerGroup, 273);
    transfer.Transfer(m_AudioClip, "m_audioClip");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", 0x800);
    // Pads after the bool so that the next field starts aligned. Reading and writing share this
    // code, so both skip the same padding, here and after the later runs of bools.
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Transfer(m_Spatialize, "Spatialize");
    transfer.Align();
    transfer.Transfer(m_Priority, "Priority");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan2D, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Transfer(m_BypassListenerEffects, "BypassListenerEffects");
    transfer.Transfer(m_BypassReverbZones, "BypassReverbZones");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
    transfer.Transfer(m_ReverbZoneMixCustomCurve, "reverbZoneMixCustomCurve");
    if constexpr (requires { transfer.IsStoredVersion(2); })
    {
        // Curves of version 2 were in distance units.
        if (transfer.IsStoredVersion(2) && m_MaxDistance > 0.0f)
        {
            // With m_MaxDistance 50, a key at distance 25 moves to time 0.5. This has to come
            // after both the curves and m_MaxDistance are read. The test above keeps zero out of
            // the division, and a NaN fails it too, which leaves the curves as stored.
            m_RolloffCustomCurve.ScaleTime(1.0f / m_MaxDistance);
            m_PanLevelCustomCurve.ScaleTime(1.0f / m_MaxDistance);
            m_SpreadCustomCurve.ScaleTime(1.0f / m_MaxDistance);
        }
    }
}
