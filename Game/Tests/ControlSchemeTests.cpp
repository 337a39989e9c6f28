// The control schemes: the settings each scheme starts from, the arrangement chosen per scheme and
// setup rows, and where every on-screen control sits on a phone and on a large screen.
#include <fstream>
#include <sstream>

#include "Game/Core/GameData.h"
#include "Game/Play/Play.h"
#include "Game/Tests/GameCoreFixture.h"
#include "Tests/Support/BuildPaths.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ControlSchemeTesting
{
namespace
{
using Game::GameCore;
using VexelEngine::Rect;
using VexelEngine::Vector2;

// Drives the control layout through a real core. A test picks the screen with UseScreen, applies
// the settings with Select, then reads the arrangement, rectangles and sensitivities that Select
// left in the core.
class ControlSchemes : public GameCoreFixture
{
protected:
    void SetUp() override
    {
        GameCoreFixture::SetUp();
        // These flags outlive a test, so they are set before the core is built and an earlier
        // test's screen cannot leak in.
        Game::GameHost::wideScreen = false;
        Game::GameHost::largeScreen = false;
        // The real tables and texts go in before MakeCore, so the core is built with them in
        // place.
        Game::GameData::SetSources(Game::NewText(AssetText("GameTables.txt").c_str()),
                                   Game::NewText(AssetText("GameTexts.txt").c_str()));
        core = &MakeCore(3);
    }
    static std::string AssetText(const char* name)
    {
        // A file that cannot be opened gives an empty string here, not an error.
        std::ifstream file(std::string(BuildPaths::kAssetsDir) + "/Tables/" + name);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void TearDown() override
    {
        // Several tests end on the large screen, so the shared flag is put back for whatever test
        // runs next.
        Game::GameHost::largeScreen = false;
        GameCoreFixture::TearDown();
    }
    void UseScreen(bool large)
    {
        Game::GameHost::largeScreen = large;
        // Changing the flag is not enough: the core has to read its layout settings again. Call
        // this before Select, which places the controls from them.
        core->ReadLayoutSettings();
    }
    // The parameters are not in row order: row 2 and row 3 come before the optional rows 1 and 5.
    // As bool and int convert silently, a swapped argument would still compile.
    void Select(int32_t scheme, int32_t row0, bool row2, int32_t row3, int32_t row1 = 1, int32_t row5 = 1)
    {
        core->controlScheme = scheme;
        core->controlSetupRow0 = row0;
        core->controlSetupRow1 = row1;
        core->controlSetupRow2 = row2;
        core->controlSetupRow3 = row3;
        core->controlSetupRow5 = row5;
        // Must come last, since it works out the arrangement and the controls from the fields
        // written above.
        core->SelectControlScheme();
    }
    GameCore* core = nullptr;
};

// A Rect stores its corner while the tables give centres: centre 174 with width 200 means x is 74.
void ExpectCentredAt(const Rect& rect, Vector2 centre, Vector2 size)
{
    EXPECT_FLOAT_EQ(rect.x + rect.width * 0.5f, centre.x);
    EXPECT_FLOAT_EQ(rect.y + rect.height * 0.5f, centre.y);
    EXPECT_FLOAT_EQ(rect.width, size.x);
    EXPECT_FLOAT_EQ(rect.height, size.y);
}

TEST_F(ControlSchemes, TheArrangementFollowsSchemeBandAndSwitchRows)
{
    struct Case
    {
        int32_t scheme;
        int32_t row0;
        bool tapToSwitch;
        int32_t variants[3];
    };
    // The three variants belong to row 3 values 0, 1 and 2. Schemes 0 and 1 share their
    // arrangements while row 0 is 0 or 1 and differ only at 2. Scheme 2 gives the same three for
    // different row 0 values, so there only the switch row counts.
    const Case cases[] = {
        {0, 2, true, {25, 7, 9}},    {0, 2, false, {14, 11, 20}}, {0, 1, true, {4, 5, 3}},
        {0, 1, false, {10, 11, 12}}, {0, 0, true, {1, 2, 0}},     {0, 0, false, {13, 14, 15}},
        {1, 2, true, {9, 8, 6}},     {1, 2, false, {21, 22, 23}}, {1, 1, true, {4, 5, 3}},
        {1, 1, false, {10, 11, 12}}, {1, 0, true, {1, 2, 0}},     {1, 0, false, {13, 14, 15}},
        {2, 0, true, {9, 8, 6}},     {2, 2, true, {9, 8, 6}},     {2, 1, false, {24, 16, 17}},
        {2, 0, false, {24, 16, 17}},
    };
    for (const Case& c : cases)
        for (int32_t r3 = 0; r3 < 3; r3++)
        {
            Select(c.scheme, c.row0, c.tapToSwitch, r3);
            EXPECT_EQ(core->layoutVariant, c.variants[r3])
                << "scheme " << c.scheme << " row0 " << c.row0 << " tap " << c.tapToSwitch << " r3 " << r3;
            EXPECT_EQ(core->tapToSwitch, c.tapToSwitch);
        }
    // A row 3 outside 0..2, or a scheme outside 0..2, keeps the arrangement.
    Select(0, 0, true, 2);
    // The call before this one chose arrangement 0, so an unchanged 0 shows that row 3 = 7 was
    // ignored.
    Select(0, 0, true, 7);
    EXPECT_EQ(core->layoutVariant, 0);
    // With row 3 at 1 and the switch row off, schemes 0 to 2 would give 11 or 16 here, so 0 can
    // only be the kept value.
    Select(5, 1, false, 1);
    EXPECT_EQ(core->layoutVariant, 0);
}

TEST_F(ControlSchemes, EachSchemeStartsFromItsDefaults)
{
    struct Case
    {
        bool large;
        int32_t scheme;
        int32_t row0, row1;
        bool row2;
        int32_t row3, row5;
        bool touch, tilt;
    };
    // Large and phone differ only in row 3 of scheme 0, which starts at 1 and not 0. Where a row
    // shows the preset below, the scheme leaves it alone, as with row 5 = 2 for schemes 0 and 2.
    // Scheme 7 is unknown: it is stored, keeps all the rows and steers by touch.
    const Case cases[] = {
        {false, 0, 0, 1, true, 0, 2, true, false},   {true, 0, 0, 1, true, 1, 2, true, false},
        {false, 1, 0, 1, false, 0, 1, false, false}, {false, 2, 2, 1, true, 0, 2, false, true},
        {false, 7, 2, 0, false, 2, 2, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << " large " << c.large);
        UseScreen(c.large);
        // Rows the scheme does not set keep what they had.
        core->controlSetupRow0 = 2, core->controlSetupRow1 = 0, core->controlSetupRow2 = false;
        // The presets differ from most defaults, so a default that was not written shows up as a
        // leftover 2 or 0.
        core->controlSetupRow3 = 2, core->controlSetupRow5 = 2;
        core->SetControlScheme(c.scheme);
        EXPECT_EQ(core->controlScheme, c.scheme);
        EXPECT_EQ(core->controlSetupRow0, c.row0);
        EXPECT_EQ(core->controlSetupRow1, c.row1);
        EXPECT_EQ(core->controlSetupRow2, c.row2);
        EXPECT_EQ(core->controlSetupRow3, c.row3);
        EXPECT_EQ(core->controlSetupRow5, c.row5);
        EXPECT_EQ(core->touchSteering, c.touch);
        EXPECT_EQ(core->tiltSteering, c.tilt);
    }
}

TEST_F(ControlSchemes, SensitivitiesAndResponsesByRowAndScreen)
{
    struct Case
    {
        bool large;
        int32_t scheme, row1;
        float drag, deadZone, range, blend, keep;
    };
    // Zeros stand in columns the scheme does not use, and those are not checked. Blend and keep
    // add up to 1 wherever they apply. For tilt, a higher row 1 means a smaller dead zone and
    // range with a larger blend.
    const Case cases[] = {
        {false, 0, 0, 3.33f, 0, 0, 0, 0},
        {true, 0, 0, 5.0f, 0, 0, 0, 0},
        {false, 0, 1, 2.35f, 0, 0, 0, 0},
        {true, 0, 2, 3.0f, 0, 0, 0, 0},
        {false, 1, 0, 0, 0, 0, 0.1f, 0.9f},
        {true, 1, 2, 0, 0, 0, 0.2f, 0.8f},
        {false, 2, 0, 0, 0.06f, 0.35f, 0.18f, 0.82f},
        {true, 2, 0, 0, 0.04f, 0.16f, 0.18f, 0.82f},
        {false, 2, 1, 0, 0.05f, 0.25f, 0.19f, 0.81f},
        {true, 2, 2, 0, 0.02f, 0.08f, 0.2f, 0.8f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "scheme " << c.scheme << " row1 " << c.row1 << " large " << c.large);
        UseScreen(c.large);
        // The response is shared by all ships and would carry over from the previous case. No
        // blend in the table is 0.25, so that value also shows when a scheme has not touched it.
        Game::PlayerShip::steerBlend = 0.25f;
        Game::PlayerShip::steerKeep = 0.75f;
        Select(c.scheme, 0, true, 0, c.row1);
        if (c.scheme == 0)
        {
            EXPECT_FLOAT_EQ(core->dragSensitivity, c.drag);
            // The drag scheme leaves the ship's response alone.
            EXPECT_EQ(Game::PlayerShip::steerBlend, 0.25f);
            continue;
        }
        // Only tilt has a dead zone and a range; the response check after this covers both buttons
        // and tilt.
        if (c.scheme == 2)
        {
            EXPECT_FLOAT_EQ(core->tiltDeadZone, c.deadZone);
            EXPECT_FLOAT_EQ(core->tiltRange, c.range);
        }
        EXPECT_FLOAT_EQ(Game::PlayerShip::steerBlend, c.blend);
        EXPECT_FLOAT_EQ(Game::PlayerShip::steerKeep, c.keep);
    }
}

TEST_F(ControlSchemes, SteeringControlsSitByPlacementGapAndScreen)
{
    // Default safe area (120, 15, 1160, 705): Lx 174, Rx 1106, y0 651.
    struct Case
    {
        bool large;
        int32_t row0, row5;
        Vector2 left, right, size;
    };
    // The edge positions lie 54 inside the safe area: 120 + 54 = 174, 1160 - 54 = 1106, 705 - 54 =
    // 651. Row 0 = 0 pins the left button and 1 pins the right one; the other stands one width
    // plus the row 5 gap away, so 174 + 200 + 25 = 399 on a phone and 1106 - 160 - 40 = 906 on a
    // large screen. Row 0 = 2 uses both edges and ignores the gap.
    const Case cases[] = {
        {false, 0, 1, {174, 651}, {399, 651}, {200, 400}},  {false, 0, 0, {174, 651}, {374, 651}, {200, 400}},
        {true, 1, 0, {946, 651}, {1106, 651}, {160, 300}},  {true, 1, 2, {906, 651}, {1106, 651}, {160, 300}},
        {false, 2, 1, {174, 651}, {1106, 651}, {300, 300}}, {true, 2, 1, {174, 651}, {1106, 651}, {240, 240}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "row0 " << c.row0 << " row5 " << c.row5 << " large " << c.large);
        UseScreen(c.large);
        Select(1, c.row0, false, 0, 1, c.row5);
        ExpectCentredAt(core->controlRects->At(0), c.left, c.size);
        ExpectCentredAt(core->controlRects->At(1), c.right, c.size);
        EXPECT_EQ(core->controlPositions->At(0).x, c.left.x);
        EXPECT_EQ(core->controlPositions->At(1).x, c.right.x);
    }
}

TEST_F(ControlSchemes, ActionButtonsByArrangementAndScreen)
{
    struct Case
    {
        bool large;
        int32_t scheme, row0;
        bool row2;
        int32_t row3;
        int32_t variant;
        Vector2 switchA, switchB, bombA, bombB;
        bool bombTwice, switchTwice;
    };
    // A negative x marks a button that the arrangement does not have, and the loop skips it.
    const Vector2 none(-1, -1);
    // Buttons step from the edges by 250 on a phone and 200 on a large screen: 174 + 250 = 424,
    // 174 + 200 = 374, 1106 - 250 = 856. Half steps occur too, as in 174 + 125 = 299 and 1106 -
    // 100 = 1006. The middle place, 640, is halfway between 174 and 1106.
    const Case cases[] = {
        // Variant 20 on a phone: the switches at the bottom corners, the bombs 250 above them.
        {false, 0, 2, false, 2, 20, {1106, 651}, {174, 651}, {1106, 401}, {174, 401}, true, true},
        {true, 0, 2, false, 2, 20, {1106, 651}, {174, 651}, {1106, 451}, {174, 451}, true, true},
        {false, 0, 1, true, 0, 4, none, none, {424, 651}, none, false, false},
        {true, 0, 1, true, 0, 4, none, none, {374, 651}, none, false, false},
        {false, 0, 2, true, 1, 7, none, none, {1106, 651}, {174, 651}, true, false},
        {false, 0, 1, false, 2, 12, {299, 651}, none, {174, 401}, none, false, false},
        {true, 0, 0, false, 2, 15, {1006, 651}, none, {1106, 451}, none, false, false},
        {false, 1, 2, false, 2, 23, {856, 651}, {424, 651}, {640, 651}, none, false, true},
        {false, 2, 0, false, 0, 24, {1106, 651}, {174, 651}, {856, 651}, {424, 651}, true, true},
        {false, 1, 2, true, 2, 6, none, none, {640, 651}, none, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << " large " << c.large);
        UseScreen(c.large);
        Select(c.scheme, c.row0, c.row2, c.row3);
        // Stops the test at once, because the expected places mean nothing for another
        // arrangement.
        ASSERT_EQ(core->layoutVariant, c.variant);
        const Vector2 half = core->actionButtonHalf;
        EXPECT_EQ(half.x, c.large ? 80.0f : 100.0f);
        const Vector2 size(half.x * 2.0f, half.y * 2.0f);
        const Vector2 places[4] = {c.switchA, c.switchB, c.bombA, c.bombB};
        // Control numbers in the order of the places above: 2 and 4 are the switch buttons, 3 and
        // 5 the bombs.
        const int32_t controls[4] = {2, 4, 3, 5};
        for (int32_t i = 0; i < 4; i++)
            if (places[i].x >= 0.0f)
            {
                SCOPED_TRACE(controls[i]);
                ExpectCentredAt(core->controlRects->At(controls[i]), places[i], size);
                EXPECT_EQ(core->controlPositions->At(controls[i]).y, places[i].y);
            }
        EXPECT_EQ(core->bombTwice, c.bombTwice);
        EXPECT_EQ(core->switchTwice, c.switchTwice);
    }
}

TEST_F(ControlSchemes, TheDragBandAndItsRidingBombButton)
{
    // Right band, phone: it ends at the right edge.
    Select(0, 1, true, 0);
    // About 367.5. The 2.35 is the phone's drag sensitivity at row 1 = 1, and 1040 is the safe
    // area's width, 1160 - 120.
    const float w = 1040.0f / (2.35f * 1.05f) - 54.0f;
    EXPECT_FLOAT_EQ(core->dragOffsetFraction, 1.0f - 1.0f / 2.35f);
    EXPECT_FLOAT_EQ(core->controlPositions->At(1).x, 1106.0f);
    EXPECT_FLOAT_EQ(core->controlPositions->At(0).x, 1106.0f - w);
    EXPECT_FALSE(core->relativeDrag);
    // Relative band with the finger switching: arrangement 25, the bomb above the band's middle.
    Select(0, 2, true, 0);
    ASSERT_EQ(core->layoutVariant, 25);
    EXPECT_TRUE(core->relativeDrag);
    // The relative band starts centred on 640, so it runs from about 456 to 824.
    EXPECT_FLOAT_EQ(core->controlPositions->At(0).x, 640.0f - w * 0.5f);
    EXPECT_FLOAT_EQ(core->controlPositions->At(1).x, 640.0f + w * 0.5f);
    ExpectCentredAt(core->controlRects->At(3), Vector2(640.0f, 651.0f - 175.0f), Vector2(200.0f, 200.0f));
    EXPECT_FALSE(core->bombTwice);
    // The ship moves the anchor: the band and the bomb follow.
    core->dragOffsetFraction = 0.1f;
    // Writing the fraction moves nothing by itself; this call places the band and the bomb again.
    // The new centre is 640 + 0.1 * 1040 = 744.
    core->ControlRect();
    EXPECT_FLOAT_EQ(core->controlPositions->At(3).x, 744.0f);
}

TEST_F(ControlSchemes, ThePauseButtonSitsInTheTopRightCornerAndHoldsClear)
{
    for (bool large : {false, true})
    {
        UseScreen(large);
        // Left non-zero so that the clearing shows. A hold of 1 carried into the new arrangement
        // would read as a fresh press.
        core->controlHold->At(3) = 5;
        core->pauseFrames = 2;
        Select(1, 0, false, 0);
        // The centre lies 36 inside the safe area's corner, 1160 - 36 and 15 + 36, on both
        // screens; only the size changes.
        ExpectCentredAt(core->pauseRect, Vector2(1124.0f, 51.0f),
                        large ? Vector2(132, 132) : Vector2(172, 172));
        EXPECT_EQ(core->controlHold->At(3), 0);
        EXPECT_EQ(core->pauseFrames, 0);
    }
}

TEST_F(ControlSchemes, TheShipsQuestions)
{
    Select(1, 2, false, 0);
    // A key axis other than 0 would be answered in place of the buttons, as the check further down
    // shows.
    core->keyAxis = 0.0f;
    struct Hold
    {
        int32_t left, right;
        float steer;
    };
    // The values are frames held, but only held or not held matters: 3 against 4 cancels to 0 just
    // as equal holds would.
    for (const Hold& h : {Hold{3, 4, 0.0f}, Hold{5, 0, -1.0f}, Hold{0, 1, 1.0f}, Hold{0, 0, 0.0f}})
    {
        core->controlHold->At(0) = h.left;
        core->controlHold->At(1) = h.right;
        EXPECT_EQ(core->SteerAxis(), h.steer) << h.left << " " << h.right;
    }
    core->keyAxis = -0.4f;
    EXPECT_EQ(core->SteerAxis(), -0.4f);
    core->keyAxis = 0.0f;
    // The switch button answers on its first frame only; so does the bomb, which also counts as a
    // switch touch.
    const int32_t switchHolds[] = {1, 2, 0, 1};
    // A press is the frame on which the hold count is exactly 1, so the button has to return to 0
    // before it can answer again.
    const bool switched[] = {true, false, false, true};
    for (int32_t i = 0; i < 4; i++)
    {
        core->controlHold->At(2) = switchHolds[i];
        EXPECT_EQ(core->SwitchPressed(), switched[i]) << i;
    }
    core->switchTouchFrames = 0;
    core->controlHold->At(3) = 1;
    EXPECT_TRUE(core->BombPressed());
    EXPECT_EQ(core->switchTouchFrames, 1);
    core->controlHold->At(3) = 2;
    EXPECT_FALSE(core->BombPressed());

    // With the finger switching: a second finger held ten frames switches once, then again.
    Select(0, 0, true, 0);
    // The bomb press above counted as a switch touch, and starting from anything but 0 would shift
    // the ten-frame count.
    core->switchTouchFrames = 0;
    int32_t switches = 0;
    for (int32_t round = 0; round < 2; round++)
    {
        core->pointer.secondPointerDown = true;
        for (int32_t frame = 0; frame < 10; frame++)
            switches += core->SwitchPressed() ? 1 : 0;
        // The running total shows exactly one switch per ten frames of holding.
        EXPECT_EQ(switches, round + 1);
        core->pointer.secondPointerDown = false;
        // SwitchPressed does the counting itself, so it has to be asked once with the finger up
        // before a new hold can switch.
        EXPECT_FALSE(core->SwitchPressed());
    }
    // In tilt any touch switches.
    Select(2, 0, true, 0);
    core->pointer.pointerDown = true;
    EXPECT_TRUE(core->SwitchPressed());
    core->pointer.tilt = 0.5f;
    // The key axis is still 0 from above, so the tilt passes straight through as the steering.
    EXPECT_EQ(core->SteerAxis(), 0.5f);
}

TEST_F(ControlSchemes, OptionTextsFollowTheSettings)
{
    // Turns the managed text into a std::string, so that the comparisons below are by content and
    // not by pointer.
    auto text = [](const Game::Ref<zeptoc::String>& t)
    { return std::string(zeptoc::StringToUtf8(t.Get()).c_str()); };
    struct Case
    {
        int32_t scheme, row0, row1;
        bool row2;
        int32_t row5;
        const char* name;
        const char* r0;
        const char* r1;
        const char* r2;
        const char* r5;
    };
    // Three dashes stand for a row that has no meaning in the scheme, as row 0 in tilt, or for a
    // value out of range, such as 4, 3 or -1. A switch row that is off reads OFF in both drag and
    // buttons.
    const Case cases[] = {
        {0, 2, 0, true, 0, "DRAG", "FOLLOW FINGER", "WIDE", "SECOND FINGER", "WIDE"},
        {1, 2, 2, false, 2, "BUTTONS", "SPLIT", "SHARP", "OFF", "NARROW"},
        {2, 1, 1, true, 1, "TILT", "---", "NORMAL", "ANY TOUCH", "MEDIUM"},
        {9, 0, 1, true, 5, "---", "---", "---", "---", "---"},
        {0, 4, 3, false, -1, "DRAG", "---", "---", "OFF", "---"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scheme);
        // The fields are written without SelectControlScheme, so the texts have to come from the
        // settings themselves and not from the chosen arrangement.
        core->controlScheme = c.scheme;
        core->controlSetupRow0 = c.row0;
        core->controlSetupRow1 = c.row1;
        core->controlSetupRow2 = c.row2;
        core->controlSetupRow5 = c.row5;
        EXPECT_EQ(text(core->SchemeName()), c.name);
        EXPECT_EQ(text(core->SetupRow0Text()), c.r0);
        EXPECT_EQ(text(core->SetupRow1Text()), c.r1);
        EXPECT_EQ(text(core->SetupRow2Text()), c.r2);
        EXPECT_EQ(text(core->SetupRow5Text()), c.r5);
    }
}
} // namespace
} // namespace ControlSchemeTesting
