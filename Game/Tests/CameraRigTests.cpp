#include <cmath>

#include "Game/Flow/CameraRig.h"
#include "Game/Tests/GameFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace CameraRigTesting
{
namespace
{
using Game::CameraRig;
using Game::Ref;

using CameraRigTest = GameFixture;

constexpr float kFrame = 1.0f / 60.0f;

Ref<CameraRig> NewRig()
{
    Ref<CameraRig> rig = Game::NewInstance<CameraRig>();
    rig->Construct();
    return rig;
}

struct Heading
{
    double x, y, z;
};

// Where the play view's eye heads for a followed point, from the rig's formulas worked in doubles.
Heading PlayEyeTarget(double x, double y, double motionY, double motionX, double aspectSquare)
{
    const double dx = (640.0 - x) * -0.15;
    const double dy = 360.0 - y;
    const double vy = dy * 0.6 * motionY;
    const double vz = motionY * 0.2 * std::fabs(dy) - 600.0;
    const double length = std::sqrt(vy * vy + vz * vz);
    const double d = 560.0 - 10.0 * motionY;
    return {dx * motionX * aspectSquare, vy / length * d, vz / length * d};
}

TEST_F(CameraRigTest, ConstructionAndZoomLevels)
{
    Ref<CameraRig> rig = NewRig();
    EXPECT_EQ(rig->aspectSquare, 1.0f);
    EXPECT_EQ(rig->fieldOfView, 65.0f);
    EXPECT_EQ(rig->blend, 0.05f);
    EXPECT_EQ(rig->keep, 0.95f);
    EXPECT_EQ(CameraRig::motionY, 1.5f);
    EXPECT_EQ(CameraRig::motionX, 1.5f);
    EXPECT_EQ(CameraRig::menuMotion, 1.0f);
    struct Case
    {
        float level, motionY, motionX, menuMotion;
    };
    const Case cases[] = {{0, 0, 0.5f, 0}, {1, 0.75f, 1.0f, 0.5f}, {2, 1.5f, 1.5f, 1.0f}};
    for (const Case& c : cases)
    {
        CameraRig::SetZoomTarget(c.level * 0.75f, c.level * 0.5f);
        EXPECT_FLOAT_EQ(CameraRig::motionY, c.motionY) << c.level;
        EXPECT_NEAR(CameraRig::motionX, c.motionX, 1e-5) << c.level;
        EXPECT_FLOAT_EQ(CameraRig::menuMotion, c.menuMotion) << c.level;
    }
    const std::pair<float, float> fields[] = {{1.36f, 68.6f}, {1.5f, 65.3f}, {1.53f, 64.7f}};
    for (const auto& [aspect, degrees] : fields)
        EXPECT_NEAR(CameraRig::FieldOfViewFor(aspect), degrees, 0.05f) << aspect;
}

TEST_F(CameraRigTest, OneHundredTwentyFramesOfPlayThenMenu)
{
    Ref<CameraRig> rig = NewRig();
    // Frame 0 from rest at the centre: the smoothing rate starts its ramp, the lift pulls down.
    rig->Step(kFrame, 640.0f, 360.0f, 0.0f, 0.0f);
    const float blend0 = 0.05f + 0.175f * kFrame;
    EXPECT_NEAR(rig->blend, blend0, 1e-6);
    EXPECT_NEAR(rig->blend + rig->keep, 1.0f, 1e-6);
    EXPECT_EQ(rig->eye.x, 0.0f);
    EXPECT_NEAR(rig->eye.y, -3.0f, 1e-6);
    EXPECT_NEAR(rig->eye.z, blend0 * -545.0f, 1e-3);
    EXPECT_NEAR(rig->look.y, -3.0f, 1e-6);

    struct Row
    {
        int32_t lastFrame;
        float x, y, offsetX;
    };
    // The ship at the centre, then low right, then high left with a shake offset.
    const Row rows[] = {{39, 640.0f, 360.0f, 0.0f}, {79, 900.0f, 500.0f, 0.0f}, {119, 300.0f, 200.0f, 4.0f}};
    int32_t frame = 1;
    for (const Row& row : rows)
    {
        for (; frame <= row.lastFrame; frame++)
            rig->Step(kFrame, row.x, row.y, row.offsetX, 0.0f);
        SCOPED_TRACE(row.lastFrame);
        EXPECT_LE(rig->settle, 1.0f);
        if (row.lastFrame < 60)
            continue; // still ramping
        // Twenty frames or more at the full rate settle every value to its fixed point.
        EXPECT_EQ(rig->settle, 1.0f);
        EXPECT_FLOAT_EQ(rig->blend, 0.225f);
        const Heading target = PlayEyeTarget(row.x, row.y, 1.5, 1.5, 1.0);
        const double lift = row.y > 360.0f ? (row.y - 360.0) * -0.035 - 3.0 : -3.0;
        EXPECT_NEAR(rig->eyeTarget.x, target.x, 1e-3);
        EXPECT_NEAR(rig->eyeTarget.y, target.y, 1e-3);
        EXPECT_NEAR(rig->eyeTarget.z, target.z, 1e-3);
        EXPECT_NEAR(rig->eye.x, target.x, 0.05);
        EXPECT_NEAR(rig->eye.y, target.y + lift / 0.225, 0.05);
        EXPECT_NEAR(rig->eye.z, target.z, 0.05);
        const double dx = (640.0 - row.x) * -0.15;
        const double lookX = (0.5 * row.offsetX + dx * 1.5 * 0.225) / 0.225;
        EXPECT_NEAR(rig->lookTarget.x, lookX, 0.05);
        EXPECT_EQ(rig->look.x, rig->lookTarget.x);
    }
    EXPECT_GT(rig->eye.x, -100.0f); // the left side leans the eye left
    EXPECT_LT(rig->eye.x, 0.0f);

    // A menu frame restarts the ramp.
    rig->UpdateMenuView(640.0f, 360.0f);
    EXPECT_EQ(rig->settle, 0.0f);
    EXPECT_EQ(rig->blend, 0.05f);
    rig->Step(kFrame, 640.0f, 360.0f, 0.0f, 0.0f);
    EXPECT_NEAR(rig->blend, blend0, 1e-6);
}

TEST_F(CameraRigTest, LevelZeroStopsTheFollowing)
{
    CameraRig::SetZoomTarget(0.0f, 0.0f);
    Ref<CameraRig> rig = NewRig();
    rig->aspectSquare = 1.2f;
    rig->Step(kFrame, 900.0f, 600.0f, 0.0f, 0.0f);
    const float dx = (640.0f - 900.0f) * -0.15f;
    EXPECT_NEAR(rig->eyeTarget.x, dx * 0.5f * 1.2f, 1e-4);
    EXPECT_EQ(rig->eyeTarget.y, 0.0f);
    EXPECT_NEAR(rig->eyeTarget.z, -560.0f, 1e-3);
    EXPECT_EQ(rig->lookTarget.y, 0.0f);

    Ref<CameraRig> menu = NewRig();
    for (int32_t i = 0; i < 120; i++)
        menu->UpdateMenuView(100.0f, 100.0f);
    EXPECT_EQ(menu->eyeTarget.x, 0.0f);
    EXPECT_EQ(menu->eyeTarget.y, 0.0f);
    EXPECT_NEAR(menu->eyeTarget.z, -600.0f, 1e-3);
    EXPECT_EQ(menu->look.x, 0.0f);
    EXPECT_EQ(menu->look.y, 0.0f);
    EXPECT_NEAR(menu->eye.z, -600.0f * (1.0f - std::pow(0.95f, 120.0f)), 0.01);
}
} // namespace

namespace
{
// The rig runs every frame: 600 frames of play and menu views make no managed object.
TEST_F(CameraRigTest, SixHundredFramesAllocateNothing)
{
    Ref<CameraRig> rig = NewRig();
    rig->Step(kFrame, 640.0f, 360.0f, 0.0f, 0.0f);
    const uint64_t before = zeptoc::GetManagedAllocationTotal();
    for (int32_t i = 0; i < 600; i++)
    {
        if (i % 100 < 80)
            rig->Step(kFrame, 300.0f + (float)i, 200.0f + (float)(i % 300), 1.0f, -1.0f);
        else
            rig->UpdateMenuView(640.0f + (float)(i % 50), 360.0f);
    }
    EXPECT_EQ(zeptoc::GetManagedAllocationTotal(), before);
    EXPECT_NE(rig->eye.x, 0.0f); // the frames did move the rig
}
} // namespace
} // namespace CameraRigTesting
