// The lightmaps of a scene loaded on top of another, through the scene loader: the test data builder
// writes a first scene and a second one ("level1") with their own lightmap settings, the engine runs
// in-process on the recording device, loads the first scene, then the second additively
// (SceneManager::LoadScene mode 1).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Player/Tests/PlayerTwoSceneFixture.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

using PlayerTests::PlayerTwoSceneTest;

namespace
{
// A lightmap texture of its own colour.
std::string Lightmap(int id, const std::string& name, const std::string& color)
{
    // The text starts with a line break, so object blocks can be joined in any order without a
    // separator.
    return "\nobject Texture2D " + std::to_string(id) + "\nm_Name = \"" + name +
           "\"\ngenerate = \"frame 4 4 " + color + " " + color + " 0\"\n";
}

// A lightmapped quad named `name` with the static and dynamic lightmap indices given; IDs id to id + 6.
std::string LightmappedQuad(int id, const std::string& name, int index, int dynamicIndex)
{
    std::string quad = TestSceneRun::QuadObject(
        id, name, "", "shader = \"Legacy Shaders/Lightmapped/Diffuse\"\nproperty _Color = (1, 1, 1, 1)\n");
    // QuadObject takes no lightmap indices, so they are inserted behind the head of its renderer
    // block. This text has to match what QuadObject writes, with the renderer at id + 3: for id
    // 100 it is "object MeshRenderer 103" with "m_GameObject = &100".
    const std::string renderer =
        "\nobject MeshRenderer " + std::to_string(id + 3) + "\nm_GameObject = &" + std::to_string(id) + "\n";
    quad.insert(quad.find(renderer) + renderer.size(),
                "m_LightmapIndex = " + std::to_string(index) +
                    "\nm_LightmapIndexDynamic = " + std::to_string(dynamicIndex) + "\n");
    return quad;
}

// Mapping lines: `systems` systems in `atlases` atlases, the systems spread over the atlases in order.
std::string Mapping(int systems, int atlases)
{
    // For 5 systems in 2 atlases the integer division gives the systems the atlas indices 0, 0, 0,
    // 1, 1.
    std::string lines;
    for (int s = 0; s < systems; ++s)
        lines += "m_EnlightenSceneMapping.m_Systems[" + std::to_string(s) +
                 "].atlasIndex = " + std::to_string(s * atlases / systems) + "\n";
    // Rounds a * systems / atlases up, which gives the first system of each atlas: 0 and (5 + 1) /
    // 2 = 3 in the same example, in step with the indices above.
    for (int a = 0; a < atlases; ++a)
        lines += "m_EnlightenSceneMapping.m_SystemAtlases[" + std::to_string(a) +
                 "].firstSystemId = " + std::to_string((a * systems + atlases - 1) / atlases) + "\n";
    return lines;
}

struct Scenes
{
    std::string first;
    std::string second;
};

// Each test builds its scenes, starts the player on the first and merges the others by hand, then
// reads the one LightmapSettings object that all of them share.
class PlayerLightmapMergeTest : public PlayerTwoSceneTest
{
protected:
    // Builds both scenes; the second goes into its own description file.
    void Build(const TempFolder& temp, const Scenes& scenes)
    {
        PlayerTwoSceneTest::Build(temp, scenes.first, scenes.second);
    }

    // Resolves the reference to the live texture; a lightmap without one gives an empty name, so a
    // comparison fails instead of crashing.
    static std::string LightmapName(const LightmapData& data)
    {
        const Object* texture = Object::IDToPointer(data.m_Lightmap.GetInstanceID());
        return texture != nullptr ? texture->GetName() : "";
    }
};
} // namespace

// Follows one merge and its undoing: array sizes, scene ranges, the renderers' shifted indices and
// the mapping. The scenes differ in lightmaps mode on purpose, as the current mode must win with a
// message.
TEST_F(PlayerLightmapMergeTest, ASecondSceneMergesItsLightmapsAndMappingAndTakesThemBackWhenItsRecordGoes)
{
    TempFolder temp;
    Scenes scenes;
    scenes.first = "\nobject LightmapSettings 90\nm_LightmapsMode = 1\nm_Lightmaps[0].m_Lightmap = &140\n" +
                   Mapping(5, 2) + Lightmap(140, "First-0", "ff0000ff") +
                   LightmappedQuad(100, "FirstQuad", 0, 0);
    scenes.second = "\nobject LightmapSettings 1\nm_LightmapsMode = 2\nm_Lightmaps[0].m_Lightmap = &20\n"
                    "m_Lightmaps[1].m_Lightmap = &21\n" +
                    Mapping(3, 1) + Lightmap(20, "Second-0", "00ff00ff") +
                    Lightmap(21, "Second-1", "0000ffff") + LightmappedQuad(30, "SecondQuad", 1, 0);
    Build(temp, scenes);
    if (HasFatalFailure())
        return;
    Start(temp.Join("Data"));
    if (HasFatalFailure())
        return;
    // Kept as a reference, because the merge must change this object and not replace it; the
    // address is compared after the load.
    LightmapSettings& settings = *GetLightmapSettingsPtr();
    ASSERT_EQ(settings.GetLightmaps().size(), 1u);
    ASSERT_EQ(settings.GetEnlightenSceneMapping().GetSystems().size(), 5u);

    // Starts after the first scene is in, so it holds only what the additive load logs.
    LogCapture capture;
    // The record's handle is the key under which the merged ranges are stored and later removed.
    SceneRecord* record = GetSceneManager().LoadScene("level1", "", 1, kSceneLoadAdditive);
    ASSERT_NE(record, nullptr);
    // The loaded scene's settings went into the current ones and are gone.
    ASSERT_EQ(GetLightmapSettingsPtr(), &settings);
    EXPECT_TRUE(capture.Contains("The loaded level has a different lightmaps mode than the current one. "
                                 "Current: 1. Loaded: 2. Will use: 1."))
        << capture.Text();

    ASSERT_EQ(settings.GetLightmaps().size(), 3u);
    EXPECT_EQ(LightmapName(settings.GetLightmaps()[0]), "First-0");
    EXPECT_EQ(LightmapName(settings.GetLightmaps()[1]), "Second-0");
    EXPECT_EQ(LightmapName(settings.GetLightmaps()[2]), "Second-1");
    // Range 0 is the first scene's. The second scene's two lightmaps follow its single one, hence
    // first index 1 and count 2.
    const dynamic_array<SceneRange>& ranges = settings.GetLightmapSceneRanges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].sceneHandle, record->m_Handle);
    EXPECT_EQ(ranges[1].firstIndex, 1);
    EXPECT_EQ(ranges[1].count, 2);

    // Its quad shows its own lightmap: static index 1 + 1, dynamic index 0 + the two atlases before.
    BaseRenderer* second = FindRenderer("SecondQuad");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetLightmapIndex(), 2);
    EXPECT_EQ(second->GetLightmapIndexDynamic(), 2);
    // Compares texture IDs too, since a correct index alone doesn't show that the lookup ends at
    // the scene's own texture.
    const Texture* own = dynamic_cast<const Texture*>(
        Object::IDToPointer(settings.GetLightmaps()[2].m_Lightmap.GetInstanceID()));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(settings.GetLightmapTextures(second->GetLightmapIndex()).lightmap, own->GetTextureID());
    // The first scene starts at offset 0, so the merge must leave its renderers' indices alone.
    BaseRenderer* first = FindRenderer("FirstQuad");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLightmapIndex(), 0);

    // 5 + 3 systems in 2 + 1 atlases: the appended systems name the moved atlas, the atlas its first
    // moved system.
    const EnlightenSceneMapping& mapping = settings.GetEnlightenSceneMapping();
    ASSERT_EQ(mapping.GetSystems().size(), 8u);
    ASSERT_EQ(mapping.GetSystemAtlases().size(), 3u);
    // Each of the three came with atlas index 0 and is moved by the 2 atlases already there.
    for (size_t s = 5; s < 8; ++s)
        EXPECT_EQ(mapping.GetSystems()[s].atlasIndex, 2) << "system " << s;
    EXPECT_EQ(mapping.GetSystemAtlases()[2].firstSystemId, 5);
    ASSERT_FALSE(mapping.GetSceneRanges().empty());
    EXPECT_EQ(mapping.GetSceneRanges().back().sceneHandle, record->m_Handle);
    // The mapping's ranges count systems, not atlases: 5 before, 3 added.
    EXPECT_EQ(mapping.GetSceneRanges().back().firstIndex, 5);
    EXPECT_EQ(mapping.GetSceneRanges().back().count, 3);

    // The record's removal undoes the merge.
    EngineCallbackRegistry::Get().m_SceneRecordRemoved.Invoke(record->m_Handle);
    // Removing the range takes 3 - 2 = 1 lightmap, 8 - 3 = 5 systems and 3 - 1 = 2 atlases back to
    // where they began.
    EXPECT_EQ(settings.GetLightmaps().size(), 1u);
    EXPECT_EQ(LightmapName(settings.GetLightmaps()[0]), "First-0");
    EXPECT_EQ(mapping.GetSystems().size(), 5u);
    EXPECT_EQ(mapping.GetSystemAtlases().size(), 2u);
}

// 40000 + 40000 = 80000 lightmaps are over the limit of 65533. The merge must then append nothing,
// and the refused scene's renderers must not be left with an index that is valid for the first
// scene.
TEST_F(PlayerLightmapMergeTest,
       FortyThousandOnFortyThousandLightmapsAreRefusedAndNoRendererReachesAnotherScenes)
{
    TempFolder temp;
    Scenes scenes;
    // Naming entry 39999 is enough to make the array 40000 long. Both entries share one texture,
    // so the large array costs no further objects.
    scenes.first = "\nobject LightmapSettings 90\nm_Lightmaps[0].m_Lightmap = &140\n"
                   "m_Lightmaps[39999].m_Lightmap = &140\n" +
                   Lightmap(140, "First-0", "ff0000ff") + LightmappedQuad(100, "FirstQuad", 0, 0xFFFF);
    // Index 30000 shifted by 40000 would wrap to 4464 in 16 bits, one of the first scene's lightmaps.
    scenes.second = "\nobject LightmapSettings 1\nm_Lightmaps[39999].m_Lightmap = &20\n" +
                    Lightmap(20, "Second-0", "00ff00ff") + LightmappedQuad(30, "SecondQuad", 30000, 0xFFFF);
    Build(temp, scenes);
    if (HasFatalFailure())
        return;
    Start(temp.Join("Data"));
    if (HasFatalFailure())
        return;
    LightmapSettings& settings = *GetLightmapSettingsPtr();
    ASSERT_EQ(settings.GetLightmaps().size(), 40000u);

    LogCapture capture;
    ASSERT_NE(GetSceneManager().LoadScene("level1", "", 1, kSceneLoadAdditive), nullptr);
    EXPECT_TRUE(
        capture.Contains("Can't append 40000 lightmaps, since that would exceed the 65533 lightmaps limit."))
        << capture.Text();
    // The scene is refused as a whole; the array isn't filled up to the limit.
    EXPECT_EQ(settings.GetLightmaps().size(), 40000u);
    BaseRenderer* second = FindRenderer("SecondQuad");
    ASSERT_NE(second, nullptr);
    // The renderer is parked on kMaxLightmapIndex, while its dynamic index 0xFFFF stays as it was
    // written.
    EXPECT_EQ(second->GetLightmapIndex(), kMaxLightmapIndex);
    EXPECT_EQ(second->GetLightmapIndexDynamic(), 0xFFFF);
    // The parked index has to resolve to no textures at all, for the direct and the indirect map
    // alike.
    const LightmapTexturePair pair = settings.GetLightmapTextures(second->GetLightmapIndex());
    EXPECT_EQ(pair.lightmap, 0);
    EXPECT_EQ(pair.indirect, 0);
}

// A refused scene adds no lightmaps, so the next scene's start at the very offset that the refused
// one would have had. Parking its renderers keeps them from picking those up, both after the third
// scene's merge and after a removal.
TEST_F(PlayerLightmapMergeTest, ARefusedScenesRenderersNeverShowTheLightmapsOfASceneMergedAfterIt)
{
    TempFolder temp;
    // A large first scene makes the second one too big to append but leaves room for the single
    // lightmap of the third: 40001 is within the limit.
    const std::string first = "\nobject LightmapSettings 90\nm_Lightmaps[0].m_Lightmap = &140\n"
                              "m_Lightmaps[39999].m_Lightmap = &140\n" +
                              Lightmap(140, "First-0", "ff0000ff") + LightmappedQuad(100, "FirstQuad", 0, 0xFFFF);
    // Index 0 shifted by 40000 names the first lightmap that the third scene brings.
    const std::string refused = "\nobject LightmapSettings 1\nm_Lightmaps[39999].m_Lightmap = &20\n" +
                                Lightmap(20, "Second-0", "00ff00ff") +
                                LightmappedQuad(30, "RefusedQuad", 0, 0xFFFF) +
                                LightmappedQuad(40, "UnlitQuad", 0xFFFE, 0xFFFF);
    const std::string third = "\nobject LightmapSettings 1\nm_Lightmaps[0].m_Lightmap = &20\n" +
                              Lightmap(20, "Third-0", "0000ffff") + LightmappedQuad(30, "ThirdQuad", 0, 0xFFFF);
    // Calls the base class directly, because this fixture's own Build takes only two scenes.
    PlayerTwoSceneTest::Build(temp, first, refused, third);
    if (HasFatalFailure())
        return;
    Start(temp.Join("Data"));
    if (HasFatalFailure())
        return;
    LightmapSettings& settings = *GetLightmapSettingsPtr();

    LogCapture capture;
    ASSERT_NE(GetSceneManager().LoadScene("level1", "", 1, kSceneLoadAdditive), nullptr);
    EXPECT_TRUE(capture.Contains("Can't append 40000 lightmaps")) << capture.Text();
    ASSERT_NE(GetSceneManager().LoadScene("level2", "", 2, kSceneLoadAdditive), nullptr);
    ASSERT_EQ(settings.GetLightmaps().size(), 40001u);
    EXPECT_EQ(LightmapName(settings.GetLightmaps()[40000]), "Third-0");

    BaseRenderer* third3 = FindRenderer("ThirdQuad");
    BaseRenderer* refusedQuad = FindRenderer("RefusedQuad");
    BaseRenderer* unlit = FindRenderer("UnlitQuad");
    ASSERT_TRUE(third3 != nullptr && refusedQuad != nullptr && unlit != nullptr);
    // Index 0 plus the 40000 lightmaps of the first scene; the refused scene doesn't count.
    EXPECT_EQ(third3->GetLightmapIndex(), 40000);
    EXPECT_NE(settings.GetLightmapTextures(third3->GetLightmapIndex()).lightmap, 0);
    EXPECT_EQ(refusedQuad->GetLightmapIndex(), kMaxLightmapIndex);
    EXPECT_EQ(settings.GetLightmapTextures(refusedQuad->GetLightmapIndex()).lightmap, 0);
    // 0xFFFE is kept and not parked, so the refusal doesn't rewrite a renderer that carries this
    // value.
    EXPECT_EQ(unlit->GetLightmapIndex(), 0xFFFE);

    // When the first scene's lightmaps go, the third scene's move down and the parked index stays.
    ASSERT_EQ(settings.GetLightmapSceneRanges().size(), 2u);
    // Only two ranges exist, as the refused scene has none. Dropping the first removes 40000
    // entries, so the third quad goes from 40000 to 0. The parked index must not be lowered by the
    // same amount, or it could name a real lightmap again.
    EngineCallbackRegistry::Get().m_SceneRecordRemoved.Invoke(settings.GetLightmapSceneRanges()[0].sceneHandle);
    ASSERT_EQ(settings.GetLightmaps().size(), 1u);
    EXPECT_EQ(third3->GetLightmapIndex(), 0);
    EXPECT_EQ(refusedQuad->GetLightmapIndex(), kMaxLightmapIndex);
}
