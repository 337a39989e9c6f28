// The DSP graph: chains with positions, bypass, active, remove, custom units and the low-pass unit.
#include <thread>

#include "Platform/AudioKit/Tests/KitFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace KitDSPTesting
{
using AudioKit::Channel;
using AudioKit::ChannelGroup;
using AudioKit::DSP;
using AudioKit::DSPConnection;
using AudioKit::DSPDescription;
using AudioKit::DSPReadCallback;
using AudioKit::DSPState;
using AudioKit::kDSPTypeLowPass;
using AudioKit::kDSPTypeMixer;
using AudioKit::kErrInvalidParam;
using AudioKit::kErrUnsupported;
using AudioKit::kLowPassCutoff;
using AudioKit::kLowPassResonance;
using AudioKit::kModeCreateSample;
using AudioKit::kModeLoopNormal;
using AudioKit::kOK;
using AudioKit::Result;
using AudioKit::Sound;

using KitDSPTests = KitFixture;

namespace
{
struct Scale
{
    float factor;
    int calls = 0;
    int inChannels = 0, outChannels = 0;
    std::thread::id thread;
};

Result ScaleRead(DSPState* state, float* in, float* out, uint32_t length, int inChannels, int outChannels)
{
    void* data = nullptr;
    state->instance->getUserData(&data);
    Scale& scale = *static_cast<Scale*>(data);
    ++scale.calls;
    scale.inChannels = inChannels;
    scale.outChannels = outChannels;
    scale.thread = std::this_thread::get_id();
    for (uint32_t i = 0; i < length * (uint32_t)inChannels; ++i)
        out[i] = in[i] * scale.factor;
    return kOK;
}

// Adds 0.1, so the order of two units shows in the result.
Result AddRead(DSPState*, float* in, float* out, uint32_t length, int inChannels, int)
{
    for (uint32_t i = 0; i < length * (uint32_t)inChannels; ++i)
        out[i] = in[i] + 0.1f;
    return kOK;
}

DSPDescription Description(const char* name, DSPReadCallback read, void* userData)
{
    DSPDescription d{};
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    d.read = read;
    d.userData = userData;
    return d;
}

std::vector<uint8_t> ConstantWav(float value)
{
    GeneratedSound sound;
    sound.rate = 48000;
    sound.channels = 2;
    sound.samples.assign(48000 * 2, value);
    return EncodeWav(sound, 32, true);
}
} // namespace

TEST_F(KitDSPTests, ChainOrderBypassActiveAndRemove)
{
    Sound* sound = Open(WriteFile("dc.wav", ConstantWav(0.5f)), kModeCreateSample | kModeLoopNormal);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(m_System->createChannelGroup("chain", &group), kOK);
    Scale half;
    half.factor = 0.5f;
    const DSPDescription scaleDesc = Description("scale", &ScaleRead, &half);
    const DSPDescription addDesc = Description("add", &AddRead, nullptr);
    DSP *scale = nullptr, *add = nullptr;
    ASSERT_EQ(m_System->createDSP(&scaleDesc, &scale), kOK);
    ASSERT_EQ(m_System->createDSP(&addDesc, &add), kOK);
    // add at 0, then scale at 0: scale is the head and runs last.
    ASSERT_EQ(group->addDSP(add, 0, nullptr), kOK);
    ASSERT_EQ(group->addDSP(scale, 0, nullptr), kOK);
    DSP* head = nullptr;
    group->getDSPHead(&head);
    EXPECT_EQ(head, scale);
    Channel* channel = Play(sound, true);
    channel->setChannelGroup(group);
    channel->setPaused(false);
    struct Step
    {
        const char* what;
        std::function<void()> change;
        float expected;
    };
    const Step steps[] = {
        {"add then scale", [] {}, (0.5f + 0.1f) * 0.5f},
        {"scale bypassed", [&] { scale->setBypass(true); }, 0.6f},
        {"add inactive: silence from it", [&] { add->setActive(false); }, 0.0f},
        {"add removed", [&] { add->setActive(true); add->remove(); scale->setBypass(false); }, 0.25f},
        {"add again at 0: after scale", [&] { group->addDSP(add, 0, nullptr); }, 0.5f * 0.5f + 0.1f},
        {"add moved to 1: before scale", [&] { group->addDSP(add, 1, nullptr); }, (0.5f + 0.1f) * 0.5f},
    };
    size_t at = 0;
    for (const Step& step : steps)
    {
        step.change();
        Advance(kFrame);
        const PcmWav out = Output();
        EXPECT_NEAR(out.samples[(at + 5) * 2], step.expected, 1e-4) << step.what;
        at += kFrame;
    }
    EXPECT_GT(half.calls, 0);
    EXPECT_EQ(half.inChannels, 2);
    EXPECT_EQ(half.outChannels, 2);
    EXPECT_NE(half.thread, std::this_thread::get_id());
    scale->release();
    add->release();
}

// What the engine's reverb reroute walks: the master head, its output, and two inputs below it.
TEST_F(KitDSPTests, GraphQueriesAroundTheMasterGroup)
{
    DSPDescription d = Description("MasterDSP", nullptr, nullptr);
    DSP* master = nullptr;
    ASSERT_EQ(m_System->createDSP(&d, &master), kOK);
    ASSERT_EQ(m_Master->addDSP(master, 0, nullptr), kOK);
    ChannelGroup *a = nullptr, *b = nullptr;
    m_System->createChannelGroup("A", &a);
    m_System->createChannelGroup("B", &b);
    ASSERT_EQ(a->addGroup(b), kOK);
    ChannelGroup* parent = nullptr;
    b->getParentGroup(&parent);
    EXPECT_EQ(parent, a);
    EXPECT_EQ(b->addGroup(a), kErrInvalidParam);
    DSP *head = nullptr, *output = nullptr, *below = nullptr, *target = nullptr;
    m_Master->getDSPHead(&head);
    EXPECT_EQ(head, master);
    EXPECT_EQ(head->getOutput(0, &output, nullptr), kOK);
    EXPECT_EQ(head->getInput(0, &below, nullptr), kOK);
    EXPECT_EQ(below->getInput(0, &target, nullptr), kOK);
    DSP* aHead = nullptr;
    a->getDSPHead(&aHead);
    EXPECT_EQ(target, aHead);
    char name[32];
    output->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "Output");
    head->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "MasterDSP");
    int inputs = 0;
    output->getNumInputs(&inputs);
    EXPECT_EQ(inputs, 1);
    // A loop is refused.
    EXPECT_EQ(aHead->addInput(head, nullptr), kErrInvalidParam);
    DSPConnection* connection = nullptr;
    DSP* extra = nullptr;
    m_System->createDSPByType(kDSPTypeMixer, &extra);
    ASSERT_EQ(head->addInput(extra, &connection), kOK);
    EXPECT_EQ(connection->setMix(0.25f), kOK);
    float mix = 0;
    connection->getMix(&mix);
    EXPECT_EQ(mix, 0.25f);
    extra->release();
    master->release();
    m_Master->getDSPHead(&head);
    EXPECT_NE(head, master);
}

TEST_F(KitDSPTests, LowPassCutsHighTonesAndClampsItsControls)
{
    Sound* high = Open(WriteSine("high.wav", 8000.0, 0.5f, kRate, 1, kRate), kModeCreateSample | kModeLoopNormal);
    Sound* low = Open(WriteSine("low.wav", 200.0, 0.5f, kRate, 1, kRate), kModeCreateSample | kModeLoopNormal);
    DSP* filter = nullptr;
    ASSERT_EQ(m_System->createDSPByType(kDSPTypeLowPass, &filter), kOK);
    ASSERT_EQ(filter->setParameter(kLowPassCutoff, 1000.0f), kOK);
    ASSERT_EQ(m_Master->addDSP(filter, 0, nullptr), kOK);
    Channel* a = Play(high);
    Advance(8192);
    a->stop();
    Channel* b = Play(low);
    Advance(8192);
    b->stop();
    const PcmWav out = Output();
    const double highLevel = ToneAmplitude(out.Channel(0, 2048, 6000), 8000.0, kRate);
    const double lowLevel = ToneAmplitude(out.Channel(0, 8192 + 2048, 6000), 200.0, kRate);
    EXPECT_LT(AmplitudeToDecibels(highLevel) - AmplitudeToDecibels(0.5 * 0.70710678), -20.0);
    EXPECT_NEAR(lowLevel, 0.5 * 0.70710678, 0.01);

    struct Control
    {
        int index;
        float set, expected;
    };
    const Control controls[] = {
        {kLowPassResonance, 0.0f, 1.0f},   {kLowPassResonance, NAN, 1.0f},     {kLowPassResonance, 20.0f, 10.0f},
        {kLowPassResonance, 3.0f, 3.0f},   {kLowPassCutoff, 5.0f, 10.0f},      {kLowPassCutoff, 30000.0f, 22000.0f},
    };
    for (const Control& c : controls)
    {
        filter->setParameter(c.index, c.set);
        float value = 0;
        filter->getParameter(c.index, &value, nullptr, 0);
        EXPECT_EQ(value, c.expected) << c.index << " set to " << c.set;
    }
    EXPECT_EQ(filter->setParameter(kLowPassCutoff, NAN), kErrInvalidParam);
    // However the controls were pushed, the output stays finite.
    Channel* c = Play(high);
    Advance(kFrame);
    c->stop();
    const PcmWav last = Output();
    for (size_t i = last.samples.size() - (size_t)kFrame * 2; i < last.samples.size(); ++i)
        ASSERT_TRUE(std::isfinite(last.samples[i]));
    filter->release();
}

TEST_F(KitDSPTests, PlayedUnitIsTheVoiceAndUnknownTypesAreRefused)
{
    // With no input the unit's input is silence: it makes its own signal.
    const DSPDescription generator = Description(
        "gen",
        [](DSPState*, float*, float* out, uint32_t length, int channels, int) -> Result
        {
            for (uint32_t i = 0; i < length * (uint32_t)channels; ++i)
                out[i] = 0.2f;
            return kOK;
        },
        nullptr);
    DSP* dsp = nullptr;
    ASSERT_EQ(m_System->createDSP(&generator, &dsp), kOK);
    Channel* channel = nullptr;
    ASSERT_EQ(m_System->playDSP(-1, dsp, false, &channel), kOK);
    channel->setVolume(0.5f);
    Advance(kFrame);
    EXPECT_NEAR(Output().samples[10], 0.1f, 1e-4);
    EXPECT_EQ(m_Master->addDSP(dsp, 0, nullptr), kErrInvalidParam);
    channel->stop();
    dsp->release();
    DSP* unknown = nullptr;
    EXPECT_EQ(m_System->createDSPByType(17, &unknown), kErrUnsupported);
    EXPECT_EQ(unknown, nullptr);
}
// A catch-up mixed on the calling thread cuts the same blocks as the mixer thread's, so the output is
// byte for byte the same; the units' callbacks then run on the calling thread.
TEST_F(KitDSPTests, CatchUpOnTheCallingThreadMixesTheSameBlocks)
{
    std::vector<float> outputs[2];
    for (int onCaller = 0; onCaller < 2; ++onCaller)
    {
        Stop();
        // Blocks of 256 samples: each 800-sample frame is mixed in four, the last one short.
        ASSERT_TRUE(Start(kRate, 256));
        ASSERT_EQ(m_System->setMixOnCallingThread(onCaller == 1), kOK);
        Scale half;
        half.factor = 0.5f;
        const DSPDescription scaleDesc = Description("scale", &ScaleRead, &half);
        DSP* scale = nullptr;
        ASSERT_EQ(m_System->createDSP(&scaleDesc, &scale), kOK);
        ASSERT_EQ(m_Master->addDSP(scale, 0, nullptr), kOK);
        Sound* sound = Open(WriteSine("s.wav", 440.0, 0.8f, 22050, 1, 22050), kModeCreateSample | kModeLoopNormal);
        Channel* channel = Play(sound);
        for (int frame = 0; frame < 20; ++frame)
        {
            // Each call first brings the mix up to the clock, then changes what the next frame hears.
            channel->setFrequency(22050.0f * (1.0f + 0.02f * (float)frame));
            Advance(kFrame);
        }
        channel->setVolume(0.5f);
        EXPECT_GE(half.calls, 20 * 4);
        EXPECT_EQ(half.thread == std::this_thread::get_id(), onCaller == 1);
        outputs[onCaller] = Output().samples;
        EXPECT_EQ(outputs[onCaller].size(), (size_t)(20 * kFrame * 2));
        scale->release();
        sound->release();
    }
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

// A unit that nothing reaches is skipped by its parents and not cleared again, but only while its sum
// is untouched: a low-pass unit still rings after its voice stops, and a unit whose read writes its
// own input sees a cleared input in the next block.
TEST_F(KitDSPTests, SilentUnitsKeepFilterTailsAndClearWrittenInputs)
{
    Sound* tone =
        Open(WriteSine("tone.wav", 200.0, 0.8f, kRate, 1, kRate), kModeCreateSample | kModeLoopNormal);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(m_System->createChannelGroup("filtered", &group), kOK);
    DSP* filter = nullptr;
    ASSERT_EQ(m_System->createDSPByType(kDSPTypeLowPass, &filter), kOK);
    ASSERT_EQ(filter->setParameter(kLowPassCutoff, 300.0f), kOK);
    ASSERT_EQ(filter->setParameter(kLowPassResonance, 8.0f), kOK);
    ASSERT_EQ(group->addDSP(filter, 0, nullptr), kOK);
    Channel* channel = Play(tone, true);
    channel->setChannelGroup(group);
    channel->setPaused(false);
    Advance(kFrame);
    channel->stop();
    Advance(kFrame);
    const PcmWav rung = Output();
    ASSERT_EQ(rung.samples.size(), (size_t)(2 * kFrame * 2));
    double tail = 0.0;
    for (size_t i = (size_t)kFrame * 2; i < (size_t)kFrame * 2 + 64; ++i)
        tail = std::max(tail, (double)std::fabs(rung.samples[i]));
    EXPECT_GT(tail, 1e-3) << "the filter's tail was cut when its voice stopped";
    filter->release();

    // Reads its input into the output, then writes its input: a stale input would come out next time.
    const DSPDescription dirty = Description(
        "dirty",
        [](DSPState*, float* in, float* out, uint32_t length, int channels, int) -> Result
        {
            for (uint32_t i = 0; i < length * (uint32_t)channels; ++i)
            {
                out[i] = in[i];
                in[i] = 0.25f;
            }
            return kOK;
        },
        nullptr);
    DSP* unit = nullptr;
    ASSERT_EQ(m_System->createDSP(&dirty, &unit), kOK);
    ASSERT_EQ(group->addDSP(unit, 0, nullptr), kOK);
    for (int frame = 0; frame < 3; ++frame)
        Advance(kFrame);
    const PcmWav after = Output();
    ASSERT_EQ(after.samples.size(), (size_t)(5 * kFrame * 2));
    float loudest = 0.0f;
    // The filter is gone from the group; the second frame on, nothing plays.
    for (size_t i = (size_t)2 * kFrame * 2; i < after.samples.size(); ++i)
        loudest = std::max(loudest, std::fabs(after.samples[i]));
    EXPECT_EQ(loudest, 0.0f) << "a unit's written input reached the next block";
    unit->release();
    group->release();
    tone->release();
}

} // namespace KitDSPTesting
