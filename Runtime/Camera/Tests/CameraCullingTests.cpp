#include <random>

#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Lighting/RendererCulling.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Tests/Support/LogCapture.h"

using namespace CameraTests;

namespace
{
// Destroys its target's GameObject when its own GameObject gets the chosen message.
class RendererDestroyer : public Component
{
public:
    static constexpr int32_t kClassID = 312;
    explicit RendererDestroyer(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return kClassID; }
    int32_t GetSupportedMessageMask() override { return Renderer::kWillRenderMessageBit; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<RendererDestroyer>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Component::kClassID, "RendererDestroyer",
                          (int32_t)sizeof(RendererDestroyer), &Produce, false);
    }
    static GameObject*& Target()
    {
        static GameObject* target = nullptr;
        return target;
    }
    static Camera*& CullTarget()
    {
        static Camera* camera = nullptr;
        return camera;
    }
    static void Destroy(Object*, int32_t, MessageData&)
    {
        if (CullTarget() != nullptr)
        {
            CameraCullResults nested;
            CullTarget()->Cull(nested);
            EXPECT_FALSE(nested.culled);
        }
        if (Target() != nullptr)
        {
            GameObject* target = Target();
            Target() = nullptr;
            DestroyObjectChecked(target, true);
        }
    }
};

class CameraCullingTests : public CameraFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        CameraFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(RendererDestroyer::kClassID, &RendererDestroyer::RegisterClass, nullptr,
                               nullptr, nullptr);
    }
    void RegisterHandlers() override
    {
        RegisterMessageHandler(RendererDestroyer::kClassID, *s_DestroyOn, &RendererDestroyer::Destroy, 0);
    }
    void TearDown() override
    {
        RendererDestroyer::Target() = nullptr;
        RendererDestroyer::CullTarget() = nullptr;
        CameraFixture::TearDown();
    }
    static inline const MessageIdentifier* s_DestroyOn = &kOnWillRenderObject;
};

// The conservative box test: outside only when the whole box is behind some plane.
bool BoxInPlanes(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const Plane& p = planes[i];
        const Vector3f& c = box.GetCenter();
        const Vector3f& e = box.GetExtent();
        const float distance = p.a * c.x + p.b * c.y + p.c * c.z + p.d;
        const float radius = std::fabs(p.a) * e.x + std::fabs(p.b) * e.y + std::fabs(p.c) * e.z;
        if (distance + radius < 0.0f)
            return false;
    }
    return true;
}

// Ten thousand renderers are culled by jobs, two hundred on the calling thread: both as the brute force.
TEST_F(CameraCullingTests, TenThousandRenderersMatchABruteForceCheck)
{
    struct Run
    {
        int32_t count, workers;
    };
    for (const Run run : {Run{10000, 0}, Run{10000, 3}, Run{200, 0}, Run{200, 3}})
    {
        const int32_t count = run.count, workers = run.workers;
        for (const bool spherical : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << count << " renderers, workers " << workers << " spherical " << spherical);
            if (workers > 0)
                CreateJobScheduler(workers);
            Camera* camera = MakeCamera("cam", 0.0f, false);
            Place(camera, Vector3f(0, 0, -50));
            camera->SetFar(120.0f);
            camera->SetCullingMask(~(1u << 3));
            float distances[32] = {};
            distances[8] = 40.0f;
            camera->SetLayerCullDistances(distances);
            camera->SetLayerCullSpherical(spherical);

            std::mt19937 random(1234);
            std::uniform_real_distribution<float> position(-120.0f, 120.0f), size(0.1f, 4.0f);
            std::vector<TestBoxRenderer*> renderers;
            for (int i = 0; i < count; ++i)
            {
                TestBoxRenderer* r = MakeRenderer("r");
                r->GetGameObject()->SetLayer(random() % 10);
                r->localBox = AABB(Vector3f(0, 0, 0), Vector3f(size(random), size(random), size(random)));
                Place(r, Vector3f(position(random), position(random), position(random)));
                renderers.push_back(r);
            }
            CameraCullResults results;
            camera->Cull(results);
            ASSERT_TRUE(results.culled);

            // The brute force from the same planes and the layer rule.
            const CameraCullParameters& p = results.parameters;
            RendererScene& scene = GetRendererScene();
            std::vector<BaseRenderer*> expected;
            for (int32_t i = 0; i < scene.GetNodeCount(); ++i)
            {
                const SceneNode& node = scene.GetNodes()[i];
                const AABB& box = scene.GetCullingRecords()[i].worldBounds;
                if ((camera->GetCullingMask() & (1u << node.layer)) == 0 ||
                    !BoxInPlanes(box, p.cullingPlanes, 6))
                    continue;
                const float d = distances[node.layer];
                if (spherical)
                {
                    if (d != 0.0f && SqrMagnitude(box.GetCenter() - camera->GetPosition()) > d * d)
                        continue;
                }
                else
                {
                    // Along the view axis (+z here): beyond the layer's distance (the far clip for 0).
                    const Plane farPlane(p.cullingPlanes[5].a, p.cullingPlanes[5].b, p.cullingPlanes[5].c,
                                         p.layerFarDistances[node.layer]);
                    if (!BoxInPlanes(box, &farPlane, 1))
                        continue;
                    EXPECT_FLOAT_EQ(p.layerFarDistances[node.layer], -50.0f + (d != 0 ? d : 120.0f));
                }
                expected.push_back(node.renderer);
            }
            ASSERT_GT(expected.size(), (size_t)count / 100);
            ASSERT_LT(expected.size(), (size_t)count * 9 / 10);
            ASSERT_EQ(results.visibleRenderers.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(results.visibleRenderers[i].renderer, expected[i]) << i;
            EXPECT_EQ(results.visibleRenderers[0].worldBounds, expected[0]->GetWorldBounds());
            for (TestBoxRenderer* r : renderers)
                DestroyObjectChecked(r->GetGameObject(), true);
            DestroyObjectChecked(camera->GetGameObject(), true);
            if (workers > 0)
                DestroyJobScheduler();
        }
    }
}

TEST_F(CameraCullingTests, MessagesReachTheRightObjects)
{
    Camera* camera = MakeCamera("cam");
    Place(camera, Vector3f(0, 0, -10));
    TestBoxRenderer* seen = MakeRenderer("seen", true);
    TestBoxRenderer* behind = MakeRenderer("behind", true);
    Place(behind, Vector3f(0, 0, -30));
    TestBoxRenderer* plain = MakeRenderer("plain", false);
    (void)seen, (void)plain;
    Messages().clear();
    CameraCullResults results;
    camera->Cull(results);
    ASSERT_TRUE(results.culled);
    EXPECT_EQ(results.visibleRenderers.size(), 2u);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"OnPreCull cam", "OnBecameVisible seen", "OnWillRenderObject seen"}));
}

// The per-cull index arrays come from the culling thread's temporary stack, each with its list's
// capacity, and go back with the results.
TEST_F(CameraCullingTests, VisibleIndexListsLiveOnTheTemporaryStack)
{
    Camera* camera = MakeCamera("cam");
    Place(camera, Vector3f(0, 0, -10));
    MakeRenderer("a", true);
    MakeRenderer("b", false);
    MemoryManager& manager = MemoryManager::Get();
    BaseAllocator* temporary = manager.GetThreadTempAllocator();
    const uint64_t usedBefore = temporary->GetUsedBytes();
    {
        CameraCullResults results;
        camera->Cull(results);
        ASSERT_TRUE(results.culled);
        int32_t lists = 0;
        for (const CullIndexList& list : results.visible.lists)
        {
            if (list.capacity == 0)
                continue;
            ++lists;
            EXPECT_EQ(manager.GetAllocatorContaining(list.indices), temporary);
            EXPECT_EQ(temporary->GetPtrSize(list.indices), (uint64_t)list.capacity * sizeof(int32_t));
        }
        EXPECT_GT(lists, 0);
        EXPECT_GT(temporary->GetUsedBytes(), usedBefore);
    }
    EXPECT_EQ(temporary->GetUsedBytes(), usedBefore);
}

TEST_F(CameraCullingTests, DisabledCameraGetsPreCullButIsNotCulled)
{
    Camera* camera = MakeCamera("cam");
    camera->SetEnabled(false);
    Messages().clear();
    CameraCullResults results;
    camera->Cull(results);
    EXPECT_FALSE(results.culled);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"OnPreCull cam"}));
    CameraCullResults explicitResults;
    camera->CullWithReplacement(0, "", explicitResults);
    EXPECT_TRUE(explicitResults.culled);
    // The shadow record exists with no light.
    ASSERT_NE(explicitResults.shadowCullInfo, nullptr);
    EXPECT_EQ(explicitResults.shadowCullInfo->light, nullptr);
    EXPECT_EQ(explicitResults.shadowCullInfo->lightIndex, -1);
    EXPECT_TRUE(explicitResults.activeLights.empty());
}

// A will-render handler that destroys another visible renderer while the scene is locked: its
// record is dropped, and it never gets a message after it is gone.
TEST_F(CameraCullingTests, RendererDestroyedDuringWillRenderIsDropped)
{
    Camera* camera = MakeCamera("cam", 0.0f, false);
    Place(camera, Vector3f(0, 0, -10));
    GameObject* destroyer = CreateGameObjectWithComponents("destroyer", "Transform", "TestBoxRenderer",
                                                           "RendererDestroyer", nullptr);
    TestBoxRenderer* victim = MakeRenderer("victim", true);
    TestBoxRenderer* survivor = MakeRenderer("survivor", true);
    RendererDestroyer::Target() = victim->GetGameObject();
    Messages().clear();
    CameraCullResults results;
    camera->Cull(results);
    ASSERT_TRUE(results.culled);
    // destroyer, survivor; the victim's record went with it.
    ASSERT_EQ(results.visibleRenderers.size(), 2u);
    EXPECT_EQ(results.visibleRenderers[0].renderer,
              static_cast<BaseRenderer*>(destroyer->QueryComponent<TestBoxRenderer>()));
    EXPECT_EQ(results.visibleRenderers[1].renderer, static_cast<BaseRenderer*>(survivor));
    for (const std::string& m : Messages())
        EXPECT_EQ(m.find("OnWillRenderObject victim"), std::string::npos);
    GetRendererScene().ApplyPendingRemovals();
    EXPECT_EQ(GetRendererScene().GetNodeCount(), 2);
    EXPECT_EQ(survivor->GetSceneHandle(), 1);
}

TEST_F(CameraCullingTests, CullingFromWillRenderIsRefusedAndTheOuterCullCompletes)
{
    Camera* camera = MakeCamera("cam", 0.0f, false);
    Place(camera, Vector3f(0, 0, -10));
    CreateGameObjectWithComponents("destroyer", "Transform", "TestBoxRenderer", "RendererDestroyer", nullptr);
    RendererDestroyer::CullTarget() = camera;
    LogCapture log;
    CameraCullResults results;
    camera->Cull(results);
    EXPECT_TRUE(results.culled);
    EXPECT_EQ(results.visibleRenderers.size(), 1u);
    EXPECT_TRUE(log.Contains("Recursive culling with the same camera is not possible."));
    EXPECT_FALSE(camera->IsCulling());
}

// The culling filters on their own.
TEST(RendererCullingFilters, LODAndLayerRules)
{
    CameraCullParameters p;
    uint8_t masks[2] = {0, 1};
    LODDataEntry lod{masks, nullptr, 2};
    p.lodData = &lod;
    p.lodSystemCount = 1;
    BaseRenderer* fake = reinterpret_cast<BaseRenderer*>(&p); // only compared with null
    SceneNode node;
    node.renderer = fake;
    EXPECT_TRUE(IsNodeVisible(node, p));
    node.lodGroupIndex = 1;
    node.lodMask = 2;
    EXPECT_FALSE(IsNodeVisible(node, p));
    node.lodMask = 1;
    EXPECT_TRUE(IsNodeVisible(node, p));
    node.removalPending = 1;
    EXPECT_FALSE(IsNodeVisible(node, p));

    node = SceneNode();
    node.renderer = fake;
    node.layer = 4;
    CullingRecord box;
    box.worldBounds = AABB(Vector3f(0, 0, 10.5f), Vector3f(1, 1, 1));
    p.layerCullMode = kLayerCullSpherical;
    EXPECT_TRUE(PassesLayerCullDistance(node, box, p));
    p.layerFarDistances[4] = 10.0f;
    EXPECT_FALSE(PassesLayerCullDistance(node, box, p));

    CullIndexList empty;
    int32_t storage[1];
    empty.indices = storage;
    empty.count = 0;
    CullIndicesByLayerDistance(p, &node, &box, empty);
    EXPECT_EQ(empty.count, 0);
}

TEST_F(CameraCullingTests, LODLevelsAndFades)
{
    LODGroupManager& lod = GetLODGroupManager();
    LODGroupRecord* group = lod.AddGroup();
    group->lodCount = 3;
    group->thresholds[0] = 10.0f;
    group->thresholds[1] = 20.0f;
    group->thresholds[2] = 40.0f;
    group->cullingThreshold = 1600.0f;
    group->fadeParameters[0] = 2.0f;
    LODCameraInput input;
    input.fieldOfView = 90.0f; // s = 1, k = 2
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    int32_t count = 0;
    static uint64_t s_Ticks = 0;
    SetTimeBaseTickSource([] { return s_Ticks; });
    auto at = [&](float z, float bias)
    {
        lod.SetLODBias(bias);
        group->referencePoint = Vector3f(0, 0, z);
        s_Ticks += 10000000; // 10 ms
        lod.ComputeForCamera(input, nullptr, 0.0f, masks, fades, count);
        return std::make_pair((int)masks[1], fades[1]);
    };
    // sqrt(D) = 2 * distance: 3 -> 6 lies in level 0 outside the fade band (10 - 6 > 2).
    EXPECT_EQ(at(3.0f, 1.0f).first, 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(at(4.5f, 1.0f), std::make_pair(3, 0.5f));
    EXPECT_EQ(at(7.0f, 1.0f).first, 2);
    // With bias 2 the group counts as twice as close.
    EXPECT_EQ(at(7.0f, 2.0f).first, 1);
    // Beyond the last level: the beyond bit.
    EXPECT_EQ(at(30.0f, 1.0f).first, 8);
    // A bias of 0 is repaired instead of divided by.
    lod.SetLODBias(0.0f);
    EXPECT_EQ(lod.GetLODBias(), 1.0f);
    group->forcedMask = 4;
    EXPECT_EQ(at(1.0f, 1.0f), std::make_pair(4, 0.0f));
    // Twice within 1 ms: the first result stands.
    group->forcedMask = 0;
    s_Ticks += 10000000;
    lod.ComputeForCamera(input, nullptr, 0.0f, masks, fades, count);
    const int before = masks[1];
    group->referencePoint = Vector3f(0, 0, 30.0f);
    s_Ticks += 100000; // 0.1 ms
    lod.ComputeForCamera(input, nullptr, 0.0f, masks, fades, count);
    EXPECT_EQ(masks[1], before);
    // Unused for more than 0.5 s: the state goes.
    s_Ticks += 600000000;
    lod.ExpireCameraStates();
    EXPECT_EQ(lod.GetCameraStateCount(), 0);
    SetTimeBaseTickSource(nullptr);

    const uint8_t shown[1] = {3};
    const float fade[1] = {0.3f};
    EXPECT_FLOAT_EQ(ComputeLODFade(0, 1, shown, fade, 1), 0.3f);
    EXPECT_FLOAT_EQ(ComputeLODFade(0, 2, shown, fade, 1), 0.7f);
    const float half[1] = {0.5f};
    EXPECT_FLOAT_EQ(ComputeLODFade(0, 1, shown, half, 1), 0.4999f);
    EXPECT_FLOAT_EQ(ComputeLODFade(0, 0, shown, half, 1), 0.0f);
}
} // namespace
