// The GUI state without any script: control IDs across passes, tab navigation, event filtering for
// scripts and the clip stack with its misuse messages.
#include <gtest/gtest.h>

#include "Runtime/IMGUI/GUIState.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Runs GUIState and its clip stack with no script attached and checks what a behaviour's GUI call
// would observe. Begin sets the type of the current event, opens the clip stack and then opens the
// state with a control list; End closes them in the opposite order. Between the two, a test
// requests control IDs, pushes clips or queries the filtered type, then reads the outcome from the
// list, the state or the captured log. Control entries live in the ObjectGUIState list, so IDs
// persist from one pass to the next only when the same list is passed again.
class GUIStateTest : public testing::Test
{
protected:
    void SetUp() override { m_State.m_IDState = &m_IDs; }

    // One GUI call of a behaviour with the list, the event of that type current.
    void Begin(int32_t type, ObjectGUIState& list)
    {
        // The type has to be in place first, because both opening calls work on a state whose
        // current event is already of this type.
        m_State.GetCurrentEvent().type = type;
        m_State.m_Clip.BeginOnGUI(m_State);
        m_State.BeginOnGUI(&list);
    }
    void End()
    {
        // The state closes before its clip stack, so the base clip entry is still there while the
        // state ends its call.
        m_State.EndOnGUI();
        m_State.m_Clip.EndOnGUI(m_State);
    }

    // Declared before m_State, which points at it, so it is destroyed after the state.
    GUIControlIDState m_IDs;
    GUIState m_State;
};

TEST_F(GUIStateTest, LayoutAndRepaintGiveTheSameIDsInHintOrder)
{
    ObjectGUIState list;
    // Two equal hints followed by a different one: repeated hints must still yield distinct IDs,
    // so a match depends on the order of requests as well as on the hint.
    const int32_t hints[] = {7, 7, 9};
    int32_t layout[3], repaint[3];
    Begin(kGUILayout, list);
    for (int32_t i = 0; i < 3; ++i)
        layout[i] = m_State.GetControlID(hints[i], kGUIFocusPassive);
    End();
    // The repaint pass reuses the layout pass's list and asks in the same order. The list ends
    // with 3 entries, not 6, because repaint finds the existing ones instead of adding its own.
    Begin(kGUIRepaint, list);
    for (int32_t i = 0; i < 3; ++i)
        repaint[i] = m_State.GetControlID(hints[i], kGUIFocusPassive);
    End();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(layout[i], repaint[i]) << i;
    EXPECT_NE(layout[0], layout[1]);
    EXPECT_NE(layout[1], layout[2]);
    EXPECT_EQ(list.m_Controls.size(), 3u);
}

TEST_F(GUIStateTest, IDRequestsOutsideAndDuringUsedEvents)
{
    // Outside a GUI call every request takes a fresh ID.
    const int32_t first = m_State.GetControlID(1, kGUIFocusPassive);
    // The same hint gives first + 1 here, since without an open list there is no earlier entry to
    // match.
    EXPECT_EQ(m_State.GetControlID(1, kGUIFocusPassive), first + 1);
    ObjectGUIState list;
    Begin(kGUIUsed, list);
    // A used event yields -1 and leaves the list empty, so a control asking during one must not
    // treat the result as a real ID.
    EXPECT_EQ(m_State.GetControlID(1, kGUIFocusKeyboard), -1);
    End();
    EXPECT_TRUE(list.m_Controls.empty());
}

TEST_F(GUIStateTest, RectangleIsStoredOnlyForFocusableControlsOutsideLayout)
{
    struct Case
    {
        int32_t type;
        int32_t focus;
        float expectedX;
    };
    // The same rectangle is passed in every case. Its x of 5 is stored only for a keyboard control
    // during repaint; a layout pass or a passive control leaves the entry at -1.
    const Case cases[] = {{kGUIRepaint, kGUIFocusKeyboard, 5.0f},
                          {kGUILayout, kGUIFocusKeyboard, -1.0f},
                          {kGUIRepaint, kGUIFocusPassive, -1.0f}};
    for (const Case& c : cases)
    {
        // A fresh list for each case keeps entry 0 from being one that an earlier case filled in.
        ObjectGUIState list;
        Begin(c.type, list);
        const Rectf rect(5.0f, 6.0f, 7.0f, 8.0f);
        m_State.GetControlID(3, c.focus, &rect);
        End();
        ASSERT_EQ(list.m_Controls.size(), 1u);
        EXPECT_EQ(list.m_Controls[0].rect[0], c.expectedX) << c.type << " " << c.focus;
    }
}

TEST_F(GUIStateTest, TabCyclesThroughFocusableControlsAndWraps)
{
    ObjectGUIState list;
    Begin(kGUILayout, list);
    const int32_t a = m_State.GetControlID(1, kGUIFocusKeyboard);
    m_State.GetControlID(2, kGUIFocusPassive);
    const int32_t b = m_State.GetControlID(3, kGUIFocusKeyboard);
    End();
    // Cycling takes an array of lists and its length, so focus can move across several behaviours;
    // here there is one.
    ObjectGUIState* lists[] = {&list};
    struct Case
    {
        int32_t from;
        bool forward;
        int32_t to;
    };
    // With controls a, passive, b: no focus (0) goes forward to a and backward to b, a goes
    // forward to b past the passive control, b wraps forward to a, and a wraps backward to b.
    const Case cases[] = {{0, true, a}, {a, true, b}, {b, true, a}, {a, false, b}, {0, false, b}};
    for (const Case& c : cases)
    {
        m_State.m_KeyboardControl = c.from;
        m_State.CycleKeyboardFocus(lists, 1, c.forward);
        EXPECT_EQ(m_State.m_KeyboardControl, c.to) << c.from << " " << c.forward;
    }
    // With no focusable control to move to, the old focus on a is dropped to 0 rather than kept.
    ObjectGUIState empty;
    ObjectGUIState* none[] = {&empty};
    m_State.m_KeyboardControl = a;
    m_State.CycleKeyboardFocus(none, 1, true);
    EXPECT_EQ(m_State.m_KeyboardControl, 0);
}

TEST_F(GUIStateTest, KeyDownRecordsTheTabNeighbours)
{
    ObjectGUIState list;
    Begin(kGUILayout, list);
    const int32_t a = m_State.GetControlID(1, kGUIFocusKeyboard);
    const int32_t b = m_State.GetControlID(1, kGUIFocusKeyboard);
    const int32_t c = m_State.GetControlID(1, kGUIFocusKeyboard);
    End();
    // The focus can be set only after the layout pass, as the IDs are not known before it.
    m_State.m_KeyboardControl = b;
    Begin(kGUIKeyDown, list);
    // Repeating the three requests with the same hint gives a, b and c again, so the pass meets
    // the focused control in the middle.
    for (int32_t i = 0; i < 3; ++i)
        m_State.GetControlID(1, kGUIFocusKeyboard);
    End();
    // The control before b is a, which is also the first, and the one after it is c, which is also
    // the last. Hence the two pairs of equal values.
    EXPECT_EQ(list.m_FirstKeyboardControl, a);
    EXPECT_EQ(list.m_PreviousKeyboardControl, a);
    EXPECT_EQ(list.m_NextKeyboardControl, c);
    EXPECT_EQ(list.m_LastKeyboardControl, c);
    EXPECT_EQ(list.m_TabState, 3);
}

TEST_F(GUIStateTest, PendingNameBindsToTheNextControl)
{
    ObjectGUIState list;
    Begin(kGUILayout, list);
    m_State.SetPendingControlName("ok");
    // The passive control comes first but does not end up with the name; looking up "ok" must
    // return the keyboard control requested after it.
    m_State.GetControlID(1, kGUIFocusPassive);
    const int32_t id = m_State.GetControlID(2, kGUIFocusKeyboard);
    End();
    EXPECT_EQ(m_State.GetNamedControl("ok"), id);
}

TEST_F(GUIStateTest, DisabledGUIAndClipFilterTheTypeScriptsSee)
{
    struct Case
    {
        int32_t type;
        bool enabled;
        bool mouseInside;
        int32_t seen;
    };
    // A disabled GUI hides mouse and key presses but lets layout, repaint and used events through.
    // A mouse outside the clip hides mouse down and mouse up, while key down still arrives.
    const Case cases[] = {
        {kGUIMouseDown, false, true, kGUIIgnore},   {kGUIRepaint, false, true, kGUIRepaint},
        {kGUILayout, false, true, kGUILayout},      {kGUIUsed, false, true, kGUIUsed},
        {kGUIKeyDown, false, true, kGUIIgnore},     {kGUIMouseDown, true, false, kGUIIgnore},
        {kGUIMouseUp, true, false, kGUIIgnore},     {kGUIKeyDown, true, false, kGUIKeyDown},
        {kGUIMouseDown, true, true, kGUIMouseDown},
    };
    ObjectGUIState list;
    for (const Case& c : cases)
    {
        // Set again for every case, since pushing a clip rewrites the event's mouse position into
        // the clip's space.
        m_State.GetCurrentEvent().mousePosition = Vector2f(10.0f, 10.0f);
        Begin(c.type, list);
        // The clip covers 100 to 120 on both axes, so the mouse at (10, 10) falls outside it.
        if (!c.mouseInside)
            m_State.m_Clip.Push(m_State, Rectf(100.0f, 100.0f, 20.0f, 20.0f), Vector2f(0, 0), Vector2f(0, 0),
                                false);
        m_State.m_Enabled = c.enabled ? 1 : 0;
        EXPECT_EQ(m_State.GetFilteredType(), c.seen) << c.type << " " << c.enabled << " " << c.mouseInside;
        // The pushed clip is still on the stack, and ending a mouse-down call that way logs an
        // imbalance, as ClipMisuseMessages expects. The type is therefore changed before End, and
        // Clear then empties the stack for the next case.
        m_State.GetCurrentEvent().type = kGUIIgnore;
        End();
        m_State.m_Clip.Clear();
    }
}

TEST_F(GUIStateTest, TypeForControlWithAHotControl)
{
    // While control 5 is hot it receives the drag even with the mouse outside the clip, and
    // control 6 gets ignore. Key down reaches control 6 only when it also holds the keyboard
    // focus; repaint reaches it regardless.
    m_IDs.hotControl = 5;
    struct Case
    {
        int32_t type;
        int32_t control;
        int32_t keyboard;
        int32_t seen;
    };
    // The mouse is outside the pushed clip throughout.
    const Case cases[] = {{kGUIMouseDrag, 5, 0, kGUIMouseDrag},
                          {kGUIMouseDrag, 6, 0, kGUIIgnore},
                          {kGUIKeyDown, 6, 6, kGUIKeyDown},
                          {kGUIKeyDown, 6, 0, kGUIIgnore},
                          {kGUIRepaint, 6, 0, kGUIRepaint}};
    ObjectGUIState list;
    for (const Case& c : cases)
    {
        m_State.GetCurrentEvent().mousePosition = Vector2f(1.0f, 1.0f);
        Begin(c.type, list);
        m_State.m_Clip.Push(m_State, Rectf(50.0f, 50.0f, 10.0f, 10.0f), Vector2f(0, 0), Vector2f(0, 0),
                            false);
        m_State.m_KeyboardControl = c.keyboard;
        EXPECT_EQ(m_State.GetTypeForControl(c.control), c.seen) << c.type << " " << c.control;
        m_State.GetCurrentEvent().type = kGUIIgnore;
        End();
        m_State.m_Clip.Clear();
    }
}

TEST_F(GUIStateTest, ClipMisuseMessages)
{
    ObjectGUIState list;
    {
        LogCapture log;
        // No Begin has run, so there is no base entry to clip against: the push is refused and the
        // count stays 0.
        m_State.m_Clip.Push(m_State, Rectf(0, 0, 1, 1), Vector2f(0, 0), Vector2f(0, 0), false);
        EXPECT_TRUE(log.Contains("GUIClip pushing empty stack not allowed.")) << log.Text();
        EXPECT_EQ(m_State.m_Clip.GetCount(), 0u);
    }
    {
        LogCapture log;
        Begin(kGUIRepaint, list);
        // Begin leaves one base entry, which Pop must refuse to remove, so the count is still 1
        // and End finds the stack balanced.
        m_State.m_Clip.Pop(m_State);
        EXPECT_TRUE(log.Contains("Invalid GUIClip stack popping")) << log.Text();
        EXPECT_EQ(m_State.m_Clip.GetCount(), 1u);
        End();
    }
    {
        LogCapture log;
        Begin(kGUIMouseDown, list);
        m_State.m_Clip.Push(m_State, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
        End();
        EXPECT_TRUE(
            log.Contains("GUI Error: You are pushing more GUIClips than you are popping. Make sure they "
                         "are balanced)"))
            << log.Text();
        m_State.m_Clip.Clear();
    }
    {
        LogCapture log;
        Begin(kGUIMouseDown, list);
        // Clear removes the base entry as well, so End finds fewer clips than Begin left.
        m_State.m_Clip.Clear();
        End();
        EXPECT_TRUE(
            log.Contains("GUI Error: You are popping more GUIClips than you are pushing. Make sure they "
                         "are balanced)"))
            << log.Text();
    }
    {
        // A used event ends the call silently.
        LogCapture log;
        Begin(kGUIUsed, list);
        m_State.m_Clip.Clear();
        End();
        EXPECT_EQ(log.Text(), "");
    }
}

TEST_F(GUIStateTest, PushedClipMapsTheMouseAndLimitsToTheParent)
{
    ObjectGUIState list;
    m_State.GetCurrentEvent().mousePosition = Vector2f(30.0f, 40.0f);
    m_State.GetCurrentEvent().delta = Vector2f(0.0f, 0.0f);
    Begin(kGUIMouseDown, list);
    m_State.m_Clip.Push(m_State, Rectf(10.0f, 20.0f, 50.0f, 50.0f), Vector2f(0, 0), Vector2f(0, 0), false);
    // The clip's origin is subtracted from the mouse: 30 - 10 = 20 and 40 - 20 = 20.
    EXPECT_EQ(m_State.GetCurrentEvent().mousePosition.x, 20.0f);
    EXPECT_EQ(m_State.GetCurrentEvent().mousePosition.y, 20.0f);
    EXPECT_TRUE(m_State.m_Clip.IsMouseInsideClip());
    // A child reaching left of its parent scrolls by the difference and is cut at the parent's edges.
    m_State.m_Clip.Push(m_State, Rectf(-5.0f, 0.0f, 100.0f, 10.0f), Vector2f(0, 0), Vector2f(0, 0), false);
    // In absolute terms the child runs from 10 - 5 = 5 to 105 and the parent from 10 to 60. The
    // visible part therefore starts at 10 with width 50, and the 5 units cut off on the left
    // become a scroll of -5.
    const GUIClipEntry& top = m_State.m_Clip.GetTop();
    EXPECT_EQ(top.visible.x, 10.0f);
    EXPECT_EQ(top.visible.width, 50.0f);
    EXPECT_EQ(top.scroll.x, -5.0f);
    // One pop for each push, leaving the base entry for End.
    m_State.m_Clip.Pop(m_State);
    m_State.m_Clip.Pop(m_State);
    End();
    // The caller's event gets its absolute position back.
    EXPECT_EQ(m_State.GetCurrentEvent().mousePosition.x, 30.0f);
}

TEST_F(GUIStateTest, SingularMatrixIsRefused)
{
    Matrix4x4f singular;
    // A zero scale on Z leaves the matrix without an inverse. SetMatrix must return false and keep
    // the matrix it had, whose element (2, 2) is still 1.
    singular.Get(2, 2) = 0.0f;
    LogCapture log;
    EXPECT_FALSE(m_State.m_Clip.SetMatrix(m_State, singular));
    EXPECT_TRUE(
        log.Contains("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. "
                     "Did you scale by 0 on Z-axis?"))
        << log.Text();
    EXPECT_EQ(m_State.m_Clip.GetMatrix().Get(2, 2), 1.0f);
}

} // namespace
