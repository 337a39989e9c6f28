// The rendering-API selection on the host's real contexts (SDL's offscreen driver over Mesa).
#include <gtest/gtest.h>

#include "Classes/PlatformLayer.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Runs the controller's API choice against a list of graphics API codes that each test puts into
// the build settings. SetUp brings up a 64 by 64 batch-mode host and clears the selection, Select
// runs one choice, and TearDown undoes the process-wide hooks and the selection before the base
// fixture goes down.
class APISelectionTest : public PlayerLoopTests::PlayerLoopFixture
{
protected:
    void SetUp() override
    {
        PlayerLoopFixture::SetUp();
        HostConfig config;
        config.batchmode = true;
        config.windowWidth = 64;
        config.windowHeight = 64;
        // Kept instead of asserted: a machine without offscreen video makes the tests skip, not
        // fail.
        m_HostUp = HostInitialize(config);
        GetOSVersionFlags() = OSVersionFlags{true, true, true, true, true, true};
        SetSelectedRenderingAPI(0);
    }
    void TearDown() override
    {
        // The forced GL failure and the Metal device are host-wide settings, so they would leak
        // into later tests if left in place.
        HostSetFailingGLESVersionForTests(0);
        HostSetMetalDeviceForTests(nullptr);
        SetSelectedRenderingAPI(0);
        PlayerLoopFixture::TearDown();
    }
    int32_t Select(std::vector<int32_t> codes)
    {
        // Cleared first because a choice already made is refused, which would leave the previous
        // case's answer in place.
        SetSelectedRenderingAPI(0);
        m_BuildSettings->m_GraphicsAPIs.clear();
        for (int32_t code : codes)
            m_BuildSettings->m_GraphicsAPIs.push_back(code);
        // A new controller does not reset the choice: the refusal follows the shared selection, as
        // SecondSelectionIsRefused shows with a controller of its own.
        VexelAppController app;
        app.selectRenderingAPI();
        return GetSelectedRenderingAPI();
    }
    bool m_HostUp = false;
};
} // namespace

TEST_F(APISelectionTest, FirstCandidateThatWorksWins)
{
    if (!m_HostUp)
        GTEST_SKIP() << "no offscreen SDL video on this machine";
    // Used for its address alone; the host's lookup needs a non-null pointer to answer.
    int metalDevice = 0;
    const struct
    {
        // Tried from left to right. With {11, 8} and version 3 failing, 11 gives no context and 8
        // then yields apiOpenGLES2.
        std::vector<int32_t> codes;
        int failingGLES;
        bool metal;
        int32_t selected;
        bool glContext;
    } cases[] = {
        {{11, 8}, 0, false, apiOpenGLES3, true},
        // OpenGL ES 3 context creation fails: the search goes on to OpenGL ES 2.
        {{11, 8}, 3, false, apiOpenGLES2, true},
        // No Metal device yet: Metal is passed over.
        {{16, 11, 8}, 0, false, apiOpenGLES3, true},
        // The host's Metal lookup answers a device: Metal, and no GL context is made.
        {{16, 11, 8}, 0, true, apiMetal, false},
        {{17, 4}, 0, false, apiOpenGLES2, true},
        {{17, 4, 21, 11}, 3, false, apiOpenGLES2, true},
        // Nothing works: no API.
        {{11}, 3, false, apiNone, false},
    };
    for (const auto& c : cases)
    {
        HostSetFailingGLESVersionForTests(c.failingGLES);
        HostSetMetalDeviceForTests(c.metal ? &metalDevice : nullptr);
        // An earlier case may have left a context behind, so the Metal case compares with this
        // value and not with null.
        void* const before = GetSelectedEAGLContext();
        EXPECT_EQ(Select(c.codes), c.selected) << "case with " << c.codes.size() << " codes, failing " << c.failingGLES;
        if (c.selected == apiMetal)
            EXPECT_EQ(GetSelectedEAGLContext(), before) << "the Metal choice made a GL context";
        else
            EXPECT_EQ(GetSelectedEAGLContext() != nullptr, c.glContext) << "selected " << c.selected;
    }
}

TEST_F(APISelectionTest, SecondSelectionIsRefused)
{
    if (!m_HostUp)
        GTEST_SKIP() << "no offscreen SDL video on this machine";
    EXPECT_EQ(Select({11, 8}), apiOpenGLES3);
    // Starts after the first selection, so the message can come from the second call alone.
    LogCapture capture;
    VexelAppController app;
    app.selectRenderingAPI();
    EXPECT_TRUE(capture.Contains("[VexelAppController selectRenderingApi] called twice"));
    EXPECT_EQ(GetSelectedRenderingAPI(), apiOpenGLES3);
}
