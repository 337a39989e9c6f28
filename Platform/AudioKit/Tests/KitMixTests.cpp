// The mix: levels and pan, the clock and its delays, pitch and direction, loops and positions, voices,
// end notifications and the clock-driven output.
#include <samplerate.h>
#include <thread>

#include "Platform/AudioKit/KitInternal.h"
#include "Platform/AudioKit/Tests/KitFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace KitMixTesting
{
using AudioKit::Channel;
using AudioKit::ChannelGroup;
using AudioKit::kChannelCallbackEnd;
using AudioKit::kDelayDSPClockEnd;
using AudioKit::kDelayDSPClockPause;
using AudioKit::kDelayDSPClockStart;
using AudioKit::kErrChannelAlloc;
using AudioKit::kErrInvalidHandle;
using AudioKit::kErrInvalidParam;
using AudioKit::kModeCreateCompressedSample;
using AudioKit::kModeCreateSample;
using AudioKit::kModeCreateStream;
using AudioKit::kModeLoopNormal;
using AudioKit::kMaxSampleValues;
using AudioKit::kMemorySampleData;
using AudioKit::kModeLoopOff;
using AudioKit::kOK;
using AudioKit::kTimeUnitMS;
using AudioKit::kTimeUnitPCM;
using AudioKit::Mode;
using AudioKit::Result;
using AudioKit::Sound;
using AudioKit::SoundImpl;
using AudioKit::SystemImpl;

using KitMixTests = KitFixture;

namespace
{
// A constant signal: every frame has the same value, so levels read off single samples.
std::vector<uint8_t> ConstantWav(float value, int rate, int channels, uint64_t frames)
{
    GeneratedSound sound;
    sound.rate = rate;
    sound.channels = channels;
    sound.samples.assign((size_t)frames * (size_t)channels, value);
    return EncodeWav(sound, 32, true);
}

// The whole of a mono clip converted at that ratio by the voices' converter, to its last frame.
std::vector<float> ConvertWhole(const std::vector<float>& in, double ratio)
{
    std::vector<float> out((size_t)((double)in.size() * ratio) + 4096);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = (long)in.size();
    data.data_out = out.data();
    data.output_frames = (long)out.size();
    data.src_ratio = ratio;
    EXPECT_EQ(src_simple(&data, SRC_SINC_FASTEST, 1), 0);
    out.resize((size_t)data.output_frames_gen);
    return out;
}

// The first output frame (the left channel from frame at) in [first, last) that differs from expected, or
// from expected's end on that is not silent; expected's length and 2,048 when none.
size_t FirstDifference(const PcmWav& out, size_t at, const std::vector<float>& expected, size_t first, size_t last)
{
    const size_t checked = std::min(out.Frames() - at, expected.size() + 2048);
    for (size_t f = first; f < checked; ++f)
    {
        if (f >= last && f < expected.size())
            continue;
        const float want = f < expected.size() ? expected[f] : 0.0f;
        if (std::fabs(out.samples[(at + f) * 2] - want) > 1.5f / 32768.0f)
            return f;
    }
    return checked;
}

int gEnds = 0;
Channel* gEnded = nullptr;
Result CountEnd(Channel* channel, int type, void*, void*)
{
    if (type == kChannelCallbackEnd)
    {
        ++gEnds;
        gEnded = channel;
    }
    return kOK;
}
} // namespace

TEST_F(KitMixTests, VolumePanAndGroupsScaleTheVoice)
{
    Sound* mono = Open(WriteFile("mono.wav", ConstantWav(0.5f, kRate, 1, kRate)), kModeCreateSample | kModeLoopNormal);
    Sound* stereo =
        Open(WriteFile("stereo.wav", ConstantWav(0.5f, kRate, 2, kRate)), kModeCreateSample | kModeLoopNormal);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(m_System->createChannelGroup("g", &group), kOK);
    struct Case
    {
        Sound* sound;
        float volume, pan, groupVolume;
        bool groupMute;
        float left, right;
    };
    const Case cases[] = {
        {mono, 1.0f, 0.0f, 1.0f, false, 0.5f * 0.70710678f, 0.5f * 0.70710678f},
        {mono, 0.5f, -1.0f, 1.0f, false, 0.25f, 0.0f},
        {mono, 1.0f, 1.0f, 0.5f, false, 0.0f, 0.25f},
        {stereo, 1.0f, 0.0f, 1.0f, false, 0.5f, 0.5f},
        {stereo, 1.0f, 0.5f, 1.0f, false, 0.25f, 0.5f},
        {mono, 1.0f, 0.0f, 1.0f, true, 0.0f, 0.0f},
    };
    size_t at = 0;
    for (const Case& c : cases)
    {
        Channel* channel = Play(c.sound, true);
        channel->setChannelGroup(group);
        channel->setVolume(c.volume);
        channel->setPan(c.pan);
        group->setVolume(c.groupVolume);
        group->setMute(c.groupMute);
        channel->setPaused(false);
        Advance(kFrame);
        channel->stop();
        const PcmWav out = Output();
        ASSERT_GE(out.Frames(), at + kFrame);
        EXPECT_NEAR(out.samples[(at + 10) * 2], c.left, 1e-4) << &c - cases;
        EXPECT_NEAR(out.samples[(at + 10) * 2 + 1], c.right, 1e-4) << &c - cases;
        at += kFrame;
    }
}

// The clock counts output samples; a start delay starts the voice on exactly that sample, an end delay
// stops it on exactly that one, a pause delay holds it there.
TEST_F(KitMixTests, DelaysAreSampleExact)
{
    Sound* sound = Open(WriteFile("dc.wav", ConstantWav(0.5f, kRate, 2, kRate)), kModeCreateSample | kModeLoopNormal);
    Advance(kFrame);
    EXPECT_EQ(Clock(), (uint64_t)kFrame);
    const uint64_t start = Clock() + 1234;
    const uint64_t stop = start + 1000;
    Channel* channel = Play(sound, true);
    channel->setDelay(kDelayDSPClockStart, (uint32_t)(start >> 32), (uint32_t)start);
    channel->setDelay(kDelayDSPClockEnd, (uint32_t)(stop >> 32), (uint32_t)stop);
    uint32_t high = 1, low = 0;
    channel->getDelay(kDelayDSPClockStart, &high, &low);
    EXPECT_EQ(((uint64_t)high << 32) | low, start);
    channel->setPaused(false);
    channel->setCallback(&CountEnd);
    gEnds = 0;
    Advance(kFrame * 4);
    EXPECT_EQ(gEnds, 1);
    const PcmWav out = Output();
    ASSERT_GE(out.Frames(), (size_t)stop + 2);
    EXPECT_EQ(out.samples[(start - 1) * 2], 0.0f);
    EXPECT_NEAR(out.samples[start * 2], 0.5f, 1e-4);
    EXPECT_NEAR(out.samples[(stop - 1) * 2], 0.5f, 1e-4);
    EXPECT_EQ(out.samples[stop * 2], 0.0f);

    Channel* held = Play(sound);
    const uint64_t pauseAt = Clock() + 100;
    held->setDelay(kDelayDSPClockPause, (uint32_t)(pauseAt >> 32), (uint32_t)pauseAt);
    Advance(kFrame);
    bool paused = false;
    held->getPaused(&paused);
    EXPECT_TRUE(paused);
    const PcmWav after = Output();
    EXPECT_NEAR(after.samples[(pauseAt - 1) * 2], 0.5f, 1e-4);
    EXPECT_EQ(after.samples[pauseAt * 2], 0.0f);
}

// The clock-driven output mixes exactly the samples of the time that passed, whatever the block size,
// and the same calls with the same settings give the same bytes.
TEST_F(KitMixTests, ClockDrivenOutputIsExactAndRepeatable)
{
    std::vector<std::vector<float>> runs;
    for (uint32_t block : {1024u, 1024u, 256u})
    {
        Stop();
        ASSERT_TRUE(Start(kRate, block));
        Sound* sound = Open(WriteSine("s.wav", 440.0, 0.8f, 22050, 1, 22050), kModeCreateSample | kModeLoopNormal);
        Channel* channel = Play(sound);
        for (int frame = 0; frame < 30; ++frame)
        {
            channel->setFrequency(22050.0f * (1.0f + 0.01f * (float)frame));
            Advance(kFrame);
        }
        EXPECT_EQ(Clock(), (uint64_t)(30 * kFrame));
        const PcmWav out = Output();
        EXPECT_EQ(out.Frames(), (size_t)(30 * kFrame));
        runs.push_back(out.samples);
        sound->release();
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(KitMixTests, PitchResamplesAndNegativeFrequencyPlaysBackwards)
{
    // 1 kHz at 22,050 Hz comes out as 1 kHz at 48 kHz; at twice the frequency as 2 kHz.
    Sound* tone = Open(WriteSine("t.wav", 1000.0, 0.5f, 22050, 1, 22050), kModeCreateSample | kModeLoopNormal);
    Channel* channel = Play(tone);
    channel->setPan(-1.0f);
    Advance(8192);
    channel->setFrequency(44100.0f);
    Advance(8192);
    const PcmWav out = Output();
    EXPECT_NEAR(PeakFrequency(out.Channel(0, 0, 8192), 8192, kRate), 1000.0, kRate / 8192.0);
    EXPECT_NEAR(ToneAmplitude(out.Channel(0, 512, 7000), 1000.0, kRate), 0.5, 0.01);
    EXPECT_NEAR(PeakFrequency(out.Channel(0, 8192, 8192), 8192, kRate), 2000.0, kRate / 8192.0);
    channel->stop();

    // A ramp played backwards from its middle falls.
    GeneratedSound ramp;
    ramp.rate = kRate;
    ramp.channels = 1;
    for (int i = 0; i < 4000; ++i)
        ramp.samples.push_back((float)i / 4000.0f);
    Sound* rising = Open(WriteFile("ramp.wav", EncodeWav(ramp, 32, true)), kModeCreateSample | kModeLoopOff);
    Channel* backwards = Play(rising, true);
    backwards->setPan(-1.0f);
    backwards->setPosition(2000, kTimeUnitPCM);
    backwards->setFrequency(-(float)kRate);
    backwards->setPaused(false);
    const size_t at = Output().Frames();
    Advance(kFrame);
    const PcmWav after = Output();
    EXPECT_NEAR(after.samples[at * 2], 2000.0f / 4000.0f, 1e-4);
    EXPECT_NEAR(after.samples[(at + 100) * 2], 1900.0f / 4000.0f, 1e-4);
    uint32_t position = 0;
    backwards->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, 2000u - (uint32_t)kFrame);
}

// A decompressed sample at another rate than the output's is converted once, when it loads, with the
// voices' own converter: a voice at the sound's own rate gives what converting as it plays gives, adds
// it into the mix, and keeps its position in the sound's own frames. Another pitch converts as it plays.
TEST_F(KitMixTests, ASampleAtAnotherRateIsConvertedAtLoadAndAVoiceAtItsOwnRateAddsIt)
{
    GeneratedSound tone;
    ASSERT_TRUE(GenerateSound("sine", 1000.0, 0.5f, 22050, 1, 22050, tone));
    const int64_t sampleBlocks = kittest::gMemory.liveByType[kMemorySampleData];
    Sound* sound = Open(WriteFile("t.wav", EncodeWav(tone, 32, true)), kModeCreateSample | kModeLoopOff);
    ASSERT_NE(sound, nullptr);
    // The decoded frames and their copy at the output's rate, both in the kit's sample memory.
    EXPECT_EQ(kittest::gMemory.liveByType[kMemorySampleData], sampleBlocks + 2);
    Sound* native = Open(WriteSine("n.wav", 1000.0, 0.5f, kRate, 1, 4800), kModeCreateSample);
    EXPECT_EQ(kittest::gMemory.liveByType[kMemorySampleData], sampleBlocks + 3);

    // What converting the whole sound with the voices' converter gives.
    std::vector<float> expected((size_t)tone.Frames() * 3);
    SRC_DATA data{};
    data.data_in = tone.samples.data();
    data.input_frames = (long)tone.Frames();
    data.data_out = expected.data();
    data.output_frames = (long)expected.size();
    data.src_ratio = (double)kRate / 22050.0;
    ASSERT_EQ(src_simple(&data, SRC_SINC_FASTEST, 1), 0);
    expected.resize((size_t)data.output_frames_gen);

    Channel* channel = Play(sound);
    channel->setPan(-1.0f);
    const size_t at = Output().Frames();
    Advance(kFrame);
    uint32_t position = 0;
    channel->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, (uint32_t)(kFrame * 22050 / kRate));
    // A seek lands on the same sound frame, and the voice goes on from there.
    ASSERT_EQ(channel->setPosition(11025, kTimeUnitPCM), kOK);
    channel->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, 11025u);
    const size_t seekAt = Output().Frames();
    Advance(kFrame);
    channel->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, (uint32_t)((24000 + kFrame) * 147 / 320));
    const PcmWav out = Output();
    for (size_t f = 0; f < (size_t)kFrame; ++f)
    {
        ASSERT_NEAR(out.samples[(at + f) * 2], expected[f], 1.5f / 32768.0f) << f;
        ASSERT_NEAR(out.samples[(seekAt + f) * 2], expected[24000 + f], 1.5f / 32768.0f) << f;
    }
    // It ends where the converted sound ends.
    Advance((uint64_t)expected.size());
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);

    // At twice the rate it converts as it plays: the tone an octave up.
    Channel* fast = Play(sound);
    fast->setPan(-1.0f);
    fast->setFrequency(44100.0f);
    const size_t fastAt = Output().Frames();
    Advance(8192);
    EXPECT_NEAR(PeakFrequency(Output().Channel(0, fastAt, 8192), 8192, kRate), 2000.0, kRate / 8192.0);
    fast->stop();

    sound->release();
    native->release();
    EXPECT_EQ(kittest::gMemory.liveByType[kMemorySampleData], sampleBlocks);

    // A copy beyond the kit's largest block is not made: nothing is allocated for it, and its voices
    // convert as they play.
    SoundImpl large;
    large.system = static_cast<SystemImpl*>(m_System);
    large.channels = 1;
    large.rate = 22050;
    large.frames = kMaxSampleValues / 2;
    float one = 0.0f;
    large.samples = &one;
    const int64_t calls = kittest::gMemory.calls;
    AudioKit::PrepareOutputRateFrames(large);
    EXPECT_EQ(large.outputSamples, nullptr);
    EXPECT_EQ(kittest::gMemory.calls, calls);
    large.samples = nullptr;
}

// A looping sample converted at load plays across its loop point what converting on through the loop
// gives: the frames around the seam see the loop's end and start together, not silence.
TEST_F(KitMixTests, ALoopConvertedAtLoadCrossesItsLoopPointAsConvertingThroughTheLoopDoes)
{
    // 700 Hz does not fit the loops a whole number of times: each turn is a step the filter smooths.
    GeneratedSound tone;
    ASSERT_TRUE(GenerateSound("sine", 700.0, 0.5f, 22050, 1, 11025, tone));
    Sound* sound = Open(WriteFile("t.wav", EncodeWav(tone, 32, true)), kModeCreateSample | kModeLoopNormal);
    ASSERT_NE(sound, nullptr);
    struct Case
    {
        const char* name;
        uint32_t loopStart, loopEnd;
    };
    // The whole clip (24,000 output frames) and a loop after an intro (5,880 frames, 12,800 at 48 kHz).
    const Case cases[] = {{"whole clip", 0, 11024}, {"loop after an intro", 2205, 8084}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sound->setLoopPoints(c.loopStart, kTimeUnitPCM, c.loopEnd, kTimeUnitPCM), kOK);
        // The play order, three passes of the loop, converted in one go.
        std::vector<float> order(tone.samples.begin(), tone.samples.begin() + c.loopEnd + 1);
        for (int pass = 0; pass < 3; ++pass)
            order.insert(order.end(), tone.samples.begin() + c.loopStart, tone.samples.begin() + c.loopEnd + 1);
        const std::vector<float> expected = ConvertWhole(order, (double)kRate / 22050.0);
        Channel* channel = Play(sound);
        channel->setPan(-1.0f);
        const size_t at = Output().Frames();
        // The last pass's end sees silence after it in the reference: stop short of it.
        const size_t frames = expected.size() - 2048;
        Advance((uint64_t)frames);
        channel->stop();
        const PcmWav out = Output();
        ASSERT_GE(out.Frames(), at + frames);
        float worst = 0.0f;
        size_t worstAt = 0;
        for (size_t f = 0; f < frames; ++f)
        {
            const float d = std::fabs(out.samples[(at + f) * 2] - expected[f]);
            if (d > worst)
            {
                worst = d;
                worstAt = f;
            }
        }
        EXPECT_LE(worst, 1.5f / 32768.0f) << "at output frame " << worstAt;
    }
    sound->release();
}

// A voice that converts as it plays reads its sound ahead of what it gives out: reaching the sound's end
// there ends its input, and the voice goes on until the converter has given out the clip's last frame.
TEST_F(KitMixTests, AVoiceConvertingAsItPlaysPlaysItsClipToTheLastConvertedFrame)
{
    // Short blocks: the converter holds more than what is left of the block where its input ends.
    Stop();
    ASSERT_TRUE(Start(kRate, 256));
    GeneratedSound tone;
    ASSERT_TRUE(GenerateSound("sine", 700.0, 0.5f, 22050, 1, 11025, tone));
    const std::string path = WriteFile("t.wav", EncodeWav(tone, 32, true));
    struct Case
    {
        const char* name;
        Mode holding;
        float frequency;
    };
    const Case cases[] = {
        {"sample at another pitch", kModeCreateSample, 33075.0f},
        {"stream", kModeCreateStream, 22050.0f},
        {"compressed sample", kModeCreateCompressedSample, 22050.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sound* sound = Open(path, c.holding | kModeLoopOff);
        ASSERT_NE(sound, nullptr);
        const std::vector<float> expected = ConvertWhole(tone.samples, (double)kRate / (double)c.frequency);
        Channel* channel = Play(sound, true);
        channel->setPan(-1.0f);
        channel->setFrequency(c.frequency);
        channel->setPaused(false);
        const size_t at = Output().Frames();
        Advance((uint64_t)expected.size() + 2048);
        bool playing = true;
        channel->isPlaying(&playing);
        EXPECT_FALSE(playing);
        const PcmWav out = Output();
        ASSERT_GE(out.Frames(), at + expected.size() + 2048);
        EXPECT_EQ(FirstDifference(out, at, expected, 0, expected.size()), expected.size() + 2048);
        sound->release();
    }

    // A looping voice whose loop is turned off plays its last pass to the end: at 33,075 Hz the clip is
    // exactly 16,000 output frames, so that pass's end is the whole clip's converted end.
    Sound* sound = Open(path, kModeCreateSample | kModeLoopNormal);
    ASSERT_NE(sound, nullptr);
    const std::vector<float> expected = ConvertWhole(tone.samples, (double)kRate / 33075.0);
    Channel* channel = Play(sound, true);
    channel->setPan(-1.0f);
    channel->setFrequency(33075.0f);
    channel->setPaused(false);
    const size_t at = Output().Frames();
    Advance(16000 + 8000);
    channel->setMode(kModeLoopOff);
    Advance(16000 + 2048);
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
    const PcmWav out = Output();
    ASSERT_GE(out.Frames(), at + 16000 + expected.size() + 2048);
    // The pass's start looks back at the pass before it, not at silence: compare from its middle. The
    // converter's phase after some passes may round its very last frame away.
    EXPECT_EQ(FirstDifference(out, at + 16000, expected, 8000, expected.size() - 1), expected.size() + 2048);
    sound->release();
}

TEST_F(KitMixTests, LoopsEndsAndPositions)
{
    Sound* shortSound = Open(WriteFile("short.wav", ConstantWav(0.5f, kRate, 1, 300)), kModeCreateSample | kModeLoopOff);
    Channel* once = Play(shortSound);
    once->setCallback(&CountEnd);
    gEnds = 0;
    Channel* looping = Play(shortSound);
    looping->setMode(kModeLoopNormal);
    looping->setCallback(&CountEnd);
    Advance(kFrame);
    // The end is told by the update that follows the mix, on this thread.
    EXPECT_EQ(gEnds, 1);
    EXPECT_EQ(gEnded, once);
    bool playing = true;
    EXPECT_EQ(once->isPlaying(&playing), kErrInvalidHandle);
    EXPECT_FALSE(playing);
    EXPECT_EQ(looping->isPlaying(&playing), kOK);
    EXPECT_TRUE(playing);
    uint32_t position = 0;
    looping->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, (uint32_t)kFrame % 300u);
    EXPECT_EQ(looping->setPosition(150, kTimeUnitPCM), kOK);
    EXPECT_EQ(looping->setPosition(301, kTimeUnitPCM), kErrInvalidParam);
    looping->getPosition(&position, kTimeUnitMS);
    EXPECT_EQ(position, 150u * 1000u / (uint32_t)kRate);
    // Stopping tells the end at once, inside the call.
    gEnds = 0;
    EXPECT_EQ(looping->stop(), kOK);
    EXPECT_EQ(gEnds, 1);
    EXPECT_EQ(looping->stop(), kErrInvalidHandle);
}

// The mixer may end a voice between two calls of one update (a real-time clock mixes whenever it is
// due): the handle stays the caller's until the end is told, only isPlaying says the voice is over.
TEST_F(KitMixTests, AVoiceEndedInTheMixerKeepsItsHandleUntilTheEndIsTold)
{
    Sound* shortSound =
        Open(WriteFile("short.wav", ConstantWav(0.5f, kRate, 1, 300)), kModeCreateSample | kModeLoopOff);
    Channel* channel = Play(shortSound);
    channel->setCallback(&CountEnd);
    gEnds = 0;
    kittest::gClock.fetch_add((uint64_t)kFrame * 1000000000ull / (uint64_t)m_Rate);
    // The first call after the clock moved mixes up to it: the voice runs out inside it.
    float pan = 1.0f;
    EXPECT_EQ(channel->getPan(&pan), kOK);
    EXPECT_EQ(pan, 0.0f);
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), kErrInvalidHandle);
    EXPECT_FALSE(playing);
    EXPECT_EQ(gEnds, 0);
    EXPECT_EQ(channel->setPan(0.5f), kOK);
    EXPECT_EQ(channel->set3DSpread(90.0f), kOK);
    EXPECT_EQ(channel->setVolume(0.25f), kOK);
    EXPECT_EQ(channel->setPaused(true), kOK);
    m_System->update();
    EXPECT_EQ(gEnds, 1);
    EXPECT_EQ(channel->setPan(0.5f), kErrInvalidHandle);
    EXPECT_EQ(channel->set3DSpread(90.0f), kErrInvalidHandle);
    EXPECT_EQ(channel->getPan(&pan), kErrInvalidHandle);
}

TEST_F(KitMixTests, VirtualAndRealVoices)
{
    Sound* sound = Open(WriteFile("dc.wav", ConstantWav(0.1f, kRate, 1, kRate)), kModeCreateSample | kModeLoopNormal);
    std::vector<Channel*> channels;
    for (int i = 0; i < 32; ++i)
        channels.push_back(Play(sound));
    Channel* extra = nullptr;
    EXPECT_EQ(m_System->playSound(-1, sound, false, &extra), kErrChannelAlloc);
    EXPECT_EQ(extra, nullptr);
    // Eight real voices: the most important are heard.
    channels[31]->setPriority(0);
    Advance(kFrame);
    bool isVirtual = true;
    channels[31]->isVirtual(&isVirtual);
    EXPECT_FALSE(isVirtual);
    channels[30]->isVirtual(&isVirtual);
    EXPECT_TRUE(isVirtual);
    const PcmWav out = Output();
    EXPECT_NEAR(out.samples[20], 8 * 0.1f * 0.70710678f, 1e-3);
    for (Channel* channel : channels)
        channel->stop();
    EXPECT_EQ(m_System->playSound(-1, sound, false, &extra), kOK);
}

// Object calls from another thread are safe against the mixer.
TEST_F(KitMixTests, CallsFromManyThreadsWhileMixing)
{
    Sound* sound = Open(WriteSine("s.wav", 440.0, 0.1f, kRate, 1, kRate), kModeCreateSample | kModeLoopNormal);
    std::atomic<bool> done{false};
    std::thread mover(
        [&]()
        {
            for (int i = 0; i < 200; ++i)
            {
                Channel* c = nullptr;
                if (m_System->playSound(-1, sound, false, &c) == kOK)
                {
                    c->setVolume(0.5f);
                    c->setFrequency(30000.0f);
                    c->stop();
                }
            }
            done = true;
        });
    while (!done)
        Advance(kFrame);
    mover.join();
    int playing = -1;
    m_System->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
}
} // namespace KitMixTesting
