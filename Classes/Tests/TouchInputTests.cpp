#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cfloat>
#include <vector>

#include "Classes/PlatformLayer.h"
#include "Classes/TouchInput.h"
#include "Platform/Host/Host.h"
#include "Platform/Host/HostInput.h"
#include "Runtime/Objects/Input/GUIEventManager.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using PlayerLoopTests::PlayerLoopFixture;
} // namespace

namespace
{
class TouchInputTest : public PlayerLoopFixture
{
protected:
    void SetUp() override
    {
        PlayerLoopFixture::SetUp();
        HostResetInput();
        IOSPlayerInitTouches();
        ResetMouseEmulationForTests();
        GetGUIEventManager().Clear();
    }
    void TearDown() override
    {
        HostResetInput();
        ResetTouchSlots();
        HostSetTouchHandler(nullptr);
        GetGUIEventManager().Clear();
        PlayerLoopFixture::TearDown();
    }
    static void Mouse(uint32_t type, int x, int y, uint8_t clicks = 1)
    {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION)
        {
            e.motion.x = x;
            e.motion.y = y;
        }
        else
        {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
            e.button.clicks = clicks;
        }
        EXPECT_TRUE(HostHandleInputEvent(e));
    }
    static void Finger(uint32_t type, SDL_FingerID id, float nx, float ny)
    {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = nx;
        e.tfinger.y = ny;
        EXPECT_TRUE(HostHandleInputEvent(e));
    }
    static TouchRecord Committed(int32_t index)
    {
        TouchRecord r{};
        EXPECT_TRUE(GetTouch(index, r));
        return r;
    }
    static std::vector<int32_t> Phases()
    {
        std::vector<int32_t> phases;
        for (uint32_t i = 0; i < GetTouchCount(); ++i)
            phases.push_back(Committed((int32_t)i).phase);
        return phases;
    }
    // Screen pixels per view point.
    static float ScaleX()
    {
        int w = 0, h = 0;
        HostGetWindowSize(w, h);
        return (float)GetScreenManager().GetWidth() / (float)w;
    }
    static float ScaleY()
    {
        int w = 0, h = 0;
        HostGetWindowSize(w, h);
        return (float)GetScreenManager().GetHeight() / (float)h;
    }
};
using Phases_ = std::vector<int32_t>;
} // namespace

// A tap inside one frame is Began, then Ended with no movement, then gone; the record's fields.
TEST_F(TouchInputTest, TapBetweenTwoFramesIsBeganThenEndedThenFree)
{
    Mouse(SDL_MOUSEBUTTONDOWN, 10, 20, 2);
    Mouse(SDL_MOUSEBUTTONUP, 10, 20);
    IOSPlayerCommitTouches();
    ASSERT_EQ(GetTouchCount(), 1u);
    const TouchRecord began = Committed(0);
    EXPECT_EQ(began.phase, kHostTouchBegan);
    EXPECT_EQ(began.touchId, 0);
    EXPECT_EQ(began.tapCount, 2);
    EXPECT_FLOAT_EQ(began.rawPosition[0], 10.0f);
    EXPECT_FLOAT_EQ(began.rawPosition[1], 20.0f);
    EXPECT_FLOAT_EQ(began.position[0], 10.0f * ScaleX());
    EXPECT_FLOAT_EQ(began.position[1], (float)GetScreenManager().GetHeight() - 20.0f * ScaleY());
    EXPECT_FLOAT_EQ(began.force, 1.0f);
    EXPECT_FLOAT_EQ(began.maximumPossibleForce, 1.0f);

    IOSPlayerCommitTouches();
    ASSERT_EQ(GetTouchCount(), 1u);
    EXPECT_EQ(Committed(0).phase, kHostTouchEnded);
    EXPECT_FLOAT_EQ(Committed(0).positionDelta[0], 0.0f);
    EXPECT_EQ(GetTouchHighWaterCount(), 0u);

    IOSPlayerCommitTouches();
    EXPECT_EQ(GetTouchCount(), 0u);
    TouchRecord r;
    EXPECT_FALSE(GetTouch(0, r));
    EXPECT_FALSE(GetTouch(-1, r));
}

// Moves within a frame add up; a still finger is Stationary; a move after the Began stays Began.
TEST_F(TouchInputTest, PhasesMergePerFrame)
{
    Finger(SDL_FINGERDOWN, 7, 0.1f, 0.1f);
    Finger(SDL_FINGERMOTION, 7, 0.2f, 0.1f);
    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchBegan}));
    EXPECT_EQ(Committed(0).tapCount, 1);

    int w = 0, h = 0;
    HostGetWindowSize(w, h);
    Finger(SDL_FINGERMOTION, 7, 0.3f, 0.1f);
    Finger(SDL_FINGERMOTION, 7, 0.5f, 0.1f);
    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchMoved}));
    EXPECT_NEAR(Committed(0).positionDelta[0], 0.3f * (float)w * ScaleX(), 1e-3f);

    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchStationary}));
    EXPECT_FLOAT_EQ(Committed(0).positionDelta[0], 0.0f);

    // A second finger takes the next slot; the first one ends and its slot is free after the commit.
    Finger(SDL_FINGERDOWN, 8, 0.9f, 0.9f);
    Finger(SDL_FINGERUP, 7, 0.5f, 0.1f);
    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchEnded, kHostTouchBegan}));
    EXPECT_EQ(Committed(1).touchId, 1);
    EXPECT_EQ(GetTouchHighWaterCount(), 2u);
    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchStationary}));
    Finger(SDL_FINGERUP, 8, 0.9f, 0.9f);
    IOSPlayerCommitTouches();
    IOSPlayerCommitTouches();
    EXPECT_EQ(GetTouchCount(), 0u);
    EXPECT_EQ(GetTouchHighWaterCount(), 0u);
}

// Ends the host never began are dropped; a reused finger id is a new touch and the lost one is
// cancelled as stale; the focus loss cancels every live touch.
TEST_F(TouchInputTest, LostEndsReusedIdsAndResignCancel)
{
    LogCapture log;
    Finger(SDL_FINGERUP, 3, 0.5f, 0.5f);
    Mouse(SDL_MOUSEBUTTONUP, 1, 1);
    IOSPlayerCommitTouches();
    EXPECT_EQ(GetTouchCount(), 0u);

    Finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f);
    IOSPlayerCommitTouches();
    const HostTouch* first = GetCommittedTouchObject(0);
    Finger(SDL_FINGERDOWN, 3, 0.6f, 0.6f);
    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchCanceled, kHostTouchBegan}));
    EXPECT_EQ(GetCommittedTouchObject(0), first);
    EXPECT_NE(GetCommittedTouchObject(1), first);
    EXPECT_EQ(CountOccurrences(log.Text(), "Stale touch detected!"), 1u);

    HostCancelTouches();
    EXPECT_EQ(HostGetLiveTouchCount(), 0u);
    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchCanceled}));
    IOSPlayerCommitTouches();
    EXPECT_EQ(GetTouchCount(), 0u);
}

// A touch missing from the event's touches is cancelled once, through the processing entry itself.
TEST_F(TouchInputTest, StaleTouchIsCancelledAndCommittedOnce)
{
    LogCapture log;
    HostTouchRef a = std::make_shared<HostTouch>();
    HostTouchRef b = std::make_shared<HostTouch>();
    IOSPlayerProcessTouches(&a, 1, &a, 1);
    IOSPlayerProcessTouches(&b, 1, &b, 1);
    EXPECT_TRUE(log.Contains("Stale touch detected!"));
    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchCanceled, kHostTouchBegan}));
    IOSPlayerCommitTouches();
    EXPECT_EQ(Phases(), (Phases_{kHostTouchStationary}));
    EXPECT_EQ(a.use_count(), 1);
}

// More fingers than slots: the extra ones are dropped with the message, nothing outside the table.
TEST_F(TouchInputTest, MoreFingersThanSlots)
{
    LogCapture log;
    std::vector<HostTouchRef> all;
    for (uint32_t i = 0; i < kTouchSlotCount + 2; ++i)
        all.push_back(std::make_shared<HostTouch>());
    for (HostTouchRef& t : all)
        IOSPlayerProcessTouches(&t, 1, all.data(), all.size());
    EXPECT_EQ(CountOccurrences(log.Text(), "Out of free touches!"), 2u);
    IOSPlayerCommitTouches();
    EXPECT_EQ(GetTouchCount(), kTouchSlotCount);
    EXPECT_EQ(Committed((int32_t)kTouchSlotCount - 1).touchId, (int32_t)kTouchSlotCount - 1);
    TouchRecord r;
    EXPECT_FALSE(GetTouch((int32_t)kTouchSlotCount, r));
}

// A view in the ignored set gives no touches; mode 2 restores normal handling.
TEST_F(TouchInputTest, IgnoredViewsProduceNoTouches)
{
    int marker = 0;
    HostTouchRef t = std::make_shared<HostTouch>();
    t->view = &marker;
    IOSPlayerSetViewTouchProcessing(&marker, 0);
    IOSPlayerProcessTouches(&t, 1, &t, 1);
    IOSPlayerCommitTouches();
    EXPECT_EQ(GetTouchCount(), 0u);
    IOSPlayerSetViewTouchProcessing(&marker, 2);
    // Measured in the main view: no bounds of its own are read.
    IOSPlayerSetViewTouchProcessing(&marker, 1);
    IOSPlayerProcessTouches(&t, 1, &t, 1);
    IOSPlayerCommitTouches();
    EXPECT_EQ(GetTouchCount(), 1u);
    IOSPlayerDropViewTouchProcessing(&marker);
}

// The emulated mouse: keys 323-325, the release followed by the far-away event, drags from the
// second frame, the mean of the fingers.
TEST_F(TouchInputTest, MouseEmulationFromTheFirstTouches)
{
    GUIEventManager& events = GetGUIEventManager();
    Mouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    IOSPlayerCommitTouches();
    EXPECT_TRUE(m_Input->GetKeyDown(323));
    EXPECT_FALSE(m_Input->GetKey(324));
    InputEvent e;
    ASSERT_TRUE(events.PopEvent(e));
    // The mouse jumped from the origin: a plain move in the frame the button went down.
    EXPECT_EQ(e.type, 2);
    ASSERT_TRUE(events.PopEvent(e));
    EXPECT_EQ(e.type, 0);
    EXPECT_EQ(e.button, 0);
    EXPECT_FLOAT_EQ(e.mousePosition.y, 100.0f * ScaleY());
    EXPECT_FALSE(events.PopEvent(e));

    Mouse(SDL_MOUSEMOTION, 120, 100);
    IOSPlayerCommitTouches();
    ASSERT_TRUE(events.PopEvent(e));
    EXPECT_EQ(e.type, 3);
    EXPECT_FLOAT_EQ(e.delta.x, 20.0f * ScaleX());
    EXPECT_FALSE(events.PopEvent(e));

    // A second finger: button 1, and the mouse at the mean of both.
    Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f);
    IOSPlayerCommitTouches();
    EXPECT_TRUE(m_Input->GetKey(323));
    EXPECT_TRUE(m_Input->GetKey(324));
    const float meanX = (Committed(0).position[0] + Committed(1).position[0]) * 0.5f;
    EXPECT_FLOAT_EQ(m_Input->GetMousePosition()[0], meanX);
    events.Clear();

    Finger(SDL_FINGERUP, 1, 0.5f, 0.5f);
    Mouse(SDL_MOUSEBUTTONUP, 120, 100);
    IOSPlayerCommitTouches();
    EXPECT_TRUE(m_Input->GetKeyUp(323));
    EXPECT_TRUE(m_Input->GetKeyUp(324));
    std::vector<InputEvent> got;
    while (events.PopEvent(e))
        got.push_back(e);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, 1);
    EXPECT_EQ(got[0].button, 0);
    EXPECT_EQ(got[1].type, 1);
    EXPECT_FLOAT_EQ(got[1].mousePosition.x, FLT_MAX);
    EXPECT_EQ(got[2].type, 1);
    EXPECT_EQ(got[2].button, 1);
    EXPECT_FLOAT_EQ(got[3].mousePosition.y, FLT_MAX);

    // No touches: the mouse keeps its last position.
    const float x = m_Input->GetMousePosition()[0];
    IOSPlayerCommitTouches();
    IOSPlayerCommitTouches();
    EXPECT_FLOAT_EQ(m_Input->GetMousePosition()[0], x);
}
