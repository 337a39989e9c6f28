// The audio kit against plain loops doing the same work: mixing 32 voices of 48 kHz stereo float with
// volume and pan for 10 s of audio; mixing 32 voices of the game's own effects (mono 16-bit WAV at
// 22,050 Hz, loaded decompressed, played at pitch 1) against a plain addition loop of the same clips
// converted to 48 kHz beforehand; decoding a 60 s Ogg Vorbis clip at the output's rate (libvorbisfile's
// own loop); and loading one at 44.1 kHz, which the kit also converts at load (that loop plus one
// conversion).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <samplerate.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include "Assets/Generators/GameSounds.h"
#include "Bench/BenchRatio.h"
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/AudioKitHost.h"
#include "Tools/AudioEncode/AudioEncode.h"

namespace
{
// The rate of the kit's output and of both plain mixes. Ten seconds at it is 480,000 frames, the
// work each side does per iteration of a mix benchmark.
constexpr int kRate = 48000;
constexpr int kVoices = 32;
constexpr int kMixSeconds = 10;

// Virtual time in nanoseconds, moved on only by the mix benchmarks. It is not set back between
// benchmarks, so a later kit system starts from the value the earlier one left; what counts is how
// far it moves. Atomic, so BenchClock may be called from another thread than the one that advances
// it.
std::atomic<uint64_t> gClock{0};
uint64_t BenchClock()
{
    return gClock.load();
}

// The three memory callbacks all use the C heap, so a block from Alloc may go to Realloc or Free.
// Replace them only together.
void* Alloc(uint32_t size, uint32_t)
{
    return std::malloc(size);
}
void* Realloc(void* pointer, uint32_t size, uint32_t)
{
    return std::realloc(pointer, size);
}
void Free(void* pointer, uint32_t)
{
    std::free(pointer);
}
// Gets the size by seeking to the end, then seeks back so that the first read starts at byte 0.
// The handle is the FILE itself, which Close must end. On failure neither size nor handle is
// written.
AudioKit::Result Open(const char* name, int, uint32_t* size, void** handle, void**)
{
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return AudioKit::kErrFileNotFound;
    std::fseek(file, 0, SEEK_END);
    *size = (uint32_t)std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    return AudioKit::kOK;
}
AudioKit::Result Close(void* handle, void*)
{
    std::fclose(static_cast<FILE*>(handle));
    return AudioKit::kOK;
}
// A short read returns the end-of-file result, yet the byte count is still right: asked for 4096
// with 1000 left, it gives 1000 and kErrFileEOF. A read that takes exactly the last bytes returns
// kOK, and the next one reports the end.
AudioKit::Result Read(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    *read = (uint32_t)std::fread(buffer, 1, size, static_cast<FILE*>(handle));
    return *read < size ? AudioKit::kErrFileEOF : AudioKit::kOK;
}
// The position is absolute, counted from the start of the file.
AudioKit::Result Seek(void* handle, uint32_t position, void*)
{
    return std::fseek(static_cast<FILE*>(handle), (long)position, SEEK_SET) == 0
               ? AudioKit::kOK
               : AudioKit::kErrFileCouldNotSeek;
}

// The process id in the path keeps two runs at the same time apart; within one run the same name
// overwrites the earlier file. The caller removes the file when done.
std::string WriteTemp(const char* name, const std::vector<uint8_t>& bytes)
{
    const std::string path = std::string("/tmp/vexel-audiobench-") + std::to_string(getpid()) + "-" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// A kit system on the null output following the benchmark's clock.
AudioKit::System* StartKit()
{
    // The memory callbacks and the host configuration are set before the system is created, so
    // that it is built with them from the start.
    AudioKit::Memory_Initialize(nullptr, 0, &Alloc, &Realloc, &Free, AudioKit::kMemoryAll);
    AudioKit::HostOutputConfig config;
    config.headless = true;
    // With this clock the amount of audio to mix follows gClock, not the wall time, so an
    // iteration can ask for exactly ten seconds.
    config.clock = &BenchClock;
    AudioKit::SetHostOutputConfig(config);
    AudioKit::System* system = nullptr;
    if (AudioKit::System_Create(&system) != AudioKit::kOK)
        return nullptr;
    system->setFileSystem(&Open, &Close, &Read, &Seek, nullptr, nullptr, -1);
    system->setOutput(AudioKit::kOutputNoSound);
    // 1024 is also the block length of the plain loops, so both sides work in pieces of the same
    // size.
    system->setDSPBufferSize(1024, 4);
    // The last argument is the resampler. The plain sides convert with SRC_SINC_FASTEST to match
    // it, so change both or the ratios compare different converters.
    system->setSoftwareFormat(kRate, AudioKit::kFormatPCMFloat, 0, 8, 2);
    // One software channel for each voice played, so that the kit has as many voices to mix as the
    // plain loop.
    system->setSoftwareChannels(kVoices);
    if (system->init(64, 0, nullptr) != AudioKit::kOK)
    {
        // A system that failed to start is released here; the caller gets null and has nothing to
        // stop.
        system->release();
        return nullptr;
    }
    return system;
}

// The system goes first, since it was made with the host configuration that is reset after it.
void StopKit(AudioKit::System* system)
{
    system->release();
    AudioKit::ResetHostOutputConfig();
}

// One second of stereo float noise per voice, each a little different.
std::vector<GeneratedSound> VoiceSounds()
{
    std::vector<GeneratedSound> sounds(kVoices);
    for (int v = 0; v < kVoices; ++v)
    {
        // The tone steps from 110 for voice 0 to 1257 for voice 31, so no two voices share their
        // samples.
        GenerateSound("sine", 110.0 + 37.0 * v, 0.03f, kRate, 2, kRate, sounds[(size_t)v]);
        // Samples are interleaved, so the odd indexes are the right channel. Halving it makes the
        // two sides of each voice differ.
        for (size_t i = 1; i < sounds[(size_t)v].samples.size(); i += 2)
            sounds[(size_t)v].samples[i] *= 0.5f;
    }
    return sounds;
}

// Runs from 0.5 for voice 0 to 0.965 for voice 31, so no voice has a gain of exactly 1 or 0.
float VoiceVolume(int v)
{
    return 0.5f + 0.015f * (float)v;
}
// Spreads the voices evenly from -1 (voice 0) to +1 (voice 31). With an even count none lands on
// 0: voices 15 and 16 get about -0.03 and +0.03.
float VoicePan(int v)
{
    return -1.0f + 2.0f * (float)v / (float)(kVoices - 1);
}

// Voice v of the mix playing sound at its volume and pan; false when it did not start.
bool PlayVoice(AudioKit::System* system, AudioKit::Sound* sound, int v)
{
    // The voice starts paused so that its volume and pan are in place before any of it is mixed. A
    // sound that could not be created arrives here as null and counts as not started.
    AudioKit::Channel* channel = nullptr;
    if (sound == nullptr || system->playSound(-1, sound, true, &channel) != AudioKit::kOK)
        return false;
    channel->setVolume(VoiceVolume(v));
    channel->setPan(VoicePan(v));
    channel->setPaused(false);
    return true;
}

// The plain loop: each looping stereo voice scaled by its volume and balanced by its pan into the mix.
void PlainMix(const std::vector<GeneratedSound>& sounds, std::vector<float>& out, uint64_t frames)
{
    const size_t block = 1024;
    std::vector<float> mix(block * 2);
    // Each voice's place in its clip is kept across blocks, so loops run on without a jump at
    // block edges.
    std::vector<size_t> positions(sounds.size(), 0);
    for (uint64_t done = 0; done < frames; done += block)
    {
        // The last block may be short: 480,000 frames are 468 blocks of 1024 and one of 768.
        const size_t n = (size_t)std::min<uint64_t>(block, frames - done);
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (size_t v = 0; v < sounds.size(); ++v)
        {
            const float volume = VoiceVolume((int)v), pan = VoicePan((int)v);
            // A stereo voice is balanced, not spread: the side panned towards keeps the full
            // volume and the other fades. At pan -0.5 left is volume and right is half of it; at
            // +1 left is silent.
            const float left = volume * (pan <= 0.0f ? 1.0f : 1.0f - pan);
            const float right = volume * (pan >= 0.0f ? 1.0f : 1.0f + pan);
            const float* samples = sounds[v].samples.data();
            const size_t length = sounds[v].Frames();
            size_t position = positions[v];
            for (size_t f = 0; f < n; ++f)
            {
                mix[f * 2] += samples[position * 2] * left;
                mix[f * 2 + 1] += samples[position * 2 + 1] * right;
                // The wrap is tested after every frame, so a clip must hold at least one frame.
                if (++position == length)
                    position = 0;
            }
            positions[v] = position;
        }
        std::memcpy(out.data() + (done % (out.size() / 2)) * 0, mix.data(), n * 2 * sizeof(float));
    }
}

void BM_MixThirtyTwoVoicesRatioToPlainLoop(benchmark::State& state)
{
    const std::vector<GeneratedSound> sounds = VoiceSounds();
    AudioKit::System* system = StartKit();
    if (system == nullptr)
    {
        state.SkipWithError("the kit did not start");
        return;
    }
    std::vector<AudioKit::Sound*> kitSounds;
    std::vector<std::string> paths;
    for (int v = 0; v < kVoices; ++v)
    {
        // Written with 32 bits a sample, so the kit mixes the same float material the plain loop
        // reads from memory.
        paths.push_back(WriteTemp(("voice" + std::to_string(v) + ".wav").c_str(),
                                  EncodeWav(sounds[(size_t)v], 32, true)));
        AudioKit::Sound* sound = nullptr;
        // Looping is needed because the clips last one second and each iteration mixes ten.
        // Without it the voices would end early and the kit would have less to mix than the plain
        // loop.
        system->createSound(paths.back().c_str(), AudioKit::kModeCreateSample | AudioKit::kModeLoopNormal,
                            nullptr, &sound);
        kitSounds.push_back(sound);
        if (!PlayVoice(system, sound, v))
        {
            state.SkipWithError("a voice did not start");
            StopKit(system);
            return;
        }
    }
    std::vector<float> out(1024 * 2);
    const uint64_t frames = (uint64_t)kRate * kMixSeconds;
    double kitSeconds = 0, plainSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        // Ten seconds in nanoseconds. The clock moves inside the timed span and before the call
        // below, which then finds that much audio due. The clock values it returns are not used.
        gClock.fetch_add((uint64_t)kMixSeconds * 1000000000ull);
        uint32_t high = 0, low = 0;
        // The call brings the mix up to the clock: ten seconds of it.
        system->getDSPClock(&high, &low);
        // One reading ends the kit's time and starts the plain loop's, so nothing between them
        // goes uncounted.
        const auto t1 = std::chrono::steady_clock::now();
        PlainMix(sounds, out, frames);
        benchmark::DoNotOptimize(out.data());
        const auto t2 = std::chrono::steady_clock::now();
        kitSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = kitSeconds / plainSeconds;
    RecordBenchRatio("audio mix 32 voices 10 s / plain loop", kitSeconds / plainSeconds, {1.2, true});
    // Sounds are released before the system that made them, and the temporary files go last, when
    // nothing can still be reading them.
    for (AudioKit::Sound* sound : kitSounds)
        if (sound != nullptr)
            sound->release();
    StopKit(system);
    for (const std::string& path : paths)
        std::remove(path.c_str());
}

// The game's effects as the data builder writes them: 16-bit mono WAV at the generator's rate.
std::vector<GeneratedSound> GameEffects()
{
    std::vector<GeneratedSound> effects(GameSounds::kEffectCount);
    for (int i = 0; i < GameSounds::kEffectCount; ++i)
    {
        // SynthesizeEffect is handed only the sample vector, so the rate and channel count that
        // the WAV encoder needs are set here.
        effects[(size_t)i].rate = GameSounds::kRate;
        effects[(size_t)i].channels = 1;
        GameSounds::SynthesizeEffect(i, effects[(size_t)i].samples);
    }
    return effects;
}

// The kit's pan law for a mono voice: constant power.
void MonoGains(int v, float& left, float& right)
{
    // Maps pan -1 to +1 onto 0 to a quarter turn (0.785 is pi/4). At -1 all goes left; at 0 both
    // sides get about 0.707 of the volume; the squares of the two gains always add up to the
    // volume squared.
    const float angle = (VoicePan(v) + 1.0f) * 0.78539816f;
    left = std::cos(angle) * VoiceVolume(v);
    right = std::sin(angle) * VoiceVolume(v);
}

// The plain loop of pre-converted mono clips: each looping voice added into the stereo mix with its gains.
void PlainMonoMix(const std::vector<std::vector<float>>& clips, std::vector<float>& out, uint64_t frames)
{
    const size_t block = 1024;
    std::vector<float> mix(block * 2);
    std::vector<size_t> positions(kVoices, 0);
    for (uint64_t done = 0; done < frames; done += block)
    {
        const size_t n = (size_t)std::min<uint64_t>(block, frames - done);
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v)
        {
            float left = 0, right = 0;
            MonoGains(v, left, right);
            // Voices share the clips in turn. The kit's side picks its sounds with the same
            // remainder, so voice v plays the same effect on both.
            const std::vector<float>& clip = clips[(size_t)v % clips.size()];
            size_t position = positions[(size_t)v];
            size_t f = 0;
            while (f < n)
            {
                // Takes the longest run up to the end of the block or of the clip, so the inner
                // loop needs no wrap test. With a 700-frame clip the first block of 1024 takes
                // 700, then 324, and the next block goes on from frame 324. The position stays
                // below the clip's size, so a clip that is not empty gives at least one frame.
                const size_t take = std::min(n - f, clip.size() - position);
                const float* in = clip.data() + position;
                float* target = mix.data() + f * 2;
                for (size_t k = 0; k < take; ++k)
                {
                    target[2 * k] += in[k] * left;
                    target[2 * k + 1] += in[k] * right;
                }
                f += take;
                position += take;
                if (position == clip.size())
                    position = 0;
            }
            positions[(size_t)v] = position;
        }
        // Each block overwrites the one before, so the output needs room for only 1024 stereo
        // frames.
        std::memcpy(out.data(), mix.data(), n * 2 * sizeof(float));
    }
}

void BM_MixGameClipsAtPitchOneRatioToPreconvertedAddition(benchmark::State& state)
{
    const std::vector<GeneratedSound> effects = GameEffects();
    // The plain side's clips at the output's rate, converted outside the measured time with the
    // converter the kit's voices use (its default resampling method).
    std::vector<std::vector<float>> converted(effects.size());
    for (size_t i = 0; i < effects.size(); ++i)
    {
        const std::vector<float>& in = effects[i].samples;
        const double ratio = (double)kRate / (double)GameSounds::kRate;
        std::vector<float>& out = converted[i];
        // One second of input, 22,050 frames, becomes about 48,000; the extra 64 frames leave room
        // for rounding.
        out.resize((size_t)((double)in.size() * ratio) + 64);
        SRC_DATA data{};
        data.data_in = in.data();
        data.input_frames = (long)in.size();
        data.data_out = out.data();
        data.output_frames = (long)out.size();
        data.src_ratio = ratio;
        // An empty result must stop the benchmark here: PlainMonoMix would take zero frames from
        // such a clip and never finish its block.
        if (in.empty() || src_simple(&data, SRC_SINC_FASTEST, 1) != 0 || data.output_frames_gen <= 0)
        {
            state.SkipWithError("an effect did not convert");
            return;
        }
        // Cut to what the converter really produced, or each loop would carry a silent tail.
        out.resize((size_t)data.output_frames_gen);
    }
    AudioKit::System* system = StartKit();
    if (system == nullptr)
    {
        state.SkipWithError("the kit did not start");
        return;
    }
    std::vector<AudioKit::Sound*> kitSounds;
    std::vector<std::string> paths;
    for (size_t i = 0; i < effects.size(); ++i)
    {
        paths.push_back(WriteTemp(("effect" + std::to_string(i) + ".wav").c_str(), EncodeWav(effects[i], 16)));
        AudioKit::Sound* sound = nullptr;
        system->createSound(paths.back().c_str(), AudioKit::kModeCreateSample | AudioKit::kModeLoopNormal,
                            nullptr, &sound);
        kitSounds.push_back(sound);
    }
    for (int v = 0; v < kVoices; ++v)
    {
        if (!PlayVoice(system, kitSounds[(size_t)v % kitSounds.size()], v))
        {
            state.SkipWithError("a voice did not start");
            StopKit(system);
            return;
        }
    }
    std::vector<float> out(1024 * 2);
    const uint64_t frames = (uint64_t)kRate * kMixSeconds;
    double kitSeconds = 0, plainSeconds = 0;
    // The sides swap order each iteration, so neither always runs on the caches the other left.
    // When true, side 0 is the kit; when false, side 0 is the plain loop and side 1 the kit.
    bool kitFirst = true;
    for (auto _ : state)
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto start = std::chrono::steady_clock::now();
            if ((side == 0) == kitFirst)
            {
                gClock.fetch_add((uint64_t)kMixSeconds * 1000000000ull);
                uint32_t high = 0, low = 0;
                system->getDSPClock(&high, &low);
                kitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            else
            {
                PlainMonoMix(converted, out, frames);
                benchmark::DoNotOptimize(out.data());
                plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
        }
        kitFirst = !kitFirst;
    }
    state.counters["ratio"] = kitSeconds / plainSeconds;
    RecordBenchRatio("audio mix 32 game clips at pitch 1 / plain addition", kitSeconds / plainSeconds,
                     {1.2, true});
    for (AudioKit::Sound* sound : kitSounds)
        if (sound != nullptr)
            sound->release();
    StopKit(system);
    for (const std::string& path : paths)
        std::remove(path.c_str());
}

// A read position over bytes it does not own; they must outlive the decoder that reads through it.
struct MemoryFile
{
    const std::vector<uint8_t>* bytes;
    size_t position;
};
// Follows fread's contract: it returns whole items, fewer near the end and then 0, which
// vorbisfile takes as the end of the stream. With 10 bytes left, a request for 4096 items of 1
// byte gives 10.
size_t MemoryRead(void* target, size_t size, size_t count, void* source)
{
    MemoryFile& file = *static_cast<MemoryFile*>(source);
    const size_t wanted = size * count;
    const size_t left = file.bytes->size() - file.position;
    const size_t taken = wanted < left ? wanted : left;
    std::memcpy(target, file.bytes->data() + file.position, taken);
    file.position += taken;
    return size > 0 ? taken / size : 0;
}

// libvorbisfile's own decode loop over the whole stream, into one float buffer.
// Not inlined, so an instruction count can name it.
__attribute__((noinline)) size_t PlainDecode(const std::vector<uint8_t>& ogg, std::vector<float>& out)
{
    MemoryFile file{&ogg, 0};
    OggVorbis_File vorbis;
    // Without a seek callback vorbisfile treats the stream as unseekable and reads it straight
    // through; without a close callback ov_clear leaves the bytes to their owner.
    ov_callbacks callbacks{&MemoryRead, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks) != 0)
        return 0;
    const int channels = ov_info(&vorbis, -1)->channels;
    size_t frames = 0;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        // 4096 is the most frames a call may give; it often gives fewer. Zero is the end and a
        // negative value an error, and both end the loop with the frames decoded so far. The
        // samples lie in the decoder's own buffers, so they are copied out before the next call.
        const long got = ov_read_float(&vorbis, &pcm, 4096, &section);
        if (got <= 0)
            break;
        // Grows to twice the need, so a long clip causes few reallocations: 1024 stereo frames at
        // the start need 2048 floats and get 4096. The buffer keeps its size between iterations,
        // so only the returned frame count says how much of it is valid.
        if (out.size() < (frames + (size_t)got) * (size_t)channels)
            out.resize((frames + (size_t)got) * (size_t)channels * 2);
        // The decoder gives one array per channel; the output is interleaved, the layout the
        // converter expects later.
        for (long f = 0; f < got; ++f)
            for (int c = 0; c < channels; ++c)
                out[(frames + (size_t)f) * (size_t)channels + (size_t)c] = pcm[c][f];
        frames += (size_t)got;
    }
    ov_clear(&vorbis);
    return frames;
}

// The kit's load of a 60 s Ogg sample against vorbisfile's loop; a clip at another rate than the
// output's is also converted to it at load, so the plain side then converts its decoding once with the
// same converter (the kit's voices use SINC_FASTEST here, resampler 2).
void DecodeSixtySecondOgg(benchmark::State& state, int clipRate, const char* line)
{
    GeneratedSound sound;
    // Sixty seconds in frames: 2,880,000 at 48 kHz, 2,646,000 at 44.1 kHz.
    GenerateSound("sine", 440.0, 0.5f, clipRate, 2, (uint64_t)clipRate * 60, sound);
    const std::vector<uint8_t> ogg = EncodeOggVorbis(sound, 0.4f);
    const std::string path = WriteTemp("clip.ogg", ogg);
    AudioKit::System* system = StartKit();
    if (system == nullptr || ogg.empty())
    {
        state.SkipWithError("the kit did not start");
        return;
    }
    std::vector<float> out;
    double kitSeconds = 0, plainSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        AudioKit::Sound* decoded = nullptr;
        // A sample is decoded whole when it is made.
        system->createSound(path.c_str(), AudioKit::kModeCreateSample, nullptr, &decoded);
        const auto t1 = std::chrono::steady_clock::now();
        const size_t frames = PlainDecode(ogg, out);
        benchmark::DoNotOptimize(frames);
        // At the output's own rate the plain side is the decode loop alone.
        if (clipRate != kRate)
        {
            // A new block for each copy, as the kit takes one for each sample it converts.
            const double ratio = (double)kRate / (double)clipRate;
            const size_t capacity = (size_t)((double)frames * ratio) + 64;
            // A plain new leaves the floats unset; a vector would add the time to zero them to the
            // plain side.
            const std::unique_ptr<float[]> converted(new float[capacity * 2]);
            SRC_DATA data{};
            data.data_in = out.data();
            data.input_frames = (long)frames;
            data.data_out = converted.get();
            data.output_frames = (long)capacity;
            data.src_ratio = ratio;
            // All input comes in one call, so it is marked as the last; otherwise the converter
            // would hold back the frames still in its filter.
            data.end_of_input = 1;
            int error = 0;
            SRC_STATE* converter = src_new(SRC_SINC_FASTEST, 2, &error);
            if (converter != nullptr)
            {
                src_process(converter, &data);
                src_delete(converter);
            }
            benchmark::DoNotOptimize(data.output_frames_gen);
        }
        // Read before the decoded sample is released, so freeing it counts for neither side.
        const auto t2 = std::chrono::steady_clock::now();
        if (decoded == nullptr)
        {
            // Leaves before the times are added, so if the first load fails both sums stay 0. The
            // check on plainSeconds below then avoids dividing by zero and records no ratio.
            state.SkipWithError("the kit could not decode the clip");
            break;
        }
        decoded->release();
        kitSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = plainSeconds > 0 ? kitSeconds / plainSeconds : 0.0;
    if (plainSeconds > 0)
        RecordBenchRatio(line, kitSeconds / plainSeconds, {1.1, true});
    StopKit(system);
    std::remove(path.c_str());
}

void BM_DecodeSixtySecondOggRatioToVorbisfile(benchmark::State& state)
{
    DecodeSixtySecondOgg(state, kRate, "audio decode 60 s Ogg / vorbisfile loop");
}

void BM_LoadSixtySecondOggAtAnotherRateRatioToVorbisfileAndOneConversion(benchmark::State& state)
{
    // 44,100 differs from the output's rate, so the plain side also runs its one conversion.
    DecodeSixtySecondOgg(state, 44100, "audio load 60 s 44.1 kHz Ogg / vorbisfile loop + one conversion");
}
} // namespace

// The library may call a benchmark function several times with growing iteration counts to reach
// the minimum time, so the setup and clean-up in each function must be repeatable.
BENCHMARK(BM_MixThirtyTwoVoicesRatioToPlainLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MixGameClipsAtPitchOneRatioToPreconvertedAddition)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeSixtySecondOggRatioToVorbisfile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadSixtySecondOggAtAnotherRateRatioToVorbisfileAndOneConversion)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

int main(int argc, char** argv)
{
    return RunBenchmarksAndPrintRatios(argc, argv);
}
