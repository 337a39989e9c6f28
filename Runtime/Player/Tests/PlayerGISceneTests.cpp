// Realtime GI through the scene loader, in-process on the recording device: the test data builder
// precomputes the scenes' GI systems and probe sets, the engine loads the first scene and a second
// one additively and then lets the second go. The recording device renders no albedo (each system
// added says so once), so the systems are lit by the flat ambient alone, which is enough to see them
// run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/GIKit/GIKit.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GISceneInputs.h"
#include "Runtime/GI/Tests/GITestScenes.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Player/Tests/PlayerTwoSceneFixture.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

using GITestScenes::BlackProbes;
using GITestScenes::Floor;
using GITestScenes::Panel;
using GITestScenes::Settings;
using GITestScenes::Wall;
using PlayerTests::PlayerTwoSceneTest;

namespace
{
const char* const kNoAlbedo = "Error: Global Illumination requires a graphics device to render albedo.";

// The data builder's hashes: SpookyHash of the text from seeds (seed, 0); systems are "<scene>/<name>"
// (input 0, radiosity 1), the atlas "<scene>/atlas" (2), the probe set "<scene>/probes" (4).
Hash128 BuilderHash(const std::string& text, uint64_t seed)
{
    uint64_t a = seed, b = 0;
    SpookyHash128(text.data(), text.size(), &a, &b);
    return Hash128(a, b);
}

// The second scene: two panels far to the right, each its own system of one atlas, and its probes.
std::string AnnexScene()
{
    return Panel(30, "AnnexA", "m_LocalPosition.x = 4\n", "property _Color = (1, 1, 1, 1)\n") +
           Panel(40, "AnnexB", "m_LocalPosition.x = 6\n", "property _Color = (1, 1, 1, 1)\n") +
           "\nobject LightmapSettings 1\ngiAtlasSize = 32\ngiSystem = \"AnnexA 8 &33\"\n"
           "giSystem[1] = \"AnnexB 8 &43\"\nm_LightProbes = &2\n" +
           BlackProbes(2);
}

class PlayerGISceneTest : public PlayerTwoSceneTest
{
protected:
    // The room of one system with probes, and the second scene of two systems with probes of its own.
    void BuildRoomAndAnnex(const TempFolder& temp)
    {
        Build(temp,
              Floor() + Wall("(0.9, 0.1, 0.1, 1)") + Settings("&103 &113", "m_LightProbes = &91\n") +
                  BlackProbes(),
              AnnexScene());
    }

    static void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            PlayerLoop();
    }

    static AtlasTextureRecord* Atlas(const std::string& scene)
    {
        return GetEnlightenRuntimeManager().GetAtlasTable().Find(BuilderHash(scene + "/atlas", 2));
    }

    static Texture2D* Output(const std::string& system, int32_t slot)
    {
        return GetEnlightenRuntimeManager().FindSystemOutputTexture(BuilderHash(system, 1), slot);
    }

    // Texel (x, y) of a 32 x 32 atlas texture's CPU image, decoded as the kit's RGBM.
    static void Texel(Texture2D& texture, int32_t x, int32_t y, float out[3])
    {
        const SharedTextureData* shared = texture.GetSharedData();
        ASSERT_NE(shared, nullptr);
        GIKit::DecodeRGBM(shared->GetLevelData(0, 0) + ((size_t)y * 32 + (size_t)x) * 4, 5.0f, out);
    }
};
} // namespace

TEST_F(PlayerGISceneTest, AnAdditiveSceneBringsItsSystemsAtlasAndProbesAndTakesThemAwayWhenItGoes)
{
    TempFolder temp;
    BuildRoomAndAnnex(temp);
    if (HasFatalFailure())
        return;
    LogCapture startCapture;
    Start(temp.Join("Data"));
    if (HasFatalFailure())
        return;
    Frames(2);
    EnlightenRuntimeManager& gi = GetEnlightenRuntimeManager();
    LightmapSettings& settings = *GetLightmapSettingsPtr();
    ASSERT_NE(gi.GetUpdateManager(), nullptr);
    EXPECT_EQ(1u, CountOccurrences(startCapture.Text(), kNoAlbedo)) << startCapture.Text();
    EXPECT_EQ(1u, gi.GetLoadedSystemCount());
    EXPECT_EQ(1u, gi.GetLoadedProbeSetCount());
    ASSERT_NE(Atlas("mainData"), nullptr);
    EXPECT_EQ(1, Atlas("mainData")->users.load());
    Texture2D* room = Output("mainData/Room", 0);
    ASSERT_NE(room, nullptr);
    const int32_t roomID = room->GetInstanceID();

    LogCapture capture;
    SceneRecord* record = GetSceneManager().LoadScene("level1", "", 1, kSceneLoadAdditive);
    ASSERT_NE(record, nullptr);
    const int32_t handle = record->m_Handle;
    Frames(2);
    // Mapping, atlas, systems and probe set of the second scene are in; the first's probe set went
    // with the first's probes, which the second scene's replaced.
    const EnlightenSceneMapping& mapping = settings.GetEnlightenSceneMapping();
    EXPECT_EQ(3u, mapping.GetSystems().size());
    EXPECT_EQ(2u, mapping.GetSystemAtlases().size());
    EXPECT_EQ(3u, gi.GetLoadedSystemCount());
    EXPECT_EQ(3, gi.GetUpdateManager()->GetSystemCount());
    EXPECT_EQ(2u, gi.GetAtlasTable().Size());
    AtlasTextureRecord* annex = Atlas("level1");
    ASSERT_NE(annex, nullptr);
    EXPECT_EQ(2, annex->users.load());
    Texture2D* annexA = Output("level1/AnnexA", 0);
    ASSERT_NE(annexA, nullptr);
    EXPECT_EQ(annexA, Output("level1/AnnexB", 0)) << "one atlas, one texture";
    const int32_t annexID = annexA->GetInstanceID();
    EXPECT_EQ(1u, gi.GetLoadedProbeSetCount());
    EXPECT_NE(nullptr, gi.GetDataStore().FindProbeSet(BuilderHash("level1/probes", 4)));
    EXPECT_EQ(nullptr, gi.GetDataStore().FindProbeSet(BuilderHash("mainData/probes", 4)));
    EXPECT_EQ(64u * 12u, gi.GetProbeOutput().size());
    // The second scene's renderers name its atlas after the first's; both are published.
    BaseRenderer* renderer = FindRenderer("AnnexB");
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(1, renderer->GetLightmapIndexDynamic());
    EXPECT_EQ(room->GetTextureID(), settings.GetDynamicLightmapTextures(0).lightmap);
    EXPECT_EQ(annexA->GetTextureID(), settings.GetDynamicLightmapTextures(1).lightmap);
    // Only the two new systems were rendered; the first scene's system was left as it was.
    EXPECT_EQ(2u, CountOccurrences(capture.Text(), kNoAlbedo)) << capture.Text();
    EXPECT_FALSE(capture.Contains("Failed")) << capture.Text();
    EXPECT_EQ(1, Atlas("mainData")->users.load());
    EXPECT_EQ(room, Output("mainData/Room", 0));

    // The second scene goes: its records leave the mapping and its systems the kit at once; its atlas
    // record, without users now, stays until the end of the next update.
    record->DestroyRoots();
    EngineCallbackRegistry::Get().m_SceneRecordRemoved.Invoke(handle);
    EXPECT_EQ(1u, mapping.GetSystems().size());
    EXPECT_EQ(1u, mapping.GetSystemAtlases().size());
    EXPECT_EQ(1u, gi.GetLoadedSystemCount());
    ASSERT_EQ(annex, Atlas("level1"));
    EXPECT_EQ(0, annex->users.load());
    EXPECT_NE(nullptr, FindLiveGITexture(annexID));
    Frames(1);
    EXPECT_EQ(nullptr, Atlas("level1"));
    EXPECT_EQ(nullptr, FindLiveGITexture(annexID));
    EXPECT_EQ(1, gi.GetUpdateManager()->GetSystemCount());
    EXPECT_EQ(room->GetTextureID(), settings.GetDynamicLightmapTextures(0).lightmap);

    // The first scene runs on: a red sky reaches its floor (chart cell 0 of the system at (0, 0)).
    RenderSettings* render = GetRenderSettingsPtr();
    ASSERT_NE(render, nullptr);
    float before[3];
    Texel(*room, 4, 4, before);
    EXPECT_GT(before[2], 0.0f);
    render->m_AmbientSkyColor = ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f);
    Frames(2);
    ASSERT_EQ(room, FindLiveGITexture(roomID));
    float after[3];
    Texel(*room, 4, 4, after);
    EXPECT_GT(after[0], before[0] + 0.1f) << before[0] << " " << after[0];
    EXPECT_EQ(0.0f, after[1]);
    EXPECT_EQ(0.0f, after[2]);
    EXPECT_FALSE(capture.Contains("Attempting to release atlas texture")) << capture.Text();
}

// Probes lit by the ambient alone carry the builder's environment weights times the captured faces,
// unscaled; the light probes apply the indirect output scale (2 here) once when they are sampled.
TEST_F(PlayerGISceneTest, ProbesCarryTheEnvironmentAndAreScaledOnceWhereTheyAreSampled)
{
    TempFolder temp;
    Build(temp, Floor() + Wall("(0.9, 0.1, 0.1, 1)") +
                    Settings("&103 &113", "m_LightProbes = &91\nm_GISettings.m_IndirectOutputScale = 2\n") +
                    BlackProbes());
    if (HasFatalFailure())
        return;
    Start(temp.Join("Data"));
    if (HasFatalFailure())
        return;
    Frames(2);
    EnlightenRuntimeManager& gi = GetEnlightenRuntimeManager();
    const GIKit::RadProbeSetCore* set = gi.GetDataStore().FindProbeSet(BuilderHash("mainData/probes", 4));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(64, set->probeCount);
    std::vector<float> faces(8 * 8 * 24);
    ASSERT_TRUE(CaptureEnvironment(8, faces.data()));
    const LightmapSettings& settings = *GetLightmapSettingsPtr();
    ASSERT_EQ(2.0f, settings.GetGISettings().m_IndirectOutputScale);
    int32_t open = 0;
    for (int32_t p = 0; p < set->probeCount; ++p)
    {
        float expected[3] = {0, 0, 0};
        for (int32_t face = 0; face < 6; ++face)
            for (int32_t c = 0; c < 3; ++c)
                expected[c] += set->environmentWeights[(size_t)p * 24 + (size_t)face * 4] *
                               faces[(size_t)face * 64 * 4 + (size_t)c];
        SphericalHarmonicsL2 sampled;
        ASSERT_TRUE(settings.GetLightProbe(p, sampled));
        for (int32_t c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(expected[c], gi.GetProbeOutput()[(size_t)p * 12 + (size_t)c * 4], 1e-6f) << p;
            EXPECT_NEAR(2.0f * expected[c], sampled.GetCoefficient(c, 0), 2e-6f) << p;
        }
        open += expected[2] > 0.0f ? 1 : 0;
    }
    EXPECT_GT(open, 8) << "probes that see the sky";
}

// Two systems of one atlas share its textures: two users with output 0 each, four when both are
// directional and allocate output 1 too, whose directionality texture holds each system's normals at
// its offset. Shut-down disposes of the systems before the record goes.
TEST_F(PlayerGISceneTest, TwoSystemsOfOneAtlasCountTwoUsersAndFourWithDirectionalOutput)
{
    for (const bool directional : {false, true})
    {
        TempFolder temp;
        Build(temp, Floor() + Wall("(0.9, 0.1, 0.1, 1)") +
                        "\nobject LightmapSettings 90\ngiAtlasSize = 32\ngiSystem = \"Floor 8 &103\"\n"
                        "giSystem[1] = \"Wall 8 &113\"\n");
        if (HasFatalFailure())
            return;
        if (directional)
            for (const char* name : {"mainData/Floor", "mainData/Wall"})
            {
                // The builder makes no directional systems; the system core says so in one field.
                const std::string path =
                    temp.Join("Data/GI/mainData/") + GetGIFileName(BuilderHash(name, 1), "rsc", -1).c_str();
                const std::string bytes = TestSceneRun::ReadFile(path);
                GIKit::MemoryStream in(bytes.data(), bytes.size());
                std::unique_ptr<GIKit::RadSystemCore> core = GIKit::ReadRadSystemCore(in, ~0u);
                ASSERT_NE(core, nullptr) << path;
                core->directional = 1;
                GIKit::MemoryStream out;
                ASSERT_TRUE(GIKit::WriteRadSystemCore(out, *core));
                std::ofstream(path, std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char*>(out.Bytes().data()),
                           (std::streamsize)out.Bytes().size());
            }
        Start(temp.Join("Data"));
        if (HasFatalFailure())
            return;
        Frames(1);
        AtlasTextureRecord* record = Atlas("mainData");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(directional ? 4 : 2, record->users.load()) << directional;
        EXPECT_EQ(Output("mainData/Floor", 0), Output("mainData/Wall", 0));
        Texture2D* normals = Output("mainData/Floor", 2);
        if (!directional)
            EXPECT_EQ(nullptr, normals);
        else
        {
            ASSERT_NE(normals, nullptr);
            EXPECT_EQ(normals, Output("mainData/Wall", 2));
            EXPECT_NE(nullptr, Output("mainData/Floor", 1));
            // The floor (at 0, 0) faces +y, the wall (at 8, 0) +x; normals are packed as n / 2 + 1 / 2
            // (a rotated plane's zero components may come out a hair below 0).
            const uint8_t* pixels = normals->GetSharedData()->GetLevelData(0, 0);
            const uint8_t floor[4] = {128, 255, 128, 255}, wall[4] = {255, 128, 128, 255};
            for (int i = 0; i < 4; ++i)
            {
                EXPECT_NEAR(floor[i], pixels[(2 * 32 + 2) * 4 + i], 1) << i;
                EXPECT_NEAR(wall[i], pixels[(2 * 32 + 10) * 4 + i], 1) << i;
            }
        }
        ShutDown();
        SetGfxDevice(nullptr);
    }
}

// The GI module's memory (label 72) is all returned at shut-down, after a scene with GI systems, probes
// and an additive scene ran.
TEST_F(PlayerGISceneTest, NothingOfTheGILabelIsLeftAtShutDown)
{
    TempFolder temp;
    BuildRoomAndAnnex(temp);
    if (HasFatalFailure())
        return;
    SetMemoryLabelAccounting(true);
    MemoryLabelSnapshot before;
    TakeMemoryLabelSnapshot(before);
    Start(temp.Join("Data"));
    if (HasFatalFailure())
        return;
    Frames(2);
    ASSERT_NE(GetSceneManager().LoadScene("level1", "", 1, kSceneLoadAdditive), nullptr);
    Frames(2);
    ShutDown();
    static char report[16384];
    report[0] = '\0';
    AppendMemoryLeakReport(report, sizeof(report), before);
    SetMemoryLabelAccounting(false);
    EXPECT_EQ(nullptr, std::strstr(report, "(72):")) << report;
}
