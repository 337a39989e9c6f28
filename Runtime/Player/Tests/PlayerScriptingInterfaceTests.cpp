// The engine library's calls in a started player, through their managed stubs and the natives they
// resolve to: random draws, keys and mouse, log levels, screenshots, lighting values, asynchronous
// operations, meshes, textures, cameras, resources and the small records.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Assets/AssetClasses.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/SphericalHarmonicsL2.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Player/ScreenCapture.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/InputTimeScreenBindings.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/Loading/AsyncOperation.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/RecordingGfxDevice.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PlayerScriptingInterfaceTesting
{
using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;
using VexelEngine::Ref;

namespace
{
// A null string comes back as the text "<null>", so a failed comparison can tell a missing string
// from an empty one.
std::string Utf8(const zeptoc::String* text)
{
    return text != nullptr ? std::string(zeptoc::StringToUtf8(text).c_str()) : std::string("<null>");
}

// The managed exception a call raises: its class name and message, or "" when it returns.
template <class F> std::string Raised(F&& call)
{
    // Only managed exceptions are turned into text; another C++ exception passes through and fails
    // the test. The class name comes from m_Name and the message follows after ": ", as in
    // "ArgumentException: Invalid KeyCode enum.". A null message would read "<null>".
    try
    {
        call();
    }
    catch (zeptoc::ManagedException& raised)
    {
        zeptoc::Exception* exception = raised.Get();
        return std::string(exception->m_Class->m_Name.c_str()) + ": " + Utf8(exception->m_Message.Get());
    }
    return "";
}

// What reached the log sink, with its mode.
struct LoggedMessage
{
    std::string text;
    uint32_t mode;
    int32_t instanceID;
    std::string file;
    int32_t line;
};
// The list is a function-local static shared by the tests of this process, so each test that reads
// it clears it before it installs RecordLog.
std::vector<LoggedMessage>& Logged()
{
    static std::vector<LoggedMessage> logged;
    return logged;
}
// Installed in place of ExtractLogMessageStackTrace for the length of a test. It hands every
// message on to that function, so the stack trace is still extracted as usual while the test keeps
// its own record.
void RecordLog(const core::string& message, core::string& stripped, core::string& trace, int32_t errorNumber,
               core::string& file, int32_t& line, uint32_t mode, int32_t instanceID)
{
    // The record is taken before the message is passed on, because file and line go on as
    // non-const references and may be changed by that call. The test therefore sees the values as
    // they arrived.
    Logged().push_back({message.c_str(), mode, instanceID, file.c_str(), line});
    ExtractLogMessageStackTrace(message, stripped, trace, errorNumber, file, line, mode, instanceID);
}

// A native operation that counts its deletion.
int32_t gOperationsDeleted = 0;
// It reports itself finished from the start, so nothing has to wait for it. The counter is global
// because the object is already gone when the test looks; the test sets it to zero first.
struct CountedOperation : AsyncOperation
{
    ~CountedOperation() override { ++gOperationsDeleted; }
    bool IsDone() const override { return true; }
    float GetProgress() const override { return 1.0f; }
};

// Allocates the object from the class registered for T and calls no constructor itself. A test
// that needs the native record behind the object calls Construct, or fills m_Ptr by hand.
template <class T> Ref<T> NewManaged()
{
    return zeptoc::StaticRefCast<T>(zeptoc::NewObject(zeptoc::ClassOf<T>::s_Class));
}

// The cast to the typed array is static, so the caller must pass an element class that matches E:
// Vector3's class for Vector3 values, but Camera's class for elements of type Ref<Camera>.
template <class E> Ref<zeptoc::TypedArray<E>> NewArrayOf(const zeptoc::Class* element, int64_t length)
{
    return zeptoc::StaticRefCast<zeptoc::TypedArray<E>>(zeptoc::NewArray(element, length));
}

// The wrapper is reinterpreted as T without a check, so the caller has to name the managed type
// that belongs to the native object.
template <class T> Ref<T> WrapperOf(Object* object)
{
    return Ref<T>(reinterpret_cast<T*>(Scripting::GetManagedWrapper(object)));
}

// Handlers of the state-changed test: the first removes every handler.
int32_t gCullingEvents = 0;
// Removing the handler from inside the handler is the point of this class: the sender is still in
// the middle of its batch when its delegate disappears. With three events sent, the counter must
// stop at 1.
struct CullingListener : zeptoc::Object
{
    Ref<VexelEngine::CullingGroup> m_Group;
    void OnEvent(VexelEngine::CullingGroupEvent)
    {
        ++gCullingEvents;
        m_Group->set_onStateChanged(nullptr);
    }
};

int32_t gMainHandlerCalls = 0;
int32_t gThreadedHandlerCalls = 0;
void MainHandler(Ref<zeptoc::String>, Ref<zeptoc::String>, int32_t)
{
    ++gMainHandlerCalls;
}
void ThreadedHandler(Ref<zeptoc::String>, Ref<zeptoc::String>, int32_t)
{
    ++gThreadedHandlerCalls;
}

// CullingListener's method and the two free functions are registered as methods because the tests
// build delegates on them. Handlers has no C++ type of its own: it is built over zeptoc::Object
// just to hold those functions.
void RegisterInterfaceTestClasses()
{
    zeptoc::Image* image = zeptoc::CreateImage("InterfaceTests.dll");
    zeptoc::ClassBuilder<CullingListener>(image, "InterfaceTests", "CullingListener")
        .Method<&CullingListener::OnEvent>("OnEvent");
    zeptoc::ClassBuilder<zeptoc::Object> handlers(image, "InterfaceTests", "Handlers");
    handlers.Method<&MainHandler>("MainHandler").Method<&ThreadedHandler>("ThreadedHandler");
}
} // namespace

// The order in SetUp matters. The engine starts first, then the recording device is set, and only
// then do graphics start, so that they come up on that device. The test classes are registered
// last, in the running scripting runtime.
class PlayerScriptingInterfaceTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        // Many tests here raise managed exceptions on purpose and inspect them, so fatal handling
        // is switched off for their duration. TearDown switches it back on for the tests that
        // follow.
        SetScriptExceptionsFatal(false);
        ASSERT_TRUE(StartEngine(Folders().game));
        SetGfxDevice(&m_Device);
        ASSERT_TRUE(PlayerInitEngineGraphics());
        LoadFirstScene();
        RegisterInterfaceTestClasses();
    }
    void TearDown() override
    {
        // The base class shuts down while the recording device is still the current one. The
        // global pointer is cleared afterwards, before m_Device is destroyed with the fixture, so
        // it never points at a dead object.
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
        SetScriptExceptionsFatal(true);
    }

    RecordingGfxDevice m_Device;
};

TEST_F(PlayerScriptingInterfaceTest, IntegerDrawsStayInTheirRangeEvenAcrossTheWholeInt32Span)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case
    {
        int32_t min, max;
        int64_t low, high; // the values allowed, both included
    };
    // The first bound can be drawn and the second cannot, in either order: (0, 10) gives 0 to 9,
    // while (10, 0) counts down from 10 and gives 10 to 1. The last two rows span 4294967295
    // values, more than an int32_t can hold.
    const Case cases[] = {
        {0, 10, 0, 9},
        {10, 0, 1, 10},
        {0, 1, 0, 0},
        {-5, 5, -5, 4},
        {kMin, kMax, kMin, kMax - 1},
        {kMax, kMin, kMin + 1, kMax},
    };
    for (const Case& c : cases)
    {
        RandomState state;
        SeedRandomState(state, 1234u);
        for (int32_t draw = 0; draw < 2000; ++draw)
        {
            // Drawing from a copy reveals the raw value that the call below is about to use,
            // without advancing the state under test.
            RandomState copy = state;
            const uint32_t value = RandomNext(copy);
            const int32_t got = RandomRangeInt(state, c.min, c.max);
            ASSERT_GE(got, c.low) << c.min << ", " << c.max;
            ASSERT_LE(got, c.high) << c.min << ", " << c.max;
            // The subtraction is unsigned because the signed one would overflow for the widest
            // rows. For -5 and 5 it still gives 10, and for the int32 minimum and maximum it gives
            // 4294967295.
            const uint32_t span =
                c.min < c.max ? (uint32_t)c.max - (uint32_t)c.min : (uint32_t)c.min - (uint32_t)c.max;
            // The offset is applied in unsigned arithmetic too, and the cast brings the result
            // back into the signed range. With bounds -5 and 5 and a remainder of 7 the result is
            // 2; with bounds 10 and 0 the same remainder gives 3.
            const int32_t expected = c.min < c.max ? (int32_t)((uint32_t)c.min + value % span)
                                                   : (int32_t)((uint32_t)c.min - value % span);
            ASSERT_EQ(got, expected);
        }
    }
    // Equal bounds give the bound and leave the generator alone.
    RandomState state;
    SeedRandomState(state, 99u);
    const RandomState before = state;
    // Equal bounds make the span 0, and a remainder by 0 is undefined, so this case cannot go
    // through the formula above.
    EXPECT_EQ(RandomRangeInt(state, 3, 3), 3);
    EXPECT_EQ(memcmp(&before, &state, sizeof(state)), 0);
}

TEST_F(PlayerScriptingInterfaceTest, AFloatDrawOfNoBitsGivesMaxAndOfAllBitsGivesMin)
{
    // With x = y = z = 0 the next value is w ^ (w >> 19).
    RandomState zero = {0, 0, 0, 0};
    // A state of zeros yields the value 0, and that gives the second bound, so a float draw can
    // return its maximum, unlike an integer draw.
    EXPECT_EQ(RandomRangeFloat(zero, 0.0f, 1.0f), 1.0f);
    // 0x7FFFF0 shifted right by 19 is 0xF, and the XOR of the two is 0x7FFFFF: the low 23 bits are
    // all set. That value gives the first bound.
    RandomState ones = {0, 0, 0, 0x7FFFF0u};
    EXPECT_EQ(RandomRangeFloat(ones, 0.0f, 1.0f), 0.0f);
    RandomState reversed = {0, 0, 0, 0x7FFFF0u};
    // The all-bits value returns the first argument even when it is the larger one, so the bounds
    // are not sorted before the draw.
    EXPECT_EQ(RandomRangeFloat(reversed, 1.0f, 0.0f), 1.0f);
}

TEST_F(PlayerScriptingInterfaceTest, ManagedDrawsAreTheEngineGeneratorsSequence)
{
    // The copy must be taken before the first managed draw. It then replays the same two draws in
    // the same order, and the final comparison of the states shows that the managed calls consumed
    // exactly as much of the sequence.
    RandomState copy = *GetGlobalRandom();
    const float first = VexelEngine::Random::Range(-3.0f, 7.0f);
    const int32_t second = VexelEngine::Random::RandomRangeInt(10, 20);
    EXPECT_EQ(first, RandomRangeFloat(copy, -3.0f, 7.0f));
    EXPECT_EQ(second, RandomRangeInt(copy, 10, 20));
    EXPECT_EQ(memcmp(&copy, GetGlobalRandom(), sizeof(copy)), 0);
}

TEST_F(PlayerScriptingInterfaceTest, KeyCodesAndMouseButtonsAreCheckedAndMouseButtonsAreKeys)
{
    using VexelEngine::Input;
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* raised;
    };
    // The rows sit on both sides of each limit: key 569 and button 6 are the last accepted, 570
    // and 7 the first refused, and -1 is refused as well. An empty expectation means that the call
    // returns.
    const Case cases[] = {
        {"key 570", [] { Input::GetKeyInt(570); }, "ArgumentException: Invalid KeyCode enum."},
        {"key -1", [] { Input::GetKeyInt(-1); }, "ArgumentException: Invalid KeyCode enum."},
        {"key down 570", [] { Input::GetKeyDownInt(570); }, "ArgumentException: Invalid KeyCode enum."},
        {"button 7", [] { Input::GetMouseButton(7); }, "ArgumentException: Invalid mouse button index."},
        {"button -1 down", [] { Input::GetMouseButtonDown(-1); },
         "ArgumentException: Invalid mouse button index."},
        {"button 7 up", [] { Input::GetMouseButtonUp(7); }, "ArgumentException: Invalid mouse button index."},
        {"key 569", [] { Input::GetKeyInt(569); }, ""},
        {"button 6", [] { Input::GetMouseButton(6); }, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Raised(c.call), c.raised) << c.name;
    EXPECT_FALSE(Input::GetKeyInt(0));

    InputManager* input = GetInputManager();
    ASSERT_NE(input, nullptr);
    // Mouse button 0 reads the state of key 323, so setting that key presses the button. No frame
    // runs between these calls, so the press and later the release are both still seen as having
    // just happened.
    input->SetKeyState(323, true);
    input->SetMousePosition(12.5f, 7.0f);
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    EXPECT_TRUE(Input::GetKeyDownInt(323));
    const VexelEngine::Vector3 position = Input::get_mousePosition();
    EXPECT_EQ(position.x, 12.5f);
    EXPECT_EQ(position.y, 7.0f);
    EXPECT_EQ(position.z, 0.0f);
    input->SetKeyState(323, false);
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
}

TEST_F(PlayerScriptingInterfaceTest, LogLevelsHaveTheirModesAndTheMessageIsNeverAFormat)
{
    using VexelEngine::Debug;
    Logged().clear();
    SetLogPreprocessCallback(&RecordLog);
    GameObject* context = CreateGameObjectWithName("Context");
    Ref<VexelEngine::Object> contextWrapper = WrapperOf<VexelEngine::Object>(context);
    // Each log level maps to one mode value. Level -1 is given the same mode as level 3.
    const struct
    {
        int32_t level;
        uint32_t mode;
    } levels[] = {{0, 0x4400}, {1, 0x4200}, {2, 0x4100}, {3, 0x204000}, {-1, 0x204000}};
    // The text contains printf conversions. Taken as a format, %s and %n would read arguments that
    // do not exist, so the message must arrive character for character.
    for (const auto& level : levels)
        Debug::Internal_Log(level.level, zeptoc::NewStringFromUtf8("100% %s %n done"), contextWrapper.Get());
    Debug::LogObject(nullptr);
    Debug::LogErrorObject(zeptoc::NewStringFromUtf8("bad"));
    // A null object is logged as "Null" by LogObject but makes LogWarningObject raise. That call
    // adds no record, which is why seven are expected: five levels and two objects.
    const std::string warning = Raised([] { Debug::LogWarningObject(nullptr); });
    // The usual callback goes back in before the first ASSERT, because a failed ASSERT leaves the
    // test at once and would leave RecordLog installed.
    SetLogPreprocessCallback(&ExtractLogMessageStackTrace);

    ASSERT_EQ(Logged().size(), 7u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(Logged()[i].text, "100% %s %n done");
        EXPECT_EQ(Logged()[i].mode, levels[i].mode) << levels[i].level;
        EXPECT_EQ(Logged()[i].instanceID, context->GetInstanceID());
        EXPECT_EQ(Logged()[i].line, 64);
    }
    EXPECT_EQ(Logged()[5].text, "Null");
    EXPECT_EQ(Logged()[5].mode, 0x4400u);
    EXPECT_EQ(Logged()[5].instanceID, 0);
    EXPECT_EQ(Logged()[6].text, "bad");
    EXPECT_EQ(Logged()[6].mode, 0x4100u);
    // A search with rfind from position 0 can match only at the start, so a result of 0 means that
    // the text begins with this class name. The message after it is left open.
    EXPECT_EQ(warning.rfind("NullReferenceException", 0), 0u) << warning;
}

TEST_F(PlayerScriptingInterfaceTest, AnExceptionChainGivesOneErrorLineEachOutermostFirst)
{
    // The chain is built from the inside out, since each exception takes its inner one when it is
    // made.
    Ref<zeptoc::Exception> inner2 =
        zeptoc::NewException(zeptoc::GetCoreClasses().invalidOperationException, "deepest", nullptr);
    Ref<zeptoc::Exception> inner1 =
        zeptoc::NewException(zeptoc::GetCoreClasses().argumentException, "middle", inner2);
    Ref<zeptoc::Exception> outer = zeptoc::NewException(zeptoc::GetCoreClasses().exception, "outer", inner1);
    Logged().clear();
    SetLogPreprocessCallback(&RecordLog);
    VexelEngine::UnhandledExceptionHandler::LogExceptionChain(
        zeptoc::NewStringFromUtf8("Unhandled Exception: "), outer);
    SetLogPreprocessCallback(&ExtractLogMessageStackTrace);
    ASSERT_EQ(Logged().size(), 3u);
    const char* const expected[] = {"outer", "middle", "deepest"};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Logged()[i].mode, 0x4100u);
        // The prefix passed in belongs to the outermost exception alone; the two below it are
        // introduced by "Inner Exception: ".
        EXPECT_EQ(Logged()[i].text.rfind(i == 0 ? "Unhandled Exception: " : "Inner Exception: ", 0), 0u)
            << Logged()[i].text;
        EXPECT_NE(Logged()[i].text.find(expected[i]), std::string::npos) << Logged()[i].text;
    }
}

TEST_F(PlayerScriptingInterfaceTest, TheLogHookCallsTheMainThreadHandlerOnlyOnTheMainThread)
{
    using VexelEngine::Application;
    using VexelEngine::LogMessageHandler;
    Application::s_LogCallbackHandler = zeptoc::NewDelegate<LogMessageHandler, &MainHandler>();
    Application::s_LogCallbackHandlerThreaded = zeptoc::NewDelegate<LogMessageHandler, &ThreadedHandler>();
    gMainHandlerCalls = gThreadedHandlerCalls = 0;
    // The last argument says whether the call is on the main thread. With false only the threaded
    // handler runs; with true both run, so the counts go from 0 and 1 to 1 and 2.
    Application::CallLogCallback(zeptoc::NewStringFromUtf8("m"), zeptoc::NewStringFromUtf8("t"), 3, false);
    EXPECT_EQ(gMainHandlerCalls, 0);
    EXPECT_EQ(gThreadedHandlerCalls, 1);
    Application::CallLogCallback(zeptoc::NewStringFromUtf8("m"), zeptoc::NewStringFromUtf8("t"), 3, true);
    EXPECT_EQ(gMainHandlerCalls, 1);
    EXPECT_EQ(gThreadedHandlerCalls, 2);
    // The handlers are statics that outlive the test, so they are removed before it ends.
    Application::s_LogCallbackHandler = nullptr;
    Application::s_LogCallbackHandlerThreaded = nullptr;
}

TEST_F(PlayerScriptingInterfaceTest, ScreenshotNamesStayInTheDocumentsFolderAndTheScaleIsClamped)
{
    using VexelEngine::Application;
    // The scale is held between 0 and 16: 40 becomes 16 and -3 becomes 0. Each accepted request
    // replaces the pending one, and the row order matters because the loop over refused names
    // expects "shots/a.png" to be the last accepted.
    const struct
    {
        const char* name;
        int32_t superSize;
        int32_t scale;
    } accepted[] = {{"shot.png", 40, 16}, {"shot.png", -3, 0}, {"b.png", 5, 5}, {"shots/a.png", 2, 2}};
    for (const auto& c : accepted)
    {
        Application::CaptureScreenshot(zeptoc::NewStringFromUtf8(c.name), c.superSize);
        ASSERT_TRUE(IsScreenCapturePending());
        EXPECT_EQ(std::string(GetPendingScreenCapturePath().c_str()),
                  std::string(GetDocumentsDirectoryString().c_str()) + "/" + c.name);
        EXPECT_EQ(GetPendingScreenCaptureSuperSize(), c.scale) << c.name << " " << c.superSize;
    }
    for (const char* name : {"../escape.png", "shots/../../escape.png", "/tmp/abs.png", "..", ""})
    {
        // A fresh capture for each name keeps the message of an earlier refusal from satisfying
        // this check.
        LogCapture log;
        Application::CaptureScreenshot(zeptoc::NewStringFromUtf8(name), 1);
        EXPECT_TRUE(log.Contains("Failed to store screen shot")) << name;
        EXPECT_EQ(std::string(GetPendingScreenCapturePath().c_str()),
                  std::string(GetDocumentsDirectoryString().c_str()) + "/shots/a.png")
            << "the refused name leaves the pending request alone: " << name;
    }
}

TEST_F(PlayerScriptingInterfaceTest, CoefficientPositionsNeverWrapBackIntoTheValue)
{
    using Harmonics = VexelEngine::Rendering::SphericalHarmonicsL2;
    Harmonics value{};
    for (int32_t i = 0; i < 27; ++i)
        value.m_Coefficients[i] = (float)i;
    // The position is the first index times 9 plus the second, so (2, 8) is 26, the last of 27.
    // The second index may run past 8 while the position stays inside: (0, 9) is 9, the first
    // value of the next group.
    EXPECT_EQ(value.GetCoefficient(2, 8), 26.0f);
    EXPECT_EQ(value.GetCoefficient(0, 9), 9.0f);
    // 477218589 * 9 is 5 in wrapping 32-bit arithmetic.
    const int32_t outside[][2] = {{3, 0},  {0, 27},        {1, -1},
                                  {-1, 0}, {477218589, 0}, {0, std::numeric_limits<int32_t>::max()}};
    for (const auto& at : outside)
    {
        EXPECT_EQ(Raised([&] { value.GetCoefficient(at[0], at[1]); }).rfind("IndexOutOfRangeException", 0),
                  0u)
            << at[0] << ", " << at[1];
        EXPECT_EQ(
            Raised([&] { value.SetCoefficient(at[0], at[1], -1.0f); }).rfind("IndexOutOfRangeException", 0),
            0u);
    }
    // The refused setters tried to store -1, so finding every value unchanged shows that none of
    // them wrote before raising.
    for (int32_t i = 0; i < 27; ++i)
        EXPECT_EQ(value.m_Coefficients[i], (float)i);
}

TEST_F(PlayerScriptingInterfaceTest, LightingValuesCompareExactlyAndTheNativeCallsChangeTheCallersValue)
{
    using Harmonics = VexelEngine::Rendering::SphericalHarmonicsL2;
    Harmonics a{}, b{};
    // Negative zero equals zero as a float but has a different bit pattern, so the two values
    // compare equal while their hashes differ. A NaN, set below, is not equal even to itself.
    b.m_Coefficients[4] = -0.0f;
    EXPECT_TRUE(Harmonics::Equal(a, b));
    EXPECT_NE(a.GetHashCode(), b.GetHashCode());
    b.m_Coefficients[4] = std::nanf("");
    EXPECT_FALSE(Harmonics::Equal(b, b));

    Harmonics lit{};
    lit.AddAmbientLight(VexelEngine::Color(0.5f, 0.25f, 1.0f, 1.0f));
    SphericalHarmonicsL2 engine;
    engine.SetZero();
    engine.AddAmbient(0.5f, 0.25f, 1.0f);
    EXPECT_EQ(memcmp(lit.m_Coefficients, engine.sh, sizeof(engine.sh)), 0);
    // Twice the intensity 0.5: the colour passes unchanged.
    lit.AddDirectionalLight(VexelEngine::Vector3(0.0f, 1.0f, 0.0f),
                            VexelEngine::Color(1.0f, 0.5f, 0.25f, 1.0f), 0.5f);
    engine.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f), 1.0f, 0.5f, 0.25f);
    EXPECT_EQ(memcmp(lit.m_Coefficients, engine.sh, sizeof(engine.sh)), 0);
    // Adding a float to its own negation gives exactly zero, so the exact comparison needs no
    // tolerance here.
    const Harmonics zero = Harmonics::Add(lit, Harmonics::Scale(lit, -1.0f));
    lit.Clear();
    EXPECT_TRUE(Harmonics::Equal(zero, Harmonics{}));
    EXPECT_TRUE(Harmonics::Equal(lit, Harmonics{}));
}

TEST_F(PlayerScriptingInterfaceTest, AnOperationHandleReleasesItsOperationOnceThenRaises)
{
    // The native function is looked up by its full signature and called directly, without the
    // managed stub, so the test sees what the native itself does with the handle.
    InternalCallFunction destroy = LookupInternalCall("VexelEngine.AsyncOperation::InternalDestroy()");
    ASSERT_NE(destroy, nullptr);
    auto call = reinterpret_cast<void (*)(zeptoc::Object*)>(destroy);
    Ref<VexelEngine::AsyncOperation> handle = NewManaged<VexelEngine::AsyncOperation>();
    gOperationsDeleted = 0;
    // The handle takes over the operation: the native call deletes it and clears m_Ptr. The
    // cleared pointer is what makes the second call raise instead of deleting again.
    handle->m_Ptr = new CountedOperation();
    call(handle.Get());
    EXPECT_EQ(gOperationsDeleted, 1);
    EXPECT_EQ(handle->m_Ptr, nullptr);
    EXPECT_EQ(Raised([&] { call(handle.Get()); }), "NullReferenceException: GetRef");
    EXPECT_EQ(gOperationsDeleted, 1);
}

TEST_F(PlayerScriptingInterfaceTest, MeshSettersTakeNullAsEmptyAndRefuseUnreadableMeshes)
{
    // An object made by hand goes through the steps in this order: allocation, an instance ID,
    // default values, then the awake call. Its managed wrapper is requested after that.
    Mesh* mesh = VexelNew<Mesh>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(mesh);
    mesh->Reset();
    mesh->PostLoadAwake(0);
    mesh->SetName("Strip");
    Ref<VexelEngine::Mesh> wrapper = WrapperOf<VexelEngine::Mesh>(mesh);
    ASSERT_TRUE(wrapper);
    Ref<zeptoc::TypedArray<VexelEngine::Vector3>> vertices =
        NewArrayOf<VexelEngine::Vector3>(zeptoc::ClassOf<VexelEngine::Vector3>::s_Class, 3);
    vertices->At(1) = VexelEngine::Vector3(1.0f, 0.0f, 0.0f);
    vertices->At(2) = VexelEngine::Vector3(0.0f, 1.0f, 0.0f);
    wrapper->set_vertices(vertices);
    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    wrapper->set_vertices(nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 0u);

    // The vertices are put back before reading is forbidden, so a null that slipped through would
    // show as a count of 0 instead of 3.
    wrapper->set_vertices(vertices);
    mesh->SetReadable(false);
    LogCapture log;
    wrapper->set_vertices(nullptr);
    wrapper->set_triangles(nullptr);
    EXPECT_TRUE(log.Contains("Not allowed to access vertices on mesh 'Strip'")) << log.Text();
    EXPECT_TRUE(log.Contains("Not allowed to access triangles on mesh 'Strip'")) << log.Text();
    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    DestroyObjectChecked(mesh, true);
    // The managed wrapper outlives the native mesh. Once the mesh is destroyed, a call through the
    // wrapper raises with an empty message.
    EXPECT_EQ(Raised([&] { wrapper->Clear(); }), "NullReferenceException: ");
}

TEST_F(PlayerScriptingInterfaceTest, ATextureThatCannotBeMadeLeavesNoObjectBehind)
{
    auto countTextures = []
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        FindObjectsOfType(Texture2D::kClassID, objects, false);
        return objects.size();
    };
    // Other textures may already be loaded, so the test compares with a count taken beforehand. A
    // width of 20000 is refused, and neither an extra texture nor a pointer in the managed object
    // may remain.
    const size_t before = countTextures();
    Ref<VexelEngine::Texture2D> refused = NewManaged<VexelEngine::Texture2D>();
    EXPECT_EQ(
        Raised([&] { VexelEngine::Texture2D::Internal_Create(refused.Get(), 20000, 4, 5, false, false, 0); }),
        "VexelException: Failed to create texture because of invalid parameters.");
    EXPECT_EQ(countTextures(), before);
    EXPECT_EQ(refused->m_CachedPtr, nullptr);

    Ref<VexelEngine::Texture2D> made = NewManaged<VexelEngine::Texture2D>();
    VexelEngine::Texture2D::Internal_Create(made.Get(), 8, 4, 5, true, true, 0);
    ASSERT_NE(made->m_CachedPtr, nullptr);
    EXPECT_EQ(made->get_width(), 8);
    EXPECT_EQ(made->get_height(), 4);
    EXPECT_EQ(static_cast<Texture2D*>(made->m_CachedPtr)->GetColorSpaceFlag(), 0);
}

TEST_F(PlayerScriptingInterfaceTest, AllCamerasFillTheCallersArrayAndRefuseOneTooShort)
{
    using VexelEngine::Camera;
    GameObject* first = CreateGameObjectWithComponents("First", "Transform", "Camera", nullptr);
    GameObject* second = CreateGameObjectWithComponents("Second", "Transform", "Camera", nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first scene may bring cameras of its own, so the count is asked for and the array sizes
    // are derived from it.
    const int32_t count = Camera::get_allCamerasCount();
    ASSERT_GE(count, 2);
    const zeptoc::Class* cameraClass = zeptoc::ClassOf<Camera>::s_Class;
    EXPECT_EQ(Raised([] { Camera::GetAllCameras(nullptr); }), "NullReferenceException: (null)");
    EXPECT_EQ(
        Raised([&] { Camera::GetAllCameras(NewArrayOf<Ref<Camera>>(cameraClass, count - 1)); }),
        "ArgumentException: Passed in array to fill with cameras is to small to hold the number of cameras. "
        "Use Camera.allCamerasCount to get the needed size.");
    // The array has two elements too many, and the last one is given a camera beforehand. With a
    // count of 2, elements 0 and 1 are filled and elements 2 and 3 must end up null, so the call
    // also clears what it does not use.
    Ref<zeptoc::TypedArray<Ref<Camera>>> cameras = NewArrayOf<Ref<Camera>>(cameraClass, count + 2);
    zeptoc::SetArrayReference(cameras.Get(), (uint32_t)count + 1,
                              WrapperOf<Camera>(first->QueryComponent<::Camera>()).Get());
    EXPECT_EQ(Camera::GetAllCameras(cameras), count);
    for (int32_t i = 0; i < count; ++i)
        EXPECT_TRUE(cameras->At(i)) << i;
    EXPECT_FALSE(cameras->At(count));
    EXPECT_FALSE(cameras->At(count + 1));

    // No collider in this scene: no hit, whatever the ray.
    Ref<Camera> camera = WrapperOf<Camera>(first->QueryComponent<::Camera>());
    VexelEngine::Ray ray(VexelEngine::Vector3(0, 0, 0), VexelEngine::Vector3(0, 0, 1));
    EXPECT_FALSE(camera->RaycastTry(&ray, 0.0f, -1));
    EXPECT_FALSE(camera->RaycastTry(&ray, 100.0f, -1));
}

TEST_F(PlayerScriptingInterfaceTest, ResourcesAreFoundByPathInAnyCaseAndByClass)
{
    ResourceManager* resources = GetResourceManager();
    ASSERT_NE(resources, nullptr);
    TextAsset* notes = VexelNew<TextAsset>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(notes);
    notes->Reset();
    notes->AssignScriptText("first line\nsecond");
    // The resource is stored under a lower-case path, and the request below uses mixed case. A
    // wrong class or an unknown path gives null, whereas a null type raises.
    resources->AddToContainer("texts/notes", PPtr<Object>(notes->GetInstanceID()));
    zeptoc::Object* textType = zeptoc::GetSystemTypeObject(zeptoc::ClassOf<VexelEngine::TextAsset>::s_Class);
    zeptoc::Object* meshType = zeptoc::GetSystemTypeObject(zeptoc::ClassOf<VexelEngine::Mesh>::s_Class);
    Ref<VexelEngine::Object> found =
        VexelEngine::Resources::Load(zeptoc::NewStringFromUtf8("Texts/NOTES"), textType);
    ASSERT_TRUE(found);
    EXPECT_EQ(Utf8(zeptoc::StaticRefCast<VexelEngine::TextAsset>(found)->get_text().Get()),
              "first line\nsecond");
    EXPECT_FALSE(VexelEngine::Resources::Load(zeptoc::NewStringFromUtf8("texts/notes"), meshType));
    EXPECT_FALSE(VexelEngine::Resources::Load(zeptoc::NewStringFromUtf8("texts/other"), textType));
    EXPECT_EQ(Raised([] { VexelEngine::Resources::Load(zeptoc::NewStringFromUtf8("texts/notes"), nullptr); }),
              "NullReferenceException: (null)");
}

TEST_F(PlayerScriptingInterfaceTest, OwnerRecordsAreReleasedOnceAndEventsStopWhenTheHandlersGo)
{
    Ref<VexelEngine::Gradient> gradient = NewManaged<VexelEngine::Gradient>();
    gradient->Construct();
    ASSERT_NE(gradient->m_Ptr, nullptr);
    gradient->Cleanup();
    EXPECT_EQ(gradient->m_Ptr, nullptr);
    // The first Cleanup released the record and cleared m_Ptr, so this repeated call has nothing
    // left to release and must pass quietly.
    gradient->Cleanup();

    Ref<VexelEngine::CullingGroup> group = NewManaged<VexelEngine::CullingGroup>();
    Ref<CullingListener> listener = NewManaged<CullingListener>();
    listener->m_Group = group;
    group->set_onStateChanged(
        zeptoc::NewDelegate<VexelEngine::StateChangedHandler, &CullingListener::OnEvent>(listener.Get()));
    const VexelEngine::CullingGroupEvent events[3] = {};
    gCullingEvents = 0;
    // The events go in as a plain address and a count. The handler removes itself during the first
    // of the three, so the sender has to look at the delegate again before each further event.
    VexelEngine::CullingGroup::SendEvents(group.Get(), (intptr_t)events, 3);
    EXPECT_EQ(gCullingEvents, 1);
    EXPECT_EQ(Raised([&] { VexelEngine::CullingGroup::SendEvents(nullptr, (intptr_t)events, 3); })
                  .rfind("NullReferenceException", 0),
              0u);
    listener->m_Group = nullptr;
    group->Dispose();
}

TEST_F(PlayerScriptingInterfaceTest, BoneWeightsCompareByTheOperatorWithinTheThresholdAndByEqualsExactly)
{
    VexelEngine::BoneWeight a{0.5f, 0.25f, 0.25f, 0.0f, 1, 2, 3, 4};
    VexelEngine::BoneWeight b = a;
    // Floats near 0.5 are about 6e-8 apart, so adding 1e-6 really changes the weight. The
    // operator's threshold accepts the difference, while Equals on the boxed value does not.
    b.m_Weight0 += 1e-6f;
    EXPECT_TRUE(VexelEngine::BoneWeight::AlmostEqual(a, b));
    EXPECT_FALSE(a.Equals(zeptoc::Box(b).Get()));
    EXPECT_TRUE(a.Equals(zeptoc::Box(a).Get()));
    // Starting again from a leaves the bone index as the sole difference. The threshold applies to
    // weights, so an index that is off by one makes the values unequal.
    b = a;
    b.m_BoneIndex3 = 5;
    EXPECT_TRUE(VexelEngine::BoneWeight::NotEqual(a, b));
    EXPECT_EQ(a.GetHashCode(), VexelEngine::BoneWeight(a).GetHashCode());
}
} // namespace PlayerScriptingInterfaceTesting
