// The frame, the touch record and the menu rows, driven in-process by a scripted input source that
// stands in for the engine's input, time and screen calls.
#include <cstring>

#include "Game/Core/PromoOverlay.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Play/Play.h"
#include "Game/Tests/GameCoreFixture.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "Platform/Zeptoc/Object.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace FlowFrameTesting
{
namespace
{
using Game::GameCore;
using Game::GameState;
using VexelEngine::Vector2;
using VexelEngine::Vector3;

// What the stub functions below read and record. SetUp replaces the whole object, so each test
// starts with no touches, no keys and zeroed counters.
struct ScriptedInput
{
    int32_t touchCount = 0;
    VexelEngine::Touch touches[2] = {};
    // The clock moves only when a test or one of the fixture's helpers advances it, which makes
    // the durations of taps exact and repeatable.
    float time = 0.0f;
    float deltaTime = 1.0f / 60.0f;
    float axis = 0.0f;
    // Indexed by key code. The keys being held and the keys that went down are separate arrays,
    // because the game asks for them through separate calls; a test sets the one it means.
    bool keys[512] = {};
    bool keysDown[512] = {};
    // Stays set until the test clears it, so a click of a single frame needs a second frame with
    // it off.
    bool mouseUp = false;
    Vector3 mouse = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 acceleration = Vector3(0.0f, 0.0f, 0.0f);
    // The count tells a single switch of the sleep setting from one repeated on each frame, which
    // the last value alone could not show.
    int32_t sleepCalls = 0;
    int32_t lastSleep = 0;
    int32_t quitCalls = 0;
};
ScriptedInput g_Input;

// Codes of 0 or below and of 512 or above read as not held, so the array is never indexed out of
// range.
bool KeyHeld(int32_t key)
{
    return key > 0 && key < 512 && g_Input.keys[key];
}
bool KeyDown(int32_t key)
{
    return key > 0 && key < 512 && g_Input.keysDown[key];
}
float AxisRaw(zeptoc::Object*)
{
    return g_Input.axis;
}
// Answers both the held and the went-down query, so a scripted click reaches the game only through
// its release.
bool MouseHeld(int32_t)
{
    return false;
}
bool MouseUp(int32_t button)
{
    return button == 0 && g_Input.mouseUp;
}
void MousePosition(Vector3* out)
{
    *out = g_Input.mouse;
}
void Acceleration(Vector3* out)
{
    *out = g_Input.acceleration;
}
// The index must be 0 or 1. Tests keep touchCount at 2 or less, so a caller that stays below the
// count stays inside the array.
VexelEngine::Touch TouchAt(int32_t index)
{
    return g_Input.touches[index];
}
int32_t TouchCount()
{
    return g_Input.touchCount;
}
int32_t Orientation()
{
    return 3;
}
float Now()
{
    return g_Input.time;
}
float Delta()
{
    return g_Input.deltaTime;
}
int32_t Width()
{
    return 1280;
}
int32_t Height()
{
    return 720;
}
void SetSleep(int32_t value)
{
    g_Input.sleepCalls += 1;
    g_Input.lastSleep = value;
}
void Quit()
{
    g_Input.quitCalls += 1;
}
// With no camera there is nothing to turn a screen position into a playfield position, which is
// why the tests of the on-screen controls place their rectangles around the origin.
zeptoc::Object* NoMainCamera()
{
    return nullptr;
}

// Stubs resolve once; the scripted ones are resolved afresh for each test and dropped after it.
void ForgetResolvedInput()
{
    // Walks the linked list of stubs and compares only the start of each signature, so one class
    // prefix covers all the calls of that class. A cleared pointer makes the stub look its
    // function up again on the next call.
    for (InternalCallStub* stub = GetFirstInternalCallStub(); stub != nullptr; stub = stub->m_Next)
        for (const char* prefix : {"VexelEngine.Input::", "VexelEngine.Time::", "VexelEngine.Screen::",
                                   "VexelEngine.Camera::get_main", "VexelEngine.Application::Quit"})
            if (strncmp(stub->m_Signature, prefix, strlen(prefix)) == 0)
                stub->m_Function = nullptr;
}

// Runs a core on scripted input. Tests set g_Input, advance one frame through Touch, NoTouch or
// Update, and then read the core's fields.
class FlowFrame : public GameCoreFixture
{
protected:
    void SetUp() override
    {
        GameCoreFixture::SetUp();
        g_Input = ScriptedInput();
        RegisterInternalCall("VexelEngine.Input::GetKeyInt", &KeyHeld);
        RegisterInternalCall("VexelEngine.Input::GetKeyDownInt", &KeyDown);
        RegisterInternalCall("VexelEngine.Input::GetAxisRaw", &AxisRaw);
        RegisterInternalCall("VexelEngine.Input::GetMouseButton", &MouseHeld);
        RegisterInternalCall("VexelEngine.Input::GetMouseButtonDown", &MouseHeld);
        RegisterInternalCall("VexelEngine.Input::GetMouseButtonUp", &MouseUp);
        RegisterInternalCall("VexelEngine.Input::INTERNAL_get_mousePosition", &MousePosition);
        RegisterInternalCall("VexelEngine.Input::INTERNAL_get_acceleration", &Acceleration);
        RegisterInternalCall("VexelEngine.Input::GetTouch", &TouchAt);
        RegisterInternalCall("VexelEngine.Input::get_touchCount", &TouchCount);
        RegisterInternalCall("VexelEngine.Input::get_deviceOrientation", &Orientation);
        RegisterInternalCall("VexelEngine.Time::get_time", &Now);
        RegisterInternalCall("VexelEngine.Time::get_deltaTime", &Delta);
        RegisterInternalCall("VexelEngine.Screen::get_width", &Width);
        RegisterInternalCall("VexelEngine.Screen::get_height", &Height);
        RegisterInternalCall("VexelEngine.Screen::set_sleepTimeout", &SetSleep);
        RegisterInternalCall("VexelEngine.Camera::get_main", &NoMainCamera);
        RegisterInternalCall("VexelEngine.Application::Quit", &Quit);
        // Must follow the registrations and come before the core is made: a stub resolved by an
        // earlier test would otherwise keep calling its old function.
        ForgetResolvedInput();
        Game::GameHost::largeScreen = false;
        core = &MakeCore(3);
    }
    void TearDown() override
    {
        // These two are statics that outlive the core; the overlay test leaves the capture on, and
        // later tests would then see no input.
        Game::PromoOverlay::inputCaptured = false;
        Game::GameHost::largeScreen = false;
        GameCoreFixture::TearDown();
        ForgetResolvedInput();
    }

    // One frame of input: the touches given (none lifts every finger), `advance` seconds later.
    void Touch(int32_t phase, float x, float y, float advance = 0.1f)
    {
        // The clock moves before the frame is read, so this frame already sees the later time.
        g_Input.time += advance;
        g_Input.touchCount = 1;
        g_Input.touches[0].m_Position = Vector2(x, y);
        g_Input.touches[0].m_Phase = phase;
        // Calls the input step alone, so no screen's handler runs and a test sees only what
        // reading the input changed.
        core->HandleInput();
    }
    // Touches are all it removes. Axis, keys, mouse and acceleration stay as the test set them, so
    // it also serves as the plain frame for testing those.
    void NoTouch(float advance = 0.1f)
    {
        g_Input.time += advance;
        g_Input.touchCount = 0;
        core->HandleInput();
    }
    // A touch down at (x, y), held `duration` seconds, lifted with an end phase at (x + dx, y).
    void TapAt(float x, float y, float duration, float dx = 0.0f)
    {
        // Three frames. The lift adds no time, so the release comes exactly `duration` after the
        // touch began, and the move of dx is already made on the middle frame.
        Touch(0, x, y);
        Touch(1, x + dx, y, duration);
        Touch(3, x + dx, y, 0.0f);
    }

    GameCore* core = nullptr;
};

TEST_F(FlowFrame, ShortTouchesAreTapsAndLongOrFarOnesAreNot)
{
    struct Case
    {
        float moved;
        float duration;
        bool tap;
    };
    // Each pair brackets a limit: 79 px is still a tap and 81 px is not, 0.45 s is still a tap and
    // 0.5 s is not. The other value of each case stays well inside its own limit.
    const Case cases[] = {
        {79.0f, 0.4f, true}, {81.0f, 0.4f, false}, {0.0f, 0.5f, false}, {0.0f, 0.45f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.moved << " px, " << c.duration << " s");
        NoTouch(10.0f); // far from the last release: never a double tap
        TapAt(300.0f, 300.0f, c.duration, c.moved);
        EXPECT_TRUE(core->pointer.released);
        EXPECT_EQ(core->pointer.tapped, c.tap);
        EXPECT_FALSE(core->pointer.doubleTapped);
        // The flags last one frame; a frame without touches must clear them, or one tap would
        // activate something twice.
        NoTouch();
        EXPECT_FALSE(core->pointer.released);
        EXPECT_FALSE(core->pointer.tapped);
    }
}

TEST_F(FlowFrame, ASecondQuickTapCloseByIsADoubleTapInsteadOfATap)
{
    struct Case
    {
        float apart;
        bool doubleTap;
    };
    // The time between the releases is the same in both cases, so only the distance decides: 100
    // px apart pairs the taps, 200 px apart leaves two single ones.
    for (const Case& c : {Case{100.0f, true}, Case{200.0f, false}})
    {
        SCOPED_TRACE(c.apart);
        // Ten seconds keep the first tap of this case from pairing with the last tap of the case
        // before.
        NoTouch(10.0f);
        TapAt(300.0f, 300.0f, 0.1f);
        EXPECT_TRUE(core->pointer.tapped);
        // The second release comes 0.3 s after the first.
        Touch(0, 300.0f + c.apart, 300.0f, 0.2f);
        Touch(3, 300.0f + c.apart, 300.0f, 0.1f);
        EXPECT_EQ(core->pointer.doubleTapped, c.doubleTap);
        // The two flags exclude each other, so code that wants any tap has to test both, as
        // RowActivated does.
        EXPECT_EQ(core->pointer.tapped, !c.doubleTap);
    }
}

TEST_F(FlowFrame, ATouchThatLeavesWithoutAnEndIsReleasedOnTheNextFrame)
{
    Touch(0, 200.0f, 200.0f);
    EXPECT_TRUE(core->pointer.pointerDown);
    EXPECT_FALSE(core->pointer.released);
    // No end phase was reported. The release is inferred from a pointer that was down and a touch
    // count that is now 0, and it is a tap because the finger rested only 0.1 s without moving.
    NoTouch();
    EXPECT_TRUE(core->pointer.released);
    EXPECT_TRUE(core->pointer.tapped);
    EXPECT_FALSE(core->pointer.pointerDown);
    EXPECT_EQ(core->pointer.touchFrames, 0);
}

TEST_F(FlowFrame, ADragLocksToItsFirstAxisUntilRelease)
{
    Touch(0, 100.0f, 100.0f);
    Touch(1, 125.0f, 100.0f); // 25 px: no lock yet
    EXPECT_FALSE(core->pointer.dragHorizontal || core->pointer.dragVertical);
    // Now 40 px across and 10 px down from the start, so the horizontal axis wins and is locked.
    Touch(1, 140.0f, 110.0f);
    EXPECT_TRUE(core->pointer.dragHorizontal);
    // 300 px straight down, far more than the horizontal travel, must not change a lock already
    // taken.
    Touch(1, 140.0f, 400.0f);
    EXPECT_TRUE(core->pointer.dragHorizontal);
    EXPECT_FALSE(core->pointer.dragVertical);
    // The previous position is that of the frame before, 110, and not the current 400. The count
    // of 4 is one for each frame since the finger came down.
    EXPECT_EQ(core->pointer.touchPrevious.y, 110.0f);
    EXPECT_EQ(core->pointer.touchFrames, 4);
    Touch(3, 140.0f, 400.0f);
    EXPECT_FALSE(core->pointer.dragHorizontal || core->pointer.dragVertical);
    // The lift dropped the lock, so the next touch is free to choose the other axis: 40 px down
    // locks it vertically.
    Touch(0, 100.0f, 100.0f);
    Touch(1, 100.0f, 140.0f);
    EXPECT_TRUE(core->pointer.dragVertical);
}

TEST_F(FlowFrame, ASecondFingerIsTrackedAndClearedWithTheFirst)
{
    Touch(0, 100.0f, 100.0f);
    // The helper reports one finger only, so the second is added by hand and the frame is run
    // directly, with the first finger's record left as it was.
    g_Input.touchCount = 2;
    g_Input.touches[1].m_Position = Vector2(900.0f, 500.0f);
    core->HandleInput();
    EXPECT_TRUE(core->pointer.secondPointerDown);
    EXPECT_EQ(core->pointer.secondPointerScreen.x, 900.0f);
    EXPECT_EQ(core->pointer.secondTouchFrames, 1);
    // The helper sets the count back to 1. The second finger's record is cleared at once, position
    // included, although the first finger is still on the screen.
    Touch(1, 100.0f, 100.0f);
    EXPECT_FALSE(core->pointer.secondPointerDown);
    EXPECT_EQ(core->pointer.secondPointerScreen.x, 0.0f);
}

TEST_F(FlowFrame, TheKeyAxisFollowsTheAxisAndTheSteeringKeysAndKeepsTheScreenAwake)
{
    struct Case
    {
        float axis;
        bool left;
        bool right;
        float expected;
    };
    // The axis is clamped to -1..1, so 1.7 gives 1 and -3 gives -1. A steering key overrides the
    // axis even against its direction: -0.3 with the right key gives 1. With both keys held, left
    // wins.
    const Case cases[] = {{0.25f, false, false, 0.25f}, {1.7f, false, false, 1.0f},
                          {-3.0f, false, false, -1.0f}, {-0.3f, false, true, 1.0f},
                          {0.3f, true, false, -1.0f},   {0.3f, true, true, -1.0f}};
    for (const Case& c : cases)
    {
        g_Input.axis = c.axis;
        // Both keys are written for every case, so none stays held from the case before.
        g_Input.keys[core->leftKey] = c.left;
        g_Input.keys[core->rightKey] = c.right;
        NoTouch();
        EXPECT_EQ(core->keyAxis, c.expected) << c.axis << " " << c.left << c.right;
    }
    // Dimming went off once, on the first frame beyond 0.5, and stays off while the keys steer.
    EXPECT_EQ(g_Input.sleepCalls, 1);
    EXPECT_EQ(g_Input.lastSleep, -1);
    EXPECT_TRUE(core->sleepDisabled);
    // The next touch gives dimming back to the system.
    g_Input.axis = 0.0f;
    // Axis and keys are let go first; the frame of the touch would otherwise still count as
    // steering.
    g_Input.keys[core->leftKey] = g_Input.keys[core->rightKey] = false;
    Touch(0, 10.0f, 10.0f);
    EXPECT_EQ(g_Input.sleepCalls, 2);
    EXPECT_EQ(g_Input.lastSleep, -2);
    EXPECT_FALSE(core->sleepDisabled);
}

TEST_F(FlowFrame, AClickIsATapAndNeverADoubleTap)
{
    // The two clicks are 0.1 s apart at the same place, closer than two touches that make a double
    // tap, and each must still be a plain tap.
    for (int32_t click = 0; click < 2; click++)
    {
        g_Input.mouseUp = true;
        NoTouch(0.05f);
        EXPECT_TRUE(core->pointer.tapped);
        EXPECT_TRUE(core->pointer.released);
        EXPECT_FALSE(core->pointer.doubleTapped);
        g_Input.mouseUp = false;
        // With the release flag off again, the tap must be gone on the very next frame.
        NoTouch(0.05f);
        EXPECT_FALSE(core->pointer.tapped);
    }
}

TEST_F(FlowFrame, WhileTheOverlayCapturesInputNothingIsReported)
{
    Touch(0, 400.0f, 300.0f);
    Game::PromoOverlay::inputCaptured = true;
    Touch(3, 400.0f, 300.0f);
    EXPECT_FALSE(core->pointer.released || core->pointer.tapped || core->pointer.doubleTapped);
    // Still 1 from the frame before the capture: the captured frame is skipped as a whole, so the
    // lift is neither counted nor reported.
    EXPECT_EQ(core->pointer.touchFrames, 1);
    // The mouse is a separate way to a tap and has to be blocked as well.
    g_Input.mouseUp = true;
    NoTouch();
    EXPECT_FALSE(core->pointer.tapped);
}

// No main camera (or no collider): the playfield pointer keeps what it had instead of failing.
TEST_F(FlowFrame, WithoutAMainCameraThePlayfieldPointerKeepsItsValues)
{
    // Values other than zero, so that a pointer reset to the origin would show. Both the touch and
    // the click are tried, as each could move it.
    core->pointerX = 12.0f;
    core->pointerY = 34.0f;
    TapAt(640.0f, 360.0f, 0.1f);
    g_Input.mouseUp = true;
    NoTouch();
    EXPECT_EQ(core->pointerX, 12.0f);
    EXPECT_EQ(core->pointerY, 34.0f);
}

TEST_F(FlowFrame, TiltFollowsTheAccelerometerBeyondTheDeadZone)
{
    core->tiltSteering = true;
    core->tiltDeadZone = 0.05f;
    core->tiltRange = 0.2f;
    // The range counts from the edge of the dead zone: (0.15 - 0.05) / 0.2 = 0.5. At 0.3 the
    // result would be 1.25 and is clamped to 1, -0.04 lies inside the dead zone and gives 0, and
    // negative tilt mirrors positive.
    const float cases[][2] = {{0.15f, 0.5f}, {0.3f, 1.0f}, {-0.04f, 0.0f}, {-0.15f, -0.5f}, {-2.0f, -1.0f}};
    for (const auto& c : cases)
    {
        g_Input.acceleration = Vector3(c[0], 0.0f, 0.0f);
        NoTouch();
        EXPECT_FLOAT_EQ(core->pointer.tilt, c[1]) << c[0];
    }
}

TEST_F(FlowFrame, UpdateClampsTheFrameTimeAndCountsTheRatio)
{
    struct Case
    {
        float frame;
        float delta;
        float ratio;
        bool slow;
    };
    // The ratio is the clamped frame time over 1/60 s. A frame of 0.2 s is cut to 0.05 and gives
    // 3, not 12. The limit for a slow frame lies between 0.033 (ratio 1.98) and 0.04 (ratio 2.4).
    // The comparison is exact, so the expected ratios are written as the float division yields
    // them.
    const Case cases[] = {{0.2f, 0.05f, 3.0f, true},
                          {0.01f, 0.01f, 0.59999996f, false},
                          {0.04f, 0.04f, 0.04f / 0.016666668f, true},
                          {0.033f, 0.033f, 0.033f / 0.016666668f, false}};
    for (const Case& c : cases)
    {
        g_Input.deltaTime = c.frame;
        core->Update();
        EXPECT_EQ(GameCore::deltaTime, c.delta) << c.frame;
        EXPECT_EQ(GameCore::frameRatio, c.ratio) << c.frame;
        EXPECT_EQ(core->slowFrame, c.slow) << c.frame;
    }
}

TEST_F(FlowFrame, BootLastsTwoFramesAndTheMainMenuRunsOnTheThird)
{
    // Chosen to run out within the second frame: 0.03 - 0.0167 leaves 0.0133, and the next
    // subtraction would go below zero, so the delay has to stop at exactly 0.
    core->popupDelay = 0.03f;
    core->Update();
    EXPECT_EQ(core->state, GameState::Boot);
    EXPECT_EQ(core->subState, 1);
    EXPECT_EQ(core->nextState, GameState::Boot);
    EXPECT_FLOAT_EQ(core->popupDelay, 0.03f - 1.0f / 60.0f);
    core->Update();
    // A change of state is only requested here; the following Update makes it the current state
    // and runs its handler. The sub-state is already back at 0, so the new screen starts from its
    // first step.
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    EXPECT_EQ(core->subState, 0);
    EXPECT_EQ(core->popupDelay, 0.0f);
    EXPECT_TRUE(core->framesHidden);
    core->Update();
    EXPECT_EQ(core->state, GameState::MainMenu);
    EXPECT_EQ(core->subState, 1); // the menu built its widgets on this frame
    EXPECT_FALSE(core->framesHidden);
    // A state outside the screens runs no handler but still reads input.
    core->nextState = 99;
    // Keeping 5 shows that entering a state does not reset the sub-state by itself; whoever
    // requests the change has to.
    core->subState = 5;
    g_Input.axis = 0.75f;
    core->Update();
    EXPECT_EQ(core->subState, 5);
    EXPECT_EQ(core->keyAxis, 0.75f);
}

TEST_F(FlowFrame, RowRectanglesHaveTheirSizesAroundTheCentre)
{
    struct Case
    {
        VexelEngine::Rect rect;
        float width;
        float height;
    };
    const Case cases[] = {{core->RowRect(640.0f, 360.0f), 516.0f, 80.0f},
                          {core->RowRectWide(640.0f, 360.0f), 724.0f, 104.0f},
                          {core->RowRectHalfWidth(640.0f, 360.0f), 266.0f, 80.0f},
                          {core->RowRectSmall(640.0f, 360.0f), 92.0f, 92.0f}};
    // A rectangle is stored by its corner, so the centre is worked out from corner and size and
    // must be the point passed in.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.rect.width, c.width);
        EXPECT_EQ(c.rect.height, c.height);
        EXPECT_EQ(c.rect.x + c.rect.width * 0.5f, 640.0f);
        EXPECT_EQ(c.rect.y + c.rect.height * 0.5f, 360.0f);
    }
    // The half sizes are read at the call.
    core->rowHalf = Vector2(100.0f, 10.0f);
    // The width is 16 more than twice the half width: 2 * 100 + 16 = 216.
    EXPECT_EQ(core->RowRect(0.0f, 0.0f).width, 216.0f);
}

TEST_F(FlowFrame, TheHighestEnabledRowUnderThePointerTakesTheFocus)
{
    Game::WidgetLayer& layer = *core->widgetLayers->At(1);
    // Rows are 30 apart but 80 high, so they overlap: row 0 spans 260 to 340, row 1 spans 290 to
    // 370 and row 2 spans 320 to 400.
    for (int32_t row = 0; row < 3; row++)
    {
        core->rowWidgets->At(row) = layer.AddWidget(8000, Game::WidgetKind::MenuHeading, 640.0f, 300.0f);
        core->rowRects->At(row) = core->RowRect(640.0f, 300.0f + 30.0f * row);
        layer.widgets->At(core->rowWidgets->At(row))->enabled = true;
    }
    core->pointerX = 640.0f;
    core->pointerY = 300.0f; // inside rows 0 and 1
    core->UpdateRowFocus(3, 1);
    EXPECT_EQ(core->focusedRow, 1);
    // A disabled row is passed over, and the focus falls to the next lower one under the pointer.
    layer.widgets->At(core->rowWidgets->At(1))->enabled = false;
    core->UpdateRowFocus(3, 1);
    EXPECT_EQ(core->focusedRow, 0);
    // A row whose widget is -1 cannot take the focus even with the pointer inside its rectangle;
    // with row 1 still disabled, no row is left.
    core->rowWidgets->At(0) = -1;
    core->UpdateRowFocus(3, 1);
    EXPECT_EQ(core->focusedRow, -1);
    core->pointerY = 360.0f; // rows 1 (disabled) and 2
    // The second focus is found by the same rules but kept in a field of its own, so the first one
    // stays at -1.
    core->UpdateSecondRowFocus(3, 1);
    EXPECT_EQ(core->focusedRow2, 2);
    EXPECT_EQ(core->focusedRow, -1);

    // The highlight moves to the chosen row; a row without a widget gets none.
    core->HighlightRow(3, 1, 2);
    EXPECT_TRUE(layer.widgets->At(core->rowWidgets->At(2))->highlighted);
    // The highlight goes to the row it is told, even to row 1, which was disabled above.
    core->HighlightRow(3, 1, 1);
    EXPECT_TRUE(layer.widgets->At(core->rowWidgets->At(1))->highlighted);
    EXPECT_FALSE(layer.widgets->At(core->rowWidgets->At(2))->highlighted);
    core->HighlightRow(3, 1, 0);
    EXPECT_FALSE(layer.widgets->At(core->rowWidgets->At(1))->highlighted);
    // Slots past the layer are no widget either.
    core->rowWidgets->At(0) = 500;
    // These calls have nothing to compare: they pass by returning, with a slot, a row count and a
    // layer number far beyond what the test set up.
    core->UpdateRowFocus(3, 1);
    core->HighlightRow(3, 1, 0);
    core->HighlightRow(20, 7, 0);
}

TEST_F(FlowFrame, EscapeChoosesTheBackRowAndATapChoosesTheFocus)
{
    core->focusedRow = 2;
    EXPECT_FALSE(core->RowActivated(6, false));
    g_Input.keysDown[27] = true;
    // Escape on a screen without a back row (-1) activates nothing and leaves the focus alone.
    EXPECT_FALSE(core->RowActivated(-1, false));
    EXPECT_EQ(core->focusedRow, 2);
    // The back row replaces the focus, so the caller can handle Escape just like a tap on that
    // row.
    EXPECT_TRUE(core->RowActivated(6, false));
    EXPECT_EQ(core->focusedRow, 6);
    // The second argument selects which of the two focus fields receives the back row; the other
    // keeps its 6.
    EXPECT_TRUE(core->RowActivated(4, true));
    EXPECT_EQ(core->focusedRow2, 4);
    EXPECT_EQ(core->focusedRow, 6);
    g_Input.keysDown[27] = false;
    // A tap over no row is an activation with no row focused.
    core->focusedRow = -1;
    core->pointer.tapped = true;
    EXPECT_TRUE(core->RowActivated(-1, false));
    EXPECT_EQ(core->focusedRow, -1);
    core->pointer.tapped = false;
    // A second quick tap clears the plain tap flag, so without this case quick taps on a menu
    // would be lost.
    core->pointer.doubleTapped = true;
    EXPECT_TRUE(core->RowActivated(-1, false));
}

TEST_F(FlowFrame, CloseMenuLayersForgetsThePlayScreensSlots)
{
    const int32_t slot =
        core->widgetLayers->At(2)->AddWidget(8000, Game::WidgetKind::MenuHeading, 0.0f, 0.0f);
    // Any value but -1 would do; it only has to differ from the value that means no widget.
    core->waveBannerWidget = core->timeBonusWidget = core->noHitBonusWidget = 4;
    core->rememberedRow0 = core->rememberedRow1 = core->rememberedRow5 = 4;
    core->CloseMenuLayers();
    // The widget is marked as closing and not removed at once, so its slot can still be read here.
    EXPECT_TRUE(core->widgetLayers->At(2)->widgets->At(slot)->closing);
    for (int32_t value : {core->waveBannerWidget, core->timeBonusWidget, core->noHitBonusWidget,
                          core->rememberedRow0, core->rememberedRow1, core->rememberedRow5})
        EXPECT_EQ(value, -1);
}

// The on-screen controls are tested only in play and while play runs; the pause button's touch works
// nothing else on its frames.
TEST_F(FlowFrame, OnScreenControlsAnswerOnlyInRunningPlay)
{
    // Comes before the rectangles are placed, so that nothing the scheme sets up can replace them.
    core->SetControlScheme(1);
    // Without a camera the touch point is the origin: put the bomb and the pause button there.
    core->controlRects->At(3) = VexelEngine::Rect(-10.0f, -10.0f, 20.0f, 20.0f);
    struct Case
    {
        int32_t state;
        bool halted;
        int32_t hold;
    };
    // Only running play counts the hold, once for each of the two touch frames, which gives 2. The
    // menu and halted play leave it at 0 under the same touches.
    for (const Case& c : {Case{GameState::MainMenu, false, 0}, Case{GameState::Play, true, 0},
                          Case{GameState::Play, false, 2}})
    {
        core->controlHold->At(3) = 0;
        core->state = c.state;
        core->playHalted = c.halted;
        Touch(0, 100.0f, 100.0f);
        Touch(1, 100.0f, 100.0f);
        EXPECT_EQ(core->controlHold->At(3), c.hold) << c.state << " " << c.halted;
        Touch(3, 100.0f, 100.0f);
        NoTouch(1.0f);
    }
    // The bomb is moved away from the origin, so the touch there can only meet the pause button.
    // The last case of the loop left play running.
    core->controlRects->At(3) = VexelEngine::Rect(500.0f, 500.0f, 20.0f, 20.0f);
    core->pauseRect = VexelEngine::Rect(-10.0f, -10.0f, 20.0f, 20.0f);
    core->switchTouchFrames = 0;
    Touch(0, 100.0f, 100.0f);
    EXPECT_EQ(core->pauseFrames, 1);
    // The button takes the touch for itself: the pointer does not go down, and the switch, which
    // the same touch could also trigger, stays unpressed on the next frame.
    EXPECT_FALSE(core->pointer.pointerDown);
    EXPECT_EQ(core->switchTouchFrames, 2);
    Touch(1, 100.0f, 100.0f);
    EXPECT_EQ(core->pauseFrames, 2);
    EXPECT_FALSE(core->SwitchPressed());
    // The lift on the button is no release, but its tap stays.
    Touch(3, 100.0f, 100.0f);
    EXPECT_FALSE(core->pointer.released);
    EXPECT_TRUE(core->pointer.tapped);
    EXPECT_EQ(core->pauseFrames, 3);
}

// The press that halts play is no second press: the pause menu stays up without input and answers a
// fresh touch of the pause button.
TEST_F(FlowFrame, ThePauseMenuWaitsForAFreshPressOfThePauseButton)
{
    core->SetControlScheme(1);
    core->pauseRect = VexelEngine::Rect(-10.0f, -10.0f, 20.0f, 20.0f);
    core->state = GameState::Play;
    core->subState = 3;
    core->playHalted = false;
    Touch(0, 100.0f, 100.0f);
    ASSERT_EQ(core->pauseFrames, 1);
    // The ship halts play on that frame; the finger stays one more frame, lifts, and is gone.
    core->playHalted = true;
    core->overlayStep = 0;
    core->overlayTime = 0.0f;
    // No Update runs in this test to set the frame time, so it is given by hand.
    GameCore::deltaTime = 1.0f / 60.0f;
    struct Step
    {
        int32_t phase; // -1: no touch
        int32_t pauseFrames;
    };
    // The held finger counts 2, its lift still counts 3, and only the frame after it returns to 0.
    // The menu is updated on each of these frames and must not take any of them for a new press.
    for (const Step& step : {Step{1, 2}, Step{3, 3}, Step{-1, 0}})
    {
        if (step.phase < 0)
            NoTouch();
        else
            Touch(step.phase, 100.0f, 100.0f);
        EXPECT_EQ(core->pauseFrames, step.pauseFrames) << step.phase;
        core->UpdatePauseMenu();
    }
    // Two seconds of frames without a touch, well past the half second asserted below, show that
    // the menu does not close by itself.
    for (int32_t i = 0; i < 120; i++)
    {
        NoTouch(1.0f / 60.0f);
        core->UpdatePauseMenu();
    }
    ASSERT_GT(core->overlayTime, 0.5f);
    EXPECT_TRUE(core->playHalted);
    EXPECT_EQ(core->overlayStep, 2);
    // The count starts again at 1, which marks a new press, so this touch resumes play and puts
    // the overlay back to its first step.
    Touch(0, 100.0f, 100.0f);
    EXPECT_EQ(core->pauseFrames, 1);
    core->UpdatePauseMenu();
    EXPECT_FALSE(core->playHalted);
    EXPECT_EQ(core->overlayStep, 0);
}

// Frames of taps, drags, keys and the stick in the menus and in play allocate nothing.
TEST_F(FlowFrame, FramesOfInputAllocateNothing)
{
    // Boot and the building of the main menu's widgets may allocate; ten frames put them behind
    // the measurement.
    for (int32_t i = 0; i < 10; i++)
        core->Update();
    // A cycle of 40 frames: one finger drags for steps 0 to 11, two are down for 12 and 13, then
    // none. The stick is pushed from step 21, the mouse clicks at 25, the left key is held at 30
    // and Escape goes down at 35.
    auto frames = [this](int32_t count)
    {
        for (int32_t i = 0; i < count; i++)
        {
            g_Input.time += 1.0f / 60.0f;
            const int32_t step = i % 40;
            g_Input.touchCount = step < 12 ? 1 : (step < 14 ? 2 : 0);
            g_Input.touches[0].m_Position = Vector2(200.0f + 20.0f * step, 300.0f);
            g_Input.touches[0].m_Phase = step == 0 ? 0 : (step == 11 ? 3 : 1);
            g_Input.touches[1].m_Position = Vector2(900.0f, 500.0f);
            g_Input.axis = step > 20 ? 0.8f : 0.0f;
            g_Input.keys[core->leftKey] = step == 30;
            g_Input.keysDown[27] = step == 35;
            g_Input.mouseUp = step == 25;
            core->Update();
            core->SteerAxis();
            core->SwitchPressed();
            core->BombPressed();
        }
    };
    // One full cycle before the baseline, so anything allocated on first use is not counted.
    frames(40);
    const uint64_t before = zeptoc::GetManagedAllocationTotal();
    frames(300);
    // The same in play, where the on-screen controls are tested.
    core->state = GameState::Play;
    for (int32_t i = 0; i < 300; i++)
    {
        g_Input.time += 1.0f / 60.0f;
        g_Input.touchCount = i % 20 < 10 ? 1 : 0;
        g_Input.touches[0].m_Phase = i % 20 == 9 ? 3 : 1;
        core->HandleInput();
    }
    // The total only adds up, so the difference covers both loops, menu and play, and a single
    // allocation in either fails the test.
    EXPECT_EQ(zeptoc::GetManagedAllocationTotal() - before, 0u);
}
} // namespace
} // namespace FlowFrameTesting
