/*
 * Checks the mixer runtime against small mixers described by hand: volumes, snapshot transitions,
 * solo and mute, effects, and suspension. Each test fills m_Constant, where groups, parents and
 * values refer to each other by index, and then calls Create, which builds the kit objects from
 * it. After that a test changes the runtime's fields or the constant's flags and calls the update
 * or apply function itself, so mixer time moves by the delta it passes. Results are read from the
 * runtime's values, from kit objects or from the recorded output.
 */
#include "Runtime/Audio/Tests/AudioTestFixture.h"

#include "Runtime/Audio/mixer/AudioMixerRuntime.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Parent is an index into the groups, with -1 for the root, so parents are added before their
// children here. The volume index selects a value of the snapshot, and tests without a group
// volume pass -1.
AudioMixerConstant::Group MakeGroup(const char* name, int32_t parent, uint32_t id, int32_t volumeIndex)
{
    AudioMixerConstant::Group group;
    group.name = name;
    group.parent = parent;
    group.identifier[0] = id;
    group.identifier[3] = ~id;
    group.volumeIndex = volumeIndex;
    return group;
}

// Needs one target per value, in index order, so the list must be as long as valueCount. The type
// applies to the whole snapshot unless an override names a value.
AudioMixerConstant::Snapshot MakeSnapshot(std::initializer_list<float> targets, int32_t type = 0)
{
    AudioMixerConstant::Snapshot snapshot;
    snapshot.targets.assign(targets.begin(), targets.end());
    snapshot.transitionType = type;
    return snapshot;
}

// Builds the same pattern that MakeGroup stores, so a lookup can match. For id 2 that is 2, 0, 0
// and the complement of 2. Change both functions together.
void Identifier(uint32_t id, uint32_t out[4])
{
    out[0] = id;
    out[1] = out[2] = 0;
    out[3] = ~id;
}
} // namespace

class AudioMixerRuntimeTests : public AudioFixture
{
protected:
    void TearDown() override
    {
        // The runtime owns objects inside the kit system, so it has to go before the fixture
        // closes that system. The sound follows once the mixer it played into is gone.
        if (m_Runtime != nullptr)
            DestroyAudioMixerRuntime(m_Runtime, m_Constant, m_Manager->GetFMODSystem());
        if (m_Sound != nullptr)
            m_Sound->release();
        AudioFixture::TearDown();
    }

    AudioMixerRuntime* Create(bool suspend = false)
    {
        // Reads m_Constant as it is now, so groups, values, snapshots and effects must be complete
        // before the call. The result is kept for TearDown.
        m_Runtime = CreateAudioMixerRuntime(m_Constant, m_Manager->GetFMODSystem(), kMemAudio, 0, suspend);
        // Ties the mixer to the manager's output group, so what plays in it can be measured in the
        // recorded output.
        if (m_Runtime != nullptr)
            ConnectMixerToOutput(*m_Runtime, m_Manager->GetChannelGroup_FX_UseVolume());
        return m_Runtime;
    }

    // A kit voice of a sine playing into the kit group.
    AudioKit::Channel* PlayInto(AudioKit::ChannelGroup* group, double frequency = 440.0)
    {
        // Call this at most once per test, because m_Sound holds a single sound for TearDown to
        // release.
        GeneratedSound sound;
        EXPECT_TRUE(GenerateSound("sine", frequency, 0.8f, kRate, 1, kRate * 2, sound));
        const std::string path = WriteFile("mixer.wav", EncodeWav(sound, 16));
        AudioKit::System* system = m_Manager->GetFMODSystem();
        EXPECT_EQ(system->createSound(path.c_str(), 0x52 | AudioKit::kModeCreateSample, nullptr, &m_Sound),
                  AudioKit::kOK);
        AudioKit::Channel* channel = nullptr;
        // Starts paused, so that the voice is in its group before the first sample is heard.
        // Otherwise the start could go past the mixer.
        EXPECT_EQ(system->playSound(-1, m_Sound, true, &channel), AudioKit::kOK);
        channel->setChannelGroup(group);
        channel->setPaused(false);
        return channel;
    }

    AudioMixerConstant m_Constant;
    AudioMixerRuntime* m_Runtime = nullptr;
    AudioKit::Sound* m_Sound = nullptr;
};

TEST_F(AudioMixerRuntimeTests, GroupVolumesInDecibelsReachTheMix)
{
    m_Constant.groups.push_back(MakeGroup("Master", -1, 1, 0));
    m_Constant.groups.push_back(MakeGroup("Music", 0, 2, 1));
    m_Constant.valueCount = 2;
    // -6.0206 dB is a gain of 0.5, which turns the sine's 0.8 into the 0.4 expected below. The
    // master stays at 0 dB.
    m_Constant.snapshots.push_back(MakeSnapshot({0.0f, -6.0206f}));
    ASSERT_NE(Create(), nullptr);
    uint32_t music[4];
    Identifier(2, music);
    AudioKit::ChannelGroup* group = GetMixerGroupChannelGroup(m_Constant, *m_Runtime, music);
    ASSERT_NE(group, nullptr);
    PlayInto(group);
    Frame();
    const uint64_t start = Clock();
    Frame(20);
    // Half the voice's level (a mono voice in the middle is -3 dB on each side).
    EXPECT_NEAR(ToneDb(Output(), 0, start + 2048, 8192, 440.0), AmplitudeToDecibels(0.4 * 0.70710678), 0.5);
    // -80 dB is the floor and gives a gain of exactly 0, as does anything lower. Just above it the
    // normal formula holds: -79.9 dB is 10 to the power of -3.995, about 1.0116e-4.
    EXPECT_EQ(MixerDecibelsToGain(-80.0f), 0.0f);
    EXPECT_EQ(MixerDecibelsToGain(-120.0f), 0.0f);
    EXPECT_NEAR(MixerDecibelsToGain(-79.9f), 1.0116e-4f, 1e-7f);
}

TEST_F(AudioMixerRuntimeTests, StepTransitionsSwitchAtTheStartOrTheEnd)
{
    m_Constant.groups.push_back(MakeGroup("Master", -1, 1, -1));
    m_Constant.valueCount = 3;
    m_Constant.snapshots.push_back(MakeSnapshot({0.0f, 0.0f, 0.0f}));
    // Type 4 is the default for this snapshot. The overrides give value 1 the type 5 and value 2
    // the type 1, so each of the three values moves from 0 to -10 in a different way.
    AudioMixerConstant::Snapshot second = MakeSnapshot({-10.0f, -10.0f, -10.0f}, 4);
    second.overrides.push_back({1, 5});
    second.overrides.push_back({2, 1});
    m_Constant.snapshots.push_back(second);
    ASSERT_NE(Create(), nullptr);
    // Starts the transition by hand: target snapshot 1, position at the beginning, a length of one
    // second.
    m_Runtime->snapshot = 1;
    m_Runtime->transitionPosition = 0.0f;
    m_Runtime->transitionDuration = 1.0f;
    UpdateAudioMixerRuntime(m_Constant, *m_Runtime, m_Manager->GetFMODSystem(), 0.5f, 0.0f);
    // Halfway through, type 4 has already jumped to -10, type 5 has not left 0, and type 1 stands
    // at -5.
    EXPECT_EQ(m_Runtime->output[0], -10.0f);
    EXPECT_EQ(m_Runtime->output[1], 0.0f);
    EXPECT_FLOAT_EQ(m_Runtime->output[2], -5.0f);
    // Another 0.5 completes the second, so the value that switches at the end arrives as well.
    UpdateAudioMixerRuntime(m_Constant, *m_Runtime, m_Manager->GetFMODSystem(), 0.5f, 0.0f);
    EXPECT_EQ(m_Runtime->output[1], -10.0f);
    EXPECT_EQ(m_Runtime->output[2], -10.0f);
}

TEST_F(AudioMixerRuntimeTests, SoloMutesEveryGroupOutsideItsBranch)
{
    m_Constant.groups.push_back(MakeGroup("Master", -1, 1, -1));
    m_Constant.groups.push_back(MakeGroup("Effects", 0, 2, -1));
    m_Constant.groups.push_back(MakeGroup("Shots", 1, 3, -1));
    m_Constant.groups.push_back(MakeGroup("Music", 0, 4, -1));
    m_Constant.groups[1].solo = true;
    ASSERT_NE(Create(), nullptr);
    // Works out the effective state of each group from the flags. It must run again after a flag
    // changes, because the lookups below depend on its result.
    ApplyMixerMuteSoloAndBypass(m_Constant, *m_Runtime);
    uint32_t id[4];
    Identifier(3, id);
    // Shots has no solo flag itself but lies under the soloed Effects, so it keeps its own channel
    // group.
    EXPECT_EQ(GetMixerGroupChannelGroup(m_Constant, *m_Runtime, id), m_Runtime->groups[2].group);
    Identifier(4, id);
    // A muted group still resolves, but to the shared mute group, so a voice can be routed there
    // and stay silent.
    EXPECT_EQ(GetMixerGroupChannelGroup(m_Constant, *m_Runtime, id), m_Runtime->muteGroup);
    Identifier(9, id);
    // Null is reserved for an identifier that no group has, which keeps it apart from a muted
    // group.
    EXPECT_EQ(GetMixerGroupChannelGroup(m_Constant, *m_Runtime, id), nullptr);
    // Without solo the mute flag of an ancestor mutes the branch.
    m_Constant.groups[1].solo = false;
    m_Constant.groups[1].mute = true;
    ApplyMixerMuteSoloAndBypass(m_Constant, *m_Runtime);
    Identifier(3, id);
    EXPECT_EQ(GetMixerGroupChannelGroup(m_Constant, *m_Runtime, id), m_Runtime->muteGroup);
    Identifier(4, id);
    EXPECT_EQ(GetMixerGroupChannelGroup(m_Constant, *m_Runtime, id), m_Runtime->groups[3].group);
}

TEST_F(AudioMixerRuntimeTests, ASilentSendIsBypassedAndAReceiveNever)
{
    m_Constant.groups.push_back(MakeGroup("Master", -1, 1, -1));
    m_Constant.groups.push_back(MakeGroup("Reverb", 0, 2, -1));
    m_Constant.valueCount = 2;
    AudioMixerConstant::Effect receive;
    receive.type = AudioMixerConstant::kReceive;
    receive.group = 1;
    receive.levelIndex = 1;
    AudioMixerConstant::Effect send;
    send.type = AudioMixerConstant::kSend;
    send.group = 0;
    send.sendTarget = 0;
    send.levelIndex = 0;
    // The order matters: the receive becomes effect 0 and the send effect 1, and the checks below
    // use these indices.
    m_Constant.effects.push_back(receive);
    m_Constant.effects.push_back(send);
    m_Constant.snapshots.push_back(MakeSnapshot({0.0f, 0.0f}));
    // -80 dB is the floor where the gain becomes exactly 0, so in this snapshot both effects are
    // fully silent.
    m_Constant.snapshots.push_back(MakeSnapshot({-80.0f, -80.0f}));
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(m_Runtime->effects[0].dsp, nullptr);
    ASSERT_NE(m_Runtime->effects[1].dsp, nullptr);
    bool bypass = true;
    m_Runtime->effects[1].dsp->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    m_Runtime->snapshot = 1;
    m_Runtime->transitionPosition = 0.0f;
    // With no duration the target is reached in the next update, even though its delta is 0.
    m_Runtime->transitionDuration = 0.0f;
    UpdateAudioMixerRuntime(m_Constant, *m_Runtime, m_Manager->GetFMODSystem(), 0.0f, 0.0f);
    EXPECT_EQ(m_Runtime->effects[1].wetGain.load(), 0.0f);
    m_Runtime->effects[1].dsp->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    // The receive's level is at the floor too, yet its DSP has to keep running.
    m_Runtime->effects[0].dsp->getBypass(&bypass);
    EXPECT_FALSE(bypass);
}

TEST_F(AudioMixerRuntimeTests, MissingPluginsAndTypeZeroLeaveTheirEffectWithoutADSP)
{
    m_Constant.groups.push_back(MakeGroup("Master", -1, 1, -1));
    m_Constant.pluginNames.push_back("Echo Chamber");
    m_Constant.pluginNames.push_back("Flanger");
    AudioMixerConstant::Effect plugin;
    // The offset from kPluginBase is an index into pluginNames, so this asks for the second name,
    // "Flanger". The log reports the same type as 1001.
    plugin.type = AudioMixerConstant::kPluginBase + 1;
    AudioMixerConstant::Effect none;
    none.type = 0;
    AudioMixerConstant::Effect lowPass;
    lowPass.type = AudioKit::kDSPTypeLowPass;
    m_Constant.effects.push_back(plugin);
    m_Constant.effects.push_back(none);
    m_Constant.effects.push_back(lowPass);
    LogCapture log;
    // An effect that cannot be made is logged and left without a DSP, and the mixer is still
    // created. Code that walks the effects has to expect null there.
    ASSERT_NE(Create(), nullptr);
    EXPECT_TRUE(log.Contains("Audio effect Flanger could not be found."));
    EXPECT_TRUE(log.Contains("AudioMixer: Instantiation of DSP effect of type 1001 failed."));
    EXPECT_TRUE(log.Contains("AudioMixer: Instantiation of DSP effect of type 0 failed."));
    EXPECT_EQ(m_Runtime->effects[0].dsp, nullptr);
    EXPECT_EQ(m_Runtime->effects[1].dsp, nullptr);
    // The failures before it do not stop the later effects from being made.
    EXPECT_NE(m_Runtime->effects[2].dsp, nullptr);
}

TEST_F(AudioMixerRuntimeTests, AQuietMixerIsSuspendedAfterASecondWithoutVoices)
{
    m_Constant.groups.push_back(MakeGroup("Master", -1, 1, -1));
    ASSERT_NE(Create(true), nullptr);
    AudioKit::System* system = m_Manager->GetFMODSystem();
    AudioKit::DSP* head = nullptr;
    ASSERT_EQ(m_Runtime->groups[0].group->getDSPHead(&head), AudioKit::kOK);
    auto active = [&]
    {
        bool value = false;
        head->getActive(&value);
        return value;
    };
    // Nothing plays from the start, so the first update suspends it.
    EXPECT_FALSE(active());
    // -1 marks a group that is not counting down, as here where the mixer is already suspended.
    EXPECT_EQ(m_Runtime->groups[0].vuRecord.countdown.load(), -1);
    AudioKit::Channel* voice = PlayInto(m_Runtime->groups[0].group);
    // The first update after a voice appears wakes the mixer, and the next one sets the countdown.
    UpdateAudioMixerRuntime(m_Constant, *m_Runtime, system, 0.016f, 1e-6f);
    EXPECT_TRUE(active());
    // Awake and playing: a second of grace once the voices stop.
    UpdateAudioMixerRuntime(m_Constant, *m_Runtime, system, 0.016f, 1e-6f);
    // The countdown is in samples, so kRate of them make up one second.
    EXPECT_EQ(m_Runtime->groups[0].vuRecord.countdown.load(), kRate);
    voice->stop();
    // Thirty frames and a delta of 0.5 stay within the second of grace. The 40 frames and 0.6 that
    // follow go past it, and only then is the mixer suspended.
    Frame(30);
    UpdateAudioMixerRuntime(m_Constant, *m_Runtime, system, 0.5f, 1e-6f);
    EXPECT_TRUE(active());
    Frame(40);
    UpdateAudioMixerRuntime(m_Constant, *m_Runtime, system, 0.6f, 1e-6f);
    EXPECT_FALSE(active());
}

TEST_F(AudioMixerRuntimeTests, WithoutSuspensionTheMixerStaysActive)
{
    m_Constant.groups.push_back(MakeGroup("Master", -1, 1, -1));
    ASSERT_NE(Create(false), nullptr);
    // Longer than the 70 frames and 1.1 seconds that suspend the mixer in the test above, so only
    // the suspend flag can be what keeps this one active.
    Frame(90);
    UpdateAudioMixerRuntime(m_Constant, *m_Runtime, m_Manager->GetFMODSystem(), 1.5f, 1.0f);
    AudioKit::DSP* head = nullptr;
    m_Runtime->groups[0].group->getDSPHead(&head);
    bool active = false;
    head->getActive(&active);
    EXPECT_TRUE(active);
}
