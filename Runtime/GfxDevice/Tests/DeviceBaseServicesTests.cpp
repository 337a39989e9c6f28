// The base device's shared services: projection operations, default vertex buffers, the buffer
// registries, texture ids and the texture-id map, render events and the constant answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace DeviceBaseServicesTesting
{
namespace
{
using Strings = std::vector<std::string>;

// Sixteen distinct values in column-major order: element (row, column) is at row + 4 * column, so
// (1, 3) is kProjection[13], which is 14.
const float kProjection[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(DeviceBaseServices, InvertProjectionFlipsOnceAndBack)
{
    RecordingGfxDevice device;
    Matrix4x4f& projection = device.GetBuiltinParamValues().matrices[kShaderMatProj];
    projection = Matrix4x4f(kProjection);
    device.SetInvertProjectionMatrix(true);
    // The repeated call must change nothing; a second negation would bring the original signs
    // back.
    device.SetInvertProjectionMatrix(true);
    EXPECT_EQ(projection.Get(1, 1), -kProjection[1 + 4]);
    EXPECT_EQ(projection.Get(1, 3), -kProjection[1 + 12]);
    // Only some of row 1 changes sign: (1, 1) goes from 6 to -6 and (1, 3) from 14 to -14, while
    // (1, 0) keeps its 2.
    EXPECT_EQ(projection.Get(1, 0), kProjection[1]);
    // The x component tells shaders about the flip: -1 while inverted and 1 after switching back.
    EXPECT_EQ(device.GetBuiltinParamValues().vectors[kShaderVecProjectionParams].x, -1.0f);
    device.SetInvertProjectionMatrix(false);
    // Compared byte by byte, as undoing a negation is exact and must leave no rounding behind.
    EXPECT_EQ(std::memcmp(projection.m_Data, kProjection, sizeof(kProjection)), 0);
    EXPECT_EQ(device.GetBuiltinParamValues().vectors[kShaderVecProjectionParams].x, 1.0f);
}

TEST(DeviceBaseServices, DeviceProjectionAdjustment)
{
    RecordingGfxDevice device;
    // With the second argument true, the matrix has to pass through untouched whether or not
    // inversion is asked for.
    for (bool invert : {false, true})
    {
        Matrix4x4f m(kProjection);
        device.CalculateDeviceProjectionMatrix(m, true, invert);
        EXPECT_EQ(std::memcmp(m.m_Data, kProjection, sizeof(kProjection)), 0);
    }
    Matrix4x4f m(kProjection);
    device.CalculateDeviceProjectionMatrix(m, false, true);
    const Matrix4x4f source(kProjection);
    for (int c = 0; c < 4; ++c)
    {
        // Here the whole of row 1 is negated, column 0 included, unlike in
        // SetInvertProjectionMatrix.
        EXPECT_EQ(m.Get(1, c), -source.Get(1, c));
        // Averaging rows 2 and 3 moves clip depth from -w..w to 0..w. In column 0 that is 0.5 * 3
        // + 0.5 * 4 = 3.5.
        EXPECT_EQ(m.Get(2, c), 0.5f * source.Get(2, c) + 0.5f * source.Get(3, c));
        EXPECT_EQ(m.Get(0, c), source.Get(0, c));
    }
}

TEST(DeviceBaseServices, LODFadeQuantisation)
{
    RecordingGfxDevice device;
    // The second value is the fade rounded down to sixteenths and held to at most 15/16. 0.1 * 16
    // is 1.6, which gives 1/16 = 0.0625, and 1.0 would give 16/16 but stays at 0.9375.
    const struct
    {
        float fade, q;
    } cases[] = {{0.99f, 0.9375f}, {1.0f, 0.9375f}, {0.5f, 0.5f}, {0.0f, 0.0f}, {0.1f, 0.0625f}};
    for (const auto& c : cases)
    {
        device.SetLODFade(c.fade);
        const Vector4f& v = device.GetBuiltinParamValues().vectors[kShaderVecLODFade];
        EXPECT_EQ(v.x, c.fade);
        EXPECT_EQ(v.y, c.q) << c.fade;
        EXPECT_EQ(v.z, 0.0f);
    }
}

TEST(DeviceBaseServices, DefaultVertexBuffersAreMadeOnFirstUseAndGrowToPowersOfTwo)
{
    RecordingGfxDevice device;
    // A request for 0 vertices still makes room for one, at 8 bytes per vertex, so the next
    // request for 1 needs no new upload.
    VertexBuffer* kind0 = device.GetDefaultVertexBuffer(0, 0);
    ASSERT_NE(kind0, nullptr);
    EXPECT_EQ(kind0->GetBufferSize(), 8);
    EXPECT_EQ(device.GetDefaultVertexBuffer(0, 1), kind0);
    EXPECT_EQ(device.CountCallsNamed("UpdateVertexBuffer"), 1);
    // 5 vertices round up to 8, which is 64 bytes. The buffer object stays the same, so the
    // pointer taken earlier remains usable.
    device.GetDefaultVertexBuffer(0, 5);
    EXPECT_EQ(kind0->GetBufferSize(), 64);
    EXPECT_EQ(device.CountCallsNamed("UpdateVertexBuffer"), 2);
    // A smaller request neither shrinks the buffer nor uploads it again.
    device.GetDefaultVertexBuffer(0, 3);
    EXPECT_EQ(device.CountCallsNamed("UpdateVertexBuffer"), 2);
    EXPECT_EQ(device.CountCalls("UpdateVertexBuffer(ptr, 0, 1, 64, true, 0)"), 1);

    const std::vector<uint8_t>& bytes0 = static_cast<RecordingVertexBuffer*>(kind0)->bytes;
    VertexBuffer* kind1 = device.GetDefaultVertexBuffer(1, 2);
    ASSERT_NE(kind1, nullptr);
    const std::vector<uint8_t>& bytes1 = static_cast<RecordingVertexBuffer*>(kind1)->bytes;
    ASSERT_EQ(bytes1.size(), 16u);
    // After growing, all 8 vertices must hold the fill pattern, not just the 5 that were asked
    // for.
    for (size_t v = 0; v < 8; ++v)
    {
        uint32_t words[2];
        std::memcpy(words, bytes0.data() + v * 8, 8);
        EXPECT_EQ(words[0], 0xFFFFFFFFu);
        EXPECT_EQ(words[1], 0u);
    }
    for (size_t v = 0; v < 2; ++v)
    {
        uint32_t words[2];
        std::memcpy(words, bytes1.data() + v * 8, 8);
        EXPECT_EQ(words[0], 0x00FF0000u);
        EXPECT_EQ(words[1], 0x000000FFu);
    }
    // Only kinds 0 and 1 have a default buffer here; kind 2 gives null, so callers must be ready
    // for that.
    EXPECT_EQ(device.GetDefaultVertexBuffer(2, 1), nullptr);
}

TEST(DeviceBaseServices, BufferRegistriesKeepTheNewestFirst)
{
    RecordingGfxDevice device;
    VertexBuffer* a = device.CreateVertexBuffer();
    VertexBuffer* b = device.CreateVertexBuffer();
    const ListElement& list = device.GetVertexBufferList();
    // The list is circular and its head is a plain element, so the last buffer links back to the
    // head. After creating a and then b, the order is head, b, a, head.
    EXPECT_EQ(list.m_Next, b);
    EXPECT_EQ(b->m_Next, a);
    EXPECT_EQ(a->m_Next, &list);
    // Registering again moves it to the front.
    device.RegisterVertexBuffer(a);
    EXPECT_EQ(list.m_Next, a);
    EXPECT_EQ(a->m_Next, b);
    EXPECT_EQ(b->m_Next, &list);
    EXPECT_EQ(list.m_Prev, b);
    device.UnregisterVertexBuffer(a);
    EXPECT_FALSE(a->IsInList());
    // Unregistering a buffer that is already out of the list must leave the others linked.
    device.UnregisterVertexBuffer(a);
    EXPECT_EQ(list.m_Next, b);
    // Here a is deleted while out of the list and b while still in it; both must work and leave
    // the head pointing at itself, which means empty.
    device.DeleteVertexBuffer(a);
    device.DeleteVertexBuffer(b);
    EXPECT_EQ(list.m_Next, &list);
    EXPECT_EQ(list.m_Prev, &list);

    IndexBuffer* index = device.CreateIndexBuffer();
    EXPECT_EQ(device.GetIndexBufferList().m_Next, index);
    device.DeleteIndexBuffer(index);
    EXPECT_EQ(device.GetIndexBufferList().m_Next, &device.GetIndexBufferList());
}

TEST(DeviceBaseServices, TextureIdsAreUniqueAcrossThreadsAndComputeIdsStartAtOne)
{
    RecordingGfxDevice device;
    const int32_t first = device.CreateTextureID();
    EXPECT_GE(first, 11);
    std::vector<std::vector<int32_t>> perThread(4);
    std::vector<std::thread> threads;
    // The outer vector already has its four elements, so the references stay valid, and each
    // thread fills only its own. The device's id counter is all that the threads share.
    for (auto& ids : perThread)
        threads.emplace_back(
            [&device, &ids]
            {
                for (int i = 0; i < 2000; ++i)
                    ids.push_back(device.CreateTextureID());
            });
    for (std::thread& t : threads)
        t.join();
    std::set<int32_t> all;
    for (const auto& ids : perThread)
        all.insert(ids.begin(), ids.end());
    // 4 threads times 2000 ids: a set of exactly 8000 means that no id was handed out twice.
    EXPECT_EQ(all.size(), 8000u);
    EXPECT_GT(*all.begin(), first);
    EXPECT_GE(device.CreateComputeBufferID(), 1);
}

TEST(TextureIdMapTest, RegisterReplaceAndRemove)
{
    RecordingGfxDevice device;
    // The map is shared beyond this device and may already hold entries, so the test compares
    // counts relative to each other, never to a fixed number.
    TextureIdMap* map = TextureIdMap::Get();
    ASSERT_NE(map, nullptr);
    const int32_t id = device.CreateTextureID();
    device.RegisterNativeTexture(id, 100, 2);
    // Registering the same id again replaces the native texture, 100 by 200, and must not add a
    // second entry.
    device.RegisterNativeTexture(id, 200, 2);
    EXPECT_EQ(map->Find(id), 200);
    const uint32_t count = map->GetCount();
    device.DeleteTexture(id);
    EXPECT_FALSE(map->Contains(id));
    EXPECT_EQ(map->GetCount(), count - 1);
    // Deleting an id that is no longer registered must not lower the count again.
    device.DeleteTexture(id);
    EXPECT_EQ(map->GetCount(), count - 1);
}

TEST(TextureIdMapTest, MarkerIdsAreRefused)
{
    TextureIdMap map;
    LogCapture log;
    // Both ids are refused by Update with nothing stored, and asking for them or removing them
    // later simply reports false.
    EXPECT_FALSE(map.Update(-1, 5));
    EXPECT_FALSE(map.Update(-2, 5));
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_TRUE(log.Contains("Texture id -1 cannot be registered"));
    EXPECT_FALSE(map.Contains(-1));
    EXPECT_FALSE(map.Remove(-2));
}

TEST(TextureIdMapTest, DeletedBucketsCountSoProbesForAbsentIdsEnd)
{
    TextureIdMap map;
    // Churn: every bucket would turn deleted if deleted ones did not count toward the limit.
    for (int32_t round = 0; round < 200; ++round)
    {
        const int32_t id = 1000 + round;
        ASSERT_TRUE(map.Update(id, round + 1));
        ASSERT_TRUE(map.Remove(id));
        // Live and deleted buckets together may fill at most half of the table, so an empty bucket
        // always remains to stop a probe.
        EXPECT_LE((map.GetCount() + map.GetDeletedCount()) * 2, map.GetBucketCount());
    }
    // After 200 rounds the table still has its initial size: deleted buckets must be cleared out
    // without growing it for good.
    EXPECT_EQ(map.GetBucketCount(), TextureIdMap::kInitialBuckets);
    // Find answers 0 for an absent id, so a stored 0 couldn't be told apart from a miss; Contains
    // can be used for that.
    EXPECT_EQ(map.Find(5), 0);
    EXPECT_FALSE(map.Contains(999999));
    // Growth and shrink keep every live entry.
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_TRUE(map.Update(i * 7 + 11, i + 1));
    // 100 live entries need at least 200 buckets under the half-full limit, and the next power of
    // two is 256.
    EXPECT_GE(map.GetBucketCount(), 256u);
    for (int32_t i = 0; i < 95; ++i)
        ASSERT_TRUE(map.Remove(i * 7 + 11));
    // The five entries left must still be found after the removals have made the table shrink.
    for (int32_t i = 95; i < 100; ++i)
        EXPECT_EQ(map.Find(i * 7 + 11), i + 1);
    EXPECT_LT(map.GetBucketCount(), 256u);
}

TEST(DeviceBaseServices, RenderTargetSizeAndActiveTargetSize)
{
    RecordingGfxDevice device;
    // The caps are global, so the limit is put back right after the two checks to keep it from
    // reaching other tests.
    const int32_t savedMaxSize = GetGraphicsCaps().maxRenderTextureSize;
    GetGraphicsCaps().maxRenderTextureSize = 2048;
    // The limit is inclusive: 2048 is accepted and 2049 refused.
    EXPECT_TRUE(device.IsRenderTargetSizeSupported(2048, 16, 0, 0));
    EXPECT_FALSE(device.IsRenderTargetSizeSupported(2049, 16, 0, 0));
    GetGraphicsCaps().maxRenderTextureSize = savedMaxSize;
    RenderSurfaceBase a, b;
    a.width = 32;
    a.height = 16;
    b.width = 8;
    b.height = 4;
    RenderTargetSetup setup;
    setup.color[0] = &a;
    setup.color[1] = &b;
    setup.colorCount = 2;
    setup.cubemapFace = 3;
    device.SetRenderTargets(setup);
    // The active size comes from colour surface 0, so the smaller second surface has no say in it.
    EXPECT_EQ(device.GetActiveTargetWidth(), 32);
    EXPECT_EQ(device.GetActiveTargetHeight(), 16);
    EXPECT_EQ(device.GetActiveCubeFace(), 3);
    EXPECT_EQ(device.GetFrameStats().GetRenderTargetChanges(), 1);
    // Colour surface 0 whatever the colour count says.
    setup.colorCount = 0;
    device.SetRenderTargets(setup);
    EXPECT_EQ(device.GetActiveTargetWidth(), 32);
}

TEST(DeviceBaseServices, ConstantAnswersAndRenderEvents)
{
    RecordingGfxDevice device;
    LogCapture log;
    device.SetShadersMainThread(nullptr, nullptr, nullptr);
    EXPECT_TRUE(
        log.Contains("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead"));
    device.DestroyGpuProgram(nullptr);
    // Both 32-bit halves of the answer are 1.
    EXPECT_EQ(device.SynchronousQuery(0, 0, 0, 0, 0, 0), (1ull << 32) | 1ull);
    EXPECT_EQ(device.GetDefaultRenderTextureFormat(), 0);
    EXPECT_EQ(device.GetDefaultLinearRenderTextureFormat(), 2);
    EXPECT_TRUE(device.ReservedE());
    EXPECT_FALSE(device.ReservedF());
    EXPECT_FALSE(device.HasRandomWriteTargets());
    EXPECT_EQ(device.GetActiveCubeFace(), -1);
    device.ClearCalls();
    // Static, because a lambda passed as a plain function pointer can't capture a local variable.
    static int32_t seen = 0;
    device.IssueRenderEventCallback([](int32_t id) { seen = id; }, 42);
    EXPECT_EQ(seen, 42);
    // Cached state is dropped both before and after EndPluginRendering, and the order of these
    // calls is part of what is checked.
    EXPECT_EQ(device.Calls(), (Strings{"IssueRenderEventCallback(42)", "BeginPluginRendering",
                                       "InvalidateState", "EndPluginRendering", "InvalidateState"}));
    device.SetGlobalDepthBias(1.5f, -2.0f);
    EXPECT_EQ(device.GetGlobalDepthBias(), 1.5f);
    EXPECT_EQ(device.GetGlobalSlopeDepthBias(), -2.0f);
    device.SetStencilRefBits(6);
    EXPECT_EQ(device.GetStencilRefBits(), 6);
    device.SetDeviceTag(9);
    EXPECT_EQ(device.GetDeviceTag(), 9);
}

TEST(DeviceBaseServices, WorldMatrixAndTypeSetsWinding)
{
    RecordingGfxDevice device;
    // The winding follows the type flags, not the matrix, which is the same in both calls; a type
    // of 0 must clear the flip again.
    device.SetWorldMatrixAndType(Matrix4x4f(), kTransformOddNegativeScale);
    EXPECT_TRUE(device.GetWorldWindingFlip());
    device.SetWorldMatrixAndType(Matrix4x4f(), 0);
    EXPECT_FALSE(device.GetWorldWindingFlip());
}

TEST(DeviceBaseServices, FlipRectVertically)
{
    // The new y is 100 - (10 + 30) = 60, measured from the rectangle's far edge.
    const RectInt flipped = FlipRectVertically(RectInt{1, 10, 20, 30}, 100);
    EXPECT_EQ(flipped.y, 60);
    EXPECT_EQ(flipped.height, 30);
    EXPECT_EQ(flipped.x, 1);
    // 100 - (90 + 30) is -20, so y is held at 0 and the 20 rows outside come off the height,
    // leaving 10.
    const RectInt clipped = FlipRectVertically(RectInt{0, 90, 5, 30}, 100);
    EXPECT_EQ(clipped.y, 0);
    EXPECT_EQ(clipped.height, 10);
}

// Stands in for a real cache and records each creation and destruction by the offset of the
// layout's first channel.
class CountingDeclarationCache : public VertexDeclarationCache
{
public:
    std::vector<int> created;
    std::vector<int> destroyed;
    // Clear has to run here: by the time the base destructor runs, calls no longer reach this
    // class's DestroyVertexDeclaration.
    ~CountingDeclarationCache() override { Clear(); }

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override
    {
        created.push_back(layout.channels[0].offset);
        // The pointer is only a number in disguise and must never be dereferenced. Adding 1 keeps
        // offset 0 from looking like null, and DestroyVertexDeclaration takes the 1 off again.
        return (VertexDeclaration*)(intptr_t)(layout.channels[0].offset + 1);
    }
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override
    {
        destroyed.push_back((int)(intptr_t)declaration - 1);
    }
};

TEST(DeviceBaseServices, VertexDeclarationCacheMakesOnePerLayout)
{
    CountingDeclarationCache cache;
    // The empty braces zero the other channels, so the two layouts differ in just one offset.
    VertexChannelsLayout a{}, b{};
    a.channels[0].offset = 8;
    b.channels[0].offset = 4;
    VertexDeclaration* first = cache.GetVertexDeclaration(a);
    EXPECT_EQ(cache.GetVertexDeclaration(a), first);
    cache.GetVertexDeclaration(b);
    // Three requests but two creations, since the second request for a is answered from the cache.
    EXPECT_EQ(cache.created, (std::vector<int>{8, 4}));
    cache.Clear();
    // Key order: byte-wise.
    EXPECT_EQ(cache.destroyed, (std::vector<int>{4, 8}));
    EXPECT_EQ(cache.GetCount(), 0u);
}
} // namespace

namespace
{
// At namespace scope so that the captureless hooks below can append to it.
std::string gRecreated;

TEST(DeviceBaseServices, RecreateGraphicsResourcesInItsOrder)
{
    GraphicsResourceRecreators& recreators = GetGraphicsResourceRecreators();
    recreators.reuploadAllTextures = [] { gRecreated += "T"; };
    recreators.reloadAllShaderPrograms = [] { gRecreated += "S"; };
    recreators.releaseAllRenderTextures = [] { gRecreated += "R"; };
    // The flags are given in the opposite order on purpose of the check: textures, shaders, then
    // render textures must run whatever the order in the mask.
    RecreateGraphicsResources(kRecreateRenderTextures | kRecreateShaders | kRecreateTextures);
    EXPECT_EQ(gRecreated, "TSR");
    gRecreated.clear();
    RecreateGraphicsResources(kRecreateShaders);
    EXPECT_EQ(gRecreated, "S");
    // Takes the test's hooks out of the global table, then checks that a call with no hooks set
    // returns normally.
    recreators = GraphicsResourceRecreators{};
    RecreateGraphicsResources(7);
}
} // namespace
} // namespace DeviceBaseServicesTesting
