/*
 * Follows filter DSPs through their life: made on demand, bypassed, claimed by a source or a
 * listener, released, and made again after a system reload. Two kinds are covered, the low-pass
 * component and a custom filter owned by a behaviour. SetUp installs kTestAccess, through which
 * the engine asks FilterDSPOf for the DSP of a behaviour. Tests call the same function directly,
 * with create false when they only want to look.
 */
#include "Runtime/Audio/Tests/AudioTestFixture.h"

#include <vector>

#include "Tests/Support/LogCapture.h"

namespace
{
// A behaviour that owns a custom filter, as a script behaviour with an audio filter method does.
class FilterBehaviour : public Behaviour
{
public:
    // FilterDSPOf relies on this id before it casts, so no other registered class may share it.
    static constexpr int32_t kClassID = 319;
    explicit FilterBehaviour(MemoryLabel label) : Behaviour(label) {}
    ~FilterBehaviour() override
    {
        // The interface can already be gone when the object dies, and then there is nobody to give
        // the filter back to.
        if (IAudio* audio = GetIAudio())
            audio->DestroyCustomFilter(m_Filter);
    }
    int32_t GetClassID() const override { return kClassID; }
    // The behaviour has no work per frame, so it joins no manager when it is enabled.
    void AddToManager() override {}
    void RemoveFromManager() override {}
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        // The label is passed twice, once for the allocation and once as the constructor's
        // argument.
        return VexelNew<FilterBehaviour>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Behaviour::kClassID, "FilterBehaviour", (int32_t)sizeof(FilterBehaviour),
                          &Produce, false);
    }
    // Null until FilterDSPOf is first called with create set. The behaviour keeps it until its own
    // destructor hands it back.
    AudioCustomFilter* m_Filter = nullptr;
};

// Finds the DSP of a behaviour's filter, making filter and DSP only if create is set. Null means a
// behaviour of another class, no audio interface, no filter yet, or a filter that has no DSP at
// the moment.
AudioKit::DSP* FilterDSPOf(Behaviour& behaviour, bool create)
{
    // Must come before the cast, because the engine may ask about any behaviour on the object.
    if (behaviour.GetClassID() != FilterBehaviour::kClassID)
        return nullptr;
    FilterBehaviour& owner = static_cast<FilterBehaviour&>(behaviour);
    IAudio* audio = GetIAudio();
    if (owner.m_Filter == nullptr && create && audio != nullptr)
        owner.m_Filter = audio->CreateCustomFilter(&owner);
    if (owner.m_Filter == nullptr || audio == nullptr)
        return nullptr;
    // A filter can outlive its DSP, for example across a system reload. With create false that
    // state shows as null, and with create true the DSP is made again for the same filter.
    return create ? audio->GetOrCreateCustomFilterDSP(owner.m_Filter)
                  : audio->GetCustomFilterDSP(owner.m_Filter);
}

// No managed object: the script never runs.
ScriptingObjectPtr NoInstance(Behaviour&)
{
    return nullptr;
}
const AudioFilterScriptAccess kTestAccess = {&NoInstance, nullptr, &FilterDSPOf};
} // namespace

class AudioFilterTests : public AudioFixture
{
protected:
    // Without this registration AddComponentByName could not find "FilterBehaviour".
    void RegisterExtraClasses() override
    {
        RegisterClassCallbacks(FilterBehaviour::kClassID, &FilterBehaviour::RegisterClass, nullptr, nullptr,
                               nullptr);
    }
    void SetUp() override
    {
        AudioFixture::SetUp();
        SetIAudio(&m_Module);
        SetAudioFilterScriptAccess(&kTestAccess);
    }
    void TearDown() override
    {
        // The base class goes first because objects destroyed during its tear-down still need the
        // interface: ~FilterBehaviour returns its filter through it.
        AudioFixture::TearDown();
        SetAudioFilterScriptAccess(nullptr);
        SetIAudio(nullptr);
    }
};

TEST_F(AudioFilterTests, LowPassComponentIsBypassedWhileDisabled)
{
    AudioSource* source = MakeSource(nullptr, "AudioLowPassFilter");
    AudioLowPassFilter* filter = source->GetGameObject()->QueryComponent<AudioLowPassFilter>();
    ASSERT_NE(filter->GetDSP(), nullptr);
    // Starts as the opposite of the expected value, so a getBypass that wrote nothing would not
    // pass. The later checks rely on the previous result in the same way.
    bool bypass = true;
    filter->GetDSP()->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    filter->SetEnabled(false);
    filter->GetDSP()->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    // Set while the filter is disabled, to show that the value still reaches the DSP by the time
    // the filter is enabled again.
    filter->SetResonance(3.0f);
    filter->SetEnabled(true);
    filter->GetDSP()->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    float resonance = 0.0f;
    filter->GetDSP()->getParameter(AudioKit::kLowPassResonance, &resonance, nullptr, 0);
    EXPECT_EQ(resonance, 3.0f);
}

TEST_F(AudioFilterTests, CustomFilterPassesItsInputWhenTheScriptCannotRun)
{
    GameObject* go = CreateGameObjectWithComponents("filtered", "Transform", nullptr);
    FilterBehaviour* behaviour =
        static_cast<FilterBehaviour*>(AddComponentByName(go, "FilterBehaviour", nullptr));
    ASSERT_NE(behaviour, nullptr);
    AudioKit::DSP* dsp = FilterDSPOf(*behaviour, true);
    ASSERT_NE(dsp, nullptr);
    bool bypass = false;
    dsp->getBypass(&bypass);
    // A new custom filter DSP starts out bypassed. A test that wants it to process has to lift the
    // bypass itself.
    EXPECT_TRUE(bypass);

    struct Case
    {
        bool enabled;
        int inChannels;
        int outChannels;
    };
    // Covers an enabled and a disabled owner, and a case with fewer output than input channels,
    // where the output block is shorter than the input.
    const Case cases[] = {{true, 2, 2}, {false, 2, 2}, {true, 2, 1}};
    constexpr uint32_t kLength = 64;
    for (const Case& c : cases)
    {
        behaviour->SetEnabled(c.enabled);
        // With two input channels, in holds 128 floats and out holds 129, all set to 7. The mono
        // case may fill only the first 64 of them, so out[64] to out[128] must still be 7
        // afterwards. The extra float guards the end when the channel counts are equal.
        std::vector<float> in(kLength * (size_t)c.inChannels), out(kLength * (size_t)c.inChannels + 1, 7.0f);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (float)i * 0.01f;
        // The callback is static, so it is handed the DSP through this state. It is called
        // directly here, without the mixer running it.
        AudioKit::DSPState state{dsp, nullptr, 0};
        EXPECT_EQ(AudioCustomFilter::ReadCallback(&state, in.data(), out.data(), kLength, c.inChannels,
                                                  c.outChannels),
                  AudioKit::kOK);
        const size_t room = kLength * (size_t)c.outChannels;
        for (size_t i = 0; i < room; ++i)
            ASSERT_EQ(out[i], in[i]) << i;
        // Nothing past the output block.
        for (size_t i = room; i < out.size(); ++i)
            ASSERT_EQ(out[i], 7.0f) << i;
    }
}

TEST_F(AudioFilterTests, CustomFilterInTheChainOfASourceLeavesTheMixIntact)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.8f, kRate, 2.0));
    FilterBehaviour* behaviour = static_cast<FilterBehaviour*>(
        AddComponentByName(source->GetGameObject(), "FilterBehaviour", nullptr));
    ASSERT_NE(behaviour, nullptr);
    source->Play(0.0);
    AudioKit::DSP* dsp = FilterDSPOf(*behaviour, false);
    ASSERT_NE(dsp, nullptr);
    // Lifts the initial bypass, so that the filter really takes part in the chain while the tone
    // is measured.
    m_Module.SetDSPBypass(dsp, false);
    // One frame passes before the clock is read, so the measurement starts after the voice and the
    // bypass change have had time to take effect.
    Frame();
    const uint64_t start = Clock();
    Frame(20);
    // A mono voice in the middle reaches each side at 0.7071 of its level: 0.8 * 0.7071 is about
    // 0.566, or -4.9 dB.
    EXPECT_NEAR(ToneDb(Output(), 0, start + 64, 8192, 440.0), AmplitudeToDecibels(0.8 * 0.70710678), 1.0);
}

TEST_F(AudioFilterTests, ReleasingAFilterThatASourcePlaysStopsTheSource)
{
    AudioSource* source = MakeSource(nullptr);
    FilterBehaviour* behaviour = static_cast<FilterBehaviour*>(
        AddComponentByName(source->GetGameObject(), "FilterBehaviour", nullptr));
    // There is no clip, so the source plays the behaviour's filter. This call also creates the
    // filter, as m_Filter was null before it.
    source->Play(0.0);
    ASSERT_NE(source->GetPlayingDSP(), nullptr);
    EXPECT_TRUE(source->IsPlaying());
    ASSERT_NE(behaviour->m_Filter, nullptr);
    EXPECT_EQ(behaviour->m_Filter->m_PlayingSource, source);
    // The release starts at the filter, so it has to clear the pointer held by the source as well,
    // or the source would keep a DSP that no longer exists.
    behaviour->m_Filter->ReleaseDSP();
    EXPECT_EQ(source->GetPlayingDSP(), nullptr);
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioFilterTests, ListenerTakesTheFiltersOfItsObjectUnlessASourcePlaysThem)
{
    AudioSource* source = MakeSource(nullptr);
    GameObject* go = source->GetGameObject();
    FilterBehaviour* behaviour =
        static_cast<FilterBehaviour*>(AddComponentByName(go, "FilterBehaviour", nullptr));
    // Playing first ties the filter to the source, and the listener added afterwards must leave it
    // alone.
    source->Play(0.0);
    ASSERT_EQ(behaviour->m_Filter->m_PlayingSource, source);
    LogCapture log;
    AddComponentByName(go, "AudioListener", nullptr);
    EXPECT_TRUE(log.Contains("GameObject has both an AudioSource and an AudioListener attached."));
    EXPECT_EQ(behaviour->m_Filter->m_Listener, nullptr);

    GameObject* other = CreateGameObjectWithComponents("ears", "Transform", nullptr);
    FilterBehaviour* heard =
        static_cast<FilterBehaviour*>(AddComponentByName(other, "FilterBehaviour", nullptr));
    // Makes the filter before the listener is added, so the listener finds one that no source has
    // claimed.
    FilterDSPOf(*heard, true);
    AddComponentByName(other, "AudioListener", nullptr);
    EXPECT_EQ(heard->m_Filter->m_Listener, other->QueryComponent<AudioListener>());
}

// Closing the kit system frees every DSP it made, so the engine gives its filters' DSPs back first:
// the script filters of a listener and of an object with neither a source nor a listener included.
// A reload makes them again (the listener's at once, the rest on demand); the objects go only after
// the system, as in the fixture's tear-down.
TEST_F(AudioFilterTests, ShuttingTheSystemDownReleasesEveryFilterDSPFirst)
{
    GameObject* bare = CreateGameObjectWithComponents("bare", "Transform", nullptr);
    FilterBehaviour* bareScript =
        static_cast<FilterBehaviour*>(AddComponentByName(bare, "FilterBehaviour", nullptr));
    GameObject* ears = CreateGameObjectWithComponents("ears", "Transform", "AudioListener", nullptr);
    FilterBehaviour* heard =
        static_cast<FilterBehaviour*>(AddComponentByName(ears, "FilterBehaviour", nullptr));
    AudioLowPassFilter* lowPass =
        static_cast<AudioLowPassFilter*>(AddComponentByName(ears, "AudioLowPassFilter", nullptr));
    ASSERT_NE(bareScript, nullptr);
    ASSERT_NE(heard, nullptr);
    ASSERT_NE(lowPass, nullptr);
    ASSERT_NE(FilterDSPOf(*bareScript, true), nullptr);
    ASSERT_NE(FilterDSPOf(*heard, true), nullptr);
    ASSERT_NE(lowPass->GetDSP(), nullptr);

    m_Manager->ReloadAudioSystem();
    // Nobody has asked for this DSP since the reload, so it does not exist yet. The create call in
    // the list below makes it.
    EXPECT_EQ(FilterDSPOf(*bareScript, false), nullptr);
    for (AudioKit::DSP* again :
         {FilterDSPOf(*heard, false), lowPass->GetDSP(), FilterDSPOf(*bareScript, true)})
    {
        ASSERT_NE(again, nullptr);
        AudioKit::System* owner = nullptr;
        again->getSystemObject(&owner);
        // A non-null pointer alone could be left over from the closed system, so the owner is
        // compared with the new one.
        EXPECT_EQ(owner, m_Manager->GetFMODSystem());
    }

    // The objects are still alive here, so the null results below show that the filters dropped
    // their pointers and were not simply destroyed.
    StopAudio();
    EXPECT_EQ(lowPass->GetDSP(), nullptr);
    EXPECT_EQ(FilterDSPOf(*bareScript, false), nullptr);
    EXPECT_EQ(FilterDSPOf(*heard, false), nullptr);
}

TEST_F(AudioFilterTests, WithAudioDisabledNoFilterMakesADSP)
{
    StopAudio();
    m_Manager = static_cast<AudioManager*>(
        ProduceObject(AudioManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Manager->Reset();
    // Has to be set before PostLoadAwake, which is the step that would bring up the kit system.
    m_Manager->SetDisableAudio(true);
    SetManagerInContext(kManagerAudioManager, m_Manager);
    m_Manager->PostLoadAwake(0);
    EXPECT_EQ(m_Manager->GetFMODSystem(), nullptr);
    AudioSource* source = MakeSource(MakeSine(440.0, 0.5f, kRate, 0.5), "AudioLowPassFilter");
    EXPECT_EQ(source->GetGameObject()->QueryComponent<AudioLowPassFilter>()->GetDSP(), nullptr);
    FilterBehaviour* behaviour = static_cast<FilterBehaviour*>(
        AddComponentByName(source->GetGameObject(), "FilterBehaviour", nullptr));
    // Even a request to create yields null, because there is no kit system to make a DSP in.
    EXPECT_EQ(FilterDSPOf(*behaviour, true), nullptr);
    source->Play(0.0);
    EXPECT_FALSE(source->IsPlaying());
    // The update runs and does nothing; there is no sound manager to update.
    m_Module.Update();
    EXPECT_EQ(m_Manager->GetSoundManager(), nullptr);
}
