#pragma once
// Our own stand-in for the phone's audio kit: a 32-bit float software mixer with the kit's objects
// (system, sounds, channels, channel groups, DSP units and their connections). It decodes PCM WAV and
// Ogg Vorbis (libvorbisfile), recognised by content, resamples with libsamplerate and mixes on a thread
// of its own. Output goes to SDL2 audio, to nothing (the null output) or to a 16-bit PCM WAV file; the
// null and WAV outputs follow a clock, so a run on a virtual clock mixes the same samples every time.
//
// Left out: sub-sounds and sample-bank containers (type 8 answers 25), tracker modules and every other
// format (25), reverb processing (reverb properties are only stored), hardware voices, recording,
// geometry occlusion, and DSP types other than 1 (mixer unit) and 3 (low-pass).
//
// Every object call is safe against the mixer thread. The channel end notification runs on the thread
// that calls System::update or Channel::stop. Memory goes through Memory_Initialize's callbacks by
// memory type, file access through System::setFileSystem's callbacks; the libraries below the kit
// (libvorbis, libsamplerate) keep their own allocations, made when a sound or voice starts.
#include <cstdint>

namespace AudioKit
{
typedef int Result;
enum : Result
{
    kOK = 0,
    kErrChannelAlloc = 10,
    kErrFileBad = 19,
    kErrFileCouldNotSeek = 20,
    kErrFileEOF = 22,
    kErrFileNotFound = 23,
    kErrFormat = 25,
    kErrInitialization = 30,
    kErrInitialized = 31,
    kErrInternal = 32,
    kErrInvalidHandleFile = 33,
    kErrInvalidHandle = 36,
    kErrInvalidParam = 37,
    kErrMemory = 43,
    kErrNeedsSoftware = 47,
    kErrNotReady = 54,
    kErrOutputInit = 58,
    kErrUninitialized = 78,
    kErrUnsupported = 80,
    kResultCount = 96,
};
// The kit's text of a result; "Unknown error." above 95.
const char* ErrorString(Result result);

typedef uint32_t Mode;
enum : Mode
{
    kModeDefault = 0x0,
    kModeLoopOff = 0x1,
    kModeLoopNormal = 0x2,
    kMode2D = 0x8,
    kMode3D = 0x10,
    kModeHardware = 0x20,
    kModeSoftware = 0x40,
    kModeCreateStream = 0x80,
    kModeCreateSample = 0x100,
    kModeCreateCompressedSample = 0x200,
    kModeAccurateTime = 0x4000,
    kModeNonBlocking = 0x10000,
};

enum TimeUnit : uint32_t
{
    kTimeUnitMS = 1,
    kTimeUnitPCM = 2,
    kTimeUnitPCMBytes = 4,
};

enum DelayType : int
{
    kDelayDSPClockStart = 1,
    kDelayDSPClockEnd = 2,
    kDelayDSPClockPause = 3,
};

enum OpenState : int
{
    kOpenStateReady = 0,
    kOpenStateLoading = 1,
    kOpenStateError = 2,
};

enum OutputType : int
{
    kOutputAutoDetect = 0,
    kOutputNoSound = 2,
    kOutputWavWriter = 3,
    kOutputSDL = 6,
};

enum SpeakerMode : int
{
    kSpeakerRaw = 0,
    kSpeakerMono = 1,
    kSpeakerStereo = 2,
    kSpeakerQuad = 3,
    kSpeakerSurround = 4,
    kSpeaker5Point1 = 5,
    kSpeaker7Point1 = 6,
    kSpeakerStereoMatrix = 7,
};

enum SoundFormat : int
{
    kFormatNone = 0,
    kFormatPCM8 = 1,
    kFormatPCM16 = 2,
    kFormatPCM24 = 3,
    kFormatPCM32 = 4,
    kFormatPCMFloat = 5,
};

enum SoundType : int
{
    kSoundTypeUnknown = 0,
    kSoundTypeSampleBank = 8,
    kSoundTypeOggVorbis = 14,
    kSoundTypeWav = 20,
};

enum DSPType : int
{
    kDSPTypeMixer = 1,
    kDSPTypeLowPass = 3,
};
enum LowPassParameter : int
{
    kLowPassCutoff = 0,    // Hz, 10 .. 22000, default 5000
    kLowPassResonance = 1, // 1 .. 10, default 1
};

enum ChannelCallbackType : int
{
    kChannelCallbackEnd = 0,
};
enum SystemCallbackType : int
{
    kSystemCallbackDeviceListChanged = 0,
};

// Memory types handed to the memory callbacks (the low 16 bits).
enum MemoryType : uint32_t
{
    kMemoryNormal = 0x0,
    kMemoryStreamFile = 0x1,
    kMemoryStreamDecode = 0x2,
    kMemorySampleData = 0x4,
    kMemoryDSPBuffer = 0x8,
    kMemoryAll = 0xFFFFFFFF,
};

struct Vector
{
    float x, y, z;
};

// The per-channel reverb send; stored and read back only.
struct ReverbChannelProperties
{
    int Direct;
    int Room;
    uint32_t Flags;
    class DSP* ConnectionPoint;
};

class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;

typedef void* (*MemoryAllocCallback)(uint32_t size, uint32_t type);
typedef void* (*MemoryReallocCallback)(void* pointer, uint32_t size, uint32_t type);
typedef void (*MemoryFreeCallback)(void* pointer, uint32_t type);

typedef Result (*FileOpenCallback)(const char* name, int unicode, uint32_t* fileSize, void** handle,
                                   void** userData);
typedef Result (*FileCloseCallback)(void* handle, void* userData);
typedef Result (*FileReadCallback)(void* handle, void* buffer, uint32_t sizeBytes, uint32_t* bytesRead,
                                   void* userData);
typedef Result (*FileSeekCallback)(void* handle, uint32_t position, void* userData);

typedef Result (*ChannelCallback)(Channel* channel, int type, void* commandData1, void* commandData2);
typedef Result (*SystemCallback)(System* system, int type, void* commandData1, void* commandData2);
// The gain of a 3D channel at a distance (called on the thread that calls System::update).
typedef float (*RolloffCallback)(Channel* channel, float distance);

// What a DSP callback is given: the unit, and a word the description's callbacks may use.
struct DSPState
{
    DSP* instance;
    void* pluginData;
    uint16_t speakerMask;
};
typedef Result (*DSPCreateCallback)(DSPState* state);
typedef Result (*DSPReleaseCallback)(DSPState* state);
typedef Result (*DSPResetCallback)(DSPState* state);
// Runs on the mixer thread; in holds length x inChannels floats; out has room for length x outChannels,
// and outChannels equals inChannels.
typedef Result (*DSPReadCallback)(DSPState* state, float* in, float* out, uint32_t length, int inChannels,
                                  int outChannels);
typedef Result (*DSPSetPositionCallback)(DSPState* state, uint32_t position);
typedef Result (*DSPSetParamCallback)(DSPState* state, int index, float value);
typedef Result (*DSPGetParamCallback)(DSPState* state, int index, float* value, char* valueText);

struct DSPParameterDesc
{
    float min;
    float max;
    float defaultValue;
    char name[16];
    char label[16];
    const char* description;
};

struct DSPDescription
{
    char name[32];
    uint32_t version;
    int channels;
    DSPCreateCallback create;
    DSPReleaseCallback release;
    DSPResetCallback reset;
    DSPReadCallback read;
    DSPSetPositionCallback setPosition;
    int numParameters;
    DSPParameterDesc* parameters;
    DSPSetParamCallback setParameter;
    DSPGetParamCallback getParameter;
    void* userData;
};

struct CreateSoundExInfo
{
    int cbsize;
    uint32_t length;     // bytes of the file to use from fileOffset; 0: to its end
    uint32_t fileOffset; // where the sound starts inside the file
    int numChannels;
    int defaultFrequency;
    int format;
    uint32_t decodeBufferSize;
    int initialSubsound;
    int numSubsounds;
    int suggestedSoundType; // 8 (sample bank) is refused with 25; 0 recognises the content
    FileOpenCallback userOpen;
    FileCloseCallback userClose;
    FileReadCallback userRead;
    FileSeekCallback userSeek;
    void* userData; // the sound's user data from the start
};

Result Memory_Initialize(void* pool, int poolLength, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
                         MemoryFreeCallback free, uint32_t memoryTypes);
Result Debug_SetLevel(uint32_t level);
Result System_Create(System** system);

class System
{
public:
    Result release();
    Result setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                         FileSeekCallback seek, void* asyncRead, void* asyncCancel, int blockAlign);
    Result setOutput(int output);
    Result getOutput(int* output);
    Result getNumDrivers(int* count);
    Result getDriverInfo(int id, char* name, int nameLength);
    Result getDriver(int* driver);
    Result setDriver(int driver);
    // caps: bit 0 = a real device; rate and speaker mode as the device prefers them.
    Result getDriverCaps(int id, uint32_t* caps, int* controlPanelRate, int* controlPanelSpeakerMode);
    Result setSpeakerMode(int mode);
    Result getSpeakerMode(int* mode);
    Result setDSPBufferSize(uint32_t length, int count);
    Result getDSPBufferSize(uint32_t* length, int* count);
    // numOutputChannels 0: the speaker mode's count. Rates below 8000 or above 192000 give 37.
    Result setSoftwareFormat(int rate, int format, int numOutputChannels, int maxInputChannels,
                             int resampleMethod);
    Result getSoftwareFormat(int* rate, int* format, int* numOutputChannels, int* maxInputChannels,
                             int* resampleMethod, int* bits);
    Result setSoftwareChannels(int count);
    Result getSoftwareChannels(int* count);
    Result setStreamBufferSize(uint32_t size, uint32_t unit);
    Result init(int maxChannels, uint32_t flags, void* extraDriverData);
    Result close();
    Result update();
    // Off (the default): a clock-driven output's catch-up before an object call is mixed by the mixer
    // thread while the caller waits. On: the calling thread mixes it itself, in the same blocks, so it
    // waits for no other thread; DSP callbacks then run on the calling thread too.
    Result setMixOnCallingThread(bool on);
    Result setCallback(SystemCallback callback);
    Result set3DRolloffCallback(RolloffCallback callback);
    Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    Result get3DSettings(float* dopplerScale, float* distanceFactor, float* rolloffScale);
    Result set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                   const Vector* forward, const Vector* up);
    Result get3DListenerAttributes(int listener, Vector* position, Vector* velocity, Vector* forward,
                                   Vector* up);
    Result getMasterChannelGroup(ChannelGroup** group);
    Result createChannelGroup(const char* name, ChannelGroup** group);
    Result createSound(const char* name, Mode mode, CreateSoundExInfo* exInfo, Sound** sound);
    Result createStream(const char* name, Mode mode, CreateSoundExInfo* exInfo, Sound** sound);
    // channelIndex -1: any free channel. 10 when none is free.
    Result playSound(int channelIndex, Sound* sound, bool paused, Channel** channel);
    Result playDSP(int channelIndex, DSP* dsp, bool paused, Channel** channel);
    Result createDSP(const DSPDescription* description, DSP** dsp);
    Result createDSPByType(int type, DSP** dsp);
    Result getDSPClock(uint32_t* high, uint32_t* low);
    Result getChannelsPlaying(int* count);
    Result setUserData(void* userData);
    Result getUserData(void** userData);

protected:
    System() = default;
    ~System() = default;
};

class Sound
{
public:
    Result release();
    Result getOpenState(int* state, uint32_t* percentBuffered, bool* starving);
    Result getNumSubSounds(int* count);
    Result getSubSound(int index, Sound** subSound);
    Result getLength(uint32_t* length, uint32_t unit);
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority);
    Result setDefaults(float frequency, float volume, float pan, int priority);
    Result getFormat(int* type, int* format, int* channels, int* bits);
    Result setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    Result getLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit);
    Result setMode(Mode mode);
    Result getMode(Mode* mode);
    Result getName(char* name, int nameLength);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    Result getSystemObject(System** system);

protected:
    Sound() = default;
    ~Sound() = default;
};

class Channel
{
public:
    Result stop();
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    // Negative frequencies play backwards; 0 holds the position.
    Result setFrequency(float frequency);
    Result getFrequency(float* frequency);
    Result setPan(float pan);
    Result getPan(float* pan);
    Result setMute(bool mute);
    Result getMute(bool* mute);
    // 0 (most important) .. 256.
    Result setPriority(int priority);
    Result getPriority(int* priority);
    Result setMode(Mode mode);
    Result getMode(Mode* mode);
    Result setPosition(uint32_t position, uint32_t unit);
    Result getPosition(uint32_t* position, uint32_t unit);
    Result setDelay(int type, uint32_t high, uint32_t low);
    Result getDelay(int type, uint32_t* high, uint32_t* low);
    Result set3DAttributes(const Vector* position, const Vector* velocity);
    Result get3DAttributes(Vector* position, Vector* velocity);
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result get3DMinMaxDistance(float* minDistance, float* maxDistance);
    Result set3DDopplerLevel(float level);
    Result get3DDopplerLevel(float* level);
    // 0: the 2D pan and volume only, 1: the 3D position only.
    Result set3DPanLevel(float level);
    Result get3DPanLevel(float* level);
    // Degrees, 0 .. 360.
    Result set3DSpread(float angle);
    Result get3DSpread(float* angle);
    Result setReverbProperties(const ReverbChannelProperties* properties);
    Result getReverbProperties(ReverbChannelProperties* properties);
    Result setChannelGroup(ChannelGroup* group);
    Result getChannelGroup(ChannelGroup** group);
    Result setCallback(ChannelCallback callback);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    Result isPlaying(bool* playing);
    Result isVirtual(bool* isVirtual);
    Result getCurrentSound(Sound** sound);
    Result getIndex(int* index);

protected:
    Channel() = default;
    ~Channel() = default;
};

class ChannelGroup
{
public:
    Result release();
    Result addGroup(ChannelGroup* group);
    Result getParentGroup(ChannelGroup** group);
    Result getNumGroups(int* count);
    Result getGroup(int index, ChannelGroup** group);
    Result getNumChannels(int* count);
    Result getChannel(int index, Channel** channel);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result setMute(bool mute);
    Result getMute(bool* mute);
    Result setPitch(float pitch);
    Result getPitch(float* pitch);
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    // Position 0 is the head of the chain, nearest the output: a unit added at 0 processes after the
    // ones already there. A unit in another chain is moved.
    Result addDSP(DSP* dsp, int position, DSPConnection** connection);
    // The unit whose output feeds the parent group (the head of the chain, or the group's own unit).
    Result getDSPHead(DSP** dsp);
    Result getName(char* name, int nameLength);
    Result setUserData(void* userData);
    Result getUserData(void** userData);

protected:
    ChannelGroup() = default;
    ~ChannelGroup() = default;
};

class DSP
{
public:
    Result release();
    // Takes the unit out of its chain or graph, joining its inputs to its outputs.
    Result remove();
    Result addInput(DSP* input, DSPConnection** connection);
    Result disconnectFrom(DSP* target);
    Result disconnectAll(bool inputs, bool outputs);
    Result getNumInputs(int* count);
    Result getNumOutputs(int* count);
    Result getInput(int index, DSP** input, DSPConnection** connection);
    Result getOutput(int index, DSP** output, DSPConnection** connection);
    Result setActive(bool active);
    Result getActive(bool* active);
    Result setBypass(bool bypass);
    Result getBypass(bool* bypass);
    Result setParameter(int index, float value);
    Result getParameter(int index, float* value, char* valueText, int valueTextLength);
    Result getNumParameters(int* count);
    Result reset();
    Result getInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight);
    Result getType(int* type);
    Result setUserData(void* userData);
    Result getUserData(void** userData);
    Result getSystemObject(System** system);

protected:
    DSP() = default;
    ~DSP() = default;
};

class DSPConnection
{
public:
    Result getInput(DSP** input);
    Result getOutput(DSP** output);
    Result setMix(float volume);
    Result getMix(float* volume);

protected:
    DSPConnection() = default;
    ~DSPConnection() = default;
};
} // namespace AudioKit
