/*
 * Keeps the GUI windows of one state object, routes input events to them and runs their managed
 * callbacks. The list is ordered front to back, so hit tests walk it forwards and painting walks
 * it backwards. HandleEvent picks the target, SendToWindow runs it, and GUIWindow::OnGUI sets up
 * colours, clip and control IDs around the callback. A layout event marks the windows unused, and
 * LayoutWindows later deletes those still unmarked, so windows have to be declared again in
 * between. A modal window takes input ahead of the others.
 */
#include "Runtime/IMGUI/GUIWindows.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
void FreeHandle(ScriptingGCHandle& handle)
{
    if (handle != 0)
        Scripting::FreeGCHandle(handle);
    // Clearing the handle makes a second release harmless; GUIWindowState::ReleaseCallbacks may
    // run long before the destructor releases again.
    handle = 0;
}

const ScriptGUIStyle* StyleOf(ScriptingGCHandle handle)
{
    if (handle == 0)
        return nullptr;
    return InternalCalls::RecordOf<ScriptGUIStyle>(ToManaged(Scripting::GetGCHandleTarget(handle)));
}

// The window's own ID list and depth, without the colour reset of a behaviour's call.
struct WindowCallScope
{
    GUIState& state;
    ObjectGUIState* savedIDs;
    ColorRGBA color, background, content;
    int32_t enabled;
    Matrix4x4f matrix;

    WindowCallScope(GUIState& s, GUIWindow& window)
        : state(s), savedIDs(s.m_CurrentIDs), color(s.m_Color), background(s.m_BackgroundColor),
          content(s.m_ContentColor), enabled(s.m_Enabled), matrix(s.m_Clip.GetMatrix())
    {
        s.m_Color = window.m_Color;
        s.m_BackgroundColor = window.m_BackgroundColor;
        s.m_ContentColor = window.m_ContentColor;
        s.m_Enabled = window.m_Enabled;
        s.m_Clip.SetMatrix(s, window.m_Matrix);
    }
    ~WindowCallScope()
    {
        state.m_CurrentIDs = savedIDs;
        state.m_Color = color;
        state.m_BackgroundColor = background;
        state.m_ContentColor = content;
        state.m_Enabled = enabled;
        state.m_Clip.SetMatrix(state, matrix);
    }
};
} // namespace

GUIWindow::~GUIWindow()
{
    ReleaseCallbacks();
}

void GUIWindow::ReleaseCallbacks()
{
    FreeHandle(m_Callback);
    FreeHandle(m_Skin);
    FreeHandle(m_Style);
}

void GUIWindow::OnGUI(GUIState& state, bool focused)
{
    WindowCallScope scope(state, *this);
    const Vector2f mouse = state.GetCurrentEvent().mousePosition;
    const bool inside = GUIRectContains(m_Position, mouse);
    if (state.GetCurrentEvent().type == kGUIRepaint)
    {
        // Claims the mouse for the whole window area, not just for the controls inside it.
        if (inside)
            state.m_MouseUsed = 1;
        if (const ScriptGUIStyle* style = StyleOf(m_Style))
        {
            GUIContent title;
            title.text.AssignFromScriptingString(m_Title.GetData(), m_Title.GetLength());
            GUIStyle::Draw(*style, state, m_Position, title, inside, false, focused, false);
        }
    }
    // The hit test and background above use m_Position in the enclosing coordinates, so they have
    // to come before this push.
    state.m_Clip.Push(state, m_Position, Vector2f(0.0f, 0.0f), Vector2f(0.0f, 0.0f), false);
    state.m_CurrentIDs = &m_IDs;
    m_IDs.m_TabState = 1;
    // The ID list belongs to the window and persists, but its cursor restarts for every event the
    // callback handles.
    m_IDs.m_Cursor = 0;
    ++state.m_GUIDepth;
    const ScriptingObjectPtr callback = m_Callback != 0 ? Scripting::GetGCHandleTarget(m_Callback) : nullptr;
    const ScriptingObjectPtr skin = m_Skin != 0 ? Scripting::GetGCHandleTarget(m_Skin) : nullptr;
    const ScriptingObjectPtr style = m_Style != 0 ? Scripting::GetGCHandleTarget(m_Style) : nullptr;
    GUIManagedCalls::CallWindowDelegate(callback, m_ID, skin, m_ForceRect, m_Position.width,
                                        m_Position.height, style);
    --state.m_GUIDepth;
    // The check keeps the bottom clip entry in place if the callback has left the stack shorter
    // than expected.
    if (state.m_Clip.GetCount() > 1)
        state.m_Clip.Pop(state);
}

GUIWindowState::~GUIWindowState()
{
    for (GUIWindow* window : m_Windows)
        VexelDelete(window, kMemManager);
    // The modal window may also be in the list, where the loop has already deleted it; only its
    // address is compared, to avoid deleting it twice.
    if (m_Modal != nullptr && std::find(m_Windows.begin(), m_Windows.end(), m_Modal) == m_Windows.end())
        VexelDelete(m_Modal, kMemManager);
}

// Takes ownership. A window with the same ID is deleted and its slot reused, so old pointers to it
// become invalid; the argument must therefore be a new object, not one already listed. An unknown
// ID goes to the back: with three windows present it gets depth 3.
GUIWindow* GUIWindowState::AddWindow(GUIWindow* window)
{
    for (GUIWindow*& existing : m_Windows)
    {
        if (existing->m_ID == window->m_ID)
        {
            VexelDelete(existing, kMemManager);
            existing = window;
            return window;
        }
    }
    window->m_Depth = (int32_t)m_Windows.size();
    m_Windows.push_back(window);
    return window;
}

GUIWindow* GUIWindowState::GetWindow(int32_t id)
{
    for (GUIWindow* window : m_Windows)
    {
        if (window->m_ID == id)
            return window;
    }
    return m_Modal != nullptr && m_Modal->m_ID == id ? m_Modal : nullptr;
}

GUIWindow* GUIWindowState::GetFocusedWindow()
{
    // An ID of -1 stands for no focus.
    return m_FocusedWindow != -1 ? GetWindow(m_FocusedWindow) : nullptr;
}

GUIWindow* GUIWindowState::FindWindowUnderMouse(GUIState& state)
{
    const Vector2f mouse = state.m_Clip.GetAbsoluteMousePosition();
    auto contains = [&mouse](GUIWindow& window)
    {
        Matrix4x4f inverse;
        // The mouse is taken back through the window's own matrix so that rotated or scaled
        // windows compare against their plain rectangle. A matrix without an inverse can never be
        // hit.
        if (!InvertMatrix4x4Full(&window.m_Matrix, &inverse))
            return false;
        const Vector3f mapped = inverse.MultiplyPoint3(Vector3f(mouse.x, mouse.y, 0.0f));
        return GUIRectContains(window.m_Position, Vector2f(mapped.x, mapped.y));
    };
    // The focused window is tried first, and after it the list from front to back.
    if (GUIWindow* focused = GetFocusedWindow(); focused != nullptr && contains(*focused))
        return focused;
    for (GUIWindow* window : m_Windows)
    {
        if (contains(*window))
            return window;
    }
    return nullptr;
}

void GUIWindowState::SortByDepth()
{
    // The stable sort keeps equal depths in their present order. Renumbering closes the gaps:
    // depths 0, 1 and -1 put the third window first, and all three become 0, 1, 2.
    std::stable_sort(m_Windows.begin(), m_Windows.end(),
                     [](const GUIWindow* a, const GUIWindow* b) { return a->m_Depth < b->m_Depth; });
    for (size_t i = 0; i < m_Windows.size(); ++i)
        m_Windows[i]->m_Depth = (int32_t)i;
}

void GUIWindowState::BringToFront(int32_t id)
{
    if (GUIWindow* window = GetWindow(id))
    {
        window->m_Depth = -1;
        SortByDepth();
    }
}

bool GUIWindowState::SendToWindow(GUIState& state, GUIWindow* window)
{
    if (window == nullptr)
        return false;
    InputEvent& event = state.GetCurrentEvent();
    window->OnGUI(state, window->m_ID == m_FocusedWindow && m_Modal == nullptr);
    // Read after the callback, which may have changed the hot control.
    const int32_t hot = state.m_IDState != nullptr ? state.m_IDState->hotControl : 0;
    // With a modal window open, mouse events it did not use are turned into ignored ones, so
    // nothing behind it responds. Up, move and drag are spared while a control is hot, so that
    // control can finish its drag. The range test relies on the order of the event constants.
    if (m_Modal != nullptr && event.type != kGUIUsed &&
        (event.type == kGUIMouseDown || event.type == kGUIScrollWheel ||
         (event.type >= kGUIMouseUp && event.type <= kGUIMouseDrag && hot == 0)))
        event.type = kGUIIgnore;
    return event.type == kGUIUsed;
}

bool GUIWindowState::HandleEvent(GUIState& state, bool)
{
    InputEvent& event = state.GetCurrentEvent();
    const int32_t hot = state.m_IDState != nullptr ? state.m_IDState->hotControl : 0;
    switch (event.type)
    {
    case kGUIMouseDown:
    {
        // Each press decides focus anew, so pressing outside all windows leaves none focused.
        m_FocusedWindow = -1;
        if (m_Modal != nullptr)
            return SendToWindow(state, m_Modal);
        GUIWindow* under = FindWindowUnderMouse(state);
        if (under == nullptr)
            return false;
        m_FocusedWindow = under->m_ID;
        BringToFront(under->m_ID);
        return SendToWindow(state, GetWindow(m_FocusedWindow));
    }
    case kGUIMouseUp:
    case kGUIMouseMove:
    case kGUIMouseDrag:
        if (m_Modal != nullptr)
            return SendToWindow(state, m_Modal);
        // While a control is hot the focused window keeps receiving the mouse, even when the
        // pointer leaves it during a drag.
        if (hot != 0)
            return SendToWindow(state, GetFocusedWindow());
        return SendToWindow(state, FindWindowUnderMouse(state));
    case kGUIScrollWheel:
    case kGUIDragUpdated:
    case kGUIDragPerform:
    case kGUIDragExited:
        return SendToWindow(state, m_Modal != nullptr ? m_Modal : FindWindowUnderMouse(state));
    case kGUIRepaint:
        // Repaint is not sent to windows from here; it only decides whether controls drawn through
        // GUIStyle::Draw may show hover.
        if (state.m_IDState != nullptr)
            state.m_IDState->hoverAllowed =
                m_Modal == nullptr && FindWindowUnderMouse(state) == nullptr ? 1 : 0;
        return false;
    case kGUILayout:
        for (GUIWindow* window : m_Windows)
            window->m_Used = false;
        if (m_Modal != nullptr)
            m_Modal->m_Used = false;
        return false;
    default:
        return SendToWindow(state, m_Modal != nullptr ? m_Modal : GetFocusedWindow());
    }
}

void GUIWindowState::LayoutWindows(GUIState& state)
{
    bool deleted = false;
    // Walking backwards lets an entry be erased without skipping its neighbour.
    for (size_t i = m_Windows.size(); i-- > 0;)
    {
        if (m_Windows[i]->m_Used)
            continue;
        // Focus is dropped along with the window, so a later one that reuses the ID does not
        // inherit it.
        if (m_Windows[i]->m_ID == m_FocusedWindow)
            m_FocusedWindow = -1;
        VexelDelete(m_Windows[i], kMemManager);
        m_Windows.erase(m_Windows.begin() + (ptrdiff_t)i);
        deleted = true;
    }
    if (deleted)
        SortByDepth();
    if (m_Modal != nullptr && !m_Modal->m_Used)
    {
        VexelDelete(m_Modal, kMemManager);
        m_Modal = nullptr;
    }
    GUIClipState saved = state.m_Clip;
    state.m_Clip.BeginOnGUI(state);
    if (m_Modal != nullptr)
        m_Modal->OnGUI(state, false);
    // Indexing rereads the size at each step, so a callback that appends a window does not leave
    // the loop with an invalid iterator.
    for (size_t i = 0; i < m_Windows.size(); ++i)
        m_Windows[i]->OnGUI(state, false);
    state.m_Clip = saved;
}

void GUIWindowState::RepaintWindows(GUIState& state)
{
    GUIClipState saved = state.m_Clip;
    state.m_Clip.BeginOnGUI(state);
    GUIWindow* under = FindWindowUnderMouse(state);
    // Painted from back to front, so nearer windows cover those behind them.
    for (size_t i = m_Windows.size(); i-- > 0;)
        m_Windows[i]->OnGUI(state, m_Windows[i] == under && m_Modal == nullptr);
    if (state.m_IDState != nullptr)
        state.m_IDState->hoverAllowed = m_Modal == nullptr ? 1 : 0;
    state.m_Clip = saved;
}

// Has to be called after RepaintWindows for the modal window to end up on top.
void GUIWindowState::RepaintModal(GUIState& state)
{
    if (m_Modal == nullptr)
        return;
    GUIClipState saved = state.m_Clip;
    state.m_Clip.BeginOnGUI(state);
    m_Modal->OnGUI(state, true);
    state.m_Clip = saved;
}

// Windows stay in the list with empty handles; OnGUI then draws no background and passes null for
// callback, skin and style.
void GUIWindowState::ReleaseCallbacks()
{
    for (GUIWindow* window : m_Windows)
        window->ReleaseCallbacks();
    if (m_Modal != nullptr)
        m_Modal->ReleaseCallbacks();
}
