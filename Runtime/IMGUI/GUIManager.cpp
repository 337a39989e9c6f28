/*
 * Runs the script GUI methods for input events and for repaints, through two hooks set in the
 * player loop. Each event goes through DoGUIEvent, which swaps in this manager's keyboard and
 * window state, runs a layout pass that also sorts the targets by depth, then delivers the real
 * event to targets and windows and swaps the state back. Scripts can destroy objects or change the
 * event at any call, so behaviours are held by instance ID and looked up again before use. A type
 * of used, written back to the caller, is what removes an event from the input queue.
 */
#include "Runtime/IMGUI/GUIManager.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIWindows.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
// Both objects live from Initialize to Cleanup. The GUIState points at the ID state but does not
// stand in for its owner, which is this file.
GUIManager* gGUIManager = nullptr;
GUIControlIDState* gIDState = nullptr;

// Gives null when the ID no longer resolves or belongs to another kind of object, so callers can
// use it as an existence check after running script code.
CodeBehaviour* BehaviourOf(int32_t instanceID)
{
    return dynamic_cast<CodeBehaviour*>(Object::IDToPointer(instanceID));
}

void CallStatic(ScriptingMethodHandle method)
{
    if (!method.IsValid())
        return;
    ScriptingInvocation invocation(method);
    invocation.AdjustArgumentCountToMethod();
    invocation.InvokeDiscardingException();
}
} // namespace

namespace GUIManagedCalls
{
void MakeMasterEventCurrent()
{
    if (const WellKnownManagedClasses* common = GetCommonScriptingClasses())
        CallStatic(common->m_Event_Internal_MakeMasterEventCurrent);
}

void SetMouseMoved()
{
    if (const WellKnownManagedClasses* common = GetCommonScriptingClasses())
        CallStatic(common->m_SendMouseEvents_SetMouseMoved);
}

void BeginGUI(int32_t skinMode, int32_t instanceID, int32_t layoutMode)
{
    // The class table or the method can be absent, and then the call is skipped without an error.
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common == nullptr || !common->m_GUIUtility_BeginGUI.IsValid())
        return;
    ScriptingInvocation invocation(common->m_GUIUtility_BeginGUI);
    invocation.Arguments().AddInt(skinMode);
    invocation.Arguments().AddInt(instanceID);
    invocation.Arguments().AddInt(layoutMode);
    invocation.m_LogContext = instanceID;
    invocation.InvokeDiscardingException();
}

void EndGUI(int32_t layoutMode)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common == nullptr || !common->m_GUIUtility_EndGUI.IsValid())
        return;
    ScriptingInvocation invocation(common->m_GUIUtility_EndGUI);
    invocation.Arguments().AddInt(layoutMode);
    invocation.InvokeDiscardingException();
}

// Returns true when the managed side accepts the exception as its own to finish, in which case
// CallWindowDelegate does not report it. A missing method counts as false, so the exception is
// still reported.
bool EndGUIFromException(ScriptingExceptionPtr exception)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common == nullptr || common->m_EngineImage == nullptr)
        return false;
    // Looked up each time: exceptions are rare and a cached method would outlive a runtime restart.
    const ScriptingMethodHandle method = Scripting::FindMethodInAssembly(common->m_EngineImage, "VexelEngine",
                                                                         "GUIUtility", "EndGUIFromException");
    if (!method.IsValid())
        return false;
    ScriptingInvocation invocation(method);
    invocation.Arguments().AddObject(reinterpret_cast<ScriptingObjectPtr>(exception));
    ScriptingExceptionPtr raised = nullptr;
    return invocation.InvokeReturningBool(&raised);
}

void CallWindowDelegate(ScriptingObjectPtr callback, int32_t windowID, ScriptingObjectPtr skin,
                        int32_t forceRect, float width, float height, ScriptingObjectPtr style)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common == nullptr || !common->m_GUI_CallWindowDelegate.IsValid())
        return;
    ScriptingInvocation invocation(common->m_GUI_CallWindowDelegate);
    invocation.Arguments().AddObject(callback);
    invocation.Arguments().AddInt(windowID);
    invocation.Arguments().AddObject(skin);
    invocation.Arguments().AddInt(forceRect);
    invocation.Arguments().AddFloat(width);
    invocation.Arguments().AddFloat(height);
    invocation.Arguments().AddObject(style);
    // Logging is off for the call because this function logs the exception itself, and only if the
    // exit-GUI check turns it down.
    invocation.m_LogException = false;
    const bool fatal = GetScriptExceptionsFatal();
    // The exception is offered to the exit-GUI check before anything else sees it.
    SetScriptExceptionsFatal(false);
    ScriptingExceptionPtr raised = nullptr;
    invocation.Invoke(&raised);
    // The caller's setting is put back before the check and the logging run, so it is restored on
    // every path out of here.
    SetScriptExceptionsFatal(fatal);
    if (raised != nullptr && !EndGUIFromException(raised))
    {
        LogScriptingException(raised, 0, core::string());
        // Makes up for the fatal setting that was off during the call: the exception ends up
        // treated as fatal after all, but only once it is known to be a real error.
        if (fatal)
            zeptoc::HandleUnhandledException(raised);
    }
}
} // namespace GUIManagedCalls

GUIManager* GUIManager::Get()
{
    // Null before Initialize and after Cleanup.
    return gGUIManager;
}

void GUIManager::Initialize()
{
    // A second call does nothing, so the existing state and hooks stay in place.
    if (gGUIManager != nullptr)
        return;
    gGUIManager = VexelNew<GUIManager>(kMemManager);
    gIDState = VexelNew<GUIControlIDState>(kMemManager);
    GUIState* state = VexelNew<GUIState>(kMemManager);
    // The ID state has to exist before this point, as the GUI state keeps a pointer to it.
    state->m_IDState = gIDState;
    GUIState::Set(state);
    GetPlayerLoopHooks().GUIEventsHook = &GUIManager::ProcessInputEvents;
    GetPlayerLoopHooks().GUIRepaintHook = &GUIManager::Repaint;
}

void GUIManager::Cleanup()
{
    // Each hook is cleared only if it still points here, so one set by other code is left alone.
    if (GetPlayerLoopHooks().GUIEventsHook == &GUIManager::ProcessInputEvents)
        GetPlayerLoopHooks().GUIEventsHook = nullptr;
    if (GetPlayerLoopHooks().GUIRepaintHook == &GUIManager::Repaint)
        GetPlayerLoopHooks().GUIRepaintHook = nullptr;
    if (GUIState* state = GUIState::Get())
    {
        // The global pointer is cleared before the delete so that GUIState::Get cannot hand out a
        // dead object. The ID state goes after the GUI state, which points at it.
        GUIState::Set(nullptr);
        VexelDelete(state, kMemManager);
    }
    VexelDelete(gIDState, kMemManager);
    gIDState = nullptr;
    VexelDelete(gGUIManager, kMemManager);
    gGUIManager = nullptr;
}

void GUIManager::AddGUIBehaviour(BehaviourListNode& node)
{
    // Taking the node out first means that adding a behaviour twice moves it to the end instead of
    // linking it twice. List order is the call order among equal depths.
    node.RemoveFromList();
    m_Behaviours.PushBack(node);
}

void GUIManager::ProcessInputEvents()
{
    GUIManager* manager = gGUIManager;
    if (manager == nullptr)
        return;
    GUIEventManager& queue = GetGUIEventManager();
    const int32_t count = queue.GetEventCount();
    if (count == 0)
        return;
    // Repaint reuses this event with only its type replaced. It is stored before mouse moves are
    // skipped below, so a move updates it too.
    manager->m_LastEvent = queue.GetEvent(count - 1);
    // A GUI method may pop queued events: walk a copy and remove used events by identity afterwards.
    struct Pending
    {
        InputEvent event;
        // Removing an entry moves the others, so an entry is found again by its serial, not its place.
        uint64_t serial;
        bool used;
    };
    core::vector<Pending, kMemTempAlloc> pending;
    pending.reserve((size_t)count);
    for (int32_t i = 0; i < count; ++i)
        pending.push_back(Pending{queue.GetEvent(i), queue.GetEventSerial(i), false});
    for (Pending& entry : pending)
    {
        // DoGUIEvent writes the resulting type back into its argument, so it works on a copy.
        InputEvent event = entry.event;
        // Mouse moves are not sent to GUI methods and are not marked used, so this function leaves
        // them in the queue.
        if (event.type == kGUIMouseMove)
            continue;
        if (event.type == kGUIMouseDown || event.type == kGUIMouseUp || event.type == kGUIKeyDown)
        {
            if (TimeManager* time = GetTimeManagerPtr())
                manager->m_LastInputTime = (float)time->GetRealtimeSinceStart();
        }
        manager->DoGUIEvent(event, true);
        entry.used = event.type == kGUIUsed;
        // If the current manager changed during the event, stop here: this pointer may be dead,
        // and the remaining events are not delivered through it.
        if (gGUIManager != manager)
            return;
    }
    // The queue now holds what scripts left of it; a used event still in it goes.
    for (const Pending& entry : pending)
    {
        if (entry.used)
            queue.RemoveEventWithSerial(entry.serial);
    }
}

void GUIManager::Repaint()
{
    GUIManager* manager = gGUIManager;
    if (manager == nullptr)
        return;
    InputEvent event = manager->m_LastEvent;
    event.type = kGUIRepaint;
    manager->DoGUIEvent(event, false);
}

// Exchanges the live values with the saved ones, so a second call undoes the first. Each path in
// DoGUIEvent that swaps in must swap out again before returning, or the next event would run with
// the wrong set.
void GUIManager::SwapKeyboardState(GUIState& state)
{
    std::swap(state.m_KeyboardControl, m_SavedKeyboardControl);
    std::swap(state.m_WindowFocus, m_SavedWindowFocus);
    std::swap(state.m_WindowState, m_SavedWindowState);
    void* named = state.m_NamedControls;
    state.m_NamedControls = static_cast<decltype(state.m_NamedControls)>(m_SavedNamedControls);
    m_SavedNamedControls = named;
}

void GUIManager::ReleaseWindowCallbacks()
{
    if (GUIState* state = GUIState::Get())
    {
        if (state->m_WindowState != nullptr)
            state->m_WindowState->ReleaseCallbacks();
    }
    // The live and the saved window state are both covered, so it does not matter which of them is
    // swapped in.
    if (m_SavedWindowState != nullptr)
        m_SavedWindowState->ReleaseCallbacks();
}

namespace
{
// False means either that the behaviour is gone or that its GUI method did not use the event;
// callers treat the two alike.
bool CallTarget(int32_t instanceID, int32_t layoutMode)
{
    CodeBehaviour* behaviour = BehaviourOf(instanceID);
    return behaviour != nullptr && behaviour->DoGUI(layoutMode, 0);
}
} // namespace

// The event is both input and output: on the full path its type is overwritten with what the
// scripts left, which ProcessInputEvents then reads.
void GUIManager::DoGUIEvent(InputEvent& event, bool /*isInput: the type decides*/)
{
    GUIState* statePtr = GUIState::Get();
    if (statePtr == nullptr)
        return;
    GUIState& state = *statePtr;
    GUIManagedCalls::MakeMasterEventCurrent();
    state.SetEvent(event);
    SwapKeyboardState(state);
    state.m_PixelsPerPoint = 1.0f;

    // With no behaviours registered there is nothing to call, but the swap must still be undone
    // and the mouse flag cleared. The caller's event type stays as it was.
    if (m_Behaviours.IsEmpty())
    {
        SwapKeyboardState(state);
        ReleaseWindowCallbacks();
        m_MouseUsed = false;
        return;
    }

    // Instance IDs only: GUI methods may destroy any behaviour, this one included.
    dynamic_array<int32_t> registered(kMemTempAlloc);
    m_Behaviours.ForEach(
        [&registered](const BehaviourListNode& node)
        {
            if (node.m_Behaviour != nullptr)
                registered.push_back(node.m_Behaviour->GetInstanceID());
        });
    dynamic_array<int32_t> layoutTargets(kMemTempAlloc);
    bool usedEarly = false;
    for (int32_t id : registered)
    {
        // Looked up again for each ID, since a GUI method called earlier in this loop may have
        // destroyed it.
        CodeBehaviour* behaviour = BehaviourOf(id);
        if (behaviour == nullptr)
            continue;
        // Behaviours that use layout wait for the sorted pass below. The others are called right
        // here in list order with layout mode 0, and the calls stop after the first that reports
        // the event as used.
        if (behaviour->GetUseGUILayout())
            layoutTargets.push_back(id);
        else if (!usedEarly && CallTarget(id, 0))
            usedEarly = true;
    }

    m_Targets.clear();
    if (!layoutTargets.empty())
    {
        InputEvent& current = state.GetCurrentEvent();
        const int32_t savedType = current.type;
        // The same event object is passed through the layout pass under another type, and its real
        // type is restored before delivery.
        current.type = kGUILayout;
        GUIWindowState* windows = state.m_WindowState;
        if (windows != nullptr)
            windows->HandleEvent(state, true);
        for (int32_t id : layoutTargets)
        {
            if (BehaviourOf(id) == nullptr)
                continue;
            CallTarget(id, 1);
            // The depth key is read straight after the call, so it is the value in force when that
            // GUI method returned.
            m_Targets.push_back(Target{state.m_DepthKey, id});
        }
        if (state.m_WindowState != nullptr)
            state.m_WindowState->LayoutWindows(state);
        // Ascending order serves input, which goes through the list forwards; repaint goes through
        // it backwards, so the first to get input is drawn last, on top. The stable sort keeps
        // list order among equal depths.
        std::stable_sort(m_Targets.begin(), m_Targets.end(),
                         [](const Target& a, const Target& b) { return a.depth < b.depth; });
        state.GetCurrentEvent().type = savedType;
    }

    // Kept in a local because delivery can change the event's type to used, while the steps after
    // it still need to know what kind of event it was.
    const int32_t type = state.GetCurrentEvent().type;
    bool used = usedEarly;
    if (type == kGUIRepaint)
    {
        // A repaint ends the period in which an earlier press or release counts as used by the
        // GUI.
        state.m_MouseUsed = 0;
        m_MouseUsed = false;
        GUIWindowState* windows = state.m_WindowState;
        if (windows != nullptr)
            windows->HandleEvent(state, false);
        // Windows draw right after the last target whose depth key is at least 1.
        int32_t windowsAfter = -1;
        for (size_t i = 0; i < m_Targets.size(); ++i)
        {
            if (m_Targets[i].depth >= 1)
            {
                // With depths 0, 1 and 2 this is index 1, so the backward loop calls depth 2,
                // depth 1, then the windows, then depth 0.
                windowsAfter = (int32_t)i;
                break;
            }
        }
        bool windowsDrawn = false;
        for (int32_t i = (int32_t)m_Targets.size() - 1; i >= 0; --i)
        {
            CallTarget(m_Targets[(size_t)i].instanceID, 1);
            if (i == windowsAfter && state.m_WindowState != nullptr)
            {
                state.m_WindowState->RepaintWindows(state);
                windowsDrawn = true;
            }
        }
        // Covers the case where every target has a depth below 1: the windows are drawn after all
        // of them, unless a modal window is open.
        if (!windowsDrawn && state.m_WindowState != nullptr && !m_Targets.empty() &&
            state.m_WindowState->GetModal() == nullptr)
            state.m_WindowState->RepaintWindows(state);
        // The modal window is drawn last so that it lies over all targets.
        if (state.m_WindowState != nullptr && state.m_WindowState->GetModal() != nullptr)
            state.m_WindowState->RepaintModal(state);
    }
    else if (!used)
    {
        state.m_MouseUsed = m_MouseUsed ? 1 : 0;
        size_t windowsBefore = m_Targets.empty() ? 0 : m_Targets.size() - 1;
        for (size_t i = 0; i < m_Targets.size(); ++i)
        {
            if (m_Targets[i].depth >= 1)
            {
                // The mirror of the repaint order: with depths 0, 1 and 2 the event goes to depth
                // 0, then the windows, then depths 1 and 2.
                windowsBefore = i;
                break;
            }
        }
        // An open modal window puts the windows ahead of every target, so they get the first
        // chance to take the event.
        if (state.m_WindowState != nullptr && state.m_WindowState->GetModal() != nullptr)
            windowsBefore = 0;
        for (size_t i = 0; i < m_Targets.size() && !used; ++i)
        {
            if (i == windowsBefore && state.m_WindowState != nullptr)
            {
                used = state.m_WindowState->HandleEvent(state, false);
                if (used)
                    break;
            }
            used = CallTarget(m_Targets[i].instanceID, 1);
        }
        // A press that nothing used clears the keyboard focus. The type is checked again because a
        // script may have changed it even though the call reported false.
        if (!used && state.GetCurrentEvent().type == kGUIMouseDown)
            state.m_KeyboardControl = 0;
        // Uses the type from before delivery, as a press that was used no longer has it. The flag
        // is only added to, so a later unused release does not clear an earlier used press.
        if (type == kGUIMouseDown || type == kGUIMouseUp)
            state.m_MouseUsed |= used ? 1 : 0;
    }

    if (type == kGUIKeyDown && !used && !m_Targets.empty())
    {
        const uint16_t character = state.GetCurrentEvent().character;
        // Character 9 is Tab in ASCII. Focus moves only if no target or window used the key first.
        if (character == 9 || character == 25)
        {
            dynamic_array<ObjectGUIState*> lists(kMemTempAlloc);
            GUIWindow* focused =
                state.m_WindowState != nullptr ? state.m_WindowState->GetFocusedWindow() : nullptr;
            // A focused window keeps the focus cycle to its own controls. Otherwise the controls
            // of all living targets form one cycle, in depth order.
            if (focused != nullptr)
                lists.push_back(&focused->m_IDs);
            else
            {
                for (const Target& target : m_Targets)
                {
                    if (CodeBehaviour* behaviour = BehaviourOf(target.instanceID))
                        lists.push_back(&behaviour->GetGUIState());
                }
            }
            const bool backward = (state.GetCurrentEvent().modifiers & 1) != 0;
            state.CycleKeyboardFocus(lists.data(), lists.size(), !backward);
        }
    }

    // From here on the live values are the ones from before the event, and any focus change made
    // above is stored in this manager for the next event.
    SwapKeyboardState(state);
    ReleaseWindowCallbacks();
    // Carried over to the next input event, where it seeds the state's flag, until a repaint
    // clears it.
    m_MouseUsed = state.m_MouseUsed != 0;
    if (m_MouseUsed)
        GUIManagedCalls::SetMouseMoved();
    event.type = state.GetCurrentEvent().type;
}
