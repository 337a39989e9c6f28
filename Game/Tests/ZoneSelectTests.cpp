// Zone select, checkpoint select, the zone intro, the ending's credit roll and the extra stage
// screens, driven frame by frame on a constructed core with the pointer and taps set directly.
#include <cstring>

#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Tests/GameFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ZoneSelectTesting
{
namespace
{
using Game::GameCore;
using Game::GameState;
using Game::Ref;
using Game::Widget;
namespace Kind = Game::WidgetKind;

// Runs one screen at a time by calling its GameCore handler once per frame. The base fixture steps
// through the virtual Frame(), which calls m_Handler, so each helper stores the handler before it
// passes on to the base. Some helpers share a name with a base method and hide it, hence the
// ScreenFixture:: qualifiers.
class ZoneScreens : public ScreenFixture<GameFixture>
{
public:
    using Handler = void (GameCore::*)();

protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // A failed ASSERT in the base returns from the base's SetUp alone, so without this check a
        // core would be built on a failed setup.
        if (HasFatalFailure())
            return;
        core = NewCore(NewHost(3));
        GameCore::deltaTime = 1.0f / 60.0f;
        core->screenSize = VexelEngine::Vector2(1024.0f, 768.0f);
        for (int32_t z = 0; z < 6; z++)
            core->zoneRecords->At(z)->bestWaveNormal = core->zoneRecords->At(z)->bestWaveHard = 0;
        core->zoneRecords->At(0)->bestWaveNormal = 1;
        core->currency = 0;
    }

    // Each step names the screen's handler it runs.
    void Frame() override { ((*core).*m_Handler)(); }
    void Frames(Handler handler, int32_t count)
    {
        m_Handler = handler;
        ScreenFixture::Frames(count);
    }
    // Builds the screen and lets it settle past its half second.
    void Open(Handler handler)
    {
        m_Handler = handler;
        Restart(40);
    }
    // A tap on the middle of a row's rectangle, shifted like the zone entries by `scroll`.
    void Tap(Handler handler, int32_t row, float scroll = 0.0f)
    {
        m_Handler = handler;
        TapRow(row, scroll);
    }
    void Escape(Handler handler)
    {
        m_Handler = handler;
        ScreenFixture::Escape();
    }
    Widget* Row(int32_t row) { return ScreenFixture::Row(1, row); }
    int32_t OpenWidgets(int32_t kind) { return (int32_t)Shown(1, kind).size(); }
    void FillLayer(int32_t open)
    {
        for (int32_t i = 0; i < open; i++)
            core->widgetLayers->At(1)->AddWidget(100, Kind::TextButton, 0.0f, 0.0f);
    }

    // Null until a helper sets it. Frame() calls through it without a check, so a test must name a
    // handler before it runs any frames.
    Handler m_Handler = nullptr;
};

const ZoneScreens::Handler kZoneSelect = &GameCore::UpdateZoneSelect;
const ZoneScreens::Handler kCheckpoints = &GameCore::UpdateCheckpointSelect;
const ZoneScreens::Handler kIntro = &GameCore::UpdateZoneIntro;
const ZoneScreens::Handler kEnding = &GameCore::UpdateZoneResults;
const ZoneScreens::Handler kExtraSelect = &GameCore::UpdateExtraStageSelect;
const ZoneScreens::Handler kExtraStart = &GameCore::UpdateExtraStageStart;

TEST_F(ZoneScreens, OnlyTheFirstLockedZoneIsForSaleAndOnlyWhenAffordable)
{
    struct Case
    {
        int64_t currency;
        bool zone1Open;
        int32_t priced; // -1: none
    };
    // Zone 1 costs 200, so 200 is enough and 199 is not. Once it is open the offer moves on to
    // zone 2, which 300 can pay for. A currency that cannot pay for the first locked zone puts no
    // price on any row.
    const Case cases[] = {
        {250, false, 1}, {150, false, -1}, {200, false, 1}, {199, false, -1}, {300, true, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.currency << (c.zone1Open ? " zone 1 open" : ""));
        core->currency = c.currency;
        core->zoneRecords->At(1)->bestWaveNormal = c.zone1Open ? 101 : 0;
        core->currencyShowTime = 0.0f;
        core->widgetLayers->At(1)->CloseAll();
        Open(kZoneSelect);
        // Rows 0 to 5 are the normal page, 6 to 11 the hard one. option marks the entry for sale,
        // which is enabled as well so that it can be tapped. flag marks the hard page, and value
        // is the zone number from 1 to 6 on both pages.
        for (int32_t row = 0; row < 12; row++)
        {
            const Widget& w = *Row(row);
            const bool hard = row >= 6;
            const bool open = !hard && (row == 0 || (row == 1 && c.zone1Open));
            EXPECT_EQ(w.option, row == c.priced) << row;
            EXPECT_EQ(w.enabled, open || row == c.priced) << row;
            EXPECT_EQ(w.flag, hard) << row;
            EXPECT_EQ(w.value, row % 6 + 1) << row;
        }
        EXPECT_EQ(core->currencyShowTime > 1.0f, c.priced >= 0);
    }
}

TEST_F(ZoneScreens, TheFinalZoneStaysOffScreenUntilReached)
{
    for (const bool reached : {false, true})
    {
        SCOPED_TRACE(reached);
        // A hard-mode record alone reveals the final zone, index 5, on both pages.
        core->zoneRecords->At(5)->bestWaveHard = reached ? 91 : 0;
        core->widgetLayers->At(1)->CloseAll();
        Open(kZoneSelect);
        for (int32_t row = 0; row < 12; row++)
        {
            const int32_t i = row % 6;
            float x = 640.0f + 360.0f * core->zoneGridX->At(i) + (row >= 6 ? 1280.0f : 0.0f);
            float y = 365.0f + 90.0f * core->zoneGridY->At(i);
            // While the final zone is hidden, entries 3 and 4 move right by 180, half a grid step
            // of 360, and entry 5 is placed 2000 units lower. It keeps its row, so row numbers are
            // the same in both cases.
            if (!reached && (i == 3 || i == 4))
                x += 180.0f;
            if (!reached && i == 5)
                y += 2000.0f;
            EXPECT_EQ(Row(row)->x, x) << row;
            EXPECT_EQ(Row(row)->y, y) << row;
        }
    }
    // Each page keeps its six entries inside its 1280 units.
    for (int32_t i = 0; i < 6; i++)
    {
        const VexelEngine::Rect r = core->ZoneEntryRect(640.0f + 360.0f * core->zoneGridX->At(i), 0.0f);
        EXPECT_GE(r.x, 0.0f);
        EXPECT_LE(r.x + r.width, 1280.0f);
    }
}

TEST_F(ZoneScreens, BuyingAZoneAtItsExactPriceOpensItAndCancellingKeepsTheCurrency)
{
    core->currency = 200;
    Open(kZoneSelect);
    Tap(kZoneSelect, 2); // disabled: nothing happens
    EXPECT_EQ(core->subState, 1);
    Tap(kZoneSelect, 1);
    // subState 0 builds the screen, 1 runs it and 2 asks about the purchase. The question has its
    // own rows, 0 to buy and 1 to cancel, so the row number that opened it now cancels it.
    ASSERT_EQ(core->subState, 2);
    EXPECT_EQ(core->dialogChoice, 1);
    Frames(kZoneSelect, 1);
    Tap(kZoneSelect, 1); // cancel
    EXPECT_EQ(core->subState, 0);
    EXPECT_EQ(core->currency, 200);
    EXPECT_EQ(core->zoneRecords->At(1)->bestWaveNormal, 0);

    Open(kZoneSelect);
    Tap(kZoneSelect, 1);
    Tap(kZoneSelect, 0); // buy
    EXPECT_EQ(core->currency, 0);
    // A purchase is stored as a reached wave, here the zone's first wave 101, so the same record
    // decides whether a zone is open.
    EXPECT_EQ(core->zoneRecords->At(1)->bestWaveNormal, 101);
    EXPECT_TRUE(core->upgradesUnlocked);
    EXPECT_EQ(core->subState, 0);
    Open(kZoneSelect);
    EXPECT_TRUE(Row(1)->enabled);
    EXPECT_FALSE(Row(1)->option);
    Tap(kZoneSelect, 1);
    EXPECT_EQ(core->nextState, GameState::CheckpointSelect);
    EXPECT_EQ(core->selectedZone, 1);
    EXPECT_EQ(core->wave, 101);
    EXPECT_EQ(core->startWave, 101);
}

TEST_F(ZoneScreens, SwipesPickThePageBySpeedOrByTheMiddleAndStopAtTheEnds)
{
    struct Case
    {
        const char* what;
        float anchor, start, previous, now;
        float target, scroll, anchorAfter, startAfter;
    };
    // Pages move 3 units per pixel here: 800 to 780 is -20 pixels, so -60 units. The step from
    // previous to now is the speed: at 10 pixels a frame the direction picks the page. At 1 pixel
    // the position does, with the middle at -640, so -699 goes on to -1280 and -297 returns to 0.
    const Case cases[] = {
        {"fast flick left", 0, 800, 790, 780, -1280, -60, 0, 800},
        {"slow drag past the middle", 0, 800, 566, 567, -1280, -699, 0, 800},
        {"slow drag short of the middle", 0, 800, 700, 701, 0, -297, 0, 800},
        {"fast flick right", -1280, 300, 305, 320, 0, -1220, -1280, 300},
        {"past the first page", 0, 300, 339, 340, 0, 0, 120, 340},
        {"past the hard page", -1280, 300, 250, 251, -1280, -1280, -1427, 251},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        core->widgetLayers->At(1)->CloseAll();
        core->zoneScrollTarget = c.anchor;
        Open(kZoneSelect);
        core->zoneScrollAnchor = c.anchor;
        core->pointer.dragHorizontal = true;
        core->pointer.touchStart.x = c.start;
        core->pointer.touchPrevious.x = c.previous;
        core->pointer.pointerScreen.x = c.now;
        Frames(kZoneSelect, 1);
        EXPECT_EQ(core->zoneScrollTarget, c.target);
        EXPECT_EQ(core->zoneScroll, c.scroll);
        // Past an end the scroll is held there, but the anchor takes the unclamped value and the
        // touch start moves to the pointer: 0 + 40 x 3 = 120 on the first page, -1280 - 49 x 3 =
        // -1427 on the hard one.
        EXPECT_EQ(core->zoneScrollAnchor, c.anchorAfter);
        EXPECT_EQ(core->pointer.touchStart.x, c.startAfter);
        core->pointer.dragHorizontal = false;
    }
    // Released, the pages ease toward the target and the indicator follows.
    core->zoneScroll = -1280.0f;
    // Each frame covers 7% of the distance left: 1280 x 0.07 = 89.6, so -1280 becomes -1190.4. The
    // anchor follows the scroll, so the next drag starts where the pages are, and the indicator
    // gets the position as a fraction of a page.
    core->zoneScrollTarget = 0.0f;
    Frames(kZoneSelect, 1);
    EXPECT_FLOAT_EQ(core->zoneScroll, -1190.4f);
    EXPECT_EQ(core->zoneScrollAnchor, core->zoneScroll);
    EXPECT_FLOAT_EQ(core->LayerWidget(1, core->zonePageWidget)->anim3, 1190.4f / 1280.0f);
}

TEST_F(ZoneScreens, AHardZoneTapFollowsTheScrolledEntryAndCorrectsTheDifficulty)
{
    struct Case
    {
        int32_t before;
        int32_t row;
        int32_t after;
    };
    // Difficulty is raised to the lowest one the page allows and otherwise kept: 1 on the hard
    // page, 0 on the normal one. So 0 becomes 1 for row 6 and -1 becomes 0 for row 0, while 2 and
    // 1 stay.
    const Case cases[] = {{0, 6, 1}, {-1, 6, 1}, {2, 6, 2}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 1}};
    core->zoneRecords->At(0)->bestWaveHard = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.before << " row " << c.row);
        const bool hard = c.row >= 6;
        core->difficulty = c.before;
        core->zoneScrollTarget = hard ? -1280.0f : 0.0f;
        core->widgetLayers->At(1)->CloseAll();
        Open(kZoneSelect);
        // Building has to put the scroll straight on its target: easing by 7% a frame would still
        // leave about 70 of the 1280 units after 40 frames.
        ASSERT_NEAR(core->zoneScroll, core->zoneScrollTarget, 0.01f);
        // The hard entry is drawn a page to the left of its rectangle.
        Tap(kZoneSelect, c.row, hard ? -1280.0f : 0.0f);
        EXPECT_EQ(core->nextState, GameState::CheckpointSelect);
        EXPECT_EQ(core->hardMode, hard);
        EXPECT_EQ(core->selectedZone, 0);
        EXPECT_EQ(core->difficulty, c.after);
        EXPECT_EQ(core->wave, 1);
    }
}

TEST_F(ZoneScreens, EscapeAndTheBackRowLeaveZoneSelectForTheMainMenu)
{
    Open(kZoneSelect);
    Escape(kZoneSelect);
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    // Leaving puts subState back at 0, the value from which a screen builds itself.
    EXPECT_EQ(core->subState, 0);
    EXPECT_EQ(OpenWidgets(Kind::ZoneEntry), 0);
}

TEST_F(ZoneScreens, CheckpointRowsFollowTheReachedWaveAndStartWhereChosen)
{
    struct Case
    {
        int32_t zone;
        int32_t reached;
        int32_t chosen;
        int32_t wave;
        int32_t next;
    };
    // The wave is the zone's first wave plus 10 per checkpoint: zone 2 starts at 31, so checkpoint
    // 1 gives 41. Checkpoint 0 goes through the zone intro, a later one straight to play.
    const Case cases[] = {{0, 25, 2, 21, GameState::Play},
                          {0, 25, 0, 1, GameState::ZoneIntro},
                          {2, 45, 1, 41, GameState::Play},
                          {5, 91, 0, 91, GameState::ZoneIntro}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "zone " << c.zone << " checkpoint " << c.chosen);
        core->widgetLayers->At(1)->CloseAll();
        core->selectedZone = c.zone;
        core->hardMode = false;
        core->checkpoint = 0;
        core->zoneRecords->At(c.zone)->bestWaveNormal = c.reached;
        core->backdropFadeOut = true;
        Open(kCheckpoints);
        const int32_t k = c.zone < 5 ? 3 : 1;
        EXPECT_EQ(core->checkpointCount, k);
        // A checkpoint opens once its wave is reached. In zone 2 with 45 that holds for 31 and 41,
        // while 51 stays disabled.
        for (int32_t i = 0; i < k; i++)
            EXPECT_EQ(Row(i)->enabled, c.reached >= core->ZoneStartWave(c.zone) + 10 * i) << i;
        if (c.chosen > 0)
            Tap(kCheckpoints, c.chosen);
        EXPECT_EQ(core->checkpoint, c.chosen);
        EXPECT_TRUE(Row(c.chosen)->highlighted);
        // After the k checkpoints come three difficulties and the auto bombs row, so k + 4 is the
        // start row: 7 with three checkpoints, 5 in the final zone.
        Tap(kCheckpoints, k + 4);
        EXPECT_EQ(core->nextState, c.next);
        EXPECT_EQ(core->wave, c.wave);
        EXPECT_EQ(core->startWave, c.wave);
        EXPECT_TRUE(core->checkpointStart);
        // It was true before the screen opened: going to the intro keeps it, going straight to
        // play clears it.
        EXPECT_EQ(core->backdropFadeOut, c.next == GameState::ZoneIntro);
    }
    // A disabled checkpoint cannot be chosen.
    core->widgetLayers->At(1)->CloseAll();
    core->selectedZone = 0;
    core->checkpoint = 0;
    core->zoneRecords->At(0)->bestWaveNormal = 15;
    Open(kCheckpoints);
    Tap(kCheckpoints, 2);
    EXPECT_EQ(core->checkpoint, 0);
}

TEST_F(ZoneScreens, DifficultiesAndAutoBombsOnCheckpointSelect)
{
    core->selectedZone = 0;
    core->hardMode = true;
    core->difficulty = 1;
    core->currency = 249;
    core->zoneRecords->At(0)->bestWaveHard = 1;
    Open(kCheckpoints);
    EXPECT_FALSE(Row(3)->enabled); // difficulty 0 in hard mode
    EXPECT_TRUE(Row(4)->enabled);
    // The third difficulty depends on unlock 1, so the expected value is asked of the store and
    // not assumed.
    EXPECT_EQ(Row(5)->enabled, core->unlockStore->IsOwned(1));
    EXPECT_FALSE(Row(6)->enabled); // auto bombs below 250
    EXPECT_TRUE(Row(4)->highlighted);

    core->widgetLayers->At(1)->CloseAll();
    core->hardMode = false;
    core->difficulty = 0;
    core->currency = 250;
    Open(kCheckpoints);
    Tap(kCheckpoints, 4);
    EXPECT_EQ(core->difficulty, 1);
    EXPECT_TRUE(Row(4)->highlighted);
    EXPECT_FALSE(Row(3)->highlighted);
    ASSERT_TRUE(Row(6)->enabled);
    // Kept as a copy, because the tap changes the widget's text. Comparing the two labels avoids
    // relying on their wording.
    const std::string off = FakeGameService::Plain(core->LayerWidget(1, core->autoBombsWidget)->text1.Get());
    Tap(kCheckpoints, 6);
    EXPECT_TRUE(core->autoBombs);
    EXPECT_EQ(core->currency, 250); // paid when play starts
    EXPECT_NE(FakeGameService::Plain(core->LayerWidget(1, core->autoBombsWidget)->text1.Get()), off);
    Tap(kCheckpoints, 8); // back
    EXPECT_EQ(core->nextState, GameState::ZoneSelect);
    EXPECT_FALSE(core->autoBombs);
}

TEST_F(ZoneScreens, TheIntroIgnoresEarlyTapsAndPromptsOnceAllLinesAreShown)
{
    struct Case
    {
        bool hard;
        int32_t promptFrame; // 2.25 s in normal mode, 1.1 s in hard mode
    };
    for (const Case& c : {Case{false, 135}, Case{true, 66}})
    {
        SCOPED_TRACE(c.hard);
        core->widgetLayers->At(1)->CloseAll();
        core->hardMode = c.hard;
        core->wave = 1;
        core->subState = 0;
        // The first frame builds the intro and leaves subState at 1, and the tap held for the next
        // ten frames must not move it on.
        Frames(kIntro, 1);
        core->pointer.tapped = true;
        Frames(kIntro, 10); // 0.17 s
        core->pointer.tapped = false;
        EXPECT_EQ(core->subState, 1);
        // The ten frames with the tap are part of the intro's time, so the count goes on from 10.
        // The limit of 1000 ends the loop if no prompt appears.
        int32_t frames = 10;
        while (OpenWidgets(Kind::TextButton) == 0 && frames < 1000)
            Frames(kIntro, 1), frames++;
        EXPECT_NEAR(frames, c.promptFrame, 1);
        Frames(kIntro, 30);
        // Half a second later there is still one prompt: it is added once, not again on each frame
        // after its time has come.
        EXPECT_EQ(OpenWidgets(Kind::TextButton), 1);
        core->pointer.tapped = true;
        Frames(kIntro, 1);
        core->pointer.tapped = false;
        EXPECT_EQ(core->subState, 2);
        Frames(kIntro, 1);
        EXPECT_EQ(core->nextState, GameState::Play);
        EXPECT_EQ(OpenWidgets(Kind::IntroRow), 0);
    }
}

TEST_F(ZoneScreens, TheUpgradeHelpButtonShowsOnlyOnTheFirstWaveOnceUpgradesAreOpen)
{
    struct Case
    {
        int32_t wave;
        bool hard;
        bool unlocked;
        bool tapInside;
        bool button;
    };
    // The button needs wave 1, normal mode and unlocked upgrades together. The last three cases
    // each break one of these and tap where the button would be.
    const Case cases[] = {{1, false, true, true, true},
                          {1, false, true, false, true},
                          {1, true, true, true, false},
                          {31, false, true, true, false},
                          {1, false, false, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.wave << c.hard << c.unlocked << c.tapInside);
        core->widgetLayers->At(1)->CloseAll();
        core->wave = c.wave;
        core->hardMode = c.hard;
        core->upgradesUnlocked = c.unlocked;
        core->upgradeHintPending = false;
        core->subState = 0;
        // By half a second the intro takes a tap, well before the prompt is due. A tap beside the
        // button leaves the intro too; the button adds the pending hint.
        Frames(kIntro, 30);
        EXPECT_EQ(OpenWidgets(Kind::SmallButton), c.button ? 1 : 0);
        core->pointerX = 640.0f;
        core->pointerY = c.tapInside ? 60.0f : 400.0f;
        core->pointer.tapped = true;
        Frames(kIntro, 1);
        core->pointer.tapped = false;
        EXPECT_EQ(core->subState, 2);
        EXPECT_EQ(core->upgradeHintPending, c.button && c.tapInside);
    }
}

// Frames of the roll until it ends, at most `limit`.
int32_t RollFrames(ZoneScreens* test, GameCore& core, int32_t limit)
{
    // Calls the handler on the core itself, since the fixture's Frames is protected and this is a
    // free function. subState 2 is the roll, so the loop stops at the frame that ends it.
    int32_t frames = 0;
    while (core.subState == 2 && frames < limit)
        core.UpdateZoneResults(), frames++;
    (void)test;
    return frames;
}

TEST_F(ZoneScreens, TheCreditRollRunsItsTimelineSixTimesFasterWhileHeld)
{
    // 0.5 + 4 x 1.6, four zones of 9.6, the heading, the ending lines, the closing lines, then 12.8.
    const float total = 102.9f;
    for (const bool held : {false, true})
    {
        SCOPED_TRACE(held);
        core->widgetLayers->At(1)->CloseAll();
        core->hardMode = false;
        core->subState = 0;
        core->pointer.pointerDown = held;
        // After two frames the lines are placed, and creditTime already holds the length of the
        // whole roll.
        Frames(kEnding, 2);
        EXPECT_FALSE(core->finalZoneOpen);
        EXPECT_NEAR(core->creditTime, total, 1e-3);
        const int32_t frames = RollFrames(this, *core, 10000);
        // At 60 frames a second 102.9 s are 6174 frames; held, 17.15 s are 1029. Both are well
        // below the limit, so a roll that does not end fails here.
        EXPECT_NEAR(frames, (held ? total / 6.0f : total) * 60.0f, 2.0f);
        EXPECT_EQ(core->subState, 3);
        Frames(kEnding, 1);
        EXPECT_EQ(core->subState, 0);
        EXPECT_EQ(core->nextState, GameState::ZoneIntro);
        EXPECT_EQ(core->wave, 91);
        EXPECT_EQ(core->startWave, 91);
        EXPECT_TRUE(core->continueFromZone);
        core->pointer.pointerDown = false;
    }
}

TEST_F(ZoneScreens, ALaterEndingCanBeSkippedWithItsContinueRow)
{
    core->zoneRecords->At(5)->bestWaveNormal = 95;
    core->subState = 0;
    Frames(kEnding, 2);
    ASSERT_TRUE(core->finalZoneOpen);
    Frames(kEnding, 20); // before 0.5 s the row takes no tap
    Tap(kEnding, 0);
    EXPECT_EQ(core->subState, 2);
    // The first tap came after about 0.37 s. These 20 frames bring the roll to about 0.7 s, past
    // the half second, so the same tap is now taken.
    Frames(kEnding, 20);
    Tap(kEnding, 0);
    Frames(kEnding, 1);
    EXPECT_EQ(core->nextState, GameState::ZoneIntro);
}

TEST_F(ZoneScreens, AFullLayerGivesNoCreditLinesButTheRollAndTheScreensGoOn)
{
    // The previous screen's widgets still closing leave little room.
    FillLayer(50);
    core->subState = 0;
    Frames(kEnding, 2);
    // As long as with an empty layer: a line adds its delay to the timeline whether or not it got
    // a widget.
    EXPECT_NEAR(core->creditTime, 102.9f, 1e-3);
    EXPECT_EQ(core->AddCreditLine(Game::NewText("X"), true, Game::NewText(""), 1.0f), -1);
    // Held, a frame covers 6 / 60 = 0.1 s, so 102.9 s plus the refused line's 1 s take 1039
    // frames.
    core->pointer.pointerDown = true;
    // The refused line still moved the timeline on by its delay.
    EXPECT_NEAR(RollFrames(this, *core, 2000), 103.9f * 10.0f, 2.0f);
    core->pointer.pointerDown = false;
    Frames(kEnding, 1);
    EXPECT_EQ(core->nextState, GameState::ZoneIntro);

    // The other screens store the -1 slots and write nothing through them.
    core->widgetLayers->At(1)->CloseAll();
    for (const ZoneScreens::Handler handler : {kZoneSelect, kCheckpoints, kIntro, kExtraSelect, kExtraStart})
    {
        // Marks the layer full without filling it: the slots are reset, but freeSlot -1 makes adds
        // fail. With no widget active, none can fade out and free a slot during the frames that
        // follow.
        for (int32_t i = 0; i < 60; i++)
            core->widgetLayers->At(1)->widgets->At(i)->Reset();
        core->widgetLayers->At(1)->openCount = 60;
        core->widgetLayers->At(1)->freeSlot = -1;
        core->pointer.tapped = true;
        Open(handler);
        core->pointer.tapped = false;
        EXPECT_EQ(core->rowWidgets->At(0), -1);
        EXPECT_EQ(core->focusedRow, -1);
    }
}

TEST_F(ZoneScreens, ExtraStagesAreBoughtAtTheirExactPriceAndStartedFromTheirScreen)
{
    // A stage costs 250, so at 249 all three are disabled. flag marks a locked stage and is set in
    // both cases. The loop ends with the screen open and 250 to spend, which the tap after it
    // relies on.
    for (const int64_t currency : {249, 250})
    {
        SCOPED_TRACE(currency);
        core->currency = currency;
        core->widgetLayers->At(1)->CloseAll();
        Open(kExtraSelect);
        for (int32_t i = 0; i < 3; i++)
        {
            EXPECT_EQ(Row(i)->enabled, currency >= 250) << i;
            EXPECT_TRUE(Row(i)->flag) << i;
        }
    }
    Tap(kExtraSelect, 2);
    ASSERT_EQ(core->subState, 2);
    EXPECT_EQ(core->extraStage, 2);
    Tap(kExtraSelect, 0);
    EXPECT_EQ(core->currency, 0);
    EXPECT_FALSE(core->extraStageLocked->At(2));
    EXPECT_TRUE(core->extraStageLocked->At(1));
    EXPECT_TRUE(core->upgradesUnlocked);

    Open(kExtraSelect);
    // With nothing left to spend a locked stage is disabled, while the one just bought stays
    // enabled.
    EXPECT_FALSE(Row(0)->enabled);
    EXPECT_TRUE(Row(2)->enabled);
    EXPECT_FALSE(Row(2)->flag);
    Tap(kExtraSelect, 2);
    EXPECT_EQ(core->nextState, GameState::ExtraStageStart);
    EXPECT_TRUE(core->extraMode);
    EXPECT_EQ(core->wave, 181);
    EXPECT_EQ(core->startWave, 181);
    EXPECT_EQ(core->difficulty, 0);

    core->widgetLayers->At(1)->CloseAll();
    Open(kExtraStart);
    // Both refer to the same object, so the start screen uses the levels of the chosen stage, 2,
    // without copying them.
    EXPECT_EQ(core->extraStageLevels.Get(), core->extraStageLevels2.Get());
    Tap(kExtraStart, 1); // back keeps the mode
    EXPECT_EQ(core->nextState, GameState::ExtraStageSelect);
    EXPECT_TRUE(core->extraMode);
    Open(kExtraStart);
    Tap(kExtraStart, 0);
    EXPECT_EQ(core->nextState, GameState::Play);
    EXPECT_EQ(core->difficulty, 1);
    EXPECT_FALSE(core->backdropFadeOut);

    core->widgetLayers->At(1)->CloseAll();
    Open(kExtraSelect);
    // Leaving the selection ends extra mode, unlike going back to it from the start screen.
    Escape(kExtraSelect);
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    EXPECT_FALSE(core->extraMode);
}
} // namespace
} // namespace ZoneSelectTesting
