#pragma once
// The immediate-mode GUI's process-wide state: the current event and its filtering for scripts,
// colours, enabled and changed flags, control IDs with tab navigation, hot and keyboard controls,
// the GUI call depth and the clip stack. Main thread only.
#include <cstdint>
#include <utility>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Misc/ObjectGUIState.h"
#include "Runtime/Core/Utilities/UTF16String.h"
#include "Runtime/Objects/Input/GUIEventManager.h"

class GUIWindowState;

// Event type numbers beyond those the queue knows.
enum GUIEventType : int32_t
{
    kGUIMouseDown = 0,
    kGUIMouseUp = 1,
    kGUIMouseMove = 2,
    kGUIMouseDrag = 3,
    kGUIKeyDown = 4,
    kGUIKeyUp = 5,
    kGUIScrollWheel = 6,
    kGUIRepaint = 7,
    kGUILayout = 8,
    kGUIDragUpdated = 9,
    kGUIDragPerform = 10,
    kGUIIgnore = 11,
    kGUIUsed = 12,
    kGUIDragExited = 15,
    kGUIContextClick = 16,
};

// Focus types of GetControlID.
enum GUIFocusType : int32_t
{
    kGUIFocusNative = 0,
    kGUIFocusKeyboard = 1,
    kGUIFocusPassive = 2,
};

struct GUIControlIDState
{
    int32_t nextFreeID = 1;
    int32_t hotControl = 0;
    int32_t hoverAllowed = 1;
};

struct GUIClipEntry
{
    Rectf visible;
    Rectf pushed;
    Vector2f scroll;
    Vector2f accumulatedScroll;
    Vector2f renderOffset;
};

class GUIState;

class GUIClipState
{
public:
    GUIClipState();

    void Push(GUIState& state, const Rectf& rect, Vector2f scrollOffset, Vector2f renderOffset,
              bool resetOffset);
    void Pop(GUIState& state);
    void BeginOnGUI(GUIState& state);
    void EndOnGUI(GUIState& state);
    void Apply(GUIState& state);
    // False (logged, nothing changed) for a matrix without an inverse.
    bool SetMatrix(GUIState& state, const Matrix4x4f& matrix);
    void Clear() { m_Stack.clear(); }

    size_t GetCount() const { return m_Stack.size(); }
    const GUIClipEntry& GetTop() const { return m_Stack.back(); }
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }
    const Rectf& GetVisibleRect() const { return m_VisibleRect; }
    bool IsMouseInsideClip() const { return m_MouseInsideClip != 0; }
    Vector2f GetAbsoluteMousePosition() const { return m_AbsoluteMouse; }

    static GUIClipEntry BaseEntry();

private:
    core::vector<GUIClipEntry, kMemManager> m_Stack;
    Matrix4x4f m_Matrix;
    Matrix4x4f m_InverseMatrix;
    Vector2f m_AbsoluteMouse;
    Vector2f m_PreviousAbsoluteMouse;
    Rectf m_VisibleRect;
    int32_t m_MouseInsideClip = 0;
};

class GUIState
{
public:
    GUIState();
    ~GUIState();
    GUIState(const GUIState&) = delete;
    GUIState& operator=(const GUIState&) = delete;

    // The one state of the process; null before the module exists.
    static GUIState* Get();
    static void Set(GUIState* state);

    // A copy of the event becomes current (the current record, owned or borrowed, takes the values).
    void SetEvent(const InputEvent& event);
    // The record becomes current without being owned; an owned record is freed first.
    void SetNativeEvent(InputEvent* event);
    // The current record is handed to the state: it frees it once it stops being current.
    void AdoptCurrentEvent();
    InputEvent& GetCurrentEvent() { return *m_CurrentEvent; }
    const InputEvent& GetCurrentEvent() const { return *m_CurrentEvent; }
    InputEvent* GetCurrentEventPtr() const { return m_CurrentEvent; }
    bool OwnsCurrentEvent() const { return m_OwnsCurrentEvent; }

    void BeginOnGUI(ObjectGUIState* ids);
    void EndOnGUI();

    int32_t GetControlID(int32_t hint, int32_t focusType, const Rectf* rect = nullptr);
    // Moves the keyboard control through the focusable controls of the lists.
    void CycleKeyboardFocus(ObjectGUIState* const* lists, size_t count, bool forward);

    // The type as scripts see it.
    int32_t GetFilteredType() const;
    int32_t GetTypeForControl(int32_t controlID) const;

    // Binds a pending control name (set by script) to an ID.
    void SetPendingControlName(const char* name);
    int32_t GetNamedControl(const char* name) const;

    int32_t m_KeyboardControl = 0;
    core::map<core::string, std::pair<int32_t, int32_t>, kMemManager>* m_NamedControls = nullptr;
    GUIWindowState* m_WindowState = nullptr;
    ColorRGBA m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA m_BackgroundColor{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA m_ContentColor{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_Enabled = 1;
    int32_t m_Changed = 0;
    int32_t m_DepthKey = 0;
    int32_t m_WindowFocus = 0;
    core::string* m_PendingControlName = nullptr;
    UTF16String* m_Tooltip = nullptr;
    UTF16String* m_KeyboardTooltip = nullptr;
    ObjectGUIState* m_CurrentIDs = nullptr;
    GUIClipState m_Clip;
    int32_t m_MouseUsed = 0;
    GUIControlIDState* m_IDState = nullptr;
    int32_t m_GUIDepth = 0;
    float m_PixelsPerPoint = 1.0f;

private:
    void ReleaseCurrentEvent();

    InputEvent* m_CurrentEvent = nullptr;
    bool m_OwnsCurrentEvent = false;
};

// Rectangle test with left and top inclusive.
inline bool GUIRectContains(const Rectf& r, Vector2f p)
{
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}
