// Widget layers and widgets on a hand-built GameCore: slots, draw order, fades, the kind steps and
// what some kinds draw.
#include <cmath>

#include "Game/Tests/WidgetFixture.h"
#include "Runtime/Core/Allocator/MemoryManager.h"

namespace Game::WidgetTest
{
namespace
{
// Advances one layer without drawing it. The length of a frame is whatever Step set last, so the
// same count means another time after a new Step; at 1/60 s, 30 frames are half a second.
void RunFrames(WidgetLayer& layer, int32_t frames)
{
    for (int32_t i = 0; i < frames; i++)
        layer.Update();
}
} // namespace

TEST_F(WidgetFixture, SixtyFirstAddIsRefusedAndALaterAddTakesTheLowestFreeSlot)
{
    WidgetLayer& layer = Layer(0);
    for (int32_t i = 0; i < 60; i++)
        ASSERT_EQ(layer.AddWidget(7000, WidgetKind::TextButton, 640.0f, 360.0f), i);
    EXPECT_EQ(layer.AddWidget(7000, WidgetKind::TextButton, 640.0f, 360.0f), -1);
    EXPECT_EQ(layer.AddWidgetText(7000, WidgetKind::TextButton, NewText("A"), 640.0f, 360.0f), -1);
    EXPECT_EQ(layer.openCount, 60);
    EXPECT_EQ(layer.freeSlot, -1);
    // A caller may hand back the -1 of a refused add, so closing has to ignore an index outside 0
    // to 59. The count of 58 further down shows that these two calls closed nothing.
    layer.CloseWidget(-1); // the slot of a refused add
    layer.CloseWidget(60);
    // The higher slot is closed first, so getting 17 before 41 shows that the choice goes by index
    // and not by the order of closing.
    layer.CloseWidget(41);
    layer.CloseWidget(17);
    Step(1.0f / 60.0f);
    RunFrames(layer, 31);
    EXPECT_EQ(layer.openCount, 58);
    EXPECT_EQ(layer.AddWidget(7000, WidgetKind::Banner, 0.0f, 0.0f), 17);
    EXPECT_EQ(layer.AddWidget(7000, WidgetKind::Banner, 0.0f, 0.0f), 41);
    EXPECT_EQ(layer.AddWidget(7000, WidgetKind::Banner, 0.0f, 0.0f), -1);
}

// Each add leaves in freeSlot the slot that the next add will take, and a slot freed in between
// does not replace it. With slots 0 to 4 used freeSlot is 5, so after slot 1 is freed the next add
// still gets 5, and the one after it gets 1.
TEST_F(WidgetFixture, AFreedSlotWaitsUntilTheSlotFoundAfterThePreviousAddIsUsed)
{
    WidgetLayer& layer = Layer(0);
    for (int32_t i = 0; i < 5; i++)
        layer.AddWidget(7000, WidgetKind::TextButton, 0.0f, 0.0f);
    EXPECT_EQ(layer.freeSlot, 5);
    layer.CloseWidget(1);
    RunFrames(layer, 31);
    EXPECT_EQ(layer.AddWidget(7000, WidgetKind::TextButton, 0.0f, 0.0f), 5);
    EXPECT_EQ(layer.AddWidget(7000, WidgetKind::TextButton, 0.0f, 0.0f), 1);
}

TEST_F(WidgetFixture, DrawListSortsByOrderWithTiesInSlotOrderAndSkipsHiddenOrders)
{
    WidgetLayer& layer = Layer(1);
    // Slot 2 has the lowest hidden order, 10000: it counts as open but gets no place in the draw
    // list. Slots 1 and 3 tie at 7000 and slots 0 and 5 at 7500, and each pair must stay in slot
    // order.
    const int32_t orders[] = {7500, 7000, 10000, 7000, 1000, 7500};
    for (int32_t order : orders)
        layer.AddWidget(order, WidgetKind::FrameLines, 640.0f, 360.0f);
    layer.Update();
    EXPECT_EQ(layer.openCount, 6);
    ASSERT_EQ(layer.drawCount, 5);
    const int32_t expected[] = {4, 1, 3, 0, 5};
    for (int32_t j = 0; j < 5; j++)
        EXPECT_EQ(layer.drawList->At(j), expected[j]) << "position " << j;
    // Two quads per frame-lines widget; the hidden one adds none.
    core->quadCount = 0;
    layer.Draw();
    EXPECT_EQ(core->quadCount, 10);
}

TEST_F(WidgetFixture, DrawListMatchesASelectionSortOverManyOrders)
{
    WidgetLayer& layer = Layer(0);
    int32_t orders[60];
    for (int32_t i = 0; i < 60; i++)
    {
        // Gives multiples of 500 from 0 to 11000. Slot 1 gets 4000 + 500 = 4500, slot 5 lands
        // exactly on the hidden limit with 9000 + 1000, and slot 8 goes past it with 11000. The
        // pattern repeats after 33 slots, so slots 0 and 33 tie.
        orders[i] = 1000 * ((i * 37) % 11) + ((i * 13) % 3) * 500;
        layer.AddWidget(orders[i], WidgetKind::FrameLines, 0.0f, 0.0f);
    }
    for (int32_t slot : {3, 9, 27, 44})
        layer.CloseWidget(slot);
    RunFrames(layer, 31);
    // Selection sort as written: lowest order first, ties to the lowest slot, 10000 and up left out.
    bool taken[60] = {};
    int32_t expected[60];
    int32_t count = 0;
    for (;;)
    {
        // Starting at 10000 with a strict comparison does two jobs: orders of 10000 and up are not
        // chosen, and on a tie the slot met first, which is the lowest, is kept.
        int32_t best = 10000, found = -1;
        for (int32_t i = 0; i < 60; i++)
            if (At(0, i).active && !taken[i] && orders[i] < best)
                best = orders[i], found = i;
        if (found < 0)
            break;
        taken[found] = true;
        expected[count++] = found;
    }
    EXPECT_EQ(layer.openCount, 56);
    ASSERT_EQ(layer.drawCount, count);
    EXPECT_LT(count, 56); // some orders are 10000 or more
    for (int32_t j = 0; j < count; j++)
        EXPECT_EQ(layer.drawList->At(j), expected[j]) << "position " << j;
}

TEST_F(WidgetFixture, ClosingWidgetIsNotOpenButStillDrawsUntilFadedOut)
{
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(7000, WidgetKind::FrameLines, 640.0f, 360.0f);
    layer.AddWidget(7000, WidgetKind::Banner, 640.0f, 360.0f);
    RunFrames(layer, 30);
    EXPECT_TRUE(layer.HasOpenWidgetOfKind(WidgetKind::FrameLines));
    layer.CloseAll();
    // No update has run since CloseAll. Widgets stop counting as open at the call itself, while
    // their slots stay active and keep drawing until the fade has ended.
    EXPECT_FALSE(layer.HasOpenWidgetOfKind(WidgetKind::FrameLines));
    EXPECT_FALSE(layer.HasOpenWidgetOfKind(WidgetKind::Banner));
    layer.Update();
    EXPECT_TRUE(At(0, slot).active);
    core->quadCount = 0;
    layer.Draw();
    EXPECT_GT(core->quadCount, 0);
    RunFrames(layer, 30);
    EXPECT_EQ(layer.openCount, 0);
    core->quadCount = 0;
    layer.Draw();
    EXPECT_EQ(core->quadCount, 0);
}

TEST_F(WidgetFixture, CloseWidgetsOfKindClosesOnlyThatKind)
{
    WidgetLayer& layer = Layer(0);
    layer.AddWidget(7000, WidgetKind::TextButton, 0.0f, 0.0f);
    layer.AddWidget(7000, WidgetKind::Banner, 0.0f, 0.0f);
    layer.AddWidget(7000, WidgetKind::TextButton, 0.0f, 0.0f);
    layer.CloseWidgetsOfKind(WidgetKind::TextButton);
    EXPECT_TRUE(At(0, 0).closing);
    EXPECT_FALSE(At(0, 1).closing);
    EXPECT_TRUE(At(0, 2).closing);
}

TEST_F(WidgetFixture, OpeningTakesThirtyFramesAtSixtyHertzAndNeverFewerThanTen)
{
    struct Case
    {
        float dt;
        int32_t frames;
    };
    // Openness grows by 2 per second, so a step of 1/60 s adds 1/30 and one of 1/30 s adds 1/15. A
    // single update adds at most 0.1: at 0.2 s a plain 2 x dt would finish in three frames, but
    // ten are expected, as at 0.05 s.
    const Case cases[] = {{1.0f / 60.0f, 30}, {0.05f, 10}, {0.2f, 10}, {1.0f / 30.0f, 15}};
    for (const Case& c : cases)
    {
        WidgetLayer& layer = Layer(0);
        // Clears the widget of the case before. At 0.05 s a full fade takes ten updates, so 20 are
        // enough to empty the layer.
        layer.CloseAll();
        Step(0.05f);
        RunFrames(layer, 20);
        const int32_t slot = layer.AddWidget(7000, WidgetKind::FrameLines, 0.0f, 0.0f);
        Step(c.dt);
        // Stops one update short, so the two checks together pin the exact frame on which the
        // widget is fully open.
        RunFrames(layer, c.frames - 1);
        EXPECT_LT(At(0, slot).openness, 1.0f) << "dt " << c.dt;
        layer.Update();
        EXPECT_EQ(At(0, slot).openness, 1.0f) << "dt " << c.dt;
    }
}

TEST_F(WidgetFixture, AWidgetClosedHalfOpenFadesFromWhereItWas)
{
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(7000, WidgetKind::FrameLines, 0.0f, 0.0f);
    // 15 updates of 1/30 each bring openness to 0.5. Closing takes the same amount off per update
    // from there, so 1 + 14 updates reach zero and free the slot; a fade that began again from 1
    // would still be running.
    RunFrames(layer, 15);
    const float half = At(0, slot).openness;
    EXPECT_NEAR(half, 0.5f, 1e-4f);
    layer.CloseWidget(slot);
    layer.Update();
    EXPECT_NEAR(At(0, slot).openness, half - 2.0f / 60.0f, 1e-4f);
    RunFrames(layer, 14);
    EXPECT_FALSE(At(0, slot).active);
}

TEST_F(WidgetFixture, AchievementPopupChimesOnceAfterHalfOpenAndCurrencyPopupNever)
{
    struct Case
    {
        int32_t kind;
        int32_t chimes;
    };
    const Case cases[] = {{WidgetKind::AchievementPopup, 1}, {WidgetKind::CurrencyPopup, 0}};
    for (const Case& c : cases)
    {
        core->audio->effectCount = 0;
        core->audio->lastEffect = -1;
        WidgetLayer& layer = Layer(2);
        const int32_t slot = layer.AddWidgetText(8100, c.kind, NewText("FIRST"), 640.0f, 600.0f);
        Widget& popup = At(2, slot);
        popup.flag = true;
        popup.autoCloseTimer = 3.5f;
        bool chimed = false;
        for (int32_t frame = 0; frame < 120; frame++)
        {
            const float before = popup.openness;
            layer.Update();
            // Openness is about 0.5 after 15 updates, and rounding decides on which side it falls.
            // Comparing the values before and after the update avoids tying the test to a frame
            // number.
            if (core->audio->effectCount == 1 && !chimed)
            {
                chimed = true;
                // The first update that takes it past half open.
                EXPECT_LE(before, 0.5f);
                EXPECT_GT(popup.openness, 0.5f);
            }
        }
        EXPECT_EQ(core->audio->effectCount, c.chimes) << "kind " << c.kind;
        EXPECT_EQ(core->audio->lastEffect, c.chimes > 0 ? 39 : -1);
        layer.CloseAll();
        RunFrames(layer, 40);
    }
}

TEST_F(WidgetFixture, QueuedPopupStaysHiddenForItsDelayThenCountsDown)
{
    WidgetLayer& layer = Layer(2);
    // popupDelay is the wait for the next popup. The new popup takes the 1.5 s into anim2, and
    // popupDelay grows by the 3.5 s show time to 5.0, so that a further popup waits for this one
    // as well.
    core->popupDelay = 1.5f;
    const int32_t slot = core->ShowAchievementPopup(NewText("SECOND"), 10, 3);
    ASSERT_GE(slot, 0);
    Widget& popup = At(2, slot);
    EXPECT_FLOAT_EQ(popup.anim2, 1.5f);
    EXPECT_FLOAT_EQ(core->popupDelay, 5.0f);
    // 89 frames are 1.483 s, one frame short of the delay. Neither openness nor the close timer
    // may move before it ends, or the wait would eat into the show time.
    for (int32_t frame = 0; frame < 89; frame++)
    {
        layer.Update();
        ASSERT_EQ(popup.openness, 0.0f) << "frame " << frame;
        EXPECT_FLOAT_EQ(popup.autoCloseTimer, 3.5f);
        EXPECT_EQ(QuadsOf(popup), 0);
    }
    // The delay ends around frame 90, so after 92 frames the popup has just begun to open: it
    // draws and its timer runs, but it is below half open and has not chimed.
    RunFrames(layer, 3);
    EXPECT_GT(popup.openness, 0.0f);
    EXPECT_GT(QuadsOf(popup), 0);
    EXPECT_LT(popup.autoCloseTimer, 3.5f);
    EXPECT_EQ(core->audio->effectCount, 0);
    // Its own show time runs out 3.5 s after the delay.
    RunFrames(layer, 210);
    EXPECT_TRUE(popup.closing);
    EXPECT_EQ(core->audio->effectCount, 1);
}

TEST_F(WidgetFixture, OptionRowDisabledDrawsNothingWhileOtherRowsShowADisabledLook)
{
    struct Case
    {
        int32_t kind;
        bool enabled;
        bool draws;
    };
    const Case cases[] = {{WidgetKind::OptionRow, true, true},
                          {WidgetKind::OptionRow, false, false},
                          {WidgetKind::TextButton, false, true},
                          {WidgetKind::SmallButton, false, true},
                          {WidgetKind::ArrowButton, false, true}};
    for (const Case& c : cases)
    {
        WidgetLayer& layer = Layer(0);
        const int32_t slot =
            layer.AddWidgetTexts2(7500, c.kind, NewText("MUSIC"), NewText("ON"), 640.0f, 360.0f);
        At(0, slot).enabled = c.enabled;
        // Opened fully first, so that a count of zero comes from the disabled state and not from a
        // row that has yet to fade in.
        RunFrames(layer, 30);
        EXPECT_EQ(QuadsOf(At(0, slot)) > 0, c.draws) << "kind " << c.kind << " enabled " << c.enabled;
        layer.CloseAll();
        RunFrames(layer, 31);
    }
}

TEST_F(WidgetFixture, DisabledLabelTextTakesTheThirdPaletteColour)
{
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidgetText(7000, WidgetKind::TextButton, NewText("A"), 640.0f, 360.0f);
    RunFrames(layer, 30);
    for (bool enabled : {true, false})
    {
        At(0, slot).enabled = enabled;
        // One letter makes one glyph, so there are two quads: the button's own at index 0 and the
        // letter at index 1. No update runs after enabled is switched, so drawing has to pick the
        // colour from it.
        ASSERT_EQ(QuadsOf(At(0, slot)), 2);
        const Color expected = enabled ? core->paletteColour5 : core->paletteColour3;
        EXPECT_FLOAT_EQ(QuadColour(1).r, expected.r);
        EXPECT_FLOAT_EQ(QuadColour(1).b, expected.b);
    }
}

TEST_F(WidgetFixture, TextHelpersDrawOnlyForTheThreeAlignments)
{
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(7000, WidgetKind::FrameLines, 640.0f, 360.0f);
    Widget& widget = At(0, slot);
    widget.openness = 1.0f;
    Ref<zeptoc::String> text = NewText("AB C");
    struct Case
    {
        int32_t alignment;
        int32_t quads;
    };
    // The text has three letters and a space, and the space adds no quad, hence 3. The values just
    // outside 0 to 2 on either side draw nothing in both helpers.
    const Case cases[] = {{0, 3}, {1, 3}, {2, 3}, {3, 0}, {-1, 0}};
    for (const Case& c : cases)
    {
        core->quadCount = 0;
        widget.DrawText(text, c.alignment, 640.0f, 360.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(core->quadCount, c.quads) << "alignment " << c.alignment;
        core->quadCount = 0;
        widget.DrawTextLarge(text, c.alignment, 640.0f, 360.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(core->quadCount, c.quads) << "large, alignment " << c.alignment;
    }
    // A null text draws nothing rather than failing.
    core->quadCount = 0;
    widget.DrawText(Ref<zeptoc::String>(), 1, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(core->quadCount, 0);
}

TEST_F(WidgetFixture, TallyLineShowsAfterItsThresholdAndClosesFourHundredThirtiethsLater)
{
    WidgetLayer& layer = Layer(1);
    const int32_t slot =
        layer.AddWidgetTexts2(7000, WidgetKind::TallyLine, NewText("SCORE"), NewText("1"), 640.0f, 360.0f);
    Widget& line = At(1, slot);
    line.anim3 = 2.0f;
    core->stepTimer = 0.0f;
    const float dt = 1.0f / 60.0f;
    int32_t closedFrame = -1;
    // 1200 frames are 20 s, beyond the expected close at 2 + 13.33 = 15.33 s, so a line that stays
    // open ends the loop and fails the check after it.
    for (int32_t frame = 0; frame < 1200 && closedFrame < 0; frame++)
    {
        core->stepTimer += dt;
        layer.Update();
        if (core->stepTimer < 2.0f)
        {
            ASSERT_FALSE(line.highlighted);
            ASSERT_EQ(QuadsOf(line), 0);
        }
        if (line.closing)
            closedFrame = frame;
    }
    ASSERT_GE(closedFrame, 0);
    // The timer is raised before the update, so frame 0 already runs at dt and frame n at (n + 1)
    // x dt.
    const float closedAt = (float)(closedFrame + 1) * dt;
    EXPECT_NEAR(closedAt, 2.0f + 400.0f / 30.0f, 2.0f * dt);
}

TEST_F(WidgetFixture, ScrollArrowVisibilityFollowsTheListScroll)
{
    struct Case
    {
        float scroll;
        bool flag;
        float visibility;
    };
    // Without the flag the arrow is full at scroll 0 and gone at -1280; with it, the other way
    // round. At 160 units from its full end either one is half visible: -160 for the first, -1280
    // + 160 = -1120 for the second. -1300 and 40 lie beyond the ends and stay clamped at 1.
    const Case cases[] = {{0.0f, false, 1.0f},    {0.0f, true, 0.0f},     {-1280.0f, false, 0.0f},
                          {-1280.0f, true, 1.0f}, {-160.0f, false, 0.5f}, {-1120.0f, true, 0.5f},
                          {-1300.0f, true, 1.0f}, {40.0f, false, 1.0f}};
    core->zonePageWidth = 1280.0f;
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(8000, WidgetKind::ScrollArrow, 100.0f, 360.0f);
    RunFrames(layer, 30);
    for (const Case& c : cases)
    {
        core->zoneScroll = c.scroll;
        At(0, slot).flag = c.flag;
        // The count is not used. The call is needed because drawing works out anim2 from the
        // scroll and the flag; no update runs in this loop.
        QuadsOf(At(0, slot));
        EXPECT_NEAR(At(0, slot).anim2, c.visibility, 1e-5f) << "scroll " << c.scroll << " flag " << c.flag;
        EXPECT_NEAR(QuadColour(0).a, c.visibility, 1e-5f);
    }
}

TEST_F(WidgetFixture, ListBarPositionIsClampedToItsEnds)
{
    struct Case
    {
        float position;
        float barX;
    };
    // Fill 0.5: the bar travels (600 - 300) x (position - 0.5) from the anchor.
    const Case cases[] = {{0.0f, -150.0f}, {1.0f, 150.0f}, {-3.0f, -150.0f}, {7.0f, 150.0f}, {0.5f, 0.0f}};
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(7000, WidgetKind::ListBar, 640.0f, 650.0f);
    RunFrames(layer, 30);
    Widget& bar = At(0, slot);
    for (const Case& c : cases)
    {
        bar.anim2 = 0.5f;
        // Drawing writes the clamped position back to anim3. For 7 that is 1, which puts the bar's
        // centre at 640 + 150 = 790; for -3 it is 0 and the centre is 490.
        bar.anim3 = c.position;
        ASSERT_EQ(QuadsOf(bar), 2);
        EXPECT_NEAR(QuadCentre(1).x, 640.0f + c.barX, 1e-3f) << "position " << c.position;
        EXPECT_GE(bar.anim3, 0.0f);
        EXPECT_LE(bar.anim3, 1.0f);
    }
}

TEST_F(WidgetFixture, ShipMarkerDrawsOneRowWhileTheShipIsAside)
{
    PlayerShip& ship = *core->ships->ships->At(0);
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(1000, WidgetKind::ShipMarker, 640.0f, 100.0f);
    ship.headingTop = false;
    RunFrames(layer, 30);
    const int32_t both = QuadsOf(At(0, slot));
    // Level 2 of 5 icons: two filled icons of two sprites, the current one of two, two empty of one,
    // and the level flash (still at 0.5) over the newest filled icon.
    const int32_t icons = 2 * 2 + 2 + 2 + 1;
    const int32_t marks = ship.MaxLives();
    EXPECT_EQ(both, 2 * (icons + marks));
    ship.headingTop = true;
    At(0, slot).openness = 1.0f;
    EXPECT_EQ(QuadsOf(At(0, slot)), icons + marks);
}

TEST_F(WidgetFixture, ShipMarkerMirrorsTheShipAndFlashesWhenTheLevelRises)
{
    PlayerShip& ship = *core->ships->ships->At(0);
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(1000, WidgetKind::ShipMarker, 0.0f, 0.0f);
    ship.y = 600.0f;
    // The update replaces the position given to AddWidget. Vertically the ship is mirrored about
    // 360 and scaled by 0.98, so 600 becomes 360 - 235.2 = 124.8.
    layer.Update();
    Widget& marker = At(0, slot);
    EXPECT_FLOAT_EQ(marker.x, 640.0f);
    EXPECT_FLOAT_EQ(marker.y, 360.0f + (360.0f - 600.0f) * 0.98f);
    EXPECT_FLOAT_EQ(marker.anim2, 1.0f); // the level rose from 0 to 2
    RunFrames(layer, 61);
    EXPECT_FLOAT_EQ(marker.anim2, 0.0f);
    // The ship's bombs are the level the marker shows. The update finds 3 above the 2 kept in
    // value, stores it and sets the flash back to 1 without lowering it in the same frame.
    ship.bombs = 3;
    layer.Update();
    EXPECT_FLOAT_EQ(marker.anim2, 1.0f);
    EXPECT_EQ(marker.value, 3);
}

TEST_F(WidgetFixture, ToggleFollowsItsSwitchFlagAndFadesItsRingWithinASecond)
{
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(7500, WidgetKind::TitleEmblem, 640.0f, 360.0f);
    Widget& toggle = At(0, slot);
    // With value 1 the toggle follows rainbowMode. Updates copy the switch to flag and move anim2
    // toward 1 or 0 at 1 per second, so 60 frames cover the whole way.
    toggle.value = 1;
    core->rainbowMode = true;
    RunFrames(layer, 60);
    EXPECT_TRUE(toggle.flag);
    EXPECT_NEAR(toggle.anim2, 1.0f, 1e-5f);
    core->rainbowMode = false;
    RunFrames(layer, 60);
    EXPECT_FALSE(toggle.flag);
    EXPECT_FLOAT_EQ(toggle.anim2, 0.0f);
    ASSERT_EQ(QuadsOf(toggle), 21);
    EXPECT_NEAR(QuadColour(0).a, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(QuadColour(1).a, 0.0f);
}

TEST_F(WidgetFixture, KindsOutsideTheTableDrawNothing)
{
    WidgetLayer& layer = Layer(0);
    // Valid kinds run from 0 to 37, so these lie one below, one past the end and far outside. Such
    // a widget still takes a slot and opens at the usual rate.
    for (int32_t kind : {-1, 38, 1000})
    {
        const int32_t slot = layer.AddWidget(7000, kind, 640.0f, 360.0f);
        RunFrames(layer, 30);
        EXPECT_EQ(QuadsOf(At(0, slot)), 0) << "kind " << kind;
        EXPECT_FLOAT_EQ(At(0, slot).openness, 1.0f);
    }
}

TEST_F(WidgetFixture, FormattedNumbersAreMadeAgainOnlyWhenTheirValueChanges)
{
    WidgetLayer& layer = Layer(0);
    const int32_t slot = layer.AddWidget(1000, WidgetKind::HudPanel, 640.0f, 360.0f);
    Widget& panel = At(0, slot);
    core->score = 12345;
    RunFrames(layer, 30);
    QuadsOf(panel);
    // Cached text 2 holds the formatted score. The raw pointer tells a reused string from a new
    // one with the same characters, which comparing the text could not.
    zeptoc::String* const first = panel.cachedTexts->At(2).Get();
    EXPECT_EQ(zeptoc::StringToUtf8(first), "12,345");
    QuadsOf(panel);
    EXPECT_EQ(panel.cachedTexts->At(2).Get(), first);
    core->score = 99;
    QuadsOf(panel);
    EXPECT_EQ(zeptoc::StringToUtf8(panel.cachedTexts->At(2).Get()), "99");
    // Reopened as another kind, the slot starts with nothing kept.
    layer.CloseAll();
    RunFrames(layer, 31);
    // The slot found after the first add goes first, then the freed one.
    ASSERT_EQ(layer.AddWidget(7500, WidgetKind::ZoneEntry, 640.0f, 360.0f), slot + 1);
    ASSERT_EQ(layer.AddWidget(7500, WidgetKind::ZoneEntry, 640.0f, 360.0f), slot);
    EXPECT_EQ(panel.cachedTexts->At(2).Get(), nullptr);
}

TEST_F(WidgetFixture, ThreeFullLayersUpdateAndDrawWithoutAllocating)
{
    // These numbers stay fixed from here on, since a changed value makes a new formatted text and
    // with it an allocation.
    core->score = 123456;
    core->currency = 789;
    core->wave = 42;
    for (int32_t l = 0; l < 3; l++)
        for (int32_t i = 0; i < 60; i++)
        {
            // Kinds go round the 38 in the table, so 60 slots give each layer every kind. Orders
            // run from 1000 to 1059, below the hidden limit, so none is left out of the draw list
            // by its order.
            const int32_t slot = Layer(l).AddWidgetTexts3(1000 + i, (i + 13 * l) % 38, NewText("ROW"),
                                                          NewText("TWO"), NewText("THREE"), 640.0f, 360.0f);
            ASSERT_EQ(slot, i);
            At(l, i).value = i % 5;
            At(l, i).anim2 = 0.0f;
        }
    auto frame = [&]
    {
        core->quadCount = 0;
        for (int32_t l = 0; l < 3; l++)
            Layer(l).Update();
        for (int32_t l = 0; l < 3; l++)
            Layer(l).Draw();
    };
    // Runs a few frames first, so that texts made on the first draw and then kept are not counted.
    for (int32_t i = 0; i < 5; i++)
        frame();
    BaseAllocator* managed = MemoryManager::Get().GetAllocator(kMemManaged);
    ASSERT_NE(managed, nullptr);
    const int32_t count = managed->GetAllocationCount();
    const uint64_t peak = managed->GetPeakBytes();
    const uint64_t used = managed->GetUsedBytes();
    for (int32_t i = 0; i < 100; i++)
        frame();
    // quadCount is cleared at the start of each frame, so this is the last frame alone. It shows
    // that the frames really drew something while nothing was allocated.
    EXPECT_GT(core->quadCount, 1000);
    EXPECT_EQ(managed->GetAllocationCount(), count);
    EXPECT_EQ(managed->GetUsedBytes(), used);
    EXPECT_EQ(managed->GetPeakBytes(), peak);
}

// Each hint box ends its page with the hint's own text: a longer text draws more glyphs.
TEST_F(WidgetFixture, EveryHintPageDrawsTheHintsOwnText)
{
    WidgetLayer& layer = *core->widgetLayers->At(2);
    for (int32_t hint = 0; hint < 5; hint++)
    {
        const int32_t slot = layer.AddWidget(9000, WidgetKind::PlayOverlay, 640.0f, 360.0f);
        ASSERT_GE(slot, 0);
        Widget& box = *layer.widgets->At(slot);
        box.value = hint;
        box.openness = 1.0f;
        // The same box is drawn twice with only text1 changed, so any extra quads, for eight
        // letters against two, come from the hint's own text.
        box.text1 = NewText("AB");
        const int32_t shortText = QuadsOf(box);
        box.text1 = NewText("ABCDEFGH");
        EXPECT_GT(QuadsOf(box), shortText) << "hint " << hint;
        layer.CloseAll();
    }
}
} // namespace Game::WidgetTest
