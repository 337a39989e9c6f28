/*
 * Wraps the audio kit's sounds and channels in counted handles and drives their loading. A handle
 * points at a small shared block, not at the sound itself, so it reads as null once the sound or
 * channel is gone. A manager update polls sounds that are still opening, starts the channels
 * waiting on them, and destroys disposed sounds once their open has settled. A channel made before
 * its sound is ready stores its settings and replays them when a kit channel arrives. The kit's
 * end callback deletes a channel that has played, and the main entry points check that they run on
 * the main thread.
 */
#include "Runtime/Audio/sound/SoundManager.h"

#include <cstring>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioResult.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Threads/Thread.h"

namespace
{
const char* const kManagerSource = "Runtime/Audio/sound/SoundManager";
const char* const kChannelSource = "Runtime/Audio/sound/SoundChannel";

// CRC32 over the characters of the text, without the terminating zero.
uint32_t TextTag(const char* text)
{
    return Crc32End(Crc32Update(Crc32Begin(), text, std::strlen(text)));
}
} // namespace

// The text is the input of the tag below, so changing a single character changes the tag. The two
// texts must stay different, because the tag is what tells a channel from a sound instance behind
// the generic user data.
template <> const char* SoundUserDataGeneric::GetUserDataString<SoundChannelInstance>()
{
    return "static const char *SoundUserDataGeneric::GetUserDataString() [T = SoundChannelInstance]";
}
template <> const char* SoundUserDataGeneric::GetUserDataString<SoundHandle::Instance>()
{
    return "static const char *SoundUserDataGeneric::GetUserDataString() [T = SoundHandle::Instance]";
}
template <> uint32_t SoundUserDataGeneric::GetTag<SoundChannelInstance>()
{
    // A function static, so the CRC is worked out on the first call and reused after that.
    static const uint32_t tag = TextTag(GetUserDataString<SoundChannelInstance>());
    return tag;
}
template <> uint32_t SoundUserDataGeneric::GetTag<SoundHandle::Instance>()
{
    static const uint32_t tag = TextTag(GetUserDataString<SoundHandle::Instance>());
    return tag;
}

// Null while there is no audio manager, so callers have to test the result, as the channel
// constructor and the exit callback do.
SoundManager* GetSoundManager()
{
    CheckMainThread("SoundManager *GetSoundManager()");
    AudioManager* manager = GetAudioManagerIfExists();
    return manager != nullptr ? manager->GetSoundManager() : nullptr;
}

// ---- SoundHandle

SoundHandle::SoundHandle(Instance* instance) : m_Shared(instance != nullptr ? instance->m_Shared : nullptr)
{
    // The reference is on the shared block and does not keep the instance in memory. An instance
    // can be disposed while handles remain, and they then yield null.
    if (m_Shared != nullptr)
        m_Shared->AddRef();
}

SoundHandle::SoundHandle(const SoundHandle& other) : m_Shared(other.m_Shared)
{
    if (m_Shared != nullptr)
        m_Shared->AddRef();
}

SoundHandle& SoundHandle::operator=(const SoundHandle& other)
{
    // Two handles on the same block need no work, and leaving here keeps the count from dipping
    // and setting off a disposal.
    if (other.m_Shared == m_Shared)
        return *this;
    // The new block is counted before the old one is let go, because Release can start the
    // disposal of the old instance.
    if (other.m_Shared != nullptr)
        other.m_Shared->AddRef();
    Release();
    m_Shared = other.m_Shared;
    return *this;
}

SoundHandle::~SoundHandle()
{
    Release();
}

// Gives up the reference and lets the instance decide whether it was the last outside one. The
// handle is empty afterwards, so a second call, such as the destructor after an explicit Release,
// does nothing.
void SoundHandle::Release()
{
    WeakPtrShared<Instance>* shared = m_Shared;
    if (shared == nullptr)
        return;
    m_Shared = nullptr;
    // Read before the block is released, since that release may free the block. It is null when
    // the instance has already cleared the block.
    Instance* target = shared->Get();
    shared->Release();
    if (target != nullptr)
        target->ReleaseIfNotReferenced();
}

SoundHandle::Instance* SoundHandle::GetInstance() const
{
    return m_Shared != nullptr ? m_Shared->Get() : nullptr;
}

// Every handle shares one static view, and each use overwrites it. A pointer kept from one handle
// would silently refer to another sound after the next use of this operator, so it must not be
// stored.
const SoundHandleAPI* SoundHandle::operator->() const
{
    CheckMainThread("SoundHandleAPI *SoundHandle::operator->() const");
    // Main thread only, and read at once by the caller.
    static SoundHandleAPI view(nullptr);
    view = SoundHandleAPI(GetInstance());
    return &view;
}

SoundChannel SoundHandle::CreateChannel(bool paused)
{
    CheckMainThread("SoundChannel SoundHandle::CreateChannel(bool)");
    Instance* instance = GetInstance();
    if (instance == nullptr || instance->m_LoadState == kFailed)
        return SoundChannel();
    // The handle itself goes along by reference, because the instance may point it at a different,
    // freshly made instance when only one channel per instance is allowed.
    return instance->CreateChannel(*this, paused);
}

int32_t SoundHandleAPI::GetLoadState() const
{
    CheckMainThread("SoundHandle::LoadState SoundHandleAPI::GetLoadState() const");
    // A handle without an instance, whether empty or cleared by a disposal, reads as unloaded.
    return m_Instance != nullptr ? m_Instance->m_LoadState : SoundHandle::kUnloaded;
}

// Zero until the sound is fully loaded, so a caller cannot tell an empty sound from one still
// opening without asking for the load state.
float SoundHandleAPI::GetLengthMS() const
{
    if (m_Instance == nullptr || m_Instance->m_LoadState != SoundHandle::kLoaded ||
        m_Instance->m_Sound == nullptr)
        return 0.0f;
    uint32_t length = 0;
    AUDIO_CHECK_TEXT(kManagerSource, m_Instance->m_Sound->getLength(&length, AudioKit::kTimeUnitMS),
                     "instance->m_Sound->getLength(&length, FMOD_TIMEUNIT_MS)");
    return (float)length;
}

float SoundHandleAPI::GetFrequency() const
{
    if (m_Instance == nullptr || m_Instance->m_LoadState != SoundHandle::kLoaded ||
        m_Instance->m_Sound == nullptr)
        return 0.0f;
    float frequency = 0.0f;
    AUDIO_CHECK_TEXT(kManagerSource, m_Instance->m_Sound->getDefaults(&frequency, nullptr, nullptr, nullptr),
                     "instance->m_Sound->getDefaults(&frequency, NULL, NULL, NULL)");
    return frequency;
}

// The kit sound is handed out only in the loaded state, although m_Sound may already be set while
// the subsound is still opening.
AudioKit::Sound* SoundHandleAPI::GetSound() const
{
    return m_Instance != nullptr && m_Instance->m_LoadState == SoundHandle::kLoaded ? m_Instance->m_Sound
                                                                                    : nullptr;
}

// ---- SoundHandle::Instance

SoundHandle::Instance::Instance(SoundManager& manager, const StreamedResource& resource,
                                int32_t subsoundIndex, uint32_t mode, uint32_t flags, int32_t clip)
    : m_SubsoundIndex(subsoundIndex), m_Mode(mode), m_Clip(clip), m_Flags(flags), m_Resource(resource),
      m_RingPrevious(this), m_RingNext(this), m_Manager(manager)
{
    // The lists link nodes, not instances, and each walk gets back to the instance through owner,
    // so it must be set before the node joins a list.
    m_ManagerNode.owner = this;
    m_UserData.Init(this);
    m_Channels.InitHead();
    m_PendingChannels.InitHead();
    m_ClipPointer = clip != 0 ? PPtr<SampleClip>(clip).Get() : nullptr;
    // The block carries one reference that belongs to the instance. A count of 1 therefore means
    // that no handle is left, which is what ReleaseIfNotReferenced tests.
    m_Shared = VexelNew<WeakPtrShared<Instance>>(kMemAudio, this);
}

SoundHandle::Instance::~Instance()
{
    CheckMainThread("SoundHandle::Instance::~Instance()");
    // Deletes the remaining channels first, since each still holds a handle to this sound and may
    // still be playing the kit sound released below.
    while (!m_Channels.Empty())
    {
        SoundChannelInstance* channel = m_Channels.next->owner;
        // A channel stopped while it was waiting has no kit channel, so no end callback will come
        // to delete it.
        if (channel->m_Stopped)
        {
            VexelDelete(channel, kMemAudio);
            continue;
        }
        // Stop may delete the channel through the end callback. After this call the pointer is
        // only compared with the head of the list and not read through until that comparison has
        // succeeded.
        channel->Stop();
        // The kit tells the end inside stop; a channel still first got no notification.
        if (!m_Channels.Empty() && m_Channels.next->owner == channel)
            VexelDelete(channel, kMemAudio);
    }
    if (m_Shared != nullptr)
    {
        // Cleared before the instance's own reference goes, so handles that outlive it find null
        // and not a dead pointer.
        m_Shared->Clear();
        m_Shared->Release();
        m_Shared = nullptr;
    }
    // Closes the instance ring over the gap. For an instance alone in its ring both neighbours are
    // itself, and the writes change nothing.
    m_RingPrevious->m_RingNext = m_RingNext;
    m_RingNext->m_RingPrevious = m_RingPrevious;
    m_RingPrevious = m_RingNext = this;
    // One release per instance. When the base sound is still held, only it is released and the
    // subsound taken from it is not released separately. For a sound without subsounds the pointer
    // was moved to m_Sound, so the second branch applies.
    if (m_FSB != nullptr)
        AUDIO_CHECK_TEXT(kManagerSource, m_FSB->release(), "m_FSB->release()");
    else if (m_Sound != nullptr)
        AUDIO_CHECK_TEXT(kManagerSource, m_Sound->release(), "m_Sound->release()");
    m_FSB = m_Sound = nullptr;
    // Takes the instance off whichever manager list holds it, which lets DestroyInstance be called
    // for loading, loaded and disposed instances alike.
    m_ManagerNode.Unlink();
}

// Queues the instance for disposal when only its own reference is left. An instance still opening
// is left alone, so the manager goes on following its open. After Dispose the block is gone and
// the test fails at once.
void SoundHandle::Instance::ReleaseIfNotReferenced()
{
    if (m_Shared != nullptr && m_Shared->GetRefCount() == 1 &&
        (m_LoadState == SoundHandle::kLoaded || m_LoadState == SoundHandle::kFailed))
        m_Manager.DisposeSound(this);
}

// One step of a two-stage load: first the base sound has to open, then the chosen subsound. Each
// call moves at most one stage on, so a bank needs two calls even if the kit has everything ready.
void SoundHandle::Instance::UpdateLoadState()
{
    if (m_LoadState == SoundHandle::kLoadingBase)
    {
        int state = 0;
        // A failed query is not a failed load: the state stays as it is and the next call asks
        // again. Only the kit's error state leads to kFailed.
        if (m_FSB == nullptr || m_FSB->getOpenState(&state, nullptr, nullptr) != AudioKit::kOK)
            return;
        if (state == AudioKit::kOpenStateError)
        {
            m_LoadState = SoundHandle::kFailed;
            return;
        }
        if (state != AudioKit::kOpenStateReady)
            return;
        AUDIO_CHECK_TEXT(kManagerSource, m_FSB->setUserData(&m_UserData), "m_FSB->setUserData(&m_UserData)");
        int subSounds = 0;
        if (AUDIO_CHECK_TEXT(kManagerSource, m_FSB->getNumSubSounds(&subSounds),
                             "m_FSB->getNumSubSounds(&numSubSounds)") != AudioKit::kOK)
            subSounds = 0;
        // Without subsounds the opened sound is itself the playable one. It moves to m_Sound and
        // m_FSB becomes null, so the destructor releases it once.
        if (subSounds < 1)
        {
            m_Sound = m_FSB;
            m_FSB = nullptr;
            m_LoadState = SoundHandle::kLoaded;
            return;
        }
        // If the subsound cannot be fetched yet, the state stays at the first stage and this whole
        // step is repeated on the next call.
        if (m_FSB->getSubSound(m_SubsoundIndex, &m_Sound) == AudioKit::kOK)
            m_LoadState = SoundHandle::kLoadingSubSound;
        return;
    }
    if (m_LoadState == SoundHandle::kLoadingSubSound)
    {
        int state = 0;
        if (m_Sound == nullptr || m_Sound->getOpenState(&state, nullptr, nullptr) != AudioKit::kOK)
            return;
        if (state == AudioKit::kOpenStateError)
            m_LoadState = SoundHandle::kFailed;
        else if (state == AudioKit::kOpenStateReady)
        {
            AUDIO_CHECK_TEXT(kManagerSource, m_Sound->setUserData(&m_UserData),
                             "m_Sound->setUserData(&m_UserData)");
            m_LoadState = SoundHandle::kLoaded;
        }
    }
}

// Cuts the sound off from its handles and its ring, stops its channels, and leaves the deletion to
// the manager's update. Existing handles read null from here on.
void SoundHandle::Instance::Dispose()
{
    // Each stopped channel that is deleted gives up its handle. This extra reference keeps the
    // count above 1 meanwhile, so the instance is not queued for disposal halfway through. By the
    // time it goes out of scope the block is cleared, and its release does not reach back to the
    // instance.
    SoundHandle keep(this);
    // The next node is read before Stop, because stopping can delete the channel and its node
    // through the end callback.
    for (AudioListNode<SoundChannelInstance>*n = m_Channels.next, *next = n->next; n != &m_Channels;
         n = next, next = n->next)
        n->owner->Stop();
    if (m_Shared != nullptr)
    {
        m_Shared->Clear();
        m_Shared->Release();
        m_Shared = nullptr;
    }
    // DynamicUnload counts on this: its loop ends only because every disposed instance leaves the
    // ring.
    m_RingPrevious->m_RingNext = m_RingNext;
    m_RingNext->m_RingPrevious = m_RingPrevious;
    m_RingPrevious = m_RingNext = this;
    m_Manager.DisposeSound(this);
}

namespace
{
// The three kit failures of starting a channel.
void ReportPlayFailure(AudioKit::Result result, int32_t clip)
{
    if (result == AudioKit::kErrChannelAlloc)
        ReportLogMessage("Ran out of virtual channels. Sound will not be played.", 0, "", __LINE__,
                         kLogModeWarning, clip, 0, nullptr);
    else if (result == AudioKit::kErrNotReady)
        ReportLogMessage(FormatString("Streaming system overload -- deferring playback. FMOD Error: %s",
                                      AudioResultText(result))
                             .c_str(),
                         0, "", __LINE__, kLogModeWarning, clip, 0, nullptr);
    else
        ReportLogMessage(
            FormatString("Sound could not be played. FMOD Error: %s", AudioResultText(result)).c_str(), 0, "",
            __LINE__, kLogModeError, clip, 0, nullptr);
}
} // namespace

// Makes a channel in one of three ways: on a fresh sibling instance when this one may carry a
// single channel and has one, as a waiting channel when the sound is still opening, or at once on
// a kit channel. An empty SoundChannel means that nothing was created.
SoundChannel SoundHandle::Instance::CreateChannel(SoundHandle& handle, bool paused)
{
    if (m_LoadState == SoundHandle::kFailed)
        return SoundChannel();
    if (m_Disposed)
    {
        ReportLogMessage("Error: Trying to play disposed sound!\n", 0, "", __LINE__, kLogModeError, 0, 0,
                         nullptr);
        return SoundChannel();
    }
    // A waiting or stopped channel counts as well, since both stay in m_Channels until they are
    // deleted.
    if ((m_Flags & SoundHandle::kOneChannelPerInstance) != 0 && !m_Channels.Empty())
    {
        // The last argument forces a new instance. Without it the lookup could hand back this
        // same, already occupied one.
        SoundHandle fresh = m_Manager.GetHandle(m_Resource, m_SubsoundIndex, m_Mode, m_Flags, m_Clip, true);
        Instance* other = fresh.GetInstance();
        if (other == nullptr)
            return SoundChannel();
        // The new instance joins this one's ring, right after it.
        other->m_RingPrevious->m_RingNext = other->m_RingNext;
        other->m_RingNext->m_RingPrevious = other->m_RingPrevious;
        // With a ring of A and B, and C made from A, the result is A, C, B: C gets A behind and B
        // ahead, B gets C behind, and A gets C ahead. A's own forward link must change last,
        // because the two lines before read it.
        other->m_RingPrevious = this;
        other->m_RingNext = m_RingNext;
        m_RingNext->m_RingPrevious = other;
        m_RingNext = other;
        if (other->m_LoadState == SoundHandle::kFailed)
        {
            m_Manager.DisposeSound(other);
            return SoundChannel();
        }
        // Points the caller's handle at the new instance, so what it asks next concerns the sound
        // that plays last. This instance stays referenced by the channel it already carries.
        handle = fresh;
        // Goes one level deep only, since the new instance has no channel yet and so skips this
        // branch.
        if (other->m_LoadState == SoundHandle::kLoaded)
            return other->CreateChannel(handle, paused);
        // The new sound is still opening, so the channel joins both of its lists: pending, which
        // Update starts from, and the full list, which disposal walks.
        SoundChannel waiting = SoundChannel::Create(handle, paused);
        other->m_PendingChannels.PushBack(waiting->m_NodeB);
        other->m_Channels.PushBack(waiting->m_NodeA);
        return waiting;
    }
    SoundChannel channel = SoundChannel::Create(handle, paused);
    SoundChannelInstance* instance = channel.Get();
    if (m_LoadState != SoundHandle::kLoaded)
    {
        // Waits for the load. Update starts the channels of this list once the sound is loaded,
        // and until then the setters only store their values.
        m_PendingChannels.PushBack(instance->m_NodeB);
        m_Channels.PushBack(instance->m_NodeA);
        return channel;
    }
    AudioKit::Channel* kitChannel = nullptr;
    // Started paused, so nothing is heard before the stored settings are applied. SetFMODChannel
    // then sets the pause state the caller asked for.
    const AudioKit::Result result = m_Manager.m_System->playSound(-1, m_Sound, true, &kitChannel);
    if (result == AudioKit::kOK && kitChannel != nullptr)
    {
        instance->SetFMODChannel(kitChannel);
        m_Channels.PushBack(instance->m_NodeA);
        return channel;
    }
    ReportPlayFailure(result, m_Clip);
    if (result == AudioKit::kErrNotReady)
    {
        m_PendingChannels.PushBack(instance->m_NodeB);
        m_Channels.PushBack(instance->m_NodeA);
        return channel;
    }
    // Nothing else would delete this channel, as no end callback can come without a kit channel.
    // The local handle keeps only the shared block, which the deletion clears.
    VexelDelete(instance, kMemAudio);
    return SoundChannel();
}

// ---- SoundChannel

SoundChannel::SoundChannel(SoundChannelInstance* instance)
    : m_Shared(instance != nullptr ? instance->m_Shared : nullptr)
{
    if (m_Shared != nullptr)
        m_Shared->AddRef();
}

SoundChannel::SoundChannel(const SoundChannel& other) : m_Shared(other.m_Shared)
{
    if (m_Shared != nullptr)
        m_Shared->AddRef();
}

SoundChannel& SoundChannel::operator=(const SoundChannel& other)
{
    // Counting the new block first makes self-assignment harmless: the count goes from 1 to 2 and
    // back, never to 0.
    if (other.m_Shared != nullptr)
        other.m_Shared->AddRef();
    if (m_Shared != nullptr)
        m_Shared->Release();
    m_Shared = other.m_Shared;
    return *this;
}

// Unlike a sound handle, letting go of the last channel handle does not touch the channel. It
// plays on and is deleted by its end callback.
SoundChannel::~SoundChannel()
{
    if (m_Shared != nullptr)
        m_Shared->Release();
}

SoundChannelInstance* SoundChannel::operator->() const
{
    CheckMainThread("SoundChannelInstance *SoundChannel::operator->() const");
    return Get();
}

// Null once the channel has ended, so the result has to be tested before use unless the channel
// was made just before.
SoundChannelInstance* SoundChannel::Get() const
{
    return m_Shared != nullptr ? m_Shared->Get() : nullptr;
}

// The returned handle does not own the new instance. It is deleted by the end callback, by the
// destructor of its sound, or by CreateChannel when starting fails.
SoundChannel SoundChannel::Create(const SoundHandle& handle, bool paused)
{
    SoundChannelInstance* instance = VexelNew<SoundChannelInstance>(kMemAudio, handle, paused);
    return SoundChannel(instance);
}

// ---- SoundChannelInstance

SoundChannelInstance::SoundChannelInstance(const SoundHandle& handle, bool paused)
    : m_Handle(handle), m_Paused(paused)
{
    m_UserData.Init(this);
    // One channel can sit in three lists at once: m_NodeA in the sound's full list, m_NodeB in the
    // sound's pending list and m_NodeC in the manager's list. While m_NodeB is linked, Stop treats
    // the channel as waiting.
    m_NodeA.owner = m_NodeB.owner = m_NodeC.owner = this;
    m_Shared = VexelNew<WeakPtrShared<SoundChannelInstance>>(kMemAudio, this);
    CheckMainThread("SoundChannelInstance::SoundChannelInstance(SoundHandle, bool)");
    // Without a manager the channel still works but is not visited each update, so a refused
    // position is not tried again.
    if (SoundManager* manager = GetSoundManager())
        manager->m_Channels.PushBack(m_NodeC);
}

SoundChannelInstance::~SoundChannelInstance()
{
    CheckMainThread("SoundChannelInstance::~SoundChannelInstance()");
    if (m_Owner != nullptr)
    {
        // The owner is cleared before it is told, so whatever it does in reply, this channel
        // cannot report its release twice.
        AudioSource* owner = m_Owner;
        m_Owner = nullptr;
        owner->OnChannelReleased(m_Shared);
    }
    m_NodeA.Unlink();
    m_NodeB.Unlink();
    m_NodeC.Unlink();
    m_Shared->Clear();
    m_Shared->Release();
    m_Shared = nullptr;
    // Comes last because it may queue the sound for disposal, and by now the channel has left that
    // sound's lists. The member's own destructor then finds the handle empty.
    m_Handle.Release();
}

// Without a kit channel the call is skipped and counts as success. That loses nothing for volume,
// pitch and pause, since their values stay in members and are sent when a kit channel is attached.
#define CHANNEL_CALL(call, text)                                                                             \
    (m_FMODChannel != nullptr ? AUDIO_CHECK_TEXT(kChannelSource, m_FMODChannel->call, text) : AudioKit::kOK)

AudioKit::Result SoundChannelInstance::set3DAttributes(const AudioKit::Vector* pos,
                                                       const AudioKit::Vector* vel)
{
    // Null means unchanged: the stored value stays and its bit is not set. Passing a position only
    // marks k3DPos and leaves k3DVel as it was.
    if (pos != nullptr)
        m_Parameters.pos = *pos;
    if (vel != nullptr)
        m_Parameters.vel = *vel;
    if (m_FMODChannel == nullptr)
    {
        m_Parameters.dirty3D |= (pos != nullptr ? k3DPos : 0) | (vel != nullptr ? k3DVel : 0);
        // A summary bit. Apply looks at it first and does nothing when it is clear, so each path
        // that buffers a value for the replay sets it too.
        m_Parameters.dirtyMain |= kMainAnything;
        return AudioKit::kOK;
    }
    m_Parameters.dirty3D &= (uint16_t) ~((pos != nullptr ? k3DPos : 0) | (vel != nullptr ? k3DVel : 0));
    return AUDIO_CHECK_TEXT(kChannelSource, m_FMODChannel->set3DAttributes(pos, vel),
                            "m_FMODChannel->set3DAttributes(pos, vel)");
}

// Stores the value; straight to the kit with a channel, otherwise marked for the replay.
#define BUFFERED_SETTER(bitsField, bits, store, call, text)                                                  \
    store;                                                                                                   \
    if (m_FMODChannel == nullptr)                                                                            \
    {                                                                                                        \
        m_Parameters.bitsField |= (bits);                                                                    \
        m_Parameters.dirtyMain |= kMainAnything;                                                             \
        return AudioKit::kOK;                                                                                \
    }                                                                                                        \
    m_Parameters.bitsField &= (uint16_t) ~(bits);                                                            \
    return AUDIO_CHECK_TEXT(kChannelSource, m_FMODChannel->call, text);

// The macro expands to several statements and holds both returns, so it has to end the body and
// cannot stand under an if without braces. The other setters built on it follow the same rule.
AudioKit::Result SoundChannelInstance::set3DDopplerLevel(float level)
{
    BUFFERED_SETTER(dirty3D, k3DDoppler, m_Parameters.dopplerlevel = level, set3DDopplerLevel(level),
                    "m_FMODChannel->set3DDopplerLevel(dopplerlevel)");
}

AudioKit::Result SoundChannelInstance::set3DMinMaxDistance(float minDist, float maxDist)
{
    // Limits what a present channel is sent, while the raw pair is stored. A minimum of 5 with a
    // maximum of 2 is sent as 5 and 5, and a minimum of -1 with a maximum of 3 as 0 and 3.
    const float sentMin = minDist < 0.0f ? 0.0f : minDist;
    const float sentMax = maxDist < sentMin ? sentMin : maxDist;
    BUFFERED_SETTER(
        dirty3D, k3DMinDist | k3DMaxDist, (m_Parameters.minDist = minDist, m_Parameters.maxDist = maxDist),
        set3DMinMaxDistance(sentMin, sentMax), "m_FMODChannel->set3DMinMaxDistance(minDist, maxDist)");
}

AudioKit::Result SoundChannelInstance::set3DPanLevel(float level)
{
    // Sent within 0 to 1, so 1.5 goes out as 1, while the stored value stays 1.5.
    const float sent = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    BUFFERED_SETTER(dirty3D, k3DPanLevel, m_Parameters.panlevel = level, set3DPanLevel(sent),
                    "m_FMODChannel->set3DPanLevel(panlevel)");
}

AudioKit::Result SoundChannelInstance::set3DSpread(float spread)
{
    // Sent within 0 to 360, so 400 goes out as 360, while the stored value stays 400.
    const float sent = spread < 0.0f ? 0.0f : (spread > 360.0f ? 360.0f : spread);
    BUFFERED_SETTER(dirty3D, k3DSpread, m_Parameters.spread = spread, set3DSpread(sent),
                    "m_FMODChannel->set3DSpread(spread)");
}

AudioKit::Result SoundChannelInstance::setChannelGroup(AudioKit::ChannelGroup* group)
{
    BUFFERED_SETTER(dirty3D, k3DGroup, m_Parameters.group = group, setChannelGroup(group),
                    "m_FMODChannel->setChannelGroup(group)");
}

AudioKit::Result SoundChannelInstance::setDelay(int type, uint32_t hi, uint32_t lo)
{
    // The type indexes the delay arrays and picks the bits, so it is checked before either is
    // touched.
    if (type < 1 || type > 3)
        return AudioKit::kErrInvalidParam;
    // Each type marks two bits: type 2 gives 4 and 64, together 68. The replay tests the lower one
    // and clears both.
    BUFFERED_SETTER(dirtyMain, (uint16_t)((1u << type) | (1u << (type + 4))),
                    (m_Parameters.delayhi[type] = hi, m_Parameters.delaylo[type] = lo),
                    setDelay(type, hi, lo), "m_FMODChannel->setDelay(delaytype, delayhi, delaylo)");
}

AudioKit::Result SoundChannelInstance::setMute(bool mute)
{
    BUFFERED_SETTER(dirtyMain, kMainMute, m_Parameters.mute = mute, setMute(mute),
                    "m_FMODChannel->setMute(mute)");
}

AudioKit::Result SoundChannelInstance::setPan(float pan)
{
    BUFFERED_SETTER(dirtyMain, kMainPan, m_Parameters.pan = pan, setPan(pan), "m_FMODChannel->setPan(pan)");
}

AudioKit::Result SoundChannelInstance::setPriority(int priority)
{
    BUFFERED_SETTER(dirtyMain, kMainPriority, m_Parameters.priority = priority, setPriority(priority),
                    "m_FMODChannel->setPriority(priority)");
}

AudioKit::Result
SoundChannelInstance::setReverbProperties(const AudioKit::ReverbChannelProperties* properties)
{
    // Null leaves the stored properties alone. Without a kit channel it has no effect at all,
    // while with one it is passed on to the kit.
    if (properties != nullptr)
        m_Parameters.reverbproperties = *properties;
    if (m_FMODChannel == nullptr)
    {
        if (properties != nullptr)
        {
            m_Parameters.dirtyMain |= kMainReverb | kMainAnything;
        }
        return AudioKit::kOK;
    }
    m_Parameters.dirtyMain &= (uint16_t)~kMainReverb;
    return AUDIO_CHECK_TEXT(kChannelSource, m_FMODChannel->setReverbProperties(properties),
                            "m_FMODChannel->setReverbProperties(reverbproperties)");
}

AudioKit::Result SoundChannelInstance::SetLoop(bool loop)
{
    BUFFERED_SETTER(dirtyMain, kMainLoop, m_Parameters.loop = loop,
                    setMode(loop ? AudioKit::kModeLoopNormal : AudioKit::kModeLoopOff),
                    "m_FMODChannel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF)");
}

// Errors other than not ready are reported but not returned, so the caller gets kOK in every case.
AudioKit::Result SoundChannelInstance::SetPositionPCM(uint32_t position)
{
    m_Parameters.position_pcm = position;
    // The two position forms exclude each other and the last one set wins. Setting 44100 samples
    // and then 500 ms before a kit channel exists leaves only the millisecond bit, so the replay
    // seeks to 500 ms.
    m_Parameters.dirtyMain &= (uint16_t) ~(kMainPositionPCM | kMainPositionMS);
    if (m_FMODChannel == nullptr)
    {
        m_Parameters.dirtyMain |= kMainPositionPCM | kMainAnything;
        return AudioKit::kOK;
    }
    const AudioKit::Result result = m_FMODChannel->setPosition(position, AudioKit::kTimeUnitPCM);
    // The kit cannot seek at this moment. The bit is kept, and Update tries the stored position
    // again on each pass until the kit accepts it.
    if (result == AudioKit::kErrNotReady)
        m_Parameters.dirtyMain |= kMainPositionPCM | kMainAnything;
    else if (result != AudioKit::kOK)
        ReportAudioResult(result, kChannelSource, __LINE__, "result");
    return AudioKit::kOK;
}

AudioKit::Result SoundChannelInstance::SetPositionMS(uint32_t position)
{
    m_Parameters.position_ms = position;
    // Drops a waiting sample position as well, so that a later retry cannot undo this newer one.
    m_Parameters.dirtyMain &= (uint16_t) ~(kMainPositionPCM | kMainPositionMS);
    if (m_FMODChannel == nullptr)
    {
        m_Parameters.dirtyMain |= kMainPositionMS | kMainAnything;
        return AudioKit::kOK;
    }
    const AudioKit::Result result = m_FMODChannel->setPosition(position, AudioKit::kTimeUnitMS);
    if (result == AudioKit::kErrNotReady)
        m_Parameters.dirtyMain |= kMainPositionMS | kMainAnything;
    else if (result != AudioKit::kOK)
        ReportAudioResult(result, kChannelSource, __LINE__, "result");
    return AudioKit::kOK;
}

// Answers from the stored values without asking the kit. Either output may be null.
AudioKit::Result SoundChannelInstance::getDelay(int type, uint32_t* hi, uint32_t* lo) const
{
    if (type < 1 || type > 3)
        return AudioKit::kErrInvalidParam;
    if (hi != nullptr)
        *hi = m_Parameters.delayhi[type];
    if (lo != nullptr)
        *lo = m_Parameters.delaylo[type];
    return AudioKit::kOK;
}

AudioKit::Result SoundChannelInstance::getReverbProperties(AudioKit::ReverbChannelProperties* properties)
{
    // The stored copy is written first, so the caller has an answer without a kit channel. With
    // one, the kit is asked as well.
    if (properties != nullptr)
        *properties = m_Parameters.reverbproperties;
    return CHANNEL_CALL(getReverbProperties(properties),
                        "m_FMODChannel->getReverbProperties(reverbproperties)");
}

// False without a kit channel, which includes a channel still waiting for its sound. The kit's
// result is returned without being reported.
AudioKit::Result SoundChannelInstance::isPlaying(bool* playing)
{
    if (playing != nullptr)
        *playing = false;
    if (m_FMODChannel == nullptr)
        return AudioKit::kOK;
    return m_FMODChannel->isPlaying(playing);
}

AudioKit::Result SoundChannelInstance::GetPositionMS(uint32_t* position)
{
    // Before a kit channel exists the answer is the stored millisecond value. A position set in
    // samples is not converted for it.
    if (m_FMODChannel == nullptr)
    {
        if (position != nullptr)
            *position = m_Parameters.position_ms;
        return AudioKit::kOK;
    }
    return AUDIO_CHECK_TEXT(kChannelSource, m_FMODChannel->getPosition(position, AudioKit::kTimeUnitMS),
                            "m_FMODChannel->getPosition(position_ms, FMOD_TIMEUNIT_MS)");
}

void SoundChannelInstance::UpdateVolume()
{
    CHANNEL_CALL(setVolume(m_Volume), "m_FMODChannel->setVolume(mixVolume)");
}

// Pitch is a factor on the frequency the kit channel started with: 44100 Hz at a pitch of 1.5 is
// set to 66150 Hz.
void SoundChannelInstance::UpdatePitch()
{
    CHANNEL_CALL(setFrequency(m_Pitch * m_BaseFrequency),
                 "m_FMODChannel->setFrequency(m_Pitch * m_BaseFrequency)");
}

void SoundChannelInstance::UpdatePauseState()
{
    CHANNEL_CALL(setPaused(m_Paused), "m_FMODChannel->setPaused(paused)");
}

// Attaches a started kit channel, and the order matters. The user data comes before the callback,
// which finds the owner through it, and the base frequency is read before the replay, because
// UpdatePitch multiplies by it.
void SoundChannelInstance::SetFMODChannel(AudioKit::Channel* channel)
{
    m_FMODChannel = channel;
    if (channel == nullptr)
        return;
    AUDIO_CHECK_TEXT(kChannelSource, channel->setUserData(&m_UserData),
                     "fmodchannel->setUserData(&m_UserData)");
    AUDIO_CHECK_TEXT(kChannelSource, channel->setCallback(&FMODChannelCallback),
                     "fmodchannel->setCallback(FMODChannelCallback)");
    AUDIO_CHECK_TEXT(kChannelSource, channel->getFrequency(&m_BaseFrequency),
                     "fmodchannel->getFrequency(&m_BaseFrequency)");
    ApplyBufferedParameters();
}

void SoundChannelInstance::ApplyBufferedParameters()
{
    if (m_FMODChannel == nullptr)
        return;
    m_Parameters.Apply(m_FMODChannel);
    // These three have no dirty bits and are sent each time. The pause state goes last, so a
    // channel is heard only once everything else is in place.
    UpdateVolume();
    UpdatePitch();
    UpdatePauseState();
}

// Replays the stored settings whose bits are set. If the summary bit is clear it returns at once,
// so a second call with nothing new costs one test.
void SoundChannelInstance::ParameterBuffer::Apply(AudioKit::Channel* channel)
{
    if ((dirtyMain & kMainAnything) == 0)
        return;
    dirtyMain &= (uint16_t)~kMainAnything;
    // The kit call is an argument and has already run when this body starts. The bits are cleared
    // even when the call failed, so a value is sent once and a failure is only reported.
    auto step = [&](uint16_t& field, uint16_t bits, AudioKit::Result result, const char* text)
    {
        if (result != AudioKit::kOK)
            ReportAudioResult(result, kChannelSource, __LINE__, text);
        field &= (uint16_t)~bits;
    };
    if (dirtyMain & kMainMute)
        step(dirtyMain, kMainMute, channel->setMute(mute), "channel->setMute(mute)");
    if (dirtyMain & kMainLoop)
    {
        channel->setMode(loop ? AudioKit::kModeLoopNormal : AudioKit::kModeLoopOff);
        dirtyMain &= (uint16_t)~kMainLoop;
    }
    if (dirtyMain & kMainPositionPCM)
        step(dirtyMain, kMainPositionPCM, channel->setPosition(position_pcm, AudioKit::kTimeUnitPCM),
             "channel->setPosition(position_pcm, FMOD_TIMEUNIT_PCM)");
    if (dirtyMain & kMainPositionMS)
        step(dirtyMain, kMainPositionMS, channel->setPosition(position_ms, AudioKit::kTimeUnitMS),
             "channel->setPosition(position_ms, FMOD_TIMEUNIT_MS)");
    if (dirty3D & k3DGroup)
        step(dirty3D, k3DGroup, channel->setChannelGroup(group), "channel->setChannelGroup(group)");
    if (dirtyMain & kMainPriority)
        step(dirtyMain, kMainPriority, channel->setPriority(priority), "channel->setPriority(priority)");
    if (dirtyMain & kMainReverb)
        step(dirtyMain, kMainReverb, channel->setReverbProperties(&reverbproperties),
             "channel->setReverbProperties(&reverbproperties)");
    // Indexed by the delay type. The loop below starts at 1, so the first entry is only a filler.
    static const char* const kDelayTexts[4] = {
        "",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, delayhi[FMOD_DELAYTYPE_DSPCLOCK_START], "
        "delaylo[FMOD_DELAYTYPE_DSPCLOCK_START])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, delayhi[FMOD_DELAYTYPE_DSPCLOCK_END], "
        "delaylo[FMOD_DELAYTYPE_DSPCLOCK_END])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_PAUSE, delayhi[FMOD_DELAYTYPE_DSPCLOCK_PAUSE], "
        "delaylo[FMOD_DELAYTYPE_DSPCLOCK_PAUSE])"};
    for (int type = 1; type <= 3; ++type)
        if (dirtyMain & (1u << type))
            step(dirtyMain, (uint16_t)((1u << type) | (1u << (type + 4))),
                 channel->setDelay(type, delayhi[type], delaylo[type]), kDelayTexts[type]);
    if (dirtyMain & kMainPan)
        step(dirtyMain, kMainPan, channel->setPan(pan), "channel->setPan(pan)");
    // The velocity bit is still set while the arguments are evaluated and is cleared only inside
    // the step. Without a buffered velocity the kit gets null for it.
    if (dirty3D & k3DPos)
        step(dirty3D, k3DPos | k3DVel, channel->set3DAttributes(&pos, (dirty3D & k3DVel) ? &vel : nullptr),
             "channel->set3DAttributes(&pos, &vel)");
    if (dirty3D & k3DDoppler)
        step(dirty3D, k3DDoppler, channel->set3DDopplerLevel(dopplerlevel),
             "channel->set3DDopplerLevel(dopplerlevel)");
    // Testing one bit is enough, since set3DMinMaxDistance sets and clears the two together.
    if (dirty3D & k3DMinDist)
        step(dirty3D, k3DMinDist | k3DMaxDist, channel->set3DMinMaxDistance(minDist, maxDist),
             "channel->set3DMinMaxDistance(minDist, maxDist)");
    if (dirty3D & k3DPanLevel)
        step(dirty3D, k3DPanLevel, channel->set3DPanLevel(panlevel), "channel->set3DPanLevel(panlevel)");
    if (dirty3D & k3DSpread)
        step(dirty3D, k3DSpread, channel->set3DSpread(spread), "channel->set3DSpread(spread)");
}

// Runs when the kit reports on a channel, and acts only on its end. It deletes the channel object,
// so every SoundChannel on it reads null afterwards and the sound loses one reference.
AudioKit::Result SoundChannelInstance::FMODChannelCallback(AudioKit::Channel* channel, int type, void*, void*)
{
    CheckMainThread(
        "FMOD_RESULT SoundChannelInstance::FMODChannelCallback(FMOD_CHANNEL *, FMOD_CHANNEL_CALLBACKTYPE, "
        "void *, void *)");
    void* data = nullptr;
    AUDIO_CHECK_TEXT(kChannelSource, channel->getUserData(&data),
                     "fmodchannel->getUserData ((void**)&userData)");
    SoundUserDataGeneric* userData = static_cast<SoundUserDataGeneric*>(data);
    if (userData == nullptr || type != AudioKit::kChannelCallbackEnd)
        return AudioKit::kOK;
    SoundChannelInstance* owner = userData->Get<SoundChannelInstance>();
    if (owner == nullptr)
        return AudioKit::kOK;
    // The owner is about to be deleted. With the user data cleared, a later callback on this kit
    // channel returns early and does not reach dead memory.
    AUDIO_CHECK_TEXT(kChannelSource, channel->setUserData(nullptr), "fmodchannel->setUserData(NULL)");
    // Detached before the deletion, because the destructor calls the audio source, and a call from
    // there must not reach the ended kit channel.
    owner->m_FMODChannel = nullptr;
    VexelDelete(owner, kMemAudio);
    return AudioKit::kOK;
}

void SoundChannelInstance::Stop()
{
    CheckMainThread("void SoundChannelInstance::Stop()");
    // A waiting channel has no kit channel whose end could be reported, so its owner is told here.
    // The object is only marked and stays in the sound's full list, to be deleted with the sound.
    if (m_NodeB.IsLinked())
    {
        if (m_Owner != nullptr)
        {
            AudioSource* owner = m_Owner;
            m_Owner = nullptr;
            owner->OnChannelReleased(m_Shared);
        }
        m_Stopped = true;
    }
    // Has to be the last statement: the kit reports the end inside stop, and the callback deletes
    // this object, so no member may be used afterwards.
    if (m_FMODChannel != nullptr)
        AUDIO_CHECK_TEXT(kChannelSource, m_FMODChannel->stop(), "m_FMODChannel->stop()");
}

// Tries positions again that the kit had refused as not ready. A further refusal is not reported,
// since it may last several passes, and the bit stays set for the next one.
void SoundChannelInstance::Update()
{
    if (m_FMODChannel == nullptr)
        return;
    if ((m_Parameters.dirtyMain & kMainPositionPCM) &&
        m_FMODChannel->setPosition(m_Parameters.position_pcm, AudioKit::kTimeUnitPCM) == AudioKit::kOK)
        m_Parameters.dirtyMain &= (uint16_t)~kMainPositionPCM;
    if ((m_Parameters.dirtyMain & kMainPositionMS) &&
        m_FMODChannel->setPosition(m_Parameters.position_ms, AudioKit::kTimeUnitMS) == AudioKit::kOK)
        m_Parameters.dirtyMain &= (uint16_t)~kMainPositionMS;
}

// ---- SoundManager

SoundManager::SoundManager(AudioKit::System* system) : m_System(system)
{
    m_Channels.InitHead();
    m_Loading.InitHead();
    m_Loaded.InitHead();
    m_Disposed.InitHead();
    m_ModifiedClips.InitHead();
    // A static function is registered, without an object. It looks the manager up when called, so
    // it does nothing if there is none.
    EngineCallbackRegistry::Get().m_ExitPlayMode.Register(&SoundManager::OnExitPlayModeStatic);
}

SoundManager::~SoundManager()
{
    EngineCallbackRegistry::Get().m_ExitPlayMode.Unregister(&SoundManager::OnExitPlayModeStatic);
    // Sounds still opening are driven to a result first, because the kit may still be working on
    // them. The limit of 100000 passes keeps a stuck open from holding the shutdown in this loop
    // for ever.
    for (int guard = 0; !m_Loading.Empty() && guard < 100000; ++guard)
    {
        Update();
        m_System->update();
    }
    // Disposing moves the node to another list, so the next one is read beforehand.
    for (AudioListNode<SoundHandle::Instance>*n = m_Loaded.next, *next = n->next; n != &m_Loaded;
         n = next, next = n->next)
        DisposeSound(n->owner);
    FlushDisposedSounds();
    // Only unlinks: the nodes must not go on pointing at list heads that die with the manager. The
    // same holds for the clips below, which the manager does not own.
    while (!m_Channels.Empty())
        m_Channels.next->Unlink();
    while (!m_ModifiedClips.Empty())
        m_ModifiedClips.next->Unlink();
}

// Applies to compression format 7 only. Start and end are both shifted by 2112 samples, so 2
// seconds at 44100 Hz loop from 2112 to 90312, which is 88200 samples apart.
void SoundManager::ApplyEncoderDelayLoop(SoundHandle::Instance& instance, AudioKit::Sound* sound)
{
    SampleClip* clip = instance.m_ClipPointer;
    if (clip == nullptr || sound == nullptr || clip->GetCompressionFormat() != 7)
        return;
    const uint32_t end = (uint32_t)(clip->GetLengthField() * (float)clip->GetFrequencyField() + 2112.0f);
    sound->setLoopPoints(2112, AudioKit::kTimeUnitPCM, end, AudioKit::kTimeUnitPCM);
}

void SoundManager::DestroyInstance(SoundHandle::Instance* instance)
{
    VexelDelete(instance, kMemAudio);
}

// Finds a shareable instance or opens a new one. A blocking call returns a sound that has gone
// through its load steps, a non-blocking one a handle still in the first stage. The handle is
// empty when the open fails.
SoundHandle SoundManager::GetHandle(const StreamedResource& resource, int32_t subsoundIndex, uint32_t mode,
                                    uint32_t flags, int32_t clip, bool forceNew)
{
    CheckMainThread("SoundHandle SoundManager::GetHandle(const StreamedResource &, int, FMOD_MODE, UInt32, "
                    "PPtr<SampleClip>, bool)");
    // Only the loaded list is searched, so a sound still opening or already disposed is not
    // shared. The flags tested are those of the existing instance, and the clip is not compared.
    if (!forceNew)
        for (AudioListNode<SoundHandle::Instance>* n = m_Loaded.next; n != &m_Loaded; n = n->next)
        {
            SoundHandle::Instance* existing = n->owner;
            if (existing->m_Resource == resource && existing->m_SubsoundIndex == subsoundIndex &&
                existing->m_Mode == mode && (existing->m_Flags & SoundHandle::kShareable) != 0)
                return SoundHandle(existing);
        }
    SoundHandle::Instance* instance =
        VexelNew<SoundHandle::Instance>(kMemAudio, *this, resource, subsoundIndex, mode, flags, clip);
    instance->m_LoadState = SoundHandle::kLoadingBase;
    // The mode decides the list: Update polls the loading list, while a blocking open is settled
    // before this call returns and goes straight to the loaded list.
    const bool nonBlocking = (mode & AudioKit::kModeNonBlocking) != 0;
    (nonBlocking ? m_Loading : m_Loaded).PushBack(instance->m_ManagerNode);
    AudioKit::CreateSoundExInfo info{};
    info.cbsize = 216;
    info.userData = &instance->m_UserData;
    info.fileOffset = (uint32_t)resource.m_Offset;
    info.length = (uint32_t)resource.m_Size;
    if (!nonBlocking)
        info.suggestedSoundType = AudioKit::kSoundTypeSampleBank;
    AudioKit::Result result = m_System->createSound(resource.m_Source.c_str(), mode, &info, &instance->m_FSB);
    // The suggested type did not fit the data, so the open is tried once more with the kit free to
    // detect it. A non-blocking open makes no suggestion and so gets no second try here.
    if (result == AudioKit::kErrFormat && info.suggestedSoundType != 0)
    {
        info.suggestedSoundType = 0;
        result = m_System->createSound(resource.m_Source.c_str(), mode, &info, &instance->m_FSB);
    }
    if (result != AudioKit::kOK)
    {
        ReportLogMessage(FormatString("Error: Cannot create FMOD::Sound instance for resource %s, (%s)",
                                      resource.m_Source.c_str(), AudioResultText(result))
                             .c_str(),
                         0, "", __LINE__, kLogModeError, clip, 0, nullptr);
        DestroyInstance(instance);
        return SoundHandle();
    }
    if (nonBlocking || AwaitLoading(instance))
    {
        // A blocking load of a sound without subsounds has already moved it to m_Sound and cleared
        // m_FSB, so whichever pointer is set is used.
        ApplyEncoderDelayLoop(*instance, instance->m_FSB != nullptr ? instance->m_FSB : instance->m_Sound);
        return SoundHandle(instance);
    }
    DestroyInstance(instance);
    return SoundHandle();
}

SoundHandle SoundManager::GetHandleFromFMODSound(AudioKit::Sound* sound, uint32_t flags, int32_t clip)
{
    CheckMainThread(
        "SoundHandle SoundManager::GetHandleFromFMODSound(FMOD::Sound *, UInt32, PPtr<SampleClip>)");
    if (sound == nullptr)
        return SoundHandle();
    // Two instances on one kit sound would each release it when destroyed, so an instance that
    // already wraps it is reused.
    for (AudioListNode<SoundHandle::Instance>* n = m_Loaded.next; n != &m_Loaded; n = n->next)
        if (n->owner->m_LoadState == SoundHandle::kLoaded && n->owner->m_Sound == sound)
            return SoundHandle(n->owner);
    SoundHandle::Instance* instance =
        VexelNew<SoundHandle::Instance>(kMemAudio, *this, StreamedResource(), 0, 0u, flags, clip);
    // The new instance takes the kit sound over, and its destructor releases it.
    instance->m_Sound = sound;
    AUDIO_CHECK_TEXT(kManagerSource, sound->getMode(&instance->m_Mode), "sound->getMode(&instance->m_Mode)");
    instance->m_LoadState = SoundHandle::kLoaded;
    m_Loaded.PushBack(instance->m_ManagerNode);
    return SoundHandle(instance);
}

AudioKit::Result SoundManager::createSound(const char* name, uint32_t mode,
                                           AudioKit::CreateSoundExInfo* exInfo, SoundHandle& out,
                                           uint32_t flags, int32_t clip)
{
    CheckMainThread(
        "FMOD_RESULT SoundManager::createSound(const char *, FMOD_MODE, FMOD_CREATESOUNDEXINFO *, "
        "SoundHandle &, UInt32, PPtr<SampleClip>)");
    SoundHandle::Instance* instance =
        VexelNew<SoundHandle::Instance>(kMemAudio, *this, StreamedResource(), 0, mode, flags, clip);
    // Marked loaded from the start, as there is no base and subsound stage here. In the
    // non-blocking case the next Update therefore moves it on to the loaded list without polling
    // the kit.
    instance->m_LoadState = SoundHandle::kLoaded;
    ((mode & AudioKit::kModeNonBlocking) ? m_Loading : m_Loaded).PushBack(instance->m_ManagerNode);
    // Writes into the caller's structure, replacing any user data it held.
    if (exInfo != nullptr)
        exInfo->userData = &instance->m_UserData;
    const AudioKit::Result result = m_System->createSound(name, mode, exInfo, &instance->m_Sound);
    if (result != AudioKit::kOK)
    {
        // Removes the instance from its list as well, and the caller's handle is emptied, so a
        // handle it held before does not survive a failure.
        DestroyInstance(instance);
        out = SoundHandle();
        return result;
    }
    ApplyEncoderDelayLoop(*instance, instance->m_Sound);
    out = SoundHandle(instance);
    return AudioKit::kOK;
}

// Two steps cover both stages of a blocking open: a bank goes from base to subsound and then to
// loaded, and a single sound is loaded after the first. Only the failed state gives false, so true
// alone does not prove the sound is loaded.
bool SoundManager::AwaitLoading(SoundHandle::Instance* instance)
{
    if (instance == nullptr)
        return true;
    for (int i = 0; i < 2 && instance->m_LoadState != SoundHandle::kLoaded &&
                    instance->m_LoadState != SoundHandle::kFailed;
         ++i)
        instance->UpdateLoadState();
    return instance->m_LoadState != SoundHandle::kFailed;
}

void SoundManager::UpdateChannels()
{
    for (AudioListNode<SoundChannelInstance>*n = m_Channels.next, *next = n->next; n != &m_Channels;
         n = next, next = n->next)
        n->owner->Update();
}

// One pass in fixed order: channels, sounds being opened, then disposed sounds. A sound that fails
// to open is queued in the second part and destroyed in the third, within the same pass.
void SoundManager::Update()
{
    CheckMainThread("void SoundManager::Update()");
    UpdateChannels();
    int32_t loadingVisited = 0, disposedVisited = 0, stillLoading = 0;
    // The next node is read first, since the body can move this one to the loaded or the disposed
    // list.
    for (AudioListNode<SoundHandle::Instance>*n = m_Loading.next, *next = n->next; n != &m_Loading;
         n = next, next = n->next)
    {
        SoundHandle::Instance* instance = n->owner;
        ++loadingVisited;
        ++instance->m_UpdateCount;
        instance->UpdateLoadState();
        if (instance->m_LoadState == SoundHandle::kLoaded)
        {
            const bool hadPending = !instance->m_PendingChannels.Empty();
            // Starts false when nothing was waiting, so a sound loaded ahead of use is kept. With
            // two waiting channels of which one was stopped, the other sets it to false and the
            // sound is kept too.
            bool allStopped = hadPending;
            for (AudioListNode<SoundChannelInstance>*c = instance->m_PendingChannels.next, *cn = c->next;
                 c != &instance->m_PendingChannels; c = cn, cn = c->next)
            {
                SoundChannelInstance* channel = c->owner;
                if (channel->m_Stopped)
                {
                    // Leaves the pending list only. The stopped object stays in the sound's full
                    // list until the sound's destructor deletes it.
                    channel->m_NodeB.Unlink();
                    continue;
                }
                allStopped = false;
                AudioKit::Channel* kitChannel = nullptr;
                const AudioKit::Result result = m_System->playSound(-1, instance->m_Sound, true, &kitChannel);
                if (result == AudioKit::kOK && kitChannel != nullptr)
                {
                    channel->SetFMODChannel(kitChannel);
                    channel->ApplyBufferedParameters();
                    channel->UpdateVolume();
                    channel->UpdatePauseState();
                    // With this node unlinked, Stop no longer treats the channel as waiting and
                    // ends it through the kit.
                    channel->m_NodeB.Unlink();
                }
                else
                    ReportPlayFailure(result, instance->m_Clip);
            }
            // Everyone who asked for this sound has stopped waiting, so it is not kept in the
            // loaded list.
            if (hadPending && allStopped)
                DisposeSound(instance);
            else
                m_Loaded.PushBack(instance->m_ManagerNode);
        }
        else if (instance->m_LoadState == SoundHandle::kFailed)
            DisposeSound(instance);
    }
    for (AudioListNode<SoundHandle::Instance>*n = m_Disposed.next, *next = n->next; n != &m_Disposed;
         n = next, next = n->next)
    {
        SoundHandle::Instance* instance = n->owner;
        ++disposedVisited;
        // A disposed instance has left the loading list: its open is followed from here, or it would
        // never resolve and the flush would wait for ever.
        if (instance->m_LoadState != SoundHandle::kLoaded && instance->m_LoadState != SoundHandle::kFailed)
            instance->UpdateLoadState();
        if (instance->m_LoadState == SoundHandle::kLoaded || instance->m_LoadState == SoundHandle::kFailed)
            DestroyInstance(instance);
        else
            ++stillLoading;
    }
    // In order: sounds visited while loading, sounds in the loaded list, disposed sounds visited,
    // and disposed sounds whose open has not settled.
    m_Statistics[0] = loadingVisited;
    m_Statistics[1] = (int32_t)m_Loaded.Count();
    m_Statistics[2] = disposedVisited;
    m_Statistics[3] = stillLoading;
}

// Only queues, and at most once per instance. Deletion waits for Update, because an instance can
// get here from its own methods, which would otherwise go on running on a deleted object.
void SoundManager::DisposeSound(SoundHandle::Instance* instance)
{
    if (instance == nullptr || instance->m_Disposed)
        return;
    m_Disposed.PushBack(instance->m_ManagerNode);
    instance->m_Disposed = true;
}

// Blocks until the disposed list is empty. The kit is updated on each pass so that pending opens
// can finish, and the 10 ms pause is taken only when something is left.
void SoundManager::FlushDisposedSounds()
{
    while (!m_Disposed.Empty())
    {
        Update();
        m_System->update();
        if (!m_Disposed.Empty())
            Thread::SleepSeconds(0.01);
    }
}

void SoundManager::RegisterModifiedClip(SampleClip& clip)
{
    m_ModifiedClips.PushBack(clip.GetModifiedClipsNode());
}

void SoundManager::UnloadDynamicClip(SampleClip* clip)
{
    if (clip == nullptr)
        return;
    // Disposes the clip's sound together with the siblings made for extra channels. The clip then
    // leaves the modified list, so leaving play mode no longer visits it.
    if (SoundHandle::Instance* instance = clip->GetSoundHandle().GetInstance())
        DynamicUnload(instance);
    clip->GetModifiedClipsNode().Unlink();
}

void SoundManager::DynamicUnload(SoundHandle::Instance* instance)
{
    if (instance == nullptr)
        return;
    // Every instance of the ring, starting with this one; each leaves the ring as it is disposed.
    while (instance->m_RingNext != instance)
        instance->m_RingNext->Dispose();
    // The starting instance goes last because the loop needs it as its anchor. With A, B and C and
    // a start at A, the order is B, C, A.
    instance->Dispose();
}

void SoundManager::OnExitPlayMode()
{
    // The next clip is read first, in case reloading or unloading takes the current one off the
    // list.
    for (AudioListNode<SampleClip>*n = m_ModifiedClips.next, *next = n->next; n != &m_ModifiedClips;
         n = next, next = n->next)
    {
        SampleClip* clip = n->owner;
        // A clip that preloads its data, or has none loaded now, is loaded again. Any other clip
        // drops the data it holds.
        if (clip->GetPreloadAudioData() || clip->GetLoadState() == SoundHandle::kUnloaded)
            clip->Reload();
        else
            clip->UnloadAudioData();
    }
}

void SoundManager::OnExitPlayModeStatic()
{
    if (SoundManager* manager = GetSoundManager())
        manager->OnExitPlayMode();
}
