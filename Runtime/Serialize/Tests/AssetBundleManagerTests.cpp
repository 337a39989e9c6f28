// The registry of loaded bundles and the dependency walk of a scene load through it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/Loading/AssetBundleManager.h"
#include "Runtime/Serialize/Loading/AsyncOperation.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Every object in file 1 at its own ID as path ID; 5 is a script.
class FileOrderSource : public ObjectLoadOrderSource
{
public:
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, int32_t& fileIndex,
                                                int64_t& pathID) override
    {
        fileIndex = 1;
        pathID = instanceID;
        return true;
    }
    int32_t GetSerializedClassID(int32_t instanceID) override
    {
        return instanceID == 5 ? ClassID::CodeScript : ClassID::Texture2D;
    }
};

AssetBundleInfo MakeBundle(std::vector<int32_t> preload,
                           std::vector<AssetBundleInfo::ContainerEntry> container,
                           std::vector<const char*> dependencies)
{
    AssetBundleInfo bundle;
    bundle.m_PreloadTable.assign(preload.begin(), preload.end());
    bundle.m_Container.assign(container.begin(), container.end());
    for (const char* name : dependencies)
        bundle.m_Dependencies.push_back(core::string(name));
    return bundle;
}

class AssetBundleManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override { CreateAssetBundleManager(); }
    void TearDown() override { DestroyAssetBundleManager(); }
};
} // namespace

TEST_F(AssetBundleManagerFixture, FindsBundlesByExactName)
{
    AssetBundleManager* manager = GetAssetBundleManager();
    ASSERT_NE(manager, nullptr);
    const AssetBundleInfo a, b, c;
    EXPECT_TRUE(manager->AddBundle("levels", &b));
    EXPECT_TRUE(manager->AddBundle("Shared", &a));
    EXPECT_TRUE(manager->AddBundle("textures", &c));
    LogCapture log;
    EXPECT_FALSE(manager->AddBundle("levels", &c));
    EXPECT_FALSE(manager->AddBundle("other", nullptr));
    EXPECT_EQ(manager->GetBundleCount(), 3u);
    EXPECT_EQ(manager->FindBundle("Shared"), &a);
    EXPECT_EQ(manager->FindBundle("levels"), &b);
    EXPECT_EQ(manager->FindBundle("textures"), &c);
    EXPECT_EQ(manager->FindBundle("shared"), nullptr);
    EXPECT_EQ(manager->FindBundle("level"), nullptr);
    manager->RemoveBundle("levels");
    EXPECT_EQ(manager->FindBundle("levels"), nullptr);
}

TEST_F(AssetBundleManagerFixture, SceneLoadWalksTheDependenciesOfLoadedBundles)
{
    AssetBundleManager* manager = GetAssetBundleManager();
    // Scene object 10 lives in "scene": its preload entries bring 20 and 30; 30 lives in "shared"
    // (a dependency of "scene") and brings 5 and 40. 40 again brings 10, which is visited already.
    // An entry whose preload range runs off the table brings only what lies inside it.
    const AssetBundleInfo scene = MakeBundle({20, 30, 99}, {{10, 0, 2}, {77, 2, 50}}, {"shared"});
    const AssetBundleInfo shared = MakeBundle({5, 40, 10}, {{30, 0, 2}, {40, 2, 1}}, {"shared"});
    manager->AddBundle("scene", &scene);
    manager->AddBundle("shared", &shared);

    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back(core::string("missing"));
    names.push_back(core::string("scene"));
    FileOrderSource source;
    struct Case
    {
        const char* name;
        std::vector<int32_t> input;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"chain through two bundles", {10}, {5, 10, 20, 30, 40}},
        {"preload range cut at the table's end", {77}, {77, 99}},
        {"object in no bundle", {3}, {3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ids.assign(c.input.begin(), c.input.end());
        CollectAndSortObjectsToLoad(source, names, false, ids);
        EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), c.expected);
    }
}

TEST_F(AssetBundleManagerFixture, LongDependencyChainsDoNotExhaustTheStack)
{
    // Each object's entry brings the next one: 60000 levels of walking, deeper than a recursive
    // walk could go on a loading thread's stack.
    std::vector<int32_t> preload;
    std::vector<AssetBundleInfo::ContainerEntry> container;
    const int32_t count = 60000;
    for (int32_t i = 0; i < count; ++i)
    {
        preload.push_back(i + 2);
        container.push_back({i + 1, i, 1});
    }
    const AssetBundleInfo chain = MakeBundle(preload, container, {"chain"});
    GetAssetBundleManager()->AddBundle("chain", &chain);
    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back(core::string("chain"));
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.push_back(1);
    FileOrderSource source;
    CollectAndSortObjectsToLoad(source, names, false, ids);
    EXPECT_EQ(ids.size(), (size_t)count + 1);
}
