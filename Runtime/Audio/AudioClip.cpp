/*
 * Turns a clip's stored description into a kit sound and decides when that sound may exist.
 * Awaking, LoadAudioData and CreateChannel all meet in CreateSound, which picks the kit mode and
 * stores the manager's handle in m_Sound. A clip with m_PreloadAudioData set may get its sound on
 * awake; another one has to wait until LoadAudioData sets m_LoadRequested, and UnloadAudioData
 * clears that again. With audio disabled no sound is made.
 */
#include "Runtime/Audio/AudioClip.h"

#include <cmath>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioResult.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
const char* const kClipSource = "Runtime/Audio/AudioClip";

Object* ProduceAudioClip(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<AudioClip>(label, label, mode);
}

bool AudioDisabled()
{
    // A missing manager counts as disabled, so callers need no null check of their own.
    AudioManager* manager = GetAudioManagerIfExists();
    return manager == nullptr || manager->IsAudioDisabled();
}
} // namespace

SampleClip::SampleClip(MemoryLabel label, ObjectCreationMode)
    : NamedObject(label), m_Frequency(0), m_Channels(0), m_BitsPerSample(0), m_IsTrackerFormat(false),
      m_Length(0.0f), m_LoadType(kDecompressOnLoad), m_SubsoundIndex(0), m_PreloadAudioData(true),
      m_LoadInBackground(false), m_Legacy3D(false), m_CompressionFormat(0), m_LoadRequested(false)
{
    // The node carries its owner, so a walk over the list can get from a node back to the clip.
    m_ModifiedClipsNode.owner = this;
}

SampleClip::~SampleClip()
{
    // Done here as well as in CleanupBeforeDestroy, so that no list keeps pointing at a node
    // inside freed memory.
    m_ModifiedClipsNode.Unlink();
}

void SampleClip::CleanupBeforeDestroy()
{
    m_ModifiedClipsNode.Unlink();
    NamedObject::CleanupBeforeDestroy();
}

int32_t SampleClip::GetLoadState() const
{
    if (AudioDisabled())
        return SoundHandle::kUnloaded;
    return m_Sound->GetLoadState();
}

void SampleClip::Reload()
{
    m_ModifiedClipsNode.Unlink();
    if (PersistentManager* manager = GetPersistentManagerIfExists())
        manager->ReloadFromDisk(*this);
}

void SampleClip::SetFormat(int32_t frequency, int32_t channels, int32_t bits, float length)
{
    m_Frequency = frequency;
    m_Channels = channels;
    m_BitsPerSample = bits;
    m_Length = length;
}

void SampleClip::RegisterClass()
{
    // The parent is registered before the class that names it; the check avoids registering it a
    // second time.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "SampleClip", (int32_t)sizeof(SampleClip), nullptr,
                      true);
}

AudioClip::AudioClip(MemoryLabel label, ObjectCreationMode mode) : SampleClip(label, mode) {}

AudioClip::~AudioClip()
{
    m_Sound.Release();
}

IMPLEMENT_OBJECT_TRANSFERS(AudioClip)

void AudioClip::CleanupBeforeDestroy()
{
    m_Sound.Release();
    SampleClip::CleanupBeforeDestroy();
}

void AudioClip::PostLoadAwake(int32_t awakeMode)
{
    SampleClip::PostLoadAwake(awakeMode);
    // Bit 0x20 of the awake mode skips the sound and leaves m_Sound as it is.
    if ((awakeMode & 0x20) == 0)
        LoadSound();
}

void AudioClip::CreateSound()
{
    // The early returns leave m_Sound unchanged, which is why LoadSound releases it first: its
    // result then reflects this attempt alone.
    if (AudioDisabled() || (!m_PreloadAudioData && !m_LoadRequested) || m_Resource.m_Source.empty())
        return;
    SoundManager* manager = GetSoundManager();
    if (manager == nullptr)
        return;
    // An empty range would be read by the kit as the whole file, which holds other clips.
    if (m_Resource.m_Size == 0 || m_Resource.m_Size > 0xFFFFFFFFull || m_Resource.m_Offset > 0xFFFFFFFFull)
    {
        ReportLogMessage(FormatString("Error: Cannot create FMOD::Sound instance for resource %s, (%s)",
                                      m_Resource.m_Source.c_str(), AudioResultText(AudioKit::kErrFormat))
                             .c_str(),
                         0, "", __LINE__, kLogModeError, GetInstanceID(), 0, nullptr);
        return;
    }
    // Formats 4, 5 and 8 start from a different base mode than the rest. The two values differ
    // just in bits 0x20 and 0x40; the options below are added on top.
    uint32_t mode =
        (m_CompressionFormat == 4 || m_CompressionFormat == 5 || m_CompressionFormat == 8) ? 0x32u : 0x52u;
    uint32_t flags = 0;
    if (m_IsTrackerFormat)
    {
        mode |= AudioKit::kModeAccurateTime;
        // Uses the stored load type, before the adjustments below. A tracker clip that those turn
        // into a stream gets the same flag there.
        flags = m_LoadType == kCompressedInMemory ? (uint32_t)SoundHandle::kOneChannelPerInstance : 0u;
        if (m_LoadInBackground)
            ReportLogMessage(
                "At present background loading of tracked music files is not supported and will therefore "
                "block the system. Consider changing the load type of the AudioClip such that it is loaded "
                "when the scene is initialized.",
                0, "", __LINE__, kLogModeError, GetInstanceID(), 0, nullptr);
    }
    else if (m_LoadInBackground)
        mode |= AudioKit::kModeNonBlocking;
    // Works on a copy, so the asset's own setting stays. With three or more channels, compressed
    // data meant for memory is streamed instead. With fewer, a stream under half a second is held
    // compressed in memory: stereo at 0.3 s changes, at exactly 0.5 s it stays a stream.
    int32_t loadType = m_LoadType;
    if (m_Channels >= 3)
    {
        if (m_CompressionFormat != 0 && loadType == kCompressedInMemory)
            loadType = kStreaming;
    }
    else if (m_Length < 0.5f && loadType == kStreaming)
        loadType = kCompressedInMemory;
    if (loadType == kStreaming)
    {
        mode |= AudioKit::kModeCreateStream;
        flags |= SoundHandle::kOneChannelPerInstance;
    }
    else if (loadType == kCompressedInMemory)
        mode |= AudioKit::kModeCreateCompressedSample;
    else
        mode |= AudioKit::kModeCreateSample;
    m_Sound = manager->GetHandle(m_Resource, m_SubsoundIndex, mode, flags, GetInstanceID(), false);
}

bool AudioClip::LoadSound()
{
    m_Sound.Release();
    CreateSound();
    return !m_Sound.IsNull();
}

bool AudioClip::LoadAudioData()
{
    if (AudioDisabled())
        return true;
    if (m_PreloadAudioData || m_LoadRequested)
        return false;
    // Must be set before CreateSound, which turns away a clip that is neither preloaded nor
    // requested.
    m_LoadRequested = true;
    CreateSound();
    if (SoundManager* manager = GetSoundManager())
        manager->RegisterModifiedClip(*this);
    // True means that the request was taken, not that a sound exists: CreateSound may have
    // returned early.
    return true;
}

bool AudioClip::UnloadAudioData()
{
    if (AudioDisabled())
        return true;
    if (m_PreloadAudioData)
    {
        ReportLogMessage(
            "Currently only clips that are not pre-loaded can be unloaded via UnloadAudioData().", 0, "",
            __LINE__, kLogModeError, GetInstanceID(), 0, nullptr);
        return false;
    }
    if (!m_LoadRequested)
        return false;
    const int32_t state = m_Sound->GetLoadState();
    if (!m_Sound.IsNull() && state != SoundHandle::kLoaded && state != SoundHandle::kFailed)
        ReportLogMessage(
            "Dynamically unloading a sound that hasn't finished loading yet. If you see this message a lot, "
            "some scripts may be doing too many dynamic load/unload operations which will negatively "
            "affect performance.",
            0, "", __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
    // Cleared so that a later LoadAudioData is accepted again; while it is set, that call returns
    // false. The warning above does not stop the unload.
    m_LoadRequested = false;
    if (SoundManager* manager = GetSoundManager())
        manager->UnloadDynamicClip(this);
    return true;
}

SoundChannel AudioClip::CreateChannel(bool paused, uint64_t startClock)
{
    if (AudioDisabled())
        return SoundChannel();
    // A second chance for a clip whose sound was released or never made. The conditions in
    // CreateSound still apply, so a clip that is neither preloaded nor requested stays without
    // one.
    if (m_Sound.IsNull())
        CreateSound();
    SoundChannel channel = m_Sound.CreateChannel(paused);
    // The 64-bit clock goes to the kit as two 32-bit halves: 0x100000002 is passed as 1 and 2. A
    // start clock of zero sets no delay.
    if (startClock != 0 && channel.IsValid())
        AUDIO_CHECK_TEXT(kClipSource,
                         channel->setDelay(AudioKit::kDelayDSPClockStart, (uint32_t)(startClock >> 32),
                                           (uint32_t)startClock),
                         "channel->setDelay (FMOD_DELAYTYPE_DSPCLOCK_START, Vexel_HiWord(startTime), "
                         "Vexel_LoWord(startTime))");
    return channel;
}

int32_t AudioClip::GetFrequency() const
{
    if (m_LegacyData != nullptr)
        return (int32_t)(uint32_t)m_Sound->GetFrequency();
    return m_Frequency;
}

float AudioClip::GetLength() const
{
    if (m_LegacyData != nullptr)
        return m_Sound->GetLengthMS() * 0.001f;
    return m_Length;
}

void AudioClip::ReleaseSound()
{
    m_Sound.Release();
}

void AudioClip::Reload()
{
    SampleClip::Reload();
}

void AudioClip::RegisterClass()
{
    if (GetClassRTTI(SampleClip::kClassID) == nullptr)
        SampleClip::RegisterClass();
    RegisterClassRTTI(kClassID, SampleClip::kClassID, "AudioClip", (int32_t)sizeof(AudioClip),
                      &ProduceAudioClip, false);
}
