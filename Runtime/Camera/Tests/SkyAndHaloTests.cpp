// The sky's geometry and projection, which shaders are drawn as six faces, and the halo strip's
// fading, limits and handle order, on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/Tests/PostProcessTestFixture.h"
#include "Runtime/Lighting/Skybox.h"

namespace SkyAndHaloTesting
{
using CameraTests::MakeTestShaderText;
using CameraTests::PostProcessFixture;

TEST(SkySphere, HasTheUniformLevelsThenSplitsOnlyTrianglesNearTheHorizon)
{
    std::vector<SkyVertex> sphere;
    GenerateSkySphere(sphere);
    ASSERT_EQ(sphere.size() % 3, 0u);
    // 512 triangles after the halvings; each horizon pass turns a low triangle into three.
    EXPECT_GT(sphere.size() / 3, 512u);
    for (const SkyVertex& v : sphere)
    {
        EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-5f);
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
        EXPECT_EQ(v.u, v.x);
        EXPECT_EQ(v.w, v.z);
    }
    // Triangles with a vertex above |y| = 0.5 are as the halvings left them: their edges are no
    // shorter than those of the 512-triangle sphere near the poles.
    size_t high = 0;
    for (size_t t = 0; t < sphere.size(); t += 3)
        if (std::fabs(sphere[t].y) > 0.5f || std::fabs(sphere[t + 1].y) > 0.5f ||
            std::fabs(sphere[t + 2].y) > 0.5f)
            ++high;
    EXPECT_GT(high, 0u);
    // The sphere is generated the same every time.
    std::vector<SkyVertex> again;
    GenerateSkySphere(again);
    ASSERT_EQ(again.size(), sphere.size());
    EXPECT_EQ(std::memcmp(again.data(), sphere.data(), sphere.size() * sizeof(SkyVertex)), 0);
}

TEST(SkyCube, FacesAreTwoTrianglesOnTheirPlanes)
{
    const int axis[6] = {2, 2, 0, 0, 1, 1};
    const float sign[6] = {1, -1, 1, -1, 1, -1};
    for (int face = 0; face < 6; ++face)
        for (int v = 0; v < 6; ++v)
        {
            const SkyCubeVertex& vertex = kSkyCubeVertices[face * 6 + v];
            const float p[3] = {vertex.x, vertex.y, vertex.z};
            EXPECT_EQ(p[axis[face]], sign[face]) << face;
        }
    // A, B, C, A, C, D with A = (0, 1) and D = (0, 0).
    EXPECT_EQ(kSkyCubeVertices[0].v, 1.0f);
    EXPECT_EQ(kSkyCubeVertices[5].u, 0.0f);
    EXPECT_EQ(kSkyCubeVertices[5].v, 0.0f);
}

class SkyFixture : public PostProcessFixture
{
};

TEST_F(SkyFixture, TheSkyIsScaledByTenTimesFarWithTheNearTermAtAHundredthOfNear)
{
    m_Camera->SetNear(0.3f);
    m_Camera->SetFar(1000.0f);
    Matrix4x4f world, projection;
    ComputeSkyboxMatrices(*m_Camera, world, projection);
    EXPECT_FLOAT_EQ(world.Get(0, 0), 10000.0f);
    EXPECT_FLOAT_EQ(world.Get(2, 2), 10000.0f);
    EXPECT_FLOAT_EQ(projection.Get(2, 3), 0.003f * -1.999999f);
    EXPECT_FLOAT_EQ(projection.Get(3, 2), -1.0f);
    uint32_t bits;
    std::memcpy(&bits, &projection.Get(2, 2), sizeof(bits));
    EXPECT_EQ(bits, 0xBF7FFFEFu);
    // Orthographic: the identity with the same three elements.
    m_Camera->SetOrthographic(true);
    ComputeSkyboxMatrices(*m_Camera, world, projection);
    EXPECT_EQ(projection.Get(0, 0), 1.0f);
    EXPECT_EQ(projection.Get(3, 3), 1.0f);
    EXPECT_EQ(projection.Get(3, 2), -1.0f);
}

TEST_F(SkyFixture, OnlyUnlitSixPassShadersDrawAsSixFaces)
{
    struct Case
    {
        int passes;
        const char* lightMode;
        bool sixFaces;
    };
    for (const Case c : {Case{6, nullptr, true}, Case{6, "ForwardBase", false}, Case{5, nullptr, false},
                         Case{7, nullptr, false}})
    {
        SCOPED_TRACE(testing::Message() << c.passes << " " << (c.lightMode ? c.lightMode : "unlit"));
        std::string text = MakeTestShaderText("Test/Sky", c.passes);
        if (c.lightMode != nullptr)
            for (size_t at = text.find("Pass {"); at != std::string::npos; at = text.find("Pass {", at + 1))
                text.insert(at + 6, std::string(" Tags { \"LightMode\"=\"") + c.lightMode + "\" } ");
        Shader* shader =
            static_cast<Shader*>(ProduceObject(ClassID::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        shader->SetScriptText(text.c_str());
        Vexel::Material* material = MakeMaterial(shader);
        EXPECT_EQ(SkyboxDrawsSixFaces(*material), c.sixFaces);
    }
}

TEST(HaloStrip, FadesWithinTwiceItsSizeAndSkipsWhatIsTooNearOrCulled)
{
    HaloManager halos;
    const int32_t handle = halos.AddHalo();
    EXPECT_EQ(handle, 1);
    Matrix4x4f view; // camera at the origin looking along -z
    struct Case
    {
        float z;
        uint32_t layers;
        int expected; // the red channel written, -1 none
    };
    const Case cases[] = {{-1.5f, 1, (200 * 129) >> 8},
                          {-1.0f, 1, (200 * 1) >> 8},
                          {-2.0f, 1, 200},
                          {-5.0f, 1, 200},
                          {-0.5f, 1, -1},
                          {1.0f, 1, -1},
                          {-3.0f, 2, -1}};
    std::vector<HaloVertex> strip(HaloManager::kVerticesPerHalo);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.z);
        halos.UpdateHalo(handle, Vector3f(0.0f, 0.0f, c.z), PackedColorRGBA(200, 100, 50, 255), 1.0f,
                         c.layers);
        const int32_t written = halos.BuildHaloStrip(view, 1u, false, strip.data());
        if (c.expected < 0)
        {
            EXPECT_EQ(written, 0);
            continue;
        }
        ASSERT_EQ(written, HaloManager::kVerticesPerHalo);
        EXPECT_EQ((int)(strip[0].color & 0xFFu), c.expected);
        // The centre is pushed a third of the size towards the viewer.
        EXPECT_NEAR(strip[0].z, c.z + 0.333f, 1e-5f);
    }
}

TEST(HaloStrip, AtMost3120HalosAndDeletionKeepsTheOrder)
{
    HaloManager halos;
    for (int i = 0; i < 3121; ++i)
        halos.UpdateHalo(halos.AddHalo(), Vector3f(0.0f, 0.0f, -10.0f), PackedColorRGBA(255, 255, 255, 255),
                         1.0f, 1u);
    std::vector<HaloVertex> strip((size_t)3121 * HaloManager::kVerticesPerHalo);
    EXPECT_EQ(halos.BuildHaloStrip(Matrix4x4f(), 1u, false, strip.data()),
              3120 * HaloManager::kVerticesPerHalo);

    HaloManager three;
    const int32_t a = three.AddHalo(), b = three.AddHalo(), c = three.AddHalo();
    three.DeleteHalo(b);
    ASSERT_EQ(three.GetEntries().size(), 2u);
    EXPECT_EQ(three.GetEntries()[0].handle, a);
    EXPECT_EQ(three.GetEntries()[1].handle, c);
    EXPECT_EQ(three.AddHalo(), c + 1);
    // An unknown handle changes nothing.
    three.UpdateHalo(99, Vector3f(1.0f, 2.0f, 3.0f), PackedColorRGBA(1, 2, 3, 4), 5.0f, 6u);
    EXPECT_EQ(three.GetEntries()[0].size, 1.0f);
}
} // namespace SkyAndHaloTesting

#include "Runtime/Camera/Flares.h"

namespace SkyAndHaloTesting
{
TEST(FlareManagerRecords, HandlesOutsideTheRecordsAreIgnoredAndDeletedRecordsReused)
{
    FlareManager flares;
    const int32_t first = flares.AddFlare();
    const int32_t second = flares.AddFlare();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    for (int32_t bad : {-1, 2, 1 << 30})
    {
        flares.UpdateFlare(bad, 5, Vector3f(1.0f, 2.0f, 3.0f), false, ColorRGBA(1, 1, 1, 1), 1u, 0u, 1.0f,
                           3.0f);
        flares.DeleteFlare(bad);
    }
    EXPECT_EQ(flares.GetRecords().size(), 2u);
    EXPECT_TRUE(flares.GetRecords()[0].used);
    flares.DeleteFlare(first);
    EXPECT_EQ(flares.AddFlare(), first);
}

TEST_F(SkyFixture, BrightnessArraysBelongToTheCameraInstanceAndGoWithIt)
{
    FlareManager flares;
    flares.AddFlare();
    Camera* other = MakeCamera("other");
    const int32_t id = m_Camera->GetInstanceID();
    flares.AddCamera(id);
    flares.AddCamera(other->GetInstanceID());
    ASSERT_NE(flares.FindBrightness(id), nullptr);
    EXPECT_EQ(flares.FindBrightness(id)->size(), 1u);
    EXPECT_NE(flares.FindBrightness(other->GetInstanceID()), flares.FindBrightness(id));
    // The fades of a camera that no longer exists go when the next camera is added, rather than
    // passing to whatever takes its place.
    const int32_t gone = 0x7FFFFF00;
    ASSERT_EQ(Object::IDToPointer(gone), nullptr);
    flares.AddCamera(gone);
    ASSERT_NE(flares.FindBrightness(gone), nullptr);
    flares.AddCamera(other->GetInstanceID());
    EXPECT_EQ(flares.FindBrightness(gone), nullptr);
    flares.RemoveCamera(id);
    EXPECT_EQ(flares.FindBrightness(id), nullptr);
}
} // namespace SkyAndHaloTesting
