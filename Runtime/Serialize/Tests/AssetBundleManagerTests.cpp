// The registry of loaded bundles and the dependency walk of a scene load through it.
#include <gtest/gtest.h>

#include <cstdio>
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
    // With one file and path IDs equal to instance IDs, the expected load order is simply
    // ascending IDs, with the script ahead of the rest.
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

// {asset, preload index, preload size}; entry i is named "e<i>" (zero-padded: names sort in entry order).
struct ContainerEntry
{
    int32_t m_AssetInstanceID;
    // The entry's run is the elements from m_PreloadIndex up to, but not including, m_PreloadIndex
    // + m_PreloadSize of the bundle's preload table.
    int32_t m_PreloadIndex;
    int32_t m_PreloadSize;
};

// Builds a bundle without registering it. Runs are not checked here; AddBundle does that.
AssetBundleInfo MakeBundle(std::vector<int32_t> preload, std::vector<ContainerEntry> container,
                           std::vector<const char*> dependencies)
{
    AssetBundleInfo bundle;
    bundle.m_PreloadTable.assign(preload.begin(), preload.end());
    for (size_t i = 0; i < container.size(); ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "e%06zu", i);
        // AssetInfo takes the asset last, while ContainerEntry has it first, so the fields are
        // passed in another order than they are declared above.
        bundle.m_Container.emplace(core::string(name),
                                   AssetBundleInfo::AssetInfo{container[i].m_PreloadIndex,
                                                              container[i].m_PreloadSize,
                                                              container[i].m_AssetInstanceID});
    }
    for (const char* name : dependencies)
        bundle.m_Dependencies.push_back(core::string(name));
    return bundle;
}

// The manager is global, so each test creates its own and destroys it afterwards; no registration
// carries over to the next test.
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
    AssetBundleInfo a, b, c;
    // Added neither in the order of the variables nor in that of the names, so a lookup can't
    // succeed by position alone.
    EXPECT_TRUE(manager->AddBundle("levels", &b));
    EXPECT_TRUE(manager->AddBundle("Shared", &a));
    EXPECT_TRUE(manager->AddBundle("textures", &c));
    LogCapture log;
    // A name already taken is refused and the first bundle stays: "levels" is still &b below, not
    // &c. A null bundle is refused too, so the count stays at 3.
    EXPECT_FALSE(manager->AddBundle("levels", &c));
    EXPECT_FALSE(manager->AddBundle("other", nullptr));
    EXPECT_EQ(manager->GetBundleCount(), 3u);
    EXPECT_EQ(manager->FindBundle("Shared"), &a);
    EXPECT_EQ(manager->FindBundle("levels"), &b);
    EXPECT_EQ(manager->FindBundle("textures"), &c);
    // Neither another letter case nor a mere prefix of a registered name matches.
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
    // 77's entry brings the table's last element.
    AssetBundleInfo scene = MakeBundle({20, 30, 99}, {{10, 0, 2}, {77, 2, 1}}, {"shared"});
    // Its table splits into the run of 30 (elements 0 and 1: 5 and 40) and the run of 40 (element
    // 2: 10). The bundle names itself as a dependency because 40, brought by one of its own runs,
    // has its entry here as well.
    AssetBundleInfo shared = MakeBundle({5, 40, 10}, {{30, 0, 2}, {40, 2, 1}}, {"shared"});
    manager->AddBundle("scene", &scene);
    manager->AddBundle("shared", &shared);

    dynamic_array<core::string> names(kMemTempAlloc);
    // No bundle of this name is registered; the walk has to pass over it and go on to "scene".
    names.push_back(core::string("missing"));
    names.push_back(core::string("scene"));
    FileOrderSource source;
    struct Case
    {
        const char* name;
        std::vector<int32_t> input;
        std::vector<int32_t> expected;
    };
    // The walk starts from the input IDs and keeps them in the result. From 10 it never reaches
    // 99, which only the entry of 77 brings. An object without an entry comes back alone.
    const Case cases[] = {
        {"chain through two bundles", {10}, {5, 10, 20, 30, 40}},
        {"preload range at the table's end", {77}, {77, 99}},
        {"object in no bundle", {3}, {3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ids.assign(c.input.begin(), c.input.end());
        // The list is both input and output: the walk adds what it finds, then everything is
        // sorted. The false asks for all objects, not just scripts.
        CollectAndSortObjectsToLoad(source, names, false, ids);
        EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), c.expected);
    }
}

TEST_F(AssetBundleManagerFixture, LongDependencyChainsDoNotExhaustTheStack)
{
    // Each object's entry brings the next one: 60000 levels of walking, deeper than a recursive
    // walk could go on a loading thread's stack.
    std::vector<int32_t> preload;
    std::vector<ContainerEntry> container;
    const int32_t count = 60000;
    for (int32_t i = 0; i < count; ++i)
    {
        // Object i + 1 owns the run of one element at index i, which holds i + 2: object 1 brings
        // 2, object 2 brings 3. The last, 60000, brings 60001, which has no entry and ends the
        // chain.
        preload.push_back(i + 2);
        container.push_back({i + 1, i, 1});
    }
    // The chain depends on itself, so that each object brought in can be looked up in the same
    // bundle again.
    AssetBundleInfo chain = MakeBundle(preload, container, {"chain"});
    GetAssetBundleManager()->AddBundle("chain", &chain);
    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back(core::string("chain"));
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.push_back(1);
    FileOrderSource source;
    CollectAndSortObjectsToLoad(source, names, false, ids);
    // The 60000 objects with entries plus the final 60001.
    EXPECT_EQ(ids.size(), (size_t)count + 1);
}

namespace
{
// Takes its arguments in AssetInfo's own order: first preload element, number of elements, asset.
AssetBundleInfo::AssetInfo Info(int32_t index, int32_t size, int32_t asset)
{
    return AssetBundleInfo::AssetInfo{index, size, asset};
}
} // namespace

// An asset may be named by several entries, and their runs are joined in the order of the
// container, not of insertion.
TEST(AssetBundleLookup, CollectsTheRunsOfTheAssetInKeyOrder)
{
    // Entries: "b" -> 7 (run 0-1), "a" -> 7 (run 2), "c" -> 8 (empty run), "b" again -> 7 (run 3).
    AssetBundleInfo bundle;
    bundle.m_PreloadTable.assign({100, 101, 102, 103});
    bundle.m_Container.emplace(core::string("b"), Info(0, 2, 7));
    bundle.m_Container.emplace(core::string("a"), Info(2, 1, 7));
    bundle.m_Container.emplace(core::string("c"), Info(1, 0, 8));
    // A second "b" does not replace the first: the container keeps equal keys side by side, in the
    // order they were added.
    bundle.m_Container.emplace(core::string("b"), Info(3, 1, 7));
    AssetBundleInfo empty;
    struct Case
    {
        const char* name;
        const AssetBundleInfo* bundle;
        int32_t asset;
        // Kept apart from the appended IDs, because an entry with an empty run counts as found
        // although it adds nothing.
        bool found;
        std::vector<int32_t> appended;
    };
    // For asset 7, "a" sorts first and gives 102, the first "b" gives 100 and 101, and the second
    // "b" gives 103.
    const Case cases[] = {
        {"an asset named by no entry", &bundle, 9, false, {}},
        {"an asset under two names: both runs, key order, equal keys as stored",
         &bundle,
         7,
         true,
         {102, 100, 101, 103}},
        {"an entry with an empty run", &bundle, 8, true, {}},
        {"an empty container", &empty, 7, false, {}},
    };
    // The container scan (a bundle not yet registered) and the index answer the same.
    for (bool indexed : {false, true})
    {
        // The second pass repeats the same cases after indexing both bundles, the empty one
        // included, so a difference between the two ways of looking up shows here.
        if (indexed)
        {
            bundle.BuildAssetIndex();
            empty.BuildAssetIndex();
        }
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (indexed ? " (indexed)" : ""));
            dynamic_array<int32_t> out(kMemTempAlloc);
            // An element already in the list has to survive: results are appended, and a failed
            // lookup leaves the list as it was.
            out.push_back(-1);
            EXPECT_EQ(AssetBundle::CollectAssetPreloadData(*c.bundle, c.asset, out), c.found);
            std::vector<int32_t> expected{-1};
            expected.insert(expected.end(), c.appended.begin(), c.appended.end());
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), expected);
        }
    }
}

TEST_F(AssetBundleManagerFixture, ABundleWithARunOutsideItsTableIsRefusedNamingTheEntry)
{
    struct Case
    {
        const char* name;
        AssetBundleInfo::AssetInfo info;
        const char* message;
    };
    // The table has three elements, so index 2 with size 2 ends at 4, one too far. In the last
    // case the sum is 4294967294, which a 32-bit signed integer can't hold; the end has to be
    // computed in 64 bits to be seen as too large.
    const Case cases[] = {
        {"past the end", Info(2, 2, 1), "its entry 'bad' names preload index 2 and size 2"},
        {"negative index", Info(-1, 1, 1), "its entry 'bad' names preload index -1 and size 1"},
        {"negative size", Info(0, -1, 1), "its entry 'bad' names preload index 0 and size -1"},
        {"past the end in 64 bits", Info(0x7FFFFFFF, 0x7FFFFFFF, 1), "preload index 2147483647"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AssetBundleInfo bundle;
        bundle.m_PreloadTable.assign({1, 2, 3});
        // This run covers the table exactly and is valid, so the refusal comes from the other
        // entry alone: one bad run is enough to reject the whole bundle.
        bundle.m_Container.emplace(core::string("good"), Info(0, 3, 1));
        bundle.m_Container.emplace(core::string("bad"), c.info);
        LogCapture log;
        EXPECT_FALSE(GetAssetBundleManager()->AddBundle("broken", &bundle));
        EXPECT_TRUE(log.Contains("Cannot register the asset bundle 'broken'")) << log.Text();
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_EQ(GetAssetBundleManager()->FindBundle("broken"), nullptr);
    }
    // No refused bundle left a registration behind, which is also why the same name could be used
    // for every case.
    EXPECT_EQ(GetAssetBundleManager()->GetBundleCount(), 0u);
}

TEST_F(AssetBundleManagerFixture, ARemovedBundleIsReadFromItsContainerAgain)
{
    AssetBundleManager* manager = GetAssetBundleManager();
    AssetBundleInfo bundle;
    bundle.m_PreloadTable.assign({100, 101});
    bundle.m_Container.emplace(core::string("kept"), Info(0, 1, 7));
    bundle.m_Container.emplace(core::string("dropped"), Info(1, 1, 8));
    ASSERT_TRUE(manager->AddBundle("levels", &bundle));
    // From here on lookups must go by the container again. An index kept from the registration
    // would still know the entry that is erased next.
    manager->RemoveBundle("levels");
    EXPECT_EQ(manager->FindBundle("levels"), nullptr);
    // Its own again, the owner changes it: an erased entry is no longer found, nor read through.
    bundle.m_Container.erase(core::string("dropped"));
    dynamic_array<int32_t> out(kMemTempAlloc);
    // Asset 8 had a valid run while registered; now it is not found and nothing is appended.
    EXPECT_FALSE(AssetBundle::CollectAssetPreloadData(bundle, 8, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(AssetBundle::CollectAssetPreloadData(bundle, 7, out));
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), std::vector<int32_t>{100});

    // Registered again, its index is made from what it holds now.
    bundle.m_Container.emplace(core::string("added"), Info(1, 1, 9));
    ASSERT_TRUE(manager->AddBundle("levels", &bundle));
    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back(core::string("levels"));
    out.clear();
    // Searches the named bundles, returns the one that has the asset and appends its run, here
    // element 1, which is 101.
    EXPECT_EQ(manager->FindBundleForAsset(names, 9, out), &bundle);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), std::vector<int32_t>{101});
    out.clear();
    // The erased entry does not come back with the second registration.
    EXPECT_EQ(manager->FindBundleForAsset(names, 8, out), nullptr);
    manager->RemoveBundle("levels");
    EXPECT_EQ(manager->GetBundleCount(), 0u);
}

TEST_F(AssetBundleManagerFixture, ManyBundlesAddedAndRemovedInAnyOrderAreFoundByName)
{
    AssetBundleManager* manager = GetAssetBundleManager();
    // Sized once and never grown, so the addresses handed to the manager stay valid through the
    // test.
    std::vector<AssetBundleInfo> bundles(2000);
    char name[32];
    // Added in a scattered order, every other one removed, the rest found.
    for (size_t i = 0; i < bundles.size(); ++i)
    {
        // 769 and 2000 have no common factor, so k takes each value from 0 to 1999 exactly once:
        // 0, 769, 1538, 307 and so on. A repeated k would fail the assertion as a duplicate name.
        const size_t k = (i * 769) % bundles.size();
        snprintf(name, sizeof(name), "bundle%zu", k);
        ASSERT_TRUE(manager->AddBundle(name, &bundles[k]));
    }
    // Removes the even numbers, leaving 1000 bundles whose neighbours in number are gone.
    for (size_t k = 0; k < bundles.size(); k += 2)
    {
        snprintf(name, sizeof(name), "bundle%zu", k);
        manager->RemoveBundle(name);
    }
    EXPECT_EQ(manager->GetBundleCount(), bundles.size() / 2);
    for (size_t k = 0; k < bundles.size(); ++k)
    {
        snprintf(name, sizeof(name), "bundle%zu", k);
        // Comparing addresses also catches a lookup that returns some other bundle still
        // registered.
        EXPECT_EQ(manager->FindBundle(name), k % 2 == 0 ? nullptr : &bundles[k]) << name;
    }
    // Removing an unknown name is allowed and changes nothing.
    manager->RemoveBundle("no such bundle");
    EXPECT_EQ(manager->GetBundleCount(), bundles.size() / 2);
}
