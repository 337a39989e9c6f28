// The first scene's preload data, written by the data builder, lists its texture T and names the
// bundles "alpha" and "beta". The test registers bundles whose preload tables list the textures B1 to B4
// of another built file, which nothing else loads; the real loader's LoadSceneOperation reads what the
// first answering bundle brings for T (and what that bundle's dependencies bring for those) before the
// scene. A texture B is in memory after the load exactly when the bundle walk brought it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Serialize/Loading/AssetBundleManager.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Serialize/PersistentManager.h"

using PlayerTests::BuildDataFolder;
using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;
using PlayerTests::ReadText;
using PlayerTests::WriteText;

namespace
{
// B1 to B4 at local IDs 1 to 4 of "bundled.assets".
constexpr int kBundledCount = 4;
constexpr const char* kBundledFile = "bundled.assets";

const char* const kBundleSceneAssets = "# The first scene's assets, its preload data naming two bundles.\n"
                                       "file sharedassets0.assets\n\n"
                                       "object PreloadData 1\n"
                                       "m_Assets[0] = &10\n"
                                       "m_Dependencies[0] = \"alpha\"\n"
                                       "m_Dependencies[1] = \"beta\"\n\n"
                                       "object Texture2D 10\n"
                                       "m_Name = \"T\"\n"
                                       "generate = \"checker 4 4\"\n";

std::string BundledTextures()
{
    std::string text = "# Textures only bundles bring.\nfile " + std::string(kBundledFile) + "\n";
    for (int i = 1; i <= kBundledCount; ++i)
        text += "\nobject Texture2D " + std::to_string(i) + "\nm_Name = \"B" + std::to_string(i) +
                "\"\ngenerate = \"checker 4 4\"\n";
    return text;
}

// Built once per test program, as the fixture's other folders are.
const std::string& BundleDataFolder()
{
    static std::string* folder = nullptr;
    if (folder == nullptr)
    {
        const std::string source = std::string(BuildPaths::kSourceDir) + "/Assets";
        const TempFolder& root = Folders().root;
        const std::string assets = root.Join("BundleAssets");
        std::filesystem::create_directories(assets + "/Data");
        WriteText(assets + "/Data/mainData.txt", WithoutGameScene(ReadText(source + "/Data/mainData.txt")));
        WriteText(assets + "/Data/sharedassets0.txt", kBundleSceneAssets);
        WriteText(assets + "/Data/bundled.txt", BundledTextures());
        WriteText(assets + "/Data/defaultresources.txt", ReadText(source + "/Data/defaultresources.txt"));
        std::filesystem::copy(source + "/Shaders", assets + "/Shaders",
                              std::filesystem::copy_options::recursive);
        folder = new std::string(root.Join("BundleApp/Data"));
        std::string errors;
        EXPECT_TRUE(BuildDataFolder(assets, *folder, errors)) << errors;
    }
    return *folder;
}

// A bundle of the case: its name, its preload table (Bn as n), its container entries {name, preload
// index, size, asset: 0 for T, n for Bn} and its dependencies.
struct BundleEntry
{
    const char* name;
    int32_t index;
    int32_t size;
    int texture;
};
struct CaseBundle
{
    const char* name;
    std::vector<int> table;
    std::vector<BundleEntry> entries;
    std::vector<const char*> dependencies;
    bool refused = false;
};
struct Case
{
    const char* what;
    std::vector<CaseBundle> bundles;
    // Which of B1 to B4 are in memory after the load.
    std::vector<bool> loaded;
};

class PlayerBundlePreloadTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        BundleDataFolder();
    }
};
} // namespace

TEST_F(PlayerBundlePreloadTest, TheSceneLoadReadsWhatTheFirstAnsweringBundleBrings)
{
    const Case cases[] = {
        // The Part's four cases of one bundle's answer.
        {"alpha names T nowhere: beta is asked and brings B3",
         {{"alpha", {4}, {{"other", 0, 1, 4}}, {}}, {"beta", {3}, {{"t", 0, 1, 0}}, {}}},
         {false, false, true, false}},
        {"alpha names T twice: both runs, and beta is not asked",
         {{"alpha", {1, 2}, {{"b", 0, 1, 0}, {"a", 1, 1, 0}}, {}}, {"beta", {3}, {{"t", 0, 1, 0}}, {}}},
         {true, true, false, false}},
        {"alpha names T with an empty run: it answers, bringing nothing, and beta is not asked",
         {{"alpha", {1}, {{"t", 0, 0, 0}}, {}}, {"beta", {3}, {{"t", 0, 1, 0}}, {}}},
         {false, false, false, false}},
        {"alpha's container is empty: beta is asked and brings B3",
         {{"alpha", {}, {}, {}}, {"beta", {3}, {{"t", 0, 1, 0}}, {}}},
         {false, false, true, false}},
        // What the answering bundle brought is searched for in its own dependencies.
        {"alpha brings B1; its dependency gamma brings B4 for B1",
         {{"alpha", {1}, {{"t", 0, 1, 0}}, {"gamma"}},
          {"beta", {3}, {{"t", 0, 1, 0}}, {}},
          {"gamma", {4, 2}, {{"b1", 0, 1, 1}, {"t", 1, 1, 0}}, {}}},
         {true, false, false, true}},
        // A run past its table: alpha is refused, and the load goes on with beta.
        {"alpha's run leaves its table: refused, beta brings B3",
         {{"alpha", {1}, {{"t", 0, 2, 0}}, {}, true}, {"beta", {3}, {{"t", 0, 1, 0}}, {}}},
         {false, false, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StartEngine(BundleDataFolder()));
        ASSERT_TRUE(PlayerInitEngineGraphics());
        AssetBundleManager* manager = GetAssetBundleManager();
        ASSERT_NE(manager, nullptr);
        PersistentManager& persistent = GetPersistentManager();
        int32_t ids[kBundledCount + 1] = {};
        ids[0] = persistent.GetInstanceIDFromPathAndFileID(SceneManager::kFirstSceneAssetsPath, 10);
        for (int i = 1; i <= kBundledCount; ++i)
            ids[i] = persistent.GetInstanceIDFromPathAndFileID(kBundledFile, i);
        std::vector<AssetBundleInfo> bundles(c.bundles.size());
        for (size_t b = 0; b < c.bundles.size(); ++b)
        {
            const CaseBundle& source = c.bundles[b];
            for (int texture : source.table)
                bundles[b].m_PreloadTable.push_back(ids[texture]);
            for (const BundleEntry& entry : source.entries)
                bundles[b].m_Container.emplace(
                    core::string(entry.name),
                    AssetBundleInfo::AssetInfo{entry.index, entry.size, ids[entry.texture]});
            for (const char* name : source.dependencies)
                bundles[b].m_Dependencies.push_back(core::string(name));
            LogCapture log;
            EXPECT_EQ(manager->AddBundle(source.name, &bundles[b]), !source.refused);
            if (source.refused)
            {
                EXPECT_TRUE(log.Contains(std::string("Cannot register the asset bundle '") + source.name +
                                         "': its entry '" + source.entries[0].name + "'"))
                    << log.Text();
            }
        }
        for (int i = 0; i <= kBundledCount; ++i)
            EXPECT_EQ(Object::IDToPointer(ids[i]), nullptr) << "B" << i << " before the load";

        LoadFirstScene();
        ASSERT_FALSE(GetSceneManager().GetScenes().empty());
        EXPECT_TRUE(GetSceneManager().GetScenes().back()->m_IsLoaded);
        EXPECT_NE(Object::IDToPointer(ids[0]), nullptr) << "the listed texture";
        for (int i = 1; i <= kBundledCount; ++i)
            EXPECT_EQ(Object::IDToPointer(ids[i]) != nullptr, c.loaded[(size_t)i - 1]) << "B" << i;

        for (const CaseBundle& source : c.bundles)
            manager->RemoveBundle(source.name);
        ShutDown();
        if (HasFatalFailure())
            return;
    }
}
