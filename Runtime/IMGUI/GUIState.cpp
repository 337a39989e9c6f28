/*
 * Implements the state shared by one GUI call: the current event, the control IDs and the clip
 * stack. BeginOnGUI of both classes opens the call; GetControlID then matches controls against the
 * list passed in, while clip pushes, pops and matrix changes rewrite the event's mouse position
 * through Apply. The type filters read the inside-clip flag that Apply leaves behind, so their
 * answer depends on the clip on top at that moment. EndOnGUI of the clip state puts the absolute
 * mouse position back into an event that is neither used nor ignored.
 */
#include "Runtime/IMGUI/GUIState.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/IMGUI/GUIResources.h"

namespace
{
GUIState* gGUIState = nullptr;
} // namespace

GUIState* GUIState::Get()
{
    return gGUIState;
}

void GUIState::Set(GUIState* state)
{
    // Only the pointer is stored; a state set earlier is not deleted here.
    gGUIState = state;
}

GUIState::GUIState()
{
    // Gives the state a record from the start, since SetEvent and GetCurrentEvent dereference the
    // pointer without a test.
    m_CurrentEvent = VexelNew<InputEvent>(kMemInput);
    m_OwnsCurrentEvent = true;
}

GUIState::~GUIState()
{
    ReleaseCurrentEvent();
    VexelDelete(m_NamedControls, kMemManager);
    VexelDelete(m_PendingControlName, kMemManager);
    VexelDelete(m_Tooltip, kMemManager);
    VexelDelete(m_KeyboardTooltip, kMemManager);
}

// Leaves no current record, so a caller that goes on using the state must install another at once,
// as SetNativeEvent does.
void GUIState::ReleaseCurrentEvent()
{
    if (m_OwnsCurrentEvent)
        VexelDelete(m_CurrentEvent, kMemInput);
    m_CurrentEvent = nullptr;
    m_OwnsCurrentEvent = false;
}

// Ownership does not change: with a borrowed record the values are written into the lender's
// object.
void GUIState::SetEvent(const InputEvent& event)
{
    if (&event != m_CurrentEvent)
        *m_CurrentEvent = event;
}

void GUIState::SetNativeEvent(InputEvent* event)
{
    // The second test matters for an owned record: releasing it and then storing the same pointer
    // would leave it dangling.
    if (event == nullptr || event == m_CurrentEvent)
        return;
    ReleaseCurrentEvent();
    m_CurrentEvent = event;
}

void GUIState::AdoptCurrentEvent()
{
    // The record must come from the kMemInput label, because ReleaseCurrentEvent frees it with
    // that one.
    m_OwnsCurrentEvent = true;
}

// Rewinds the ID list so that this pass matches controls from its start again, and sets the tab
// search to "focused control not met yet". The list is borrowed and may be null. Each call needs
// an EndOnGUI to bring the depth back down.
void GUIState::BeginOnGUI(ObjectGUIState* ids)
{
    m_CurrentIDs = ids;
    if (ids != nullptr)
    {
        ids->m_TabState = 1;
        ids->m_Cursor = 0;
    }
    m_Color = m_BackgroundColor = m_ContentColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    m_Enabled = 1;
    m_Changed = 0;
    m_DepthKey = 1;
    ++m_GUIDepth;
}

void GUIState::EndOnGUI()
{
    // A name no control took is dropped here, so it cannot attach to a control of the next GUI
    // call. Names already bound and the keyboard control survive.
    VexelDelete(m_PendingControlName, kMemManager);
    m_PendingControlName = nullptr;
    VexelDelete(m_Tooltip, kMemManager);
    m_Tooltip = nullptr;
    VexelDelete(m_KeyboardTooltip, kMemManager);
    m_KeyboardTooltip = nullptr;
    m_CurrentIDs = nullptr;
    --m_GUIDepth;
}

void GUIState::SetPendingControlName(const char* name)
{
    // The string is reused while a name is pending, so a second call replaces the first name. A
    // null name is stored as an empty one.
    if (m_PendingControlName == nullptr)
        m_PendingControlName = VexelNew<core::string>(kMemManager);
    *m_PendingControlName = name != nullptr ? name : "";
}

int32_t GUIState::GetNamedControl(const char* name) const
{
    if (m_NamedControls == nullptr || name == nullptr)
        return 0;
    auto found = m_NamedControls->find(core::string(name));
    return found != m_NamedControls->end() ? found->second.first : 0;
}

// Gives a control the same ID in each pass by matching hints in call order from a moving cursor.
// With hints A, B, C holding IDs 1, 2, 3, asking for A and then C returns 1 and 3 and leaves the
// cursor at 3; asking for B now finds nothing ahead and appends a new entry with a fresh ID.
// Without a list the ID comes straight from the counter, or is 0 when there is no counter.
int32_t GUIState::GetControlID(int32_t hint, int32_t focusType, const Rectf* rect)
{
    if (m_CurrentIDs == nullptr)
        return m_IDState != nullptr ? m_IDState->nextFreeID++ : 0;
    const int32_t type = m_CurrentEvent->type;
    // Returns before the cursor moves and before a pending name is taken, so a used event changes
    // nothing in the list.
    if (type == kGUIUsed)
        return -1;
    ObjectGUIState& ids = *m_CurrentIDs;
    const bool focusable = focusType != kGUIFocusNative && focusType != kGUIFocusPassive;
    int32_t id = 0;
    GUIControlEntry* entry = nullptr;
    for (int32_t i = ids.m_Cursor; i < (int32_t)ids.m_Controls.size(); ++i)
    {
        if (ids.m_Controls[(size_t)i].hint == hint)
        {
            // An entry with ID 0 was added while no counter was set. It is not reused, and the
            // search ends there.
            if (ids.m_Controls[(size_t)i].id != 0)
            {
                entry = &ids.m_Controls[(size_t)i];
                id = entry->id;
                ids.m_Cursor = i + 1;
            }
            break;
        }
    }
    if (entry == nullptr)
    {
        id = m_IDState != nullptr ? m_IDState->nextFreeID++ : 0;
        GUIControlEntry added{hint, id, focusable, {0, 0, 0}, {-1.0f, -1.0f, -1.0f, -1.0f}};
        ids.m_Controls.push_back(added);
        ids.m_Cursor = (int32_t)ids.m_Controls.size();
        // Taken after push_back, which may move the entries.
        entry = &ids.m_Controls.back();
    }
    // Rectangles passed during layout are not stored. The entry's own focusable flag decides, as
    // recorded when the entry was added.
    if (rect != nullptr && type != kGUILayout && type != kGUIUsed && entry->focusable)
    {
        entry->rect[0] = rect->x;
        entry->rect[1] = rect->y;
        entry->rect[2] = rect->width;
        entry->rect[3] = rect->height;
    }
    // Collects the neighbours of the focused control while controls ask for IDs. With focusable
    // IDs 5, 6, 7 and 6 focused, 5 becomes the previous control, 6 moves the state to 2, and 7
    // becomes the next control and moves it to 3. Last ends as 7.
    if (type == kGUIKeyDown && m_Enabled != 0 && focusable)
    {
        if (ids.m_TabState == 1)
        {
            if (ids.m_FirstKeyboardControl == -1)
                ids.m_FirstKeyboardControl = id;
            if (id == m_KeyboardControl)
            {
                ids.m_TabState = 2;
                ids.m_Found = 1;
            }
            else
                ids.m_PreviousKeyboardControl = id;
        }
        else if (ids.m_TabState == 2)
        {
            ids.m_NextKeyboardControl = id;
            ids.m_TabState = 3;
        }
        ids.m_LastKeyboardControl = id;
    }
    // The first control that is not passive takes the pending name. Other names of the same ID are
    // erased beforehand, so an ID has at most one name, while a name used again moves to the new
    // ID.
    if (focusType != kGUIFocusPassive && m_PendingControlName != nullptr)
    {
        if (m_NamedControls == nullptr)
            m_NamedControls = VexelNew<std::remove_pointer_t<decltype(m_NamedControls)>>(kMemManager);
        for (auto it = m_NamedControls->begin(); it != m_NamedControls->end();)
            it = it->second.first == id ? m_NamedControls->erase(it) : std::next(it);
        (*m_NamedControls)[*m_PendingControlName] = std::make_pair(id, 0);
        VexelDelete(m_PendingControlName, kMemManager);
        m_PendingControlName = nullptr;
    }
    return id;
}

void GUIState::CycleKeyboardFocus(ObjectGUIState* const* lists, size_t count, bool forward)
{
    // Every focusable control in list order; the current one's successor (or predecessor) wins.
    dynamic_array<int32_t> focusable(kMemTempAlloc);
    for (size_t l = 0; l < count; ++l)
    {
        if (lists[l] == nullptr)
            continue;
        for (const GUIControlEntry& entry : lists[l]->m_Controls)
        {
            if (entry.focusable && entry.id > 0)
                focusable.push_back(entry.id);
        }
    }
    // With nothing to focus, the keyboard control is cleared rather than left on an ID outside the
    // lists.
    if (focusable.empty())
    {
        m_KeyboardControl = 0;
        return;
    }
    const size_t n = focusable.size();
    for (size_t i = 0; i < n; ++i)
    {
        if (focusable[i] == m_KeyboardControl)
        {
            // Wraps at both ends: of 5, 6, 7, forward from 7 gives index 3 % 3 = 0, so 5, and
            // backward from 5 gives (0 + 3 - 1) % 3 = 2, so 7. Adding n first keeps the unsigned
            // index from going below zero.
            m_KeyboardControl = forward ? focusable[(i + 1) % n] : focusable[(i + n - 1) % n];
            return;
        }
    }
    // The current control is in none of the lists, so cycling enters at the first or last one.
    m_KeyboardControl = forward ? focusable[0] : focusable[n - 1];
}

// A disabled GUI still sees repaint, layout and used events, so it is drawn and laid out but gets
// no input. Outside the clip only presses, releases, drag-and-drop and context clicks are hidden;
// moves, drags, keys and the wheel pass.
int32_t GUIState::GetFilteredType() const
{
    const int32_t type = m_CurrentEvent->type;
    if (m_Enabled == 0)
        return type == kGUIRepaint || type == kGUILayout || type == kGUIUsed ? type : kGUIIgnore;
    if (!m_Clip.IsMouseInsideClip() &&
        (type == kGUIMouseDown || type == kGUIMouseUp || type == kGUIDragUpdated || type == kGUIDragPerform ||
         type == kGUIContextClick))
        return kGUIIgnore;
    return type;
}

// While a control is hot, it gets mouse events even outside the clip, so a drag begun inside can
// end elsewhere. The keyboard control likewise gets key and wheel events. Without a hot control
// the ID plays no part.
int32_t GUIState::GetTypeForControl(int32_t controlID) const
{
    const int32_t hot = m_IDState != nullptr ? m_IDState->hotControl : 0;
    if (hot == 0)
        return GetFilteredType();
    const int32_t type = m_CurrentEvent->type;
    const bool inside = m_Clip.IsMouseInsideClip();
    // The range tests rely on the enum order: mouse types are 0 to 3, key and wheel types 4 to 6.
    if (type >= kGUIMouseDown && type <= kGUIMouseDrag)
        return m_Enabled != 0 && (inside || controlID == hot) ? type : kGUIIgnore;
    if (type >= kGUIKeyDown && type <= kGUIScrollWheel)
        return m_Enabled != 0 && (inside || controlID == hot || controlID == m_KeyboardControl) ? type
                                                                                                : kGUIIgnore;
    return type;
}

// ---------------------------------------------------------------------------------------------
// Clip stack

GUIClipEntry GUIClipState::BaseEntry()
{
    GUIClipEntry entry;
    // Spans -10000 to 30000 on both axes. The scroll of 10000 cancels the origin, so a rectangle
    // pushed at x = 50 lands at absolute 50.
    entry.visible = Rectf(-10000.0f, -10000.0f, 40000.0f, 40000.0f);
    entry.pushed = entry.visible;
    entry.scroll = Vector2f(10000.0f, 10000.0f);
    entry.accumulatedScroll = Vector2f(0.0f, 0.0f);
    entry.renderOffset = Vector2f(0.0f, 0.0f);
    return entry;
}

GUIClipState::GUIClipState() : m_AbsoluteMouse(0.0f, 0.0f), m_PreviousAbsoluteMouse(0.0f, 0.0f) {}

// Intersects the rectangle with the parent's visible area while keeping the content's origin,
// which is visible plus scroll. With a parent visible from x = 100 to 500 without scroll, a
// rectangle at x = -30 of width 80 covers 70 to 150. It is cut to 100 to 150 and its scroll
// becomes -30, so the origin stays at 70.
void GUIClipState::Push(GUIState& state, const Rectf& rect, Vector2f scrollOffset, Vector2f renderOffset,
                        bool resetOffset)
{
    if (m_Stack.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    const GUIClipEntry parent = m_Stack.back();
    float left = rect.x + parent.visible.x + parent.scroll.x;
    float top = rect.y + parent.visible.y + parent.scroll.y;
    // Taken from the uncut left edge, so cutting the left side shrinks the area instead of
    // shifting it.
    float right = left + rect.width;
    float bottom = top + rect.height;
    Vector2f scroll = scrollOffset;
    if (left < parent.visible.x)
    {
        scroll.x += left - parent.visible.x;
        left = parent.visible.x;
    }
    if (top < parent.visible.y)
    {
        scroll.y += top - parent.visible.y;
        top = parent.visible.y;
    }
    // The outer max keeps the size from going negative: a rectangle wholly outside its parent gets
    // zero width or height.
    right = std::max(std::min(right, parent.visible.GetXMax()), left);
    bottom = std::max(std::min(bottom, parent.visible.GetYMax()), top);
    GUIClipEntry entry;
    entry.visible = Rectf(left, top, right - left, bottom - top);
    entry.pushed = rect;
    entry.scroll = scroll;
    entry.accumulatedScroll =
        Vector2f(scroll.x + parent.accumulatedScroll.x, scroll.y + parent.accumulatedScroll.y);
    // A reset starts again from this clip's absolute origin; otherwise the offset adds to the
    // parent's.
    entry.renderOffset =
        resetOffset
            ? Vector2f(scroll.x + left + renderOffset.x, scroll.y + top + renderOffset.y)
            : Vector2f(parent.renderOffset.x + renderOffset.x, parent.renderOffset.y + renderOffset.y);
    m_Stack.push_back(entry);
    Apply(state);
}

void GUIClipState::Pop(GUIState& state)
{
    // The base entry stays: only EndOnGUI takes it off, and Push needs it as a parent.
    if (m_Stack.size() < 2)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    m_Stack.pop_back();
    Apply(state);
}

void GUIClipState::BeginOnGUI(GUIState& state)
{
    const InputEvent& event = state.GetCurrentEvent();
    // Saved before Apply overwrites the event with clip-relative values; later mouse positions are
    // all derived from these two points.
    m_AbsoluteMouse = event.mousePosition;
    m_PreviousAbsoluteMouse =
        Vector2f(event.mousePosition.x - event.delta.x, event.mousePosition.y - event.delta.y);
    m_Matrix.SetIdentity();
    m_InverseMatrix.SetIdentity();
    m_Stack.clear();
    m_Stack.push_back(BaseEntry());
    Apply(state);
}

void GUIClipState::EndOnGUI(GUIState& state)
{
    InputEvent& event = state.GetCurrentEvent();
    // The event is left as it is here, and the stack entries remain until Clear or the next
    // BeginOnGUI removes them.
    if (event.type == kGUIIgnore || event.type == kGUIUsed)
        return;
    if (m_Stack.empty())
    {
        ErrorString(
            "GUI Error: You are popping more GUIClips than you are pushing. Make sure they are balanced)");
        return;
    }
    if (m_Stack.size() > 1)
        ErrorString(
            "GUI Error: You are pushing more GUIClips than you are popping. Make sure they are balanced)");
    m_Stack.pop_back();
    event.mousePosition = m_AbsoluteMouse;
    event.delta = Vector2f(m_AbsoluteMouse.x - m_PreviousAbsoluteMouse.x,
                           m_AbsoluteMouse.y - m_PreviousAbsoluteMouse.y);
}

namespace
{
// Maps a point at z = 0 with the perspective divide. A w close to zero gives the origin instead of
// a huge or infinite result.
Vector2f MapPoint(const Matrix4x4f& m, Vector2f p)
{
    const float* d = m.m_Data;
    // Column-major: element (row, column) at column * 4 + row.
    const float x = d[0] * p.x + d[4] * p.y + d[12];
    const float y = d[1] * p.x + d[5] * p.y + d[13];
    const float w = d[3] * p.x + d[7] * p.y + d[15];
    if (std::fabs(w) > 1e-7f)
        return Vector2f(x / w, y / w);
    return Vector2f(0.0f, 0.0f);
}
} // namespace

// Recomputes everything that depends on the top clip, so it must run after each change of the
// stack or matrix. With visible.x = 100, scroll.x = -30, an identity matrix and the mouse at 120,
// the local x is 120 + 30 - 100 = 50, and the visible range is 30 up to 80.
void GUIClipState::Apply(GUIState& state)
{
    if (m_Stack.empty())
        return;
    const GUIClipEntry& top = m_Stack.back();
    InputEvent& event = state.GetCurrentEvent();
    const Vector2f mapped = MapPoint(m_InverseMatrix, m_AbsoluteMouse);
    const Vector2f mouse(mapped.x - top.scroll.x - top.visible.x, mapped.y - top.scroll.y - top.visible.y);
    event.mousePosition = mouse;
    const Rectf inside(-top.scroll.x, -top.scroll.y, top.visible.width, top.visible.height);
    m_MouseInsideClip = GUIRectContains(inside, mouse) ? 1 : 0;
    // A wheel event carries the scroll amount in its delta, so it is not replaced by mouse
    // movement. For other types the clip's offset would cancel out of the difference, so the
    // mapped points are enough.
    if (event.type != kGUIScrollWheel)
    {
        const Vector2f previous = MapPoint(m_InverseMatrix, m_PreviousAbsoluteMouse);
        event.delta = Vector2f(mapped.x - previous.x, mapped.y - previous.y);
    }
    m_VisibleRect = inside;
    // Only a repaint draws, so the other events leave the device matrices alone.
    if (event.type == kGUIRepaint)
        SetupGUIClipDevice(m_Matrix, top, m_VisibleRect);
}

bool GUIClipState::SetMatrix(GUIState& state, const Matrix4x4f& matrix)
{
    Matrix4x4f inverse;
    // Inverted into a local first, so the stored matrix and its inverse change together or not at
    // all.
    if (!InvertMatrix4x4Full(&matrix, &inverse))
    {
        ErrorString(
            "Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you "
            "scale by 0 on Z-axis?");
        return false;
    }
    m_Matrix = matrix;
    m_InverseMatrix = inverse;
    // Brings the mouse position, and the device on repaint, in line with the new matrix at once.
    // The matrix lasts until the next BeginOnGUI sets it to identity.
    if (!m_Stack.empty())
        Apply(state);
    return true;
}
