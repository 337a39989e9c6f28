// The immediate-mode GUI in a started player: behaviours with OnGUI are registered with the GUI
// module, see a layout pass before each event and the repaint of every frame, and survive GUI
// methods that destroy other behaviours, take events out of the queue or throw.
#include <string>
#include <vector>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Input/GUIEventManager.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ComponentQueries.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;

namespace
{
// The value that ReadGUIClock hands to the time manager. SetUp sets it to 1000 and no test moves
// it on, so no time passes between the passes of a test.
double gGUIClock = 0.0;
double ReadGUIClock()
{
    return gGUIClock;
}

// One OnGUI call. The type is the one the event had when the script was entered, so a later Use()
// in the same call doesn't change the record.
struct GUICall
{
    std::string name;
    int32_t type;
};
// The log outlives a test, so SetUp empties it; tests also clear it between two passes to look at
// the second alone.
std::vector<GUICall>& GUICalls()
{
    static std::vector<GUICall> calls;
    return calls;
}

// What the next GUI call of a script does besides recording itself.
struct GUIAction
{
    // Name of the game object whose script acts; the others only record their calls.
    std::string who;
    // Event type to act on; -1 means any type, the layout passes included.
    int32_t onType = -1;
    // Works once: OnGUI resets it before it destroys the target. The other fields stay in force
    // until SetUp assigns a fresh action.
    GameObject* destroy = nullptr;
    bool popAll = false;
    bool use = false;
    bool pushClip = false;
    bool raise = false;
    bool controls = false;
};
GUIAction gAction;
// IDs of the two controls from the latest pass of the acting script; each pass overwrites them.
int32_t gControls[2] = {0, 0};
int32_t gSeenKeyboardControl = -1;

struct GUIScript : VexelEngine::CodeBehaviour
{
    // Records the call first and acts afterwards, so a call that throws or destroys something is
    // still in the log.
    void OnGUI()
    {
        ::CodeBehaviour& native = *static_cast<::CodeBehaviour*>(m_CachedPtr);
        GUIState& state = *GUIState::Get();
        const int32_t type = state.GetCurrentEvent().type;
        const std::string name = native.GetGameObject()->GetName();
        GUICalls().push_back(GUICall{name, type});
        // This runs before the type filter, because the controls have to be declared in every
        // pass, layout as well as repaint. The keyboard control is read before the IDs are taken,
        // so it is the value that the pass started with.
        if (gAction.controls && gAction.who == name)
        {
            gSeenKeyboardControl = state.m_KeyboardControl;
            // Both controls pass the same hint and focus type, so only the order of the calls
            // tells them apart.
            gControls[0] = state.GetControlID(1, kGUIFocusKeyboard);
            gControls[1] = state.GetControlID(1, kGUIFocusKeyboard);
        }
        if (gAction.who != name || (gAction.onType != -1 && gAction.onType != type))
            return;
        if (gAction.destroy != nullptr)
        {
            // The target is cleared first, so that a later call with a matching event doesn't
            // destroy the same object again.
            GameObject* target = gAction.destroy;
            gAction.destroy = nullptr;
            DestroyObjectChecked(target, false);
        }
        // Empties the queue while the GUI module is still handing out the events of this frame.
        if (gAction.popAll)
        {
            InputEvent taken;
            while (GetGUIEventManager().PopEvent(taken))
            {
            }
        }
        if (gAction.use)
            state.GetCurrentEvent().Use();
        // Nothing here pops this clip; whoever called the script has to unwind it.
        if (gAction.pushClip)
            state.m_Clip.Push(state, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
        // Comes last, since the exception leaves the method and would cut off the other actions.
        if (gAction.raise)
            zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException, "the GUI broke");
    }
};

// Has to run before AddGUIScript, which looks the managed class up through ClassOf<GUIScript>.
void RegisterGUIScripts()
{
    zeptoc::Image* image = zeptoc::CreateImage("GUITests.dll");
    zeptoc::ClassBuilder<GUIScript, VexelEngine::CodeBehaviour>(image, "GUITests", "GUIScript")
        .Method<&GUIScript::OnGUI>("OnGUI");
}

InputEvent MakeEvent(int32_t type, float x = 5.0f, float y = 5.0f)
{
    InputEvent event;
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    return event;
}

class PlayerIMGUITest : public PlayerEngineFixture
{
protected:
    // The engine starts first, then gets the recording device and only then sets up its graphics.
    // Script exceptions are made non-fatal so that a throwing OnGUI can be tested, and the queue
    // is emptied last so that each test starts without events.
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        GUICalls().clear();
        gAction = GUIAction();
        gControls[0] = gControls[1] = 0;
        gSeenKeyboardControl = -1;
        gGUIClock = 1000.0;
        SetTimeManagerClockSource(&ReadGUIClock);
        SetScriptExceptionsFatal(false);
        ASSERT_TRUE(StartEngine(Folders().game));
        SetGfxDevice(&m_Device);
        ASSERT_TRUE(PlayerInitEngineGraphics());
        LoadFirstScene();
        RegisterGUIScripts();
        ASSERT_NE(GUIManager::Get(), nullptr);
        GetGUIEventManager().Clear();
    }
    // The base class tears down while the device and the clock are still installed. The device
    // pointer is dropped afterwards, before m_Device itself is destroyed with the fixture.
    void TearDown() override
    {
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
        SetTimeManagerClockSource(nullptr);
        SetScriptExceptionsFatal(true);
    }

    // Adds the script by its managed type, as a script would, and returns the host so that a test
    // can destroy it.
    GameObject* AddGUIScript(const char* name)
    {
        GameObject* host = CreateGameObjectWithName(name);
        ScriptingObjectPtr wrapper = AddComponentByManagedType(
            host, ToScripting(zeptoc::GetSystemTypeObject(zeptoc::ClassOf<GUIScript>::s_Class)));
        EXPECT_NE(wrapper, nullptr);
        return host;
    }
    // The frame's queued events through the GUI module, as the player loop's hook runs them.
    static void ProcessEvents() { GetPlayerLoopHooks().GUIEventsHook(); }
    // Names of the scripts that saw this event type, in the order of their calls, so comparing the
    // result checks order and number together.
    static std::vector<std::string> CallsOf(int32_t type)
    {
        std::vector<std::string> names;
        for (const GUICall& call : GUICalls())
        {
            if (call.type == type)
                names.push_back(call.name);
        }
        return names;
    }

    RecordingGfxDevice m_Device;
};

// Runs the event hook and the repaint hook separately. Layout and mouse events go First, Second;
// only the repaint itself is reversed.
TEST_F(PlayerIMGUITest, EveryEventHasALayoutPassAndRepaintRunsBackToFront)
{
    AddGUIScript("First");
    AddGUIScript("Second");
    EXPECT_EQ(GUIManager::Get()->GetBehaviourCount(), 2u);
    GetGUIEventManager().QueueEvent(MakeEvent(kGUIMouseDown));
    ProcessEvents();
    EXPECT_EQ(CallsOf(kGUILayout), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(CallsOf(kGUIMouseDown), (std::vector<std::string>{"First", "Second"}));
    GUICalls().clear();
    GetPlayerLoopHooks().GUIRepaintHook();
    EXPECT_EQ(CallsOf(kGUILayout), (std::vector<std::string>{"First", "Second"}));
    // Equal depth keys keep their order; the repaint goes from the last to the first.
    EXPECT_EQ(CallsOf(kGUIRepaint), (std::vector<std::string>{"Second", "First"}));
}

// The victim stands between the other two, so it is destroyed just before its own turn in the same
// pass. It must be missing there, in the next repaint and in the manager's count.
TEST_F(PlayerIMGUITest, ABehaviourDestroyedByAnotherGUIMethodIsSkipped)
{
    AddGUIScript("Killer");
    GameObject* victim = AddGUIScript("Victim");
    AddGUIScript("Witness");
    gAction.who = "Killer";
    gAction.onType = kGUIMouseDown;
    gAction.destroy = victim;
    GetGUIEventManager().QueueEvent(MakeEvent(kGUIMouseDown));
    ProcessEvents();
    EXPECT_EQ(CallsOf(kGUIMouseDown), (std::vector<std::string>{"Killer", "Witness"}));
    GUICalls().clear();
    GetPlayerLoopHooks().GUIRepaintHook();
    EXPECT_EQ(CallsOf(kGUIRepaint), (std::vector<std::string>{"Witness", "Killer"}));
    EXPECT_EQ(GUIManager::Get()->GetBehaviourCount(), 2u);
}

// The script drains the queue during the first of three events and then marks that event used,
// although its entry is no longer in the queue.
TEST_F(PlayerIMGUITest, PoppingTheQueueFromAGUIMethodLeavesTheFrameSound)
{
    AddGUIScript("Reader");
    gAction.who = "Reader";
    gAction.onType = kGUIMouseDown;
    gAction.popAll = true;
    gAction.use = true;
    for (int32_t type : {kGUIMouseDown, kGUIKeyDown, kGUIMouseUp})
        GetGUIEventManager().QueueEvent(MakeEvent(type));
    ProcessEvents();
    // The frame's events were taken at its start: each still reached the script.
    EXPECT_EQ(CallsOf(kGUIMouseDown).size(), 1u);
    EXPECT_EQ(CallsOf(kGUIKeyDown).size(), 1u);
    EXPECT_EQ(CallsOf(kGUIMouseUp).size(), 1u);
    EXPECT_EQ(GetGUIEventManager().GetEventCount(), 0);
}

TEST_F(PlayerIMGUITest, OnlyUsedEventsLeaveTheQueue)
{
    AddGUIScript("User");
    gAction.who = "User";
    gAction.onType = kGUIKeyDown;
    gAction.use = true;
    for (int32_t type : {kGUIMouseDown, kGUIKeyDown, kGUIMouseUp})
        GetGUIEventManager().QueueEvent(MakeEvent(type));
    ProcessEvents();
    // An assertion rather than an expectation, since the next lines read entries 0 and 1.
    ASSERT_EQ(GetGUIEventManager().GetEventCount(), 2);
    EXPECT_EQ(GetGUIEventManager().GetEvent(0).type, kGUIMouseDown);
    EXPECT_EQ(GetGUIEventManager().GetEvent(1).type, kGUIMouseUp);
}

// Removing one used event moves the entries after it; each later used event still goes.
TEST_F(PlayerIMGUITest, EveryUsedEventLeavesTheQueueWhereverItStands)
{
    AddGUIScript("Keys");
    gAction.who = "Keys";
    gAction.onType = kGUIKeyDown;
    gAction.use = true;
    // The key events stand at 2, 3 and 4. Once entry 2 is removed, the next key event is at 2 and
    // no longer at 3, so removal by the old positions would miss it.
    GetGUIEventManager().QueueEvent(MakeEvent(kGUIMouseDown));
    GetGUIEventManager().QueueEvent(MakeEvent(kGUIMouseUp));
    for (uint16_t key : {uint16_t('a'), uint16_t('b'), uint16_t('c')})
    {
        InputEvent event = MakeEvent(kGUIKeyDown);
        event.character = key;
        event.keyCode = key;
        GetGUIEventManager().QueueEvent(event);
    }
    ProcessEvents();
    EXPECT_EQ(CallsOf(kGUIKeyDown).size(), 3u);
    ASSERT_EQ(GetGUIEventManager().GetEventCount(), 2);
    EXPECT_EQ(GetGUIEventManager().GetEvent(0).type, kGUIMouseDown);
    EXPECT_EQ(GetGUIEventManager().GetEvent(1).type, kGUIMouseUp);
}

TEST_F(PlayerIMGUITest, AThrowingGUIMethodIsLoggedAndUnwindsTheClipAndDepth)
{
    AddGUIScript("Thrower");
    AddGUIScript("After");
    gAction.who = "Thrower";
    // Limited to the repaint, so the layout pass before it completes normally.
    gAction.onType = kGUIRepaint;
    gAction.pushClip = true;
    gAction.raise = true;
    // Taken before the pass, to show that the exception leaves the depth where it was.
    const int32_t depth = GUIState::Get()->m_GUIDepth;
    LogCapture log;
    GetPlayerLoopHooks().GUIRepaintHook();
    EXPECT_TRUE(log.Contains("the GUI broke")) << log.Text();
    EXPECT_EQ(GUIState::Get()->m_Clip.GetCount(), 0u);
    EXPECT_EQ(GUIState::Get()->m_GUIDepth, depth);
    // The pass goes on with the other behaviour.
    EXPECT_EQ(CallsOf(kGUIRepaint), (std::vector<std::string>{"After", "Thrower"}));
}

TEST_F(PlayerIMGUITest, TabMovesTheKeyboardControlAndAnUnusedMouseDownClearsIt)
{
    AddGUIScript("Form");
    gAction.who = "Form";
    gAction.controls = true;
    // Sends one event through a whole frame and returns the keyboard control that the closing
    // repaint saw. Unused events stay queued, so the queue is cleared or the next press would
    // deliver them again.
    auto press = [](InputEvent event)
    {
        GetGUIEventManager().QueueEvent(event);
        ProcessEvents();
        GetGUIEventManager().Clear();
        GetPlayerLoopHooks().GUIRepaintHook();
        return gSeenKeyboardControl;
    };
    InputEvent tab = MakeEvent(kGUIKeyDown);
    tab.character = 9;
    // This press is there to fill gControls; the IDs are 0 until the script has run once.
    press(MakeEvent(kGUIMouseUp));
    ASSERT_NE(gControls[0], 0);
    ASSERT_NE(gControls[0], gControls[1]);
    // Tab goes from no control to the first, then to the second, and from there round to the first
    // again.
    EXPECT_EQ(press(tab), gControls[0]);
    EXPECT_EQ(press(tab), gControls[1]);
    EXPECT_EQ(press(tab), gControls[0]);
    InputEvent back = tab;
    // With this modifier Tab goes backwards: from the first control it wraps round to the second.
    back.modifiers = 1;
    EXPECT_EQ(press(back), gControls[1]);
    // A mouse-up leaves the keyboard control alone; only the mouse-down that no control uses
    // resets it to 0.
    EXPECT_EQ(press(MakeEvent(kGUIMouseUp)), gControls[1]);
    EXPECT_EQ(press(MakeEvent(kGUIMouseDown)), 0);
}
} // namespace
