// Controllers, keys, the keyboard session and scripted input, driven through the host's event entry
// with synthetic SDL events as SDL would deliver them.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/GameControllerInput.h"
#include "Classes/KeyboardDelegate.h"
#include "Classes/PlatformLayer.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/VexelView.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Platform/Host/HostInput.h"
#include "Platform/Host/HostScriptedInput.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Input/KeyCodes.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using PlayerLoopTests::PlayerLoopFixture;

class InputSourcesTest : public PlayerLoopFixture
{
protected:
    void SetUp() override
    {
        PlayerLoopFixture::SetUp();
        InitializeKeyNameMap();
        HostResetInput();
        HostCloseControllers();
        IOSPlayerInitTouches();
        IOSPlayerLoadGameControllerFramework();
        ResetGameControllersForTests();
        ResetMouseEmulationForTests();
    }
    void TearDown() override
    {
        KeyboardDelegate::Destroy();
        HostCloseControllers();
        HostResetInput();
        HostSetInputScript({});
        IOSPlayerShutdownInput();
        // The frame-drive test shows the game's interface.
        ResetPlatformLayerFlags();
        PlayerLoopFixture::TearDown();
    }
    static void Send(const SDL_Event& e) { EXPECT_TRUE(HostHandleInputEvent(e)); }
    static void Axis(int32_t id, int axis, int16_t value)
    {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = id;
        e.caxis.axis = (Uint8)axis;
        e.caxis.value = value;
        Send(e);
    }
    static void Button(int32_t id, int button, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = id;
        e.cbutton.button = (Uint8)button;
        Send(e);
    }
    static void KeyEvent(int32_t key, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = key;
        Send(e);
    }
    static void Text(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        snprintf(e.text.text, sizeof(e.text.text), "%s", text);
        Send(e);
    }
    static bool Held(const char* name) { return GetInputManager()->GetKey(KeyNameToCode(name)); }
    static float Position(int32_t joystick, int32_t axis)
    {
        return GetInputManager()->GetJoystickPosition(joystick, axis);
    }
};

TEST_F(InputSourcesTest, ControllerAxesAndButtonsReachTheInputManager)
{
    HostAddControllerForInstance(41);
    HostAddControllerForInstance(42);
    Axis(41, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    Axis(41, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    Axis(41, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 100);
    Button(41, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    Button(41, SDL_CONTROLLER_BUTTON_START, true);
    Button(42, SDL_CONTROLLER_BUTTON_A, true);
    // An id SDL never announced and an axis past the table change nothing.
    Axis(99, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Axis(41, 200, 32767);
    IOSPlayerCommitTouches();

    // Stick up is -1 on axis 1 (clamped from SDL's -32768).
    EXPECT_FLOAT_EQ(-1.0f, Position(1, 1));
    EXPECT_NEAR(0.5f, Position(1, 0), 1e-4f);
    EXPECT_TRUE(Held("joystick 1 button 8"));
    EXPECT_FLOAT_EQ(1.0f, Position(1, 8));
    EXPECT_TRUE(Held("joystick 1 button 11"));
    EXPECT_FALSE(Held("joystick 1 button 10"));
    EXPECT_TRUE(Held("joystick 1 button 0"));
    EXPECT_TRUE(Held("joystick 2 button 14"));
    EXPECT_FALSE(Held("joystick 2 button 0"));
    // The shared keys end in the state of the last controller polled.
    EXPECT_TRUE(GetInputManager()->GetKeyUp(KeyNameToCode("joystick button 8")));
    EXPECT_TRUE(Held("joystick button 14"));
    EXPECT_FLOAT_EQ(0.0f, Position(2, 0));

    // The pause button reads pressed for one frame per press, held or not.
    GetInputManager()->InputEndFrame();
    IOSPlayerCommitTouches();
    EXPECT_FALSE(Held("joystick 1 button 0"));

    // Unplugged: its later events are dropped and the second controller becomes joystick 1.
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = 41;
    Send(removed);
    Button(41, SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_EQ(1u, HostGetControllerCount());
    GetInputManager()->InputEndFrame();
    IOSPlayerCommitTouches();
    EXPECT_TRUE(Held("joystick 1 button 14"));
    EXPECT_FALSE(Held("joystick 1 button 15"));
}

// An SDL virtual controller: SDL's own events, pumped and handled as the run loop does.
TEST_F(InputSourcesTest, VirtualControllerEventsReachTheJoystick)
{
    HostConfig config;
    config.batchmode = true;
    config.windowWidth = config.windowHeight = 64;
    if (!HostInitialize(config))
        GTEST_SKIP() << "no offscreen SDL video on this machine";
    const int32_t id = HostAttachVirtualController();
    if (id < 0)
        GTEST_SKIP() << "SDL has no virtual controllers here: " << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(nullptr, joystick);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_Y, 1);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    SDL_Event event;
    while (SDL_PollEvent(&event))
        HostHandleInputEvent(event);
    IOSPlayerCommitTouches();
    EXPECT_FLOAT_EQ(1.0f, Position(1, 3));
    EXPECT_TRUE(Held("joystick 1 button 12"));
    HostCloseControllers();
}

// A scripted controller added and removed in one frame stays removed once SDL's own events for it are
// handled.
TEST_F(InputSourcesTest, VirtualControllerRemovedInItsFirstFrameStaysRemoved)
{
    HostConfig config;
    config.batchmode = true;
    config.windowWidth = config.windowHeight = 64;
    if (!HostInitialize(config))
        GTEST_SKIP() << "no offscreen SDL video on this machine";
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0)
        GTEST_SKIP() << "no controller subsystem";
    std::vector<ScriptedInputEvent> events;
    std::string error;
    ASSERT_TRUE(ParseInputScriptText("s", "1 controller-add\n1 controller-remove 0\n2 controller-add\n", 64,
                                     64, events, error))
        << error;
    HostSetInputScript(events);
    HostInjectScriptedInput(1);
    EXPECT_EQ(0u, HostGetControllerCount());
    SDL_Event event;
    while (SDL_PollEvent(&event))
        HostHandleInputEvent(event);
    EXPECT_EQ(0u, HostGetControllerCount());
    EXPECT_EQ(0, SDL_NumJoysticks());
    // The next one is a controller of its own, and only one.
    HostInjectScriptedInput(2);
    while (SDL_PollEvent(&event))
        HostHandleInputEvent(event);
    EXPECT_EQ(1u, HostGetControllerCount());
    HostCloseControllers();
    EXPECT_EQ(0, SDL_NumJoysticks());
}

// A key held when a keyboard session opens is released when it goes up during the session.
TEST_F(InputSourcesTest, AKeyReleasedDuringAKeyboardSessionIsUpAfterIt)
{
    KeyEvent(SDLK_SPACE, true);
    KeyEvent(SDLK_LEFT, true);
    EXPECT_TRUE(Held("space"));
    // A press counts for its whole frame: the releases below are seen in the next one.
    GetInputManager()->InputEndFrame();
    KeyboardDelegate* keyboard = KeyboardDelegate::Instance();
    keyboard->setKeyboardParams(KeyboardParams());
    keyboard->show();
    ASSERT_EQ(keyboard, HostGetTextSession());
    KeyEvent(SDLK_SPACE, false);
    // Presses still go to the session only.
    KeyEvent('a', true);
    EXPECT_FALSE(Held("a"));
    HideOnScreenKeyboard();
    EXPECT_EQ(nullptr, HostGetTextSession());
    EXPECT_FALSE(Held("space"));
    EXPECT_TRUE(Held("left"));
    KeyEvent(SDLK_LEFT, false);
    EXPECT_FALSE(Held("left"));
}

// No motion sensors here: zero vectors, no acceleration, and the identity attitude turned into the
// content orientation.
TEST_F(InputSourcesTest, MotionWithoutSensorsFollowsTheContentOrientation)
{
    std::unique_ptr<VexelAppController> app(new VexelAppController());
    app->createWindowAndViews();
    const struct
    {
        int64_t orientation;
        float x, y, z, w;
    } cases[] = {{1, 0, 0, 0, 1},
                 {2, 0, 0, 1, 0},
                 {3, 0, 0, 0.70710677f, -0.70710677f},
                 {4, 0, 0, -0.70710677f, -0.70710677f}};
    for (const auto& c : cases)
    {
        app->vexelView()->willRotateToOrientation(c.orientation, 0);
        IOSPlayerSampleMotion();
        const MotionSample& motion = GetSampledMotion();
        EXPECT_FLOAT_EQ(c.x, motion.attitude[0]) << c.orientation;
        EXPECT_FLOAT_EQ(c.y, motion.attitude[1]) << c.orientation;
        EXPECT_FLOAT_EQ(c.z, motion.attitude[2]) << c.orientation;
        EXPECT_FLOAT_EQ(c.w, motion.attitude[3]) << c.orientation;
        EXPECT_EQ(0.0f, motion.gravity[0] + motion.gravity[1] + motion.gravity[2]);
    }
    float x = 1, y = 1, z = 1;
    GetAcceleration(x, y, z);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    EXPECT_EQ(0.0f, z);
    app.reset();
    DisplayManager::Destroy();
}

TEST_F(InputSourcesTest, KeysGoThroughTheNameTableAndUnknownNamesSetNothing)
{
    KeyEvent(SDLK_SPACE, true);
    KeyEvent('a', true);
    KeyEvent(SDLK_LEFT, true);
    EXPECT_TRUE(Held("space"));
    EXPECT_TRUE(Held("a"));
    EXPECT_TRUE(Held("left"));
    GetInputManager()->InputEndFrame();
    KeyEvent(SDLK_SPACE, false);
    EXPECT_FALSE(Held("space"));
    EXPECT_TRUE(GetInputManager()->GetKeyUp(KeyNameToCode("space")));
    // A key with no engine name, and a name with no code, reach no key (code 0 included).
    KeyEvent(SDLK_F24, true);
    IOSPlayerSetKeyState(IOSPlayerKeyCodeFromName("no such key"), true);
    EXPECT_FALSE(GetInputManager()->GetKey(0));
    EXPECT_STREQ("", SDLKeyToKeyName(SDLK_F24));
    EXPECT_STREQ("", SDLKeyToKeyName('%'));
}

TEST_F(InputSourcesTest, KeyboardSessionIsOpenedEditedAndDismissed)
{
    KeyboardDelegate* keyboard = KeyboardDelegate::Instance();
    KeyboardParams params;
    params.text = "caf\xc3\xa9";
    keyboard->setKeyboardParams(params);
    keyboard->show();
    EXPECT_EQ(keyboard, HostGetTextSession());
    EXPECT_TRUE(keyboard->active());
    // Keys typed into the session do not reach the key state.
    KeyEvent(SDLK_BACKSPACE, true);
    EXPECT_FALSE(Held("backspace"));
    EXPECT_EQ("caf", keyboard->getText());
    Text("\xc3\x9f!");
    KeyEvent(SDLK_BACKSPACE, true);
    KeyEvent(SDLK_BACKSPACE, true);
    EXPECT_EQ("caf", keyboard->getText());
    {
        LogCapture log;
        Text("\xc3(");
        Text("\xed\xa0\x80");
        EXPECT_TRUE(log.Contains("not valid UTF-8"));
    }
    EXPECT_EQ("caf", keyboard->getText());
    Text("e");
    // Escape cancels: the text is the initial one, whatever was typed.
    KeyEvent(SDLK_ESCAPE, true);
    EXPECT_TRUE(keyboard->canceled());
    EXPECT_TRUE(keyboard->done());
    EXPECT_EQ("caf\xc3\xa9", keyboard->getText());
    EXPECT_EQ(nullptr, HostGetTextSession());

    // Return ends a single-line entry with done set and the typed text.
    keyboard->setKeyboardParams(params);
    keyboard->show();
    Text("!");
    KeyEvent(SDLK_RETURN, true);
    EXPECT_TRUE(keyboard->done());
    EXPECT_FALSE(keyboard->canceled());
    EXPECT_EQ("caf\xc3\xa9!", keyboard->getText());

    // In a multi-line entry Return is a newline.
    params.multiline = true;
    params.text = nullptr;
    keyboard->setKeyboardParams(params);
    keyboard->show();
    Text("a");
    KeyEvent(SDLK_RETURN, true);
    Text("b");
    EXPECT_FALSE(keyboard->done());
    EXPECT_EQ("a\nb", keyboard->getText());
    HideOnScreenKeyboard();
    EXPECT_TRUE(keyboard->done());

    // A rotation while the entry is open closes the session and opens it again after.
    keyboard->setKeyboardParams(params);
    keyboard->show();
    KeyboardDelegate::StartReorientation();
    EXPECT_EQ(nullptr, HostGetTextSession());
    KeyboardDelegate::FinishReorientation();
    EXPECT_EQ(keyboard, HostGetTextSession());
    HideOnScreenKeyboard();
    // Rotation while inactive does nothing; the keyboard leaving the view hides the editor.
    keyboard->keyboardWillHide();
    EXPECT_FALSE(keyboard->active());
    KeyboardDelegate::StartReorientation();
    KeyboardDelegate::FinishReorientation();
    EXPECT_EQ(nullptr, HostGetTextSession());
    int w = 0, h = 0;
    HostGetWindowSize(w, h);
    keyboard->keyboardDidChangeFrame(KeyboardRect{0, (float)h, (float)w, 200});
    EXPECT_FALSE(keyboard->editorShown());
    EXPECT_EQ(0.0f, keyboard->queryArea().height);
}

TEST_F(InputSourcesTest, ScriptLinesAreCheckedWithTheirLineNumbers)
{
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 mouse-down 1 2\n\n# c\n0 mouse-up 1 2\n", "f.txt:4: the frame must be"},
        {"2 mouse-down 1 2\n1 mouse-up 1 2\n", "f.txt:2: frame 1 goes back before frame 2"},
        {"1 jump 1 2\n", "f.txt:1: unknown event kind 'jump'"},
        {"1\n", "f.txt:1: the event kind is missing"},
        {"1 mouse-down 1\n", "f.txt:1: mouse-down takes 2 values, not 1"},
        {"1 mouse-down nan 2\n", "f.txt:1: the coordinates 'nan 2' are not finite"},
        {"1 mouse-down inf 2\n", "f.txt:1: the coordinates 'inf 2' are not finite"},
        {"1 finger-down 0 101 2\n", "f.txt:1: the point (101, 2) is outside the 100 x 50 view"},
        {"1 finger-down 0 -1 2\n", "f.txt:1: the point (-1, 2) is outside"},
        {"1 finger-down -3 1 2\n", "f.txt:1: the finger id must be"},
        {"1 key-down Nokey\n", "f.txt:1: unknown key 'Nokey'"},
        {"1 axis 0 leftx 5\n", "f.txt:1: no controller 0 was added before"},
        {"1 controller-add\n1 axis 0 leftx 40000\n", "f.txt:2: the axis value must be"},
        {"1 controller-add\n1 button-down 0 jump\n", "f.txt:2: unknown controller button 'jump'"},
        {"1 mouse-down 1x 2\n", "f.txt:1: the coordinates '1x 2'"},
        // Words are quoted printably: control and non-ASCII bytes escaped, long words cut.
        {"1 \x07"
         "bell\xff 1\n",
         "f.txt:1: unknown event kind '\\x07bell\\xFF'"},
        {"1 key-down a\\b\n", "f.txt:1: unknown key 'a\\x5Cb'"},
        {"1 AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
         "f.txt:1: unknown event kind 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...'"},
    };
    for (const auto& c : cases)
    {
        std::vector<ScriptedInputEvent> events(1);
        std::string error;
        EXPECT_FALSE(ParseInputScriptText("f.txt", c.text, 100, 50, events, error)) << c.text;
        EXPECT_EQ(0u, error.find(c.error)) << c.text << " -> " << error;
        EXPECT_EQ(1u, events.size()) << "a refused file publishes nothing";
    }
    std::vector<ScriptedInputEvent> events;
    std::string error;
    EXPECT_TRUE(ParseInputScriptText("f.txt", "1 mouse-down 100 50\n1 text h\xc3\xa9 y\n3 key-down Space\n", 100, 50,
                                     events, error))
        << error;
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ("h\xc3\xa9 y", events[1].text);
    EXPECT_EQ(3, events[2].frame);
}

// Frame by frame: the committed touch list of each frame (phase and position of every touch).
std::vector<std::string> ReplayTouches(const std::vector<ScriptedInputEvent>& events, long frames)
{
    HostSetInputScript(events);
    std::vector<std::string> lists;
    for (long frame = 1; frame <= frames; ++frame)
    {
        HostInjectScriptedInput(frame);
        IOSPlayerCommitTouches();
        std::string list;
        for (uint32_t i = 0; i < GetTouchCount(); ++i)
        {
            TouchRecord r{};
            GetTouch((int32_t)i, r);
            list += std::to_string(r.touchId) + ":" + std::to_string(r.phase) + "@" + std::to_string(r.position[0]) +
                    "," + std::to_string(r.position[1]) + " ";
        }
        lists.push_back(list);
    }
    return lists;
}

// What each frame's Update saw: keys held, the joystick's button and the touches with their phases.
std::vector<std::string>& SeenInUpdate()
{
    static std::vector<std::string> seen;
    return seen;
}

void RecordInputInUpdate()
{
    const InputManager* input = GetInputManager();
    std::string frame = std::string(input->GetKey(KeyNameToCode("space")) ? "space " : "") +
                        (input->GetKey(KeyNameToCode("joystick 1 button 0")) ? "pause " : "");
    for (uint32_t i = 0; i < GetTouchCount(); ++i)
    {
        TouchRecord r{};
        GetTouch((int32_t)i, r);
        frame += "touch" + std::to_string(r.phase) + " ";
    }
    SeenInUpdate().push_back(frame);
}

// A scripted run through the real frame drive: the display link's repaint injects each frame's
// events before the input update, so every frame's scripts see them in that frame.
TEST_F(InputSourcesTest, ScriptedEventsReachEachFrameThroughTheFrameDrive)
{
    std::unique_ptr<VexelAppController> app(new VexelAppController());
    app->createWindowAndViews();
    GetPlatformLayerFlags().gameUIShown = true;
    SetHostRunSettings(HostRunSettings());
    app->createDisplayLink();
    int w = 0, h = 0;
    HostGetWindowSize(w, h);
    std::vector<ScriptedInputEvent> events;
    std::string error;
    ASSERT_TRUE(
        ParseInputScriptText("s",
                             "2 key-down Space\n3 finger-down 1 10 10\n4 key-up Space\n5 finger-up 1 10 10\n"
                             "5 controller-add\n6 button-down 0 start\n",
                             w, h, events, error))
        << error;
    HostSetInputScript(events);
    SeenInUpdate().clear();
    GetPlayerLoopHooks().AfterUpdateHook = &RecordInputInUpdate;
    for (int frame = 1; frame <= 7; ++frame)
    {
        app->vexelDisplayLink()->Fire();
        HostDrainDeferredCalls();
    }
    GetPlayerLoopHooks().AfterUpdateHook = nullptr;
    EXPECT_EQ(7, GetRenderedMainDisplayFrames());
    // A touch begins (0), stays (2) and ends (3); the pause button reads pressed for its frame only.
    const std::vector<std::string> expected = {"",       "space ", "space touch0 ", "touch2 ", "touch3 ",
                                               "pause ", ""};
    EXPECT_EQ(expected, SeenInUpdate());
    HostSetDisplayLink(nullptr);
    HostCloseControllers();
    app.reset();
    DisplayManager::Destroy();
}

TEST_F(InputSourcesTest, ScriptReplayedTwiceCommitsTheSameTouches)
{
    int w = 0, h = 0;
    HostGetWindowSize(w, h);
    const std::string script = "1 finger-down 3 10 10\n1 mouse-down 20 20\n2 finger-move 3 15 12\n"
                               "3 mouse-move 30 25\n4 finger-up 3 15 12\n4 mouse-up 30 25\n6 finger-down 3 5 5\n"
                               "7 finger-up 3 5 5\n";
    std::vector<ScriptedInputEvent> events;
    std::string error;
    ASSERT_TRUE(ParseInputScriptText("s", script, w, h, events, error)) << error;
    const std::vector<std::string> first = ReplayTouches(events, 8);
    HostResetInput();
    ResetTouchSlots();
    const std::vector<std::string> second = ReplayTouches(events, 8);
    EXPECT_EQ(first, second);
    // Two touches begin in frame 1 and both have ended by frame 5.
    EXPECT_NE(std::string::npos, first[0].find(":0@"));
    EXPECT_EQ("", first[4]);
    EXPECT_NE("", first[5]);
}
} // namespace
