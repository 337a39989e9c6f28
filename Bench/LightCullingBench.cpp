// The per-renderer light lists of one camera: 2,000 visible renderers and 8 or 64 point and spot
// lights, built by the light-list jobs on one worker and on all of them, each iteration against a
// plain loop on the calling thread that builds the same lists with the same tests and a sort. The
// second pair also culls the lights first: the scene's Light components against the camera, then the
// lists, against a plain loop over the same lights with the same sphere and rectangle tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
constexpr int32_t kRenderers = 2000;

// Serves both as the input of a run and as the place where CullOnOneThread writes its surviving
// lights, so BuildOnOneThread can read either.
struct Scene
{
    dynamic_array<VisibleRenderer> visible{kMemTempJobAlloc};
    ActiveLights lights{kMemTempAlloc};
};

// Renderers in a 100-unit cube; half the lights spots pointing down +z, half points, range 15.
Scene& GetScene(int32_t lightCount)
{
    // One slot per light count, chosen only by whether the count is above 8. This fits the
    // registered counts 8 and 64; a third count such as 32 would share a slot with 64 and get
    // whichever scene was built first.
    static Scene* scenes[2] = {};
    Scene*& scene = scenes[lightCount > 8 ? 1 : 0];
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    // The fixed seed and the order of the draws matter: renderers are drawn before lights, so the
    // 8-light and 64-light scenes hold the same renderers.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-50.0f, 50.0f), size(0.3f, 2.0f);
    for (int32_t i = 0; i < kRenderers; ++i)
    {
        VisibleRenderer& node = scene->visible.emplace_back();
        const Vector3f center(position(random), position(random), position(random));
        const Vector3f extent(size(random), size(random), size(random));
        // The matrix only translates, so the world box is the local box moved to center, with the
        // same extent.
        node.worldMatrix.SetTranslate(center);
        node.worldBounds = AABB(center, extent);
        node.localBounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), extent);
        // BuildOnOneThread treats indices below 0xFFFE as lightmapped, so this value keeps the
        // renderer out of that group.
        node.lightmapIndex = 0xFFFF;
    }
    // Spots fill the front of the array and points follow, the same order CullOnOneThread writes.
    // With 8 lights, entries 0 to 3 are spots and 4 to 7 are points; an odd count would give the
    // extra light to the points.
    const int32_t spots = lightCount / 2;
    for (int32_t round = 0; round < 2; ++round)
        for (int32_t i = 0; i < (round == 0 ? spots : lightCount - spots); ++i)
        {
            ActiveLight& light = scene->lights.lights.emplace_back();
            light.type = round == 0 ? kLightSpot : kLightPoint;
            light.position = Vector3f(position(random), position(random), position(random));
            light.range = 15.0f;
            light.luminance = 1.0f;
            light.cullingMask = 0xFFFFFFFFu;
            // The full cone angle is 0.5 radians, about 28.6 degrees, so the cotangent of its half
            // is 1 / tan(0.25), about 3.92.
            light.spotCotangent = 1.0f / std::tan(0.5f * 0.5f);
            // A bare translation with no rotation, which is what makes the spots look along +z.
            light.worldToLocal.SetTranslate(
                Vector3f(-light.position.x, -light.position.y, -light.position.z));
            light.isOnScreen = true;
            // Half the cone's width at its far end: 15 / 3.92 is about 3.83. The spot's box is
            // centred 7.5 units ahead with half-sizes 3.83, 3.83 and 7.5, so it runs from the
            // light's position to its full range.
            const float side = light.range / light.spotCotangent;
            light.bounds = light.type == kLightSpot
                               ? AABB(light.position + Vector3f(0.0f, 0.0f, light.range * 0.5f),
                                      Vector3f(side, side, light.range * 0.5f))
                               : AABB(light.position, Vector3f(light.range, light.range, light.range));
        }
    // These counts must agree with the order and number of the records added above.
    scene->lights.numOnScreenSpotLights = spots;
    scene->lights.numOnScreenPointLights = lightCount - spots;
    return *scene;
}

// The baseline: every renderer against every light, the same filters and tests, then a sort per
// renderer.
size_t BuildOnOneThread(const Scene& scene, std::vector<LightCandidate>& candidates,
                        std::vector<int32_t>& offsets)
{
    // Clearing a std::vector keeps its capacity, so after the first iterations the timed baseline
    // spends no time on allocation.
    candidates.clear();
    offsets.clear();
    const ActiveLight* lights = scene.lights.lights.data();
    const int32_t count = (int32_t)scene.lights.size();
    for (const VisibleRenderer& node : scene.visible)
    {
        const size_t first = candidates.size();
        // The lists lie end to end in candidates, and renderer r owns the entries from offsets[r]
        // up to offsets[r + 1]. Lists of 3, 0 and 2 lights give offsets 0, 3, 3, 5.
        offsets.push_back((int32_t)first);
        // The lists' filters: the renderer's layer against each light's mask, baked-only lights
        // against lightmapped and probe-lit renderers.
        const uint32_t layerBit = node.layer >= 0 && node.layer < 32 ? 1u << node.layer : 0u;
        const bool skipBaked =
            node.lightmapIndex < 0xFFFE ||
            RendererUsesLightProbes(node.lightProbeUsage, node.lightmapIndex, node.lightmapIndexDynamic, 0);
        for (int32_t l = 0; l < count; ++l)
        {
            const ActiveLight& light = lights[l];
            // A renderer whose layer is outside 0 to 31 has a zero layerBit, so it fails this mask
            // test for every light and gets an empty list.
            if ((light.bakeKind == 1 && skipBaked) || (light.cullingMask & layerBit) == 0)
                continue;
            if (light.type == kLightSpot)
            {
                // The box test is cheap and rejects most distant pairs before the matrices and
                // planes below are built.
                if (!IntersectAABBAABB(light.bounds, node.worldBounds))
                    continue;
                // The spot's frustum is tested in the renderer's own space. Read from the right,
                // the product takes a local point to world space, to the light's space, through
                // the flip and into clip space, so the planes fit localBounds directly. The flip
                // is needed because the projection looks down -z while the light looks down +z.
                Matrix4x4f flip, projection;
                flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
                // The near distance must stay above zero for the projection to work. It scales
                // with the range, 0.00015 for a range of 15, and is held at 0.0001 for ranges
                // below 10.
                projection.SetPerspectiveCotan(light.spotCotangent, std::max(light.range * 0.00001f, 0.0001f),
                                               light.range);
                Plane planes[6];
                ExtractFrustumPlanes(projection * flip * light.worldToLocal * node.worldMatrix, planes);
                if (!IntersectAABBFrustum(node.localBounds, planes))
                    continue;
            }
            else
            {
                Sphere sphere;
                sphere.m_Center = light.position;
                sphere.m_Radius = light.range;
                // The world box goes first, and the test of the local box under its matrix runs
                // only if that one passes.
                if (!IntersectAABBSphere(node.worldBounds, sphere) ||
                    !IntersectTransformedAABBSphere(node.localBounds, node.worldMatrix, 0, sphere))
                    continue;
            }
            // Importance falls with the squared distance from the light to the centre of the
            // renderer's box. At luminance 1 and range 15 it is 1 at the light, about 0.14 at 7.5
            // units and about 0.04 at 15.
            const Vector3f d = node.worldBounds.GetCenter() - light.position;
            float importance = light.luminance / (1.0f + 25.0f * Dot(d, d) / (light.range * light.range));
            // The part computed above lies between zero and the luminance, so for a luminance of 1
            // the shift of 1000 keeps the three render modes in separate bands: important lights
            // sort first and unimportant ones last, whatever their distance.
            if (light.renderMode == kLightRenderImportant)
                importance += 1000.0f;
            else if (light.renderMode == kLightRenderNotImportant)
                importance -= 1000.0f;
            candidates.push_back(LightCandidate{l, importance});
        }
        // Sorts only this renderer's stretch, highest importance first. Lights of equal importance
        // may land in either order.
        std::sort(candidates.begin() + (std::ptrdiff_t)first, candidates.end(),
                  [](const LightCandidate& a, const LightCandidate& b)
                  { return a.importance > b.importance; });
    }
    // The closing offset gives the last renderer an end, so 2,000 renderers make 2,001 offsets.
    offsets.push_back((int32_t)candidates.size());
    return candidates.size();
}

void BuildLightLists(benchmark::State& state)
{
    // The arguments are the light count and the worker count, where -1 asks for all workers.
    const int32_t lightCount = (int32_t)state.range(0);
    const int32_t workers = (int32_t)state.range(1);
    Scene& scene = GetScene(lightCount);
    CreateJobScheduler(workers);
    std::vector<LightCandidate> baseline;
    std::vector<int32_t> baselineOffsets;
    // Room for 16,000 candidates, eight per renderer, so the baseline's array rarely or never has
    // to grow inside the timed part.
    baseline.reserve((size_t)kRenderers * 8);
    baselineOffsets.reserve(kRenderers + 1);
    dynamic_array<LightCandidate> candidates(kMemTempJobAlloc);
    dynamic_array<int32_t> offsets(kMemTempJobAlloc);
    double engineSeconds = 0.0, baselineSeconds = 0.0;
    size_t total = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        const size_t expected = BuildOnOneThread(scene, baseline, baselineOffsets);
        baselineSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        // The jobs write candidates and offsets and read the scene, so none of these may be
        // touched until the wait returns. Both scheduling and waiting count as engine time.
        JobHandle fence;
        ScheduleRendererLightLists(fence, 1, 0, scene.visible, scene.lights, nullptr, candidates, offsets);
        WaitForJobCompletion(fence);
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        // Only the engine's seconds reach the benchmark's report; the baseline's are kept for the
        // ratio recorded at the end.
        state.SetIterationTime(seconds);
        total = candidates.size();
        // Matching offsets mean that each renderer got the same number of lights on both sides.
        // The sizes are compared first because this form of std::equal assumes that the second
        // range is at least as long as the first.
        if (total != expected || offsets.size() != baselineOffsets.size() ||
            !std::equal(offsets.begin(), offsets.end(), baselineOffsets.begin()))
            state.SkipWithError("the jobs and the one thread disagree");
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
    // Read while the scheduler still exists; for an argument of -1 this shows how many workers
    // were really used.
    state.counters["workers"] = GetJobWorkerCount();
    state.counters["candidates"] = (double)total;
    DestroyJobScheduler();
    // No ratio is recorded if no engine time was measured, which also keeps the divisions below
    // away from zero.
    if (engineSeconds > 0.0)
    {
        const std::string name = "light lists " + std::to_string(lightCount) + " lights: ";
        // The two ratios point opposite ways. With one worker it is engine time over baseline
        // time, so lower is better; with all workers it is the reverse, so 8 ms against 2 ms gives
        // a speed-up of 4.
        if (workers == 1)
            RecordBenchRatio(name + "one worker / plain loop", engineSeconds / baselineSeconds, {1.0, true});
        else
            RecordBenchRatio(name + "all workers' speed-up over the plain loop",
                             baselineSeconds / engineSeconds, {1.0, false, true});
    }
}

// The object system with lights; the scene's lights are made once per light count.
struct LightWorld
{
    // The order matters: the object system comes up first, every class is registered before
    // InitializeClasses and CallClassInitCallbacks run over them, and the message handlers are
    // finalized last. Lights can be created only after all of it.
    LightWorld()
    {
        InitializeObjectSystem();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass,
                               nullptr, &GameObject::CleanupClass);
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Behaviour, &Behaviour::RegisterClass, &Behaviour::InitializeClass,
                               nullptr, &Behaviour::CleanupClass);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        // Its class set-up makes the scene's light list.
        RenderSettings::RegisterClassCallbacksEntry();
        Light::RegisterClassCallbacksEntry();
        InitializeClasses();
        CreateMessageHandlerRegistry();
        CallClassInitCallbacks();
        FinalizeMessageHandlers();
    }
    // The scene's lights as Light components at the positions of the list benchmark's lights.
    void Place(const Scene& scene)
    {
        // The benchmark function runs many times in one process. Lights left from an earlier run
        // would still be in the scene's list, be culled too, and break the check on the number of
        // active lights.
        for (GameObject* go : objects)
            DestroyObjectChecked(go, false);
        objects.clear();
        for (const ActiveLight& record : scene.lights.lights)
        {
            GameObject* go = CreateGameObjectWithComponents("Light", "Transform", "Light", nullptr);
            // Only the position is set. The rotation stays at its default, so the spots look along
            // +z as the boxes in CullOnOneThread assume.
            go->GetTransform()->SetWorldPosition(record.position);
            Light* light = go->QueryComponent<Light>();
            light->SetType(record.type);
            light->SetRange(record.range);
            // Turns the stored cotangent back into a full angle in degrees: 1 / 3.92 gives a half
            // angle of 0.25 radians, so the spot angle is about 28.65.
            light->SetSpotAngle(2.0f * std::atan(1.0f / record.spotCotangent) * 57.29578f);
            objects.push_back(go);
        }
    }
    std::vector<GameObject*> objects;
};

// A camera 150 units before the renderers' cube, looking down +z, seeing all of it.
LightCullCamera MakeCullCamera()
{
    // The cube lies 100 to 200 units ahead, inside the clip range of 1 to 300. At 100 units the
    // 60-degree view reaches about 57.7 to each side, more than the cube's 50, so every light's
    // centre is in view. The benchmark's check that no light is culled depends on this.
    LightCullCamera camera;
    camera.position = Vector3f(0.0f, 0.0f, -150.0f);
    camera.forward = Vector3f(0.0f, 0.0f, 1.0f);
    camera.nearClip = 1.0f;
    camera.farClip = 300.0f;
    camera.shadowDistance = 300.0f;
    Matrix4x4f projection, flip, move;
    projection.SetPerspective(60.0f, 1.0f, camera.nearClip, camera.farClip);
    // The camera looks down its -z.
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    // The opposite of the camera's position, which brings the camera to the origin before the flip
    // and the projection.
    move.SetTranslate(Vector3f(0.0f, 0.0f, 150.0f));
    camera.worldToClip = projection * flip * move;
    // The matrix starts from world space, so these planes are in world space and can be tested
    // against light positions directly.
    ExtractFrustumPlanes(camera.worldToClip, camera.planes);
    camera.planeCount = 6;
    return camera;
}

// The baseline's culling: each listed light's sphere against the planes and its screen rectangle,
// copied into a record for the list loop.
void CullOnOneThread(const LightCullCamera& camera, Scene& out)
{
    // Only the lights are rebuilt; the visible renderers in out stay as the caller set them.
    out.lights.Clear();
    LightListNode* head = GetSceneLightList();
    for (int32_t round = 0; round < 2; ++round)
    {
        const int32_t type = round == 0 ? kLightSpot : kLightPoint;
        int64_t added = 0;
        // The list is a ring. The walk starts after head and stops on coming back to it, so head's
        // own light pointer is never read.
        for (LightListNode* n = head->next; n != head; n = n->next)
        {
            const Light& light = *n->light;
            if (light.GetType() != type || !light.IsValidForRendering(camera.cullingMask))
                continue;
            const Vector3f center = light.GetWorldPosition();
            const float radius =
                type == kLightSpot ? light.GetRange() * light.GetSpotBoundsScale() : light.GetRange();
            // The farthest the centre lies behind any one plane, or zero if it is inside them all.
            // A light of radius 15 stays with its centre 10 units outside and goes at 20.
            float outside = 0.0f;
            for (int32_t p = 0; p < camera.planeCount; ++p)
                outside = std::max(outside, -camera.planes[p].GetDistanceToPoint(center));
            // Written as a negation so that a radius that is not a number is dropped as well; a
            // zero radius never passes.
            if (!(radius > outside))
                continue;
            ActiveLight record;
            record.type = type;
            record.position = center;
            record.range = light.GetRange();
            record.spotCotangent = light.GetSpotCotangent();
            record.worldToLocal = light.GetWorldToLocal();
            record.luminance = light.GetLuminance();
            record.cullingMask = 0xFFFFFFFFu;
            float rect[4];
            // The record is passed in here, so the fields the rectangle depends on must be filled
            // beforehand. Both rectangle values must exceed 1e-5, and the negated form also
            // rejects values that are not numbers.
            if (!ComputeLightScreenRect(camera, record, rect) || !(rect[2] > 1e-5f && rect[3] > 1e-5f))
                continue;
            const float side = record.range / record.spotCotangent;
            record.bounds = type == kLightSpot ? AABB(center + Vector3f(0.0f, 0.0f, record.range * 0.5f),
                                                      Vector3f(side, side, record.range * 0.5f))
                                               : AABB(center, Vector3f(radius, radius, radius));
            out.lights.lights.push_back(record);
            ++added;
        }
        (round == 0 ? out.lights.numOnScreenSpotLights : out.lights.numOnScreenPointLights) = added;
    }
}

void CullLightsAndBuildLists(benchmark::State& state)
{
    // Kept for the whole process, because the set-up in the constructor must happen once while
    // this function is called for each argument pair and again for each trial run.
    static LightWorld* world = new LightWorld();
    const int32_t lightCount = (int32_t)state.range(0);
    const int32_t workers = (int32_t)state.range(1);
    Scene& scene = GetScene(lightCount);
    world->Place(scene);
    const LightCullCamera camera = MakeCullCamera();
    CreateJobScheduler(workers);
    // The renderers are copied once, outside the timing; each iteration then refills only the
    // lights.
    Scene culled;
    culled.visible = scene.visible;
    culled.lights.lights.reserve((size_t)lightCount);
    std::vector<LightCandidate> baseline;
    std::vector<int32_t> baselineOffsets;
    baseline.reserve((size_t)kRenderers * 8);
    baselineOffsets.reserve(kRenderers + 1);
    ActiveLights active(kMemTempAlloc);
    dynamic_array<ShadowedLightCullInfo> shadowed(kMemTempAlloc);
    dynamic_array<LightCandidate> candidates(kMemTempJobAlloc);
    dynamic_array<int32_t> offsets(kMemTempJobAlloc);
    double engineSeconds = 0.0, baselineSeconds = 0.0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        CullOnOneThread(camera, culled);
        const size_t expected = BuildOnOneThread(culled, baseline, baselineOffsets);
        baselineSeconds += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        shadowed.resize_uninitialized(0);
        // Culling must finish before scheduling, because the list jobs read active. It must also
        // stay unchanged until the wait below.
        CullLights(camera, active, shadowed);
        JobHandle fence;
        ScheduleRendererLightLists(fence, 1, 0, scene.visible, active, nullptr, candidates, offsets);
        WaitForJobCompletion(fence);
        const double seconds = BenchSecondsSince(start);
        engineSeconds += seconds;
        state.SetIterationTime(seconds);
        // The camera sees the whole cube, so losing even one light is an error. The list totals
        // and offsets are then checked against the plain loop's.
        if ((int32_t)active.size() != lightCount || candidates.size() != expected ||
            offsets.size() != baselineOffsets.size() ||
            !std::equal(offsets.begin(), offsets.end(), baselineOffsets.begin()))
            state.SkipWithError("the engine's culling and lists and the one thread disagree");
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
    state.counters["workers"] = GetJobWorkerCount();
    state.counters["lights"] = (double)active.size();
    DestroyJobScheduler();
    if (engineSeconds > 0.0)
    {
        const std::string name = "light culling and lists " + std::to_string(lightCount) + " lights: ";
        if (workers == 1)
            RecordBenchRatio(name + "one worker / plain loop", engineSeconds / baselineSeconds, {1.0, true});
        else
            RecordBenchRatio(name + "all workers' speed-up over the plain loop",
                             baselineSeconds / engineSeconds, {1.0, false, true});
    }
}
} // namespace

// Each pair is a light count and a worker count. UseManualTime is required for the seconds given
// to SetIterationTime to be the ones reported.
BENCHMARK(CullLightsAndBuildLists)
    ->Args({8, 1})
    ->Args({8, -1})
    ->Args({64, 1})
    ->Args({64, -1})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

BENCHMARK(BuildLightLists)
    ->Args({8, 1})
    ->Args({8, -1})
    ->Args({64, 1})
    ->Args({64, -1})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    // The thread is recorded and its memory set up before any benchmark allocates from the engine
    // or starts the job scheduler.
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
