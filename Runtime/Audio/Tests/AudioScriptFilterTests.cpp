// Custom filters whose script runs: a started managed runtime with a filter class, driven by the mixer.
#include "Runtime/Audio/Tests/AudioTestFixture.h"

#include <sys/stat.h>

#include <atomic>

#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Atomic because the script writes and reads these on the mixer's side while the test body uses
// them on its own thread.
std::atomic<bool> gThrow{false};
std::atomic<uint32_t> gLastLength{0};
std::atomic<const void*> gLastArray{nullptr};

// Halves every sample in place, so a test can tell from a 6 dB drop that the script ran. The
// length and array are recorded before anything else, also for a call that then throws.
struct GainScript : zeptoc::Object
{
    void OnAudioFilterRead(zeptoc::Ref<zeptoc::TypedArray<float>> data, int32_t)
    {
        gLastLength = data->GetLength();
        gLastArray = data.Get();
        // Raised before any sample is touched, so the script itself has not altered the block.
        if (gThrow)
            zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException, "the filter broke");
        float* samples = data->Data();
        for (uint32_t i = 0; i < data->GetLength(); ++i)
            samples[i] *= 0.5f;
    }
};

// A component that owns at most one custom filter and points to one managed object. FilterOf makes
// the filter on first demand, and the destructor gives it back.
class ScriptedBehaviour : public Behaviour
{
public:
    static constexpr int32_t kClassID = 318;
    explicit ScriptedBehaviour(MemoryLabel label) : Behaviour(label) {}
    ~ScriptedBehaviour() override
    {
        // The slot can already be empty, and then there is no module to take the filter. A null
        // filter is fine, as destroying one does nothing.
        if (IAudio* audio = GetIAudio())
            audio->DestroyCustomFilter(m_Filter);
    }
    int32_t GetClassID() const override { return kClassID; }
    void AddToManager() override {}
    void RemoveFromManager() override {}
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<ScriptedBehaviour>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Behaviour::kClassID, "ScriptedBehaviour",
                          (int32_t)sizeof(ScriptedBehaviour), &Produce, false);
    }
    AudioCustomFilter* m_Filter = nullptr;
    ScriptingObjectPtr m_Instance = nullptr;
};

ScriptingObjectPtr InstanceOf(Behaviour& behaviour)
{
    // The hook can be handed other behaviours too, so the class ID is checked before the cast;
    // they get null.
    return behaviour.GetClassID() == ScriptedBehaviour::kClassID
               ? static_cast<ScriptedBehaviour&>(behaviour).m_Instance
               : nullptr;
}

// With create false this only looks the filter up and may return null. With create true the first
// call makes it and stores it in the component, and later calls return the same one's DSP.
AudioKit::DSP* FilterOf(Behaviour& behaviour, bool create)
{
    if (behaviour.GetClassID() != ScriptedBehaviour::kClassID || GetIAudio() == nullptr)
        return nullptr;
    ScriptedBehaviour& owner = static_cast<ScriptedBehaviour&>(behaviour);
    if (owner.m_Filter == nullptr && create)
        owner.m_Filter = GetIAudio()->CreateCustomFilter(&owner);
    return owner.m_Filter != nullptr ? GetIAudio()->GetCustomFilterDSP(owner.m_Filter) : nullptr;
}
} // namespace

class AudioScriptFilterTests : public AudioFixture
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClassCallbacks(ScriptedBehaviour::kClassID, &ScriptedBehaviour::RegisterClass, nullptr,
                               nullptr, nullptr);
    }
    // The order matters: the runtime must run before the image and its class are made, and the
    // class must exist before it is looked up by name. The script hooks go in last, once the
    // fixture's module is in the slot.
    void SetUp() override
    {
        SetScriptExceptionsFatal(false);
        gThrow = false;
        m_Managed = m_Scripts.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
        zeptoc::Image* game = zeptoc::CreateImage("Game.dll");
        zeptoc::ClassBuilder<GainScript> gain(game, "Game", "Gain");
        gain.Method<&GainScript::OnAudioFilterRead>("OnAudioFilterRead");
        {
            // Captures what the filling logs, for this block only.
            LogCapture quiet;
            FillWellKnownManagedClasses(m_Common);
        }
        SetCommonScriptingClasses(&m_Common);
        m_Class = Scripting::ClassFromName(game, "Game", "Gain");
        ASSERT_NE(m_Class, nullptr);
        AudioFixture::SetUp();
        SetIAudio(&m_Module);
        // Starts from the current table and replaces two entries, so the other hooks keep working.
        // The table is a member because its address is handed over and has to stay valid until
        // TearDown takes it back.
        m_Access = GetAudioFilterScriptAccess();
        m_Access.getInstance = &InstanceOf;
        m_Access.getFilterDSP = &FilterOf;
        SetAudioFilterScriptAccess(&m_Access);
    }
    void TearDown() override
    {
        // Comes first, so that a component destroyed here still finds the module, the hooks and
        // the managed runtime. The handles are freed before the runtime they belong to stops.
        AudioFixture::TearDown();
        SetAudioFilterScriptAccess(nullptr);
        SetIAudio(nullptr);
        for (ScriptingGCHandle handle : m_Handles)
            Scripting::FreeGCHandle(handle);
        SetCommonScriptingClasses(nullptr);
        Scripting::StopRuntime();
    }

    ScriptedBehaviour* AddScript(GameObject* go)
    {
        ScriptedBehaviour* behaviour =
            static_cast<ScriptedBehaviour*>(AddComponentByName(go, "ScriptedBehaviour", nullptr));
        behaviour->m_Instance = Scripting::NewObject(m_Class);
        // The handle keeps the managed object alive; the pointer in the native component alone
        // would not be known to the collector.
        m_Handles.push_back(Scripting::NewGCHandle(behaviour->m_Instance));
        return behaviour;
    }

    TempFolder m_Scripts;
    std::string m_Managed;
    WellKnownManagedClasses m_Common;
    ScriptingClassPtr m_Class = nullptr;
    AudioFilterScriptAccess m_Access{};
    std::vector<ScriptingGCHandle> m_Handles;
};

TEST_F(AudioScriptFilterTests, ScriptFiltersTheSourceOnTheMixerThread)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.8f, kRate, 2.0));
    ScriptedBehaviour* script = AddScript(source->GetGameObject());
    source->Play(0.0);
    // The test has not asked for a filter yet, so it was Play that created one through the hook.
    ASSERT_NE(script->m_Filter, nullptr);
    m_Module.SetDSPBypass(FilterOf(*script, false), false);
    // One frame passes before the clock is read, and 1,024 more samples are skipped below, so the
    // measured window lies in settled sound.
    Frame();
    const uint64_t start = Clock();
    Frame(20);
    // Half the level: -6 dB.
    EXPECT_NEAR(ToneDb(Output(), 0, start + 1024, 8192, 440.0), AmplitudeToDecibels(0.4 * 0.70710678), 0.5);
}

TEST_F(AudioScriptFilterTests, AThrowingScriptIsLoggedAndItsBlockPassesUnchanged)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.8f, kRate, 2.0));
    ScriptedBehaviour* script = AddScript(source->GetGameObject());
    source->Play(0.0);
    m_Module.SetDSPBypass(FilterOf(*script, false), false);
    // Set before the first frame is mixed, so the script throws throughout the first measurement.
    // Its expected level is the full 0.8, about -5 dB in each channel, against -11 dB once the
    // script works again.
    gThrow = true;
    LogCapture log;
    Frame();
    const uint64_t start = Clock();
    Frame(20);
    const PcmWav wav = Output();
    EXPECT_TRUE(log.Contains("the filter broke"));
    EXPECT_NEAR(ToneDb(wav, 0, start + 1024, 8192, 440.0), AmplitudeToDecibels(0.8 * 0.70710678), 0.5);
    // The next blocks call the script again.
    gThrow = false;
    Frame();
    const uint64_t healed = Clock();
    Frame(20);
    EXPECT_NEAR(ToneDb(Output(), 0, healed + 1024, 8192, 440.0), AmplitudeToDecibels(0.4 * 0.70710678), 0.5);
}

TEST_F(AudioScriptFilterTests, BlocksOfAnotherSizeGetATemporaryArrayOfExactlyThatSize)
{
    GameObject* go = CreateGameObjectWithComponents("script", "Transform", nullptr);
    ScriptedBehaviour* script = AddScript(go);
    // No source plays here, so the filter is requested by hand and its callback is called directly
    // on the test's thread.
    AudioKit::DSP* dsp = FilterOf(*script, true);
    ASSERT_NE(dsp, nullptr);
    const int32_t cached = m_Manager->GetScriptBufferCache().GetFilterLength();
    ASSERT_GT(cached, 0);
    struct Case
    {
        uint32_t length;
        int channels;
    };
    // The cached size (its block is that length in one channel), then two others.
    const Case cases[] = {{(uint32_t)cached, 1}, {100, 2}, {7, 1}};
    const void* cachedArray = nullptr;
    for (const Case& c : cases)
    {
        // The output starts at zero, so 0.25 in its last element shows that the halved block was
        // written to the end. With 100 frames in two channels the script must see an array of
        // exactly 200.
        std::vector<float> in(c.length * (size_t)c.channels, 0.5f), out(in.size(), 0.0f);
        AudioKit::DSPState state{dsp, nullptr, 0};
        AudioCustomFilter::ReadCallback(&state, in.data(), out.data(), c.length, c.channels, c.channels);
        EXPECT_EQ(gLastLength.load(), c.length * (uint32_t)c.channels);
        EXPECT_EQ(out.back(), 0.25f);
        // The cached size has to be the first case, since the others are compared with the array
        // remembered here. Only addresses are compared; the arrays are not read.
        if (c.length == (uint32_t)cached)
            cachedArray = gLastArray.load();
        else
            EXPECT_NE(gLastArray.load(), cachedArray);
    }
    // The cached one is used again.
    std::vector<float> in((size_t)cached, 0.5f), out(in.size(), 0.0f);
    AudioKit::DSPState state{dsp, nullptr, 0};
    AudioCustomFilter::ReadCallback(&state, in.data(), out.data(), (uint32_t)cached, 1, 1);
    EXPECT_EQ(gLastArray.load(), cachedArray);
}

TEST_F(AudioScriptFilterTests, NativeFunctionsOfAGoneObjectRaiseTheNullReferenceException)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.5f, kRate, 0.5));
    // Takes the ID while the source still exists. After the destruction the wrapper itself is not
    // null, but its ID leads to no object.
    audiotest::FakeWrapper wrapper(source->GetInstanceID());
    DestroyGameObjectHierarchy(source->GetGameObject());
    // True only for a managed null reference exception; a call that returns normally or raises
    // another managed class gives false.
    auto raisesNullReference = [](auto call)
    {
        try
        {
            call();
        }
        catch (const zeptoc::ManagedException& exception)
        {
            return exception.Get() != nullptr &&
                   exception.Get()->m_Class == zeptoc::GetCoreClasses().nullReferenceException;
        }
        return false;
    };
    EXPECT_TRUE(raisesNullReference([&] { AudioSource_Set_Volume(wrapper.Get(), 0.5f); }));
    EXPECT_TRUE(raisesNullReference([&] { AudioSource_Play(wrapper.Get(), 0); }));
    EXPECT_TRUE(raisesNullReference([&] { AudioSource_Get_IsPlaying(wrapper.Get()); }));
    // Here the wrapper itself is null, which must raise the same exception as a wrapper whose
    // object is gone.
    EXPECT_TRUE(raisesNullReference([&] { AudioSource_Set_Clip(nullptr, nullptr); }));
    EXPECT_TRUE(raisesNullReference([&] { AudioClip_Get_Length(wrapper.Get()); }));
    EXPECT_TRUE(raisesNullReference([&] { AudioLowPassFilter_Set_CutoffFrequency(wrapper.Get(), 100.0f); }));
}
