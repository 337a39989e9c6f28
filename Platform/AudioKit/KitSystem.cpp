// The system: its settings, start and stop, the per-frame update, the mixer thread and the outputs (SDL2
// audio, the null output and the WAV writer).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <samplerate.h>
#include <unistd.h>

#include "Platform/AudioKit/KitInternal.h"

namespace AudioKit
{
namespace
{
// Turns a system's settings into a running mixer and feeds its blocks to an SDL device queue, a
// WAV file or nothing. Setters store choices, and init() builds the channels, units and output
// from them before starting the stream and mixer threads; close() takes it all down again. A
// device output is paced by how much SDL still has queued. The other outputs are paced by a clock:
// the time is turned into a sample target, and blocks are mixed until samplesMixed reaches it. The
// mixer thread and callers that mix share the scratch buffers and counters under the system lock.
bool gSDLAudioStarted = false;

// SDL's audio subsystem is started on first need and shared by every system in the process. A
// failed start leaves the flag false, so the next call tries again.
bool StartSDLAudio()
{
    if (gSDLAudioStarted)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    gSDLAudioStarted = true;
    return true;
}

int SDLDeviceCount()
{
    if (!StartSDLAudio())
        return 0;
    const int count = SDL_GetNumAudioDevices(0);
    // -1: the backend lists no devices but has a default one.
    return count < 0 ? 1 : count;
}

// Uses the clock supplied through the host settings when there is one, otherwise the monotonic
// clock. Both are read as nanoseconds by SamplesDue.
uint64_t ClockNow(SystemImpl& system)
{
    return system.clock != nullptr ? system.clock() : MonotonicNanoseconds();
}

// Output samples due at the clock's time, rounded to the nearest: a virtual clock's whole frames of
// nanoseconds (each cut down to an integer) give exactly their samples.
uint64_t SamplesDue(SystemImpl& system)
{
    const uint64_t now = ClockNow(system);
    if (now <= system.clockOrigin)
        return 0;
    // At 48000 Hz a frame of 16666666 ns gives 799.999968 samples, which the added half second of
    // nanoseconds rounds to 800 where plain division would give 799. The product needs 128 bits:
    // in 64 bits it would overflow after about four and a half days at that rate.
    const unsigned __int128 product = (unsigned __int128)(now - system.clockOrigin) * (unsigned)system.rate;
    return (uint64_t)((product + 500000000u) / 1000000000u);
}

// Stores the lowest byte first whatever the host's byte order, as WAV fields require: 0x01020304
// becomes 04 03 02 01.
void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// A write may take only part of the data, so the loop moves on by what was accepted and tries
// again. An interrupted call is repeated; a result of zero counts as failure, which keeps the loop
// from spinning without progress.
bool WriteAll(int file, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        const ssize_t wrote = ::write(file, p, size);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        p += wrote;
        size -= (size_t)wrote;
    }
    return true;
}

// Creates or empties the file, writes a header for a file with no samples yet, and allocates the
// 16-bit conversion block. system.wavFile is set only at the end, so each failure path closes the
// descriptor itself and CloseOutput won't close it a second time.
Result OpenWavFile(SystemImpl& system, const char* path)
{
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return kErrOutputInit;
    uint8_t header[44] = {};
    const uint32_t channels = (uint32_t)system.outputChannels;
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own field: the 44 header bytes less the first 8
    // give 36 while there is no data. PatchWavHeader later adds the data size here and at offset
    // 40.
    PutLE32(header + 4, 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLE32(header + 16, 16);
    // Format 1 is integer PCM. The channel count, frame size and bit depth are 16-bit fields whose
    // values fit in the low byte; the high bytes stay zero from the initializer. Stereo at 48000
    // Hz gives 4 bytes a frame and 192000 bytes a second.
    header[20] = 1;
    header[22] = (uint8_t)channels;
    PutLE32(header + 24, (uint32_t)system.rate);
    PutLE32(header + 28, (uint32_t)system.rate * channels * 2);
    header[32] = (uint8_t)(channels * 2);
    header[34] = 16;
    std::memcpy(header + 36, "data", 4);
    if (!WriteAll(file, header, sizeof(header)))
    {
        ::close(file);
        return kErrOutputInit;
    }
    // Sized for one full buffer, the largest block MixNextBlock hands to WriteOutputBlock.
    system.wavBlock = static_cast<int16_t*>(
        KitAlloc(sizeof(int16_t) * system.bufferLength * (size_t)system.outputChannels, kMemoryNormal));
    if (system.wavBlock == nullptr)
    {
        ::close(file);
        return kErrMemory;
    }
    system.wavFile = file;
    system.wavBytes = 0;
    return kOK;
}

// Each channel carries its own head unit inside it, so the pointers between channel, head and list
// nodes are set once here. The owner fields are what lead from a list node back to its object. The
// slot ends up on the free list, linked through pendingNode.
void InitChannelSlot(SystemImpl& system, ChannelImpl& channel, int index)
{
    channel.system = &system;
    channel.index = index;
    channel.head.system = &system;
    channel.head.kind = kDSPKindChannelHead;
    channel.head.channel = &channel;
    channel.head.state.instance = &channel.head;
    ListInit(channel.head.inputs);
    ListInit(channel.head.outputs);
    channel.head.chainNode.owner = &channel.head;
    channel.head.systemNode.owner = &channel.head;
    std::strncpy(channel.head.description.name, "Channel", sizeof(channel.head.description.name) - 1);
    channel.groupNode.owner = &channel;
    channel.pendingNode.owner = &channel;
    ListPushBack(system.freeChannels, channel.pendingNode);
}

// The voice is stopped first, since the resampler and feed buffer it works with are deleted next.
// The pointers are cleared so that nothing is left pointing at freed memory.
void FreeChannelSlot(ChannelImpl& channel)
{
    StopChannelVoice(channel);
    if (channel.resampler != nullptr)
        src_delete(channel.resampler);
    channel.resampler = nullptr;
    KitFree(channel.feed, kMemoryStreamDecode);
    channel.feed = nullptr;
}

// One block of at most the buffer's length towards target, with the lock held. The blocks start where
// the mix stands, so every thread that mixes cuts the same blocks; nothing when another thread got
// there first.
void MixNextBlock(SystemImpl& system, uint64_t target)
{
    const uint64_t mixed = system.samplesMixed.load();
    if (mixed >= target)
        return;
    // With a buffer of 1024, 2048 samples mixed and a target of 3500, this call mixes 1024 and the
    // next one the remaining 428.
    const uint32_t length = (uint32_t)std::min<uint64_t>(target - mixed, system.bufferLength);
    MixBlock(system, system.mixScratch, length);
    WriteOutputBlock(system, system.mixScratch, length);
    // Advanced only after the block is mixed and written, because CatchUpToClock takes this
    // counter as proof that the samples are done.
    system.samplesMixed.fetch_add(length);
}

// Runs until mixerQuit is set, in one of two ways. A clock-driven output mixes up to the clock or
// to the highest requested target, whichever is further, then wakes waiting callers. A device
// output mixes one buffer whenever SDL's queue runs low. With nothing to do, both sleep on
// mixerWake for a limited time and then look again.
void* MixerThreadMain(void* argument)
{
    SystemImpl& system = *static_cast<SystemImpl*>(argument);
    system.mixerThreadId.store(pthread_self());
    const size_t frameBytes = sizeof(float) * (size_t)system.outputChannels;
    while (!system.mixerQuit.load())
    {
        if (system.clockDriven)
        {
            uint64_t target = std::max(SamplesDue(system), system.requestedSamples.load());
            while (system.samplesMixed.load() < target && !system.mixerQuit.load())
            {
                // The lock is taken anew for each block, so API calls can get in between blocks
                // during a long catch-up.
                LockSystem(system);
                MixNextBlock(system, target);
                UnlockSystem(system);
            }
            system.mixerMutex.Lock();
            system.mixerDone.Broadcast();
            // Tested with mixerMutex held, the same mutex under which CatchUpToClock raises the
            // request and StopMixer sets the quit flag. A request or stop arriving just before the
            // wait is therefore seen here instead of being slept through.
            if (!system.mixerQuit.load() && system.requestedSamples.load() <= system.samplesMixed.load())
                system.mixerWake.WaitFor(system.mixerMutex, 2000000ull);
            system.mixerMutex.Unlock();
            continue;
        }
        // A device: keep its queue a few blocks ahead.
        const uint32_t ahead = (uint32_t)((size_t)system.bufferLength * (size_t)system.bufferCount * frameBytes);
        if (system.sdlDevice != 0 && SDL_GetQueuedAudioSize(system.sdlDevice) < ahead)
        {
            LockSystem(system);
            MixBlock(system, system.mixScratch, system.bufferLength);
            UnlockSystem(system);
            // SDL copies the samples into its queue, so the scratch buffer can be reused for the
            // next block as soon as this returns.
            SDL_QueueAudio(system.sdlDevice, system.mixScratch, (uint32_t)(system.bufferLength * frameBytes));
            continue;
        }
        system.mixerMutex.Lock();
        if (!system.mixerQuit.load())
            system.mixerWake.WaitFor(system.mixerMutex, 2000000ull);
        system.mixerMutex.Unlock();
    }
    return nullptr;
}

// Takes down everything init() built, for close() and for an init() that failed part way. Playing
// channels end before the sounds are released, the groups go before the units left over, and the
// channel slots are destroyed last. The threads must not be running by then.
void ReleaseEverything(SystemImpl& system)
{
    for (int i = 0; i < system.maxChannels; ++i)
    {
        ChannelImpl& channel = system.channels[i];
        if (channel.state == kChannelPlaying)
            EndChannel(channel);
    }
    // Each pass takes the first entry, so the loop ends only because ReleaseSoundNow takes the
    // sound off this list. The unit loop below relies on the same of ReleaseDSPNow.
    while (!ListEmpty(system.sounds))
        ReleaseSoundNow(*ListOwner<SoundImpl>(system.sounds.next));
    // Groups other than the master first; their units go with them.
    for (KitNode* n = system.groups.next; n != &system.groups;)
    {
        // Read before the release, which may destroy the node the loop stands on.
        KitNode* next = n->next;
        ChannelGroupImpl* group = ListOwner<ChannelGroupImpl>(n);
        if (group != system.master)
            ReleaseGroupNow(*group);
        n = next;
    }
    if (system.master != nullptr)
        ReleaseGroupNow(*system.master);
    while (!ListEmpty(system.dsps))
        ReleaseDSPNow(*ListOwner<DSPImpl>(system.dsps.next));
    system.outputUnit = nullptr;
    for (int i = 0; i < system.maxChannels; ++i)
    {
        FreeChannelSlot(system.channels[i]);
        // The slots were constructed in place inside one raw allocation, so their destructors are
        // called by hand before the memory is freed.
        system.channels[i].~ChannelImpl();
    }
    KitFree(system.channels, kMemoryNormal);
    system.channels = nullptr;
    system.maxChannels = 0;
    // These lists link nodes that lived inside the freed slots. Resetting them removes the
    // dangling links and drops any channel ends not yet delivered.
    ListInit(system.freeChannels);
    ListInit(system.endedChannels);
    KitFree(system.voiceOrder, kMemoryNormal);
    KitFree(system.mixScratch, kMemoryDSPBuffer);
    KitFree(system.voiceScratch, kMemoryDSPBuffer);
    KitFree(system.silence, kMemoryDSPBuffer);
    system.voiceOrder = nullptr;
    system.mixScratch = system.voiceScratch = system.silence = nullptr;
}
} // namespace

// Plain stereo and modes without a case of their own, such as the stereo matrix mode, get two
// channels.
int SpeakerModeChannels(int mode)
{
    switch (mode)
    {
    case kSpeakerMono:
        return 1;
    case kSpeakerQuad:
        return 4;
    case kSpeakerSurround:
        return 5;
    case kSpeaker5Point1:
        return 6;
    case kSpeaker7Point1:
        return 8;
    default:
        return 2;
    }
}

// Headless runs and runs with a WAV path report no drivers without starting SDL audio. Automatic
// selection then falls to the null output, and an explicit request for SDL output fails.
int CountDrivers(SystemImpl&)
{
    const HostConfigState& host = GetHostConfig();
    if (host.headless || host.wavPath[0] != '\0')
        return 0;
    return SDLDeviceCount();
}

// Settles the output type, opens it and sets clockDriven, which decides how the mixer thread paces
// itself. On failure it may leave something half open; init() calls CloseOutput for that.
// setDriver() also comes through here to reopen a device.
Result OpenOutput(SystemImpl& system)
{
    int type = system.outputType;
    const int drivers = CountDrivers(system);
    if (type == kOutputAutoDetect)
        type = drivers > 0 ? kOutputSDL : kOutputNoSound;
    const HostConfigState& host = GetHostConfig();
    if (type == kOutputSDL)
    {
        if (drivers == 0)
            return kErrOutputInit;
        SDL_AudioSpec want{}, have{};
        want.freq = system.rate;
        want.format = AUDIO_F32SYS;
        want.channels = (Uint8)system.outputChannels;
        // SDL's field is 16 bits wide; the limit equals the largest length setDSPBufferSize
        // accepts.
        want.samples = (Uint16)std::min<uint32_t>(system.bufferLength, 8192);
        // When the backend can't list its devices, SDLDeviceCount still reports one. The null name
        // then asks SDL for its default device.
        const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(system.driver, 0) : nullptr;
        // No changes allowed: SDL converts to whatever the device really takes.
        system.sdlDevice = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (system.sdlDevice == 0)
            return kErrOutputInit;
        // SDL opens devices paused, so playback has to be started. No callback was set in the
        // request, which is what lets the mixer thread use SDL_QueueAudio.
        SDL_PauseAudioDevice(system.sdlDevice, 0);
        system.clockDriven = false;
    }
    else if (type == kOutputNoSound || type == kOutputWavWriter)
    {
        // A host WAV path wins over the default name and makes the null output write a file as
        // well. Without one, only the WAV writer opens a file.
        const char* path = host.wavPath[0] != '\0' ? host.wavPath : (type == kOutputWavWriter ? "audiokit.wav" : nullptr);
        if (path != nullptr)
        {
            const Result result = OpenWavFile(system, path);
            if (result != kOK)
                return result;
        }
        system.clockDriven = true;
    }
    else
        return kErrOutputInit;
    system.activeOutput = type;
    return kOK;
}

// Handles a fully open, partly open or already closed output, since each resource is checked or
// reset by itself. The WAV sizes are patched while the descriptor is still open.
void CloseOutput(SystemImpl& system)
{
    if (system.sdlDevice != 0)
    {
        SDL_CloseAudioDevice(system.sdlDevice);
        system.sdlDevice = 0;
    }
    if (system.wavFile >= 0)
    {
        PatchWavHeader(system);
        ::close(system.wavFile);
        system.wavFile = -1;
    }
    KitFree(system.wavBlock, kMemoryNormal);
    system.wavBlock = nullptr;
}

// Brings both size fields up to date with the samples written so far: 4000 data bytes give 4036 at
// offset 4 and 4000 at offset 40. pwrite leaves the file position alone, so the next block is
// still appended at the end.
void PatchWavHeader(SystemImpl& system)
{
    if (system.wavFile < 0)
        return;
    // Both fields are 32 bits wide. The cap leaves room for the 36 header bytes, so the larger of
    // the two sizes can't wrap round.
    const uint64_t bytes = std::min<uint64_t>(system.wavBytes, 0xFFFFFFFFull - 36);
    uint8_t size[4];
    PutLE32(size, (uint32_t)(bytes + 36));
    (void)!::pwrite(system.wavFile, size, 4, 4);
    PutLE32(size, (uint32_t)bytes);
    (void)!::pwrite(system.wavFile, size, 4, 40);
}

// Converts one mixed block to 16-bit samples and appends it; without a WAV file it does nothing.
// frames must not exceed bufferLength, the size wavBlock was allocated for.
void WriteOutputBlock(SystemImpl& system, const float* samples, uint32_t frames)
{
    if (system.wavFile < 0)
        return;
    const size_t values = (size_t)frames * (size_t)system.outputChannels;
    for (size_t i = 0; i < values; ++i)
    {
        const float v = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
        // The cast cuts towards zero, so half a step is added away from zero first to round to the
        // nearest: 0.5 scales to 16383.5 and becomes 16384, and -0.5 becomes -16384. Full scale
        // gives 32767 and -32767.
        system.wavBlock[i] = (int16_t)(v < 0.0f ? v - 0.5f : v + 0.5f);
    }
    if (WriteAll(system.wavFile, system.wavBlock, values * sizeof(int16_t)))
        system.wavBytes += values * sizeof(int16_t);
}

void StartMixer(SystemImpl& system)
{
    // StopMixer leaves the flag set, so it has to be cleared before a new thread starts or that
    // thread would quit at once.
    system.mixerQuit.store(false);
    system.mixerThread.Start(&MixerThreadMain, &system, "AudioKitMixer");
}

// Wakes both sides, the mixer thread in its sleep and callers waiting in CatchUpToClock, then
// joins. mixerMutex is let go before the join because the thread needs it to finish its pass. The
// caller must not hold the system lock either, as the thread may be waiting for it to mix a block.
void StopMixer(SystemImpl& system)
{
    system.mixerMutex.Lock();
    system.mixerQuit.store(true);
    system.mixerWake.Broadcast();
    system.mixerDone.Broadcast();
    system.mixerMutex.Unlock();
    system.mixerThread.Join();
    system.mixerThreadId.store(pthread_t{});
}

// Returns once the samples due now are mixed, or early when the mixer is stopping. Either the
// caller mixes them itself under the system lock, or it raises the request and waits for the mixer
// thread. On the waiting path the caller must not hold the system lock, since the mixer needs it
// to make progress.
void CatchUpToClock(SystemImpl& system)
{
    const uint64_t target = SamplesDue(system);
    if (system.samplesMixed.load() >= target)
        return;
    if (system.mixOnCaller.load(std::memory_order_relaxed) && system.mixerThread.started &&
        !system.mixerQuit.load())
    {
        LockSystem(system);
        while (system.samplesMixed.load() < target)
            MixNextBlock(system, target);
        UnlockSystem(system);
        return;
    }
    system.mixerMutex.Lock();
    // The request only ever rises here, so a caller with an earlier target can't take back what
    // another thread is waiting for.
    if (system.requestedSamples.load() < target)
        system.requestedSamples.store(target);
    system.mixerWake.Broadcast();
    // The conditions are tested again after each wake, because the broadcast goes to all waiters
    // and also comes when the mixer stops.
    while (system.samplesMixed.load() < target && !system.mixerQuit.load() && system.mixerThread.started)
        system.mixerDone.WaitFor(system.mixerMutex, 50000000ull);
    system.mixerMutex.Unlock();
}

Result System_Create(System** system)
{
    if (system == nullptr)
        return kErrInvalidParam;
    *system = nullptr;
    SystemImpl* made = KitNew<SystemImpl>(kMemoryNormal);
    if (made == nullptr)
        return kErrMemory;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive, so a thread that already holds the lock can take it again instead of blocking on
    // itself.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&made->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    // The lists are circular and an empty one points at its own head, so each must be set up
    // before anything walks or adds to it.
    ListInit(made->freeChannels);
    ListInit(made->endedChannels);
    ListInit(made->groups);
    ListInit(made->dsps);
    ListInit(made->sounds);
    ListInit(made->loaderQueue);
    ListInit(made->streamSounds);
    *system = made;
    return kOK;
}

// Closes a running system first, while its lock still exists, then destroys the lock and the
// object. The handle is invalid afterwards.
Result System::release()
{
    SystemImpl* system = Impl(this);
    if (system->initialized)
        close();
    pthread_mutex_destroy(&system->lock);
    KitDelete(system, kMemoryNormal);
    return kOK;
}

Result System::setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                             FileSeekCallback seek, void* asyncRead, void* asyncCancel, int)
{
    SystemImpl* system = Impl(this);
    // Asynchronous reads are not offered.
    if (asyncRead != nullptr || asyncCancel != nullptr)
        return kErrUnsupported;
    // A custom open needs the other three callbacks with it. A null open is accepted whatever the
    // others are.
    if (open != nullptr && (read == nullptr || seek == nullptr || close == nullptr))
        return kErrInvalidParam;
    KitScope scope(system);
    system->fileOpen = open;
    system->fileClose = close;
    system->fileRead = read;
    system->fileSeek = seek;
    return kOK;
}

Result System::setOutput(int output)
{
    SystemImpl* system = Impl(this);
    if (output != kOutputAutoDetect && output != kOutputNoSound && output != kOutputWavWriter && output != kOutputSDL)
        return kErrInvalidParam;
    KitScope scope(system);
    if (system->initialized)
        return kErrInitialized;
    system->outputType = output;
    return kOK;
}

// Before init() this is the requested type, which may still be automatic; afterwards it is the
// type OpenOutput settled on.
Result System::getOutput(int* output)
{
    SystemImpl* system = Impl(this);
    if (output == nullptr)
        return kErrInvalidParam;
    KitScope scope(system);
    *output = system->initialized ? system->activeOutput : system->outputType;
    return kOK;
}

Result System::getNumDrivers(int* count)
{
    SystemImpl* system = Impl(this);
    if (count == nullptr)
        return kErrInvalidParam;
    KitScope scope(system);
    *count = CountDrivers(*system);
    return kOK;
}

Result System::getDriverInfo(int id, char* name, int nameLength)
{
    SystemImpl* system = Impl(this);
    if (name == nullptr || nameLength <= 0)
        return kErrInvalidParam;
    KitScope scope(system);
    const int drivers = CountDrivers(*system);
    // Driver 0 is valid even when there are no devices, and is then described as "No sound".
    if (id < 0 || id >= std::max(drivers, 1))
        return kErrInvalidParam;
    const char* text = drivers == 0 ? "No sound" : SDL_GetAudioDeviceName(id, 0);
    // The copy stops one short of the buffer and the terminator is set by hand, so long names are
    // cut: with nameLength 8, "No sound" comes back as "No soun".
    std::strncpy(name, text != nullptr ? text : "Default device", (size_t)nameLength - 1);
    name[nameLength - 1] = '\0';
    return kOK;
}

Result System::getDriver(int* driver)
{
    SystemImpl* system = Impl(this);
    if (driver == nullptr)
        return kErrInvalidParam;
    KitScope scope(system);
    *driver = system->driver;
    return kOK;
}

// Unlike the two driver queries, this refuses 0 as well when there are no drivers. The index is
// stored before the reopen because OpenOutput reads it from the system.
Result System::setDriver(int driver)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    const int drivers = CountDrivers(*system);
    if (driver < 0 || driver >= drivers)
        return kErrInvalidParam;
    system->driver = driver;
    if (system->initialized && system->sdlDevice != 0)
    {
        SDL_CloseAudioDevice(system->sdlDevice);
        system->sdlDevice = 0;
        return OpenOutput(*system);
    }
    return kOK;
}

Result System::getDriverCaps(int id, uint32_t* caps, int* controlPanelRate, int* controlPanelSpeakerMode)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    const int drivers = CountDrivers(*system);
    // Without a device the null output answers for driver 0.
    if (id < 0 || id >= std::max(drivers, 1))
        return kErrInvalidParam;
    if (caps != nullptr)
        *caps = drivers > 0 ? 1u : 0u;
    if (controlPanelRate != nullptr)
        *controlPanelRate = 48000;
    if (controlPanelSpeakerMode != nullptr)
        *controlPanelSpeakerMode = kSpeakerStereo;
    return kOK;
}

Result System::setSpeakerMode(int mode)
{
    SystemImpl* system = Impl(this);
    if (mode < kSpeakerMono || mode > kSpeakerStereoMatrix)
        return kErrInvalidParam;
    KitScope scope(system);
    if (system->initialized)
        return kErrInitialized;
    system->speakerMode = mode;
    // Replaces a channel count set earlier through setSoftwareFormat, so the later of the two
    // calls decides.
    system->outputChannels = SpeakerModeChannels(mode);
    return kOK;
}

Result System::getSpeakerMode(int* mode)
{
    SystemImpl* system = Impl(this);
    if (mode == nullptr)
        return kErrInvalidParam;
    KitScope scope(system);
    *mode = system->speakerMode;
    return kOK;
}

Result System::setDSPBufferSize(uint32_t length, int count)
{
    SystemImpl* system = Impl(this);
    if (length < 64 || length > 8192 || count < 2 || count > 16)
        return kErrInvalidParam;
    KitScope scope(system);
    if (system->initialized)
        return kErrInitialized;
    system->bufferLength = length;
    system->bufferCount = count;
    return kOK;
}

Result System::getDSPBufferSize(uint32_t* length, int* count)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    if (length != nullptr)
        *length = system->bufferLength;
    if (count != nullptr)
        *count = system->bufferCount;
    return kOK;
}

Result System::setSoftwareFormat(int rate, int format, int numOutputChannels, int maxInputChannels,
                                 int resampleMethod)
{
    SystemImpl* system = Impl(this);
    if (rate < 8000 || rate > 192000 || format < kFormatPCM8 || format > kFormatPCMFloat || numOutputChannels < 0 ||
        numOutputChannels > 8 || maxInputChannels < 0 || maxInputChannels > 8 || resampleMethod < 0 ||
        resampleMethod > 4)
        return kErrInvalidParam;
    KitScope scope(system);
    if (system->initialized)
        return kErrInitialized;
    system->rate = rate;
    system->format = format;
    // Zero means "take it from the speaker mode": after choosing 5.1, passing 0 gives 6 channels.
    // The upper limit of 8 matches the room per frame in the mix buffers that init() allocates.
    system->outputChannels = numOutputChannels != 0 ? numOutputChannels : SpeakerModeChannels(system->speakerMode);
    system->maxInputChannels = maxInputChannels != 0 ? maxInputChannels : 8;
    system->resampleMethod = resampleMethod;
    return kOK;
}

Result System::getSoftwareFormat(int* rate, int* format, int* numOutputChannels, int* maxInputChannels,
                                 int* resampleMethod, int* bits)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    if (rate != nullptr)
        *rate = system->rate;
    if (format != nullptr)
        *format = system->format;
    if (numOutputChannels != nullptr)
        *numOutputChannels = system->outputChannels;
    if (maxInputChannels != nullptr)
        *maxInputChannels = system->maxInputChannels;
    if (resampleMethod != nullptr)
        *resampleMethod = system->resampleMethod;
    // A fixed answer that doesn't follow the stored format: the mix itself is made of 32-bit
    // floats.
    if (bits != nullptr)
        *bits = 32;
    return kOK;
}

Result System::setSoftwareChannels(int count)
{
    SystemImpl* system = Impl(this);
    if (count < 0 || count > 4096)
        return kErrInvalidParam;
    KitScope scope(system);
    if (system->initialized)
        return kErrInitialized;
    system->softwareChannels = count;
    return kOK;
}

Result System::getSoftwareChannels(int* count)
{
    SystemImpl* system = Impl(this);
    if (count == nullptr)
        return kErrInvalidParam;
    KitScope scope(system);
    *count = system->softwareChannels;
    return kOK;
}

Result System::setStreamBufferSize(uint32_t size, uint32_t unit)
{
    SystemImpl* system = Impl(this);
    if (size == 0 || (unit != kTimeUnitMS && unit != kTimeUnitPCM && unit != kTimeUnitPCMBytes && unit != 8))
        return kErrInvalidParam;
    KitScope scope(system);
    system->streamBufferSize = size;
    return kOK;
}

// Builds everything under the lock, in the order the parts depend on each other, and undoes it on
// failure so the system can be set up again. The inner scope ends before the threads start, so
// they don't begin life waiting for this call's lock.
Result System::init(int maxChannels, uint32_t, void*)
{
    SystemImpl* system = Impl(this);
    if (maxChannels < 1 || maxChannels > 4095)
        return kErrInvalidParam;
    {
        KitScope scope(system);
        if (system->initialized)
            return kErrInitialized;
        if (system->outputChannels <= 0)
            system->outputChannels = SpeakerModeChannels(system->speakerMode);
        system->channels = static_cast<ChannelImpl*>(KitAlloc(sizeof(ChannelImpl) * (size_t)maxChannels, kMemoryNormal));
        system->voiceOrder =
            static_cast<ChannelImpl**>(KitAlloc(sizeof(ChannelImpl*) * (size_t)maxChannels, kMemoryNormal));
        // Room for 8 channels whatever outputChannels says, so the size holds for every allowed
        // channel count.
        const size_t block = (size_t)system->bufferLength * 8;
        system->mixScratch = static_cast<float*>(KitAllocZero(block * sizeof(float), kMemoryDSPBuffer));
        system->voiceScratch = static_cast<float*>(KitAllocZero(block * sizeof(float), kMemoryDSPBuffer));
        system->silence = static_cast<float*>(KitAllocZero(block * sizeof(float), kMemoryDSPBuffer));
        if (system->channels == nullptr || system->voiceOrder == nullptr || system->mixScratch == nullptr ||
            system->voiceScratch == nullptr || system->silence == nullptr)
        {
            // The slots are still raw memory here, so the array is freed directly and no
            // destructor may run on it.
            KitFree(system->channels, kMemoryNormal);
            system->channels = nullptr;
            ReleaseEverything(*system);
            return kErrMemory;
        }
        for (int i = 0; i < maxChannels; ++i)
            InitChannelSlot(*system, *new (&system->channels[i]) ChannelImpl(), i);
        // Set only once every slot is constructed, because ReleaseEverything destroys exactly this
        // many.
        system->maxChannels = maxChannels;
        system->outputUnit = NewDSP(*system, kDSPKindOutput);
        if (system->outputUnit != nullptr)
            std::strncpy(system->outputUnit->description.name, "Output", sizeof(system->outputUnit->description.name) - 1);
        system->master = system->outputUnit != nullptr ? NewGroup(*system, "master") : nullptr;
        // One test covers both failures, as the master is left null when the output unit could not
        // be made.
        if (system->master == nullptr)
        {
            ReleaseEverything(*system);
            return kErrMemory;
        }
        RebuildChain(*system->master);
        const Result opened = OpenOutput(*system);
        if (opened != kOK)
        {
            CloseOutput(*system);
            ReleaseEverything(*system);
            return opened;
        }
        const HostConfigState& host = GetHostConfig();
        system->clock = host.clock;
        // Taken after the clock is chosen, so the origin and later readings come from the same
        // clock. Time spent opening the output isn't counted as samples due.
        system->clockOrigin = ClockNow(*system);
        system->samplesMixed.store(0);
        system->requestedSamples.store(0);
        system->dspClock.store(0);
        system->lastDeviceCount = gSDLAudioStarted ? SDL_GetNumAudioDevices(0) : -1;
        system->initialized = true;
    }
    StartStreamThreads(*system);
    StartMixer(*system);
    return kOK;
}

// The threads stop before the lock is taken, since joining them while holding it could deadlock,
// and before the objects they use are released. The settings are kept, so init() may be called
// again.
Result System::close()
{
    SystemImpl* system = Impl(this);
    if (!system->initialized)
        return kErrUninitialized;
    StopMixer(*system);
    StopStreamThreads(*system);
    LockSystem(*system);
    system->initialized = false;
    CloseOutput(*system);
    ReleaseEverything(*system);
    system->clockDriven = false;
    UnlockSystem(*system);
    return kOK;
}

// The regular call from the caller's thread: it updates 3D channels, delivers finished channels,
// reports device changes and refreshes the WAV header.
Result System::update()
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    if (!system->initialized)
        return kErrUninitialized;
    UpdateChannels3D(*system);
    // The ends the mixer found, told here on the caller's thread.
    while (!ListEmpty(system->endedChannels))
        DeliverChannelEnd(*system, *ListOwner<ChannelImpl>(system->endedChannels.next));
    if (gSDLAudioStarted && system->systemCallback != nullptr)
    {
        const int devices = SDL_GetNumAudioDevices(0);
        // A last count of -1 means there was no list to compare with, so going from -1 to 2 is
        // silent while 2 to 3 is reported. The new count is stored before the callback runs, so a
        // nested update() doesn't report the same change again.
        const bool changed = system->lastDeviceCount >= 0 && devices != system->lastDeviceCount;
        system->lastDeviceCount = devices;
        if (changed)
            system->systemCallback(system, kSystemCallbackDeviceListChanged, nullptr, nullptr);
    }
    // Keeps the sizes current while running, so the file's header covers the samples written so
    // far even if close() is never reached.
    PatchWavHeader(*system);
    return kOK;
}

Result System::setMixOnCallingThread(bool on)
{
    // An atomic flag that stands alone, so no lock is taken; CatchUpToClock reads it on its next
    // call.
    Impl(this)->mixOnCaller.store(on, std::memory_order_relaxed);
    return kOK;
}

Result System::setCallback(SystemCallback callback)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    system->systemCallback = callback;
    return kOK;
}

Result System::set3DRolloffCallback(RolloffCallback callback)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    system->rolloffCallback = callback;
    return kOK;
}

Result System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    SystemImpl* system = Impl(this);
    // The negated comparisons also reject NaN, for which every comparison is false. Infinity
    // passes them and is caught by isfinite. A distance factor of zero is refused, while the two
    // scales may be zero.
    if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f) || !std::isfinite(dopplerScale) ||
        !std::isfinite(distanceFactor) || !std::isfinite(rolloffScale))
        return kErrInvalidParam;
    KitScope scope(system);
    system->dopplerScale = dopplerScale;
    system->distanceFactor = distanceFactor;
    system->rolloffScale = rolloffScale;
    return kOK;
}

Result System::get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    if (dopplerScale != nullptr)
        *dopplerScale = system->dopplerScale;
    if (distanceFactor != nullptr)
        *distanceFactor = system->distanceFactor;
    if (rolloffScale != nullptr)
        *rolloffScale = system->rolloffScale;
    return kOK;
}

Result System::set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                       const Vector* forward, const Vector* up)
{
    SystemImpl* system = Impl(this);
    if (listener != 0)
        return kErrInvalidParam;
    // All four vectors are checked before any is stored, so a refused call leaves the listener as
    // it was. A null vector passes and keeps its current value.
    auto finite = [](const Vector* v)
    { return v == nullptr || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z)); };
    if (!finite(position) || !finite(velocity) || !finite(forward) || !finite(up))
        return kErrInvalidParam;
    KitScope scope(system);
    if (position != nullptr)
        system->listenerPosition = *position;
    if (velocity != nullptr)
        system->listenerVelocity = *velocity;
    if (forward != nullptr)
        system->listenerForward = *forward;
    if (up != nullptr)
        system->listenerUp = *up;
    return kOK;
}

Result System::get3DListenerAttributes(int listener, Vector* position, Vector* velocity, Vector* forward,
                                       Vector* up)
{
    SystemImpl* system = Impl(this);
    if (listener != 0)
        return kErrInvalidParam;
    KitScope scope(system);
    if (position != nullptr)
        *position = system->listenerPosition;
    if (velocity != nullptr)
        *velocity = system->listenerVelocity;
    if (forward != nullptr)
        *forward = system->listenerForward;
    if (up != nullptr)
        *up = system->listenerUp;
    return kOK;
}

Result System::getDSPClock(uint32_t* high, uint32_t* low)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    // Read once, so both halves come from the same value even if the clock moves on: 0x100000005
    // gives high 1 and low 5.
    const uint64_t clock = system->dspClock.load();
    if (high != nullptr)
        *high = (uint32_t)(clock >> 32);
    if (low != nullptr)
        *low = (uint32_t)clock;
    return kOK;
}

Result System::setUserData(void* userData)
{
    SystemImpl* system = Impl(this);
    KitScope scope(system);
    system->userData = userData;
    return kOK;
}

Result System::getUserData(void** userData)
{
    SystemImpl* system = Impl(this);
    if (userData == nullptr)
        return kErrInvalidParam;
    KitScope scope(system);
    *userData = system->userData;
    return kOK;
}
} // namespace AudioKit
