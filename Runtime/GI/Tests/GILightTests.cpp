// The GI light inputs on lights made in a fresh object system: which lights take part, their
// fingerprints and their conversion to the kit's records; and the engine's worker group.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIUpdateManager.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace GILightTesting
{
namespace
{
// Adds to the renderer fixture what lights need: their class callbacks and the scene light list
// that CollectSceneLights depends on.
class GILightFixture : public RendererTests::RendererFixture
{
protected:
    void RegisterExtraClassCallbacks() override { Light::RegisterClassCallbacksEntry(); }
    void SetUp() override
    {
        RendererTests::RendererFixture::SetUp();
        // The render settings make the scene's light list; there are none here.
        CreateSceneLightList();
    }
    void TearDown() override
    {
        // The list goes last, so it still exists while the base fixture tears down with the lights
        // of the test still around.
        RendererTests::RendererFixture::TearDown();
        DestroySceneLightList();
    }
    // The tests never destroy these lights, so each stays in the scene until TearDown. The closing
    // nullptr ends the list of component names.
    static Light* MakeLight(int32_t type)
    {
        GameObject* go = CreateGameObjectWithComponents("Light", "Transform", "Light", nullptr);
        EXPECT_NE(go, nullptr);
        Light* light = go->QueryComponent<Light>();
        light->SetType(type);
        return light;
    }
};
} // namespace

TEST_F(GILightFixture, OnlyEnabledActiveLightsOfTheMaskTakePart)
{
    Light* on = MakeLight(kLightPoint);
    Light* off = MakeLight(kLightPoint);
    Light* hidden = MakeLight(kLightPoint);
    off->SetEnabled(false);
    hidden->GetGameObject()->Deactivate(Component::kDeactivateActivityChanged);
    dynamic_array<Light*> lights(kMemTempAlloc);
    EXPECT_EQ(1, CollectSceneLights(lights, 4, false));
    ASSERT_EQ(1u, lights.size());
    EXPECT_EQ(on, lights[0]);
    lights.clear();
    EXPECT_EQ(0, CollectSceneLights(lights, 0, false)); // realtime lights need bit 4
    // includeAll lifts only the mask: the disabled light and the one on the inactive object still
    // stay out, which gives 1 and not 3.
    EXPECT_EQ(1, CollectSceneLights(lights, 0, true));
}

TEST_F(GILightFixture, KeysFollowWhatTheSolverSees)
{
    Light* light = MakeLight(kLightSpot);
    const Hash128 first = GetLightHash(*light);
    light->SetColor(ColorRGBA{1.0f, 0.5f, 0.5f, 1.0f});
    const Hash128 recoloured = GetLightHash(*light);
    EXPECT_NE(first, recoloured);
    // The step is far below what the quantised vector keys would notice, so it changes the key
    // only because the range is not quantised.
    light->SetRange(light->GetRange() + 0.0001f);
    EXPECT_NE(recoloured, GetLightHash(*light)) << "range is hashed exactly";
    // A directional light's key ignores where it stands.
    Light* sun = MakeLight(kLightDirectional);
    const Hash128 here = GetLightHash(*sun);
    sun->GetGameObject()->GetTransform()->SetWorldPosition(Vector3f(5.0f, 1.0f, 2.0f));
    EXPECT_EQ(here, GetLightHash(*sun));
}

TEST_F(GILightFixture, ConversionTypesColoursAndCones)
{
    const float* table = EnlightenRuntimeManager::GetFalloffTable();
    const struct
    {
        int32_t type;
        int32_t kitType;
        bool converted;
    } types[] = {{kLightSpot, 0, true}, {kLightDirectional, 2, true}, {kLightPoint, 1, true}, {kLightArea, -1, false}};
    for (const auto& t : types)
    {
        Light* light = MakeLight(t.type);
        GIKit::InputLight out;
        EXPECT_EQ(t.converted, ConvertLightToKit(*light, out, table)) << t.type;
        // The area light is refused and its record reads -1 afterwards, so a caller has to look at
        // the return value before using the record.
        EXPECT_EQ(t.kitType, out.type) << t.type;
    }
    Light* spot = MakeLight(kLightSpot);
    spot->SetColor(ColorRGBA{1.0f, 0.5f, 0.0f, 1.0f});
    spot->SetIntensity(1.0f);
    spot->SetSpotAngle(60.0f);
    GIKit::InputLight out;
    ASSERT_TRUE(ConvertLightToKit(*spot, out, table));
    EXPECT_FLOAT_EQ(1.0f, out.color[0]); // exactly 1: the power 2.2
    // Below 1 the sRGB curve applies instead of the power: 0.5 becomes about 0.214.
    EXPECT_NEAR(std::pow((0.5f + 0.055f) / 1.055f, 2.4f), out.color[1], 1e-6f);
    EXPECT_EQ(0.0f, out.color[2]);
    EXPECT_NEAR(60.0f / 360.0f * 2.0f * 3.1415927f, out.coneAngle, 1e-6f);
    // The factor scales the tangent of the half angle, not the angle: tan 30° x 0.71875 is about
    // 0.415, which gives a full inner cone of about 0.787 radians against 1.047 for the outer one.
    EXPECT_NEAR(2.0f * std::atan(std::tan(30.0f * 3.1415927f / 180.0f) * 0.71875f), out.innerConeAngle, 1e-6f);
    // The record holds the caller's pointer and no copy, so the table must outlive the converted
    // lights.
    EXPECT_EQ(table, out.falloffTable);
    // Its direction is the light's +z.
    EXPECT_NEAR(1.0f, out.direction[2], 1e-6f);
    spot->SetIntensity(INFINITY);
    EXPECT_FALSE(ConvertLightToKit(*spot, out, table)) << "a non-finite light is not sent";
}

TEST(GIThreadGroup, ExecuteWithThreeWorkersReturnsAfterEveryItem)
{
    HLRTThreadGroup* group = VexelNew<HLRTThreadGroup>(kMemGI, 3);
    group->Start();
    EXPECT_EQ(3, group->GetNumThreads());
    std::atomic<int> done{0};
    // Counts only after its sleep, so an Execute that returned early would leave the counter
    // short.
    auto step = [](void* data, void* argument) -> bool
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * (int)(intptr_t)argument));
        static_cast<std::atomic<int>*>(data)->fetch_add(1);
        return false;
    };
    // Execute takes a bare pointer without a count, so the array must hold one item per worker.
    // The sleeps of 30, 10 and 20 ms make the items finish in another order than they start.
    const GIKit::WorkItem items[3] = {{step, &done, nullptr, (void*)(intptr_t)3},
                                      {step, &done, nullptr, (void*)(intptr_t)1},
                                      {step, &done, nullptr, (void*)(intptr_t)2}};
    // The same workers run all three rounds, so the counter must read 3, 6 and 9; a signal left
    // over from one round would show in the next.
    for (int round = 1; round <= 3; ++round)
    {
        group->Execute(items);
        EXPECT_EQ(3 * round, done.load());
    }
    group->Stop();
    group->Release();
}
} // namespace GILightTesting
