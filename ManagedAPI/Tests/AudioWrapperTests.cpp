// The managed audio classes on a running runtime without an engine: their internal calls answered by
// recording stand-ins registered under the audio module's and the core classes' names, the positioned
// one-shot step by step, the clip and settings callbacks, and the audio manager's configuration notice.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ManagedAPI/Audio/AudioObjects.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace AudioWrapperTesting
{
namespace
{
// Declarations, not the namespace: the engine's own classes of these names are in scope too.
using VexelEngine::AudioClip;
using VexelEngine::AudioListener;
using VexelEngine::AudioLowPassFilter;
using VexelEngine::AudioSettings;
using VexelEngine::AudioSource;
using VexelEngine::Behaviour;
using VexelEngine::Object;
using VexelEngine::Ref;
using VexelEngine::RegisterVexelEngineAssembly;
using VexelEngine::Transform;
using VexelEngine::Vector3;
using zeptoc::TypedArray;

std::vector<std::string> gCalls;
float gTimeScale = 1.0f;
float gLength = 2.0f;
float gTime = 0.0f;
// The class of the component that AddComponent hands back, which may differ from the class asked
// for. Null makes it return no component at all.
const zeptoc::Class* gAddedClass = nullptr;
int32_t gNative = 0;

void Record(const std::string& call)
{
    gCalls.push_back(call);
}

// Reads the ID from the wrapper and ignores its native pointer, so a destroyed object is still
// logged by number and only a null reference gives "null".
std::string IdOf(zeptoc::Object* object)
{
    return object != nullptr ? std::to_string(static_cast<Object*>(object)->m_InstanceID) : "null";
}

std::string Number(float value)
{
    char text[32];
    snprintf(text, sizeof(text), "%g", value);
    return text;
}

// An owned reference to a new bound wrapper, as the engine's calls hand them out.
zeptoc::Object* NewBound(const zeptoc::Class* klass, int32_t instanceID)
{
    // The class must derive from VexelEngine.Object, because the cast is static and the two fields
    // set below belong to that type.
    Ref<Object> wrapper = zeptoc::StaticRefCast<Object>(zeptoc::NewObject(klass));
    wrapper->m_InstanceID = instanceID;
    wrapper->m_CachedPtr = &gNative;
    // Gives up the local reference without releasing it. The receiver now owns it and has to adopt
    // it, or the wrapper is kept alive for too long.
    return wrapper.Detach();
}

// Raises for a null reference and for a wrapper whose native side is gone. Only ClipLength calls
// it, so in a one-shot with a bad clip the earlier steps are still logged before the exception.
void NativeOrRaise(zeptoc::Object* self)
{
    if (self == nullptr || static_cast<Object*>(self)->m_CachedPtr == nullptr)
        zeptoc::RaiseNullReferenceException();
}

// Binds the wrapper it is given instead of returning a new one, as the managed object already
// exists when its native side is made. ID 100 marks the game object in the logs; 101 is its
// transform and 102 the added component.
void CreateGameObject(zeptoc::Object* wrapper, zeptoc::Object* name)
{
    static_cast<Object*>(wrapper)->m_InstanceID = 100;
    static_cast<Object*>(wrapper)->m_CachedPtr = &gNative;
    Record("create " + std::string(zeptoc::StringToUtf8(static_cast<zeptoc::String*>(name)).c_str()));
}
// Leaves no entry in the log, like TimeScale and ClipLength, so reading the transform does not
// show up among the expected steps.
zeptoc::Object* GameObjectTransform(zeptoc::Object*)
{
    return NewBound(zeptoc::ClassOf<Transform>::s_Class, 101);
}
void SetPosition(zeptoc::Object* self, Vector3* value)
{
    Record("position " + IdOf(self) + " " + Number(value->x) + " " + Number(value->y) + " " +
           Number(value->z));
}
zeptoc::Object* AddComponent(zeptoc::Object* self, zeptoc::Object* type)
{
    // Logs the class that was requested, not gAddedClass. The entry therefore reads "add 100
    // AudioSource" even when the test makes the next line return a listener or nothing.
    Record("add " + IdOf(self) + " " + std::string(zeptoc::ClassFromSystemTypeObject(type)->m_Name.c_str()));
    return gAddedClass != nullptr ? NewBound(gAddedClass, 102) : nullptr;
}
void Destroy(zeptoc::Object* object, float delay)
{
    Record("destroy " + IdOf(object) + " " + Number(delay));
}
float TimeScale()
{
    return gTimeScale;
}

float ClipLength(zeptoc::Object* self)
{
    NativeOrRaise(self);
    return gLength;
}
void SetVolume(zeptoc::Object* self, float value)
{
    Record("volume " + IdOf(self) + " " + Number(value));
}
void SetPitch(zeptoc::Object* self, float value)
{
    Record("pitch " + IdOf(self) + " " + Number(value));
}
float GetTime(zeptoc::Object* self)
{
    Record("get time " + IdOf(self));
    return gTime;
}
void SetTime(zeptoc::Object* self, float value)
{
    Record("time " + IdOf(self) + " " + Number(value));
}
void SetClip(zeptoc::Object* self, zeptoc::Object* clip)
{
    Record("clip " + IdOf(self) + " " + IdOf(clip));
}
void Play(zeptoc::Object* self, uint64_t delay)
{
    Record("play " + IdOf(self) + " " + std::to_string(delay));
}
void Stop(zeptoc::Object* self)
{
    Record("stop " + IdOf(self));
}
void Pause(zeptoc::Object* self)
{
    Record("pause " + IdOf(self));
}
bool IsPlaying(zeptoc::Object* self)
{
    Record("is playing " + IdOf(self));
    return true;
}
void SetLoop(zeptoc::Object* self, bool loop)
{
    Record("loop " + IdOf(self) + (loop ? " true" : " false"));
}
void SetSpatialBlend(zeptoc::Object* self, float value)
{
    Record("blend " + IdOf(self) + " " + Number(value));
}
void SetCutoff(zeptoc::Object* self, float value)
{
    Record("cutoff " + IdOf(self) + " " + Number(value));
}
void SetResonance(zeptoc::Object* self, float value)
{
    Record("resonance " + IdOf(self) + " " + Number(value));
}

// Each name must match the class and method text under which the managed side looks up its call,
// and each function must have the matching argument list, since the call goes through a bare
// function pointer. SetUp runs this after the runtime has started.
void RegisterStandIns()
{
    RegisterInternalCall("VexelEngine.GameObject::Internal_CreateGameObject", &CreateGameObject);
    RegisterInternalCall("VexelEngine.GameObject::get_transform", &GameObjectTransform);
    RegisterInternalCall("VexelEngine.Transform::INTERNAL_set_position", &SetPosition);
    RegisterInternalCall("VexelEngine.GameObject::Internal_AddComponentWithType", &AddComponent);
    RegisterInternalCall("VexelEngine.Object::Destroy", &Destroy);
    RegisterInternalCall("VexelEngine.Time::get_timeScale", &TimeScale);
    RegisterInternalCall("VexelEngine.AudioClip::get_length", &ClipLength);
    RegisterInternalCall("VexelEngine.AudioSource::set_volume", &SetVolume);
    RegisterInternalCall("VexelEngine.AudioSource::set_pitch", &SetPitch);
    RegisterInternalCall("VexelEngine.AudioSource::get_time", &GetTime);
    RegisterInternalCall("VexelEngine.AudioSource::set_time", &SetTime);
    RegisterInternalCall("VexelEngine.AudioSource::set_clip", &SetClip);
    RegisterInternalCall("VexelEngine.AudioSource::Play", &Play);
    RegisterInternalCall("VexelEngine.AudioSource::Stop", &Stop);
    RegisterInternalCall("VexelEngine.AudioSource::INTERNAL_CALL_Pause", &Pause);
    RegisterInternalCall("VexelEngine.AudioSource::get_isPlaying", &IsPlaying);
    RegisterInternalCall("VexelEngine.AudioSource::set_loop", &SetLoop);
    RegisterInternalCall("VexelEngine.AudioSource::set_spatialBlend", &SetSpatialBlend);
    RegisterInternalCall("VexelEngine.AudioLowPassFilter::set_cutoffFrequency", &SetCutoff);
    RegisterInternalCall("VexelEngine.AudioLowPassFilter::set_lowpassResonanceQ", &SetResonance);
}

// Handlers for the callbacks.
std::string gHeard;
// Receives the callbacks and writes its own number into gHeard, so one string shows which handlers
// ran, in what order and with what argument.
struct Listener : zeptoc::Object
{
    int32_t m_Id;
    void Changed(bool deviceWasChanged) { gHeard += std::to_string(m_Id) + (deviceWasChanged ? "T;" : "F;"); }
    void Read(Ref<TypedArray<float>> samples)
    {
        gHeard += std::to_string(m_Id) + " reads " + std::to_string(samples->GetLength()) + ";";
        // Leaves a mark in the array itself. Two listeners on one array bring the first sample
        // from 0 to 2, which would not happen if each got a copy. The array needs at least one
        // element.
        samples->Data()[0] += 1.0f;
    }
    void Position(int32_t position)
    {
        gHeard += std::to_string(m_Id) + " at " + std::to_string(position) + ";";
    }
    // Static, so a delegate to it needs no target object.
    static void Throws(bool) { zeptoc::RaiseArgumentException("the handler broke"); }
};

// Gives Listener a managed class, which MakeListener needs to create one, and lists the methods
// that delegates are made from.
void RegisterTestClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<Listener>(image, "AudioTests", "Listener")
        .Method<&Listener::Changed>("Changed")
        .Method<&Listener::Read>("Read")
        .Method<&Listener::Position>("Position")
        .Method<&Listener::Throws>("Throws");
}

// The engine's assembly and then the tests' own. The number of entries must agree with
// assemblyCount in SetUp.
const zeptoc::AssemblyRegistration kAssemblies[] = {{"VexelEngine.dll", &RegisterVexelEngineAssembly},
                                                    {"AudioWrapperTests.dll", &RegisterTestClasses}};

class AudioWrapperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        zeptoc::RuntimeOptions options;
        // The path lives in a fixture member, so this pointer stays valid for the whole test and
        // not just during SetUp.
        options.managedFolder = m_Managed.c_str();
        options.assemblies = kAssemblies;
        options.assemblyCount = 2;
        // A fatal failure here ends SetUp and skips the test body, so no test touches managed
        // classes without a running runtime.
        ASSERT_TRUE(zeptoc::Initialize(options));
        RegisterStandIns();
        gCalls.clear();
        gHeard.clear();
        gTimeScale = 1.0f;
        gLength = 2.0f;
        // Set after Initialize because the class pointer belongs to the runtime that was just
        // started. It also undoes the change made by the test with the wrong component.
        gAddedClass = zeptoc::ClassOf<AudioSource>::s_Class;
    }
    void TearDown() override
    {
        // The event is static and would otherwise keep its handlers past the test. It is emptied
        // while the runtime still runs, since releasing managed delegates after Shutdown would
        // come too late.
        AudioSettings::OnAudioConfigurationChanged() = nullptr;
        zeptoc::Shutdown();
    }

    template <class T> Ref<T> Bound(int32_t instanceID)
    {
        // Takes over the reference that NewBound detached, so the wrapper has exactly one owner
        // here. The cast holds because the object was created from T's own class.
        return Ref<T>::Adopt(static_cast<T*>(NewBound(zeptoc::ClassOf<T>::s_Class, instanceID)));
    }
    Ref<Listener> MakeListener(int32_t id)
    {
        Ref<Listener> listener =
            zeptoc::StaticRefCast<Listener>(zeptoc::NewObject(zeptoc::ClassOf<Listener>::s_Class));
        listener->m_Id = id;
        return listener;
    }

    TempFolder m_Folder;
    std::string m_Managed;
};

// What a one-shot at (-5, 0, 1) with clip 7 and volume 0.7 logs up to the play call. The destroy
// step is left out because its delay differs between tests, and index 3 is the clip step that one
// test replaces.
const std::vector<std::string> kOneShotSteps = {
    "create One shot audio", "position 101 -5 0 1", "add 100 AudioSource", "clip 102 7",
    "blend 102 1",           "volume 102 0.7",      "play 102 0"};

// The delay is the clip length times the time scale, with the scale held at 0.01 or more. For a
// 2-second clip, scale 2 gives 4, and scale 0.005 gives 0.02 instead of 0.01. NaN must also end at
// the floor, so the comparison has to pick 0.01 when it is false for NaN.
TEST_F(AudioWrapperTest, AOneShotIsDestroyedAfterItsClipScaledByTheTimeScaleWithAFloor)
{
    struct Case
    {
        float timeScale;
        float delay;
    };
    const Case cases[] = {{1.0f, 2.0f},
                          {2.0f, 4.0f},
                          {0.0f, 2.0f * 0.01f},
                          {0.005f, 2.0f * 0.01f},
                          {std::numeric_limits<float>::quiet_NaN(), 2.0f * 0.01f}};
    Ref<AudioClip> clip = Bound<AudioClip>(7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.timeScale);
        gCalls.clear();
        gTimeScale = c.timeScale;
        AudioSource::PlayOneShotAtPosition(clip.Get(), Vector3{-5.0f, 0.0f, 1.0f}, 0.7f);
        std::vector<std::string> expected = kOneShotSteps;
        expected.push_back("destroy 100 " + Number(c.delay));
        EXPECT_EQ(gCalls, expected);
    }
}

TEST_F(AudioWrapperTest, AOneShotWithoutALiveClipRaisesAndDestroysItsObjectAtOnce)
{
    Ref<AudioClip> destroyed = Bound<AudioClip>(7);
    // Makes the wrapper look destroyed: the managed object and its ID remain, but the native
    // pointer is gone. The clip step therefore still logs 7, and only reading the length raises.
    destroyed->m_CachedPtr = nullptr;
    struct Case
    {
        const char* name;
        AudioClip* clip;
        const char* clipStep;
    };
    const Case cases[] = {{"null", nullptr, "clip 102 null"}, {"destroyed", destroyed.Get(), "clip 102 7"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        bool raised = false;
        zeptoc::TryCatch(
            zeptoc::GetCoreClasses().nullReferenceException,
            [&] {
                AudioSource::PlayOneShotAtPosition(c.clip, Vector3{-5.0f, 0.0f, 1.0f}, 0.7f);
            },
            [&](zeptoc::Exception*) { raised = true; });
        EXPECT_TRUE(raised);
        std::vector<std::string> expected = kOneShotSteps;
        // Only the clip step differs from a normal one-shot: "null" for the null reference, 7 for
        // the destroyed clip. All steps before and after it must still happen.
        expected[3] = c.clipStep;
        // The source was told to play, as before; its object does not outlive the call.
        expected.push_back("destroy 100 0");
        EXPECT_EQ(gCalls, expected);
    }
}

TEST_F(AudioWrapperTest, AOneShotWhoseComponentIsNoAudioSourceRaisesBeforeUsingIt)
{
    Ref<AudioClip> clip = Bound<AudioClip>(7);
    struct Case
    {
        const char* name;
        const zeptoc::Class* added;
        const zeptoc::Class* raised;
        // Null means that the text is not compared; the test then checks only that an exception of
        // the given class was caught.
        const char* message;
    };
    const Case cases[] = {
        {"another class", zeptoc::ClassOf<AudioListener>::s_Class,
         zeptoc::GetCoreClasses().invalidCastException,
         "Unable to cast object of type 'VexelEngine.AudioListener' to type 'VexelEngine.AudioSource'."},
        {"none", nullptr, zeptoc::GetCoreClasses().nullReferenceException, nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        gAddedClass = c.added;
        // A marker that the handler overwrites. If it is still there after TryCatch, nothing was
        // raised.
        std::string message = "none raised";
        zeptoc::TryCatch(
            c.raised, [&] { AudioSource::PlayOneShotAtPosition(clip.Get(), Vector3{}, 1.0f); },
            [&](zeptoc::Exception* exception)
            { message = zeptoc::StringToUtf8(exception->m_Message.Get()).c_str(); });
        if (c.message != nullptr)
            EXPECT_EQ(message, c.message);
        else
            EXPECT_NE(message, "none raised");
        // Create, position and add. A fourth entry would mean that the unsuitable component had
        // been used, for instance by setting its clip.
        EXPECT_EQ(gCalls.size(), 3u);
    }
}

TEST_F(AudioWrapperTest, ManagedCallsReachTheirInternalCallsWithTheirArguments)
{
    Ref<AudioSource> source = Bound<AudioSource>(5);
    Ref<AudioClip> clip = Bound<AudioClip>(7);
    Ref<AudioLowPassFilter> filter = Bound<AudioLowPassFilter>(9);
    gTime = 1.5f;
    struct Case
    {
        std::function<void()> call;
        const char* recorded;
    };
    // The arguments are distinct enough to show a mix-up, and they include edge values: a negative
    // pitch, a null clip and a resonance of zero are passed on unchanged. Play() must send delay
    // 0, while PlayStub passes its own delay.
    const Case cases[] = {
        {[&] { source->set_volume(0.25f); }, "volume 5 0.25"},
        {[&] { source->set_pitch(-1.5f); }, "pitch 5 -1.5"},
        {[&] { EXPECT_EQ(source->get_time(), 1.5f); }, "get time 5"},
        {[&] { source->set_time(0.75f); }, "time 5 0.75"},
        {[&] { source->set_clip(clip.Get()); }, "clip 5 7"},
        {[&] { source->set_clip(nullptr); }, "clip 5 null"},
        {[&] { source->Play(); }, "play 5 0"},
        {[&] { source->PlayStub(44100); }, "play 5 44100"},
        {[&] { source->Stop(); }, "stop 5"},
        {[&] { source->Pause(); }, "pause 5"},
        {[&] { EXPECT_TRUE(source->get_isPlaying()); }, "is playing 5"},
        {[&] { source->set_loop(true); }, "loop 5 true"},
        {[&] { source->set_spatialBlend(0.5f); }, "blend 5 0.5"},
        {[&] { filter->set_cutoffFrequency(1000.0f); }, "cutoff 9 1000"},
        {[&] { filter->set_lowpassResonanceQ(0.0f); }, "resonance 9 0"},
    };
    for (const Case& c : cases)
    {
        gCalls.clear();
        c.call();
        // Compares the whole log, so a wrapper that makes a second internal call, such as reading
        // a value before setting it, fails as well as one that passes the wrong argument.
        EXPECT_EQ(gCalls, std::vector<std::string>{c.recorded});
    }
    EXPECT_EQ(clip->get_length(), 2.0f);
}

TEST_F(AudioWrapperTest, TheAudioClassesMirrorTheEngineClasses)
{
    const zeptoc::Image* engine = zeptoc::FindImage("VexelEngine.dll");
    struct Case
    {
        const char* name;
        const zeptoc::Class* parent;
    };
    // The clip derives directly from Object, while the other three go through Behaviour. A wrong
    // parent would change which inherited members and casts work on them.
    const Case cases[] = {{"AudioClip", zeptoc::ClassOf<Object>::s_Class},
                          {"AudioSource", zeptoc::ClassOf<Behaviour>::s_Class},
                          {"AudioListener", zeptoc::ClassOf<Behaviour>::s_Class},
                          {"AudioLowPassFilter", zeptoc::ClassOf<Behaviour>::s_Class}};
    for (const Case& c : cases)
    {
        const zeptoc::Class* klass = zeptoc::ClassFromName(engine, "VexelEngine", c.name);
        ASSERT_NE(klass, nullptr) << c.name;
        EXPECT_EQ(klass->m_Parent, c.parent) << c.name;
    }
    struct Nested
    {
        const zeptoc::Class* klass;
        const char* fullName;
    };
    // The slash separates a nested type from the class that declares it; a dot would name a type
    // in a namespace instead.
    const Nested nested[] = {
        {zeptoc::ClassOf<AudioClip::ReaderHandler>::s_Class, "VexelEngine.AudioClip/ReaderHandler"},
        {zeptoc::ClassOf<AudioClip::SetPositionHandler>::s_Class, "VexelEngine.AudioClip/SetPositionHandler"},
        {zeptoc::ClassOf<AudioSettings::ConfigurationChangedHandler>::s_Class,
         "VexelEngine.AudioSettings/ConfigurationChangedHandler"}};
    for (const Nested& n : nested)
    {
        ASSERT_NE(n.klass, nullptr) << n.fullName;
        EXPECT_EQ(std::string(zeptoc::GetTypeFullName(&n.klass->m_Type).c_str()), n.fullName);
        EXPECT_EQ(n.klass->m_Parent, zeptoc::GetCoreClasses().multicastDelegate);
    }
}

TEST_F(AudioWrapperTest, ClipCallbacksRunTheirHandlersInOrderAndNothingWithoutThem)
{
    Ref<AudioClip> clip = Bound<AudioClip>(7);
    Ref<TypedArray<float>> samples =
        zeptoc::StaticRefCast<TypedArray<float>>(zeptoc::NewArray(zeptoc::GetCoreClasses().single, 4));
    // Run before a handler is set: both calls must do nothing, neither raising on the empty
    // callback nor changing the samples. The final value of 2 depends on that.
    clip->InvokeReader(samples);
    clip->InvokeSetPosition(12);
    EXPECT_EQ(gHeard, "");

    Ref<Listener> one = MakeListener(1), two = MakeListener(2);
    // Combining yields the base Delegate type, so the result needs a cast back to ReaderHandler
    // before it fits the clip's field. The order of the two arguments is the order in which the
    // handlers run.
    Ref<zeptoc::Delegate> readers = zeptoc::CombineDelegates(
        zeptoc::NewDelegate<AudioClip::ReaderHandler, &Listener::Read>(one.Get()).Get(),
        zeptoc::NewDelegate<AudioClip::ReaderHandler, &Listener::Read>(two.Get()).Get());
    clip->m_PCMReaderCallback = zeptoc::StaticRefCast<AudioClip::ReaderHandler>(std::move(readers));
    clip->m_PCMSetPositionCallback =
        zeptoc::NewDelegate<AudioClip::SetPositionHandler, &Listener::Position>(two.Get());
    clip->InvokeReader(samples);
    clip->InvokeSetPosition(12);
    EXPECT_EQ(gHeard, "1 reads 4;2 reads 4;2 at 12;");
    // Both wrote into the one array.
    EXPECT_EQ(samples->Data()[0], 2.0f);
}

TEST_F(AudioWrapperTest, NativeGluePassesTheArraysFirstElementOrNull)
{
    // Static because the lambdas below become plain function pointers. Such lambdas cannot
    // capture, so they can write only to variables with static storage.
    static const void* sSeen;
    static int32_t sPosition;
    static bool sFlag;
    Ref<TypedArray<float>> samples =
        zeptoc::StaticRefCast<TypedArray<float>>(zeptoc::NewArray(zeptoc::GetCoreClasses().single, 3));
    // Starts from an address that is neither null nor the array's data, so the first check can
    // pass only if the native function was really called.
    sSeen = &sSeen;
    AudioClip::ReaderHandler::CallNative([](float* data) { sSeen = data; }, samples.Get());
    EXPECT_EQ(sSeen, samples->Data());
    // A null array must reach native code as a null pointer; computing the address of its first
    // element would read through null.
    AudioClip::ReaderHandler::CallNative([](float* data) { sSeen = data; }, nullptr);
    EXPECT_EQ(sSeen, nullptr);
    AudioClip::SetPositionHandler::CallNative([](int32_t position) { sPosition = position; }, -3);
    EXPECT_EQ(sPosition, -3);
    AudioSettings::ConfigurationChangedHandler::CallNative([](bool flag) { sFlag = flag; }, true);
    EXPECT_TRUE(sFlag);
}

TEST_F(AudioWrapperTest, TheAudioManagersNoticeRaisesTheSettingsEventWithItsHandlersInOrder)
{
    // Installed by the library's registration.
    ASSERT_NE(gAudioConfigurationNotice, nullptr);
    // With no handler attached the notice must be harmless, because the audio manager can send it
    // whether or not a script listens.
    gAudioConfigurationNotice(true);
    EXPECT_EQ(gHeard, "");

    Ref<Listener> one = MakeListener(1), two = MakeListener(2);
    Ref<AudioSettings::ConfigurationChangedHandler> first =
        zeptoc::NewDelegate<AudioSettings::ConfigurationChangedHandler, &Listener::Changed>(one.Get());
    Ref<AudioSettings::ConfigurationChangedHandler> second =
        zeptoc::NewDelegate<AudioSettings::ConfigurationChangedHandler, &Listener::Changed>(two.Get());
    AudioSettings::add_OnAudioConfigurationChanged(first.Get());
    AudioSettings::add_OnAudioConfigurationChanged(second.Get());
    gAudioConfigurationNotice(true);
    gAudioConfigurationNotice(false);
    // Each notice runs through all handlers before the next one starts, hence 1T;2T; and then
    // 1F;2F;. Grouping by listener would give 1T;1F;2T;2F;.
    EXPECT_EQ(gHeard, "1T;2T;1F;2F;");

    gHeard.clear();
    AudioSettings::remove_OnAudioConfigurationChanged(first.Get());
    gAudioConfigurationNotice(true);
    EXPECT_EQ(gHeard, "2T;");
    AudioSettings::remove_OnAudioConfigurationChanged(second.Get());
    // Removing the last handler leaves the event null rather than an empty list, the same state as
    // before the first add.
    EXPECT_FALSE(AudioSettings::OnAudioConfigurationChanged());

    // A handler that raises is logged; the engine goes on.
    SetScriptExceptionsFatal(false);
    AudioSettings::add_OnAudioConfigurationChanged(
        zeptoc::NewDelegate<AudioSettings::ConfigurationChangedHandler, &Listener::Throws>().Get());
    // Created before the notice, so that it is already listening when the handler's exception is
    // written to the log.
    LogCapture log;
    gAudioConfigurationNotice(true);
    EXPECT_TRUE(log.Contains("the handler broke"));
    // Puts back the setting changed above. It is not part of the fixture, so leaving it off would
    // let script exceptions in later tests pass as mere log lines.
    SetScriptExceptionsFatal(true);
}
} // namespace
} // namespace AudioWrapperTesting
