// Immediate-mode windows without scripts: which window an event reaches, focus and depth order, and
// the layout pass that drops windows nobody declared this frame.
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIWindows.h"

namespace
{
// Drives GUIWindowState directly with made-up events and checks focus, depth order, hover and the
// removal of undeclared windows. Add creates a window marked as declared and hands it to the
// window state. MouseAt replaces the current event and restarts the clip stack from the new
// position, after which a test calls HandleEvent, LayoutWindows or a window's OnGUI. Results are
// read from the window state and from the shared control ID state.
class GUIWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_State.m_IDState = &m_IDs;
        m_State.GetCurrentEvent().type = kGUIRepaint;
        m_State.m_Clip.BeginOnGUI(m_State);
    }
    // The raw pointer passes to m_Windows and the fixture keeps none; tests reach windows again by
    // ID or by depth index.
    GUIWindow* Add(int32_t id, const Rectf& rect)
    {
        GUIWindow* window = VexelNew<GUIWindow>(kMemManager);
        window->m_ID = id;
        window->m_Position = rect;
        window->m_Used = true;
        return m_Windows.AddWindow(window);
    }
    void MouseAt(float x, float y, int32_t type)
    {
        InputEvent& event = m_State.GetCurrentEvent();
        event.type = type;
        event.mousePosition = Vector2f(x, y);
        event.delta = Vector2f(0.0f, 0.0f);
        m_State.m_Clip.BeginOnGUI(m_State);
    }

    GUIControlIDState m_IDs;
    GUIState m_State;
    GUIWindowState m_Windows;
};

TEST_F(GUIWindowTest, MouseDownFocusesTheWindowUnderItAndBringsItToTheFront)
{
    Add(1, Rectf(0, 0, 100, 100));
    Add(2, Rectf(50, 50, 100, 100));
    struct Case
    {
        Vector2f mouse;
        int32_t focused;
        int32_t front;
    };
    // The overlap belongs to the first window in depth order; focus keeps it there.
    const Case cases[] = {{{120, 120}, 2, 2}, {{60, 60}, 2, 2}, {{10, 10}, 1, 1}, {{300, 300}, -1, 1}};
    // The cases share one window state, so their order matters. (120, 120) lies only in window 2
    // and (60, 60) in both, where 2 is in front by then. (10, 10) brings window 1 forward, and
    // (300, 300) clears the focus but leaves the order alone.
    for (const Case& c : cases)
    {
        MouseAt(c.mouse.x, c.mouse.y, kGUIMouseDown);
        m_Windows.HandleEvent(m_State, false);
        EXPECT_EQ(m_Windows.m_FocusedWindow, c.focused) << c.mouse.x;
        EXPECT_EQ(m_Windows.GetWindowAt(0)->m_ID, c.front) << c.mouse.x;
        // Depths are renumbered from 0 to follow the order after each event.
        EXPECT_EQ(m_Windows.GetWindowAt(0)->m_Depth, 0);
        EXPECT_EQ(m_Windows.GetWindowAt(1)->m_Depth, 1);
    }
}

TEST_F(GUIWindowTest, RepaintAllowsHoverOnlyOutsideEveryWindow)
{
    Add(1, Rectf(0, 0, 50, 50));
    MouseAt(10, 10, kGUIRepaint);
    m_Windows.HandleEvent(m_State, false);
    EXPECT_EQ(m_IDs.hoverAllowed, 0);
    // The flag was 0 after the first repaint, so a repaint has to set it again and not merely
    // clear it.
    MouseAt(80, 80, kGUIRepaint);
    m_Windows.HandleEvent(m_State, false);
    EXPECT_EQ(m_IDs.hoverAllowed, 1);
}

TEST_F(GUIWindowTest, LayoutDropsWindowsNotDeclaredSinceTheLastLayout)
{
    Add(1, Rectf(0, 0, 10, 10));
    Add(2, Rectf(20, 0, 10, 10));
    Add(3, Rectf(40, 0, 10, 10));
    m_Windows.m_FocusedWindow = 2;
    MouseAt(0, 0, kGUILayout);
    // All three windows were added as declared; handling the layout event must clear those marks,
    // or nothing would be dropped below.
    m_Windows.HandleEvent(m_State, true);
    // Only window 3 is declared again this frame.
    m_Windows.GetWindow(3)->m_Used = true;
    m_Windows.LayoutWindows(m_State);
    ASSERT_EQ(m_Windows.GetCount(), 1u);
    EXPECT_EQ(m_Windows.GetWindowAt(0)->m_ID, 3);
    EXPECT_EQ(m_Windows.GetWindowAt(0)->m_Depth, 0);
    // The focused window 2 was among those dropped, so the focus must not keep its ID.
    EXPECT_EQ(m_Windows.m_FocusedWindow, -1);
    EXPECT_EQ(m_Windows.GetWindow(2), nullptr);
}

TEST_F(GUIWindowTest, AWindowsGUIRestoresTheStateAroundIt)
{
    GUIWindow* window = Add(1, Rectf(10, 10, 40, 40));
    // Red and disabled differ from the surrounding state, so a value that leaked out of the window
    // would show in the checks below.
    window->m_Color = ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f);
    window->m_Enabled = 0;
    MouseAt(20, 20, kGUIRepaint);
    const size_t clips = m_State.m_Clip.GetCount();
    const int32_t depth = m_State.m_GUIDepth;
    window->OnGUI(m_State, true);
    EXPECT_EQ(m_State.m_Clip.GetCount(), clips);
    EXPECT_EQ(m_State.m_GUIDepth, depth);
    EXPECT_EQ(m_State.m_Enabled, 1);
    EXPECT_EQ(m_State.m_Color.g, 1.0f);
    EXPECT_EQ(m_State.m_MouseUsed, 1);
}
} // namespace
