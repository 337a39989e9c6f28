// Shadow casters through a real camera cull: the caster lists resolved before scripts run, casters
// destroyed after the cull (from the pre-render or the became-visible step) left out of the shadow
// map, the caster tests of the culling filters, the camera's shadow view, and the screen-space pass
// without a texture to draw into.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"
#include "Runtime/Camera/Shadows/ShadowMapJob.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/RendererCulling.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace ShadowCasterRunTesting
{
namespace
{
using CameraTests::CameraFixture;
using RendererTests::TestBoxRenderer;

// Builds the scene that the tests of this class share: a camera at z = -10, one directional light
// with shadows, and three boxes in a row at z = 0. The caster tests call Cull on the camera, find
// the light that got a shadow record through ShadowedLight, and pass the results and that light to
// StartShadowMapJob. They differ in what happens to the boxes between the cull and the copy of the
// casters.
class ShadowCasterCullTest : public CameraFixture
{
protected:
    // The manager base classes go in ahead of the settings classes and Light, so that SetUp can
    // produce a QualitySettings object and create a GameObject with a Light on it.
    void RegisterExtraClassCallbacks() override
    {
        CameraFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        RenderSettings::RegisterClassCallbacksEntry();
        QualitySettings::RegisterClassCallbacks();
        Light::RegisterClassCallbacksEntry();
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        // The query is reached through a reference to shared state, so it is cleared here instead
        // of inherited from an earlier test.
        QualitySettings::UserDefaultQuery() = nullptr;
        InitializeManagerContext();
        m_Quality = static_cast<QualitySettings*>(
            ProduceObject(QualitySettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // The settings object is produced by hand and not loaded, so it is made consistent before
        // GetCurrentForTests is dereferenced below.
        m_Quality->CheckConsistency();
        SetManagerInContext(kManagerQualitySettings, m_Quality);
        m_Quality->GetCurrentForTests()->shadows = 1;
        // With the camera at z = -10 looking down +z, shadows end at z = 40, well behind the boxes
        // at z = 0.
        m_Quality->GetCurrentForTests()->shadowDistance = 50.0f;
        m_Camera = MakeCamera("cam", 0.0f, false);
        Place(m_Camera, Vector3f(0.0f, 0.0f, -10.0f));
        GameObject* go = CreateGameObjectWithComponents("Sun", "Transform", "Light", nullptr);
        ASSERT_NE(go, nullptr);
        m_Light = go->QueryComponent<Light>();
        m_Light->SetType(kLightDirectional);
        m_Light->m_HasShadows = 1;
        for (int32_t i = 0; i < 3; ++i)
        {
            m_Boxes[i] = MakeRenderer(i == 0 ? "a" : i == 1 ? "b" : "c");
            // Gives x = -2, 0 and 2, so m_Boxes[1] is the middle box.
            Place(m_Boxes[i], Vector3f(-2.0f + 2.0f * (float)i, 0.0f, 0.0f));
        }
    }
    void TearDown() override
    {
        // Runs after each test, also one that never registered the callback or that left early
        // through a failed ASSERT, so DestroyVictim cannot fire in a later test.
        EngineCallbackRegistry::Get().m_AfterCulling.Unregister(&DestroyVictim);
        Victim() = nullptr;
        // The context holds a plain pointer, so the slot is emptied before the object behind it is
        // destroyed.
        SetManagerInContext(kManagerQualitySettings, nullptr);
        DestroyObjectChecked(m_Quality, true);
        CameraFixture::TearDown();
    }

    // The after-culling callback receives no user data, so the object to destroy is passed through
    // this static. Returning a reference lets a test set it and the callback clear it.
    static GameObject*& Victim()
    {
        static GameObject* victim = nullptr;
        return victim;
    }
    // What a became-visible script does here: destroys a caster.
    static void DestroyVictim(SceneCullingParameters&, CullingResults&)
    {
        if (GameObject* victim = Victim())
        {
            // Cleared before the destruction, so a second run of the callback does nothing and a
            // test can read null as proof that the callback ran.
            Victim() = nullptr;
            DestroyObjectChecked(victim, true);
        }
    }

    // A negative shadowedLight means the light has no shadow record; otherwise the value indexes
    // results.shadowedLights. Returns the first light with a record, or null. The pointer refers
    // into results, so it must not outlive them.
    const ActiveLight* ShadowedLight(CameraCullResults& results)
    {
        for (const ActiveLight& light : results.activeLights.lights)
            if (light.shadowedLight >= 0)
                return &light;
        return nullptr;
    }

    // Compares addresses and never follows the renderer pointer, which is why a test may pass the
    // address of a renderer it has already destroyed. Call it after the job has completed and
    // before the header is released.
    static bool HasCaster(const ShadowMapJobHeader& header, const BaseRenderer* renderer)
    {
        for (const ShadowMapCaster& caster : header.casters)
            if (caster.node.renderer == renderer)
                return true;
        return false;
    }

    // Receiver bounds that take in the centres of the three boxes, at x = -2, 0 and 2.
    static MinMaxAABB Receivers()
    {
        return MinMaxAABB(Vector3f(-5.0f, -5.0f, -1.0f), Vector3f(5.0f, 5.0f, 1.0f));
    }

    QualitySettings* m_Quality = nullptr;
    Camera* m_Camera = nullptr;
    Light* m_Light = nullptr;
    TestBoxRenderer* m_Boxes[3] = {};
};

TEST_F(ShadowCasterCullTest, CastersAreResolvedAtTheCullAndADestroyedOneIsLeftOut)
{
    CameraCullResults results;
    m_Camera->Cull(results);
    ASSERT_TRUE(results.culled);
    const ActiveLight* light = ShadowedLight(results);
    ASSERT_NE(light, nullptr);
    // The cull itself must have filled this record: castersResolved is checked before anything
    // else touches the scene, and the list has one entry for each of the three boxes.
    const ShadowedLightCullInfo& record = results.shadowedLights[(size_t)light->shadowedLight];
    ASSERT_TRUE(record.castersResolved);
    ASSERT_EQ(record.casters.size(), 3u);

    // A pre-render script destroys the middle box: the last node takes its place in the scene, so the
    // cull's indices would now name another renderer.
    BaseRenderer* const survivorA = m_Boxes[0];
    BaseRenderer* const survivorC = m_Boxes[2];
    // Kept as an address to compare with later; after the next line it must not be dereferenced.
    BaseRenderer* const destroyed = m_Boxes[1];
    DestroyObjectChecked(m_Boxes[1]->GetGameObject(), true);
    // The last argument says whether the after-culling callbacks have already been run by the
    // caller. False makes the job start run them itself.
    ShadowMapJobHeader* header = StartShadowMapJob(results, *light, Receivers(), false);
    ASSERT_NE(header, nullptr);
    // The caster list is read only once the job has finished, and the header is released after the
    // last read.
    WaitForJobCompletion(header->job);
    EXPECT_EQ(header->casters.size(), 2u);
    EXPECT_TRUE(HasCaster(*header, survivorA));
    EXPECT_TRUE(HasCaster(*header, survivorC));
    EXPECT_FALSE(HasCaster(*header, destroyed));
    header->Release();
}

TEST_F(ShadowCasterCullTest, ACasterDestroyedFromTheBecameVisibleStepIsNeverRead)
{
    CameraCullResults results;
    m_Camera->Cull(results);
    const ActiveLight* light = ShadowedLight(results);
    ASSERT_NE(light, nullptr);
    BaseRenderer* const destroyed = m_Boxes[2];
    // Set after the cull, so box c is still in the resolved caster list when the callback destroys
    // it inside StartShadowMapJob.
    Victim() = m_Boxes[2]->GetGameObject();
    EngineCallbackRegistry::Get().m_AfterCulling.Register(&DestroyVictim);
    // The callbacks run before the job starts; the caster they destroy is not copied.
    ShadowMapJobHeader* header = StartShadowMapJob(results, *light, Receivers(), false);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(Victim(), nullptr) << "the became-visible step ran";
    WaitForJobCompletion(header->job);
    EXPECT_EQ(header->casters.size(), 2u);
    EXPECT_FALSE(HasCaster(*header, destroyed));
    header->Release();

    // Notified once by the caller (the forward loop does so for every light before the first job),
    // the job start itself runs no callback.
    CameraCullResults again;
    // A fresh cull is needed because box c is gone; this one finds a and b.
    m_Camera->Cull(again);
    const ActiveLight* second = ShadowedLight(again);
    ASSERT_NE(second, nullptr);
    // DestroyVictim is still registered, so a victim that survives the job start shows that the
    // true argument kept the callbacks from running. Both a and b are then expected as casters.
    Victim() = m_Boxes[0]->GetGameObject();
    ShadowMapJobHeader* quiet = StartShadowMapJob(again, *second, Receivers(), true);
    ASSERT_NE(quiet, nullptr);
    EXPECT_NE(Victim(), nullptr) << "no callback ran";
    WaitForJobCompletion(quiet->job);
    EXPECT_EQ(quiet->casters.size(), 2u);
    quiet->Release();
}

TEST_F(ShadowCasterCullTest, NoReceiversOrNoCastersGiveNoJob)
{
    CameraCullResults results;
    m_Camera->Cull(results);
    const ActiveLight* light = ShadowedLight(results);
    ASSERT_NE(light, nullptr);
    // A default-constructed MinMaxAABB stands for no receivers. The casters are still in place
    // here, so the null result comes from the bounds alone.
    EXPECT_EQ(StartShadowMapJob(results, *light, MinMaxAABB(), false), nullptr);
    // The mode is switched off after the cull has resolved three casters, so the job start has to
    // take the current mode into account to arrive at null.
    for (TestBoxRenderer* box : m_Boxes)
        box->SetCastShadows(0);
    EXPECT_EQ(StartShadowMapJob(results, *light, Receivers(), false), nullptr);
}

TEST_F(ShadowCasterCullTest, TheCameraShadowViewRebuildsAnObliqueProjection)
{
    CameraCullParameters parameters;
    m_Camera->CalculateCullingParameters(parameters);
    ShadowCameraCullInfo plain;
    PrepareShadowCameraCullInfo(*m_Camera, parameters, 0, -1, plain);
    Matrix4x4f expected;
    // The reference projection is built from the camera's own near and far planes while no custom
    // matrix is set, so it stays valid after the override below.
    m_Camera->CalculateProjectionMatrix(expected, m_Camera->GetNear(), m_Camera->GetFar());
    EXPECT_EQ(plain.projection, m_Camera->GetProjectionMatrix());

    Matrix4x4f oblique = m_Camera->GetProjectionMatrix();
    // Both entries are zero in a centred perspective matrix. Filling them shifts the view sideways
    // and tilts the depth planes, which makes the projection oblique.
    oblique.Get(0, 2) = 0.4f;
    oblique.Get(2, 1) = 0.3f;
    m_Camera->SetProjectionMatrix(oblique);
    // The parameters are calculated again, since the first set was taken with the plain
    // projection.
    m_Camera->CalculateCullingParameters(parameters);
    ShadowCameraCullInfo rebuilt;
    PrepareShadowCameraCullInfo(*m_Camera, parameters, 0, -1, rebuilt);
    EXPECT_EQ(rebuilt.projection, expected);
    EXPECT_EQ(rebuilt.viewProjection, expected * m_Camera->GetWorldToCameraMatrix());
    m_Camera->ResetProjectionMatrix();

    // The receiver plane sits at the shadow distance along the view.
    EXPECT_NEAR(plain.shadowDistance, 50.0f, 1e-4f);
    // The plane lies at z = -10 + 50 = 40 and faces the camera, so a point at z = 39.9 is 0.1 on
    // its inner side.
    EXPECT_NEAR(plain.shadowPlanes[5].GetDistanceToPoint(Vector3f(0.0f, 0.0f, 39.9f)), 0.1f, 1e-3f);
}

TEST_F(ShadowCasterCullTest, WithoutAMaskTextureNothingIsDrawnAndNoShadowKeywordsAreSet)
{
    ShaderKeywordSet keywords;
    // Sets real shadow keywords first, so equality with the off set below shows that the call with
    // a null texture replaced them.
    SetShadowKeywords(keywords, kLightDirectional, 1, false, false);
    EXPECT_EQ(CollectScreenSpaceShadows(*m_Camera, *m_Light, nullptr, 1, keywords), nullptr);
    ShaderKeywordSet off;
    SetNoShadowKeywords(off);
    EXPECT_EQ(keywords, off);
}
} // namespace

TEST(ShadowCasterFilters, CastShadowsLightmapsLayersAndDistances)
{
    ShadowCasterCullContext context;
    CullingRecord bounds;
    // Centre and half size: the box spans z = 9.5 to 11.5, the numbers that the distance and range
    // cases below turn on.
    bounds.worldBounds = AABB(Vector3f(0.0f, 0.0f, 10.5f), Vector3f(1.0f, 1.0f, 1.0f));
    SceneNode node;
    node.layer = 3;
    // The renderer part of the test reads only its cast-shadows mode and lightmap index.
    struct Fake : BaseRenderer
    {
        Fake() : BaseRenderer(kRendererMesh) {}
        void Render(int32_t, uint32_t) override {}
        int32_t GetLayer() const override { return 3; }
        int32_t GetMaterialCount() const override { return 0; }
        int32_t GetMaterialID(int32_t) const override { return 0; }
        void UpdateTransformInfo() override {}
        void Set(uint8_t cast, uint16_t lightmap)
        {
            m_CastShadows = cast;
            m_LightmapIndex = lightmap;
        }
    } renderer;
    node.renderer = &renderer;
    // One row of filter input with the expected answer. A lightmap index of 0xFFFF counts as not
    // lightmapped, and a distance of 0 means no distance limit for the layer.
    struct Case
    {
        uint8_t cast;
        uint16_t lightmap;
        bool exclude;
        uint32_t mask;
        bool spherical;
        float distance;
        bool caster;
    };
    // In the planar rows the nearest face at z = 9.5 decides. Distance 9 gives 9 - 10.5 + 1 =
    // -0.5, outside; distance 9.6 gives 0.1, inside. The mask ~(1u << 3) removes just the layer of
    // the node.
    const Case cases[] = {
        {1, 0xFFFF, false, ~0u, false, 0.0f, true},
        {0, 0xFFFF, false, ~0u, false, 0.0f, false},
        {2, 0xFFFF, false, ~0u, false, 0.0f, true},
        {1, 0, true, ~0u, false, 0.0f, false},
        {1, 0xFFFF, true, ~0u, false, 0.0f, true},
        {1, 0, false, ~0u, false, 0.0f, true},
        {1, 0xFFFF, false, ~(1u << 3), false, 0.0f, false},
        // Spherical: the bounds centre 10.5 away is beyond 10 even though the bounds reach within it.
        {1, 0xFFFF, false, ~0u, true, 10.0f, false},
        {1, 0xFFFF, false, ~0u, true, 11.0f, true},
        // Planar: the plane (-z, distance).
        {1, 0xFFFF, false, ~0u, false, 9.0f, false},
        {1, 0xFFFF, false, ~0u, false, 9.6f, true},
    };
    for (const Case& c : cases)
    {
        renderer.Set(c.cast, c.lightmap);
        // Starts from defaults again, so no setting carries over from the previous row.
        context = ShadowCasterCullContext();
        context.excludeLightmapped = c.exclude;
        context.cullingMask = c.mask;
        context.spherical = c.spherical;
        context.layerCullDistances[3] = c.distance;
        context.planarNormal = Vector3f(0.0f, 0.0f, -1.0f);
        EXPECT_EQ(IsShadowCaster(context, node, bounds), c.caster)
            << (int)c.cast << " " << c.lightmap << " " << c.exclude << " " << c.spherical << " "
            << c.distance;
    }

    // The list filters: the point light's sphere and an empty list.
    renderer.Set(1, 0xFFFF);
    context = ShadowCasterCullContext();
    int32_t indices[1] = {0};
    CullIndexList list{indices, 1, 1};
    context.lightCenter = Vector3f(0.0f, 0.0f, 5.0f);
    // From the light at z = 5 to the near face at z = 9.5 is 4.5 units: a range of 4.6 reaches the
    // box and 4.4 does not. The list is filtered in place, so the second call works on what the
    // first one kept.
    context.lightRange = 4.6f;
    CullPointLightCasters(list, &node, &bounds, context);
    EXPECT_EQ(list.count, 1);
    context.lightRange = 4.4f;
    CullPointLightCasters(list, &node, &bounds, context);
    EXPECT_EQ(list.count, 0);
    // The list is already empty here, and the general filter must leave it so.
    CullCasters(list, &node, &bounds, context);
    EXPECT_EQ(list.count, 0);
}

TEST(ShadowReceiverVolume, PlaneWithoutSphereSphereWithIt)
{
    ShadowCameraCullInfo info;
    // A point is inside when 20 - z is positive. The straddling box has its centre at 20.5, which
    // gives -0.5, but its half size of 1 brings it back to 0.5, so it is accepted.
    info.shadowPlanes[5] = Plane(0.0f, 0.0f, -1.0f, 20.0f);
    const AABB nearBox(Vector3f(0.0f, 0.0f, 10.0f), Vector3f(1.0f, 1.0f, 1.0f));
    const AABB farBox(Vector3f(0.0f, 0.0f, 30.0f), Vector3f(1.0f, 1.0f, 1.0f));
    const AABB straddling(Vector3f(0.0f, 0.0f, 20.5f), Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(IsWithinShadowReceiverVolume(info, nearBox));
    EXPECT_FALSE(IsWithinShadowReceiverVolume(info, farBox));
    EXPECT_TRUE(IsWithinShadowReceiverVolume(info, straddling));
    // From here the sphere replaces the plane instead of adding to it: the near box that passed is
    // now rejected, and the far box that failed is accepted.
    info.sphereComputed = 1;
    info.sphereCenter = Vector3f(0.0f, 0.0f, 25.0f);
    info.sphereRadius = 6.0f;
    // The squared radius is a separate field and must be kept in step with the radius, here 6 * 6.
    info.sphereRadiusSq = 36.0f;
    EXPECT_FALSE(IsWithinShadowReceiverVolume(info, nearBox));
    EXPECT_TRUE(IsWithinShadowReceiverVolume(info, farBox));
    // The sphere spans z = 19 to 31 along the axis. This box ends at 19.5 and so touches it,
    // although its centre is 6.5 away from the sphere's centre.
    EXPECT_TRUE(
        IsWithinShadowReceiverVolume(info, AABB(Vector3f(0.0f, 0.0f, 18.5f), Vector3f(1.0f, 1.0f, 1.0f))));
}
} // namespace ShadowCasterRunTesting
