#include <gtest/gtest.h>

#include <vector>

#include "Classes/PlatformLayer.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"

namespace
{
std::vector<int32_t> Candidates(std::vector<int32_t> codes)
{
    const GraphicsAPICandidates c = MakeGraphicsAPICandidates(codes.data(), (int32_t)codes.size());
    return std::vector<int32_t>(c.apis, c.apis + c.count);
}
} // namespace

// The build settings' renderer codes become API candidates: the first three only, unknown codes
// dropped, nothing left means OpenGL ES 2.
TEST(RenderingSelectionTests, CandidateListFromTheBuildSettings)
{
    const struct
    {
        std::vector<int32_t> codes;
        std::vector<int32_t> apis;
    } cases[] = {
        {{16, 11, 8}, {apiMetal, apiOpenGLES3, apiOpenGLES2}},
        {{11, 8}, {apiOpenGLES3, apiOpenGLES2}},
        {{8}, {apiOpenGLES2}},
        {{}, {apiOpenGLES2}},
        {{17, 4, 21}, {apiOpenGLES2}},
        {{17, 11}, {apiOpenGLES3}},
        // Four or more entries: only the first three are looked at.
        {{17, 4, 21, 11}, {apiOpenGLES2}},
        {{8, 11, 16, 8}, {apiOpenGLES2, apiOpenGLES3, apiMetal}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Candidates(c.codes), c.apis) << "codes of size " << c.codes.size();
    EXPECT_EQ(MakeGraphicsAPICandidates(nullptr, 3).count, 1);
}

TEST(RenderingSelectionTests, TargetResolutionTable)
{
    const struct
    {
        double w, h;
        int32_t target, generation;
        int32_t wantW, wantH;
    } cases[] = {
        {640, 960, 3, 8, 384, 576},
        {640, 960, 3, 21, 480, 720},
        {1280, 720, 3, 0, 960, 540},
        {640, 960, 4, 8, 512, 768},
        {640, 960, 4, 21, 0, 0},
        {1280, 720, 5, 0, 320, 480},
        {1280, 720, 6, 0, 640, 960},
        {1280, 720, 7, 0, 768, 1024},
        {1280, 720, 0, 0, 0, 0},
        {1280, 720, 2, 0, 0, 0},
        {1280, 720, -1, 0, 0, 0},
        // The screen size is truncated before it is scaled.
        {640.9, 960.9, 3, 21, 480, 720},
    };
    for (const auto& c : cases)
    {
        int32_t w = -1, h = -1;
        ComputeRequestedMainScreenResolution(c.w, c.h, c.target, c.generation, w, h);
        EXPECT_EQ(w, c.wantW) << "target " << c.target << " generation " << c.generation;
        EXPECT_EQ(h, c.wantH) << "target " << c.target << " generation " << c.generation;
    }
}

// The display link's interval from the engine's target frame rate: clamped at creation (unset means
// 30 frames per second), raw after a change, where anything below 1 means every refresh.
TEST(RenderingSelectionTests, DisplayLinkIntervalFromTheTargetFrameRate)
{
    const struct
    {
        int32_t rate;
        int32_t atCreation;
        int32_t afterChange;
    } cases[] = {
        {-1, 2, 1}, {0, 2, 1}, {1, 60, 60}, {20, 3, 3}, {25, 2, 2}, {30, 2, 2},
        {45, 1, 1}, {60, 1, 1}, {61, 1, 1}, {120, 1, 1}, {1000000, 1, 1},
    };
    // Through the real path: the rate set in the engine, the link made by the delegate, and the
    // change reaching it through the player loop's service.
    PlayerLoopServices& services = GetPlayerLoopServices();
    const PlayerLoopServices saved = services;
    services.framerateChanged = &IOSAppFramerateChanged;
    for (const auto& c : cases)
    {
        SetTargetFrameRate(c.rate);
        VexelAppController app;
        app.createDisplayLink();
        ASSERT_NE(app.vexelDisplayLink(), nullptr);
        EXPECT_EQ(app.vexelDisplayLink()->GetFrameInterval(), c.atCreation) << "rate " << c.rate;
        SetTargetFrameRate(30);
        SetTargetFrameRate(c.rate);
        EXPECT_EQ(app.vexelDisplayLink()->GetFrameInterval(), c.afterChange) << "rate " << c.rate;
    }
    SetTargetFrameRate(-1);
    services = saved;
}
