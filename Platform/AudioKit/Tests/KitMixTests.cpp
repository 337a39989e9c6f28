// The mix: levels and pan, the clock and its delays, pitch and direction, loops and positions, voices,
// end notifications and the clock-driven output.
#include <thread>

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
using AudioKit::kModeCreateSample;
using AudioKit::kModeLoopNormal;
using AudioKit::kModeLoopOff;
using AudioKit::kOK;
using AudioKit::kTimeUnitMS;
using AudioKit::kTimeUnitPCM;
using AudioKit::Result;
using AudioKit::Sound;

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
