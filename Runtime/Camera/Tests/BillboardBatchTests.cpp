// Tree billboard batches: assets of one material share batches up to four assets and 32 images, a
// tree with too many images is never batched, per-batch properties never split batches, and every
// camera about to render gets its facing vectors through the pre-render callbacks.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Camera/Tests/PostProcessTestFixture.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Lighting/BillboardBatchManager.h"
#include "Tests/Support/LogCapture.h"

namespace BillboardBatchTesting
{
using namespace CameraTests;

class BillboardFixture : public PostProcessFixture
{
protected:
    void RegisterMoreClasses() override { BillboardAsset::RegisterClassCallbacksEntry(); }
    void SetUp() override
    {
        PostProcessFixture::SetUp();
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        m_Material = MakeMaterial(MakeShader("Test/Billboard", 1));
    }
    BillboardAsset* MakeAsset(int32_t images, Vexel::Material* material)
    {
        BillboardAsset* asset = static_cast<BillboardAsset*>(
            ProduceObject(BillboardAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        for (int32_t i = 0; i < images; ++i)
        {
            asset->m_ImageTexCoords.push_back(Vector4f((float)i / 32.0f, 0.0f, 1.0f / 32.0f, 1.0f));
            asset->m_ImageRotated.push_back(0);
        }
        asset->m_Vertices.push_back(Vector2f(0.0f, 0.0f));
        asset->m_Vertices.push_back(Vector2f(1.0f, 0.0f));
        asset->m_Vertices.push_back(Vector2f(1.0f, 1.0f));
        for (uint16_t index : {0, 1, 2, 0})
            asset->m_Indices.push_back(index);
        asset->m_Material.SetInstanceID(material->GetInstanceID());
        return asset;
    }
    BillboardBatchManager& Manager() { return *GetBillboardBatchManager(); }

    Vexel::Material* m_Material = nullptr;
};

TEST_F(BillboardFixture, AssetsOfOneMaterialShareABatchUpToThirtyTwoImages)
{
    ASSERT_NE(GetBillboardBatchManager(), nullptr);
    const int32_t a = Manager().AddEntry(MakeAsset(20, m_Material)->GetInstanceID(), 1);
    const int32_t b = Manager().AddEntry(MakeAsset(12, m_Material)->GetInstanceID(), 1);
    const int32_t c = Manager().AddEntry(MakeAsset(1, m_Material)->GetInstanceID(), 1);
    const int32_t full = Manager().AddEntry(MakeAsset(32, m_Material)->GetInstanceID(), 1);
    Manager().UpdateBatches();
    const auto& entries = Manager().GetEntries();
    EXPECT_EQ(entries[(size_t)a].batch, entries[(size_t)b].batch);
    EXPECT_NE(entries[(size_t)c].batch, entries[(size_t)a].batch);
    EXPECT_GE(entries[(size_t)c].batch, 0);
    // 32 images fill a batch alone.
    EXPECT_NE(entries[(size_t)full].batch, entries[(size_t)c].batch);
    EXPECT_NE(entries[(size_t)full].batch, entries[(size_t)a].batch);

    // A released entry leaves at the next camera; its batch keeps the other.
    Manager().ReleaseEntry(b);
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
    LogCapture log;
    Manager().UpdateBatches();
    EXPECT_EQ(Manager().GetEntries()[(size_t)entry].batch, -1);
    EXPECT_EQ(CountOccurrences(log.Text(), "Tree has too many billboard images (max 32)."), 1u);
    Manager().UpdateBatches();
    EXPECT_EQ(CountOccurrences(log.Text(), "Tree has too many billboard images (max 32)."), 2u);
}

TEST_F(BillboardFixture, PerBatchPropertiesDoNotChangeTheMaterialHash)
{
    const uint32_t before = BillboardBatchManager::MaterialHash(m_Material);
    m_Material->SetColor(FastPropertyName("_TreeInfo0"), ColorRGBA(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(BillboardBatchManager::MaterialHash(m_Material), before);
    EXPECT_EQ(BillboardBatchManager::MaterialHash(nullptr), 0u);
}

TEST_F(BillboardFixture, CameraVectorsForATableOfYaws)
{
    const float kPi = 3.14159265f;
    for (float yawDegrees : {0.0f, 45.0f, 90.0f, 180.0f, 270.0f, -90.0f, 359.0f})
    {
        SCOPED_TRACE(yawDegrees);
        const float yaw = yawDegrees * kPi / 180.0f;
        m_Camera->GetGameObject()->GetTransform()->SetLocalRotation(
            Quaternionf(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)));
        // Through the engine's pre-render callbacks, as a camera render calls them.
        EngineCallbackRegistry::Get().m_CameraPreRender.Invoke(*m_Camera);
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
        const float expected = std::fmod(std::atan2(-tangent[0], tangent[2]) + 2.0f * kPi, 2.0f * kPi);
        EXPECT_NEAR(*angle, expected, 1e-5f);
    }
}

TEST_F(BillboardFixture, StoredAssetsWithDisagreeingCountsOrBadIndicesLoseThem)
{
    BillboardAsset* asset = MakeAsset(4, m_Material);
    asset->m_ImageRotated.pop_back();
    asset->m_Indices.push_back(9);
    asset->m_Indices.push_back(0);
    asset->m_Height = std::nanf("");
    LogCapture log;
    asset->CheckConsistency();
    EXPECT_EQ(asset->GetImageCount(), 0);
    EXPECT_TRUE(asset->m_Indices.empty());
    EXPECT_EQ(asset->m_Height, 1.0f);
    EXPECT_TRUE(log.Contains("disagree in number"));
    // Without images it is never batched, silently.
    const int32_t entry = Manager().AddEntry(asset->GetInstanceID(), 1);
    Manager().UpdateBatches();
    EXPECT_EQ(Manager().GetEntries()[(size_t)entry].batch, -1);
}
} // namespace BillboardBatchTesting
