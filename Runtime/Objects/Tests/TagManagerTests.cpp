/*
 * Checks the tag, layer and sorting layer tables of a TagManager. The fixture registers the
 * classes, produces one manager and calls Reset, so a test starts from the built-in names and then
 * registers or loads more on top of them. Names and numbers are looked up in both directions,
 * because the two directions may disagree after a duplicate. Complaints go to the console, so a
 * LogCapture has to exist before the call whose message is counted.
 */
#include <gtest/gtest.h>
#include <string>

#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Tests/Support/LogCapture.h"

namespace ObjectTests
{
namespace
{
class TagManagerTest : public ObjectSystemFixture
{
protected:
    // SetUp registers the test classes itself, so that TagManager can be added before
    // InitializeClasses runs.
    bool RegistersTestClasses() const override { return false; }
    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        RegisterAllTestClassCallbacks();
        RegisterClassCallbacks(ClassID::TagManager, &TagManager::RegisterClass, nullptr, nullptr, nullptr);
        InitializeClasses();
        m_Manager = Produce<TagManager>();
        ASSERT_NE(m_Manager, nullptr);
        // Reset fills in the built-in names; without it the tables would not hold what the tests
        // below start from.
        m_Manager->Reset();
    }
    void TearDown() override
    {
        // The base fixture is taken down first, while the classes are still initialized;
        // CleanupClasses then undoes the InitializeClasses of SetUp.
        ObjectSystemFixture::TearDown();
        CleanupClasses();
    }

    // Empty strings stay in the list as elements, which the test of skipped names needs.
    static dynamic_array<core::string> Names(std::initializer_list<const char*> names)
    {
        dynamic_array<core::string> list(kMemTempAlloc);
        for (const char* name : names)
            list.push_back(core::string(name));
        return list;
    }
    static SortingLayerEntry Entry(const char* name, uint32_t uniqueID)
    {
        SortingLayerEntry entry;
        entry.name = name;
        entry.uniqueID = uniqueID;
        return entry;
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    static int32_t CountLines(const LogCapture& log, const std::string& text)
    {
        int32_t count = 0;
        for (const CapturedConsoleLine& line : log.Lines())
            count += line.text.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    TagManager* m_Manager = nullptr;
};

TEST_F(TagManagerTest, ResetGivesTheBuiltInNames)
{
    EXPECT_TRUE(m_Manager->HasClassProperty());
    EXPECT_EQ(m_Manager->GetClassID(), 78);
    EXPECT_EQ(m_Manager->NameToLayer(core::string("Water")), 4);
    EXPECT_EQ(m_Manager->NameToLayer(core::string("Ignore Raycast")), 2);
    EXPECT_EQ(m_Manager->NameToLayer(core::string("Player")), -1);
    EXPECT_EQ(m_Manager->LayerToName(5), core::string("UI"));
    // Layer 3 is in range but has no built-in name, so it gives the empty name.
    EXPECT_TRUE(m_Manager->LayerToName(3).empty());
    ASSERT_EQ(m_Manager->GetSortingLayers().size(), 1u);
    EXPECT_EQ(m_Manager->GetSortingLayers()[0].name, core::string("Default"));
    EXPECT_EQ(m_Manager->GetSortingLayers()[0].uniqueID, 0u);
    EXPECT_EQ(m_Manager->GetDefaultSortingLayerIndex(), 0);

    // The numbers have a gap: 4 is not used. The size check of 7 below and these seven rows
    // together prove that no other tag is registered.
    const struct
    {
        uint32_t number;
        const char* name;
    } kTags[] = {{0, "Untagged"},   {1, "Respawn"}, {2, "Finish"},        {3, "EditorOnly"},
                 {5, "MainCamera"}, {6, "Player"},  {7, "GameController"}};
    EXPECT_EQ(m_Manager->GetTagNames().size(), 7u);
    for (const auto& tag : kTags)
    {
        EXPECT_EQ(m_Manager->GetTagNames().at(tag.number), core::string(tag.name));
        EXPECT_EQ(m_Manager->GetTagNumbers().at(core::string(tag.name)), tag.number);
    }
}

TEST_F(TagManagerTest, BadLayerNumbersLogAndGiveTheEmptyName)
{
    LogCapture log;
    EXPECT_TRUE(m_Manager->LayerToName(32).empty());
    // The cast turns -1 into 4294967295. This is what a caller passes when it hands on the -1 of a
    // failed NameToLayer.
    EXPECT_TRUE(m_Manager->LayerToName((uint32_t)-1).empty());
    EXPECT_EQ(CountLines(log, "Layer index out of bounds"), 2);
    EXPECT_EQ(m_Manager->NameToLayer(core::string("Nowhere")), -1);
}

TEST_F(TagManagerTest, LoadedTagsAreNumberedFrom20000SkippingEmptyNames)
{
    // An empty name uses up no number: Enemy gets 20000, the empty one is passed over and Bullet
    // gets 20001, not 20002.
    m_Manager->ApplyLoadedTags(Names({"Enemy", "", "Bullet"}));
    EXPECT_EQ(m_Manager->GetTagNumbers().at(core::string("Enemy")), 20000u);
    EXPECT_EQ(m_Manager->GetTagNumbers().at(core::string("Bullet")), 20001u);
    dynamic_array<core::string> written(kMemTempAlloc);
    // Gives back the loaded tags without the built-in ones and without the empty entry, so three
    // loaded names come back as two.
    m_Manager->CollectUserTags(written);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], core::string("Enemy"));
    EXPECT_EQ(written[1], core::string("Bullet"));
}

TEST_F(TagManagerTest, ADuplicateTagIsLoggedAndKeepsItsFirstNumber)
{
    LogCapture log;
    // The second Enemy still takes number 20001, but the lookup by name stays at 20000. The two
    // maps are therefore not exact inverses after a duplicate.
    m_Manager->ApplyLoadedTags(Names({"Enemy", "Enemy"}));
    EXPECT_EQ(CountLines(log, "Default GameObject Tag: Enemy already registered"), 1);
    EXPECT_EQ(m_Manager->GetTagNumbers().at(core::string("Enemy")), 20000u);
    EXPECT_EQ(m_Manager->GetTagNames().at(20001), core::string("Enemy"));
    dynamic_array<core::string> written(kMemTempAlloc);
    m_Manager->CollectUserTags(written);
    // Both entries are collected, so collecting the tags does not shorten the list or shift later
    // numbers.
    EXPECT_EQ(written.size(), 2u);
}

TEST_F(TagManagerTest, AUserLayerNamedLikeABuiltInOneKeepsBothNames)
{
    dynamic_array<core::string> layers(kMemTempAlloc);
    // One slot for each of the 32 layers; the slots not set below stay empty names.
    layers.resize_initialized(32);
    layers[9] = "Water";
    layers[10] = "Enemies";
    LogCapture log;
    m_Manager->ApplyLoadedLayers(layers);
    EXPECT_EQ(CountLines(log, "Default GameObject BitMask: Water already registered"), 1);
    // The number-to-name side accepts the duplicate, while the name-to-number side below stays
    // with built-in layer 4.
    EXPECT_EQ(m_Manager->LayerToName(9), core::string("Water"));
    EXPECT_EQ(m_Manager->NameToLayer(core::string("Water")), 4);
    EXPECT_EQ(m_Manager->NameToLayer(core::string("Enemies")), 10);
    // The empty names of layers 8 and up: the first one wins, silently.
    EXPECT_EQ(m_Manager->NameToLayer(core::string("")), 8);
    EXPECT_EQ(CountLines(log, "already registered"), 1);
}

TEST_F(TagManagerTest, ALayerSlotThatHasANameKeepsIt)
{
    LogCapture log;
    m_Manager->RegisterDefaultLayer(4, core::string("Lava"));
    // The text with "for name" means that the number was taken; the text without it, as in the
    // test above, means that the name was taken.
    EXPECT_EQ(CountLines(log, "Default GameObject BitMask for name: Lava already registered"), 1);
    EXPECT_EQ(m_Manager->LayerToName(4), core::string("Water"));
    // The refused name still works as a second name for the slot: Lava finds 4, although 4 is
    // still called Water.
    EXPECT_EQ(m_Manager->NameToLayer(core::string("Lava")), 4);
}

TEST_F(TagManagerTest, ATagNumberRegisteredTwiceKeepsItsFirstName)
{
    LogCapture log;
    m_Manager->RegisterDefaultTag(0, core::string("Other"));
    EXPECT_EQ(CountLines(log, "Default GameObject Tag for name: Other already registered"), 1);
    EXPECT_EQ(m_Manager->GetTagNames().at(0), core::string("Untagged"));
}

TEST_F(TagManagerTest, SortingValuesAreRelativeToTheDefaultLayer)
{
    dynamic_array<SortingLayerEntry> layers(kMemTempAlloc);
    layers.push_back(Entry("Back", 7));
    layers.push_back(Entry("Default", 0));
    layers.push_back(Entry("Front", 9));
    m_Manager->ApplyLoadedSortingLayers(layers);
    EXPECT_EQ(m_Manager->GetDefaultSortingLayerIndex(), 1);
    // The value is the layer's index minus the default's index 1: Back 0 - 1 = -1, Front 2 - 1 =
    // 1. The unknown id 12345 gives 0, the same as the default layer.
    const struct
    {
        uint32_t id;
        int32_t value;
    } kCases[] = {{7, -1}, {0, 0}, {9, 1}, {12345, 0}};
    for (const auto& test : kCases)
        EXPECT_EQ(m_Manager->GetSortingLayerValueFromUniqueID(test.id), test.value) << test.id;
}

TEST_F(TagManagerTest, SortingLayersWithoutADefaultGetOneAtTheFront)
{
    dynamic_array<SortingLayerEntry> layers(kMemTempAlloc);
    layers.push_back(Entry("Back", 7));
    layers.push_back(Entry("Front", 9));
    m_Manager->ApplyLoadedSortingLayers(layers);
    ASSERT_EQ(m_Manager->GetSortingLayers().size(), 3u);
    // The inserted default moves Back to index 1 and Front to index 2, which are also their
    // values, as the default's index is 0.
    EXPECT_EQ(m_Manager->GetSortingLayers()[0].name, core::string("Default"));
    EXPECT_EQ(m_Manager->GetSortingLayers()[0].uniqueID, 0u);
    EXPECT_EQ(m_Manager->GetDefaultSortingLayerIndex(), 0);
    EXPECT_EQ(m_Manager->GetSortingLayerValueFromUniqueID(7), 1);
    EXPECT_EQ(m_Manager->GetSortingLayerValueFromUniqueID(9), 2);
}

TEST_F(TagManagerTest, ANewSortingLayerEntryHasUniqueIDOne)
{
    SortingLayerEntry entry;
    EXPECT_TRUE(entry.name.empty());
    // Not 0, which is the id of the default layer, so a fresh entry does not pass for it.
    EXPECT_EQ(entry.uniqueID, 1u);
}
} // namespace
} // namespace ObjectTests
