// TagManager through the transfer kinds: the stored layout, round trips through both readers and
// the type tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tests/Support/LogCapture.h"

using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Prepares the class system with TagManager in it and builds the two managers the tests compare:
// one with defaults and one with user tags, layers and sorting layers.
class TagManagerSerializationTest : public ObjectTests::ObjectSystemFixture
{
protected:
    // SetUp registers the test classes itself, so that TagManager can be added before
    // InitializeClasses runs.
    bool RegistersTestClasses() const override { return false; }
    void SetUp() override
    {
        ObjectTests::ObjectSystemFixture::SetUp();
        ObjectTests::RegisterAllTestClassCallbacks();
        // Has to stay ahead of InitializeClasses, so that the class setup covers TagManager before
        // Make produces one.
        RegisterClassCallbacks(ClassID::TagManager, &TagManager::RegisterClass, nullptr, nullptr, nullptr);
        InitializeClasses();
        InstallObjectModelTransferRoutines();
    }
    void TearDown() override
    {
        // The base teardown runs while the classes are still registered; CleanupClasses comes
        // last.
        ObjectTests::ObjectSystemFixture::TearDown();
        CleanupClasses();
    }
    static TagManager* Make()
    {
        TagManager* manager = static_cast<TagManager*>(
            ProduceObject(ClassID::TagManager, 0, kMemBaseObject, kCreateObjectDefault));
        // Puts the manager in the default state the tests count from: 7 tag names, the built-in
        // layers and one sorting layer.
        manager->Reset();
        return manager;
    }
    // Builds on Make so that each list differs from its defaults. The tests below depend on these
    // exact names, slots and IDs, and on the order in which entries are pushed.
    static TagManager* MakeCustomised()
    {
        TagManager* manager = Make();
        dynamic_array<core::string> tags(kMemTempAlloc);
        tags.push_back(core::string("Enemy"));
        tags.push_back(core::string("Bullet"));
        manager->ApplyLoadedTags(tags);
        dynamic_array<core::string> layers(kMemTempAlloc);
        // The list has one slot per layer, and only 8 and 31 are filled. The blank built-in slots
        // do not erase their names: slot 0 is still written as "Default".
        layers.resize_initialized(32);
        layers[8] = "Ships";
        layers[31] = "Last";
        manager->ApplyLoadedLayers(layers);
        dynamic_array<SortingLayerEntry> sorting(kMemTempAlloc);
        // "Back" goes in ahead of the default layer, so the default ends up at index 1 instead of
        // 0 and the tests can see that stored order is kept.
        SortingLayerEntry back;
        back.name = "Back";
        back.uniqueID = 7;
        sorting.push_back(back);
        SortingLayerEntry defaultLayer;
        defaultLayer.name = "Default";
        defaultLayer.uniqueID = 0;
        sorting.push_back(defaultLayer);
        manager->ApplyLoadedSortingLayers(sorting);
        return manager;
    }
    // Reads in this machine's byte order and does no bounds check, so the caller must keep offset
    // + 4 within the stream. Copying the bytes avoids any need for the address to be aligned.
    static int32_t ReadInt(const Bytes& bytes, size_t offset)
    {
        int32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
};

TEST_F(TagManagerSerializationTest, OnlyUserTagsAreWrittenThenThe32LayersAndTheSortingLayers)
{
    TagManager* manager = MakeCustomised();
    const Bytes bytes = WriteObject(*manager);
    // tags: 2, "Enemy" padded to 8, "Bullet" padded to 8.
    ASSERT_GE(bytes.size(), 28u);
    // The count leaves out the 7 built-in tags. After it, "Enemy" has its length at 4, text at 8
    // to 12 and zeros up to 16; "Bullet" has its length at 16, text at 20 to 25 and zeros up to
    // 28, where the layers begin.
    EXPECT_EQ(ReadInt(bytes, 0), 2);
    EXPECT_EQ(ReadInt(bytes, 4), 5);
    EXPECT_EQ(std::string((const char*)bytes.data() + 8, 5), "Enemy");
    EXPECT_EQ(bytes[13], 0);
    EXPECT_EQ(ReadInt(bytes, 16), 6);
    EXPECT_EQ(std::string((const char*)bytes.data() + 20, 6), "Bullet");
    // layers: 32 strings; "Default" is the first.
    EXPECT_EQ(ReadInt(bytes, 28), 32);
    EXPECT_EQ(ReadInt(bytes, 32), 7);
    EXPECT_EQ(std::string((const char*)bytes.data() + 36, 7), "Default");
    // The sorting layers end the record: "Default" then its uniqueID 0.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(ReadInt(bytes, bytes.size() - 4), 0);
}

// Holds both readers to the same results for the data from MakeCustomised. The target should be a
// fresh default manager, so that the custom names can only have come from the bytes.
template <class Reader> void ExpectRoundTrip(const Bytes& bytes, TagManager& target)
{
    ReadResult result = ReadObject<Reader>(target, bytes);
    EXPECT_FALSE(result.failed);
    // Every byte must be used up; a remainder would mean that the reader and the writer disagree
    // about the layout.
    EXPECT_EQ(result.consumed, bytes.size());
    // User tags are numbered from 20000 in stored order, so "Bullet", the second, gets 20001.
    // Together with the 7 built-in tags they make 9 names.
    EXPECT_EQ(target.GetTagNumbers().at(core::string("Enemy")), 20000u);
    EXPECT_EQ(target.GetTagNumbers().at(core::string("Bullet")), 20001u);
    EXPECT_EQ(target.GetTagNames().size(), 9u);
    EXPECT_EQ(target.NameToLayer(core::string("Ships")), 8);
    EXPECT_EQ(target.LayerToName(31), core::string("Last"));
    EXPECT_EQ(target.NameToLayer(core::string("Water")), 4);
    ASSERT_EQ(target.GetSortingLayers().size(), 2u);
    EXPECT_EQ(target.GetDefaultSortingLayerIndex(), 1);
    // A layer's value is its position relative to the default layer: "Back" at index 0 minus the
    // default's index 1 gives -1.
    EXPECT_EQ(target.GetSortingLayerValueFromUniqueID(7), -1);
}

TEST_F(TagManagerSerializationTest, RoundTripsThroughBothReaders)
{
    TagManager* source = MakeCustomised();
    const Bytes bytes = WriteObject(*source);
    TagManager* target = Make();
    ExpectRoundTrip<SequentialBinaryReader>(bytes, *target);

    TypeTree tree;
    BuildObjectTypeTree(*source, tree);
    // A second fresh manager is used because the first already holds the expected values and would
    // hide a swapped read that changed nothing.
    TagManager* swapped = Make();
    ExpectRoundTrip<SwappedBinaryReader>(SwapStream(bytes, tree), *swapped);
}

// The reverse of the round trip: default data is loaded over a customised manager, so anything
// custom that is still there afterwards was not cleared by the load.
TEST_F(TagManagerSerializationTest, ALoadReplacesWhatWasThere)
{
    TagManager* source = Make();
    const Bytes bytes = WriteObject(*source);
    TagManager* target = MakeCustomised();
    ReadObject<SequentialBinaryReader>(*target, bytes);
    // The target held 9 tag names before the load; the two user tags must be gone.
    EXPECT_EQ(target->GetTagNames().size(), 7u);
    EXPECT_EQ(target->NameToLayer(core::string("Ships")), -1);
    EXPECT_EQ(target->GetSortingLayers().size(), 1u);
    EXPECT_EQ(target->GetDefaultSortingLayerIndex(), 0);
}

TEST_F(TagManagerSerializationTest, TypeTreeNamesTheFieldsWithTheirTypesAndFlags)
{
    TagManager* manager = MakeCustomised();
    TypeTree tree;
    BuildObjectTypeTree(*manager, tree);
    std::vector<std::string> topLevel;
    bool sawEntry = false;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        const TypeTreeNode& node = *it.GetNode();
        if (i == 0)
        {
            EXPECT_STREQ(it.Type(), "TagManager");
        }
        // The loop visits nodes of every depth, and depth 1 picks out the direct fields of the
        // root.
        if (node.m_Depth == 1)
        {
            topLevel.push_back(it.Name());
            EXPECT_STREQ(it.Type(), "vector");
            // Bit 0x800 is expected on "tags" and "layers" and must be absent from
            // "m_SortingLayers".
            EXPECT_EQ(node.m_MetaFlag & 0x800, std::string(it.Name()) == "m_SortingLayers" ? 0u : 0x800u);
        }
        if (std::string(it.Type()) == "SortingLayerEntry")
        {
            sawEntry = true;
            // Nodes are listed parent first, so the node right after an entry is its first child.
            EXPECT_STREQ(TypeTreeIterator(&tree, i + 1).Name(), "name");
        }
    }
    // Comparing whole lists checks the order of the fields as well as their names, and that there
    // is no fourth one.
    EXPECT_EQ(topLevel, (std::vector<std::string>{"tags", "layers", "m_SortingLayers"}));
    EXPECT_TRUE(sawEntry);
}
} // namespace

namespace
{
// Version-1 data: one string field per layer instead of the "layers" list.
struct OldTagManagerLayout
{
    std::vector<core::string> tags;
    core::string layers[32];
    std::vector<SortingLayerEntry> m_SortingLayers;
    static const char* GetTypeString() { return "TagManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Marks the stored tree as version 1, the form with separate layer fields; the layout
        // further down uses version 2.
        transfer.SetVersion(1);
        transfer.Transfer(tags, "tags");
        static const std::vector<std::string> names = []
        {
            std::vector<std::string> result;
            // The prefix changes at 8: index 7 gives "Builtin Layer 7" and index 8 gives "User
            // Layer 8". The number is the layer's own index and does not restart at the user
            // layers.
            for (int i = 0; i < 32; ++i)
                result.push_back((i < 8 ? "Builtin Layer " : "User Layer ") + std::to_string(i));
            return result;
        }();
        for (int i = 0; i < 32; ++i)
            transfer.Transfer(layers[i], names[(size_t)i].c_str());
        transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    }
};
// Sorting layers stored without their uniqueID.
struct NamedOnlyEntry
{
    core::string name;
    static const char* GetTypeString() { return "SortingLayerEntry"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
    }
};
// Leaves out "tags" and "layers" altogether, so a load has to cope with missing top-level fields
// as well as missing entry members.
struct NamedOnlySortingLayers
{
    std::vector<NamedOnlyEntry> m_SortingLayers;
    static const char* GetTypeString() { return "TagManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    }
};
} // namespace

TEST_F(TagManagerSerializationTest, VersionOneLayersAreReadFromTheirOwnFields)
{
    OldTagManagerLayout old;
    // The empty tag in the middle is dropped without using up a number: "Enemy" is 20000 and
    // "Bullet" is 20001, not 20002.
    old.tags = {"Enemy", "", "Bullet"};
    // A built-in slot is given a different name here to show that the load ignores it.
    old.layers[0] = "Renamed default";
    old.layers[9] = "Ships";
    old.layers[31] = "Last";
    SortingLayerEntry front;
    front.name = "Front";
    front.uniqueID = 5;
    old.m_SortingLayers.push_back(front);
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "TagManager");

    TagManager* manager = Make();
    const ReadResult result = ReadObjectMatching(*manager, bytes, tree);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(manager->GetTagNames().at(20000), "Enemy");
    EXPECT_EQ(manager->GetTagNames().at(20001), "Bullet");
    EXPECT_EQ(manager->LayerToName(9), "Ships");
    EXPECT_EQ(manager->LayerToName(31), "Last");
    EXPECT_EQ(manager->NameToLayer("Ships"), 9);
    // Built-in layers are not taken from data.
    EXPECT_EQ(manager->LayerToName(0), "Default");
    // The stored layers lack the default one, which is put in front.
    ASSERT_EQ(manager->GetSortingLayers().size(), 2u);
    EXPECT_EQ(manager->GetSortingLayers()[0].uniqueID, 0u);
    EXPECT_EQ(manager->GetSortingLayers()[1].name, "Front");
}

TEST_F(TagManagerSerializationTest, MissingMembersOfSortingLayersKeepTheirValues)
{
    NamedOnlySortingLayers old;
    old.m_SortingLayers.push_back(NamedOnlyEntry{"Ground"});
    old.m_SortingLayers.push_back(NamedOnlyEntry{"Sky"});
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "TagManager");

    // Starting from a customised manager makes leftovers visible: without the reset, entry 0 would
    // keep uniqueID 7 from "Back", and "Enemy" and "Ships" would survive.
    TagManager* manager = MakeCustomised();
    const ReadResult result = ReadObjectMatching(*manager, bytes, tree);
    EXPECT_FALSE(result.failed);
    // Entry 0 is the reset's "Default" entry renamed; the added one has a new entry's uniqueID.
    const dynamic_array<SortingLayerEntry>& layers = manager->GetSortingLayers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].name, "Ground");
    EXPECT_EQ(layers[0].uniqueID, 0u);
    EXPECT_EQ(layers[1].name, "Sky");
    // Compares with a default-constructed entry, so the test follows whatever ID a new entry
    // starts with.
    EXPECT_EQ(layers[1].uniqueID, SortingLayerEntry().uniqueID);
    // Tags and layers are not stored: the load still starts from the reset.
    EXPECT_EQ(manager->GetTagNumbers().count("Enemy"), 0u);
    EXPECT_EQ(manager->LayerToName(8), "");
}
