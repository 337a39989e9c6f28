/*
 * Checks what a camera's cull produces: the visible renderers with their bounds, the index lists
 * behind them, the messages sent on the way and the level-of-detail masks. Cull fills a
 * CameraCullResults that owns its temporary memory until it goes out of scope. The large test
 * compares the visible set with BoxAgainstCamera, which works from the camera's settings alone.
 * RendererDestroyer acts from inside a cull, through static pointers that a test sets beforehand
 * and TearDown clears. The last two tests call the filters and the LOD manager directly, with no
 * camera.
 */
#include <cmath>
#include <random>
#include <set>

#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Lighting/RendererCulling.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Tests/Support/LogCapture.h"

using CameraTests::CameraFixture;
using RendererTests::Messages;
using RendererTests::TestBoxRenderer;

namespace
{
// Destroys its target's GameObject when its own GameObject gets the chosen message.
class RendererDestroyer : public Component
{
public:
    // The ID has to differ from that of every other class registered in the test run.
    static constexpr int32_t kClassID = 312;
    explicit RendererDestroyer(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return kClassID; }
    // This bit belongs with s_DestroyOn, the message that RegisterHandlers binds to Destroy;
    // changing one calls for changing the other.
    int32_t GetSupportedMessageMask() override { return Renderer::kWillRenderMessageBit; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        // The label is given twice: once for the allocation and once for the constructor, which
        // hands it to Component.
        return VexelNew<RendererDestroyer>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Component::kClassID, "RendererDestroyer",
                          (int32_t)sizeof(RendererDestroyer), &Produce, false);
    }
    // Static because Destroy is a static handler registered for the class, so a test can choose
    // the victim without holding the component. Returning a reference lets callers assign through
    // it.
    static GameObject*& Target()
    {
        static GameObject* target = nullptr;
        return target;
    }
    // When set, Destroy tries to cull with this camera while the outer cull is still running.
    static Camera*& CullTarget()
    {
        static Camera* camera = nullptr;
        return camera;
    }
    // The two actions are independent, and each runs only when its pointer is set. The nested cull
    // gets its own results, so the outer cull's are not touched, and it has to come back as not
    // culled.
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
            // Cleared before the destruction, so a later message finds no target and the object is
            // not destroyed twice.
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
        // Registered after the base's classes; RegisterClass names Component as the parent.
        RegisterClassCallbacks(RendererDestroyer::kClassID, &RendererDestroyer::RegisterClass, nullptr,
                               nullptr, nullptr);
    }
    void RegisterHandlers() override
    {
        RegisterMessageHandler(RendererDestroyer::kClassID, *s_DestroyOn, &RendererDestroyer::Destroy, 0);
    }
    void TearDown() override
    {
        // Statics outlive a test, so both are cleared here before the next one could act on
        // objects that are gone.
        RendererDestroyer::Target() = nullptr;
        RendererDestroyer::CullTarget() = nullptr;
        CameraFixture::TearDown();
    }
    static inline const MessageIdentifier* s_DestroyOn = &kOnWillRenderObject;
};

// Where a box stands against the camera's volume, from the camera's own settings: a perspective camera
// at `eye` looking down +z with the vertical field of view, aspect, near and far given, and a far
// limit for the box's layer (planar: along the view axis; spherical: from the eye to the centre).
// Boxes within a small margin of a plane may fall either way and are "borderline".
enum class Side
{
    kInside,
    kOutside,
    kBorderline,
};

Side BoxAgainstCamera(const Vector3f& centre, const Vector3f& extent, const Vector3f& eye, float fovDegrees,
                      float aspect, float nearPlane, float farPlane, float layerDistance, bool spherical)
{
    // Half the vertical field of view gives the slope of the top and bottom planes: 90 degrees
    // gives 1. The aspect widens it for the side planes.
    const float tanY = std::tan(fovDegrees * 0.5f * 3.14159265358979f / 180.0f);
    const float tanX = tanY * aspect;
    const Vector3f q = centre - eye;
    // A layer distance of 0 means the layer has none and the far plane holds. With a far plane of
    // 120 and a planar layer distance of 40 the limit is 40, counted from the eye because q is
    // relative to it.
    const float limit = layerDistance != 0.0f && !spherical ? layerDistance : farPlane;
    // Each plane as (normal, offset): inside where normal . q + offset >= 0.
    struct Half
    {
        float x, y, z, d;
    };
    // In order: near, far, right, left, top, bottom. The right plane turns x <= tanX * z into -x +
    // tanX * z >= 0; for q = (5, 0, 10) and tanX = 1 that is 5, so the point is inside.
    const Half halves[6] = {{0, 0, 1, -nearPlane}, {0, 0, -1, limit}, {-1, 0, tanX, 0},
                            {1, 0, tanX, 0},       {0, -1, tanY, 0},  {0, 1, tanY, 0}};
    constexpr float kMargin = 1e-3f;
    Side side = Side::kInside;
    for (const Half& h : halves)
    {
        const float length = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
        const float distance = (h.x * q.x + h.y * q.y + h.z * q.z + h.d) / length;
        // The radius is how far the box reaches along the plane's normal. Adding it to the
        // centre's distance gives the box's innermost corner, so a box counts as outside only when
        // it lies wholly behind one plane, and a box that straddles a plane is inside.
        const float radius =
            (std::fabs(h.x) * extent.x + std::fabs(h.y) * extent.y + std::fabs(h.z) * extent.z) / length;
        if (distance + radius < -kMargin)
            return Side::kOutside;
        // Borderline is only noted and the loop goes on, because a later plane may still put the
        // box clearly outside.
        if (distance + radius < kMargin)
            side = Side::kBorderline;
    }
    // Only the centre counts here, not the box's size. The distances are compared squared with a
    // relative tolerance: for a limit of 40, squares between about 1599.984 and 1600.016 are
    // borderline.
    if (spherical && layerDistance != 0.0f)
    {
        const float d2 = q.x * q.x + q.y * q.y + q.z * q.z;
        const float l2 = layerDistance * layerDistance;
        if (d2 > l2 * (1.0f + 1e-5f))
            return Side::kOutside;
        if (d2 > l2 * (1.0f - 1e-5f))
            side = Side::kBorderline;
    }
    return side;
}

// Ten thousand renderers are culled by jobs, two hundred on the calling thread: both as the volume
// worked out from the camera's settings alone.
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
            // With 0 workers no scheduler is created, so the same scene is also culled without
            // one.
            if (workers > 0)
                CreateJobScheduler(workers);
            Camera* camera = MakeCamera("cam", 0.0f, false);
            const Vector3f eye(0, 0, -50);
            Place(camera, eye);
            camera->SetFar(120.0f);
            // Layer 3 is taken out of the mask; the check below expects its renderers to be
            // missing wherever they stand.
            camera->SetCullingMask(~(1u << 3));
            float distances[32] = {};
            // Only layer 8 gets a distance of its own. The zeros leave the other layers to the far
            // plane at 120.
            distances[8] = 40.0f;
            camera->SetLayerCullDistances(distances);
            camera->SetLayerCullSpherical(spherical);

            // A fixed seed gives the same boxes in every round and on every run, so a mismatch can
            // be reproduced.
            std::mt19937 random(1234);
            std::uniform_real_distribution<float> position(-120.0f, 120.0f), size(0.1f, 4.0f);
            struct Placed
            {
                TestBoxRenderer* renderer;
                int32_t layer;
                Vector3f centre, extent;
            };
            std::vector<Placed> placed;
            for (int i = 0; i < count; ++i)
            {
                TestBoxRenderer* r = MakeRenderer("r");
                const int32_t layer = (int32_t)(random() % 10);
                r->GetGameObject()->SetLayer(layer);
                const Vector3f extent(size(random), size(random), size(random));
                // The local box is centred on the origin and then moved by Place, so centre and
                // extent, as drawn, describe the world bounds too.
                r->localBox = AABB(Vector3f(0, 0, 0), extent);
                const Vector3f centre(position(random), position(random), position(random));
                Place(r, centre);
                placed.push_back({r, layer, centre, extent});
            }
            CameraCullResults results;
            camera->Cull(results);
            ASSERT_TRUE(results.culled);
            // The offsets are the eye's z of -50 plus the limit: -10 for layer 8 with its 40, and
            // 70 for layer 1 with the far plane's 120.
            if (!spherical)
            {
                // Planar distances are plane offsets along the view axis: the far clip for layers without
                // one.
                EXPECT_FLOAT_EQ(results.parameters.layerFarDistances[8], -50.0f + 40.0f);
                EXPECT_FLOAT_EQ(results.parameters.layerFarDistances[1], -50.0f + 120.0f);
            }

            std::set<const BaseRenderer*> visible;
            for (const VisibleRenderer& v : results.visibleRenderers)
                visible.insert(v.renderer);
            // A set drops duplicates, so equal sizes show that no renderer was listed twice.
            EXPECT_EQ(visible.size(), results.visibleRenderers.size());
            size_t inside = 0;
            int32_t mismatches = 0;
            for (const Placed& p : placed)
            {
                const bool masked = p.layer == 3;
                const Side side = masked ? Side::kOutside
                                         : BoxAgainstCamera(p.centre, p.extent, eye, camera->GetFieldOfView(),
                                                            camera->GetAspect(), camera->GetNear(),
                                                            camera->GetFar(), distances[p.layer], spherical);
                const bool found = visible.count(p.renderer) != 0;
                inside += side == Side::kInside ? 1 : 0;
                // Borderline boxes count neither way. Every mismatch is counted, but only the
                // first five are printed.
                if ((side == Side::kInside && !found) || (side == Side::kOutside && found))
                    if (mismatches++ < 5)
                        ADD_FAILURE() << "layer " << p.layer << " box at " << p.centre.x << ", " << p.centre.y
                                      << ", " << p.centre.z << (found ? " is visible" : " is not visible");
            }
            EXPECT_EQ(mismatches, 0);
            // Keeps the comparison from passing on an empty or an unculled result: of 10000 boxes
            // more than 100 have to be inside and fewer than 9000 visible.
            ASSERT_GT(inside, (size_t)count / 100);
            ASSERT_LT(visible.size(), (size_t)count * 9 / 10);
            // In scene order, with the renderers' world bounds.
            for (size_t i = 1; i < results.visibleRenderers.size(); ++i)
                EXPECT_LT(
                    static_cast<TestBoxRenderer*>(results.visibleRenderers[i - 1].renderer)->GetSceneHandle(),
                    static_cast<TestBoxRenderer*>(results.visibleRenderers[i].renderer)->GetSceneHandle());
            EXPECT_EQ(results.visibleRenderers[0].worldBounds,
                      results.visibleRenderers[0].renderer->GetWorldBounds());
            // The next round uses the same scene, so every renderer has to go first. The scheduler
            // goes last, and the next round creates one with its own worker count.
            for (const Placed& p : placed)
                DestroyObjectChecked(p.renderer->GetGameObject(), true);
            DestroyObjectChecked(camera->GetGameObject(), true);
            if (workers > 0)
                DestroyJobScheduler();
        }
    }
}

TEST_F(CameraCullingTests, MessagesReachTheRightObjects)
{
    Camera* camera = MakeCamera("cam");
    // The camera looks along +z from -10, so the renderers left at the origin are in view and the
    // one at -30 is behind it.
    Place(camera, Vector3f(0, 0, -10));
    TestBoxRenderer* seen = MakeRenderer("seen", true);
    TestBoxRenderer* behind = MakeRenderer("behind", true);
    Place(behind, Vector3f(0, 0, -30));
    TestBoxRenderer* plain = MakeRenderer("plain", false);
    (void)seen, (void)plain;
    // Cleared once the scene is built, so the list holds only what Cull sends.
    Messages().clear();
    CameraCullResults results;
    camera->Cull(results);
    ASSERT_TRUE(results.culled);
    // The plain renderer is visible as well but, made without message support, adds nothing to the
    // list below.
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
    // Measured after the scene is built, so the difference comes from the cull's results alone.
    const uint64_t usedBefore = temporary->GetUsedBytes();
    {
        CameraCullResults results;
        camera->Cull(results);
        ASSERT_TRUE(results.culled);
        int32_t lists = 0;
        for (const CullIndexList& list : results.visible.lists)
        {
            // A list without capacity has no array to look up. The count of the others shows that
            // the checks ran at least once.
            if (list.capacity == 0)
                continue;
            ++lists;
            EXPECT_EQ(manager.GetAllocatorContaining(list.indices), temporary);
            EXPECT_EQ(temporary->GetPtrSize(list.indices), (uint64_t)list.capacity * sizeof(int32_t));
        }
        EXPECT_GT(lists, 0);
        EXPECT_GT(temporary->GetUsedBytes(), usedBefore);
    }
    // The results went out of scope with the block above, and the stack is back at its earlier
    // level.
    EXPECT_EQ(temporary->GetUsedBytes(), usedBefore);
}

TEST_F(CameraCullingTests, DisabledCameraGetsPreCullButIsNotCulled)
{
    Camera* camera = MakeCamera("cam");
    camera->SetEnabled(false);
    Messages().clear();
    CameraCullResults results;
    // The pre-cull message is sent before the cull gives up on the disabled camera.
    // CullWithReplacement, called directly on the same camera, does cull it.
    camera->Cull(results);
    EXPECT_FALSE(results.culled);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"OnPreCull cam"}));
    CameraCullResults explicitResults;
    camera->CullWithReplacement(0, "", explicitResults);
    EXPECT_TRUE(explicitResults.culled);
    // The shadow view of the camera exists without any light.
    ASSERT_NE(explicitResults.shadowCullInfo, nullptr);
    EXPECT_EQ(explicitResults.shadowCullInfo->cameraInstanceID, camera->GetInstanceID());
    EXPECT_TRUE(explicitResults.shadowedLights.empty());
    EXPECT_TRUE(explicitResults.activeLights.empty());
}

// A will-render handler that destroys another visible renderer while the scene is locked: its
// record is dropped, and it never gets a message after it is gone.
TEST_F(CameraCullingTests, RendererDestroyedDuringWillRenderIsDropped)
{
    Camera* camera = MakeCamera("cam", 0.0f, false);
    Place(camera, Vector3f(0, 0, -10));
    // Created before the victim, so it comes earlier in scene order and its handler runs while the
    // victim still waits for its own message.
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
    // Node removal waits while the scene is locked. Once it is applied the table closes up,
    // leaving the destroyer and the survivor, the latter at handle 1.
    GetRendererScene().ApplyPendingRemovals();
    EXPECT_EQ(GetRendererScene().GetNodeCount(), 2);
    EXPECT_EQ(survivor->GetSceneHandle(), 1);
}

TEST_F(CameraCullingTests, CullingFromWillRenderIsRefusedAndTheOuterCullCompletes)
{
    Camera* camera = MakeCamera("cam", 0.0f, false);
    Place(camera, Vector3f(0, 0, -10));
    CreateGameObjectWithComponents("destroyer", "Transform", "TestBoxRenderer", "RendererDestroyer", nullptr);
    // The same camera that is about to cull, so the handler's nested call meets a cull already in
    // progress.
    RendererDestroyer::CullTarget() = camera;
    LogCapture log;
    CameraCullResults results;
    camera->Cull(results);
    EXPECT_TRUE(results.culled);
    EXPECT_EQ(results.visibleRenderers.size(), 1u);
    EXPECT_TRUE(log.Contains("Recursive culling with the same camera is not possible."));
    // The flag has to drop again when the outer cull ends, or later culls with this camera would
    // be refused too.
    EXPECT_FALSE(camera->IsCulling());
}

// The culling filters on their own.
TEST(RendererCullingFilters, LODAndLayerRules)
{
    CameraCullParameters p;
    // Indexed by LOD group: group 1 currently shows level bit 1. A node with mask 2 shares no bit
    // with it and is hidden, one with mask 1 is shown.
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
    // A node waiting for removal is hidden even though its LOD mask matches.
    node.removalPending = 1;
    EXPECT_FALSE(IsNodeVisible(node, p));

    // Starting from a fresh node drops the pending removal and the LOD group, so only the layer
    // distance matters from here on.
    node = SceneNode();
    node.renderer = fake;
    node.layer = 4;
    CullingRecord box;
    // The box spans 9.5 to 11.5, so part of it is nearer than the limit of 10 set below. It is
    // still refused, because the spherical rule measures to the centre at 10.5.
    box.worldBounds = AABB(Vector3f(0, 0, 10.5f), Vector3f(1, 1, 1));
    p.layerCullMode = kLayerCullSpherical;
    EXPECT_TRUE(PassesLayerCullDistance(node, box, p));
    p.layerFarDistances[4] = 10.0f;
    EXPECT_FALSE(PassesLayerCullDistance(node, box, p));

    // The list has storage but no entries, and filtering it has to leave the count at 0.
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
    // The culling threshold is a square, 40 * 40, while the level thresholds are compared with the
    // root of D.
    group->cullingThreshold = 1600.0f;
    // Level 0 fades over the last 2 units before its threshold, from 8 to 10.
    group->fadeParameters[0] = 2.0f;
    LODCameraInput input;
    input.fieldOfView = 90.0f; // s = 1, k = 2
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    int32_t count = 0;
    // Static so that the lambda can read it without a capture.
    static uint64_t s_Ticks = 0;
    SetTimeBaseTickSource([] { return s_Ticks; });
    // Each call moves the clock on by 10 ms, past the 1 ms within which an earlier result is
    // reused, so the new position and bias take effect. Entry 1 of the arrays is the group added
    // above.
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
    // The root of D is 9, inside the band: (10 - 9) / 2 = 0.5, and mask 3 shows levels 0 and 1
    // together.
    EXPECT_EQ(at(4.5f, 1.0f), std::make_pair(3, 0.5f));
    // 14 lies between 10 and 20, which is level 1 with bit 2.
    EXPECT_EQ(at(7.0f, 1.0f).first, 2);
    // With bias 2 the group counts as twice as close.
    EXPECT_EQ(at(7.0f, 2.0f).first, 1);
    // Beyond the last level: the beyond bit.
    EXPECT_EQ(at(30.0f, 1.0f).first, 8);
    // A bias of 0 is repaired instead of divided by.
    lod.SetLODBias(0.0f);
    EXPECT_EQ(lod.GetLODBias(), 1.0f);
    // A forced mask overrides the distance: at 1 the group would show level 0, but it gets level 2
    // and no fade.
    group->forcedMask = 4;
    EXPECT_EQ(at(1.0f, 1.0f), std::make_pair(4, 0.0f));
    // Twice within 1 ms: the first result stands.
    group->forcedMask = 0;
    s_Ticks += 10000000;
    lod.ComputeForCamera(input, nullptr, 0.0f, masks, fades, count);
    const int before = masks[1];
    // From here the group would get mask 8, as above, but the 0.1 ms step stays inside the reuse
    // window.
    group->referencePoint = Vector3f(0, 0, 30.0f);
    s_Ticks += 100000; // 0.1 ms
    lod.ComputeForCamera(input, nullptr, 0.0f, masks, fades, count);
    EXPECT_EQ(masks[1], before);
    // Unused for more than 0.5 s: the state goes.
    s_Ticks += 600000000;
    // The step before this is 0.6 s, at one tick per nanosecond.
    lod.ExpireCameraStates();
    EXPECT_EQ(lod.GetCameraStateCount(), 0);
    // Puts the time base back, so that later tests do not run on this counter.
    SetTimeBaseTickSource(nullptr);

    // Mask 3 means two levels are fading into each other: the nearer one gets the fade itself and
    // the other the rest, 1 - 0.3 = 0.7. A fade of exactly 0.5 comes back as 0.4999, and a mask of
    // 0 gives 0.
    const uint8_t shown[1] = {3};
    const float fade[1] = {0.3f};
    EXPECT_FLOAT_EQ(ComputeLODFade(0, 1, shown, fade, 1), 0.3f);
    EXPECT_FLOAT_EQ(ComputeLODFade(0, 2, shown, fade, 1), 0.7f);
    const float half[1] = {0.5f};
    EXPECT_FLOAT_EQ(ComputeLODFade(0, 1, shown, half, 1), 0.4999f);
    EXPECT_FLOAT_EQ(ComputeLODFade(0, 0, shown, half, 1), 0.0f);
}
} // namespace
