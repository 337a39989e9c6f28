// The promotion overlay through the GUI's controls: where it places the image and the close button,
// how fast it fades at two GUI calls a frame, from which call it holds the game's input, and what a
// release over the close button, over the image and elsewhere does.
#include <gtest/gtest.h>

#include "Game/Tests/TestPersistentFolder.h"

#include "Game/Core/GameServices.h"
#include "Game/Core/PromoOverlay.h"
#include "Game/Flow/PromoList.h"
#include "Game/Tests/GameFixture.h"
#include "Game/Tests/ManagedRuntimeFixture.h"
#include "Game/Tests/OpenUrlRecorder.h"
#include "ManagedAPI/GUI/GUIControls.h"
#include "ManagedAPI/GUI/GUIEvent.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/IMGUIBindings.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PromoOverlayTesting
{
namespace
{
using Game::Ref;
using VexelEngine::Rect;

void IgnoreDraw(VexelEngine::InternalDrawTextureArguments*) {}

constexpr float kFrame = 1.0f / 60.0f;

class PromoOverlayTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        RegisterIMGUIBindings();
        RegisterInternalCall("VexelEngine.Graphics::DrawTexture", &IgnoreDraw);
        GUIState::Set(&m_State);
        m_State.m_IDState = &m_IDState;
        VexelEngine::Event::Internal_MakeMasterEventCurrent();
        Game::PromoOverlay::showRequested = false;
        Game::PromoOverlay::inputCaptured = false;
        OpenUrlRecorder::Register();
        // A campaign whose address the overlay's release opens.
        Game::GameServices::platformKind = 1;
        TestPersistentFolder::Use(m_Folder.Join(""));
        Game::PromoList::SetUp();
        Game::PromoList::campaignUrls->At(0) = Game::NewText("https://ads.example.org/campaign");
        m_Overlay = Game::NewInstance<Game::PromoOverlay>();
        m_Overlay->Construct();
        // A skin as the serializer leaves it, alive on the native side: plain styles in its slots.
        Ref<VexelEngine::GUISkin> skin = Game::NewInstance<VexelEngine::GUISkin>();
        skin->m_InstanceID = 91;
        skin->m_CachedPtr = &m_NativeStandIn;
        skin->m_CustomStyles = Game::NewArray<Ref<VexelEngine::GUIStyle>>(0);
        skin->Apply();
        m_Overlay->skin = skin;
    }
    void TearDown() override
    {
        m_Overlay = nullptr;
        Game::PromoOverlay::ForgetStatics();
        GameFixture::TearDown();
        GUIState::Set(nullptr);
    }

    // One frame of the GUI pass: a layout event, then the frame's own event.
    void Frame(int32_t type = 7, VexelEngine::Vector2 mouse = VexelEngine::Vector2(0, 0),
               bool released = false)
    {
        Call(8, mouse, released);
        Call(type, mouse, released);
    }
    void Call(int32_t type, VexelEngine::Vector2 mouse, bool released)
    {
        Ref<VexelEngine::Event> current = VexelEngine::Event::get_current();
        current->set_type(type);
        current->set_mousePosition(mouse);
        // As the GUI module runs a GUI method: the clip and the control IDs begun around it.
        m_State.m_Clip.BeginOnGUI(m_State);
        m_State.BeginOnGUI(&m_IDs);
        m_Overlay->DoGUI(kFrame, released);
        m_State.m_Clip.Clear();
        m_State.EndOnGUI();
    }
    // Fades fully in on a 2048 x 1536 screen.
    void Show()
    {
        m_Overlay->LayoutFor(2048, 1536);
        Game::PromoOverlay::showRequested = true;
        for (int32_t i = 0; i < 20; ++i)
            Frame();
        ASSERT_EQ(m_Overlay->fade, 1.0f);
    }
    // A press and, on the next frame, the release at one point.
    void Click(VexelEngine::Vector2 at)
    {
        Frame(0, at, false);
        Frame(1, at, true);
    }

    GUIState m_State;
    GUIControlIDState m_IDState;
    ObjectGUIState m_IDs;
    Ref<Game::PromoOverlay> m_Overlay;
    int m_NativeStandIn = 0;
};

bool Same(Rect a, Rect b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
} // namespace

TEST_F(PromoOverlayTest, LayoutAndRestingRectanglesOnALargeScreen)
{
    const struct
    {
        int32_t width, height;
        float size, centreX;
        int32_t closeSize;
    } cases[] = {{2048, 1536, 1152, 1024, 69}, {1536, 2048, 1152, 768, 69}, {320, 180, 135, 160, 8}};
    for (const auto& c : cases)
    {
        m_Overlay->LayoutFor(c.width, c.height);
        EXPECT_EQ(m_Overlay->imageSize.x, c.size) << c.width;
        EXPECT_EQ(m_Overlay->imageSize.y, c.size) << c.width;
        EXPECT_EQ(m_Overlay->centre.x, c.centreX) << c.width;
        EXPECT_EQ(m_Overlay->closeSize, c.closeSize) << c.width;
    }
    Show();
    EXPECT_EQ(m_Overlay->centre.y, 768.0f);
    EXPECT_TRUE(Same(m_Overlay->imageRect, Rect(448, 192, 1152, 1152)));
    EXPECT_TRUE(Same(m_Overlay->closeRect, Rect(1566, 158, 69, 69)));
}

TEST_F(PromoOverlayTest, FadesInInAQuarterSecondAndHoldsInputFromTheThirdCall)
{
    m_Overlay->LayoutFor(1280, 720);
    Game::PromoOverlay::showRequested = true;
    Call(8, {0, 0}, false);
    EXPECT_FALSE(Game::PromoOverlay::inputCaptured) << "first call";
    Call(7, {0, 0}, false);
    EXPECT_FALSE(Game::PromoOverlay::inputCaptured) << "second call";
    Call(8, {0, 0}, false);
    EXPECT_TRUE(Game::PromoOverlay::inputCaptured) << "third call";
    // Four steps of 1/30 so far; two a frame reach 1 after 15 frames (0.25 s), not before 14.
    int32_t frames = 2;
    Call(7, {0, 0}, false);
    while (m_Overlay->fade < 1.0f && frames < 100)
    {
        Frame();
        ++frames;
    }
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 16);
    // Half way the centre lies at 0.8125 screen heights.
    m_Overlay->fade = 0.5f - 2.0f * kFrame;
    Call(7, {0, 0}, false);
    EXPECT_FLOAT_EQ(m_Overlay->centre.y, 720.0f * 0.8125f);
    // Fading out: held until the fade reaches 0, then free, and the count starts again.
    Game::PromoOverlay::showRequested = false;
    for (int32_t i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(m_Overlay->fade, 0.0f);
    EXPECT_FALSE(Game::PromoOverlay::inputCaptured);
    EXPECT_EQ(m_Overlay->guiCalls, 0);
}

TEST_F(PromoOverlayTest, AReleaseOverTheCloseButtonOrTheImageClosesAndOnlyTheImageOpensTheAddress)
{
    const struct
    {
        const char* name;
        VexelEngine::Vector2 at;
        bool closes;
        int32_t opens;
    } cases[] = {
        {"close button", {1600, 192}, true, 0},
        {"image", {1024, 768}, true, 1},
        {"outside both", {100, 100}, false, 0},
    };
    for (const auto& c : cases)
    {
        OpenUrlRecorder::gOpened.clear();
        Show();
        Click(c.at);
        EXPECT_EQ(Game::PromoOverlay::showRequested, !c.closes) << c.name;
        EXPECT_EQ((int32_t)OpenUrlRecorder::gOpened.size(), c.opens) << c.name;
        EXPECT_EQ(VexelEngine::GUIUtility::get_hotControl(), 0) << c.name;
    }
}

// Shown at rest, a frame's two GUI calls allocate nothing but the warning text of each of the three
// pictures this fixture leaves out (the GUI warns on repaint about a missing texture).
TEST_F(PromoOverlayTest, AShownOverlayAllocatesNothingPerFrameButMissingPictureWarnings)
{
    Show();
    const uint64_t before = zeptoc::GetManagedAllocationTotal();
    for (int32_t i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(zeptoc::GetManagedAllocationTotal() - before, 30u * 3u);
    EXPECT_EQ(LogLinesWith("GUI.DrawTexture: texture is null"), 20 * 3 + 30 * 3);
}
} // namespace PromoOverlayTesting
