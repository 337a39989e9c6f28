#pragma once
// Turns the frame's queued GUI events and one repaint into calls of the registered behaviours' GUI
// methods: a layout pass, then the event front to back (or the repaint back to front) by depth.
// Behaviours are held by instance ID across script calls, so one destroyed meanwhile is skipped.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/Behaviours/BehaviourListNode.h"
#include "Runtime/Objects/Input/GUIEventManager.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class GUIState;
class GUIWindowState;

class GUIManager
{
public:
    struct Target
    {
        int32_t depth;
        int32_t instanceID;
    };

    // Creates the manager and the GUI state and sets the player loop's GUI hooks.
    static void Initialize();
    static void Cleanup();
    static GUIManager* Get();

    void AddGUIBehaviour(BehaviourListNode& node);
    size_t GetBehaviourCount() const { return m_Behaviours.GetSize(); }

    // The player loop's hooks.
    static void ProcessInputEvents();
    static void Repaint();

    // One event through every GUI behaviour; the event takes the type it ended with.
    void DoGUIEvent(InputEvent& event, bool isInput);

    const dynamic_array<Target>& GetTargets() const { return m_Targets; }
    bool GetMouseUsed() const { return m_MouseUsed; }
    float GetLastInputTime() const { return m_LastInputTime; }
    const InputEvent& GetLastEvent() const { return m_LastEvent; }

private:
    void SwapKeyboardState(GUIState& state);
    void ReleaseWindowCallbacks();

    BehaviourList m_Behaviours;
    bool m_MouseUsed = false;
    dynamic_array<Target> m_Targets{kMemPoolAlloc};
    float m_LastInputTime = 0.0f;
    InputEvent m_LastEvent;
    // The keyboard state lives here between events and in the GUI state during one.
    int32_t m_SavedKeyboardControl = 0;
    int32_t m_SavedWindowFocus = 1;
    GUIWindowState* m_SavedWindowState = nullptr;
    void* m_SavedNamedControls = nullptr;
};

// Calls the managed side around one GUI call; each is skipped when the managed method is missing.
namespace GUIManagedCalls
{
void MakeMasterEventCurrent();
void SetMouseMoved();
void BeginGUI(int32_t skinMode, int32_t instanceID, int32_t layoutMode);
void EndGUI(int32_t layoutMode);
// True when the managed side handled the exception (the exit-GUI request).
bool EndGUIFromException(ScriptingExceptionPtr exception);
// Runs a window body; its exception is offered to EndGUIFromException and logged unless handled.
void CallWindowDelegate(ScriptingObjectPtr callback, int32_t windowID, ScriptingObjectPtr skin,
                        int32_t forceRect, float width, float height, ScriptingObjectPtr style);
} // namespace GUIManagedCalls
