#pragma once
// Immediate-mode windows: each has its own control-ID list and draws its body through the managed
// window callback. The window under the mouse, focus and depth order decide which window sees an event.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Misc/ObjectGUIState.h"
#include "Runtime/Core/Utilities/UTF16String.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class GUIState;

struct GUIWindow
{
    int32_t m_ID = 0;
    Rectf m_Position;
    Matrix4x4f m_Matrix;
    ColorRGBA m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA m_BackgroundColor{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA m_ContentColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_Enabled = 1;
    UTF16String m_Title;
    UTF16String m_Tooltip;
    // The body delegate, the skin and the style: released after each frame.
    ScriptingGCHandle m_Callback = 0;
    ScriptingGCHandle m_Skin = 0;
    ScriptingGCHandle m_Style = 0;
    int32_t m_ForceRect = 0;
    int32_t m_Depth = 0;
    bool m_Used = false;
    bool m_Moved = false;
    ObjectGUIState m_IDs;

    ~GUIWindow();
    void ReleaseCallbacks();
    void OnGUI(GUIState& state, bool focused);
};

class GUIWindowState
{
public:
    ~GUIWindowState();

    // Adds a window (taking ownership); a window of the same ID is replaced.
    GUIWindow* AddWindow(GUIWindow* window);
    GUIWindow* GetWindow(int32_t id);
    GUIWindow* GetFocusedWindow();
    GUIWindow* GetModal() const { return m_Modal; }
    void SetModal(GUIWindow* window) { m_Modal = window; }
    GUIWindow* FindWindowUnderMouse(GUIState& state);
    size_t GetCount() const { return m_Windows.size(); }
    GUIWindow* GetWindowAt(size_t index) { return m_Windows[index]; }
    int32_t m_FocusedWindow = -1;

    // The current event to the windows; true when one used it. Layout clears the used flags.
    bool HandleEvent(GUIState& state, bool layoutBegin);
    void LayoutWindows(GUIState& state);
    void RepaintWindows(GUIState& state);
    void RepaintModal(GUIState& state);
    void ReleaseCallbacks();
    void BringToFront(int32_t id);
    void SortByDepth();

private:
    bool SendToWindow(GUIState& state, GUIWindow* window);

    core::vector<GUIWindow*, kMemManager> m_Windows;
    bool m_Resort = false;
    GUIWindow* m_Modal = nullptr;
};
