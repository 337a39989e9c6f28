/*
 * Owns the sound system and drives it once per frame. PostLoadAwake brings the system up from the
 * serialized settings, and reloads it when those differ from the active copy. Update then starts
 * scheduled sources, updates listeners and playing sources, runs the kit and handles device
 * changes that DeviceCallback has flagged. Sources, listeners and scheduled sources hang in
 * intrusive lists whose nodes belong to the objects themselves. Shutdown releases what lives
 * inside the system before closing it, but keeps the system object, so that a reload can
 * initialize it again.
 */
#include "Runtime/Audio/AudioManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioEffect.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioResult.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/PlayerLoop/PlayerPause.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
const char* const kManagerSource = "Runtime/Audio/AudioManager";
constexpr int32_t kRigidbodyClassID = 54;

// Shared between the clock unit, which advances dspClock while mixing, and the manager, which
// stores the other members. Access goes through atomic helpers for that reason.
AudioDSPClockInfo gClockInfo;

Object* ProduceAudioManager(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<AudioManager>(label, label, mode);
}

// Kit memory by type: streams, samples and DSP buffers each have their label.
MemoryLabel LabelForKitType(uint32_t type)
{
    // Only the low 16 bits select the label; higher bits are ignored. Allocation, reallocation and
    // free all go through this function, so the same type yields the same label for a block's
    // whole life.
    switch (type & 0xFFFF)
    {
    case 1:
    case 2:
        return kMemFMODStream;
    case 4:
        return kMemFMODSample;
    case 8:
        return kMemFMODExtraDSP;
    default:
        return kMemFMOD;
    }
}

void* KitAlloc(uint32_t size, uint32_t type)
{
    return AllocateWithLabel(size, 16, LabelForKitType(type), 0, "", __LINE__);
}
void* KitRealloc(void* pointer, uint32_t size, uint32_t type)
{
    return ReallocateWithLabel(pointer, size, 16, LabelForKitType(type), 0, "", __LINE__);
}
void KitFree(void* pointer, uint32_t type)
{
    FreeWithLabel(pointer, LabelForKitType(type));
}

// Opens a file for the kit and hands the accessor over as the handle. The kit owns it until
// KitFileClose deletes it; on failure it is deleted here and the output arguments stay untouched.
AudioKit::Result KitFileOpen(const char* name, int, uint32_t* fileSize, void** handle, void**)
{
    FileAccessor* accessor = VexelNew<FileAccessor>(kMemAudio);
    if (accessor == nullptr)
        return AudioKit::kErrMemory;
    const core::string path = ResolveFilePath(name);
    FileEntry entry(path.c_str());
    // Sizes the kit cannot address are refused rather than cut.
    if (!accessor->Open(entry, kFileModeRead) || accessor->Size() > 0xFFFFFFFFull)
    {
        VexelDelete(accessor, kMemAudio);
        return AudioKit::kErrFileNotFound;
    }
    *fileSize = (uint32_t)accessor->Size();
    *handle = accessor;
    return AudioKit::kOK;
}

AudioKit::Result KitFileClose(void* handle, void*)
{
    if (handle == nullptr)
        return AudioKit::kErrFileBad;
    FileAccessor* accessor = static_cast<FileAccessor*>(handle);
    // The result is taken before the accessor is deleted, and the accessor is deleted even when
    // closing fails, so the handle is finished either way.
    const bool closed = accessor->Close();
    VexelDelete(accessor, kMemAudio);
    return closed ? AudioKit::kOK : AudioKit::kErrFileBad;
}

AudioKit::Result KitFileRead(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    if (handle == nullptr)
        return AudioKit::kErrInvalidHandleFile;
    uint64_t read = 0;
    if (!static_cast<FileAccessor*>(handle)->Read(size, buffer, &read))
        return AudioKit::kErrFileBad;
    *bytesRead = (uint32_t)read;
    // A short read still reports its bytes. If 4096 are asked for and 1000 are left, bytesRead is
    // 1000 and the result is end of file, which tells the kit that the data stops there.
    return read < size ? AudioKit::kErrFileEOF : AudioKit::kOK;
}

AudioKit::Result KitFileSeek(void* handle, uint32_t position, void*)
{
    if (handle == nullptr)
        return AudioKit::kErrInvalidHandleFile;
    return static_cast<FileAccessor*>(handle)->Seek((int64_t)position, kFileSeekBegin)
               ? AudioKit::kOK
               : AudioKit::kErrFileBad;
}

// The clock unit: counts the block into the DSP clock and passes the signal on.
int32_t MasterDSPProcess(AudioEffectState* state, float* in, float* out, uint32_t length, int32_t inChannels,
                         int32_t)
{
    AudioDSPClockInfo* clock = static_cast<AudioDSPClockInfo*>(state->effectData);
    // Adds length once per block regardless of the channel count, so the clock counts sample
    // frames. A block of 1024 frames in stereo advances it by 1024, while the copy below moves
    // 1024 * 2 floats, or 8192 bytes.
    std::atomic_ref<uint64_t>(clock->dspClock).fetch_add(length, std::memory_order_relaxed);
    std::memcpy(out, in, sizeof(float) * length * (size_t)inChannels);
    return 0;
}

// NaN fails every comparison: it becomes the field's default before the range is applied.
float ClampSetting(float value, float low, float high, float fallback)
{
    // Must come before the range test: with NaN both comparisons below are false and the value
    // would pass through unchanged. Infinities need no such step, as they compare normally and end
    // at low or high.
    if (std::isnan(value))
        value = fallback;
    return value < low ? low : (value > high ? high : value);
}
} // namespace

AudioConfigurationNotice gAudioConfigurationNotice = nullptr;

AudioDSPClockInfo& GetAudioDSPClockInfo()
{
    return gClockInfo;
}

// The setting defaults here match those in Reset, and the two lists have to be changed together.
AudioManager::AudioManager(MemoryLabel label, ObjectCreationMode)
    : GlobalGameManager(label), m_Volume(1.0f), m_RolloffScale(1.0f), m_DopplerFactor(1.0f),
      m_DefaultSpeakerMode(2), m_SampleRate(0), m_DSPBufferSize(0), m_VirtualVoiceCount(512),
      m_RealVoiceCount(32), m_DisableAudio(false), m_EffectRegistry(kMemDynamicArray)
{
    // The list heads must be set up before use: the loops over these lists start at head.next and
    // stop when they come back to the head.
    m_Sources.InitHead();
    m_Listeners.InitHead();
    m_ScheduledSources.InitHead();
}

AudioManager::~AudioManager() {}

IMPLEMENT_OBJECT_TRANSFERS(AudioManager)

void AudioManager::Reset()
{
    GlobalGameManager::Reset();
    m_Volume = 1.0f;
    m_RolloffScale = 1.0f;
    m_DopplerFactor = 1.0f;
    m_DefaultSpeakerMode = 2;
    m_SampleRate = 0;
    m_DSPBufferSize = 0;
    m_VirtualVoiceCount = 512;
    m_RealVoiceCount = 32;
    m_SpatializerPlugin.clear();
    m_DisableAudio = false;
}

// Brings loaded values into the ranges the rest of the class relies on. A sample rate or buffer
// size of 0 is kept on purpose, because InitOutput reads it as leaving the kit's own value in
// place.
void AudioManager::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    m_Volume = ClampSetting(m_Volume, 0.0f, 1.0f, 1.0f);
    m_RolloffScale = ClampSetting(m_RolloffScale, 0.0f, 10.0f, 1.0f);
    m_DopplerFactor = ClampSetting(m_DopplerFactor, 0.0f, 10.0f, 1.0f);
    m_DefaultSpeakerMode = std::clamp(m_DefaultSpeakerMode, 1, 7);
    m_SampleRate = std::clamp(m_SampleRate, 0, 96000);
    m_DSPBufferSize = std::clamp(m_DSPBufferSize, 0, 8192);
    m_VirtualVoiceCount = std::clamp(m_VirtualVoiceCount, 1, 4095);
    m_RealVoiceCount = std::clamp(m_RealVoiceCount, 1, 255);
}

// Turns a kit result into a yes or no for the setup steps. A failure is logged and also kept in
// m_LastErrorText and m_LastErrorCode; a success does not clear an earlier error.
bool AudioManager::ValidateInitResult(AudioKit::Result result, const char* message)
{
    if (result == AudioKit::kOK)
        return true;
    m_LastErrorText = AudioResultText(result);
    m_LastErrorCode = result;
    ReportLogMessage((core::string(message) + AudioResultText(result)).c_str(), 0, "", __LINE__,
                     kLogModeError, 0, 0, nullptr);
    return false;
}

// Records the requested settings, not what the device finally accepted. If the driver forces fewer
// speakers or another rate, ConfigurationDiffers still says false, which keeps PostLoadAwake from
// reloading again and again for a setting the device cannot meet.
void AudioManager::CopyActiveConfiguration()
{
    m_ActiveSpeakerMode = m_DefaultSpeakerMode;
    m_ActiveSampleRate = m_SampleRate;
    m_ActiveDSPBufferSize = m_DSPBufferSize;
    m_ActiveVirtualVoiceCount = m_VirtualVoiceCount;
    m_ActiveRealVoiceCount = m_RealVoiceCount;
}

bool AudioManager::ConfigurationDiffers() const
{
    return m_ActiveSpeakerMode != m_DefaultSpeakerMode || m_ActiveSampleRate != m_SampleRate ||
           m_ActiveDSPBufferSize != m_DSPBufferSize || m_ActiveVirtualVoiceCount != m_VirtualVoiceCount ||
           m_ActiveRealVoiceCount != m_RealVoiceCount;
}

// Chooses driver, speaker mode, buffer size, format and voice count, then initializes the kit.
// These choices have to come before init, since the kit fixes its output format there. A false
// return means that no output could be opened, not even the silent one.
bool AudioManager::InitOutput()
{
    int drivers = 0;
    if (!ValidateInitResult(m_FMODSystem->getNumDrivers(&drivers),
                            "FMOD failed to get number of drivers ... "))
        return false;
    // A machine without sound hardware runs on the silent output, so playback logic and the clock
    // go on working.
    if (drivers == 0 && !ValidateInitResult(m_FMODSystem->setOutput(AudioKit::kOutputNoSound),
                                            "FMOD failed to initialize nosound device ... "))
        return false;
    int driver = 0;
    m_FMODSystem->getDriver(&driver);
    if (!ValidateInitResult(m_FMODSystem->getDriverCaps(driver, &m_DriverCaps, nullptr, &m_DriverSpeakerMode),
                            "FMOD failed to get driver capabilities ... "))
        return false;
    const int32_t configuredSpeakerMode = m_DefaultSpeakerMode;
    CopyActiveConfiguration();
    // The device's own setting wins when it offers fewer speakers, except for the matrix mode.
    int32_t speakerMode = configuredSpeakerMode;
    // With driver mode 2 and a configured mode of 6 the result is 2. With a driver mode of 6 and a
    // configured mode of 2 the test fails and the configured 2 is kept. Mode 7 is passed on
    // whatever the driver reports.
    if (m_DriverSpeakerMode < configuredSpeakerMode && configuredSpeakerMode != 7)
        speakerMode = m_DriverSpeakerMode;
    if (m_FMODSystem->setSpeakerMode(speakerMode) != AudioKit::kOK)
    {
        ReportLogMessage(
            "FMOD could not set speaker mode to the one specified in the project settings. Falling back to "
            "stereo.",
            0, "", __LINE__, kLogModeWarning, 0, 0, nullptr);
        if (!ValidateInitResult(m_FMODSystem->setSpeakerMode(AudioKit::kSpeakerStereo),
                                "FMOD failed to set speaker mode ... "))
            return false;
    }
    if (m_DSPBufferSize != 0)
    {
        uint32_t length = 0;
        int count = 0;
        // Read first to get the buffer count, because the setter takes length and count together
        // and only the length is configurable.
        if (!ValidateInitResult(m_FMODSystem->getDSPBufferSize(&length, &count),
                                "FMOD failed to get DSP Buffer size ... "))
            return false;
        if (!ValidateInitResult(m_FMODSystem->setDSPBufferSize((uint32_t)m_DSPBufferSize, count),
                                "FMOD failed to set DSP Buffer size ... "))
            return false;
    }
    int rate = 0, format = 0, resampler = 0;
    // Fetches the current rate, format and resampler, so that the call below changes the rate and
    // leaves the other two as they were.
    if (!ValidateInitResult(
            m_FMODSystem->getSoftwareFormat(&rate, &format, nullptr, nullptr, &resampler, nullptr),
            "FMOD failed to get driver capabilities ... "))
        return false;
    AudioKit::Result result =
        m_FMODSystem->setSoftwareFormat(m_SampleRate != 0 ? m_SampleRate : rate, format, 0, 8, resampler);
    // The configured rate may be one the kit rejects. It then falls back to the rate just read,
    // while other errors go straight to the check below.
    if (result == AudioKit::kErrInvalidParam)
        result = m_FMODSystem->setSoftwareFormat(rate, format, 0, 8, resampler);
    if (!ValidateInitResult(result, "FMOD failed to get driver capabilities ... "))
        return false;
    if (!ValidateInitResult(m_FMODSystem->setSoftwareChannels(m_RealVoiceCount),
                            "FMOD failed to set software channel count ... "))
        return false;
    // The virtual voice count is the number of channels the kit can track; the real voice count
    // set above limits how many of them are mixed in software.
    result = m_FMODSystem->init(m_VirtualVoiceCount, 0, nullptr);
    if (result != AudioKit::kOK)
    {
        ReportLogMessage(
            "FMOD failed to initialize the output device, attempting to initialize the null output.", 0, "",
            __LINE__, kLogModeError, 0, 0, nullptr);
        // Second try after the device refused to open, for example because another program holds
        // it. The silent output needs no hardware, so a failure here ends the setup.
        m_FMODSystem->setOutput(AudioKit::kOutputNoSound);
        result = m_FMODSystem->init(m_VirtualVoiceCount, 0, nullptr);
        if (!ValidateInitResult(result, "FMOD failed to initialize ... "))
            return false;
    }
    return true;
}

// Creates the system if there is none, opens the output, and builds the clock unit and the channel
// groups. It serves both the first start and a reload. m_SoundManager is created as the very last
// step, so a non-null pointer tells PostLoadAwake that the whole setup succeeded.
bool AudioManager::InitAudioSystem()
{
    if (m_DisableAudio)
        return false;
    AudioKit::Debug_SetLevel((uint32_t)std::atoi(GetFirstCommandLineValue("fmoddebuglevel").c_str()));
    // Skipped on a reload, because ShutdownAudioSystem closes the system without releasing it. The
    // memory callbacks have to be in place before the kit makes its first allocation, hence before
    // System_Create.
    if (m_FMODSystem == nullptr)
    {
        AudioKit::Memory_Initialize(nullptr, 0, &KitAlloc, &KitRealloc, &KitFree, AudioKit::kMemoryAll);
        if (!ValidateInitResult(AudioKit::System_Create(&m_FMODSystem), "FMOD failed to initialize ... "))
        {
            // Cleared explicitly, since the other methods take a non-null pointer for a usable
            // system.
            m_FMODSystem = nullptr;
            return false;
        }
        m_FMODSystem->setFileSystem(&KitFileOpen, &KitFileClose, &KitFileRead, &KitFileSeek, nullptr, nullptr,
                                    -1);
    }
    if (!InitOutput())
        return false;
    UpdateCatchUpThread();
    if (!ValidateInitResult(m_FMODSystem->setStreamBufferSize(64000, AudioKit::kTimeUnitPCMBytes),
                            "FMOD failed to initialize ... ") ||
        !ValidateInitResult(m_FMODSystem->setCallback(&DeviceCallback),
                            "FMOD failed to setup system callbacks ... ") ||
        !ValidateInitResult(m_FMODSystem->set3DRolloffCallback(&RolloffCallback),
                            "FMOD failed to setup channel callbacks ... ") ||
        !ValidateInitResult(m_FMODSystem->getMasterChannelGroup(&m_ChannelGroup_FMODMaster),
                            "FMOD failed to setup channel groups ... "))
        return false;
    int32_t sampleRate = 0;
    m_FMODSystem->getSoftwareFormat(&sampleRate, nullptr, nullptr, nullptr, nullptr, nullptr);
    StoreClockMember(gClockInfo.sampleRate, sampleRate);
    StoreClockMember(gClockInfo.dspBufferSize, (int32_t)m_DSPBufferSize);
    // The clock starts from the kit's present count, and from here MasterDSPProcess adds to it
    // block by block.
    StoreClockMember(gClockInfo.dspClock, GetDSPClock());

    AudioEffectDefinition definition;
    // Zeroing leaves unused callbacks null and also ends the name, as strncpy below copies at most
    // one character less than the array holds.
    std::memset(&definition, 0, sizeof(definition));
    definition.structSize = 136;
    definition.parameterStructSize = 64;
    std::strncpy(definition.name, "MasterDSP", sizeof(definition.name) - 1);
    definition.process = &MasterDSPProcess;
    AudioEffectEntry* entry = AudioEffectEntry::Create(definition, false);
    // gClockInfo is passed as the effect's data, and MasterDSPProcess casts effectData back to
    // that type, so the two must agree.
    m_MasterDSP = AudioEffectEntry::CreateInstance(*entry, m_FMODSystem, &gClockInfo, nullptr, nullptr);
    // The instance holds the definition now; the entry was only for making it.
    AudioEffectEntry::Destroy(entry);
    if (m_MasterDSP != nullptr)
        AUDIO_CHECK_TEXT(kManagerSource, m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, 0, nullptr),
                         "m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, NULL)");

    const char* const names[4] = {"FX_IgnoreVol", "FX_UseVol", "NoFX_IgnoreVol", "NoFX_UseVol"};
    AudioKit::ChannelGroup** groups[4] = {&m_ChannelGroup_FX_IgnoreVol, &m_ChannelGroup_FX_UseVol,
                                          &m_ChannelGroup_NoFX_IgnoreVol, &m_ChannelGroup_NoFX_UseVol};
    for (int i = 0; i < 4; ++i)
        if (!ValidateInitResult(m_FMODSystem->createChannelGroup(names[i], groups[i]),
                                "FMOD failed to setup channel groups ... "))
            return false;
    // Builds two branches below the master: FX_IgnoreVol contains FX_UseVol, and NoFX_IgnoreVol
    // contains NoFX_UseVol. Listener filters sit on FX_IgnoreVol, so they also process FX_UseVol
    // but leave the NoFX branch alone. The global volume is set on the two UseVol groups, so
    // sounds in the outer groups keep their level.
    if (!ValidateInitResult(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_FX_IgnoreVol),
                            "FMOD failed to setup channel groups ... ") ||
        !ValidateInitResult(m_ChannelGroup_FX_IgnoreVol->addGroup(m_ChannelGroup_FX_UseVol),
                            "FMOD failed to setup channel groups ... ") ||
        !ValidateInitResult(m_ChannelGroup_FMODMaster->addGroup(m_ChannelGroup_NoFX_IgnoreVol),
                            "FMOD failed to setup channel groups ... ") ||
        !ValidateInitResult(m_ChannelGroup_NoFX_IgnoreVol->addGroup(m_ChannelGroup_NoFX_UseVol),
                            "FMOD failed to setup channel groups ... "))
        return false;
    RerouteReverb();
    CopyActiveConfiguration();
    m_SoundManager = VexelNew<SoundManager>(kMemAudio, m_FMODSystem);
    return true;
}

// Moves the kit's reverb units from the master's parent to a point below the master, so that their
// output passes through the master chain, clock unit included. Failures are reported and leave the
// graph as it is, without failing the setup.
void AudioManager::RerouteReverb()
{
    m_FMODSystem->update();
    AudioKit::DSP *dspMaster = nullptr, *dspMasterParent = nullptr, *dspTarget = nullptr;
    // The order matters, because each query uses the pointer found by an earlier one and the chain
    // stops at the first error. The target is reached by going down two levels through input 0.
    if (AUDIO_CHECK_TEXT(kManagerSource, m_ChannelGroup_FMODMaster->getDSPHead(&dspMaster),
                         "m_ChannelGroup_FMODMaster->getDSPHead(&dspMaster)") != AudioKit::kOK ||
        AUDIO_CHECK_TEXT(kManagerSource, dspMaster->getOutput(0, &dspMasterParent, nullptr),
                         "dspMaster->getOutput(0, &dspMasterParent, NULL)") != AudioKit::kOK ||
        AUDIO_CHECK_TEXT(kManagerSource, dspMaster->getInput(0, &dspTarget, nullptr),
                         "dspMaster->getInput(0, &dspTarget, NULL)") != AudioKit::kOK ||
        AUDIO_CHECK_TEXT(kManagerSource, dspTarget->getInput(0, &dspTarget, nullptr),
                         "dspTarget->getInput(0, &dspTarget, NULL)") != AudioKit::kOK)
        return;
    if (dspMaster == nullptr || dspMasterParent == nullptr || dspTarget == nullptr)
        return;
    int inputs = 0;
    if (AUDIO_CHECK_TEXT(kManagerSource, dspMasterParent->getNumInputs(&inputs),
                         "dspMasterParent->getNumInputs(&numInputs)") != AudioKit::kOK)
        return;
    for (int n = 0; n < inputs; ++n)
    {
        AudioKit::DSP* candidate = nullptr;
        if (AUDIO_CHECK_TEXT(kManagerSource, dspMasterParent->getInput(n, &candidate, nullptr),
                             "dspMasterParent->getInput(n, &dspToBeRerouted, NULL)") != AudioKit::kOK)
            continue;
        char name[32] = {};
        if (AUDIO_CHECK_TEXT(kManagerSource, candidate->getInfo(name, nullptr, nullptr, nullptr, nullptr),
                             "dspToBeRerouted->getInfo(namebuf, NULL, NULL, NULL, NULL)") != AudioKit::kOK)
            continue;
        // The unit is recognized by the name it reports, since the kit gives no direct handle to
        // it here.
        if (std::strcmp(name, "SFX Reverb") != 0)
            continue;
        // Cuts the outputs and keeps the inputs, so that whatever feeds the reverb stays connected
        // while its destination changes.
        AUDIO_CHECK_TEXT(kManagerSource, candidate->disconnectAll(false, true),
                         "dspToBeRerouted->disconnectAll(false, true)");
        AUDIO_CHECK_TEXT(kManagerSource, dspTarget->addInput(candidate, nullptr),
                         "dspTarget->addInput(dspToBeRerouted, NULL)");
    }
}

// Releases objects from the outside in: sources, filters, groups, the clock unit, clip sounds,
// then the sound manager and finally the connection itself. Each of them belongs to the open
// system, so close has to come last. The system object survives for InitAudioSystem;
// CleanupBeforeDestroy releases it.
void AudioManager::ShutdownAudioSystem()
{
    if (m_FMODSystem == nullptr)
        return;
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(ClassID::AudioSource, objects, false);
    for (Object* object : objects)
        static_cast<AudioSource*>(object)->ReleaseKitObjects();
    objects.clear();
    FindObjectsOfType(ClassID::AudioListener, objects, false);
    for (Object* object : objects)
        static_cast<AudioListener*>(object)->ReleaseFilterDSPs();
    // Filters on objects with neither a source nor a listener, and the script filters of listeners,
    // still hold DSPs of this system: closing it frees them, so they are released first (and made
    // again on demand after a reload).
    objects.clear();
    FindObjectsOfType(ClassID::AudioFilter, objects, false);
    for (Object* object : objects)
        static_cast<AudioFilter*>(object)->ReleaseDSP();
    const AudioFilterScriptAccess& access = GetAudioFilterScriptAccess();
    if (access.getFilterDSP != nullptr)
    {
        objects.clear();
        FindObjectsOfType(ClassID::Behaviour, objects, false);
        for (Object* object : objects)
        {
            // Passes false where ReattachFilters passes true, because a shutdown has no use for
            // new DSPs. Behaviours that return null are skipped.
            AudioKit::DSP* dsp = access.getFilterDSP(*static_cast<Behaviour*>(object), false);
            void* userData = nullptr;
            // The user data is what links a DSP to its custom filter, so the filter is told to
            // release it and can drop its own pointer as well.
            if (dsp != nullptr && dsp->getUserData(&userData) == AudioKit::kOK && userData != nullptr)
                static_cast<AudioCustomFilter*>(userData)->ReleaseDSP();
        }
    }
    // The pointers are cleared too, so that nothing reaches a released group between shutdown and
    // the next setup. The master group is not in this list, because it belongs to the system and
    // only the pointer is dropped further down.
    AudioKit::ChannelGroup** groups[4] = {&m_ChannelGroup_FX_IgnoreVol, &m_ChannelGroup_NoFX_IgnoreVol,
                                          &m_ChannelGroup_FX_UseVol, &m_ChannelGroup_NoFX_UseVol};
    for (AudioKit::ChannelGroup** group : groups)
    {
        if (*group != nullptr)
            (*group)->release();
        *group = nullptr;
    }
    if (m_MasterDSP != nullptr)
        m_MasterDSP->release();
    m_MasterDSP = nullptr;
    m_ChannelGroup_FMODMaster = nullptr;
    objects.clear();
    FindObjectsOfType(ClassID::AudioClip, objects, false);
    for (Object* object : objects)
        static_cast<AudioClip*>(object)->ReleaseSound();
    VexelDelete(m_SoundManager, kMemAudio);
    m_SoundManager = nullptr;
    m_FMODSystem->close();
}

// Shuts the system down, starts it with the current settings and rebuilds what depended on it.
// Playback does not survive this, since the sources' kit objects are released on the way.
void AudioManager::ReloadAudioSystem()
{
    if (m_FMODSystem == nullptr)
        return;
    ShutdownAudioSystem();
    InitAudioSystem();
    dynamic_array<Object*> objects(kMemTempAlloc);
    objects.clear();
    // Clips come before sources, because waking a source may need the sound of its clip.
    FindObjectsOfType(ClassID::AudioClip, objects, false);
    for (Object* object : objects)
        static_cast<AudioClip*>(object)->Reload();
    objects.clear();
    FindObjectsOfType(ClassID::AudioSource, objects, false);
    for (Object* object : objects)
        static_cast<AudioSource*>(object)->PostLoadAwake(0);
    // Script and built-in filters lost their DSPs in the shutdown; this makes them anew and puts
    // them into the new FX_IgnoreVol group.
    for (AudioListNode<AudioListener>*n = m_Listeners.next, *next = n->next; n != &m_Listeners;
         n = next, next = n->next)
        n->owner->ReattachFilters();
    m_ConfigurationChanged = true;
    NotifyConfigurationChanged();
}

// Delivers at most one notice per recorded change. Both flags are cleared before the callback
// runs, so a change made inside it is recorded afresh and not mixed up with the present one.
void AudioManager::NotifyConfigurationChanged()
{
    if (!m_ConfigurationChanged)
        return;
    m_ConfigurationChanged = false;
    const bool deviceWasChanged = m_DeviceWasChanged;
    m_DeviceWasChanged = false;
    // The outer call sees depth 0 and a nested one sees 1, so both reach the callback. A third
    // sees 2, logs the error and stops there, which breaks the loop of a callback that changes the
    // configuration each time it is told of a change.
    if (m_NotificationDepth++ >= 2)
        ReportLogMessage(
            "It appears that OnAudioConfigurationChanged is being called recursively and therefore the calls "
            "have been aborted after two recursions. Use the deviceWasChanged argument to only call "
            "AudioSettings.SetConfiguration in response to device changes.",
            0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    else if (gAudioConfigurationNotice != nullptr)
        gAudioConfigurationNotice(deviceWasChanged);
    --m_NotificationDepth;
}

// Applies loaded settings. The first call starts the system, and a later one reloads it only if a
// setting that init depends on has changed. Volume, Doppler and rolloff can be set on a running
// system and are sent on each call.
void AudioManager::PostLoadAwake(int32_t awakeMode)
{
    GlobalGameManager::PostLoadAwake(awakeMode);
    if (m_DisableAudio)
        return;
    // A system without a sound manager means that an earlier setup stopped halfway, so it is tried
    // again.
    if (m_FMODSystem == nullptr || m_SoundManager == nullptr)
    {
        InitAudioSystem();
        m_ListenerPause = false;
        // Setup failed, and the channel groups used below may be null.
        if (m_SoundManager == nullptr)
            return;
    }
    if (ConfigurationDiffers())
    {
        ReloadAudioSystem();
        if (m_SoundManager == nullptr)
            return;
    }
    m_CurrentVolume = m_Volume;
    AUDIO_CHECK_TEXT(kManagerSource, m_ChannelGroup_FX_UseVol->setVolume(m_CurrentVolume),
                     "m_ChannelGroup_FX_UseVol->setVolume(m_Volume)");
    AUDIO_CHECK_TEXT(kManagerSource, m_ChannelGroup_NoFX_UseVol->setVolume(m_CurrentVolume),
                     "m_ChannelGroup_NoFX_UseVol->setVolume(m_Volume)");
    AUDIO_CHECK_TEXT(kManagerSource, m_FMODSystem->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale),
                     "m_FMODSystem->set3DSettings(m_DopplerFactor, 1, m_RolloffScale)");
}

// Empties the lists first, so that no source or listener stays linked to a head that is about to
// be destroyed. The objects themselves are not deleted, as the manager owns neither sources nor
// listeners.
void AudioManager::CleanupBeforeDestroy()
{
    while (!m_Sources.Empty())
        m_Sources.next->Unlink();
    while (!m_Listeners.Empty())
        m_Listeners.next->Unlink();
    while (!m_ScheduledSources.Empty())
        m_ScheduledSources.next->Unlink();
    if (m_FMODSystem != nullptr)
    {
        ShutdownAudioSystem();
        m_FMODSystem->release();
        m_FMODSystem = nullptr;
    }
    if (m_ScriptBufferCache != nullptr)
        VexelDelete(m_ScriptBufferCache, kMemAudio);
    m_ScriptBufferCache = nullptr;
    // The registry holds plain pointers that this manager owns, so the entries are destroyed
    // before the array is cleared.
    for (AudioEffectEntry* entry : m_EffectRegistry)
        AudioEffectEntry::Destroy(entry);
    m_EffectRegistry.clear();
    GlobalGameManager::CleanupBeforeDestroy();
}

uint64_t AudioManager::GetDSPClock() const
{
    if (m_FMODSystem == nullptr || m_DisableAudio)
        return 0;
    uint32_t high = 0, low = 0;
    m_FMODSystem->getDSPClock(&high, &low);
    // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    // With high 1 and low 5 the result is 4294967301.
    return ((uint64_t)high << 32) | low;
}

bool AudioManager::IsPausedFor(bool ignoreListenerPause) const
{
    // A source may opt out of the listener pause, but an application pause holds for it as well.
    return m_ApplicationPause || (m_ListenerPause && !ignoreListenerPause);
}

void AudioManager::SetPaused(bool paused)
{
    if (paused == m_ListenerPause)
        return;
    m_ListenerPause = paused;
    ApplyPause();
}

void AudioManager::SetApplicationPaused(bool paused)
{
    if (paused == m_ApplicationPause)
        return;
    m_ApplicationPause = paused;
    ApplyPause();
}

// Keeps account of the time spent paused and passes the new state to the playing sources. The two
// kinds of pause count as one span: it begins with the first and ends when neither is left, so
// overlapping pauses are not counted twice.
void AudioManager::ApplyPause()
{
    if (m_FMODSystem != nullptr)
    {
        const uint64_t clock = GetDSPClock();
        const bool paused = m_ListenerPause || m_ApplicationPause;
        if (paused && m_PauseStartDSPTime == 0)
            m_PauseStartDSPTime = clock;
        else if (!paused && m_PauseStartDSPTime != 0)
        {
            // Paused at clock 48000 and resumed at 72000, this adds 24000. ProcessScheduledSources
            // adds the sum to absolute start times, which moves them back by the length of the
            // pauses.
            m_PausedDSPTime += clock - m_PauseStartDSPTime;
            m_PauseStartDSPTime = 0;
        }
    }
    for (AudioListNode<AudioSource>*n = m_Sources.next, *next = n->next; n != &m_Sources;
         n = next, next = n->next)
        n->owner->ApplyPauseState();
}

// Moves waiting sources to the playing list and gives their channels a start delay where one was
// requested. The list is empty afterwards.
void AudioManager::ProcessScheduledSources()
{
    const uint64_t clock = GetDSPClock();
    // The next node is fetched before the body runs, because the body unlinks the current one.
    for (AudioListNode<AudioSource>*n = m_ScheduledSources.next, *next = n->next; n != &m_ScheduledSources;
         n = next, next = n->next)
    {
        AudioSource* source = n->owner;
        const double t = source->m_ScheduledTime;
        if (t != 0.0)
        {
            int rate = 0;
            m_FMODSystem->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
            // A positive time is absolute and a negative one is a delay from now. At 48000 Hz with
            // 24000 paused samples, 2.0 gives 96000 + 24000 = 120000. With the clock at 100000,
            // -0.5 gives 100000 + 24000 = 124000. Zero skips this block and starts without a
            // delay.
            const uint64_t start =
                t > 0.0 ? (uint64_t)(t * rate) + m_PausedDSPTime : clock + (uint64_t)(-t * rate);
            if (SoundChannelInstance* channel = source->GetChannel().Get())
                channel->setDelay(AudioKit::kDelayDSPClockStart, (uint32_t)(start >> 32), (uint32_t)start);
            source->m_HasStartDelay = true;
        }
        n->Unlink();
        m_Sources.PushFront(source->m_PlayingNode);
        // Channel settings and pause state are applied after the delay is in place, so that a
        // source released from pause here does not sound before its start time.
        source->UpdateAllChannels();
        source->ApplyPauseState();
    }
}

void AudioManager::Update()
{
    if (m_FMODSystem == nullptr || m_DisableAudio)
        return;
    // Runs first, so that a source started in this frame is already in m_Sources for the loop
    // below.
    ProcessScheduledSources();
    // Listeners go before sources, so the sources are updated against this frame's listener
    // position.
    for (AudioListNode<AudioListener>*n = m_Listeners.next, *next = n->next; n != &m_Listeners;
         n = next, next = n->next)
        n->owner->Update();
    for (AudioListNode<AudioSource>*n = m_Sources.next, *next = n->next; n != &m_Sources;
         n = next, next = n->next)
        n->owner->Update();
    int32_t sampleRate = 0;
    m_FMODSystem->getSoftwareFormat(&sampleRate, nullptr, nullptr, nullptr, nullptr, nullptr);
    StoreClockMember(gClockInfo.sampleRate, sampleRate);
    // Sets bit 1, sets or clears bit 2 according to the player's pause, and keeps the other bits.
    // From 0 this gives 1 while running and 3 while paused.
    StoreClockMember(gClockInfo.status, (LoadClockMember(gClockInfo.status) & ~2u) | 1u |
                                            (GetPlayerPause() != kPlayerRunning ? 2u : 0u));
    m_FMODSystem->update();
    // Done after the kit's update has returned, because a reload closes the system and must not
    // happen inside DeviceCallback.
    if (m_ResetNeeded)
    {
        m_ResetNeeded = false;
        ReloadAudioSystem();
    }
    // Sends the notice for a device switch that needed no reload. After a reload the flag is
    // already cleared and this does nothing.
    NotifyConfigurationChanged();
}

void AudioManager::UpdateCatchUpThread()
{
    // Mixing happens on the calling thread only while no custom filter exists. The setting depends
    // on the live count, so this has to be called again when that count leaves or reaches zero.
    if (m_FMODSystem != nullptr)
        m_FMODSystem->setMixOnCallingThread(AudioCustomFilter::GetLiveCount() == 0);
}

void AudioManager::FixedUpdate()
{
    if (m_FMODSystem == nullptr || m_DisableAudio)
        return;
    for (AudioListNode<AudioListener>*n = m_Listeners.next, *next = n->next; n != &m_Listeners;
         n = next, next = n->next)
        n->owner->FixedUpdate();
    for (AudioListNode<AudioSource>*n = m_Sources.next, *next = n->next; n != &m_Sources;
         n = next, next = n->next)
        n->owner->FixedUpdate();
}

// Only records the request; the source starts in the next Update. The sign of time selects an
// absolute start or a delay, as ProcessScheduledSources shows.
void AudioManager::ScheduleSource(AudioSource* source, double time)
{
    source->m_ScheduledTime = time;
    m_ScheduledSources.PushFront(source->m_ScheduledNode);
}

// Removes the source from both lists, since it may be waiting or playing when it goes away.
void AudioManager::UnregisterSource(AudioSource* source)
{
    source->m_PlayingNode.Unlink();
    source->m_ScheduledNode.Unlink();
}

void AudioManager::UnscheduleSource(AudioSource* source)
{
    source->m_ScheduledNode.Unlink();
}

void AudioManager::AddListener(AudioListener* listener)
{
    m_Listeners.PushFront(listener->m_Node);
}

void AudioManager::RemoveListener(AudioListener* listener)
{
    listener->m_Node.Unlink();
}

AudioListener* AudioManager::GetActiveListener() const
{
    // AddListener pushes to the front, so this is the listener added last. Null when there is
    // none.
    return m_Listeners.Empty() ? nullptr : m_Listeners.next->owner;
}

void AudioManager::SetListenerAttributes(const Vector3f& position, const Vector3f& velocity,
                                         const Vector3f& up, const Vector3f& forward)
{
    if (m_FMODSystem == nullptr)
        return;
    const AudioKit::Vector p{position.x, position.y, position.z}, v{velocity.x, velocity.y, velocity.z};
    const AudioKit::Vector f{forward.x, forward.y, forward.z}, u{up.x, up.y, up.z};
    // The kit expects forward before up, the reverse of this method's own parameters. Both are
    // plain vectors, so a mix-up would compile and turn the sound field.
    AUDIO_CHECK_TEXT(kManagerSource, m_FMODSystem->set3DListenerAttributes(0, &p, &v, &f, &u),
                     "m_FMODSystem->set3DListenerAttributes(0, &pos, &vel, &forward, &up)");
}

int32_t AudioManager::DetectUpdateMode(GameObject& gameObject)
{
    // Starts with the object itself and goes up to the root, because a rigidbody on a parent moves
    // its children too. The answer is 1 for the fixed step and 2 for the frame update; 0 stays
    // free for callers to mark an undecided mode.
    for (Transform* t = gameObject.GetTransform(); t != nullptr; t = t->GetParent())
    {
        GameObject* owner = t->GetGameObject();
        if (owner != nullptr && owner->FindComponentOfType(kRigidbodyClassID) != nullptr)
            return 1;
    }
    return 2;
}

void AudioManager::RelinkOutputGroups()
{
    for (AudioListNode<AudioSource>*n = m_Sources.next, *next = n->next; n != &m_Sources;
         n = next, next = n->next)
        n->owner->RelinkGroups();
}

// Looks up the configured plugin by its exact name. Null means that no plugin is set or that none
// of that name is registered, and callers have to handle both.
AudioEffectEntry* AudioManager::GetSpatializerEffect()
{
    if (m_SpatializerPlugin.empty())
        return nullptr;
    dynamic_array<AudioEffectEntry*> spatializers(kMemTempAlloc);
    AudioEffectRegistry::GetSpatializers(m_EffectRegistry, spatializers);
    for (AudioEffectEntry* entry : spatializers)
        if (m_SpatializerPlugin == entry->GetDefinition().name)
            return entry;
    return nullptr;
}

ScriptBufferCache& AudioManager::GetScriptBufferCache()
{
    // Created on first use and kept until CleanupBeforeDestroy, so the returned reference stays
    // valid up to then.
    if (m_ScriptBufferCache == nullptr)
        m_ScriptBufferCache = VexelNew<ScriptBufferCache>(kMemAudio);
    return *m_ScriptBufferCache;
}

// Called by the kit. It switches to driver 0 and raises flags for Update to act on, leaving
// heavier work out of the callback. Other callback types are ignored.
AudioKit::Result AudioManager::DeviceCallback(AudioKit::System* system, int type, void*, void*)
{
    if (type != AudioKit::kSystemCallbackDeviceListChanged)
        return AudioKit::kOK;
    int drivers = 0;
    const AudioKit::Result counted = system->getNumDrivers(&drivers);
    if (counted != AudioKit::kOK)
        return counted;
    // With no device left there is nothing to switch to, so the present output is kept and no
    // notice is raised.
    if (drivers < 1)
        return AudioKit::kOK;
    const AudioKit::Result result = system->setDriver(0);
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
        return result;
    manager->m_ConfigurationChanged = true;
    manager->m_DeviceWasChanged = true;
    if (result != AudioKit::kOK)
    {
        ReportLogMessage(
            FormatString("Default audio device was changed, but the audio system failed to initialize it "
                         "(%s). Attempting to reset sound system.",
                         AudioResultText(result))
                .c_str(),
            0, "", __LINE__, kLogModeWarning, 0, 0, nullptr);
        // The new device did not open, so the whole system is rebuilt in the next Update, where
        // InitOutput can fall back to the silent output.
        manager->m_ResetNeeded = true;
    }
    return result;
}

float AudioManager::RolloffCallback(AudioKit::Channel* channel, float)
{
    void* data = nullptr;
    // A factor of 1 leaves the volume unchanged, which suits channels without user data or an
    // owning source.
    if (channel == nullptr || channel->getUserData(&data) != AudioKit::kOK || data == nullptr)
        return 1.0f;
    SoundChannelInstance* instance = static_cast<SoundUserDataGeneric*>(data)->Get<SoundChannelInstance>();
    if (instance == nullptr || instance->m_Owner == nullptr)
        return 1.0f;
    // The kit's distance argument is ignored; the owning source supplies its own attenuation.
    return instance->m_Owner->GetRolloffAttenuation();
}

void AudioManager::RegisterClass()
{
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "AudioManager", (int32_t)sizeof(AudioManager),
                      &ProduceAudioManager, false);
}

void AudioManager::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &AudioManager::RegisterClass, nullptr, nullptr, nullptr);
}

AudioManager* GetAudioManagerIfExists()
{
    GameManager* manager = GetGameManagerFromContext(kManagerAudioManager);
    // The class ID is checked before the cast, since the context slot is typed as a plain
    // GameManager.
    if (manager == nullptr || manager->GetClassID() != AudioManager::kClassID)
        return nullptr;
    return static_cast<AudioManager*>(manager);
}

// For callers that know the manager exists, since the pointer is not tested here. Code that can
// run during startup or teardown uses GetAudioManagerIfExists.
AudioManager& GetAudioManager()
{
    return *GetAudioManagerIfExists();
}
