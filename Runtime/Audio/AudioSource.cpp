/*
 * Plays a clip, or a custom filter's DSP when there is no clip, as one voice placed in the scene.
 * The fields are the lasting settings: a setter writes its field first and then passes it to the
 * voice if one exists, and Play sends them all to a new voice. Play builds the groups, creates the
 * voice, attaches filters and settings, and only then hands the source to the manager's schedule.
 * After that one of the two update ticks refreshes position, curves and reverb. Stop cuts the link
 * from voice to source before stopping it, so no late callback arrives.
 */
#include "Runtime/Audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioResult.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
const char* const kSource = "Runtime/Audio/AudioSource";

Object* ProduceAudioSource(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<AudioSource>(label, label, mode);
}

// Folds three cases into one null: no manager, audio disabled, and no kit system. A caller that
// gets a pointer can therefore use GetFMODSystem() without testing it again.
AudioManager* ActiveAudioManager()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr)
        return nullptr;
    return manager;
}

void SetSingleKey(AnimationCurve& curve, float value)
{
    const Keyframe key(0.0f, value);
    // Assign takes a begin and an end pointer, so one key is the range from its address to one
    // past it. All earlier keys are replaced.
    curve.Assign(&key, &key + 1);
}

// A curve of one key is a constant everywhere.
float EvaluateCurve(AnimationCurve& curve, float normalisedDistance, float maxDistance)
{
    // The empty case has to come first, because the next test reads key 0.
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    // Written as a negated comparison so that a NaN maximum lands here too. Without a positive
    // maximum the normalised distance means nothing, and the first key stands for the whole curve.
    if (curve.GetKeyCount() == 1 || !(maxDistance > 0.0f))
        return curve.GetKey(0).value;
    return curve.Evaluate(normalisedDistance);
}

// An empty curve gets its default key; a single key holds a value in range (NaN becomes the default).
void CheckCurve(AnimationCurve& curve, float defaultValue, float maxValue)
{
    if (curve.GetKeyCount() == 0)
    {
        SetSingleKey(curve, defaultValue);
        return;
    }
    // Curves of two or more keys are kept as they are; their results are clamped where they are
    // evaluated, in UpdateChannel3D and GetRolloffAttenuation.
    if (curve.GetKeyCount() != 1)
        return;
    Keyframe key = curve.GetKey(0);
    // NaN is tested first because std::clamp would let it through. With a limit of 1.1 and a
    // default of 1, a stored 3 becomes 1.1 and NaN becomes 1.
    key.value = std::isnan(key.value) ? defaultValue : std::clamp(key.value, 0.0f, maxValue);
    curve.Assign(&key, &key + 1);
}

// Only NaN is replaced. An infinity passes through, so a caller that needs a bounded value still
// has to clamp the result.
float FiniteOr(float value, float fallback)
{
    return std::isnan(value) ? fallback : value;
}

// Puts a filter that was added to a living object into the effect chain at once. Before the first
// Play there is no wet group, and ApplyFilters then returns without doing anything. The cast
// relies on the handler being registered for AudioSource's class ID.
void HandleSourceDidAddComponent(Object* receiver, int32_t, MessageData&)
{
    static_cast<AudioSource*>(receiver)->ApplyFilters();
}
} // namespace

// ---- AudioBehaviour

AudioBehaviour::AudioBehaviour(MemoryLabel label) : Behaviour(label) {}

AudioBehaviour::~AudioBehaviour() = default;

void AudioBehaviour::RegisterClass()
{
    // The parent goes in first if it is still unknown, since the registration below refers to it
    // by class ID.
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "AudioBehaviour", (int32_t)sizeof(AudioBehaviour),
                      nullptr, true);
}

// ---- AudioSource

AudioSource::AudioSource(MemoryLabel label, ObjectCreationMode)
    : AudioBehaviour(label), m_Priority(128), m_DopplerLevel(1.0f), m_MinDistance(1.0f),
      m_MaxDistance(500.0f), m_Pan2D(0.0f), m_Pitch(1.0f), m_Volume(1.0f), m_RolloffMode(0), m_Loop(false),
      m_Mute(false), m_Spatialize(false), m_BypassEffects(false), m_BypassListenerEffects(false),
      m_BypassReverbZones(false), m_IgnoreListenerPause(false), m_IgnoreListenerVolume(false),
      m_PlayOnAwake(true)
{
    // The nodes are what gets linked into lists, so each needs a pointer back to the source it
    // stands for.
    m_PlayingNode.owner = this;
    m_ScheduledNode.owner = this;
}

AudioSource::~AudioSource()
{
    // Both nodes leave their lists before the memory goes, or the lists would keep links into a
    // freed object.
    m_PlayingNode.Unlink();
    m_ScheduledNode.Unlink();
    // The channel may outlive this source (a voice not started yet); it must not call back.
    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        channel->m_Owner = nullptr;
        channel->Stop();
    }
    m_Channel = SoundChannel();
}

IMPLEMENT_OBJECT_TRANSFERS(AudioSource)

void AudioSource::Reset()
{
    AudioBehaviour::Reset();
    // These values repeat the constructor's initialisers; a changed default has to be changed in
    // both places.
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan2D = 0.0f;
    m_Pitch = 1.0f;
    m_Volume = 1.0f;
    m_RolloffMode = 0;
    m_Loop = m_Mute = m_Spatialize = m_BypassEffects = m_BypassListenerEffects = m_BypassReverbZones = false;
    m_IgnoreListenerPause = m_IgnoreListenerVolume = false;
    m_PlayOnAwake = true;
    // Emptied so that CheckConsistency below refills them: rolloff with its two keys, spatial
    // blend and spread with a constant 0, reverb mix with a constant 1.
    m_RolloffCustomCurve.Assign(nullptr, nullptr);
    m_PanLevelCustomCurve.Assign(nullptr, nullptr);
    m_SpreadCustomCurve.Assign(nullptr, nullptr);
    m_ReverbZoneMixCustomCurve.Assign(nullptr, nullptr);
    CheckConsistency();
}

void AudioSource::CheckConsistency()
{
    AudioBehaviour::CheckConsistency();
    // NaN passes every clamp below; data holding one gets the field's default.
    m_Volume = std::clamp(FiniteOr(m_Volume, 1.0f), 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, 256);
    m_Pitch = std::clamp(FiniteOr(m_Pitch, 1.0f), -3.0f, 3.0f);
    m_DopplerLevel = std::clamp(FiniteOr(m_DopplerLevel, 1.0f), 0.0f, 5.0f);
    // Only NaN is dealt with here; the range -1 to 1 is applied in ApplyCachedParameters and again
    // when the pan is sent to the voice.
    m_Pan2D = FiniteOr(m_Pan2D, 0.0f);
    m_MinDistance = std::max(FiniteOr(m_MinDistance, 1.0f), 0.0f);
    // The minimum must be settled first because it is the floor for this line. Even with a minimum
    // of 0 the maximum ends up at 1e-6 or more, so a distance can be divided by it.
    m_MaxDistance = std::max(FiniteOr(m_MaxDistance, 500.0f), m_MinDistance + 1e-6f);
    // An empty rolloff curve can't take the one-key default the others get: a constant 1 would
    // never fade. Two keys take it from full volume at the source to silence at the maximum
    // distance.
    if (m_RolloffCustomCurve.GetKeyCount() == 0)
    {
        const Keyframe keys[2] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f)};
        m_RolloffCustomCurve.Assign(keys, keys + 2);
    }
    else
        CheckCurve(m_RolloffCustomCurve, 1.0f, 1.0f);
    CheckCurve(m_PanLevelCustomCurve, 0.0f, 1.0f);
    CheckCurve(m_SpreadCustomCurve, 0.0f, 1.0f);
    // The one curve that may go above 1: UpdateChannel3D turns the part between 1 and 1.1 into a
    // reverb boost.
    CheckCurve(m_ReverbZoneMixCustomCurve, 1.0f, 1.1f);
    if (m_NeedsLegacyConversion)
    {
        AudioClip* clip = GetAudioClip();
        // Old 2D clips stay 2D.
        if (clip != nullptr && m_PanLevelCustomCurve.GetKeyCount() == 1 && !clip->IsLegacy3D())
        {
            // A blend of 0 is fully 2D, and a reverb mix of 0 keeps the clip out of the reverb
            // zones. A blend curve with several keys, or a clip that can't be found, leaves both
            // curves as they are.
            SetSingleKey(m_PanLevelCustomCurve, 0.0f);
            SetSingleKey(m_ReverbZoneMixCustomCurve, 0.0f);
        }
    }
}

// Rebuilds the old rolloff settings (factor, minimum and maximum volume) as a custom curve by
// sampling the old gain formula at growing distances.
void AudioSource::LegacyConversion()
{
    auto gain = [this](float d)
    {
        // With volume 1 and factor 1, a distance of 2 gives the divisor 2 and the gain 0.5. At
        // distance 0 the divisor is 0, and the plain volume is used instead of a division by zero.
        const float divisor = (d - 1.0f) * m_RolloffFactor + 1.0f;
        const float g = divisor > 0.0f ? m_Volume / divisor : m_Volume;
        // std::clamp needs its lower bound to be no greater than its upper one, so the two volumes
        // are sorted in case the data holds them the other way round.
        return std::clamp(g, std::min(m_MinVolume, m_MaxVolume), std::max(m_MinVolume, m_MaxVolume));
    };
    m_RolloffCustomCurve.Assign(nullptr, nullptr);
    m_RolloffCustomCurve.AddKey(Keyframe(0.0f, gain(0.0f)));
    // A bounded walk even for a huge or NaN distance from old data.
    for (float e = 0.1f; m_MaxDistance > e && e < 1e30f; e *= 2.0f)
    {
        // Distances double from 0.1, which keeps the keys dense near the source, where the gain
        // changes fastest. A maximum of 500 gives 13 keys here, the last near 409.6.
        Keyframe key(e, gain(e));
        // The slopes are differences over a tenth of the distance, taken backwards for the
        // incoming side and forwards for the outgoing one. This lets the curve follow the formula
        // between keys and keep a kink where the volume limits set in.
        const float step = e / 10.0f;
        key.inSlope = (gain(e) - gain(e - step)) / step;
        key.outSlope = (gain(e + step) - gain(e)) / step;
        m_RolloffCustomCurve.AddKey(key);
    }
    // The loop stops short of the maximum, so this end key never doubles one of its keys. Zero,
    // infinite and NaN maxima get no end key.
    if (m_MaxDistance > 0.0f && std::isfinite(m_MaxDistance))
        m_RolloffCustomCurve.AddKey(Keyframe(m_MaxDistance, gain(m_MaxDistance)));
    // Mode 2 makes GetRolloffAttenuation read the curve built here.
    m_RolloffMode = 2;
}

void AudioSource::PostLoadAwake(int32_t awakeMode)
{
    if (IsAddedToManager())
    {
        // Loaded data may have changed the fields under a playing voice, so they are all sent to
        // it again.
        ApplyCachedParameters();
        // Takes the current place as the last one, so that the next velocity is measured from here
        // and not from a stale position. The mask covers the bits 1, 4 and 8; a mode of 2 alone
        // keeps the old position.
        if ((awakeMode & 0xd) != 0 && GetGameObject() != nullptr &&
            GetGameObject()->GetTransform() != nullptr)
            m_LastPosition = GetGameObject()->GetTransform()->GetWorldPosition();
    }
    AudioBehaviour::PostLoadAwake(awakeMode);
}

void AudioSource::AddToManager()
{
    if (m_PlayOnAwake && IsGameRunning())
        Play(0.0);
}

void AudioSource::RemoveFromManager()
{
    Stop(true);
    // Stops again, which finds no voice this time, and then gives up the filter DSPs and both
    // groups. A later Play creates new groups through SetupGroups.
    ReleaseKitObjects();
}

void AudioSource::Update()
{
    // 0 means not decided yet. Detection waits for the first tick that finds a game object and is
    // repeated only while the result stays 0.
    if (m_UpdateMode == 0 && GetGameObject() != nullptr)
        m_UpdateMode = AudioManager::DetectUpdateMode(*GetGameObject());
    // Mode 2 moves the voice here and mode 1 in FixedUpdate, never both. A second update from the
    // same position would measure a velocity of 0 and spoil the Doppler effect.
    if (m_UpdateMode == 2 && IsAddedToManager())
        UpdateAllChannels();
}

void AudioSource::FixedUpdate()
{
    // The same detection as in Update, because either tick may come first.
    if (m_UpdateMode == 0 && GetGameObject() != nullptr)
        m_UpdateMode = AudioManager::DetectUpdateMode(*GetGameObject());
    if (m_UpdateMode == 1 && IsAddedToManager())
        UpdateAllChannels();
}

// ---- setters

void AudioSource::SetVolume(float volume)
{
    // NaN would pass through the clamp below, so the old volume is kept.
    if (std::isnan(volume))
        return;
    m_Volume = std::clamp(volume, 0.0f, 1.0f);
    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        // UpdateVolume takes no argument, so the instance's own copy has to be written before the
        // call.
        channel->m_Volume = m_Volume;
        channel->UpdateVolume();
    }
}

void AudioSource::SetPitch(float pitch)
{
    // An unusable pitch is refused with a warning, and both the field and the voice keep their old
    // value.
    if (std::isinf(pitch))
    {
        ReportLogMessage("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!", 0, "",
                         __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
        return;
    }
    if (std::isnan(pitch))
    {
        ReportLogMessage("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!", 0, "",
                         __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
        return;
    }
    AudioClip* clip = GetAudioClip();
    // A negative pitch plays backwards. It is refused only when a clip is set and both its
    // compression format and its load type are non-zero; with no clip it is accepted.
    if (pitch < 0.0f && clip != nullptr && clip->GetCompressionFormat() != 0 && clip->GetLoadType() != 0)
    {
        ReportLogMessage(
            "Attempt to set pitch to a negative value in AudioSource::SetPitch ignored! This is only "
            "supported for AudioClips which are stored in an uncompressed format or will be decompressed "
            "at load time.",
            0, "", __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
        return;
    }
    // A pitch set by a call is kept as given; the range -3 to 3 is applied in CheckConsistency.
    m_Pitch = pitch;
    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        channel->m_Pitch = m_Pitch;
        channel->UpdatePitch();
    }
}

void AudioSource::SetPriority(int32_t priority)
{
    m_Priority = std::clamp(priority, 0, 256);
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->setPriority(m_Priority);
}

void AudioSource::SetMinDistance(float distance)
{
    if (std::isnan(distance))
        return;
    m_MinDistance = std::max(distance, 0.0f);
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetMaxDistance(float distance)
{
    if (std::isnan(distance))
        return;
    // The maximum can't fall below the minimum: with a minimum of 10, asking for 5 stores 10. The
    // kit takes both distances in one call, so both are sent.
    m_MaxDistance = std::max(distance, m_MinDistance);
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetDopplerLevel(float level)
{
    if (std::isnan(level))
        return;
    m_DopplerLevel = std::clamp(level, 0.0f, 5.0f);
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->set3DDopplerLevel(m_DopplerLevel);
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->SetLoop(loop);
}

void AudioSource::SetMute(bool mute)
{
    m_Mute = mute;
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->setMute(mute);
}

void AudioSource::SetSpatialize(bool spatialize)
{
    m_Spatialize = spatialize;
    // No spatializer DSP exists here, so turning it on asks for one (and reports the missing plug-in).
    if (spatialize && ActiveAudioManager() != nullptr)
        SetupGroups();
}

void AudioSource::SetSpatialBlend(float blend)
{
    if (std::isnan(blend))
        return;
    // Replaces the whole curve with a constant, so a blend that varied with distance is lost.
    SetSingleKey(m_PanLevelCustomCurve, std::clamp(blend, 0.0f, 1.0f));
}

float AudioSource::GetSpatialBlend() const
{
    // Reads the first key only. For a curve with several keys this is the blend of that key, not
    // the one at the listener's present distance.
    return m_PanLevelCustomCurve.GetKeyCount() > 0 ? m_PanLevelCustomCurve.GetKey(0).value : 0.0f;
}

void AudioSource::SetAudioClip(AudioClip* clip)
{
    const int32_t id = clip != nullptr ? clip->GetInstanceID() : 0;
    // Setting the same clip again is not a restart: the voice plays on untouched.
    if (id == m_AudioClip.GetInstanceID())
        return;
    // The voice belongs to the old clip and has to end before the reference changes.
    Stop(true);
    m_AudioClip = PPtr<AudioClip>(id);
}

AudioClip* AudioSource::GetAudioClip() const
{
    // Looks the object up by ID on each call, so a clip that no longer exists gives null instead
    // of a dangling pointer. The class test guards the cast below.
    Object* object = Object::IDToPointer(m_AudioClip.GetInstanceID());
    if (object == nullptr || !object->IsDerivedFromClassID(ClassID::AudioClip))
        return nullptr;
    return static_cast<AudioClip*>(object);
}

// ---- playback

void AudioSource::Play(double delay)
{
    AudioManager* manager = ActiveAudioManager();
    if (manager == nullptr)
        return;
    if (!IsAddedToManager())
    {
        ReportLogMessage("Can not play a disabled audio source", 0, "", __LINE__, kLogModeWarning,
                         GetInstanceID(), 0, nullptr);
        return;
    }
    // Comes before any voice exists, because the voice is put into the dry group and the filters
    // into the wet one.
    SetupGroups();
    AudioClip* clip = GetAudioClip();
    if (clip != nullptr && clip->GetLoadState() == SoundHandle::kUnloaded)
        clip->LoadAudioData();

    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        channel->setChannelGroup(m_DryGroup);
        // Play on a paused voice resumes it where it stood, and the delay is not used. If the
        // listener's pause is still on, ApplyPauseState keeps the voice paused even though the
        // script's flag is cleared.
        if (channel->m_Paused)
        {
            ApplyCachedParameters();
            m_PausedByScript = false;
            ApplyPauseState();
            return;
        }
        // A voice that is already running is ended and replaced by a new one. Stop also takes the
        // filters out of the chain, and ApplyFilters further down puts them back.
        Stop(false);
    }

    if (clip != nullptr)
    {
        // May give an empty channel, which is caught by the null test after both branches.
        m_Channel = clip->CreateChannel(true, 0);
        if (SoundChannelInstance* channel = m_Channel.Get())
            channel->m_Owner = this;
    }
    else
    {
        // With no clip, the first DSP among the object's filters becomes the sound source itself.
        // With no filters either, there is nothing to play.
        dynamic_array<AudioKit::DSP*> dsps(kMemTempAlloc);
        CollectFilterDSPs(dsps, true);
        if (dsps.empty())
            return;
        // The user data tells the two kinds of filter apart: a custom filter's DSP carries its
        // AudioCustomFilter there, and null means another kind. The cast is right only as long as
        // nothing else is stored in it.
        void* userData = nullptr;
        dsps[0]->getUserData(&userData);
        AudioCustomFilter* filter = static_cast<AudioCustomFilter*>(userData);
        if (filter == nullptr)
        {
            ReportLogMessage(
                FormatString("Only custom filters can be played. Please add a custom filter or an "
                             "audioclip to the audiosource (%s).",
                             GetGameObject() != nullptr ? GetGameObject()->GetName() : "")
                    .c_str(),
                0, "", __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
            return;
        }
        if (filter->m_Listener != nullptr)
        {
            ReportLogMessage(
                "GameObject has both an AudioSource and an AudioListener attached. While built-in filters "
                "like lowpass are instantiated separately, the custom script DSP filter components may "
                "only be used by either the AudioSource or AudioListener at a time. In this case it was "
                "attached to the AudioListener first, so it remains connected to this.",
                0, "", __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
            return;
        }
        // Source and filter now point at each other. Each way out must undo both links: the
        // failure branch below does so, and later Stop.
        filter->m_PlayingSource = this;
        m_PlayingDSP = dsps[0];
        // The DSP may still sit in an effect chain from before and has to leave it to become the
        // start of a voice.
        AUDIO_CHECK_TEXT(kSource, m_PlayingDSP->remove(), "m_PlayingDSP->remove()");
        AudioKit::Channel* kitChannel = nullptr;
        const AudioKit::Result result =
            manager->GetFMODSystem()->playDSP(-1, m_PlayingDSP, true, &kitChannel);
        if (result != AudioKit::kOK || kitChannel == nullptr)
        {
            // Running out of channels can happen in normal play and is only a warning; other
            // results are logged as errors with the kit's text.
            if (result == AudioKit::kErrChannelAlloc)
                ReportLogMessage("Ran out of virtual channels. Sound will not be played.", 0, "", __LINE__,
                                 kLogModeWarning, GetInstanceID(), 0, nullptr);
            else
                ReportLogMessage(
                    FormatString("Sound could not be played. FMOD Error: %s", AudioResultText(result))
                        .c_str(),
                    0, "", __LINE__, kLogModeError, GetInstanceID(), 0, nullptr);
            filter->m_PlayingSource = nullptr;
            m_PlayingDSP = nullptr;
            return;
        }
        AUDIO_CHECK_TEXT(kSource, kitChannel->setMode(0x52), "fmodChannel->setMode (mode)");
        // A DSP has no sample rate of its own, unlike a clip. Running it at the mixer's rate gives
        // one generated sample for each output sample.
        int rate = 0;
        AUDIO_CHECK_TEXT(
            kSource,
            manager->GetFMODSystem()->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr),
            "GetAudioManager().GetFMODSystem()->getSoftwareFormat(&samplerate, NULL, NULL, NULL, NULL, "
            "NULL)");
        AUDIO_CHECK_TEXT(kSource, kitChannel->setFrequency((float)rate),
                         "fmodChannel->setFrequency(samplerate)");
        // Wraps the raw kit channel with an empty sound handle, so that the rest of the class
        // treats it like a clip's voice.
        SoundChannelInstance* instance = VexelNew<SoundChannelInstance>(kMemAudio, SoundHandle(), true);
        instance->SetFMODChannel(kitChannel);
        instance->m_Owner = this;
        m_Channel = SoundChannel(instance);
    }

    SoundChannelInstance* channel = m_Channel.Get();
    if (channel == nullptr)
        return;
    channel->setChannelGroup(m_DryGroup);
    ApplyFilters();
    ApplyCachedParameters();
    m_PausedByScript = false;
    // Starts at the position SetTime stored, which also covers a SetTime made while nothing was
    // playing.
    channel->SetPositionPCM(m_SamplePosition);
    // Comes last: once the source is scheduled the voice may start, so groups, filters, settings
    // and position must be in place.
    manager->ScheduleSource(this, delay);
}

// The argument is not used; both values stop the source in the same way. Calling this with nothing
// playing does no harm.
void AudioSource::Stop(bool)
{
    m_HasStartDelay = false;
    m_HasEndDelay = false;
    // The local copy keeps the instance reachable while the member is cleared. If stopping leads
    // back into OnChannelReleased, it finds no matching channel and leaves the source alone.
    SoundChannel channel = m_Channel;
    m_Channel = SoundChannel();
    if (SoundChannelInstance* instance = channel.Get())
    {
        // Forgotten here already; the instance must not report back to this source.
        instance->m_Owner = nullptr;
        instance->Stop();
    }
    // A played filter is taken out of the kit's graph and loses its link to this source, so that
    // it can be used again.
    if (m_PlayingDSP != nullptr)
    {
        AUDIO_CHECK_TEXT(kSource, m_PlayingDSP->remove(), "m_PlayingDSP->remove()");
        void* userData = nullptr;
        AUDIO_CHECK_TEXT(kSource, m_PlayingDSP->getUserData(&userData),
                         "m_PlayingDSP->getUserData((void**)&filter)");
        if (userData != nullptr)
            static_cast<AudioCustomFilter*>(userData)->m_PlayingSource = nullptr;
        m_PlayingDSP = nullptr;
    }
    // No one-shot channels exist in this engine, so the effect chain always comes down with the voice.
    dynamic_array<AudioKit::DSP*> dsps(kMemTempAlloc);
    // Asks only for DSPs that exist already; creating one just to remove it would be wasted work.
    CollectFilterDSPs(dsps, false);
    for (AudioKit::DSP* dsp : dsps)
        AUDIO_CHECK_TEXT(kSource, dsp->remove(), "dsp->remove()");
    // Without a manager, as can happen at shutdown, the source takes itself out of both lists.
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->UnregisterSource(this);
    else
    {
        m_PlayingNode.Unlink();
        m_ScheduledNode.Unlink();
    }
}

void AudioSource::Pause()
{
    // The flag is set even when there is no voice; the next Play clears it.
    m_PausedByScript = true;
    ApplyPauseState();
}

bool AudioSource::IsPlaying() const
{
    // A source still waiting for its start counts as playing, unless a script paused it.
    if (m_ScheduledNode.IsLinked() && !m_PausedByScript)
        return true;
    SoundChannelInstance* channel = m_Channel.Get();
    if (channel == nullptr)
        return false;
    bool playing = false;
    if (channel->isPlaying(&playing) != AudioKit::kOK)
        return false;
    // A voice held only by the listener's pause still counts as playing; the pause state matters
    // only after a script's Pause.
    if (!m_PausedByScript)
        return true;
    return playing && !channel->m_Paused;
}

float AudioSource::GetTime() const
{
    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        uint32_t position = 0;
        channel->GetPositionMS(&position);
        // The instance reports milliseconds: 1500 becomes 1.5 seconds.
        return (float)position / 1000.0f;
    }
    AudioClip* clip = GetAudioClip();
    if (clip == nullptr)
        return 0.0f;
    const int32_t frequency = clip->GetFrequency();
    // A clip of frequency 0 has no time line.
    if (frequency <= 0)
        return 0.0f;
    // With no voice this is where the next Play will start: sample 22050 at 44100 Hz is 0.5
    // seconds.
    return (float)m_SamplePosition / (float)frequency;
}

void AudioSource::SetTime(float seconds)
{
    if (!std::isfinite(seconds))
        return;
    seconds = std::max(seconds, 0.0f);
    // The largest 32-bit position. It is a double because a float would round it up to 4294967296,
    // and converting that to uint32_t is undefined.
    constexpr double kMaxPosition = 4294967295.0;
    if (SoundChannelInstance* channel = m_Channel.Get())
        channel->SetPositionMS((uint32_t)std::min((double)seconds * 1000.0, kMaxPosition));
    AudioClip* clip = GetAudioClip();
    const int32_t frequency = clip != nullptr ? clip->GetFrequency() : 0;
    // Kept in samples for the next Play: 1.5 seconds at 44100 Hz is 66150. Without a clip or a
    // frequency there is nothing to convert with, and the start goes back to 0.
    m_SamplePosition = frequency > 0 ? (uint32_t)std::min((double)frequency * seconds, kMaxPosition) : 0;
}

void AudioSource::ApplyPauseState()
{
    AudioManager* manager = GetAudioManagerIfExists();
    // This is the listener's pause only; the script's own flag joins in at the end.
    const bool paused = manager != nullptr && manager->IsPausedFor(m_IgnoreListenerPause);
    if (manager != nullptr && manager->GetFMODSystem() != nullptr)
    {
        const uint64_t now = manager->GetDSPClock();
        // m_PauseStart holds the DSP clock at which the listener's pause began, and 0 means none
        // is being timed. Repeated calls during a pause keep the first value.
        if (paused && m_PauseStart == 0)
            m_PauseStart = now;
        else if (!paused && m_PauseStart != 0)
        {
            SoundChannelInstance* channel = m_Channel.Get();
            if (channel != nullptr && (m_HasStartDelay || m_HasEndDelay))
            {
                // Start and end times are absolute clock values, and the clock runs on during a
                // pause. A start set for 100000, paused at 40000 and resumed at 55000, moves by
                // 15000 to 115000; otherwise the delay would run out during the pause.
                const uint64_t shift = now - m_PauseStart;
                for (int type : {(int)AudioKit::kDelayDSPClockStart, (int)AudioKit::kDelayDSPClockEnd})
                {
                    if ((type == AudioKit::kDelayDSPClockStart && !m_HasStartDelay) ||
                        (type == AudioKit::kDelayDSPClockEnd && !m_HasEndDelay))
                        continue;
                    // The kit hands over the 64-bit clock in two halves. They are joined before
                    // the addition so that a carry out of the low half reaches the high one.
                    uint32_t hi = 0, lo = 0;
                    channel->getDelay(type, &hi, &lo);
                    const uint64_t delay = (((uint64_t)hi << 32) | lo) + shift;
                    channel->setDelay(type, (uint32_t)(delay >> 32), (uint32_t)delay);
                }
            }
            m_PauseStart = 0;
        }
    }
    if (SoundChannelInstance* channel = m_Channel.Get())
    {
        // Either reason is enough to hold the voice, so ending one pause does not end the other.
        channel->m_Paused = paused || m_PausedByScript;
        channel->UpdatePauseState();
    }
}

// ---- groups and filters

AudioKit::ChannelGroup* AudioSource::TargetGroup() const
{
    // Expects a manager to exist; RelinkGroups makes sure of it before calling. The two flags
    // choose one of four groups: with or without listener effects, and with or without the
    // listener's volume.
    AudioManager& manager = GetAudioManager();
    // No mixer group class exists here, so the output group never resolves to a mixer.
    if (m_BypassListenerEffects)
        return m_IgnoreListenerVolume ? manager.GetChannelGroup_NoFX_IgnoreVolume()
                                      : manager.GetChannelGroup_NoFX_UseVolume();
    return m_IgnoreListenerVolume ? manager.GetChannelGroup_FX_IgnoreVolume()
                                  : manager.GetChannelGroup_FX_UseVolume();
}

void AudioSource::SetupGroups()
{
    AudioManager* manager = ActiveAudioManager();
    if (manager == nullptr)
        return;
    AudioKit::System* system = manager->GetFMODSystem();
    // Each group is created once and kept from one Play to the next, until ReleaseKitObjects gives
    // it back.
    if (m_DryGroup == nullptr)
        AUDIO_CHECK_TEXT(
            kSource, system->createChannelGroup("ASrcDryGroup", &m_DryGroup),
            "GetAudioManager().GetFMODSystem()->createChannelGroup(\"ASrcDryGroup\", &m_dryGroup)");
    if (m_WetGroup == nullptr)
        AUDIO_CHECK_TEXT(
            kSource, system->createChannelGroup("ASrcWetGroup", &m_WetGroup),
            "GetAudioManager().GetFMODSystem()->createChannelGroup(\"ASrcWetGroup\", &m_wetGroup)");
    if (m_Spatialize && manager->GetSpatializerEffect() == nullptr)
        ReportLogMessage(
            "Failed to initialize spatializer. No plugin has been selected. Please check that the project "
            "audio settings and the plugin importer settings have been set up correctly.",
            0, "", __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
    RelinkGroups();
    UpdateAllChannels();
}

void AudioSource::RelinkGroups()
{
    // Both groups are needed, even with effects bypassed, so a source that has not been set up yet
    // is left alone.
    if (m_DryGroup == nullptr || m_WetGroup == nullptr || ActiveAudioManager() == nullptr)
        return;
    AudioKit::ChannelGroup* target = TargetGroup();
    AudioKit::ChannelGroup* parent = nullptr;
    // The filters sit on the wet group. Bypassing them hangs the dry group straight under the
    // target; otherwise the sound runs from dry to wet to target. A group is moved only when its
    // parent differs, so repeated calls leave a correct graph untouched.
    if (m_BypassEffects)
    {
        AUDIO_CHECK_TEXT(kSource, m_DryGroup->getParentGroup(&parent),
                         "m_dryGroup->getParentGroup(&parentGroup)");
        if (parent != target)
            AUDIO_CHECK_TEXT(kSource, target->addGroup(m_DryGroup), "newParentGroup->addGroup(m_dryGroup)");
    }
    else
    {
        AUDIO_CHECK_TEXT(kSource, m_DryGroup->getParentGroup(&parent),
                         "m_dryGroup->getParentGroup(&parentGroup)");
        if (parent != m_WetGroup)
            AUDIO_CHECK_TEXT(kSource, m_WetGroup->addGroup(m_DryGroup), "m_wetGroup->addGroup(m_dryGroup)");
        parent = nullptr;
        AUDIO_CHECK_TEXT(kSource, m_WetGroup->getParentGroup(&parent),
                         "m_wetGroup->getParentGroup(&parentGroup)");
        if (parent != target)
            AUDIO_CHECK_TEXT(kSource, target->addGroup(m_WetGroup), "newParentGroup->addGroup(m_wetGroup)");
    }
    // Built-in filters are also switched on or off themselves. Only DSPs that exist already are
    // touched, and script filters are not part of this loop.
    if (GameObject* gameObject = GetGameObject())
    {
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Component* component = gameObject->GetComponentAtIndex(i);
            if (!::IsDerivedFromClassID(component->GetClassID(), ClassID::AudioFilter))
                continue;
            if (AudioKit::DSP* dsp = static_cast<AudioFilter*>(component)->GetDSP())
                dsp->setActive(!m_BypassEffects);
        }
    }
}

// Lists the DSPs in component order, from built-in filters and from behaviours with a script
// filter. With create set, missing DSPs are made; without it, only existing ones are returned. The
// result is appended to the list passed in.
void AudioSource::CollectFilterDSPs(dynamic_array<AudioKit::DSP*>& out, bool create)
{
    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr)
        return;
    const AudioFilterScriptAccess& access = GetAudioFilterScriptAccess();
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        AudioKit::DSP* dsp = nullptr;
        // Built-in filters are tested first, so the script hook gets only the other behaviours. It
        // may be unset, and then scripts add nothing.
        if (::IsDerivedFromClassID(component->GetClassID(), ClassID::AudioFilter))
            dsp = create ? static_cast<AudioFilter*>(component)->GetOrCreateDSP()
                         : static_cast<AudioFilter*>(component)->GetDSP();
        else if (access.getFilterDSP != nullptr &&
                 ::IsDerivedFromClassID(component->GetClassID(), ClassID::Behaviour))
            dsp = access.getFilterDSP(*static_cast<Behaviour*>(component), create);
        if (dsp != nullptr)
            out.push_back(dsp);
    }
}

void AudioSource::ApplyFilters()
{
    if (m_WetGroup == nullptr || ActiveAudioManager() == nullptr)
        return;
    dynamic_array<AudioKit::DSP*> dsps(kMemTempAlloc);
    CollectFilterDSPs(dsps, true);
    for (AudioKit::DSP* dsp : dsps)
    {
        // The played DSP is the source of the voice and not an effect; moving it into the wet
        // group would tear it out of its own channel.
        if (dsp == m_PlayingDSP)
            continue;
        // Each DSP is taken out and added again, even if it is already in place. This avoids
        // double entries and rebuilds the chain in component order after a filter was added.
        AUDIO_CHECK_TEXT(kSource, dsp->remove(), "dsp->remove()");
        AUDIO_CHECK_TEXT(kSource, m_WetGroup->addDSP(dsp, 0, nullptr), "m_wetGroup->addDSP(dsp, 0)");
    }
}

void AudioSource::ApplyCachedParameters()
{
    // Sends all the stored settings to the voice by calling each setter with its own field, so the
    // setters' checks and limits apply here too.
    RelinkGroups();
    SetDopplerLevel(m_DopplerLevel);
    SetPitch(m_Pitch);
    SetPriority(m_Priority);
    // The minimum goes first because SetMaxDistance raises the maximum to it where needed.
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    m_Pan2D = std::clamp(FiniteOr(m_Pan2D, 0.0f), -1.0f, 1.0f);
    UpdateAllChannels();
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    // With spatialize on, this runs SetupGroups, which relinks and updates once more and warns if
    // no plug-in is chosen.
    SetSpatialize(m_Spatialize);
}

void AudioSource::ReleaseKitObjects()
{
    // The voice must be gone before the DSPs and groups it runs through are released.
    Stop(true);
    if (GameObject* gameObject = GetGameObject())
    {
        const AudioFilterScriptAccess& access = GetAudioFilterScriptAccess();
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Component* component = gameObject->GetComponentAtIndex(i);
            if (::IsDerivedFromClassID(component->GetClassID(), ClassID::AudioFilter))
                static_cast<AudioFilter*>(component)->ReleaseDSP();
            else if (access.getFilterDSP != nullptr &&
                     ::IsDerivedFromClassID(component->GetClassID(), ClassID::Behaviour))
            {
                // Asks without creating, so a script filter that never had a DSP is skipped. The
                // filter itself is found through the DSP's user data, as in Play.
                AudioKit::DSP* dsp = access.getFilterDSP(*static_cast<Behaviour*>(component), false);
                void* userData = nullptr;
                if (dsp != nullptr && dsp->getUserData(&userData) == AudioKit::kOK && userData != nullptr)
                    static_cast<AudioCustomFilter*>(userData)->ReleaseDSP();
            }
        }
    }
    // The dry group goes first, as it may be a child of the wet one.
    if (m_DryGroup != nullptr)
        AUDIO_CHECK_TEXT(kSource, m_DryGroup->release(), "m_dryGroup->release()");
    if (m_WetGroup != nullptr)
        AUDIO_CHECK_TEXT(kSource, m_WetGroup->release(), "m_wetGroup->release()");
    // Cleared so that SetupGroups creates new groups instead of using released ones.
    m_DryGroup = nullptr;
    m_WetGroup = nullptr;
}

void AudioSource::OnChannelReleased(const void* channelBlock)
{
    // The notice may concern an earlier voice that ended after a new one had started. Comparing
    // the shared blocks keeps it from dropping the new voice.
    if (channelBlock == nullptr || channelBlock != m_Channel.GetSharedBlock())
        return;
    m_HasStartDelay = false;
    m_HasEndDelay = false;
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->UnscheduleSource(this);
    else
        m_ScheduledNode.Unlink();
    m_Channel = SoundChannel();
}

// ---- 3D

float AudioSource::DistanceToListener(const Vector3f& position) const
{
    AudioManager* manager = GetAudioManagerIfExists();
    const AudioListener* listener = manager != nullptr ? manager->GetActiveListener() : nullptr;
    // With no listener the source counts as being right at the ear, at distance 0.
    if (listener == nullptr)
        return 0.0f;
    const Vector3f& l = listener->GetLastPosition();
    const float dx = position.x - l.x, dy = position.y - l.y, dz = position.z - l.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void AudioSource::UpdateAllChannels()
{
    if (SoundChannelInstance* channel = m_Channel.Get())
        UpdateChannel3D(*channel);
}

void AudioSource::UpdateLowPassFilter(float distance)
{
    GameObject* gameObject = GetGameObject();
    AudioLowPassFilter* filter =
        gameObject != nullptr ? gameObject->QueryComponent<AudioLowPassFilter>() : nullptr;
    if (filter == nullptr)
        return;
    const float normalised = m_MaxDistance > 0.0f ? distance / m_MaxDistance : 0.0f;
    // A maximum of 0 gives no scale to measure on, so -1, which no real distance can produce, is
    // passed instead.
    filter->ApplyCutoff(filter->GetCutoffAt(m_MaxDistance > 0.0f ? normalised : -1.0f));
}

void AudioSource::UpdateChannel3D(SoundChannelInstance& channel)
{
    bool playing = false;
    // An invalid handle means the kit has already dropped the voice. Other results go on, since a
    // paused voice needs its position too.
    if (channel.isPlaying(&playing) == AudioKit::kErrInvalidHandle)
        return;
    GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransform() : nullptr;
    const Vector3f position = transform != nullptr ? transform->GetWorldPosition() : Vector3f(0, 0, 0);
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the factor is 0, which makes the velocity 0 and leaves out the
    // Doppler effect.
    const float inverseDelta = time != nullptr ? time->GetActiveBlock().invDeltaTime : 0.0f;
    const AudioKit::Vector pos{position.x, position.y, position.z};
    // Velocity in units per second: a move of 0.5 in a step of 0.02 seconds is 0.5 * 50 = 25.
    const AudioKit::Vector vel{(position.x - m_LastPosition.x) * inverseDelta,
                               (position.y - m_LastPosition.y) * inverseDelta,
                               (position.z - m_LastPosition.z) * inverseDelta};
    channel.set3DAttributes(&pos, &vel);

    const float distance = DistanceToListener(position);
    const float normalised = m_MaxDistance > 0.0f ? distance / m_MaxDistance : 0.0f;
    UpdateLowPassFilter(distance);

    // Reads a curve at the distance as a share of the maximum, so 250 of 500 is read at 0.5. A
    // single key is a constant, and an empty curve gives 0.
    auto curveAt = [&](AnimationCurve& curve)
    {
        if (m_MaxDistance > 0.0f && curve.GetKeyCount() != 1)
            return EvaluateCurve(curve, normalised, m_MaxDistance);
        return curve.GetKeyCount() > 0 ? curve.GetKey(0).value : 0.0f;
    };
    // Clamped after evaluation, because a curve with several keys can run past its key values or
    // hold keys out of range.
    const float blend = std::clamp(FiniteOr(curveAt(m_PanLevelCustomCurve), 0.0f), 0.0f, 1.0f);
    const float spread = std::clamp(FiniteOr(curveAt(m_SpreadCustomCurve), 0.0f), 0.0f, 1.0f);
    const float pan = std::clamp(FiniteOr(m_Pan2D, 0.0f), -1.0f, 1.0f);
    AUDIO_CHECK_TEXT(kSource, channel.set3DPanLevel(blend), "channel->set3DPanLevel (spatialBlendLevel)");
    // The curve's 0 to 1 becomes an angle in degrees: 0.25 is 90.
    AUDIO_CHECK_TEXT(kSource, channel.set3DSpread(spread * 360.0f), "channel->set3DSpread (spread * 360.0f)");
    AUDIO_CHECK_TEXT(kSource, channel.setPan(pan), "channel->setPan (stereoPan)");

    const float mix = m_BypassReverbZones
                          ? 0.0f
                          : std::clamp(FiniteOr(curveAt(m_ReverbZoneMixCustomCurve), 0.0f), 0.0f, 1.1f);
    AudioKit::ReverbChannelProperties properties{0, 0, 0, nullptr};
    // Reads the present properties first, so that only Room changes and the other values go back
    // as they were.
    AUDIO_CHECK_TEXT(kSource, channel.getReverbProperties(&properties),
                     "channel->getReverbProperties (&props)");
    // The mix becomes a level in hundredths of a decibel. A mix of 1.1 gives 1000, 1 gives 0, 0.5
    // gives about -602 and 0.1 gives -2000. Zero has no logarithm, so it gets -10000 directly.
    if (mix > 1.0f)
        properties.Room = (int)((mix - 1.0f) * 10000.0f);
    else if (mix > 0.0f)
        properties.Room = (int)(2000.0f * std::log10(mix));
    else
        properties.Room = -10000;
    AUDIO_CHECK_TEXT(kSource, channel.setReverbProperties(&properties),
                     "channel->setReverbProperties(&props)");

    // Written only after the velocity was taken; doing it earlier would make each velocity 0.
    m_LastPosition = position;
    // The value stays the same; the call is there for UpdateVolume, which thus runs after each
    // change of position.
    SetVolume(m_Volume);
}

float AudioSource::GetRolloffAttenuation() const
{
    GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransform() : nullptr;
    float d = DistanceToListener(transform != nullptr ? transform->GetWorldPosition() : Vector3f(0, 0, 0));
    const float mn = m_MinDistance, mx = m_MaxDistance;
    AudioManager* manager = GetAudioManagerIfExists();
    const float r = manager != nullptr ? manager->GetRolloffScale() : 1.0f;
    float gain = 1.0f;
    // Mode 0 falls off with the inverse of the distance, mode 1 in a straight line and mode 2
    // along the custom curve. Another value leaves the gain at 1.
    switch (m_RolloffMode)
    {
    case 0:
        // The scale stretches only the part beyond the minimum. With a minimum of 1, a distance of
        // 5 and a scale of 2, the distance becomes 9 and the gain about 0.11 instead of 0.2.
        if (r != 1.0f && mn < d)
            d = mn + r * (d - mn);
        gain = mn / std::max(d, 1e-6f);
        break;
    case 1:
        // With 1 and 501 as limits, a distance of 251 gives 0.5. If the range is empty, full
        // volume avoids a division by zero.
        gain = mx - mn <= 0.0f ? 1.0f : (mx - d) / (mx - mn);
        break;
    case 2:
        // Evaluate is not a const method, hence the cast in this const function.
        gain = mx <= 0.0f ? 1.0f : const_cast<AnimationCurve&>(m_RolloffCustomCurve).Evaluate(d / mx);
        break;
    default:
        break;
    }
    // The limits matter at both ends: inside the minimum distance modes 0 and 1 give more than 1,
    // and beyond the maximum mode 1 goes negative.
    return std::clamp(FiniteOr(gain, 1.0f), 0.0f, 1.0f);
}

// ---- registration

void AudioSource::RegisterClass()
{
    // As in AudioBehaviour, the parent class has to be known first; its own registration takes
    // care of Behaviour.
    if (GetClassRTTI(AudioBehaviour::kClassID) == nullptr)
        AudioBehaviour::RegisterClass();
    RegisterClassRTTI(kClassID, AudioBehaviour::kClassID, "AudioSource", (int32_t)sizeof(AudioSource),
                      &ProduceAudioSource, false);
}

static void InitializeAudioSourceClass()
{
    // Tools that send no messages (the data builder) start without message IDs.
    if (kOnDidAddComponent.m_MessageID >= 0)
        RegisterMessageHandler(AudioSource::kClassID, kOnDidAddComponent, &HandleSourceDidAddComponent, 0);
}

void AudioSource::RegisterClassCallbacksEntry()
{
    ::RegisterClassCallbacks(kClassID, &AudioSource::RegisterClass, &InitializeAudioSourceClass, nullptr,
                             nullptr);
}
