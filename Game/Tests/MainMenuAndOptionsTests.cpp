// The main menu, the three settings screens and the music player, run frame by frame on a core
// built as the host builds it; the pointer, taps and Escape are set directly.
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "Game/Core/GameData.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/MenuScreens.h"
#include "Game/Play/Ship.h"
#include "Game/Tests/GameCoreFixture.h"
#include "Game/Tests/GameFixture.h"
#include "Game/Tests/OpenUrlRecorder.h"
#include "Platform/Zeptoc/Object.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace MainMenuAndOptionsTesting
{
namespace
{
using Game::GameCore;
using Game::GameState;
using Game::Widget;
namespace WidgetKind = Game::WidgetKind;

// Outlives a single test, so SetUp puts it back to zero.
int32_t g_QuitCalls = 0;

// Registered in place of the engine's quit call, so a test can see that the game asked to quit
// while the test process runs on.
void Quit()
{
    g_QuitCalls += 1;
}

// Drops what was resolved under these two names, so the next use looks them up again. SetUp needs
// this after registering its own functions, and TearDown repeats it so that they do not linger for
// later tests.
void ForgetResolvedApplication()
{
    ScreenInput::ForgetResolved({"VexelEngine.Application::Quit", "VexelEngine.Application::OpenURL"});
}

// Drives one GameCore through its menu screens. A test sets fields on core, calls Open to build a
// screen, then taps, presses Escape or runs frames, and reads the outcome from the core, its audio
// and its widgets. Tests may point core at a new one from MakeCore, and the helpers that go
// through core then follow it.
class MenuScreens : public ScreenFixture<GameCoreFixture, GameCore*>
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        g_QuitCalls = 0;
        RegisterInternalCall("VexelEngine.Application::Quit", &Quit);
        OpenUrlRecorder::Register();
        // Comes after both registrations, so a name resolved by an earlier test is looked up again
        // and finds the functions registered here.
        ForgetResolvedApplication();
        // The game's own texts, so the prompt's pages are real addresses.
        Game::GameData::SetSources(Game::NewText(ReadAssetFile("Tables/GameTables.txt").c_str()),
                                   Game::NewText(ReadAssetFile("Tables/GameTexts.txt").c_str()));
        // The argument is the device class, which decides the range of effects levels. Class 1
        // allows all three.
        core = &MakeCore(1);
    }
    void TearDown() override
    {
        ScreenFixture::TearDown();
        ForgetResolvedApplication();
    }

    // One frame of the current screen's handler, as Update dispatches it.
    void Frame() override
    {
        // A handler asks for another screen by setting nextState, and the change takes hold only
        // at the start of the following frame. That is why the tests read nextState straight after
        // a tap.
        core->state = core->nextState;
        switch (core->state)
        {
        case GameState::MainMenu:
            core->UpdateMainMenu();
            break;
        case GameState::OptionsMenu:
            core->UpdateOptionsMenu();
            break;
        case GameState::EffectsSettings:
            core->UpdateEffectsSettings();
            break;
        case GameState::ControlSetup:
            core->UpdateControlSetup();
            break;
        case GameState::MusicPlayer:
            core->UpdateMusicPlayer();
            break;
        default:
            // Screens outside this group only have their widgets moved on, so a test can leave for
            // one of them without running its handler.
            core->UpdateWidgetLayers();
            break;
        }
    }
    // Opens a screen fresh and lets it settle past the half second.
    void Open(int32_t screen) { ScreenFixture::Open(screen, 40); }
    std::string Text(const Game::Ref<zeptoc::String>& text)
    {
        // The string returned is built before the temporary UTF-8 text goes away, so the pointer
        // from c_str is still good. A null text reads as empty here.
        return text.Get() == nullptr ? "" : zeptoc::StringToUtf8(text.Get()).c_str();
    }
    std::string MenuText(int32_t index) { return Text(core->MenuText(index)); }
};

TEST_F(MenuScreens, MainMenuRowsLeaveForTheirScreensOnceSettled)
{
    struct Case
    {
        // The index of the row, not its place on the screen: row 4 is drawn between rows 0 and 1.
        int32_t row;
        // Serves both as the position the row must have and as the point that is tapped.
        float x, y;
        int32_t kind;
        int32_t next;
    };
    const Case cases[] = {{0, 640, 290, WidgetKind::Button, GameState::ZoneSelect},
                          {4, 640, 390, WidgetKind::Button, GameState::ExtraStageSelect},
                          {1, 640, 490, WidgetKind::SmallButton, GameState::Store},
                          {2, 640, 570, WidgetKind::SmallButton, GameState::AchievementList},
                          {3, 640, 650, WidgetKind::SmallButton, GameState::OptionsMenu},
                          {7, 280, 80, WidgetKind::SmallButton, GameState::LinksScreen}};
    for (const Case& c : cases)
    {
        // The screen is entered by hand because Open runs 40 frames and the menu would be settled
        // already, leaving no chance to try the early tap.
        core->nextState = GameState::MainMenu;
        core->subState = 0;
        core->stepTimer = 0.0f;
        // Both flags start true so that the checks below can tell which rows clear them.
        core->extraMode = true;
        core->enteredFromPlay = true;
        Frame();
        // The first frame builds the rows and moves subState from 0 to 1. Row has nothing to find
        // before that.
        ASSERT_EQ(core->subState, 1);
        Widget* widget = Row(1, c.row);
        ASSERT_NE(widget, nullptr) << c.row;
        EXPECT_EQ(widget->kind, c.kind) << c.row;
        EXPECT_EQ(widget->drawOrder, 7500) << c.row;
        EXPECT_EQ(widget->x, c.x) << c.row;
        EXPECT_EQ(widget->y, c.y) << c.row;
        // Too early: the menu has not settled.
        TapAt(c.x, c.y);
        EXPECT_EQ(core->nextState, GameState::MainMenu) << c.row;
        // Together with the frames already run, these take the menu past its half second, after
        // which the same tap is accepted.
        for (int32_t i = 0; i < 30; i++)
            Frame();
        // Read just before the tap, so the check below proves that exactly one sound was started.
        const int32_t effects = core->audio->effectCount;
        TapAt(c.x, c.y);
        EXPECT_EQ(core->nextState, c.next) << c.row;
        // Leaving sets subState to 0, the step in which the next screen builds itself.
        EXPECT_EQ(core->subState, 0) << c.row;
        EXPECT_EQ(core->audio->lastEffect, 35) << c.row;
        EXPECT_EQ(core->audio->effectCount, effects + 1) << c.row;
        EXPECT_TRUE(widget->highlighted) << c.row;
        EXPECT_TRUE(widget->closing) << c.row;
        // Only row 0, which leads to the zones, turns extraMode off. The other rows leave it
        // alone.
        EXPECT_EQ(core->extraMode, c.row != 0) << c.row;
        // Rows 1 and 3, the store and the options, clear this flag. For the options it decides
        // whether leaving them returns to play or to the main menu.
        EXPECT_EQ(core->enteredFromPlay, c.row != 1 && c.row != 3) << c.row;
        // Moves the layers without Frame, which would start the screen just chosen. The closing
        // widgets get time to finish before the next case builds the menu again.
        for (int32_t i = 0; i < 60; i++)
            core->UpdateWidgetLayers();
    }
}

TEST_F(MenuScreens, MainMenuShowsLogoEmblemAndAMusicRowDisabledUntilItsItemIsOwned)
{
    Open(GameState::MainMenu);
    Game::WidgetLayer& layer = *core->widgetLayers->At(1);
    EXPECT_TRUE(layer.HasOpenWidgetOfKind(WidgetKind::MenuHeading));
    EXPECT_FALSE(core->framesHidden);
    EXPECT_EQ(Row(1, 5)->kind, WidgetKind::TitleEmblem);
    EXPECT_EQ(Row(1, 5)->value, 1);
    // A slot of -1 means that the row has no widget. Row numbers may have gaps, so code that walks
    // the rows must allow for it.
    EXPECT_EQ(core->rowWidgets->At(6), -1);
    EXPECT_EQ(core->ships->count, 1);
    EXPECT_FALSE(Row(1, 8)->enabled);
    // Resting the pointer on the disabled row must give no focus, and the tap that follows must do
    // nothing. The two are checked apart because focus and choice are separate steps.
    core->pointerX = 980.0f;
    core->pointerY = 80.0f;
    Frame();
    EXPECT_EQ(core->focusedRow, -1);
    TapAt(980.0f, 80.0f);
    EXPECT_EQ(core->nextState, GameState::MainMenu);

    // Owned, the row takes the focus and opens the player.
    core->unlockStore->owned->At(2) = true;
    // The old rows are closed first, so that Open builds row 8 afresh with the new ownership.
    core->widgetLayers->At(1)->CloseAll();
    Open(GameState::MainMenu);
    EXPECT_TRUE(Row(1, 8)->enabled);
    TapAt(980.0f, 80.0f);
    EXPECT_EQ(core->nextState, GameState::MusicPlayer);
}

TEST_F(MenuScreens, TheEmblemTogglesOnlyWithSevenAchievements)
{
    Open(GameState::MainMenu);
    // Unlocks indices 0 to 5, one short of the seven needed, so the first tap must change nothing.
    for (int32_t i = 0; i < 6; i++)
        core->achievements->unlocked->At(i) = true;
    TapAt(1090.0f, 660.0f);
    EXPECT_FALSE(core->rainbowOn);
    EXPECT_NE(core->audio->lastEffect, 22);
    core->achievements->unlocked->At(6) = true;
    TapAt(1090.0f, 660.0f);
    EXPECT_TRUE(core->rainbowOn);
    // The two flags that follow have to move together with rainbowOn, both when it is turned on
    // and when it is turned off below.
    EXPECT_TRUE(core->rainbowMode);
    EXPECT_TRUE(core->rainbowShots);
    EXPECT_EQ(core->audio->lastEffect, 22);
    // Unlike the other rows, the emblem does not leave the menu, so the step stays at 1 and it can
    // be tapped again at once.
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    EXPECT_EQ(core->subState, 1);
    TapAt(1090.0f, 660.0f);
    EXPECT_FALSE(core->rainbowOn);
    EXPECT_FALSE(core->rainbowMode);
    EXPECT_FALSE(core->rainbowShots);
}

TEST_F(MenuScreens, EscapeOnTheMainMenuFadesTheMusicAndQuitsAfterASecond)
{
    Open(GameState::MainMenu);
    core->pointerX = 640.0f;
    core->pointerY = 290.0f; // over the play row: Escape still quits
    Escape();
    // Step 2 is the fade before quitting. nextState stays on the main menu, so the same handler
    // keeps running and counts the second.
    EXPECT_EQ(core->subState, 2);
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    // 59 frames are just short of a second, so neither the quit nor full silence may have been
    // reached.
    for (int32_t i = 0; i < 59; i++)
        Frame();
    EXPECT_EQ(g_QuitCalls, 0);
    EXPECT_GT(core->audio->volumeFactor, 0.0f);
    // Two more frames and a check for at least one call, because the test does not fix the exact
    // frame in which the second is passed or how often quit is then asked for.
    Frame();
    Frame();
    EXPECT_GE(g_QuitCalls, 1);
}

TEST_F(MenuScreens, ThePromptComesAfterMorePlayThanItsDelayAndIsAskedAtMostTwice)
{
    core->playTime = 1800.0f; // not more than the delay
    Open(GameState::MainMenu);
    EXPECT_EQ(core->subState, 1);

    core->widgetLayers->At(1)->CloseAll();
    core->playTime = 1801.0f;
    Open(GameState::MainMenu);
    // Step 3 is the prompt, shown in place of the menu. It is asserted because the rows read below
    // exist only there.
    ASSERT_EQ(core->subState, 3);
    EXPECT_EQ(Text(Row(1, 1)->text1), MenuText(Game::kPromptPutOff));
    // Escape chooses the put-off row: asked again after 5400 s.
    Escape();
    // Putting the prompt off raises the delay from 1800 to 5400 seconds and leaves it open. It
    // also sets subState to 0, so the next frame builds the normal menu.
    EXPECT_EQ(core->playPromptDelay, 5400);
    EXPECT_FALSE(core->playPromptDone);
    EXPECT_EQ(core->subState, 0);
    Frame();
    EXPECT_EQ(core->subState, 1); // the menu itself

    core->widgetLayers->At(1)->CloseAll();
    // One second over the new delay, as 1801 was over the first.
    core->playTime = 5401.0f;
    Open(GameState::MainMenu);
    ASSERT_EQ(core->subState, 3);
    // The second time the same row declines for good instead of putting off, which is what limits
    // the prompt to two showings.
    EXPECT_EQ(Text(Row(1, 1)->text1), MenuText(Game::kPromptDecline));
    TapAt(640.0f, 510.0f);
    EXPECT_TRUE(core->playPromptDone);

    // Saved: a new core reads both back.
    Game::GameCore& again = MakeCore(1);
    again.LoadProgress();
    EXPECT_TRUE(again.playPromptDone);
    EXPECT_EQ(again.playPromptDelay, 5400);
}

TEST_F(MenuScreens, AcceptingThePromptOpensThePageOnce)
{
    // platformKind is static and shared with other tests, so the old value is kept and put back at
    // the end.
    const int32_t platform = Game::GameServices::platformKind;
    Game::GameServices::platformKind = 1;
    core->playTime = 2000.0f;
    Open(GameState::MainMenu);
    ASSERT_EQ(core->subState, 3);
    TapAt(640.0f, 410.0f);
    EXPECT_TRUE(core->playPromptDone);
    // Counts the recorded addresses, so opening the page twice would fail as well as not opening
    // it.
    EXPECT_EQ(OpenUrlRecorder::gOpened.size(), 1u);
    // The accepted prompt gives way to the menu one frame later, with no second showing.
    Frame();
    EXPECT_EQ(core->subState, 1);
    Game::GameServices::platformKind = platform;
}

TEST_F(MenuScreens, EachOptionStepsItsValueAndTheDoneRowSavesThem)
{
    // Starts at the highest level, so the first tap shows the wrap to 0 and the second a normal
    // step to 1.
    core->cameraZoom = 2;
    core->autoUpgrade = false;
    core->soundOn = true;
    core->musicOn = true;
    // The sound and music options each have a stored setting and a live value in the audio. Both
    // sides start switched on, so a step that reaches only one of them is caught.
    core->audio->effectsVolume = 1.0f;
    core->audio->musicEnabled = true;
    core->SetControlScheme(0);
    Open(GameState::OptionsMenu);
    ASSERT_EQ(core->subState, 1);
    EXPECT_EQ(Text(Row(2, 0)->text2), MenuText(Game::kLevelHigh));
    struct Case
    {
        int32_t row;
        // Captures by reference and is called after the tap, so it sees the new values and not
        // those present when the table was built.
        std::function<bool()> check;
        int32_t valueText;
    };
    const Case cases[] = {
        {0,
         [&] {
             return core->cameraZoom == 0 && Game::CameraRig::motionY == 0.0f &&
                    Game::CameraRig::menuMotion == 0.0f;
         },
         Game::kValueOff},
        {0,
         [&] {
             return core->cameraZoom == 1 && Game::CameraRig::motionY == 0.75f &&
                    Game::CameraRig::menuMotion == 0.5f;
         },
         Game::kLevelLow},
        {1, [&] { return core->autoUpgrade; }, Game::kValueOn},
        {2, [&] { return !core->soundOn && core->audio->effectsVolume == 0.0f; }, Game::kValueOff},
        {3, [&] { return !core->musicOn && !core->audio->musicEnabled; }, Game::kValueOff},
    };
    // The order matters: the two rows for option 0 follow on from each other, and the values left
    // at the end are the ones saved and loaded again below.
    for (const Case& c : cases)
    {
        const int32_t effects = core->audio->effectCount;
        // Rows lie 80 apart from y 140, so row 3 is tapped at 380.
        TapAt(940.0f, 140.0f + 80.0f * c.row);
        EXPECT_TRUE(c.check()) << c.row;
        // Stepping a value plays effect 31, while a row that leaves the screen plays 35.
        EXPECT_EQ(core->audio->lastEffect, 31) << c.row;
        EXPECT_EQ(core->audio->effectCount, effects + 1) << c.row;
        EXPECT_EQ(Text(Row(2, c.row)->text2), MenuText(c.valueText)) << c.row;
        EXPECT_EQ(core->nextState, GameState::OptionsMenu);
    }
    // From scheme 0 the taps give 1, 2 and back to 0. Row 4 is hit at 460, which is 140 + 4 * 80.
    for (int32_t scheme : {1, 2, 0})
    {
        TapAt(940.0f, 460.0f);
        EXPECT_EQ(core->controlScheme, scheme);
        EXPECT_EQ(Text(Row(2, 4)->text2), Text(core->SchemeName()));
    }
    // A scheme outside the three is left alone, without a sound.
    core->controlScheme = 7;
    const int32_t effects = core->audio->effectCount;
    TapAt(940.0f, 460.0f);
    EXPECT_EQ(core->controlScheme, 7);
    EXPECT_EQ(core->audio->effectCount, effects);
    // Back to a valid scheme before saving, and to one that differs from the 0 set at the start,
    // so the loaded value shows that it was really stored.
    core->SetControlScheme(1);
    // Escape goes the way of the done row: saved, back to the main menu.
    Escape();
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    EXPECT_EQ(core->subState, 0);
    EXPECT_TRUE(Row(2, 6)->closing);

    Game::GameCore& again = MakeCore(1);
    again.LoadProgress();
    // Started at 2, wrapped to 0 and stepped to 1, so 1 is what has to be loaded.
    EXPECT_EQ(again.cameraZoom, 1);
    EXPECT_TRUE(again.autoUpgrade);
    EXPECT_FALSE(again.soundOn);
    EXPECT_FALSE(again.musicOn);
    EXPECT_EQ(again.controlScheme, 1);
}

TEST_F(MenuScreens, OptionsReturnToPlayAtItsSavedStepWhenOpenedFromThePause)
{
    core->enteredFromPlay = true;
    // Distinct values that are not zero, so the checks can tell that the step was restored while
    // the overlay was cleared.
    core->savedSubState = 4;
    core->overlayStep = 3;
    Open(GameState::OptionsMenu);
    TapAt(890.0f, 660.0f);
    EXPECT_EQ(core->nextState, GameState::Play);
    // Returning to play takes up the saved step, where the way back to the main menu sets 0. With
    // 0 the play screen would be entered from its beginning.
    EXPECT_EQ(core->subState, 4);
    EXPECT_EQ(core->overlayStep, 0);
    // The other two rows open their screens.
    core->enteredFromPlay = false;
    Open(GameState::OptionsMenu);
    TapAt(390.0f, 660.0f);
    EXPECT_EQ(core->nextState, GameState::EffectsSettings);
    Open(GameState::OptionsMenu);
    TapAt(940.0f, 540.0f);
    EXPECT_EQ(core->nextState, GameState::ControlSetup);
    EXPECT_EQ(core->audio->lastEffect, 35);
}

TEST_F(MenuScreens, TheEffectsLevelCyclesWithinTheDevicesRange)
{
    struct Case
    {
        int32_t deviceClass;
        std::vector<int32_t> levels;
    };
    // The levels expected after each tap. Class 3 starts at 2 and moves only between 1 and 2,
    // class 0 starts at 0 and moves between 0 and 1, and class 1 goes 0, 1, 2 and round to 0.
    const Case cases[] = {{3, {1, 2, 1, 2}}, {0, {1, 0, 1}}, {1, {1, 2, 0}}};
    for (const Case& c : cases)
    {
        core = &MakeCore(c.deviceClass);
        // The start must lie within the range of the device, and 0 is outside it for class 3.
        core->effectsLevel = c.deviceClass == 3 ? 2 : 0;
        Open(GameState::EffectsSettings);
        for (int32_t level : c.levels)
        {
            TapAt(940.0f, 140.0f);
            EXPECT_EQ(core->effectsLevel, level) << c.deviceClass;
            // The three level texts follow one another from kLevelLow, so level 2 is shown with
            // the text two places further on.
            EXPECT_EQ(Text(Row(2, 0)->text2), MenuText(Game::kLevelLow + level)) << c.deviceClass;
        }
        Escape();
        EXPECT_EQ(core->nextState, GameState::OptionsMenu);
    }
}

TEST_F(MenuScreens, ControlSetupLaysOutItsRowsByScheme)
{
    // Tilt: row 0 is hidden under row 1, so y 140 focuses row 1.
    core->SetControlScheme(2);
    Open(GameState::ControlSetup);
    EXPECT_EQ(core->setupRowCount, 5);
    // Rows 0 and 1 share a position in this scheme. Row 0 has to be disabled or it could take the
    // focus meant for row 1.
    EXPECT_FALSE(Row(2, 0)->enabled);
    EXPECT_EQ(Row(2, 1)->y, 140.0f);
    EXPECT_EQ(Text(Row(2, 1)->text1), MenuText(Game::kSetupTiltResponse));
    const int32_t row1 = core->controlSetupRow1;
    TapAt(940.0f, 140.0f);
    EXPECT_EQ(core->focusedRow, 1);
    // Three choices in a ring, checked from whatever value the core started with, so the test does
    // not depend on the default.
    EXPECT_EQ(core->controlSetupRow1, (row1 + 1) % 3);
    EXPECT_EQ(core->audio->lastEffect, 31);
    Escape();
    EXPECT_EQ(core->nextState, GameState::OptionsMenu);

    // Buttons: six rows; the gap row is disabled while the split arrangement is chosen.
    core->SetControlScheme(1);
    // The layout is worked out when the screen is built, so each change of scheme is followed by a
    // new Open.
    Open(GameState::ControlSetup);
    EXPECT_EQ(core->setupRowCount, 6);
    // Row 5 is placed between the others and row 4 lies lowest, so the order on the screen does
    // not follow the row numbers.
    EXPECT_EQ(Row(2, 5)->y, 300.0f);
    EXPECT_EQ(Row(2, 4)->y, 560.0f);
    struct Step
    {
        float y;
        std::function<bool()> check;
    };
    // Each step builds on the one before. Row 0 goes 1, 2 and back to 0, and the gap row is
    // disabled only at 2. The tap at 300 during that time leaves the gap at 1, and the same tap
    // moves it to 2 once the row is enabled again. The size is stored from zero but shown from
    // one, so a stored 1 reads as 2.
    const Step steps[] = {{140.0f, [&] { return core->controlSetupRow0 == 1; }},
                          {140.0f, [&] { return core->controlSetupRow0 == 2 && !Row(2, 5)->enabled; }},
                          {300.0f, [&] { return core->controlSetupRow5 == 1; }}, // disabled: no change
                          {140.0f, [&] { return core->controlSetupRow0 == 0 && Row(2, 5)->enabled; }},
                          {300.0f, [&] { return core->controlSetupRow5 == 2; }},
                          {380.0f, [&] { return core->controlSetupRow2; }},
                          {460.0f, [&] {
                               return core->controlSetupRow3 == 1 &&
                                      Text(Row(2, 3)->text2) == MenuText(Game::kSetupSizePrefix) + "2";
                           }}};
    for (const Step& s : steps)
    {
        TapAt(940.0f, s.y);
        EXPECT_TRUE(s.check()) << s.y;
    }
    // Scheme 0: the drag rows, and the drag speed reaches the layout at once.
    core->SetControlScheme(0);
    Open(GameState::ControlSetup);
    EXPECT_EQ(core->setupRowCount, 5);
    // The slot from the six-row layout must not be left behind, or row 5 would still point at a
    // widget that is not its own.
    EXPECT_EQ(core->rowWidgets->At(5), -1);
    EXPECT_EQ(Text(Row(2, 1)->text1), MenuText(Game::kSetupDragSpeed));
    const float sensitivity = core->dragSensitivity;
    TapAt(940.0f, 220.0f);
    // Only a change is asked for, since the size of a step is no concern of this test.
    EXPECT_NE(core->dragSensitivity, sensitivity);
    TapAt(640.0f, 540.0f);
    EXPECT_EQ(core->nextState, GameState::OptionsMenu);
    EXPECT_EQ(core->audio->lastEffect, 35);
}

TEST_F(MenuScreens, TheMusicPlayerWrapsTracksAndOnlySeeksWhilePlaying)
{
    // The player needs music, so it switches it on when opened and must remember this value to
    // give it back on leaving.
    core->audio->musicEnabled = false;
    core->playerTrack = 0;
    Open(GameState::MusicPlayer);
    EXPECT_TRUE(core->audio->musicEnabled);
    EXPECT_TRUE(core->playerPaused);
    EXPECT_EQ(core->audio->currentTrack, 0);
    // Paused: rewind and fast-forward take no focus.
    core->pointerX = 390.0f;
    core->pointerY = 290.0f;
    Frame();
    EXPECT_EQ(core->focusedRow, -1);
    // Stepping back from track 0 wraps to 8, the last one, and also starts the playback.
    TapAt(240.0f, 130.0f);
    EXPECT_EQ(core->playerTrack, 8);
    EXPECT_EQ(core->audio->currentTrack, 8);
    EXPECT_FALSE(core->playerPaused);
    EXPECT_TRUE(Row(1, 3)->enabled);
    // The row names what a tap will do, so it reads pause while a track plays and play while it is
    // paused.
    EXPECT_EQ(Text(Row(1, 1)->text1), MenuText(Game::kPlayerPause));
    // The title is not one of the rows, so its slot is kept in trackTitleWidget and looked up
    // through that.
    EXPECT_EQ(Text(Game::SlotWidget(*core, 1, core->trackTitleWidget)->text1),
              Text(core->audio->GetTrackTitle(8)));
    // The step forward wraps the other way, from 8 to 0.
    TapAt(1040.0f, 130.0f);
    EXPECT_EQ(core->playerTrack, 0);
    // Escape steps to the next track too.
    Escape();
    EXPECT_EQ(core->playerTrack, 1);
    EXPECT_EQ(core->nextState, GameState::MusicPlayer);
    // Pause again: the seek rows are disabled.
    TapAt(640.0f, 130.0f);
    EXPECT_TRUE(core->playerPaused);
    EXPECT_FALSE(Row(1, 4)->enabled);
    EXPECT_EQ(Text(Row(1, 1)->text1), MenuText(Game::kPlayerPlay));

    // The sliders follow the held pointer, clamped to 0..2.
    struct Case
    {
        float y, x, filter, pitch;
    };
    // The y value picks the slider, 395 for the filter and 495 for the pitch. Each row lists both
    // values because the one not touched must keep what it had: the filter stays at 2 while the
    // pitch moves to 1.5 and then to 0.
    const Case cases[] = {
        {395, 400, 0.0f, 1.0f}, {395, 900, 2.0f, 1.0f}, {495, 750, 2.0f, 1.5f}, {495, 420, 2.0f, 0.0f}};
    // Set by hand and kept for all the cases, since the sliders answer to a held pointer and not
    // to a tap.
    core->pointer.pointerDown = true;
    for (const Case& c : cases)
    {
        core->pointerX = c.x;
        core->pointerY = c.y;
        Frame();
        EXPECT_EQ(core->playerFilter, c.filter) << c.x;
        EXPECT_EQ(core->playerPitch, c.pitch) << c.x;
        // The widget draws its knob from its own copy, so that has to follow the value in the same
        // frame.
        EXPECT_EQ(Row(1, 5)->anim3, c.filter);
        EXPECT_EQ(Row(1, 6)->anim3, c.pitch);
    }
    // Let go before the next tap, or the sliders would go on following the pointer.
    core->pointer.pointerDown = false;
    // This row puts only the pitch back, from 0 to 1, and leaves the filter where it was.
    TapAt(640.0f, 595.0f);
    EXPECT_EQ(core->playerFilter, 2.0f);
    EXPECT_EQ(core->playerPitch, 1.0f);
    // The exit row gives the music setting back.
    TapAt(640.0f, 675.0f);
    // Leaving is complete only after this further frame. subState is still 0 then, so the main
    // menu has not yet run its first step.
    Frame();
    EXPECT_FALSE(core->audio->musicEnabled);
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    EXPECT_EQ(core->subState, 0);
}

TEST_F(MenuScreens, SteppingToTheTrackAlreadyPlayingDoesNotRestartIt)
{
    core->playerTrack = 3;
    Open(GameState::MusicPlayer);
    // Set apart from playerTrack by hand, so the step from 3 to 4 arrives at the track that the
    // audio already names as current.
    core->audio->currentTrack = 4;
    const int32_t before = core->audio->currentTrack;
    TapAt(1040.0f, 130.0f);
    EXPECT_EQ(core->playerTrack, 4);
    EXPECT_EQ(core->audio->currentTrack, before);
}

TEST_F(MenuScreens, AFullLayerGivesRowsNoSlotAndNothingIsWrittenIntoOthers)
{
    struct Case
    {
        int32_t screen;
        int32_t layer;
        // The number of row entries to check for the screen, with those that never get a widget
        // included: the main menu counts 9 although row 6 stays empty.
        int32_t rows;
    };
    const Case cases[] = {{GameState::MainMenu, 1, 9},
                          {GameState::OptionsMenu, 2, 8},
                          {GameState::EffectsSettings, 2, 2},
                          {GameState::ControlSetup, 2, 6},
                          {GameState::MusicPlayer, 1, 9}};
    for (const Case& c : cases)
    {
        core = &MakeCore(1);
        // The buttons scheme gives the control setup its sixth row, so the most rows possible are
        // asked for.
        core->SetControlScheme(1);
        Game::WidgetLayer& layer = *core->widgetLayers->At(c.layer);
        // A negative result means that no slot is free, so the loop ends with the layer completely
        // filled by widgets that belong to no screen.
        while (layer.AddWidget(5000, WidgetKind::Banner, 0.0f, 0.0f) >= 0)
        {
        }
        // Holds text1 and text2 of each widget in turn, so widget i has its pair at 2 * i and 2 *
        // i + 1. The pointers are only compared and never followed.
        std::vector<const void*> texts;
        for (int32_t i = 0; i < Game::WidgetLayer::kCapacity; i++)
        {
            // Enabled before the screen opens, so that a stray write which disables a row is seen
            // below.
            layer.widgets->At(i)->enabled = true;
            texts.push_back(layer.widgets->At(i)->text1.Get());
            texts.push_back(layer.widgets->At(i)->text2.Get());
        }
        Open(c.screen);
        core->pointerX = 640.0f;
        core->pointerY = 130.0f;
        // Hover, hold, tap and Escape take the handlers through their input steps while no row has
        // a widget. A slot of -1 used as an index would show up here.
        core->pointer.pointerDown = true;
        TapAt(640.0f, 140.0f);
        Escape();
        for (int32_t row = 0; row < c.rows; row++)
            EXPECT_EQ(core->rowWidgets->At(row), -1) << c.screen << " row " << row;
        for (int32_t i = 0; i < Game::WidgetLayer::kCapacity; i++)
        {
            // The fields checked are those that the screens set on their rows: texts, slider
            // position, the enabled and highlighted states and the emblem's value. One changed
            // field means that a missing row was written into another widget.
            Widget& w = *layer.widgets->At(i);
            EXPECT_EQ(w.kind, WidgetKind::Banner) << c.screen;
            EXPECT_EQ(w.text1.Get(), texts[2 * i]) << c.screen;
            EXPECT_EQ(w.text2.Get(), texts[2 * i + 1]) << c.screen;
            EXPECT_EQ(w.anim3, 0.0f) << c.screen;
            EXPECT_TRUE(w.enabled) << c.screen;
            EXPECT_FALSE(w.highlighted) << c.screen;
            EXPECT_FALSE(w.flag) << c.screen;
            EXPECT_EQ(w.value, 0) << c.screen;
        }
    }
}

TEST_F(MenuScreens, FramesOfTheScreensAllocateNothingOnceBuilt)
{
    // With the item owned the music row is enabled, so the main menu runs with all its rows in
    // use.
    core->unlockStore->owned->At(2) = true;
    core->SetControlScheme(1);
    for (int32_t screen : {GameState::MainMenu, GameState::OptionsMenu, GameState::EffectsSettings,
                           GameState::ControlSetup, GameState::MusicPlayer})
    {
        Open(screen);
        // Lies on the filter slider of the music player, and with the pointer held this keeps the
        // slider working in every frame there.
        core->pointerX = 640.0f;
        core->pointerY = 395.0f;
        core->pointer.pointerDown = true;
        // Read after Open, because building a screen may allocate and only the frames that follow
        // must not.
        const uint64_t before = zeptoc::GetManagedAllocationTotal();
        for (int32_t i = 0; i < 120; i++)
            Frame();
        // Compares the running total, so an object made and freed within the frames would count as
        // well.
        EXPECT_EQ(zeptoc::GetManagedAllocationTotal() - before, 0u) << screen;
        core->pointer.pointerDown = false;
        // Clears this screen's widgets, so the next one does not have to share the layer with
        // them.
        core->CloseMenuLayers();
    }
}
} // namespace
} // namespace MainMenuAndOptionsTesting
