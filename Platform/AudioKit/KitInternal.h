#pragma once
// The kit's own objects behind the public classes. Every field here is guarded by the system's lock
// unless its comment says otherwise.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include <pthread.h>

#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/AudioKitHost.h"

struct OggVorbis_File;
struct SRC_STATE_tag;

namespace AudioKit
{
// ---- memory: every block of the kit goes through Memory_Initialize's callbacks.
void* KitAlloc(size_t size, uint32_t type);
void KitFree(void* pointer, uint32_t type);
// Zeroed.
void* KitAllocZero(size_t size, uint32_t type);
template <class T, class... Args> T* KitNew(uint32_t type, Args&&... args)
{
    void* memory = KitAlloc(sizeof(T), type);
    return memory != nullptr ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
template <class T> void KitDelete(T* object, uint32_t type)
{
    if (object == nullptr)
        return;
    object->~T();
    KitFree(object, type);
}
// A copy of the text; null for null.
char* KitStrDup(const char* text, uint32_t type);

// ---- threads
class KitMutex
{
public:
    KitMutex();
    ~KitMutex();
    void Lock() { pthread_mutex_lock(&m_Mutex); }
    void Unlock() { pthread_mutex_unlock(&m_Mutex); }
    pthread_mutex_t* Native() { return &m_Mutex; }

private:
    pthread_mutex_t m_Mutex;
};
class KitCondition
{
public:
    KitCondition();
    ~KitCondition();
    void Wait(KitMutex& mutex) { pthread_cond_wait(&m_Cond, mutex.Native()); }
    // False on time-out.
    bool WaitFor(KitMutex& mutex, uint64_t nanoseconds);
    void Signal() { pthread_cond_signal(&m_Cond); }
    void Broadcast() { pthread_cond_broadcast(&m_Cond); }

private:
    pthread_cond_t m_Cond;
};
struct KitThread
{
    pthread_t thread{};
    bool started = false;
    bool Start(void* (*entry)(void*), void* argument, const char* name);
    void Join();
};
uint64_t MonotonicNanoseconds();

// ---- intrusive lists: circular, the head is a node without owner.
struct KitNode
{
    KitNode* prev = nullptr;
    KitNode* next = nullptr;
    void* owner = nullptr;
    bool IsLinked() const { return prev != nullptr; }
};
inline void ListInit(KitNode& head)
{
    head.prev = head.next = &head;
}
inline bool ListEmpty(const KitNode& head)
{
    return head.next == &head;
}
inline void ListUnlink(KitNode& node)
{
    if (!node.IsLinked())
        return;
    node.prev->next = node.next;
    node.next->prev = node.prev;
    node.prev = node.next = nullptr;
}
inline void ListInsertBefore(KitNode& where, KitNode& node)
{
    ListUnlink(node);
    node.prev = where.prev;
    node.next = &where;
    where.prev->next = &node;
    where.prev = &node;
}
inline void ListPushBack(KitNode& head, KitNode& node)
{
    ListInsertBefore(head, node);
}
inline int ListCount(const KitNode& head)
{
    int count = 0;
    for (const KitNode* n = head.next; n != &head; n = n->next)
        ++count;
    return count;
}
template <class T> T* ListOwner(KitNode* node)
{
    return static_cast<T*>(node->owner);
}

struct SystemImpl;
struct SoundImpl;
struct ChannelImpl;
struct ChannelGroupImpl;
struct DSPImpl;

// ---- bytes of one sound: a range of a file through the file callbacks, or a block in memory.
struct ByteSource
{
    SystemImpl* system = nullptr;
    // File: the handle and the callbacks that read it.
    void* handle = nullptr;
    void* fileUserData = nullptr;
    FileCloseCallback close = nullptr;
    FileReadCallback read = nullptr;
    FileSeekCallback seek = nullptr;
    // Memory.
    const uint8_t* memory = nullptr;
    // The range: [base, base + length) of the file or memory block; position is relative to base.
    uint32_t base = 0;
    uint32_t length = 0;
    uint32_t position = 0;
    // The file's own position, when known.
    uint32_t filePosition = UINT32_MAX;

    // Bytes read (never past the range).
    uint32_t Read(void* destination, uint32_t size);
    bool Seek(uint32_t position);
    void Close();
};

// Opens the named file through the system's file callbacks (or the sound's own) and checks the range
// against its size. 23 when it cannot be opened, 25 when the range does not lie inside the file.
Result OpenByteSource(SystemImpl& system, const char* name, const CreateSoundExInfo* exInfo, ByteSource& out);

enum DecoderKind : int
{
    kDecoderNone = 0,
    kDecoderWav = 1,
    kDecoderVorbis = 2,
};

// One open decoding of a sound's bytes. Frames are interleaved floats.
struct Decoder
{
    int kind = kDecoderNone;
    ByteSource source;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    int soundFormat = kFormatNone;
    uint64_t frames = 0;
    uint64_t position = 0;
    // WAV
    uint32_t dataOffset = 0;
    uint32_t bytesPerFrame = 0;
    bool floatSamples = false;
    // Vorbis
    OggVorbis_File* vorbis = nullptr;

    // Reads the header, checks it against the bytes (25 on any disagreement). Takes the source. Nothing
    // is decoded: an Ogg stream's frames are only the claim of its last page, which the holders check
    // against what really decodes (a sample as it decodes, a stream and a compressed sample as they play).
    Result Open(ByteSource& bytes);
    // Frames read, forward from position, never past frames. Fewer at the end of the data.
    int64_t Read(float* destination, int64_t frames);
    // Where an Ogg stream's data really ended, when a read found it short of the claim; -1 before.
    int64_t endFound = -1;
    bool Seek(uint64_t frame);
    void Close();
};

// A way of reading frames forward from a frame index: -1 on failure.
struct FrameReader
{
    virtual int64_t Read(int64_t first, int64_t count, float* destination) = 0;

protected:
    ~FrameReader() = default;
};
// Frames in play order (direction 1 or -1, looping over [loopStart, loopEnd] or not) from position,
// which moves on. ended: the sound ran out without a loop. A null destination only moves the position.
int64_t ReadInPlayOrder(FrameReader& reader, int channels, int64_t length, int64_t& position, int direction,
                        bool loop, int64_t loopStart, int64_t loopEnd, float* destination, int64_t frames,
                        bool& ended);
void SkipInPlayOrder(FrameReader& reader, int64_t length, int64_t& position, int direction, bool loop,
                     int64_t loopStart, int64_t loopEnd, int64_t frames, bool& ended);

// ---- DSP graph
struct ConnectionImpl : DSPConnection
{
    DSPImpl* input = nullptr;
    DSPImpl* output = nullptr;
    float mix = 1.0f;
    KitNode inNode;  // in output's list of inputs
    KitNode outNode; // in input's list of outputs
    // Made by a group for its chain; rebuilt when the chain changes.
    bool chainEdge = false;
    // Part of its channel; never freed on its own.
    bool embedded = false;
};

enum DSPKind : int
{
    kDSPKindCustom = 0,
    kDSPKindMixer = 1,
    kDSPKindLowPass = 3,
    kDSPKindGroupUnit = 100,
    kDSPKindChannelHead = 101,
    kDSPKindOutput = 102,
};

struct LowPassState
{
    float cutoff = 5000.0f;
    float resonance = 1.0f;
    // Biquad coefficients for the rate they were made for.
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1[8] = {};
    float z2[8] = {};
    int rate = 0;
};

struct DSPImpl : DSP
{
    SystemImpl* system = nullptr;
    int kind = kDSPKindCustom;
    DSPDescription description{};
    DSPState state{};
    void* userData = nullptr;
    bool bypass = false;
    bool active = true;
    KitNode inputs;
    KitNode outputs;
    // The group whose chain holds the unit.
    ChannelGroupImpl* chainGroup = nullptr;
    KitNode chainNode;
    KitNode systemNode;
    // length x channels each; the mixer's scratch (the mixer thread only).
    float* inBuffer = nullptr;
    float* outBuffer = nullptr;
    uint64_t stamp = UINT64_MAX;
    bool visiting = false;
    float* lastOut = nullptr;
    // The last mix left lastOut all +0 (nothing reached the unit): its parents skip adding it.
    bool lastSilent = false;
    // The leading values of inBuffer known to be +0, so that a silent unit is not cleared again.
    size_t zeroValues = 0;
    float* parameters = nullptr;
    LowPassState lowPass;
    // A channel head: its channel. A unit that a channel plays: that channel.
    ChannelImpl* channel = nullptr;
    ChannelImpl* playedBy = nullptr;
    bool released = false;
};

struct ChannelGroupImpl : ChannelGroup
{
    SystemImpl* system = nullptr;
    char* name = nullptr;
    ChannelGroupImpl* parent = nullptr;
    KitNode children;
    KitNode childNode;
    KitNode channels;
    KitNode chain;
    KitNode systemNode;
    DSPImpl* unit = nullptr;
    float volume = 1.0f;
    float pitch = 1.0f;
    bool mute = false;
    bool paused = false;
    void* userData = nullptr;
};

// The decoded frames of a stream, between the stream thread and the mixer.
struct StreamState
{
    KitMutex mutex;
    KitCondition filled;
    Decoder decoder;
    float* ring = nullptr;
    uint32_t ringFrames = 0;
    uint64_t readIndex = 0;
    uint64_t writeIndex = 0;
    // A request of the mixer or the API: the stream thread starts again from it.
    uint32_t generation = 0;
    uint32_t filledGeneration = UINT32_MAX;
    int64_t requestPosition = 0;
    int requestDirection = 1;
    bool requestLoop = false;
    int64_t loopStart = 0;
    int64_t loopEnd = 0;
    // Where the data really ended, once the stream thread found it short of the claim; -1 before.
    int64_t foundFrames = -1;
    // The stream thread's reading position and state for its generation, and its copies of the length
    // and the loop points.
    int64_t producerFrames = 0;
    int64_t producerLoopStart = 0;
    int64_t producerLoopEnd = 0;
    int64_t producerPosition = 0;
    int producerDirection = 1;
    bool producerLoop = false;
    bool endReached = false;
    bool failed = false;
    // The stream thread decodes for it (guarded by the system's stream mutex).
    bool busy = false;
    float* scratch = nullptr;
    uint32_t scratchFrames = 0;
};

struct SoundImpl : Sound
{
    SystemImpl* system = nullptr;
    char* name = nullptr;
    Mode mode = 0;
    std::atomic<int> openState{kOpenStateLoading};
    Result openResult = kOK;
    int type = kSoundTypeUnknown;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    int soundFormat = kFormatNone;
    uint64_t frames = 0;
    // kModeCreateSample: the decoded frames.
    float* samples = nullptr;
    // kModeCreateSample at a rate other than the output's: the same frames converted once, at load, to
    // the output's rate with the voices' own converter (null when not prepared). A voice that plays the
    // sound at its own rate (pitch 1) adds these into the mix instead of converting as it plays.
    float* outputSamples = nullptr;
    uint64_t outputFrames = 0;
    int outputRate = 0;
    int outputMethod = -1;
    // The frames a looping voice plays around the loop point, converted across it: seamFrames before the
    // loop's end, then seamFrames from the loop's start, as converting on through the loop gives them.
    // Kept in the same block as outputSamples; seamReady while they hold the sound's current loop.
    float* seamSamples = nullptr;
    int64_t seamFrames = 0;
    bool seamReady = false;
    // kModeCreateCompressedSample: the encoded bytes.
    uint8_t* encoded = nullptr;
    uint32_t encodedSize = 0;
    // kModeCreateStream.
    StreamState* stream = nullptr;
    int64_t loopStart = 0;
    int64_t loopEnd = -1;
    float defaultFrequency = 0.0f;
    float defaultVolume = 1.0f;
    float defaultPan = 0.0f;
    int defaultPriority = 128;
    void* userData = nullptr;
    // What the loader needs for a non-blocking open.
    CreateSoundExInfo exInfo{};
    bool hasExInfo = false;
    KitNode systemNode;
    KitNode loaderNode;
    KitNode streamNode;
    int playingChannels = 0;
};

enum ChannelState : int
{
    kChannelFree = 0,
    kChannelPlaying = 1,
    // Ended in the mixer; its notification waits for the next update.
    kChannelEnded = 2,
};

struct ChannelImpl : Channel
{
    SystemImpl* system = nullptr;
    int index = 0;
    int state = kChannelFree;
    SoundImpl* sound = nullptr;
    DSPImpl* sourceDSP = nullptr;
    DSPImpl head;
    ConnectionImpl headConnection;
    ConnectionImpl sourceConnection;
    ChannelGroupImpl* group = nullptr;
    KitNode groupNode;
    KitNode pendingNode;
    ChannelCallback callback = nullptr;
    void* userData = nullptr;
    bool paused = false;
    bool mute = false;
    float volume = 1.0f;
    float frequency = 0.0f;
    float pan = 0.0f;
    int priority = 128;
    Mode mode = 0;
    uint64_t delay[4] = {};
    bool hasDelay[4] = {};
    Vector position3D{0, 0, 0};
    Vector velocity3D{0, 0, 0};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float dopplerLevel = 1.0f;
    float panLevel3D = 1.0f;
    float spread = 0.0f;
    ReverbChannelProperties reverb{0, 0, 0, nullptr};
    // The 3D result of the last System::update (attenuation, pan, pitch factor).
    float attenuation3D = 1.0f;
    float pan3D = 0.0f;
    float doppler3D = 1.0f;
    // Playback.
    int64_t playPosition = 0;
    int direction = 1;
    bool endOfSound = false;
    bool isVirtual = false;
    // A voice's own decoder (compressed samples).
    Decoder* decoder = nullptr;
    // libsamplerate for pitch; its feed block.
    SRC_STATE_tag* resampler = nullptr;
    int resamplerChannels = 0;
    int resamplerMethod = -1;
    float* feed = nullptr;
    bool resamplerPrimed = false;
    // The feed reached the sound's end; the converter still gives out what it holds before the voice ends.
    bool feedEnded = false;
    // The stream generation the voice reads.
    uint32_t streamGeneration = 0;
    // While the voice reads its sound's frames at the output's rate: its position there (playPosition
    // then follows it, in the sound's own frames); -1 otherwise. Whatever moves playPosition resets it.
    int64_t outputPosition = -1;
    // A looping voice on prepared frames came to its loop's start by turning at its end.
    bool outputWrapped = false;
};

struct HostConfigState
{
    bool headless = false;
    char wavPath[4096] = {};
    HostClock clock = nullptr;
};
HostConfigState& GetHostConfig();

struct SystemImpl : System
{
    // Guards every object of the system; the mixer thread holds it for each block.
    pthread_mutex_t lock;
    std::atomic<pthread_t> lockOwner{};
    std::atomic<int> lockDepth{0};

    bool initialized = false;
    int outputType = kOutputAutoDetect;
    int activeOutput = kOutputNoSound;
    int driver = 0;
    int speakerMode = kSpeakerStereo;
    uint32_t bufferLength = 1024;
    int bufferCount = 4;
    int rate = 48000;
    int format = kFormatPCMFloat;
    int outputChannels = 2;
    int maxInputChannels = 8;
    int resampleMethod = 2;
    int softwareChannels = 64;
    uint32_t streamBufferSize = 16384;
    int maxChannels = 0;
    void* userData = nullptr;
    FileOpenCallback fileOpen = nullptr;
    FileCloseCallback fileClose = nullptr;
    FileReadCallback fileRead = nullptr;
    FileSeekCallback fileSeek = nullptr;
    SystemCallback systemCallback = nullptr;
    RolloffCallback rolloffCallback = nullptr;
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    Vector listenerPosition{0, 0, 0};
    Vector listenerVelocity{0, 0, 0};
    Vector listenerForward{0, 0, 1};
    Vector listenerUp{0, 1, 0};

    ChannelImpl* channels = nullptr;
    KitNode freeChannels;
    KitNode endedChannels;
    ChannelImpl** deliverScratch = nullptr;
    ChannelGroupImpl* master = nullptr;
    DSPImpl* outputUnit = nullptr;
    KitNode groups;
    KitNode dsps;
    KitNode sounds;
    float* mixScratch = nullptr;
    float* silence = nullptr;
    ChannelImpl** voiceOrder = nullptr;
    float* voiceScratch = nullptr;
    float* sendBuffer = nullptr;
    uint32_t voiceScratchFrames = 0;

    // The DSP clock in output samples; written by the mixer under the lock.
    std::atomic<uint64_t> dspClock{0};
    uint64_t mixStamp = 0;

    // The mixer thread.
    KitThread mixerThread;
    KitMutex mixerMutex;
    KitCondition mixerWake;
    KitCondition mixerDone;
    std::atomic<bool> mixerQuit{false};
    std::atomic<pthread_t> mixerThreadId{};
    // Clock-driven outputs: the clock's origin and the samples mixed since.
    bool clockDriven = false;
    uint64_t clockOrigin = 0;
    std::atomic<uint64_t> samplesMixed{0};
    std::atomic<uint64_t> requestedSamples{0};
    // A catch-up before an object call mixes on the calling thread instead of waiting for the mixer's.
    std::atomic<bool> mixOnCaller{false};
    HostClock clock = nullptr;
    // Outputs.
    uint32_t sdlDevice = 0;
    int wavFile = -1;
    uint64_t wavBytes = 0;
    int16_t* wavBlock = nullptr;
    int lastDeviceCount = -1;

    // The stream and loader threads.
    KitThread streamThread;
    KitMutex streamMutex;
    KitCondition streamWake;
    KitCondition streamIdle;
    KitNode streamSounds;
    std::atomic<bool> streamQuit{false};
    KitThread loaderThread;
    KitMutex loaderMutex;
    KitCondition loaderWake;
    KitCondition loaderDone;
    KitNode loaderQueue;
    std::atomic<bool> loaderQuit{false};
    SoundImpl* loading = nullptr;
};

inline SystemImpl* Impl(System* s)
{
    return static_cast<SystemImpl*>(s);
}
inline SoundImpl* Impl(Sound* s)
{
    return static_cast<SoundImpl*>(s);
}
inline ChannelImpl* Impl(Channel* c)
{
    return static_cast<ChannelImpl*>(c);
}
inline ChannelGroupImpl* Impl(ChannelGroup* g)
{
    return static_cast<ChannelGroupImpl*>(g);
}
inline DSPImpl* Impl(DSP* d)
{
    return static_cast<DSPImpl*>(d);
}
inline ConnectionImpl* Impl(DSPConnection* c)
{
    return static_cast<ConnectionImpl*>(c);
}

// The lock of an object call. Before taking it on a thread other than the mixer's, a clock-driven output
// is brought up to the clock, so the call sees (and changes) the mix at the clock's time.
class KitScope
{
public:
    explicit KitScope(SystemImpl* system);
    ~KitScope();
    KitScope(const KitScope&) = delete;
    KitScope& operator=(const KitScope&) = delete;

private:
    SystemImpl* m_System;
};
void LockSystem(SystemImpl& system);
void UnlockSystem(SystemImpl& system);
bool HoldsSystemLock(SystemImpl& system);

// Mixer internals (KitMixer.cpp), called with the lock held.
void MixBlock(SystemImpl& system, float* out, uint32_t length);
void UpdateChannels3D(SystemImpl& system);
void StartChannelVoice(ChannelImpl& channel);
void StopChannelVoice(ChannelImpl& channel);
Result SeekChannel(ChannelImpl& channel, int64_t frame);
// Ends a playing channel at once (no notification); the caller delivers it.
void EndChannel(ChannelImpl& channel);
// The notification and the slot's return to the free list. Called without the object half-released.
void DeliverChannelEnd(SystemImpl& system, ChannelImpl& channel);

// DSP graph internals (KitDSP.cpp), with the lock held.
ConnectionImpl* Connect(DSPImpl& output, DSPImpl& input, ConnectionImpl* embedded);
void Disconnect(ConnectionImpl& connection);
void RebuildChain(ChannelGroupImpl& group);
DSPImpl* GroupHead(ChannelGroupImpl& group);
DSPImpl* NewDSP(SystemImpl& system, int kind);
void FreeDSPBuffers(DSPImpl& dsp);
bool AllocateDSPBuffers(DSPImpl& dsp);
void ReleaseDSPNow(DSPImpl& dsp);
ChannelGroupImpl* NewGroup(SystemImpl& system, const char* name);
void ReleaseGroupNow(ChannelGroupImpl& group);
void ApplyLowPassCoefficients(LowPassState& state, int rate);
void ProcessLowPass(LowPassState& state, const float* in, float* out, uint32_t length, int channels);

// Sounds (KitSound.cpp).
Result OpenSoundNow(SoundImpl& sound);
void FreeSoundData(SoundImpl& sound);
void ReleaseSoundNow(SoundImpl& sound);
void AddStreamSound(SoundImpl& sound);
// The sound's data ends at end, short of its claimed length: the length and the loop points shrink to
// it (system lock held). False when end is no news.
bool ShortenSound(SoundImpl& sound, int64_t end);
// Takes the end the stream thread found, if any, into the sound (system lock held).
void TakeStreamEnd(SoundImpl& sound);
void StartStreamThreads(SystemImpl& system);
void StopStreamThreads(SystemImpl& system);
// The largest block the kit allocates, in floats.
constexpr uint64_t kMaxSampleValues = (UINT32_MAX - 64u) / sizeof(float);

// Converts a decoded sample to the system's output rate once (the sound's outputSamples), with the
// converter the voices use. Nothing when the rates agree, the copy would pass the kit's block limit or
// cannot be allocated: voices then convert as they play.
void PrepareOutputRateFrames(SoundImpl& sound);
// Converts the prepared frames around the sound's loop point across it (the sound's seamSamples), when
// the loop is a whole number of output frames; otherwise looping voices cross the plain copy's loop.
// Called when the loop points change (system lock held).
void PrepareLoopSeam(SoundImpl& sound);
// The sound's loop in its prepared frames.
void PreparedLoop(const SoundImpl& sound, int64_t& loopStart, int64_t& loopEnd);
// Positions between a sound's own frames and its frames at the output's rate.
int64_t SourceToOutputFrame(const SoundImpl& sound, int64_t frame);
int64_t OutputToSourceFrame(const SoundImpl& sound, int64_t frame);

// The mixer reads a stream voice: frames in play order. False when the stream has ended.
int64_t ReadStream(ChannelImpl& channel, float* destination, int64_t frames, bool wait);
void RequestStreamPosition(SoundImpl& sound, int64_t position, int direction, bool loop);
void WakeStreamThread(SystemImpl& system);

// Outputs (KitOutput.cpp).
int CountDrivers(SystemImpl& system);
Result OpenOutput(SystemImpl& system);
void CloseOutput(SystemImpl& system);
void WriteOutputBlock(SystemImpl& system, const float* samples, uint32_t frames);
void StartMixer(SystemImpl& system);
void StopMixer(SystemImpl& system);
// Brings a clock-driven output up to the clock (the caller holds no lock).
void CatchUpToClock(SystemImpl& system);
void PatchWavHeader(SystemImpl& system);
int SpeakerModeChannels(int mode);
} // namespace AudioKit
