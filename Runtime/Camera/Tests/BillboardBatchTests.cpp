// Tree billboard batches: assets of one material share batches up to four assets and 32 images, a
// tree with too many images is never batched, per-batch properties never split batches, and every
// camera about to render gets its facing vectors through the pre-render callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Runtime/Camera/Tests/PostProcessTestFixture.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GfxDevice/SpriteBatchGeometry.h"
#include "Runtime/Lighting/BillboardBatchManager.h"
#include "Tests/Support/LogCapture.h"

namespace BillboardBatchTesting
{
using CameraTests::PostProcessFixture;

// Drives the billboard batch manager from asset to draw call. Entries are added by an asset's
// instance ID, UpdateBatches gives each a batch index or -1, and DrawBatch takes packed instances
// whose top byte picks one of the batch's assets. The fixture builds its assets by hand around one
// shared m_Material, so sharing a batch is decided by image counts alone. The geometry writer is
// checked apart from the manager, on plain data. Batch indices are read after UpdateBatches, and
// camera vectors after the pre-render callbacks have run.
class BillboardFixture : public PostProcessFixture
{
protected:
    void RegisterMoreClasses() override { BillboardAsset::RegisterClassCallbacksEntry(); }
    void SetUp() override
    {
        PostProcessFixture::SetUp();
        // The table is created only when missing, so one left by earlier code is kept; the tests
        // look properties up by FastPropertyName.
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        m_Material = MakeMaterial(MakeShader("Test/Billboard", 1));
    }
    // The image count is carried by two lists of equal length, texture coordinates and rotation
    // flags; CheckConsistency drops the images when the lengths differ. Each asset also gets three
    // vertices and four indices, which the writer and draw tests' counts build on.
    BillboardAsset* MakeAsset(int32_t images, Vexel::Material* material)
    {
        BillboardAsset* asset = static_cast<BillboardAsset*>(
            ProduceObject(BillboardAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        for (int32_t i = 0; i < images; ++i)
        {
            // The first value steps by 1/32, so image 8 starts at 0.25.
            asset->m_ImageTexCoords.push_back(Vector4f((float)i / 32.0f, 0.0f, 1.0f / 32.0f, 1.0f));
            asset->m_ImageRotated.push_back(0);
        }
        asset->m_Vertices.push_back(Vector2f(0.0f, 0.0f));
        asset->m_Vertices.push_back(Vector2f(1.0f, 0.0f));
        asset->m_Vertices.push_back(Vector2f(1.0f, 1.0f));
        // Four indices form the pairs (0, 1) and (2, 0), and each stays below the vertex count of
        // three.
        for (uint16_t index : {0, 1, 2, 0})
            asset->m_Indices.push_back(index);
        // The asset refers to its material by instance ID, not by pointer.
        asset->m_Material.SetInstanceID(material->GetInstanceID());
        return asset;
    }
    BillboardBatchManager& Manager() { return *GetBillboardBatchManager(); }

    Vexel::Material* m_Material = nullptr;
};

TEST_F(BillboardFixture, AssetsOfOneMaterialShareABatchUpToThirtyTwoImages)
{
    ASSERT_NE(GetBillboardBatchManager(), nullptr);
    // 20 + 12 = 32 images fill the first batch exactly, so the single image of c has to open
    // another. The last asset's 32 images do not fit beside that one either, since 32 + 1 = 33.
    const int32_t a = Manager().AddEntry(MakeAsset(20, m_Material)->GetInstanceID(), 1);
    const int32_t b = Manager().AddEntry(MakeAsset(12, m_Material)->GetInstanceID(), 1);
    const int32_t c = Manager().AddEntry(MakeAsset(1, m_Material)->GetInstanceID(), 1);
    const int32_t full = Manager().AddEntry(MakeAsset(32, m_Material)->GetInstanceID(), 1);
    Manager().UpdateBatches();
    // AddEntry's handle is the index into this table. The reference is kept across the release
    // below, so the later checks read the table's current state.
    const auto& entries = Manager().GetEntries();
    EXPECT_EQ(entries[(size_t)a].batch, entries[(size_t)b].batch);
    EXPECT_NE(entries[(size_t)c].batch, entries[(size_t)a].batch);
    EXPECT_GE(entries[(size_t)c].batch, 0);
    // 32 images fill a batch alone.
    EXPECT_NE(entries[(size_t)full].batch, entries[(size_t)c].batch);
    EXPECT_NE(entries[(size_t)full].batch, entries[(size_t)a].batch);

    // A released entry leaves at the next camera; its batch keeps the other.
    Manager().ReleaseEntry(b);
    // The freed slot stays in the table with asset ID 0 and is not erased, so the handle of a
    // still finds its own entry.
    Manager().RemoveDeadEntries();
    EXPECT_EQ(entries[(size_t)b].assetID, 0);
    EXPECT_GE(entries[(size_t)a].batch, 0);
    // Handles outside the table are ignored.
    Manager().ReleaseEntry(1000);
    Manager().ReleaseEntry(-3);
}

TEST_F(BillboardFixture, ATreeOfThirtyThreeImagesIsNeverBatchedAndSaysSoOncePerAttempt)
{
    const int32_t entry = Manager().AddEntry(MakeAsset(33, m_Material)->GetInstanceID(), 1);
    // Capturing starts after AddEntry, so the counts cover only what UpdateBatches logs. The
    // rejected entry stays in the table and is tried again, which takes the count from 1 to 2.
    LogCapture log;
    Manager().UpdateBatches();
    EXPECT_EQ(Manager().GetEntries()[(size_t)entry].batch, -1);
    EXPECT_EQ(CountOccurrences(log.Text(), "Tree has too many billboard images (max 32)."), 1u);
    Manager().UpdateBatches();
    EXPECT_EQ(CountOccurrences(log.Text(), "Tree has too many billboard images (max 32)."), 2u);
}

TEST_F(BillboardFixture, PerBatchPropertiesDoNotChangeTheMaterialHash)
{
    // The same material is hashed before and after, so only _TreeInfo0 could make a difference. A
    // null material hashes to 0.
    const uint32_t before = BillboardBatchManager::MaterialHash(m_Material);
    m_Material->SetColor(FastPropertyName("_TreeInfo0"), ColorRGBA(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(BillboardBatchManager::MaterialHash(m_Material), before);
    EXPECT_EQ(BillboardBatchManager::MaterialHash(nullptr), 0u);
}

TEST_F(BillboardFixture, CameraVectorsForATableOfYaws)
{
    const float kPi = 3.14159265f;
    // The table includes a negative yaw and one just short of a full turn, so the angle's wrap
    // into [0, 2 pi) is exercised.
    for (float yawDegrees : {0.0f, 45.0f, 90.0f, 180.0f, 270.0f, -90.0f, 359.0f})
    {
        SCOPED_TRACE(yawDegrees);
        // A rotation about y takes half the angle: a yaw of 90 degrees gives the quaternion (0,
        // 0.7071, 0, 0.7071).
        const float yaw = yawDegrees * kPi / 180.0f;
        m_Camera->GetGameObject()->GetTransform()->SetLocalRotation(
            Quaternionf(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)));
        // Through the engine's pre-render callbacks, as a camera render calls them.
        EngineCallbackRegistry::Get().m_CameraPreRender.Invoke(*m_Camera);
        // The block belongs to the manager and is read after each Invoke, since every turn of the
        // loop expects the values of its own yaw.
        const ShaderPropertyBlock& block = Manager().GetCameraProperties();
        const float* angle = block.FindFloat(FastPropertyName("_CameraXZAngle"));
        const float* tangent = block.FindVector(FastPropertyName("_BillboardTangent"));
        const float* normal = block.FindVector(FastPropertyName("_BillboardNormal"));
        ASSERT_NE(angle, nullptr);
        ASSERT_NE(tangent, nullptr);
        ASSERT_NE(normal, nullptr);
        EXPECT_GE(*angle, 0.0f);
        EXPECT_LT(*angle, 2.0f * kPi);
        // The camera-to-world z axis points back, (-sin yaw, 0, -cos yaw): the tangent is
        // (cos yaw, 0, -sin yaw), the normal its quarter turn.
        EXPECT_NEAR(tangent[0], std::cos(yaw), 1e-5f);
        EXPECT_NEAR(tangent[2], -std::sin(yaw), 1e-5f);
        EXPECT_NEAR(normal[0], tangent[2], 1e-6f);
        EXPECT_NEAR(normal[2], -tangent[0], 1e-6f);
        // atan2 returns values from -pi to pi; adding a full turn before fmod makes them
        // non-negative. At yaw 0 the tangent is (1, 0, 0), atan2(-1, 0) is -pi/2, and the expected
        // angle is 3 pi/2, about 4.712.
        const float expected = std::fmod(std::atan2(-tangent[0], tangent[2]) + 2.0f * kPi, 2.0f * kPi);
        EXPECT_NEAR(*angle, expected, 1e-5f);
    }
}

TEST_F(BillboardFixture, StoredAssetsWithDisagreeingCountsOrBadIndicesLoseThem)
{
    BillboardAsset* asset = MakeAsset(4, m_Material);
    // Four texture coordinates now stand against three rotation flags. Index 9 lies past the three
    // vertices, and the 0 after it keeps the index count even at six.
    asset->m_ImageRotated.pop_back();
    asset->m_Indices.push_back(9);
    asset->m_Indices.push_back(0);
    asset->m_Height = std::nanf("");
    LogCapture log;
    asset->CheckConsistency();
    EXPECT_EQ(asset->GetImageCount(), 0);
    // One index out of range costs the asset its whole index list, not just that index.
    EXPECT_TRUE(asset->m_Indices.empty());
    EXPECT_EQ(asset->m_Height, 1.0f);
    EXPECT_TRUE(log.Contains("disagree in number"));
    // Without images it is never batched, silently.
    const int32_t entry = Manager().AddEntry(asset->GetInstanceID(), 1);
    Manager().UpdateBatches();
    EXPECT_EQ(Manager().GetEntries()[(size_t)entry].batch, -1);
}
// The writer the batch draw uses: per instance its asset's index pairs rebased by the running base,
// then 40-byte vertices of instance position, word, asset vertex and the four values.
TEST_F(BillboardFixture, TheGeometryWriterPlacesEachInstancesAssetAfterTheOthers)
{
    BillboardData a, b;
    a.vertices.push_back(Vector2f(-0.5f, 0.0f));
    a.vertices.push_back(Vector2f(0.5f, 0.0f));
    a.vertices.push_back(Vector2f(0.5f, 1.0f));
    a.vertices.push_back(Vector2f(-0.5f, 1.0f));
    for (uint16_t index : {0, 1, 2, 0, 2, 3})
        a.indices.push_back(index);
    b.vertices.push_back(Vector2f(0.0f, 0.0f));
    b.vertices.push_back(Vector2f(1.0f, 1.0f));
    for (uint16_t index : {0, 1})
        b.indices.push_back(index);
    // The top byte of an instance's word selects the slot here, so the three instances use a, b
    // and a again. The null slots are never selected.
    const BillboardData* assets[4] = {&a, nullptr, &b, nullptr};
    const BillboardInstance instances[3] = {{{1, 2, 3}, 0u << 24, {4, 5, 6, 7}},
                                            {{8, 9, 10}, 2u << 24 | 0xABu, {11, 12, 13, 14}},
                                            {{15, 16, 17}, 0u << 24, {18, 19, 20, 21}}};
    // The instances need 4 + 2 + 4 = 10 vertices and 6 + 2 + 6 = 14 indices. The 0xFFFF fill makes
    // an index that was not written show up in the comparison.
    std::vector<uint8_t> vertices(10 * kSpriteVertexBytes);
    std::vector<uint16_t> indices(14, 0xFFFF);
    uint16_t* end = nullptr;
    EXPECT_EQ(WriteBillboardGeometry(vertices.data(), indices.data(), 10, assets,
                                     reinterpret_cast<const uint8_t*>(instances), sizeof(instances), &end),
              3u);
    EXPECT_EQ(end, indices.data() + 14);
    // The base starts at the 10 passed in and grows by each asset's vertex count: the first
    // instance uses 10 to 13, the second 14 and 15, the third 16 to 19.
    EXPECT_EQ(indices, (std::vector<uint16_t>{10, 11, 12, 10, 12, 13, 14, 15, 16, 17, 18, 16, 18, 19}));
    struct Vertex
    {
        float position[3];
        uint32_t word;
        float corner[2];
        float values[4];
    };
    // The memcpy below depends on this layout: 12 + 4 + 8 + 16 = 40 bytes.
    static_assert(sizeof(Vertex) == kSpriteVertexBytes);
    Vertex v[10];
    std::memcpy(v, vertices.data(), sizeof(v));
    // Vertices 4 and 5 belong to the second instance, vertex 9 is the last of the third. The word
    // arrives whole, with its low bits 0xAB still beside the slot number.
    EXPECT_EQ(v[4].position[0], 8.0f);
    EXPECT_EQ(v[4].word, 2u << 24 | 0xABu);
    EXPECT_EQ(v[5].corner[0], 1.0f);
    EXPECT_EQ(v[5].values[3], 14.0f);
    EXPECT_EQ(v[9].corner[1], 1.0f);
    EXPECT_EQ(v[9].values[0], 18.0f);
    // Less than one instance writes nothing.
    EXPECT_EQ(WriteBillboardGeometry(vertices.data(), indices.data(), 0, assets,
                                     reinterpret_cast<const uint8_t*>(instances), 7, &end),
              0u);
    // The end pointer is set even when nothing is written: it comes back as the start of the
    // buffer.
    EXPECT_EQ(end, indices.data());
}

TEST_F(BillboardFixture, ABatchDrawsItsInstancesInOneChunkAndRefusesBadOnes)
{
    BillboardAsset* asset = MakeAsset(2, m_Material);
    // An even index count: the indices pair up.
    asset->m_Indices.push_back(2);
    asset->m_Indices.push_back(1);
    const int32_t entry = Manager().AddEntry(asset->GetInstanceID(), 1);
    Manager().UpdateBatches();
    const int32_t batch = Manager().GetEntries()[(size_t)entry].batch;
    ASSERT_GE(batch, 0);
    // The batch's only asset sits in slot 0, so a word of 0 selects it.
    BillboardInstance instances[2] = {{{0, 0, 0}, 0, {1, 0, 0, 0}}, {{1, 0, 0}, 0, {0, 0, 0, 0}}};
    const size_t before = m_Device.ChunkDraws().size();
    ASSERT_TRUE(Manager().DrawBatch(batch, instances, 2));
    ASSERT_EQ(m_Device.ChunkDraws().size(), before + 1);
    const RecordedChunkDraw& draw = m_Device.ChunkDraws().back();
    EXPECT_EQ(draw.stride, kSpriteVertexBytes);
    // Two instances of three vertices give 6, and two of six indices give 12.
    EXPECT_EQ(draw.vertexCount, 6u);
    EXPECT_EQ(draw.indexCount, 12u);

    LogCapture log;
    struct Case
    {
        int32_t batch;
        uint32_t word;
        float x;
        const char* message;
    };
    // Slot 1 is empty in this batch and slot 9 is beyond the four a batch can have. Instance 0
    // stays good throughout, so a single bad instance is enough to refuse the whole call.
    for (const Case c :
         {Case{batch + 7, 0, 0.0f, "does not exist"}, Case{-1, 0, 0.0f, "does not exist"},
          Case{batch, 1u << 24, 0.0f, "holds no asset"}, Case{batch, 9u << 24, 0.0f, "holds no asset"},
          Case{batch, 0, std::nanf(""), "not at a finite place"}})
    {
        SCOPED_TRACE(c.message);
        // Both fields are set anew for every case, so one case's bad value does not carry into the
        // next.
        instances[1].word = c.word;
        instances[1].position[0] = c.x;
        EXPECT_FALSE(Manager().DrawBatch(c.batch, instances, 2));
        EXPECT_TRUE(log.Contains(c.message));
    }
    // The refused calls have recorded no draw at all, not even one for the good instance.
    EXPECT_EQ(m_Device.ChunkDraws().size(), before + 1);
}
} // namespace BillboardBatchTesting
