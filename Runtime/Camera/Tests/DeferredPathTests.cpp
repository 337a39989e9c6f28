// The deferred paths' rules as tables: the layer-to-stencil map, the per-object state key, the
// G-buffer order and its parallel sort, the light passes' stencil tests and shapes, the reflection
// probes' order and placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredLights.h"
#include "Runtime/Camera/RenderLoops/DeferredReflections.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Lighting/Light.h"

namespace
{
// Checks the decision functions of deferred shading by calling them with small hand-built inputs
// and comparing the results with literal values, so nothing here draws. The tests share no state;
// the sort test is the one that goes through the job system, and it judges the result with the
// comparator whose key order the test before it pins down. The stencil tests belong together: the
// layer map hands out bits 0 to 3, the geometry references combine such a bit with 128, 64 and 32,
// and the light passes' read masks cover some of the same bits.
TEST(DeferredLayerStencilMap, TheFirstFourExcludedLayersGetBitsThreeToZero)
{
    // Five lights excluding layers 2, 5, 9, 17 and 30: the AND of their masks lacks those five.
    uint32_t all = 0xFFFFFFFFu;
    // The layers come unsorted, but only their bits reach the map: ~all is 0x40020224, and stencil
    // bits are handed out from the lowest layer up.
    for (int layer : {9, 2, 30, 5, 17})
        all &= ~(1u << layer);
    LightLayerStencilMap map;
    BuildLightLayerStencilMap(map, ~all);
    // The count covers layer 30 too, which found no stencil bit left, so it can exceed the four
    // bits in use.
    EXPECT_EQ(5, map.mappedCount);
    const std::pair<int, int> expected[] = {{2, 3}, {5, 2}, {9, 1}, {17, 0}, {30, -1}, {0, -1}, {31, -1}};
    for (const auto& [layer, bit] : expected)
        EXPECT_EQ(bit, map.stencilBit[layer]) << "layer " << layer;
    // A light that excludes layer 9 reads its bit; one that excludes only the unmapped layer 30 and
    // one of all layers read none.
    EXPECT_EQ(1 << 1, GetLightExcludedStencilBits(~(1u << 9), map));
    EXPECT_EQ(0, GetLightExcludedStencilBits(~(1u << 30), map));
    EXPECT_EQ(0, GetLightExcludedStencilBits(0xFFFFFFFFu, map));
    // A mask of 0 excludes every layer, so all four mapped bits come back: 8 + 4 + 2 + 1 = 15. The
    // -1 entries have to be skipped, as a shift by -1 is undefined.
    EXPECT_EQ((1 << 3) | (1 << 2) | (1 << 1) | 1, GetLightExcludedStencilBits(0, map));

    LightLayerStencilMap empty;
    BuildLightLayerStencilMap(empty, 0);
    EXPECT_EQ(0, empty.mappedCount);
    // Unmapped must read -1 and not 0, because 0 is a real bit number, the one layer 17 got above.
    EXPECT_EQ(-1, empty.stencilBit[0]);
}

// Puts the fade into the node, not the entry, and the entry keeps a pointer to that node, so the
// node must outlive the entry's use. The remaining fields are equal for all entries made here.
RenderObjectEntry Entry(float lodFade, VisibleRenderer& node)
{
    RenderObjectEntry entry{};
    node.lodFade = lodFade;
    entry.visibleNode = &node;
    entry.subShaderIndex = kEntryOwnSubShader;
    return entry;
}

TEST(DeferredStateKey, LODFadesCompareBySignAndSixteenths)
{
    struct Case
    {
        float a, b;
        bool changed;
    };
    // Positive fades match within a sixteenth: 0.30 and 0.31 are 4.8 and 4.96 sixteenths, both
    // step 4, while 0.32 is 5.12, step 5. Zero stands apart from 0.01 although both lie in step 0.
    // The negative rows are finer: 0.01 apart is a change, a difference of about 1e-7 is not.
    const Case cases[] = {{0.30f, 0.31f, false}, {-0.30f, -0.31f, true}, {-0.30f, -0.3000001f, false},
                          {0.0f, -0.0f, false},  {0.0f, 0.01f, true},    {0.30f, -0.30f, true},
                          {0.30f, 0.32f, true},  {1.0f, 1.0f, false}};
    for (const Case& c : cases)
    {
        // Two nodes, because Entry writes the fade into the node it is given and each entry needs
        // its own.
        VisibleRenderer na, nb;
        const ObjectStateKey a(Entry(c.a, na)), b(Entry(c.b, nb));
        EXPECT_EQ(c.changed, ObjectStateKey::Changed(a, b)) << c.a << " / " << c.b;
    }
    // The first object always counts as changed.
    VisibleRenderer node;
    EXPECT_TRUE(ObjectStateKey::Changed(ObjectStateKey(), ObjectStateKey(Entry(0.0f, node))));
}

TEST(DeferredOrder, KeysInTheirOrder)
{
    auto make = [](uint32_t key, int16_t queue, uint32_t lightmaps, int32_t batch, float distance)
    {
        // Fields a row leaves at zero tie, so the keys that differ in the row decide it.
        RenderObjectEntry e{};
        e.sortingKey = key;
        e.queue = queue;
        e.lightmapIndices = lightmaps;
        e.staticBatchID = batch;
        e.sortDistance = distance;
        return e;
    };
    struct Case
    {
        RenderObjectEntry a, b;
        bool coarse;
        bool aFirst;
    };
    // Most rows set a later key against the expected winner to show which one rules. In the first,
    // key 1 wins although its queue 2000 is the higher. The third and fourth hold the same pair:
    // with coarse set, distance -1 beats -100 before the lightmaps are looked at; without it,
    // lightmap index 0 goes ahead of 5. Distances are negative, so the greater value is the nearer
    // object.
    const Case cases[] = {
        {make(1, 2000, 0, 0, 0.0f), make(2, 1000, 0, 0, 0.0f), false, true},    // sorting key first
        {make(1, 1000, 5, 0, 0.0f), make(1, 2000, 0, 0, 0.0f), false, true},    // then queue
        {make(1, 2000, 5, 0, -1.0f), make(1, 2000, 0, 0, -100.0f), true, true}, // coarse distance
        {make(1, 2000, 5, 0, -1.0f), make(1, 2000, 0, 0, -100.0f), false, false},
        {make(1, 2000, 0, 3, 0.0f), make(1, 2000, 0, 7, 0.0f), false, false},  // static batch descending
        {make(1, 2000, 0, 0, -1.0f), make(1, 2000, 0, 0, -2.0f), false, true}, // nearer first
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(cases[i].aFirst, CompareRenderObjectsForDeferred(cases[i].a, cases[i].b, cases[i].coarse))
            << i;
        // An entry must not come before itself: std::sort and its relatives need a strict
        // ordering, and a comparator that says otherwise makes them undefined.
        EXPECT_FALSE(CompareRenderObjectsForDeferred(cases[i].a, cases[i].a, cases[i].coarse)) << i;
    }
}

TEST(DeferredParallelSort, SlotLimitsAndTheSameOrderAsAPlainSort)
{
    // Below 64 entries the limit is 0; from there each doubling adds one, up to 4 at 512. The
    // pairs 63 and 64, 511 and 512 pin the edges.
    const std::pair<int, int> limits[] = {{0, 0},   {1, 0},   {63, 0},  {64, 1},    {128, 2},
                                          {256, 3}, {511, 3}, {512, 4}, {100000, 4}};
    for (const auto& [n, limit] : limits)
        EXPECT_EQ(limit, ParallelSortSlotLimit(n)) << n;

    // A fixed seed gives the same entries on every run, since the standard defines this
    // generator's output.
    std::mt19937 random(75);
    for (int count : {0, 1, 31, 32, 65, 1000, 20000})
    {
        std::vector<RenderObjectEntry> entries((size_t)count);
        for (RenderObjectEntry& e : entries)
        {
            e = RenderObjectEntry{};
            // Only 4 x 3 x 5 = 60 combinations of key, queue and lightmaps exist, so the larger
            // counts hold many ties and the distance has to decide often.
            e.sortingKey = random() % 4;
            e.queue = (int16_t)(2000 + random() % 3);
            e.lightmapIndices = random() % 5;
            e.sortDistance = -(float)(random() % 1000);
        }
        std::vector<int32_t> sorted((size_t)count), expected((size_t)count);
        // The sort moves indices and leaves the entries in place, so both arrays start as 0 to
        // count - 1.
        for (int i = 0; i < count; ++i)
            sorted[(size_t)i] = expected[(size_t)i] = i;
        JobHandle job;
        ScheduleParallelSort(job, entries.data(), sorted.data(), count, &CompareRenderObjectsForDeferred,
                             true);
        // The job works on raw pointers into these vectors, so it must be done before they are
        // read or go out of scope.
        WaitForJobCompletion(job);
        auto less = [&](int32_t a, int32_t b)
        { return CompareRenderObjectsForDeferred(entries[(size_t)a], entries[(size_t)b], true); };
        std::stable_sort(expected.begin(), expected.end(), less);
        ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), less)) << count;
        // Being in order would also hold with one index written twice and another lost, so a copy
        // sorted by number has to read 0 to count - 1.
        std::vector<int32_t> all = sorted;
        std::sort(all.begin(), all.end());
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(i, all[(size_t)i]) << "each index once, " << count;
        // Equal entries may come in any order; the keys' sequence is the plain sort's.
        for (int i = 0; i < count; ++i)
            ASSERT_FALSE(less(sorted[(size_t)i], expected[(size_t)i]) ||
                         less(expected[(size_t)i], sorted[(size_t)i]));
    }
}

TEST(DeferredLightStencil, ReferencesAndReadMasksPerPassMode)
{
    struct Case
    {
        int mode, pass, excluded;
        bool marked;
        int readMask, writeMask, reference, operation;
    };
    // The read mask is built from 0x80, plus 0x40 in mode 1, 0x10 when marked, and the excluded
    // layer bits. The reference leaves the layer bits out, so they are compared against 0. The
    // last row: 0x80 + 0x40 + 0x10 + 8 = 0xD8, with reference 128 + 64 + 16 = 208. Marked rows
    // also narrow the write mask to 16.
    const Case cases[] = {
        {0, 0, 0, false, 0x80, 255, 128, 0},      {0, 0, 0, true, 0x90, 16, 144, 1},
        {0, 0, 1 << 1, false, 0x82, 255, 128, 0}, {1, 0, 0, false, 0xC0, 255, 192, 0},
        {2, 0, 0, false, 0x80, 255, 192, 0},      {2, 1, 0, false, 0x80, 255, 128, 0},
        {1, 0, 8, true, 0xD8, 16, 208, 1},
    };
    for (const Case& c : cases)
    {
        const DeferredLightPasses passes = GetDeferredLightPasses(c.mode);
        // Mode 2 alone has a second pass, which is why pass 1 appears in the table with that mode
        // only.
        EXPECT_EQ(c.mode == 2 ? 2 : 1, passes.passCount);
        const DeferredLightStencil s = GetDeferredLightStencil(c.mode, c.pass, c.excluded, c.marked, passes);
        EXPECT_EQ(c.readMask, s.readMask) << c.mode << " " << c.pass;
        EXPECT_EQ(c.writeMask, s.writeMask) << c.mode << " " << c.pass;
        EXPECT_EQ(c.reference, s.reference) << c.mode << " " << c.pass;
        EXPECT_EQ(c.operation, s.operation) << c.mode << " " << c.pass;
    }
    // An area light gets mode 2 even with false and 0. For the point light the last argument
    // chooses between 1 and 2 while the flag is set; with the flag clear, the spot light gets 0
    // although that argument is 1.
    EXPECT_EQ(2, GetDeferredLightPassMode(kLightArea, false, 0));
    EXPECT_EQ(1, GetDeferredLightPassMode(kLightPoint, true, 1));
    EXPECT_EQ(2, GetDeferredLightPassMode(kLightPoint, true, 2));
    EXPECT_EQ(0, GetDeferredLightPassMode(kLightSpot, false, 1));
}

TEST(DeferredGeometryStencil, ReferencesOfTheGeometryPasses)
{
    struct Case
    {
        bool baked, inRange;
        int layerBit, reference;
    };
    // References add up from 128: 64 when not baked, 32 when out of range, and 1 << layerBit
    // unless that is -1. The fourth row is 128 + 64 + 32 + 4 = 228.
    const Case cases[] = {{true, true, -1, 128},
                          {false, true, -1, 192},
                          {true, false, -1, 160},
                          {false, false, 2, 228},
                          {true, true, 0, 129}};
    for (const Case& c : cases)
        EXPECT_EQ(c.reference, DeferredGeometry::ObjectStencilReference(c.baked, c.inRange, c.layerBit))
            << c.baked << c.inRange << c.layerBit;
}

TEST(DeferredLightShape, QuadsPyramidsAndSpheres)
{
    struct Case
    {
        int type;
        bool quad;
        float height;
        DeferredLightShape shape;
    };
    // The type and the quad flag come before the height: a point light with the flag is a quad
    // even at 0.1. Otherwise height separates the spheres, and 0.25 itself is still coarse.
    const Case cases[] = {{kLightDirectional, false, 1.0f, kLightShapeQuad},
                          {kLightArea, false, 0.1f, kLightShapeQuad},
                          {kLightPoint, true, 0.1f, kLightShapeQuad},
                          {kLightSpot, false, 0.9f, kLightShapePyramid},
                          {kLightPoint, false, 0.25f, kLightShapeCoarseSphere},
                          {kLightPoint, false, 0.26f, kLightShapeFineSphere}};
    for (const Case& c : cases)
        EXPECT_EQ(c.shape, GetDeferredLightShape(c.type, c.quad, c.height)) << c.type << " " << c.height;
}

// The light shaders rebuild a pixel's world position from its clip position through the one matrix;
// the camera's matrices are made as the camera's shader parameters make them. Both device flips:
// into a flipped target the pixel's y is the negated projected y.
TEST(DeferredCameraClipToWorld, APixelsClipPositionGoesBackToItsWorldPoint)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 50.0f);
    Matrix4x4f worldToCamera;
    // The quaternion has unit length (0.04 + 0.09 + 0.87 = 1), so the matrix turns without
    // scaling.
    worldToCamera.SetTRS(Vector3f(1.0f, -2.0f, -8.0f), Quaternionf(0.2f, 0.3f, 0.0f, 0.9327379f),
                         Vector3f(1.0f, 1.0f, 1.0f));
    Matrix4x4f flipZ;
    flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    // The projection takes views with -z ahead, while the shader's camera space has +z ahead.
    // ComputeCameraClipToWorld gets one inverse from each side and must bridge the sign of z
    // itself.
    const Matrix4x4f shaderWorldToCamera = flipZ * worldToCamera;
    Matrix4x4f cameraToWorld, inverseProjection, cameraToView;
    ASSERT_TRUE(InvertMatrix4x4Full(&shaderWorldToCamera, &cameraToWorld));
    ASSERT_TRUE(InvertMatrix4x4Full(&projection, &inverseProjection));
    // Despite its name this maps camera space to world space; it turns the view points below into
    // world points.
    ASSERT_TRUE(InvertMatrix4x4Full(&worldToCamera, &cameraToView));
    // Points in front of the camera: near, far, off-centre.
    const Vector3f views[] = {{0.0f, 0.0f, -0.5f}, {2.0f, -1.0f, -7.0f}, {-10.0f, 6.0f, -45.0f}};
    for (const float flip : {1.0f, -1.0f})
    {
        const Matrix4x4f clipToWorld = ComputeCameraClipToWorld(cameraToWorld, inverseProjection, flip);
        for (const Vector3f& v : views)
        {
            const Vector3f world = cameraToView.MultiplyPoint3(v);
            Vector3f ndc;
            ASSERT_TRUE((projection * worldToCamera).PerspectiveMultiplyPoint3(world, ndc));
            Vector3f back;
            ASSERT_TRUE(clipToWorld.PerspectiveMultiplyPoint3(Vector3f(ndc.x, ndc.y * flip, ndc.z), back));
            // The tolerance grows with distance, from 0.0015 at depth 0.5 to 0.046 at depth 45,
            // because projected depth keeps less precision far away.
            EXPECT_NEAR(world.x, back.x, 1e-3f * (1.0f - v.z)) << flip << " " << v.z;
            EXPECT_NEAR(world.y, back.y, 1e-3f * (1.0f - v.z)) << flip << " " << v.z;
            EXPECT_NEAR(world.z, back.z, 1e-3f * (1.0f - v.z)) << flip << " " << v.z;
        }
    }
}

TEST(DeferredReflectionProbes, OrderAndPlacement)
{
    DeferredProbe small, large, important;
    small.extents = Vector3f(1.0f, 1.0f, 1.0f);
    large.extents = Vector3f(3.0f, 1.0f, 1.0f);
    important.importance = 2;
    important.extents = Vector3f(9.0f, 9.0f, 9.0f);
    std::vector<DeferredProbe> probes = {important, small, large};
    std::sort(probes.begin(), probes.end(), &CompareReflectionProbes);
    // Lower importance sorts first, and among equals the larger box; the probe of importance 2
    // comes last although its box is the largest.
    EXPECT_EQ(3.0f, probes[0].extents.x);
    EXPECT_EQ(1.0f, probes[1].extents.x);
    EXPECT_EQ(2, probes[2].importance);

    // A unit box (radius sqrt 3 with no blend distance) at depths along +z from a camera at 0.
    const Vector3f forward(0.0f, 0.0f, 1.0f), origin(0.0f, 0.0f, 0.0f);
    struct Case
    {
        float depth, blend;
        bool nearCross, farCross;
    };
    // With near 0.3 and far 100: 1.5 - 1.73 lies before the near plane, and 98.5 + 1.73 = 100.23
    // lies past the far one. In the last row a blend distance of 60 makes the volume reach past
    // both from depth 50.
    const Case cases[] = {{10.0f, 0.0f, false, false},
                          {1.5f, 0.0f, true, false},
                          {98.5f, 0.0f, false, true},
                          {50.0f, 60.0f, true, true}};
    for (const Case& c : cases)
    {
        DeferredProbe p = small;
        p.center = Vector3f(0.0f, 0.0f, c.depth);
        p.blendDistance = c.blend;
        const ProbeVolumePlacement placement = PlaceProbeVolume(p, origin, forward, 0.3f, 100.0f);
        EXPECT_EQ(c.nearCross, placement.crossesNear) << c.depth;
        EXPECT_EQ(c.farCross, placement.crossesFar) << c.depth;
    }
}

} // namespace
