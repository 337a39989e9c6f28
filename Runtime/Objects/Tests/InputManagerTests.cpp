/*
 * Feeds raw key, mouse and joystick state to an InputManager and checks the axis values it works
 * out. A test sets the state, calls ProcessInput with a time step to move the axes, and reads them
 * back. InputEndFrame then drops what belongs to one frame, such as key-down bits and mouse
 * movement, while held keys, positions and axis values stay. The fixture makes a new manager for
 * each test, with the default axes, and many tests address those by index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Tests/Support/LogCapture.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace ObjectTests
{

namespace
{
// Also drives the default Horizontal axis at index 0, which the tests of resetting and of the end
// of a frame rely on.
constexpr int32_t kRight = 275;
constexpr int32_t kLeft = 276;
// A power of two, so the steps are exact in floating point: at a rate of 2 per second an axis
// moves by 0.25 a frame.
constexpr float kDt = 0.125f;

class InputManagerTest : public ObjectSystemFixture
{
protected:
    // Starts the object system afresh instead of calling the base set-up, because InputManager has
    // to be registered next to the test classes before InitializeClasses runs.
    void SetUp() override
    {
        CleanupObjectSystem();
        InitializeObjectSystem();
        RegisterAllTestClassCallbacks();
        RegisterClassCallbacks(ClassID::InputManager, &InputManager::RegisterClass,
                               &InputManager::InitializeClass, nullptr, &InputManager::CleanupClass);
        InitializeClasses();
        CallClassInitCallbacks();
        m_Input = Produce<InputManager>();
        ASSERT_NE(m_Input, nullptr);
    }
    void TearDown() override
    {
        ObjectSystemFixture::TearDown();
        // The key name map goes last, so it is still there while the base tears down the object
        // system.
        CleanupKeyNameMap();
    }

    // Replaces the axes with one key axis on the right and left keys.
    InputAxis& UseKeyAxis(bool snap)
    {
        InputAxis axis("Test");
        axis.MakeKeyAxis(kRight, kLeft, 0, 0);
        axis.m_Gravity = 2.0f;
        axis.m_Sensitivity = 2.0f;
        axis.m_Snap = snap;
        m_Input->GetAxes().clear();
        m_Input->GetAxes().push_back(axis);
        return m_Input->GetAxes()[0];
    }

    // One whole frame. Axis values survive InputEndFrame, so tests can read them after this
    // returns; key-down and key-up bits are gone by then.
    void Frame()
    {
        m_Input->ProcessInput(kDt);
        m_Input->InputEndFrame();
    }

    // The index is not checked, so a test must stay within the current number of axes.
    InputAxis& Axis(size_t index) { return m_Input->GetAxes()[index]; }

    InputManager* m_Input = nullptr;
};

// One row of the table below, which fills the members by position: reordering them here would
// silently shift values of the same kind.
struct ExpectedAxis
{
    const char* name;
    // 0 is a key axis, 1 a mouse axis and 2 a joystick axis.
    int32_t type;
    const char* positive;
    const char* negative;
    const char* altPositive;
    const char* altNegative;
    int32_t axis;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
};

// The order counts, since tests use the indices: 0 is the Horizontal key axis, 2 is Fire1, 6 to 8
// are the mouse axes, 9 and 10 the joystick axes and 17 is Cancel. Names repeat on purpose, so
// that keys and joystick can feed the same name.
const ExpectedAxis kDefaultAxes[] = {
    {"Horizontal", 0, "right", "left", "d", "a", 0, 3, 0.001f, 3, true, false},
    {"Vertical", 0, "up", "down", "w", "s", 0, 3, 0.001f, 3, true, false},
    {"Fire1", 0, "left ctrl", "", "mouse 0", "", 0, 1000, 0.001f, 1000, false, false},
    {"Fire2", 0, "left alt", "", "mouse 1", "", 0, 1000, 0.001f, 1000, false, false},
    {"Fire3", 0, "left shift", "", "mouse 2", "", 0, 1000, 0.001f, 1000, false, false},
    {"Jump", 0, "space", "", "", "", 0, 1000, 0.001f, 1000, false, false},
    {"Mouse X", 1, "", "", "", "", 0, 0, 0, 0.1f, false, false},
    {"Mouse Y", 1, "", "", "", "", 1, 0, 0, 0.1f, false, false},
    {"Mouse ScrollWheel", 1, "", "", "", "", 2, 0, 0, 0.1f, false, false},
    {"Horizontal", 2, "", "", "", "", 0, 0, 0.19f, 1, false, false},
    {"Vertical", 2, "", "", "", "", 1, 0, 0.19f, 1, false, true},
    {"Fire1", 0, "joystick button 0", "", "", "", 0, 1000, 0.001f, 1000, false, false},
    {"Fire2", 0, "joystick button 1", "", "", "", 0, 1000, 0.001f, 1000, false, false},
    {"Fire3", 0, "joystick button 2", "", "", "", 0, 1000, 0.001f, 1000, false, false},
    {"Jump", 0, "joystick button 3", "", "", "", 0, 1000, 0.001f, 1000, false, false},
    {"Submit", 0, "return", "", "joystick button 0", "", 0, 1000, 0.001f, 1000, false, false},
    {"Submit", 0, "enter", "", "space", "", 0, 1000, 0.001f, 1000, false, false},
    {"Cancel", 0, "escape", "", "joystick button 1", "", 0, 1000, 0.001f, 1000, false, false},
};
} // namespace

TEST_F(InputManagerTest, ANewManagerHasTheEighteenDefaultAxes)
{
    // Stops the test on a wrong count, because the loop below indexes 18 entries without a check.
    ASSERT_EQ(m_Input->GetAxes().size(), 18u);
    for (size_t i = 0; i < 18; ++i)
    {
        const ExpectedAxis& e = kDefaultAxes[i];
        const InputAxis& a = Axis(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(a.GetName(), e.name);
        EXPECT_EQ(a.m_Type, e.type);
        EXPECT_EQ(a.m_PositiveButton, KeyNameToCode(e.positive));
        EXPECT_EQ(a.m_NegativeButton, KeyNameToCode(e.negative));
        EXPECT_EQ(a.m_AltPositiveButton, KeyNameToCode(e.altPositive));
        EXPECT_EQ(a.m_AltNegativeButton, KeyNameToCode(e.altNegative));
        EXPECT_EQ(a.m_Axis, e.axis);
        EXPECT_EQ(a.m_JoyNum, 0);
        EXPECT_FLOAT_EQ(a.m_Gravity, e.gravity);
        EXPECT_FLOAT_EQ(a.m_Dead, e.dead);
        EXPECT_FLOAT_EQ(a.m_Sensitivity, e.sensitivity);
        EXPECT_EQ(a.m_Snap, e.snap);
        EXPECT_EQ(a.m_Invert, e.invert);
        EXPECT_TRUE(a.m_DescriptiveName.empty());
        EXPECT_TRUE(a.m_DescriptiveNegativeName.empty());
    }
    EXPECT_FALSE(m_Input->GetGUIEventUsed());
    EXPECT_FALSE(m_Input->GetQuitRequested());
    EXPECT_TRUE(m_Input->GetTouchesDriveMouseButtons());
    EXPECT_EQ(m_Input->GetClassID(), 13);
}

TEST_F(InputManagerTest, ResetRestoresTheDefaultAxes)
{
    // The defaults are replaced by a single foreign axis first, so Reset has to drop that one as
    // well as bring the 18 back.
    m_Input->GetAxes().clear();
    m_Input->GetAxes().push_back(InputAxis("Other"));
    m_Input->Reset();
    ASSERT_EQ(m_Input->GetAxes().size(), 18u);
    EXPECT_EQ(Axis(17).GetName(), "Cancel");
}

TEST_F(InputManagerTest, KeyAxisRisesFallsAndSnaps)
{
    InputAxis& axis = UseKeyAxis(true);
    m_Input->SetKeyState(kRight, true);
    // Sensitivity 2 times 0.125 adds 0.25 a frame until the value is held at 1. The raw value
    // shows the key alone and is 1 from the first frame.
    for (float expected : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f})
    {
        Frame();
        EXPECT_FLOAT_EQ(axis.GetValue(), expected);
        EXPECT_FLOAT_EQ(axis.GetRawValue(), 1.0f);
    }
    m_Input->SetKeyState(kRight, false);
    // With no key held gravity takes over, also 2 times 0.125, so the value falls by 0.25 a frame
    // while the raw value is 0 at once.
    for (float expected : {0.75f, 0.5f})
    {
        Frame();
        EXPECT_FLOAT_EQ(axis.GetValue(), expected);
        EXPECT_FLOAT_EQ(axis.GetRawValue(), 0.0f);
    }
    // The opposite key is pressed at 0.5: the first frame ends at 0 and the second moves on to
    // -0.25.
    m_Input->SetKeyState(kLeft, true);
    Frame();
    EXPECT_FLOAT_EQ(axis.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(axis.GetRawValue(), -1.0f);
    Frame();
    EXPECT_FLOAT_EQ(axis.GetValue(), -0.25f);
}

TEST_F(InputManagerTest, KeyAxisFallsToZeroAfterRelease)
{
    InputAxis& axis = UseKeyAxis(true);
    axis.SetValue(1.0f);
    // Gravity stops at 0 and does not carry the value past it to the other side, as the repeated
    // last entry shows.
    for (float expected : {0.75f, 0.5f, 0.25f, 0.0f, 0.0f})
    {
        Frame();
        EXPECT_FLOAT_EQ(axis.GetValue(), expected);
    }
}

TEST_F(InputManagerTest, KeyAxisWithoutSnapAppliesGravityWhileStillPositive)
{
    InputAxis& axis = UseKeyAxis(false);
    axis.SetValue(0.5f);
    m_Input->SetKeyState(kLeft, true);
    // Starting from 0.5, gravity takes 0.25 and the left key another 0.25, which gives 0. The next
    // frame starts at 0, so the key works alone and gives -0.25.
    Frame();
    EXPECT_FLOAT_EQ(axis.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(axis.GetRawValue(), -1.0f);
    Frame();
    EXPECT_FLOAT_EQ(axis.GetValue(), -0.25f);
    // More frames than needed to get from -0.25 to -1, which shows that the value is held at -1.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_FLOAT_EQ(axis.GetValue(), -1.0f);
}

TEST_F(InputManagerTest, BothKeysHeldKeepTheValue)
{
    InputAxis& axis = UseKeyAxis(true);
    axis.SetValue(0.5f);
    m_Input->SetKeyState(kRight, true);
    // Opposite keys cancel out to a raw value of 0, but this is not the same as a release: gravity
    // does not act and 0.5 stays.
    m_Input->SetKeyState(kLeft, true);
    Frame();
    Frame();
    EXPECT_FLOAT_EQ(axis.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(axis.GetRawValue(), 0.0f);
}

TEST_F(InputManagerTest, JoystickAxesApplyTheDeadZone)
{
    struct Case
    {
        float position;
        float horizontal;
    };
    // Axis 9 has a dead zone of 0.19 and sensitivity 1. What lies beyond the dead zone is
    // stretched to the full range: (0.595 - 0.19) / (1 - 0.19) = 0.5. A position of 0.1 lies
    // inside and gives 0, and 1.5 is held at 1.
    const Case cases[] = {{0.1f, 0.0f}, {0.595f, 0.5f}, {-0.595f, -0.5f}, {1.5f, 1.0f}, {-1.5f, -1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        m_Input->SetJoystickPosition(1, 0, c.position);
        m_Input->ProcessInput(kDt);
        EXPECT_NEAR(Axis(9).GetValue(), c.horizontal, 1e-6f);
        EXPECT_NEAR(Axis(9).GetRawValue(), c.horizontal, 1e-6f);
    }
    m_Input->SetJoystickPosition(1, 0, 1.5f);
    m_Input->ProcessInput(kDt);
    // Joystick axes report their value as the raw value; the unsmoothed input is kept as well.
    EXPECT_FLOAT_EQ(Axis(9).m_RawValue, 1.5f);

    // Axis 10 reads the second stick axis and is inverted. The sign is already turned in the
    // stored raw input, which is -0.595 and has no dead zone applied.
    m_Input->SetJoystickPosition(1, 1, 0.595f);
    m_Input->ProcessInput(kDt);
    EXPECT_NEAR(Axis(10).GetValue(), -0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(Axis(10).m_RawValue, -0.595f);
}

// A NaN that reaches an axis once must not stay in it: the key axes build on their last value.
TEST_F(InputManagerTest, NonFiniteInputDoesNotStickInAnAxis)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        float sensitivity;
        float dt;
        const char* message;
    };
    // A null message means that the log is not checked for that case.
    const Case cases[] = {
        {"NaN sensitivity", nan, kDt, nullptr},
        {"infinite sensitivity", std::numeric_limits<float>::infinity(), kDt, nullptr},
        {"NaN frame time", 2.0f, nan, "frame time that is not a finite number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new axis for each case, so a bad value left by one case cannot show up in the next.
        InputAxis& axis = UseKeyAxis(false);
        axis.m_Sensitivity = c.sensitivity;
        m_Input->SetKeyState(kRight, true);
        LogCapture log;
        m_Input->ProcessInput(c.dt);
        // The second call starts from the value the first one left, which is where a stored NaN
        // would carry on.
        m_Input->ProcessInput(c.dt);
        EXPECT_TRUE(std::isfinite(axis.GetValue())) << axis.GetValue();
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        }

        // Once the input is sound again the axis moves as usual.
        axis.m_Sensitivity = 2.0f;
        // The right key is still held, so from 0 one frame adds 2 times 0.125.
        axis.SetValue(0.0f);
        m_Input->ProcessInput(kDt);
        EXPECT_FLOAT_EQ(axis.GetValue(), 0.25f);
        m_Input->SetKeyState(kRight, false);
    }
}

TEST_F(InputManagerTest, StoredNonFiniteAxisSettingsAreRepairedAfterLoading)
{
    const float nan = std::nanf("");
    InputAxis& axis = UseKeyAxis(false);
    axis.m_Sensitivity = nan;
    axis.m_Gravity = -std::numeric_limits<float>::infinity();
    axis.m_Dead = nan;
    LogCapture log;
    // Each of the three settings falls back to that of a default-constructed axis. The test reads
    // them through the earlier reference, so the repair has to change the axis in place.
    m_Input->CheckConsistency();
    EXPECT_TRUE(log.Contains("Input axis 'Test' has a gravity that is not a finite number")) << log.Text();
    const InputAxis defaults;
    EXPECT_EQ(axis.m_Sensitivity, defaults.m_Sensitivity);
    EXPECT_EQ(axis.m_Gravity, defaults.m_Gravity);
    EXPECT_EQ(axis.m_Dead, defaults.m_Dead);
}

TEST_F(InputManagerTest, AJoystickDeadZoneOfOneGivesZeroNotNaN)
{
    // Rescaling divides by 1 minus the dead zone. With a dead zone of 1 and a full deflection of 1
    // that would be 0 / 0, and with 2 the divisor turns negative.
    for (float dead : {1.0f, 2.0f})
    {
        Axis(9).m_Dead = dead;
        for (float position : {1.0f, -1.0f, 0.5f})
        {
            m_Input->SetJoystickPosition(1, 0, position);
            m_Input->ProcessInput(kDt);
            EXPECT_EQ(Axis(9).GetValue(), 0.0f) << dead << " / " << position;
        }
        // Beyond full deflection the value is clamped as before.
        m_Input->SetJoystickPosition(1, 0, 1.5f);
        m_Input->ProcessInput(kDt);
        EXPECT_EQ(Axis(9).GetValue(), 1.0f);
    }
}

TEST_F(InputManagerTest, MouseAxesScaleWithoutClamping)
{
    // Sensitivity is 0.1, so movements of 10 and -3 give 1.0 and -0.3, while the raw value keeps
    // the unscaled 10.
    m_Input->SetMouseDelta(10.0f, -3.0f, 7.0f, 2.0f);
    m_Input->ProcessInput(kDt);
    EXPECT_FLOAT_EQ(Axis(6).GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(Axis(6).m_RawValue, 10.0f);
    EXPECT_FLOAT_EQ(Axis(7).GetValue(), -0.3f);
    // Mouse axis 2 reads the fourth component.
    EXPECT_FLOAT_EQ(Axis(8).m_RawValue, 2.0f);
    // Mouse movement counts for one frame and is cleared here, so it is not applied again in the
    // next.
    m_Input->InputEndFrame();
    EXPECT_FLOAT_EQ(m_Input->GetMouseDelta()[0], 0.0f);
}

TEST_F(InputManagerTest, GetAxisRawTakesTheLargestMagnitude)
{
    // Two default axes are called Horizontal: the key axis gives 1 and the joystick axis a smaller
    // negative value, so the key wins.
    const int32_t right = KeyNameToCode("right");
    m_Input->SetKeyState(right, true);
    m_Input->SetJoystickPosition(1, 0, -0.5f);
    m_Input->ProcessInput(kDt);
    EXPECT_FLOAT_EQ(m_Input->GetAxisRaw("Horizontal"), 1.0f);

    // Now both have magnitude 1. The key axis comes first in the list and keeps its place on a
    // tie.
    m_Input->SetJoystickPosition(1, 0, -1.0f);
    m_Input->ProcessInput(kDt);
    EXPECT_FLOAT_EQ(m_Input->GetAxisRaw("Horizontal"), 1.0f);

    m_Input->SetKeyState(right, false);
    // Needed before ProcessInput: the key was pressed and released with no end of frame between,
    // and such a key still counts as held until the frame ends.
    m_Input->InputEndFrame();
    m_Input->ProcessInput(kDt);
    EXPECT_FLOAT_EQ(m_Input->GetAxisRaw("Horizontal"), -1.0f);

    m_Input->SetJoystickPosition(1, 0, 0.0f);
    m_Input->InputEndFrame();
    m_Input->ProcessInput(kDt);
    EXPECT_FLOAT_EQ(m_Input->GetAxisRaw("Horizontal"), 0.0f);
    // An unknown or null name reads as 0, like an axis at rest.
    EXPECT_FLOAT_EQ(m_Input->GetAxisRaw("NoSuchAxis"), 0.0f);
    EXPECT_FLOAT_EQ(m_Input->GetAxisRaw(nullptr), 0.0f);
}

TEST_F(InputManagerTest, KeyStateBits)
{
    m_Input->SetKeyState(32, true);
    // Pressing a key that is already down changes nothing. After the end of the frame a repeated
    // press gives no new key-down, as checked below.
    m_Input->SetKeyState(32, true);
    EXPECT_TRUE(m_Input->GetKeyDown(32));
    EXPECT_TRUE(m_Input->GetKey(32));
    m_Input->InputEndFrame();
    EXPECT_FALSE(m_Input->GetKeyDown(32));
    EXPECT_TRUE(m_Input->GetKey(32));
    m_Input->SetKeyState(32, true);
    EXPECT_FALSE(m_Input->GetKeyDown(32));
    m_Input->SetKeyState(32, false);
    EXPECT_TRUE(m_Input->GetKeyUp(32));
    EXPECT_FALSE(m_Input->GetKey(32));
    m_Input->InputEndFrame();
    EXPECT_FALSE(m_Input->GetKeyUp(32));
}

TEST_F(InputManagerTest, PressAndReleaseInOneFrame)
{
    m_Input->SetKeyState(97, true);
    m_Input->SetKeyState(97, false);
    EXPECT_TRUE(m_Input->GetKeyDown(97));
    EXPECT_TRUE(m_Input->GetKeyUp(97));
    // A tap within one frame reports down, up and held together, so code that asks for held keys
    // does not miss it; the end of the frame clears all three.
    EXPECT_TRUE(m_Input->GetKey(97));
    m_Input->InputEndFrame();
    EXPECT_FALSE(m_Input->GetKey(97));
}

TEST_F(InputManagerTest, CodesOutsideTheTableAreIgnored)
{
    // The table holds codes 0 to 569, so 570 is the first one past it. Writes outside are dropped
    // and reads give false.
    for (int32_t code : {-1, 570, 100000})
    {
        m_Input->SetKeyState(code, true);
        EXPECT_FALSE(m_Input->GetKey(code));
        EXPECT_FALSE(m_Input->GetKeyDown(code));
        EXPECT_FALSE(m_Input->GetKeyUp(code));
    }
    m_Input->SetKeyState(569, true);
    EXPECT_TRUE(m_Input->GetKey(569));
}

TEST_F(InputManagerTest, AnyJoystickTakesTheStrongestPosition)
{
    // Joystick 0 stands for the whole set: ProcessInput fills each of its axes with the position
    // of largest magnitude and keeps the sign, so -0.7 beats 0.3.
    m_Input->SetJoystickPosition(1, 0, 0.3f);
    m_Input->SetJoystickPosition(2, 0, -0.7f);
    m_Input->SetJoystickPosition(11, 19, 0.2f);
    m_Input->ProcessInput(kDt);
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(0, 0), -0.7f);
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(0, 19), 0.2f);
    // A position written straight to joystick 0 does not last, since no real joystick reports axis
    // 5 and the next ProcessInput leaves it at 0.
    m_Input->SetJoystickPosition(0, 5, 0.9f);
    m_Input->ProcessInput(kDt);
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(0, 5), 0.0f);
}

TEST_F(InputManagerTest, JoystickNumbersOutsideTheTable)
{
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(12, 0), 0.0f);
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(0, 20), 0.0f);
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(-1, 0), 0.0f);
    // Writes out of range must not land in a neighbour. With 20 axes to a joystick laid out in a
    // row, joystick 0 axis 20 would be joystick 1 axis 0, and joystick 1 axis -1 would be joystick
    // 0 axis 19; the loop checks the whole table.
    m_Input->SetJoystickPosition(12, 0, 1.0f);
    m_Input->SetJoystickPosition(0, 20, 1.0f);
    m_Input->SetJoystickPosition(1, -1, 1.0f);
    for (int32_t j = 0; j < InputManager::kJoystickCount; ++j)
        for (int32_t a = 0; a < InputManager::kJoystickAxisCount; ++a)
            EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(j, a), 0.0f);
}

TEST_F(InputManagerTest, ResetInputAxesClearsTheState)
{
    m_Input->SetKeyState(kRight, true);
    m_Input->SetJoystickPosition(3, 2, 0.5f);
    m_Input->SetMouseDelta(1, 2, 3, 4);
    m_Input->SetMousePosition(10, 20);
    m_Input->ProcessInput(kDt);
    EXPECT_NE(Axis(0).GetValue(), 0.0f);
    // The consistency check clears the live input as well: keys, joystick positions, mouse
    // movement and axis values. The mouse position stays, as the 10 below shows.
    m_Input->CheckConsistency();
    EXPECT_FALSE(m_Input->GetKey(kRight));
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(3, 2), 0.0f);
    EXPECT_FLOAT_EQ(m_Input->GetMouseDelta()[3], 0.0f);
    EXPECT_FLOAT_EQ(m_Input->GetMousePosition()[0], 10.0f);
    for (const InputAxis& axis : m_Input->GetAxes())
    {
        EXPECT_FLOAT_EQ(axis.GetValue(), 0.0f);
        EXPECT_FLOAT_EQ(axis.m_RawValue, 0.0f);
    }
}

TEST_F(InputManagerTest, InputEndFrameKeepsHeldKeysAndPositions)
{
    m_Input->SetKeyState(kRight, true);
    m_Input->SetMousePosition(3, 4);
    m_Input->SetJoystickPosition(1, 0, 0.5f);
    m_Input->ProcessInput(kDt);
    // Taken before the frame ends; the end of a frame must neither move the axis nor drop the held
    // key and the positions.
    const float value = Axis(0).GetValue();
    m_Input->InputEndFrame();
    EXPECT_TRUE(m_Input->GetKey(kRight));
    EXPECT_FLOAT_EQ(m_Input->GetMousePosition()[1], 4.0f);
    EXPECT_FLOAT_EQ(m_Input->GetJoystickPosition(1, 0), 0.5f);
    EXPECT_FLOAT_EQ(Axis(0).GetValue(), value);
}

TEST_F(InputManagerTest, SetNameKeepsTheHashInStep)
{
    InputAxis axis;
    axis.SetName("Fire1");
    // Axis 2 is the default Fire1, so equal hashes show that SetName updated the hash along with
    // the name. A null name leaves an empty one.
    EXPECT_EQ(axis.GetNameHash(), Axis(2).GetNameHash());
    axis.SetName(nullptr);
    EXPECT_TRUE(axis.GetName().empty());
}

TEST_F(InputManagerTest, ReachedThroughItsContextSlot)
{
    // Static, so the lambdas below can use it without a capture. The access object is static too
    // and stays valid for as long as its address is registered.
    static InputManager* slot = nullptr;
    static const ManagerContextAccess access{[](int32_t index) -> GameManager*
                                             { return index == 1 ? slot : nullptr; },
                                             [](int32_t index, GameManager* manager)
                                             {
                                                 if (index == 1)
                                                     slot = static_cast<InputManager*>(manager);
                                             }};
    // No access is registered yet, and the lookup has to answer null instead of failing.
    EXPECT_EQ(GetInputManager(), nullptr);
    SetManagerContextAccess(&access);
    slot = m_Input;
    EXPECT_EQ(GetInputManager(), m_Input);
    m_Input->SetQuitRequested(true);
    EXPECT_TRUE(GetInputManager()->GetQuitRequested());
    // Unregistered before the test ends, so later lookups do not go through this slot to a manager
    // that has been torn down.
    SetManagerContextAccess(nullptr);
    slot = nullptr;
}
} // namespace ObjectTests
