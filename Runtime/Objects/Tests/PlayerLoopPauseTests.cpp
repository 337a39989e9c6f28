// Player pause and focus: nothing before the global managers exist, one reaction per change, time
// standing still in the background and a nominal first frame after it, and the focus message by
// content version.
#include <gtest/gtest.h>

#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"

using PlayerLoopTests::Log;
using PlayerLoopTests::LoopBehaviour;
using PlayerLoopTests::PlayerLoopFixture;
using PlayerLoopTests::RecordingAudio;
using PlayerLoopTests::Strings;

namespace
{
// Adds an audio recorder to the common fixture, so the pause notifications land in the same
// ordered log as the focus messages.
class PlayerPauseTest : public PlayerLoopFixture
{
protected:
    void SetUp() override
    {
        PlayerLoopFixture::SetUp();
        // Installed after the base set-up. The base TearDown clears the audio pointer again, which
        // happens while m_Audio still exists.
        SetIAudio(&m_Audio);
    }
    RecordingAudio m_Audio;
};

TEST_F(PlayerPauseTest, BeforeTheGlobalManagersExistNothingChanges)
{
    // Emptying this one slot stands for the time before the managers are loaded. The behaviour is
    // already there to receive messages, so an empty focus list means that nothing was sent.
    SetManagerInContext(kManagerBuildSettings, nullptr);
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    SendApplicationFocusToScripts(true);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(m_Behaviour->focus.empty());
}

TEST_F(PlayerPauseTest, RepeatedRequestsReactOnce)
{
    GetScreenManager().SetAllowCursorLock(true);
    GetScreenManager().SetCursorInsideWindow(true);
    SetPlayerPause(kPlayerPaused);
    // This repeats the state already set, so it must add no second log entry. The doubled resume
    // below checks the same in the other direction.
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_FALSE(GetScreenManager().GetCursorInsideWindow());
    EXPECT_FALSE(GetScreenManager().GetAllowCursorLock());
    SetPlayerPause(kPlayerRunning);
    SetPlayerPause(kPlayerRunning);
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(Log(), (Strings{"Audio.SetApplicationPaused(true)", "Audio.SetApplicationPaused(false)"}));
}

TEST_F(PlayerPauseTest, BackgroundStopsTimeAndTheResumeFrameIsNominal)
{
    // Half speed tells the two time values apart: a nominal step of 0.02 s must arrive as 0.01 s.
    m_Time->SetTimeScale(0.5f);
    for (int frame = 0; frame < 10; ++frame)
        Refresh();
    const double timeBefore = m_Time->GetCurTime();
    const int32_t updatesBefore = m_Behaviour->updates;

    // Resigning active: the focus goes first, then the pause.
    SendApplicationFocusToScripts(false);
    SetPlayerPause(kPlayerPaused);
    // While paused, Refresh moves the virtual clock but does not call PlayerLoop, so 100 * 0.5 =
    // 50 s pass without a frame.
    for (int refresh = 0; refresh < 100; ++refresh)
        Refresh(0.5);
    EXPECT_EQ(m_Behaviour->updates, updatesBefore);
    // Exact equality is right here, because no frame ran that could have changed the time.
    EXPECT_EQ(m_Time->GetCurTime(), timeBefore);

    // Becoming active: the resume, then the focus.
    Log().clear();
    SetPlayerPause(kPlayerRunning);
    SendApplicationFocusToScripts(true);
    EXPECT_EQ(Log(), (Strings{"Audio.SetApplicationPaused(false)", "OnApplicationFocus(true)"}));
    // The false dates from before the pause: only the log was cleared, not this list.
    EXPECT_EQ(m_Behaviour->focus, (std::vector<bool>{false, true}));

    Refresh();
    EXPECT_EQ(m_Behaviour->updates, updatesBefore + 1);
    // 50 s in the background reach the game as 0.02 s times the time scale.
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.01f);
    EXPECT_NEAR(m_Time->GetCurTime() - timeBefore, 0.01, 1e-6);
    Refresh();
    // From the second frame on, the delta follows the clock again: 1/60 s times the scale of 0.5.
    EXPECT_NEAR(m_Time->GetDeltaTime(), 0.5 / 60.0, 1e-6);
}

TEST_F(PlayerPauseTest, FocusMessageOnlyForContentNewerThan261f3)
{
    struct Case
    {
        const char* version;
        bool sent;
    };
    // The pairs around 2.6.1f3 fix the limit: that version itself gets no message, while 2.6.1f4
    // does.
    const Case cases[] = {{"2.6.1f3", false}, {"2.6.0f1", false}, {"1.0.0", false},  {"", false},
                          {"2.6.1f4", true},  {"2.6.2f1", true},  {"3.0.0f5", true}, {"5.0.0f1", true}};
    for (const Case& c : cases)
    {
        // Forgets the decision made for the previous version. Without this, the first case's
        // answer would hold for all the later ones.
        ResetPlayerPause();
        m_Behaviour->focus.clear();
        m_BuildSettings->m_Version = c.version;
        SendApplicationFocusToScripts(true);
        EXPECT_EQ(m_Behaviour->focus.size(), c.sent ? 1u : 0u) << c.version;
    }
}

TEST_F(PlayerPauseTest, FocusDecisionIsKeptForTheProcess)
{
    m_BuildSettings->m_Version = "2.6.1f3";
    SendApplicationFocusToScripts(true);
    // On a fresh decision this version would get the message. The list stays empty because the
    // answer for 2.6.1f3 is kept.
    m_BuildSettings->m_Version = "5.0.0f1";
    SendApplicationFocusToScripts(true);
    EXPECT_TRUE(m_Behaviour->focus.empty());
}

TEST_F(PlayerPauseTest, InactiveGameObjectsGetNoFocusMessage)
{
    // A second receiver next to the active one: m_Behaviour shows that the message did go out.
    LoopBehaviour* hidden = MakeBehaviour("Hidden");
    hidden->GetGameObject()->Deactivate(Component::kDeactivateActivityChanged);
    SendApplicationFocusToScripts(true);
    EXPECT_EQ(m_Behaviour->focus, (std::vector<bool>{true}));
    EXPECT_TRUE(hidden->focus.empty());
}
} // namespace
