/*
 * Tests the audio module through its outside surface: how it joins and leaves the program, which
 * file names it accepts, what its hooks do with nothing to work on, and which listener is active.
 * The registration test works on the process-wide callback lists and the global audio slot, so it
 * must invoke initialize before cleanup. The other tests drive the fixture's own module and
 * manager directly and leave those lists alone.
 */
#include "Runtime/Audio/Tests/AudioTestFixture.h"

#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/Scripting/InternalCalls.h"

class AudioModuleTests : public AudioFixture
{
};

TEST_F(AudioModuleTests, RegistrationFillsAndEmptiesTheSlotAndAddsTheNativeFunctions)
{
    RegisterAudioModule();
    ModuleInitCallbacks& global = ModuleInitCallbacks::Get();
    // Registering only queues the callbacks; the slot is filled when the initialize list is
    // invoked.
    ASSERT_EQ(GetIAudio(), nullptr);
    global.GetInitializeList().Invoke();
    ASSERT_NE(GetIAudio(), nullptr);
    EXPECT_NE(dynamic_cast<AudioModule*>(GetIAudio()), nullptr);
    global.GetCleanupList().Invoke();
    EXPECT_EQ(GetIAudio(), nullptr);
    // Runs after cleanup, so the native functions are looked up with no module in the slot.
    RunAddedInternalCallRegistrations();
    for (const char* name :
         {"VexelEngine.AudioClip::get_length()", "VexelEngine.AudioSource::set_volume(System.Single)",
          "VexelEngine.AudioSource::Play(System.UInt64)",
          "VexelEngine.AudioSource::INTERNAL_CALL_Pause(VexelEngine.AudioSource)",
          "VexelEngine.AudioLowPassFilter::set_lowpassResonanceQ(System.Single)"})
        EXPECT_NE(LookupInternalCall(name), nullptr) << name;
}

TEST_F(AudioModuleTests, SupportedFileTypesByExtension)
{
    // Case is ignored, and a name without a dot is taken as the extension itself, so "wav" passes.
    const std::pair<const char*, bool> cases[] = {
        {"jump.wav", true},   {"JUMP.WAV", true},   {"theme.mp3", true},
        {"loop.xm", true},    {"music.ogg", false}, {"OGG", false},
        {"notes.txt", false}, {"", false},          {"wav", true}};
    for (const auto& c : cases)
        EXPECT_EQ(m_Module.IsSupportedAudioFile(c.first), c.second) << c.first;
    EXPECT_FALSE(m_Module.IsSupportedAudioFile(nullptr));
}

TEST_F(AudioModuleTests, HooksWithoutElementsAndNullFiltersDoNothing)
{
    m_Module.DestroyCustomFilter(nullptr);
    EXPECT_EQ(m_Module.GetCustomFilterDSP(nullptr), nullptr);
    EXPECT_EQ(m_Module.GetOrCreateCustomFilterDSP(nullptr), nullptr);
    m_Module.SetDSPBypass(nullptr, true);
    m_Module.ApplicationQuit();
    m_Module.PostLateUpdate();
    m_Module.LevelLoadHook();
    EXPECT_EQ(m_Module.CreateClip(nullptr, 0, 0, 0), nullptr);
}

TEST_F(AudioModuleTests, LastEnabledListenerIsActive)
{
    AudioListener* first = MakeListener(Vector3f(1, 0, 0));
    AudioListener* second = MakeListener(Vector3f(2, 0, 0));
    EXPECT_EQ(m_Manager->GetActiveListener(), second);
    // Disabling the active listener falls back to the one still enabled, and enabling it again
    // puts it in front.
    second->SetEnabled(false);
    EXPECT_EQ(m_Manager->GetActiveListener(), first);
    second->SetEnabled(true);
    EXPECT_EQ(m_Manager->GetActiveListener(), second);
    AudioKit::Vector position{0, 0, 0};
    m_Manager->GetFMODSystem()->get3DListenerAttributes(0, &position, nullptr, nullptr, nullptr);
    EXPECT_EQ(position.x, 2.0f);
}
