// The play screen's steps, the new game and palette, the backdrop, the upgrade screen, the pause
// menu and game over, driven frame by frame on a core built with the game's own tables and texts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Play/Play.h"
#include "Game/Play/Score.h"
#include "Game/Tests/GameFixture.h"
#include "Game/Waves/WaveLayoutTable.h"
#include "Game/Waves/Waves.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Scripting/InternalCalls.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PlayStateTesting
{
namespace
{
using Game::GameCore;
using Game::GameState;
using Game::Ref;
using Game::Vector2;

bool g_KeysDown[512];

bool KeyDown(int32_t key)
{
    return key > 0 && key < 512 && g_KeysDown[key];
}

// Stubs resolve once; this one is resolved afresh for each test and dropped after it.
void ForgetKeyDown()
{
    for (InternalCallStub* stub = GetFirstInternalCallStub(); stub != nullptr; stub = stub->m_Next)
        if (strcmp(stub->m_Signature, "VexelEngine.Input::GetKeyDownInt") == 0)
            stub->m_Function = nullptr;
}

std::string Utf8OrEmpty(const Ref<zeptoc::String>& text)
{
    return text.Get() != nullptr ? zeptoc::StringToUtf8(text.Get()).c_str() : "";
}

constexpr int32_t kEscape = 27;
constexpr int32_t kTab = 9;

class PlayState : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        std::memset(g_KeysDown, 0, sizeof(g_KeysDown));
        RegisterInternalCall("VexelEngine.Input::GetKeyDownInt", &KeyDown);
        ForgetKeyDown();
        *GetGlobalRandom() = RandomState{1, 2, 3, 4};
        core = NewCore(NewHost(0));
        GameCore::deltaTime = 1.0f / 60.0f;
        GameCore::frameRatio = 1.0f;
        core->state = GameState::Play;
        core->nextState = GameState::Play;
        core->difficulty = 0;
    }
    void TearDown() override
    {
        core = nullptr;
        GameFixture::TearDown();
        ForgetKeyDown();
    }

    Game::PlayerShip& Ship() { return *core->ships->ships->At(0); }
    Game::WidgetLayer& Layer(int32_t i) { return *core->widgetLayers->At(i); }
    int32_t OpenOfKind(int32_t layer, int32_t kind)
    {
        int32_t open = 0;
        for (int32_t i = 0; i < Game::WidgetLayer::kCapacity; i++)
        {
            const Game::Widget& w = *Layer(layer).widgets->At(i);
            open += w.active && !w.closing && w.kind == kind ? 1 : 0;
        }
        return open;
    }
    // One play frame with a tap (or none) at a point of the playfield.
    void Frame(bool tap = false, float x = -100.0f, float y = -100.0f)
    {
        core->pointer.tapped = tap;
        core->pointer.released = tap;
        core->pointer.pointerDown = false;
        core->pointerX = x;
        core->pointerY = y;
        core->UpdatePlay();
        core->pointer.tapped = false;
        core->pointer.released = false;
    }
    void Key(int32_t key)
    {
        g_KeysDown[key] = true;
        core->UpdatePlay();
        g_KeysDown[key] = false;
    }
    // A running wave with nothing left to spawn or kill.
    void ClearedWave(int32_t wave, float waveTime)
    {
        core->wave = wave;
        core->subState = 3;
        core->waveTime = waveTime - GameCore::deltaTime;
        core->formationDone = true;
        core->enemies->count = 0;
        Ship().active = true;
    }
    void FillLayer(int32_t layer)
    {
        while (Layer(layer).AddWidget(100, Game::WidgetKind::Banner, 0.0f, 0.0f) >= 0)
        {
        }
    }

    Ref<GameCore> core;
};

// --- Waves: clear, loss, tally ---

TEST_F(PlayState, AWaveClearedAsTheLastShipGoesDownPaysTheClearButSkipsTheTally)
{
    ClearedWave(2, 10.0f);
    Ship().active = false;
    const int64_t currency = core->currency;
    const int64_t progress = core->achievements->progress->At(10);
    Frame();
    EXPECT_EQ(core->subState, 5);
    EXPECT_EQ(core->currency, currency + 10);
    EXPECT_EQ(core->achievements->progress->At(10), progress + 1);
    // Set by the loss, then faded by this frame's backdrop step.
    EXPECT_FLOAT_EQ(core->flashLevel, 1.0f - GameCore::deltaTime);
    // The sweep that follows pays nothing and ends on the game-over screen in the same frame.
    core->stepTimer = 2.0f;
    Frame();
    EXPECT_EQ(core->subState, 7);
    EXPECT_EQ(core->score, 0);
    EXPECT_EQ(core->overlayStep, 1);
    EXPECT_EQ(OpenOfKind(2, Game::WidgetKind::TitlePanel), 1);
}

TEST_F(PlayState, TheTimeBonusCountsWholeSecondsUnderThirtyTimesTheMultiplier)
{
    struct Case
    {
        float waveTime;
        int32_t difficulty;
        bool hitFree;
        int32_t timeBonus;
        int32_t pending;
    };
    const Case cases[] = {
        {12.3f, 0, false, 4250, 4250}, {12.3f, 2, false, 12750, 12750}, {12.3f, 0, true, 4250, 6750},
        {29.5f, 0, false, 0, 0},       {31.0f, 1, true, 0, 5000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.waveTime << " s, difficulty " << c.difficulty);
        core->difficulty = c.difficulty;
        ClearedWave(2, c.waveTime);
        core->waveHits = c.hitFree ? 0 : 1;
        Frame();
        ASSERT_EQ(core->subState, 4);
        EXPECT_EQ(core->timeBonus, c.timeBonus);
        EXPECT_EQ(core->pendingBonus, c.pending);
        // The tally pays it when it ends and moves to the next wave's build.
        core->stepTimer = 2.0f;
        const int64_t score = core->score;
        Frame();
        EXPECT_EQ(core->score, score + c.pending);
        EXPECT_EQ(core->pendingBonus, 0);
        EXPECT_EQ(core->wave, 3);
        EXPECT_EQ(core->subState, 2);
    }
}

TEST_F(PlayState, AnAttemptStartsAtTheCheckpointOfItsWave)
{
    struct Case
    {
        int32_t asked;
        bool hard;
        int32_t starts;
    };
    const Case cases[] = {{37, false, 36}, {37, true, 31}, {36, false, 36}, {1, true, 1}, {100, false, 96}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "wave " << c.asked << (c.hard ? " hard" : " normal"));
        core->hardMode = c.hard;
        core->wave = c.asked;
        core->subState = 0;
        core->score = 500;
        Frame();
        EXPECT_EQ(core->wave, c.starts);
        EXPECT_EQ(core->subState, 8);
        EXPECT_EQ(core->score, 0);
        EXPECT_TRUE(Ship().active);
    }
}

TEST_F(PlayState, AnExtraStageLoopsItsTenWavesAndEachLoopRaisesTheMultiplierUpToFour)
{
    core->extraMode = true;
    core->extraStage = 1;
    core->extraClears = 0;
    const int32_t expected[] = {2, 3, 4, 4, 4};
    for (int32_t loop = 0; loop < 5; loop++)
    {
        core->wave = 180;
        core->subState = 4;
        core->stepTimer = 2.0f;
        Frame();
        EXPECT_EQ(core->wave, 171) << loop;
        EXPECT_EQ(core->extraClears, loop + 1);
        EXPECT_EQ(core->ScoreMultiplier(), expected[loop]);
    }
}

TEST_F(PlayState, ZoneEndsLeadToTheirNextScreen)
{
    struct Case
    {
        int32_t lastWave;
        int32_t endStep;
        int32_t nextState;
        int32_t waveAfter;
    };
    const Case cases[] = {{100, 9, GameState::MainMenu, 100},
                          {90, 6, GameState::ZoneResults, 90},
                          {30, 9, GameState::ZoneIntro, 101},
                          {60, 9, GameState::ZoneIntro, 131}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "wave " << c.lastWave);
        core->nextState = GameState::Play;
        core->wave = c.lastWave;
        core->subState = 4;
        core->stepTimer = 2.0f;
        Ship().active = true;
        Frame();
        ASSERT_EQ(core->subState, c.endStep);
        EXPECT_FALSE(Ship().active);
        EXPECT_EQ(OpenOfKind(1, Game::WidgetKind::Announcement), 1);
        // No tap before the zone's lines have been up a second.
        Frame(true);
        EXPECT_EQ(core->nextState, GameState::Play);
        core->stepTimer = 6.0f;
        Frame();
        EXPECT_EQ(OpenOfKind(1, Game::WidgetKind::TextButton), 1);
        core->rowWidgets->At(0) = -1;
        Frame(true, 640.0f, 680.0f);
        EXPECT_EQ(core->nextState, c.nextState);
        EXPECT_EQ(core->subState, 0);
        EXPECT_EQ(core->wave, c.waveAfter);
    }
}

TEST_F(PlayState, ACheckpointGrantsPointsAndOpensTheUpgradeScreenUnlessUpgradesAreAutomatic)
{
    struct Case
    {
        bool hard;
        bool automatic;
        int32_t oldWave;
        int32_t points;
        bool screen;
    };
    const Case cases[] = {{false, false, 5, 3, true},
                          {true, false, 10, 5, true},
                          {false, true, 5, 0, false},
                          {true, false, 5, 0, false},
                          {false, false, 7, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "after wave " << c.oldWave << (c.hard ? " hard" : "")
                                        << (c.automatic ? " auto" : ""));
        core->hardMode = c.hard;
        core->autoUpgrade = c.automatic;
        core->upgradesUnlocked = true;
        core->upgradeHintPending = false;
        core->upgradeScreenOpen = false;
        core->playHalted = false;
        Ship().upgradePoints = 0;
        core->wave = c.oldWave;
        core->subState = 4;
        core->stepTimer = 2.0f;
        Frame();
        EXPECT_EQ(Ship().upgradePoints, c.points);
        EXPECT_EQ(core->upgradeScreenOpen, c.screen);
        EXPECT_EQ(core->playHalted, c.screen);
    }
}

TEST_F(PlayState, TabClearsEveryEnemyAndShotInsideTheField)
{
    core->subState = 3;
    core->wave = 2;
    Ship().active = true;
    const int32_t enemy = core->enemies->Spawn(0, 0, 0, 300.0f, 300.0f);
    ASSERT_GE(enemy, 0);
    const int32_t slot = core->shots->Spawn(false, 500.0f, 400.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(slot, 0);
    Ref<Game::Shot> shot = core->shots->shotArray->At(slot);
    Key(kTab);
    EXPECT_FALSE(core->enemies->enemies->At(enemy)->active);
    for (int32_t i = 0; i < Game::EnemyPool::kCapacity; i++)
    {
        const Game::Enemy& e = *core->enemies->enemies->At(i);
        EXPECT_FALSE(e.active && e.x > 0.0f && e.x < 1280.0f) << i;
    }
    EXPECT_FALSE(shot->active);
    EXPECT_EQ(core->shots->count, 0);
}

TEST_F(PlayState, AnAttemptAtEachZonesFirstWaveSpawnsItsLayoutsCells)
{
    // A returning player with automatic upgrades: no hint halts the start.
    core->zoneRecords->At(0)->bestWaveNormal = 50;
    core->upgradesUnlocked = true;
    core->autoUpgrade = true;
    ASSERT_TRUE(core->formation->layoutsLoaded);
    for (const int32_t first : {1, 31, 61, 91, 101, 131})
    {
        SCOPED_TRACE(testing::Message() << "wave " << first);
        core->ResetPlayfield();
        core->wave = first;
        core->subState = 0;
        core->formationDone = false;
        int32_t frames = 0;
        while (!(core->subState == 3 && core->formationDone) && frames++ < 1200)
            Frame();
        ASSERT_EQ(core->subState, 3);
        ASSERT_TRUE(core->formationDone);
        EXPECT_EQ(core->wave, first);
        // Every slot of the layout holds an enemy of its kind, and no other enemy is live.
        const int32_t entry = Game::WaveLayouts::EntryOfWave(first);
        const int32_t slots = core->formation->layoutSlotCounts->At(entry);
        ASSERT_GT(slots, 0);
        std::multiset<int32_t> expected;
        for (int32_t i = 0; i < slots; i++)
        {
            const int32_t cell = core->formation->layoutCells->At(entry * Game::WaveLayouts::kMaxSlots + i);
            if ((cell & (1 << 25)) == 0)
                expected.insert(cell & 0xffffff);
        }
        std::multiset<int32_t> spawned;
        for (int32_t i = 0; i < Game::EnemyPool::kCapacity; i++)
        {
            const Game::Enemy& e = *core->enemies->enemies->At(i);
            if (e.active)
                spawned.insert(e.kind | e.row << 8 | e.column << 16);
        }
        EXPECT_EQ(spawned, expected);
        EXPECT_EQ(core->enemies->count, (int32_t)expected.size());
    }
}

// --- Palette and backdrop ---

TEST_F(PlayState, ThePaletteFlashesOnlyWhenItOrTheModeChanges)
{
    core->wave = 1;
    core->hardMode = false;
    core->ApplyZonePalette();
    EXPECT_EQ(core->lastPalette, 3);
    struct Case
    {
        int32_t wave;
        bool hard;
        bool extra;
        int32_t extraStage;
        int32_t extraClears;
        int32_t palette;
        bool flash;
    };
    const Case cases[] = {
        {2, false, false, 0, 0, 3, false},  {2, true, false, 0, 0, 3, true},
        {2, true, false, 0, 0, 3, false},   {35, true, false, 0, 0, 5, true},
        {171, false, true, 1, 1, 1, true},  {171, false, true, 1, 2, 0, true},
        {171, false, true, 1, 4, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "wave " << c.wave << " clears " << c.extraClears);
        core->flashLevel = 0.0f;
        core->wave = c.wave;
        core->hardMode = c.hard;
        core->extraMode = c.extra;
        core->extraStage = c.extraStage;
        core->extraClears = c.extraClears;
        core->ApplyZonePalette();
        EXPECT_EQ(core->lastPalette, c.palette);
        EXPECT_EQ(core->flashLevel, c.flash ? 1.0f : 0.0f);
        EXPECT_EQ(core->paletteColourful, !c.hard);
    }
    // The grey shades run from black to 0.621 in five steps.
    core->hardMode = true;
    core->extraMode = false;
    core->ApplyZonePalette();
    EXPECT_FLOAT_EQ(core->paletteColour0.r, 0.0f);
    EXPECT_FLOAT_EQ(core->paletteColour2.g, 0.324f);
    EXPECT_FLOAT_EQ(core->paletteColour4.b, 0.621f);
}

// The intro lines stand out from their plate in every zone, normal and hard.
TEST_F(PlayState, TheZoneIntroTextStandsOutFromItsPlateInEveryPalette)
{
    const auto luma = [](const Game::Color& c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; };
    core->extraMode = false;
    for (int32_t hard = 0; hard < 2; hard++)
        for (int32_t wave = 1; wave <= 200; wave += 10)
        {
            core->hardMode = hard != 0;
            core->wave = wave;
            core->ApplyZonePalette();
            const float step = std::fabs(luma(core->IntroTextColour()) - luma(core->paletteColour2));
            EXPECT_GE(step, 0.3f) << "wave " << wave << (hard ? " hard" : "");
        }
}

TEST_F(PlayState, StarsAndPulseStandStillWhileHaltedButTheFlashFades)
{
    core->ScatterStars();
    core->starSpeeds->At(0) = -1.0f;
    core->starPositions->At(0) = Vector2(640.0f, 360.0f);
    core->flashLevel = 1.0f;
    core->playHalted = true;
    const float pulse = core->pulsePhase;
    for (int32_t i = 0; i < 30; i++)
        core->UpdateBackgroundFlash();
    EXPECT_EQ(core->starPositions->At(0).x, 640.0f);
    EXPECT_EQ(core->pulsePhase, pulse);
    EXPECT_NEAR(core->flashLevel, 0.5f, 1e-4f);
    for (int32_t i = 0; i < 40; i++)
        core->UpdateBackgroundFlash();
    EXPECT_EQ(core->flashLevel, 0.0f);

    struct Case
    {
        bool hard;
        int32_t state;
        float moved;
    };
    const Case cases[] = {
        {false, GameState::Play, -1.0f}, {true, GameState::Play, 1.5f}, {false, GameState::ZoneIntro, -1.5f}};
    core->playHalted = false;
    for (const Case& c : cases)
    {
        core->hardMode = c.hard;
        core->state = c.state;
        core->starPositions->At(0) = Vector2(640.0f, 360.0f);
        core->starSpeeds->At(0) = -1.0f;
        core->UpdateBackgroundFlash();
        EXPECT_FLOAT_EQ(core->starPositions->At(0).x, 640.0f + c.moved) << c.hard << " " << c.state;
    }
    // A star leaving one end comes back at the other with a new height and speed.
    core->hardMode = false;
    core->starPositions->At(0) = Vector2(-359.5f, 360.0f);
    core->UpdateBackgroundFlash();
    EXPECT_EQ(core->starPositions->At(0).x, 1640.0f);
    EXPECT_GE(core->starPositions->At(0).y, 110.0f);
    EXPECT_LE(core->starPositions->At(0).y, 610.0f);
}

// --- Upgrade screen ---

TEST_F(PlayState, AutoSpendRaisesLowestLevelsFirstInUpgradeOrder)
{
    for (int32_t u = 0; u < 10; u++)
        Ship().upgradeLevels->At(u) = 0;
    int32_t levelZeroCost = 0;
    for (int32_t u = 0; u < 10; u++)
        levelZeroCost += Ship().UpgradeValue(u, 0);
    Ship().upgradePoints = levelZeroCost + Ship().UpgradeValue(0, 1);
    GameCore::AutoSpendPoints(core->ships->ships->At(0));
    EXPECT_EQ(Ship().upgradeLevels->At(0), 2);
    for (int32_t u = 1; u < 10; u++)
        EXPECT_EQ(Ship().upgradeLevels->At(u), 1) << u;
    EXPECT_EQ(Ship().upgradePoints, 0);
}

TEST_F(PlayState, TheAutoButtonSpendsThePointsAndTheExitAsksOnlyWhileSixAreLeft)
{
    core->playHalted = true;
    core->upgradeScreenOpen = true;
    core->overlayStep = 0;
    core->overlayTime = 0.0f;
    Ship().upgradePoints = 3;
    Frame();
    ASSERT_EQ(core->overlayStep, 1);
    // Three points: no auto, the exit leaves at once.
    EXPECT_FALSE(Layer(2).widgets->At(core->rowWidgets->At(0))->enabled);
    core->overlayTime = 1.5f;
    Frame(true, 890.0f, 670.0f);
    EXPECT_EQ(core->overlayStep, 2);
    Frame();
    EXPECT_FALSE(core->upgradeScreenOpen);
    EXPECT_FALSE(core->playHalted);

    // Twenty points: the auto button spends them.
    core->playHalted = true;
    core->upgradeScreenOpen = true;
    core->overlayStep = 0;
    Ship().upgradePoints = 20;
    for (int32_t u = 0; u < 10; u++)
        Ship().upgradeLevels->At(u) = 0;
    Frame();
    EXPECT_TRUE(Layer(2).widgets->At(core->rowWidgets->At(0))->enabled);
    core->overlayTime = 1.5f;
    Frame(true, 390.0f, 670.0f);
    EXPECT_LT(Ship().upgradePoints, 20);
    EXPECT_GT(Ship().upgradeLevels->At(0), 0);
    // With six or more left the exit asks; its auto row spends and leaves.
    Ship().upgradePoints = 12;
    core->RefreshUpgradeButtons();
    Frame(true, 890.0f, 670.0f);
    ASSERT_EQ(core->overlayStep, 3);
    Frame(true, 640.0f, 360.0f);
    EXPECT_EQ(core->overlayStep, 2);
    EXPECT_LT(Ship().upgradePoints, 12);
}

TEST_F(PlayState, TheFifteenPointPackCostsSixHundredAndSellsOutEveryRow)
{
    core->playHalted = true;
    core->upgradeScreenOpen = true;
    core->overlayStep = 4;
    core->currency = 1000;
    core->pointPacksBought = 0;
    Ship().upgradePoints = 0;
    Frame();
    ASSERT_EQ(core->overlayStep, 5);
    EXPECT_EQ(core->PackPrice(2), 600);
    Frame(true, 840.0f, 395.0f);
    ASSERT_EQ(core->overlayStep, 6);
    Frame(true, 640.0f, 360.0f);
    EXPECT_EQ(Ship().upgradePoints, 15);
    EXPECT_EQ(core->currency, 400);
    EXPECT_EQ(core->pointPacksBought, 3);
    EXPECT_EQ(core->overlayStep, 4);
    Frame();
    Frame();
    const std::string soldOut = Utf8OrEmpty(core->upgradeScreenTexts->At(17));
    for (int32_t row = 0; row < 3; row++)
    {
        const Game::Widget& price = *Layer(2).widgets->At(core->rowWidgets->At(row));
        EXPECT_EQ(Utf8OrEmpty(price.text1), soldOut) << row;
        EXPECT_FALSE(price.enabled);
    }
    // Too little currency gives the notice instead of the purchase.
    core->pointPacksBought = 0;
    core->currency = 50;
    core->overlayStep = 4;
    Frame();
    Frame(true, 840.0f, 235.0f);
    EXPECT_EQ(core->overlayStep, 7);
    EXPECT_EQ(core->currency, 50);
}

// The dialog's title panel carries the price; short of currency it says so above its back row.
TEST_F(PlayState, ThePurchaseDialogShowsThePriceAndTheShortfallLine)
{
    const auto texts = [&]
    {
        std::vector<std::string> all;
        const Game::WidgetLayer& layer = Layer(2);
        for (int32_t i = 0; i < (int32_t)layer.widgets->GetLength(); i++)
        {
            const Game::Widget& w = *layer.widgets->At(i);
            if (!w.active || w.closing)
                continue;
            all.push_back(std::to_string(w.kind) + ":" + Utf8OrEmpty(w.text1) + "|" + Utf8OrEmpty(w.text3) +
                          "@" + std::to_string((int)w.y));
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    const Game::Ref<zeptoc::String> title = Game::NewText("BUY 5 POINTS?");
    const Game::Ref<zeptoc::String> line = Game::NewText("FOR THIS ATTEMPT ONLY");
    core->currency = 1000;
    core->focusedRow2 = 2;
    core->OpenPurchaseDialog(1250, title, line);
    EXPECT_EQ(core->overlayStep, 7);
    const std::vector<std::string> shortOf = {"14:BUY 5 POINTS?|1,250 CREDITS@120",
                                              "3:FOR THIS ATTEMPT ONLY|@240", "3:NOT ENOUGH CREDITS YET|@400",
                                              "6:BACK|@520"};
    EXPECT_EQ(texts(), shortOf);
    core->OpenPurchaseDialog(100, title, line);
    EXPECT_EQ(core->overlayStep, 6);
    EXPECT_EQ(core->dialogChoice, 2);
    const std::vector<std::string> confirm = {"14:BUY 5 POINTS?|100 CREDITS@120",
                                              "3:FOR THIS ATTEMPT ONLY|@240", "6:BUY|@360", "6:CANCEL|@480"};
    EXPECT_EQ(texts(), confirm);
}

// --- Pause menu and game over ---

TEST_F(PlayState, ThePauseMenuResumesOnAPauseOrEscapeAndItsQuestionAnswersNoToEscape)
{
    core->wave = 4;
    core->subState = 3;
    core->playHalted = true;
    core->overlayStep = 0;
    core->overlayTime = 0.0f;
    Frame();
    Frame();
    core->overlayTime = 1.0f;
    core->pauseFrames = 1;
    Frame();
    core->pauseFrames = 0;
    EXPECT_FALSE(core->playHalted);
    EXPECT_EQ(core->overlayStep, 0);

    core->playHalted = true;
    Frame();
    Frame();
    Key(kEscape);
    EXPECT_FALSE(core->playHalted);

    core->playHalted = true;
    Frame();
    Frame();
    Frame(true, 640.0f, 580.0f);
    ASSERT_EQ(core->overlayStep, 3);
    Key(kEscape);
    EXPECT_EQ(core->overlayStep, 0);
    EXPECT_TRUE(core->playHalted);
}

TEST_F(PlayState, ThePauseButtonHaltsARunningWaveAndATallyButNotAZoneEndsTally)
{
    struct Case
    {
        int32_t wave;
        int32_t step;
        bool halts;
    };
    const Case cases[] = {{30, 4, false},  {60, 4, false}, {90, 4, false}, {100, 4, false}, {130, 4, false},
                          {160, 4, false}, {29, 4, true},  {110, 4, true}, {30, 3, true},   {100, 3, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "wave " << c.wave << ", step " << c.step);
        core->nextState = GameState::Play;
        core->playHalted = false;
        core->overlayStep = 0;
        core->wave = c.wave;
        core->subState = c.step;
        core->stepTimer = 0.5f;
        core->formationDone = false;
        core->bonusPickupsLeft = 0;
        Ship().active = true;
        core->pauseFrames = 1;
        Frame();
        core->pauseFrames = 0;
        EXPECT_EQ(core->playHalted, c.halts);
        EXPECT_EQ(core->subState, c.step);
        Frame();
        if (c.halts)
        {
            // The pause menu is up over the halted step.
            EXPECT_EQ(core->overlayStep, 1);
            EXPECT_FLOAT_EQ(core->stepTimer, 0.5f + GameCore::deltaTime);
            continue;
        }
        // The tally goes on to the zone's end.
        EXPECT_FLOAT_EQ(core->stepTimer, 0.5f + 2.0f * GameCore::deltaTime);
        core->stepTimer = 2.0f;
        Frame();
        EXPECT_FALSE(core->playHalted);
        EXPECT_EQ(core->subState, c.wave == 90 ? 6 : 9);
    }
}

TEST_F(PlayState, OptionsFromThePauseMenuKeepThePlayStep)
{
    core->subState = 4;
    core->playHalted = true;
    core->overlayStep = 0;
    core->overlayTime = 1.0f;
    Frame();
    Frame();
    Frame(true, 640.0f, 340.0f);
    EXPECT_EQ(core->nextState, GameState::OptionsMenu);
    EXPECT_TRUE(core->enteredFromPlay);
    EXPECT_EQ(core->savedSubState, 4);
    EXPECT_TRUE(core->playHalted);
}

TEST_F(PlayState, QuittingFromThePauseMenuPaysThePendingTallyBeforeTheRecords)
{
    core->wave = 4;
    core->subState = 4;
    core->score = 1000;
    core->runScore = 1000;
    core->pendingBonus = 4250;
    core->playHalted = true;
    core->overlayStep = 0;
    core->overlayTime = 1.0f;
    Frame();
    Frame();
    Frame(true, 640.0f, 580.0f);
    Frame(true, 640.0f, 360.0f);
    ASSERT_EQ(core->overlayStep, 4);
    Frame();
    EXPECT_EQ(core->zoneRecords->At(0)->bestScoreNormal, 5250);
    EXPECT_EQ(core->bestTotalNormal, 5250);
    EXPECT_EQ(core->pendingBonus, 0);
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    EXPECT_FALSE(core->playHalted);
}

TEST_F(PlayState, GameOverRetriesQuitsOnEscapeAndSharesOneRowInAnExtraStage)
{
    struct Case
    {
        bool extra;
        bool escape;
        float tapY;
        int32_t focus;
        int32_t subState;
        int32_t overlayStep;
        bool upgradeAtStart;
    };
    const Case cases[] = {{false, false, 410.0f, 0, 1, 0, false},
                          {false, false, 530.0f, 1, 1, 0, true},
                          {false, false, 650.0f, 2, 7, 4, false},
                          {false, true, 0.0f, 2, 7, 4, false},
                          {true, false, 360.0f, 1, 1, 0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << (c.extra ? "extra " : "") << (c.escape ? "escape" : "tap ") << c.tapY);
        core->extraMode = c.extra;
        core->wave = c.extra ? 171 : 4;
        core->subState = 7;
        core->overlayStep = 0;
        core->upgradeAtStart = !c.upgradeAtStart;
        Frame();
        Frame();
        if (c.extra)
        {
            EXPECT_EQ(core->rowWidgets->At(0), core->rowWidgets->At(1));
        }
        core->overlayTime = 1.0f;
        if (c.escape)
            Key(kEscape);
        else
            Frame(true, 640.0f, c.tapY);
        EXPECT_EQ(core->focusedRow2, c.focus);
        EXPECT_EQ(core->subState, c.subState);
        EXPECT_EQ(core->overlayStep, c.overlayStep);
        if (c.subState == 1)
        {
            EXPECT_EQ(core->upgradeAtStart, c.upgradeAtStart);
        }
    }
}

TEST_F(PlayState, AfterAPauseATapBelowTheQuitRowOfGameOverStillQuits)
{
    core->wave = 4;
    core->subState = 3;
    core->playHalted = true;
    core->overlayStep = 0;
    core->overlayTime = 1.0f;
    Frame();
    Frame();
    Frame(true, 640.0f, 220.0f);
    ASSERT_FALSE(core->playHalted);
    core->subState = 7;
    core->overlayStep = 0;
    Frame();
    Frame();
    EXPECT_EQ(core->rowWidgets->At(3), -1);
    Frame(true, 640.0f, 615.0f);
    EXPECT_EQ(core->focusedRow2, 2);
    EXPECT_EQ(core->overlayStep, 4);
}

TEST_F(PlayState, AFullBannerLayerSkipsTheTallyLinesAndZoneLinesAndPlayGoesOn)
{
    FillLayer(1);
    ClearedWave(2, 10.0f);
    EXPECT_NO_THROW(Frame());
    EXPECT_EQ(core->subState, 4);
    EXPECT_EQ(core->timeBonusWidget, -1);
    EXPECT_EQ(core->noHitBonusWidget, -1);
    EXPECT_EQ(core->waveBannerWidget, -1);
    // The automatic upgrades' banner at a checkpoint, then a zone end's lines.
    core->autoUpgrade = true;
    core->upgradesUnlocked = true;
    core->wave = 5;
    core->subState = 4;
    core->stepTimer = 2.0f;
    EXPECT_NO_THROW(Frame());
    EXPECT_EQ(core->subState, 2);
    FillLayer(1);
    core->wave = 30;
    core->subState = 4;
    core->stepTimer = 2.0f;
    EXPECT_NO_THROW(Frame());
    EXPECT_EQ(core->subState, 9);
}

TEST_F(PlayState, AFullDialogLayerSkipsTheOverlaysWidgetsAndPlayGoesOn)
{
    FillLayer(2);
    // A hint that cannot open does not halt play.
    core->wave = 4;
    core->subState = 3;
    core->hintWave4Level = 0;
    Ship().active = true;
    EXPECT_NO_THROW(Frame());
    EXPECT_FALSE(core->playHalted);
    EXPECT_FALSE(core->hintOpen);

    // A checkpoint's upgrade screen with no room: no rows, the Escape-free exit is a tap that finds nothing.
    core->playHalted = true;
    core->upgradeScreenOpen = true;
    core->overlayStep = 0;
    EXPECT_NO_THROW(Frame());
    EXPECT_EQ(core->rowWidgets->At(0), -1);
    EXPECT_EQ(core->rowRects->At(0).width, 0.0f);
    core->overlayStep = 4;
    EXPECT_NO_THROW(Frame());
    EXPECT_NO_THROW(Frame(true, 640.0f, 655.0f));

    // The pause menu: no rows to focus, Escape still resumes.
    FillLayer(2);
    core->upgradeScreenOpen = false;
    core->overlayStep = 0;
    core->overlayTime = 1.0f;
    EXPECT_NO_THROW(Frame());
    EXPECT_NO_THROW(Frame(true, 640.0f, 220.0f));
    EXPECT_TRUE(core->playHalted);
    EXPECT_NO_THROW(Key(kEscape));
    EXPECT_FALSE(core->playHalted);

    // Game over: nothing to show, Escape quits.
    FillLayer(2);
    core->subState = 7;
    core->overlayStep = 0;
    EXPECT_NO_THROW(Frame());
    EXPECT_NO_THROW(Frame());
    EXPECT_NO_THROW(Key(kEscape));
    EXPECT_EQ(core->overlayStep, 4);
    EXPECT_NO_THROW(Frame());
    EXPECT_EQ(core->nextState, GameState::MainMenu);
}
} // namespace
} // namespace PlayStateTesting
