// PlayerSettings and BuildSettings through the transfer kinds: the stored layouts, the conversions
// applied on reading, round trips in both byte orders, type trees, references and hostile counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Objects/Tests/SettingsTestFixture.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tests/Support/LogCapture.h"

using SettingsTests::SettingsFixture;
using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::RecordingFunctor;
using TransferTest::StoreLayout;
using TransferTest::SwapStream;
using TransferTest::WriteObject;

namespace
{
// Reads four bytes in the machine's own order; memcpy is used because an offset need not be
// aligned for an int32_t. An offset whose four bytes don't fit yields 0, which looks like a stored
// zero, so a caller that expects 0 has to check the size of the stream first.
int32_t ReadInt(const Bytes& bytes, size_t offset)
{
    int32_t value = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, &bytes[offset], 4);
    return value;
}

// Overwrites four bytes in place and never grows the stream, so all other offsets stay valid.
// ASSERT_LE returns from this helper only: with a bad offset the failure is recorded, the bytes
// stay unchanged and the calling test carries on.
void PutInt(Bytes& bytes, size_t offset, int32_t value)
{
    ASSERT_LE(offset + 4, bytes.size());
    std::memcpy(&bytes[offset], &value, 4);
}

// Little-endian stream builder for hand-made blobs.
struct SettingsBlob
{
    Bytes bytes;
    SettingsBlob& Int(int32_t value)
    {
        // The position is kept as an index because resize may move the storage. No padding is
        // added here, so after single bytes the caller must call Align before the next Int.
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(&bytes[at], &value, 4);
        return *this;
    }
    SettingsBlob& Byte(uint8_t value)
    {
        bytes.push_back(value);
        return *this;
    }
    SettingsBlob& Align()
    {
        // Pads with zeros up to the next multiple of four, counted from the start of the blob. An
        // already aligned blob is left unchanged.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    // Writes a length, the characters without a terminator, then padding that the length does not
    // count. "B" becomes the int 1, one character and three zeros, 8 bytes; "Assets/A.scene" takes
    // 4 + 14 + 2 = 20. The blob must be aligned on entry for these sums to hold.
    SettingsBlob& Text(const char* text)
    {
        Int((int32_t)std::strlen(text));
        for (const char* c = text; *c != '\0'; ++c)
            bytes.push_back((uint8_t)*c);
        return Align();
    }
};

// Searches the nodes in index order at every depth and returns the first one with this name, so a
// name used at several levels gives the lowest index. When nothing matches, the result is null and
// *type keeps its previous value, which is why callers assert on the node before they look at the
// type.
const TypeTreeNode* FindNode(const TypeTree& tree, const char* name, const char** type = nullptr)
{
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        if (std::strcmp(it.Name(), name) == 0)
        {
            if (type != nullptr)
                *type = it.Type();
            return it.GetNode();
        }
    }
    return nullptr;
}

// Collects the direct children of the first node with this name, in stored order and without
// grandchildren. A missing node and a node without children both give an empty list.
std::vector<std::string> ChildNames(const TypeTree& tree, const char* name)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        if (std::strcmp(it.Name(), name) != 0)
            continue;
        for (TypeTreeIterator child = it.FirstChild(); !child.IsNull(); child = child.Next())
            names.push_back(child.Name());
        break;
    }
    return names;
}

class SettingsSerializationTest : public SettingsFixture
{
protected:
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so the fixture's own setup has to be called
        // explicitly. The transfer routines are installed for each test before its body runs.
        SettingsFixture::SetUp();
        InstallObjectModelTransferRoutines();
    }
};
} // namespace

// Offsets of the default blob, following the stored field order and its alignment.
TEST_F(SettingsSerializationTest, PlayerSettingsDefaultLayout)
{
    PlayerSettings* settings = Produce<PlayerSettings>();
    ASSERT_NE(settings, nullptr);
    const Bytes bytes = WriteObject(*settings);
    // This has to be an ASSERT: the flag checks index the bytes directly, up to offset 272, and
    // ReadInt would turn a short stream into zeros. The last flag at 272 makes 273 the smallest
    // size, and padding to a multiple of four gives 276.
    ASSERT_GE(bytes.size(), 273u);
    EXPECT_LE(bytes.size(), 276u);

    struct IntAt
    {
        size_t offset;
        int32_t value;
    };
    // Strings shift everything after them, so these offsets hold only while the default texts keep
    // their lengths. The length 23 at 212 puts the characters at 216 to 238, one padding byte
    // brings the next length to 240, and the three characters of "1.0" at 244 plus one padding
    // byte lead to 248. A new or resized field moves each later entry.
    const IntAt ints[] = {{4, 4},    {8, 2},    {12, 0},   {20, 60}, {24, 0},  {28, 0},  {56, 1024},
                          {60, 768}, {64, 960}, {68, 600}, {72, 1},  {76, 1},  {80, 0},  {88, -1},
                          {92, -1},  {96, 0},   {100, 1},  {132, 2}, {136, 1}, {140, 1}, {144, 0},
                          {156, 0},  {172, 0},  {176, 0},  {184, 0}, {188, 1}, {200, 0}, {212, 23},
                          {240, 3},  {248, 0},  {260, 0},  {264, 0}, {268, 0}};
    for (const IntAt& c : ints)
        EXPECT_EQ(ReadInt(bytes, c.offset), c.value) << "offset " << c.offset;

    struct ByteAt
    {
        size_t offset;
        uint8_t value;
    };
    // Switches: m_MTRendering, the auto-rotations and display flags, submitAnalytics, usePlayerLog,
    // n3dsEnableSharedListOpt, psp2AcquireBGM, wiiUAllowScreenCapture and the five aspect ratios.
    const ByteAt flags[] = {{0, 0},   {84, 1},  {85, 0},  {86, 0},  {104, 1}, {105, 1}, {108, 1},
                            {109, 1}, {110, 1}, {111, 0}, {112, 1}, {113, 1}, {114, 0}, {118, 1},
                            {119, 1}, {124, 0}, {153, 1}, {180, 1}, {197, 1}, {204, 1}, {205, 1},
                            {206, 1}, {207, 1}, {208, 1}, {209, 0}, {272, 0}};
    for (const ByteAt& c : flags)
        EXPECT_EQ(bytes[c.offset], c.value) << "offset " << c.offset;
    EXPECT_EQ(std::string(bytes.begin() + 216, bytes.begin() + 239), "com.Company.ProductName");
    EXPECT_EQ(std::string(bytes.begin() + 244, bytes.begin() + 247), "1.0");
}

TEST_F(SettingsSerializationTest, TargetResolutionOldEncodingsConvertOnRead)
{
    struct Case
    {
        int32_t stored, loaded;
    };
    // Only 1 and 2 are converted, to 6 and 0. Neither result is itself a converted value, so an
    // object that is loaded, saved and loaded again does not change a second time. The other rows,
    // the negative one included, must pass through as stored.
    const Case cases[] = {{1, 6}, {2, 0}, {0, 0}, {3, 3}, {6, 6}, {-4, -4}};
    PlayerSettings* source = Produce<PlayerSettings>();
    ASSERT_NE(source, nullptr);
    TypeTree tree;
    // One tree serves all cases, since only the value of a fixed-size int changes between them and
    // not the shape of the stream.
    BuildObjectTypeTree(*source, tree);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        source->targetResolution = c.stored;
        const Bytes bytes = WriteObject(*source);
        // The writer stores the raw value at offset 12 and leaves the source object alone, so
        // conversion belongs to reading only. If the writer converted too, the old encodings would
        // never reach the readers below.
        EXPECT_EQ(ReadInt(bytes, 12), c.stored);
        EXPECT_EQ(source->targetResolution, c.stored);

        PlayerSettings* loaded = Produce<PlayerSettings>();
        ASSERT_NE(loaded, nullptr);
        const ReadResult result = ReadObject<SequentialBinaryReader>(*loaded, bytes);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, bytes.size());
        EXPECT_EQ(loaded->targetResolution, c.loaded);

        PlayerSettings* swapped = Produce<PlayerSettings>();
        const ReadResult swappedResult =
            ReadObject<SwappedBinaryReader>(*swapped, SwapStream(bytes, tree), kTransferSwapEndian);
        EXPECT_FALSE(swappedResult.failed);
        EXPECT_EQ(swapped->targetResolution, c.loaded);
        DeleteObject(loaded);
        DeleteObject(swapped);
    }
}

TEST_F(SettingsSerializationTest, PlayerSettingsRoundTripBothByteOrders)
{
    PlayerSettings* source = Produce<PlayerSettings>();
    ASSERT_NE(source, nullptr);
    source->companyName = "Acme";
    source->productName = "Vexel Shooter";
    source->bundleIdentifier = "org.vexel.shooter";
    source->bundleVersion = "2.5";
    // Both components can be represented exactly as floats, so the checks below may compare with
    // EXPECT_EQ instead of a tolerance.
    source->cursorHotspot = Vector2f(1.5f, -2.0f);
    source->defaultScreenWidth = 640;
    source->m_ActiveColorSpace = 1;
    source->allowedAutorotateToLandscapeLeft = false;
    // Four different bytes with the top bit set: a missed swap would show as 0xefbeadde, and the
    // value also needs the full unsigned range.
    source->xboxSpeechDB = 0xdeadbeefu;
    // Only one of the five neighbouring ratio switches is cleared. Checking that m_Others is still
    // true after loading shows that the cleared one did not affect or displace the rest.
    source->m_SupportedAspectRatios.m_16_10 = false;
    source->cloudProjectId = "project";
    source->cloudEnabled = true;
    // A null reference is enough here, because only the element count is checked after loading.
    source->preloadedAssets.push_back(PPtr<Object>());
    const Bytes bytes = WriteObject(*source);

    TypeTree tree;
    BuildObjectTypeTree(*source, tree);
    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        PlayerSettings* loaded = Produce<PlayerSettings>();
        ASSERT_NE(loaded, nullptr);
        // The reader type, the swapped stream and kTransferSwapEndian belong together and must be
        // changed together. Swapping reorders bytes within fields without changing sizes, so both
        // passes have to consume bytes.size().
        const ReadResult result =
            swap ? ReadObject<SwappedBinaryReader>(*loaded, SwapStream(bytes, tree), kTransferSwapEndian)
                 : ReadObject<SequentialBinaryReader>(*loaded, bytes);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.consumed, bytes.size());
        EXPECT_EQ(loaded->companyName, "Acme");
        EXPECT_EQ(loaded->productName, "Vexel Shooter");
        EXPECT_EQ(loaded->bundleIdentifier, "org.vexel.shooter");
        EXPECT_EQ(loaded->bundleVersion, "2.5");
        EXPECT_EQ(loaded->cursorHotspot.x, 1.5f);
        EXPECT_EQ(loaded->cursorHotspot.y, -2.0f);
        EXPECT_EQ(loaded->defaultScreenWidth, 640);
        EXPECT_EQ(loaded->m_ActiveColorSpace, 1);
        EXPECT_FALSE(loaded->allowedAutorotateToLandscapeLeft);
        EXPECT_EQ(loaded->xboxSpeechDB, 0xdeadbeefu);
        EXPECT_FALSE(loaded->m_SupportedAspectRatios.m_16_10);
        EXPECT_TRUE(loaded->m_SupportedAspectRatios.m_Others);
        EXPECT_EQ(loaded->cloudProjectId, "project");
        EXPECT_TRUE(loaded->cloudEnabled);
        EXPECT_EQ(loaded->preloadedAssets.size(), 1u);
        DeleteObject(loaded);
    }
}

TEST_F(SettingsSerializationTest, StoredOutOfRangeValuesClampOnConsistencyCheck)
{
    PlayerSettings* source = Produce<PlayerSettings>();
    ASSERT_NE(source, nullptr);
    Bytes bytes = WriteObject(*source);
    // Offsets 72 and 80 come from the default layout, so the source must stay unmodified before it
    // is written. They hold m_RenderingPath and m_ActiveColorSpace, one set above its range and
    // the other below.
    PutInt(bytes, 72, 7);
    PutInt(bytes, 80, -2);
    PlayerSettings* loaded = Produce<PlayerSettings>();
    EXPECT_FALSE(ReadObject<SequentialBinaryReader>(*loaded, bytes).failed);
    // Reading keeps the stored 7 and does not fail; the clamp happens only in CheckConsistency.
    // That call brings 7 down to the upper limit 3 and -2 up to the lower limit 0.
    EXPECT_EQ(loaded->m_RenderingPath, 7);
    loaded->CheckConsistency();
    EXPECT_EQ(loaded->m_RenderingPath, 3);
    EXPECT_EQ(loaded->m_ActiveColorSpace, 0);
}

TEST_F(SettingsSerializationTest, PlayerSettingsTypeTree)
{
    PlayerSettings* settings = Produce<PlayerSettings>();
    ASSERT_NE(settings, nullptr);
    TypeTree tree;
    BuildObjectTypeTree(*settings, tree);
    EXPECT_STREQ(tree.Root().Type(), "PlayerSettings");
    EXPECT_EQ(tree.Root().GetNode()->m_Version, 7);

    const char* type = nullptr;
    const TypeTreeNode* hotspot = FindNode(tree, "cursorHotspot", &type);
    ASSERT_NE(hotspot, nullptr);
    EXPECT_STREQ(type, "Vector2f");
    EXPECT_NE(hotspot->m_MetaFlag & 0x200000u, 0u);
    ASSERT_NE(FindNode(tree, "defaultCursor", &type), nullptr);
    EXPECT_STREQ(type, "PPtr<Texture2D>");
    ASSERT_NE(FindNode(tree, "m_SupportedAspectRatios", &type), nullptr);
    EXPECT_STREQ(type, "AspectRatios");
    // The stored names differ from the C++ members, such as "16:10" for m_16_10. They are part of
    // the format, and so is their order, so renaming a member must not change the string.
    EXPECT_EQ(ChildNames(tree, "m_SupportedAspectRatios"),
              (std::vector<std::string>{"4:3", "5:4", "16:10", "16:9", "Others"}));
    EXPECT_NE(FindNode(tree, "Override IPod Music"), nullptr);
    EXPECT_NE(FindNode(tree, "Prepare IOS For Recording"), nullptr);
    ASSERT_NE(FindNode(tree, "xboxSpeechDB", &type), nullptr);
    EXPECT_STREQ(type, "unsigned int");

    // The first and last stored fields.
    const TypeTreeIterator first = tree.Root().FirstChild();
    ASSERT_FALSE(first.IsNull());
    EXPECT_STREQ(first.Name(), "AndroidProfiler");
    // The sibling iterator turns null past the end, so the last valid position has to be
    // remembered along the way. A field added after cloudEnabled breaks this check and also the
    // size limits of the default layout.
    TypeTreeIterator last = first;
    for (TypeTreeIterator it = first; !it.IsNull(); it = it.Next())
        last = it;
    EXPECT_STREQ(last.Name(), "cloudEnabled");
}

TEST_F(SettingsSerializationTest, PlayerSettingsRemappingVisitsItsReferences)
{
    PlayerSettings* settings = Produce<PlayerSettings>();
    ASSERT_NE(settings, nullptr);
    // Distinct IDs make both the order and the number of visits visible. The comparison is exact,
    // so a skipped, repeated or additional reference fails it, as does visiting the array before
    // the single references.
    settings->defaultCursor.SetInstanceID(10);
    settings->ps3SplashScreen.SetInstanceID(20);
    PPtr<Object> a;
    a.SetInstanceID(30);
    PPtr<Object> b;
    b.SetInstanceID(40);
    settings->preloadedAssets.push_back(a);
    settings->preloadedAssets.push_back(b);
    RecordingFunctor functor;
    PPtrRemapper visitor(0, false);
    visitor.SetGenerateIDFunctor(&functor);
    settings->TransferRemapReferences(visitor);
    std::vector<int32_t> seen;
    for (const RecordingFunctor::Visit& visit : functor.visits)
        seen.push_back(visit.instanceID);
    EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 30, 40}));
}

TEST_F(SettingsSerializationTest, TruncatedPlayerSettingsFailsCleanly)
{
    PlayerSettings* source = Produce<PlayerSettings>();
    ASSERT_NE(source, nullptr);
    Bytes bytes = WriteObject(*source);
    // A bundle identifier length far beyond the remaining bytes.
    PutInt(bytes, 212, 0x7fffffff);
    PlayerSettings* loaded = Produce<PlayerSettings>();
    LogCapture capture;
    EXPECT_TRUE(ReadObject<SequentialBinaryReader>(*loaded, bytes).failed);
    // The cut at 100 falls exactly between two stored ints, at 96 and 100, so the reader has to
    // notice a wholly missing field and not just a partly cut one. The altered length at 212 lies
    // beyond the cut and plays no part here.
    const Bytes half(bytes.begin(), bytes.begin() + 100);
    PlayerSettings* other = Produce<PlayerSettings>();
    EXPECT_TRUE(ReadObject<SequentialBinaryReader>(*other, half).failed);
}

// A hand-made blob: two scenes, no plugins, one class hash, one script hash, two graphics APIs.
TEST_F(SettingsSerializationTest, BuildSettingsStoredLayout)
{
    SettingsBlob blob;
    blob.Int(2).Text("Assets/A.scene").Text("B").Int(0);
    // The ones at indexes 0, 7, 9, 11 and 15 match the five switches expected to be true below.
    // They are mostly surrounded by zeros, so a reader that slips by one byte gets wrong values.
    const uint8_t switches[16] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1};
    for (uint8_t s : switches)
        blob.Byte(s);
    // The Align adds nothing here: 36 bytes precede the 16 switches, which end at 52. It marks
    // where the format aligns and starts to matter if the number of switches changes.
    blob.Align().Text("2.6.1f3").Text("token");
    blob.Int(1).Int(114);
    // One map entry is the int key 114 followed by the 16 hash bytes 0 to 15, so byte 15 of the
    // loaded hash must be 15.
    for (uint8_t i = 0; i < 16; ++i)
        blob.Byte(i);
    blob.Int(1);
    // Key and value are both 16-byte hashes stored back to back. The key takes 0xa0 to 0xaf and
    // the value 0xb0 to 0xbf, which is why the last byte of the value is 0xa0 + 31.
    for (uint8_t i = 0; i < 32; ++i)
        blob.Byte((uint8_t)(0xa0 + i));
    blob.Int(2).Int(11).Int(8);

    BuildSettings* settings = Produce<BuildSettings>();
    ASSERT_NE(settings, nullptr);
    const ReadResult result = ReadObject<SequentialBinaryReader>(*settings, blob.bytes);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, blob.bytes.size());
    ASSERT_EQ(settings->scenes.size(), 2u);
    EXPECT_EQ(settings->scenes[0], "Assets/A.scene");
    EXPECT_EQ(settings->scenes[1], "B");
    EXPECT_TRUE(settings->preloadedPlugins.empty());
    EXPECT_TRUE(settings->hasRenderTexture);
    EXPECT_TRUE(settings->hasShadows);
    EXPECT_FALSE(settings->hasSoftShadows);
    EXPECT_TRUE(settings->hasLocalLightShadows);
    EXPECT_TRUE(settings->enableDynamicBatching);
    EXPECT_FALSE(settings->isDebugBuild);
    EXPECT_FALSE(settings->usesOnMouseEvents);
    EXPECT_TRUE(settings->hasClusterRendering);
    EXPECT_EQ(settings->m_Version, "2.6.1f3");
    EXPECT_EQ(settings->m_AuthToken, "token");
    ASSERT_EQ(settings->runtimeClassHashes.entries.size(), 1u);
    EXPECT_EQ(settings->runtimeClassHashes.entries[0].first, 114);
    EXPECT_EQ(settings->runtimeClassHashes.entries[0].second.value.m_Bytes[15], 15);
    ASSERT_EQ(settings->scriptHashes.entries.size(), 1u);
    EXPECT_EQ(settings->scriptHashes.entries[0].first.value.m_Bytes[0], 0xa0);
    EXPECT_EQ(settings->scriptHashes.entries[0].second.value.m_Bytes[15], 0xa0 + 31);
    ASSERT_EQ(settings->m_GraphicsAPIs.size(), 2u);
    EXPECT_EQ(settings->m_GraphicsAPIs[0], 11);
    EXPECT_EQ(settings->m_GraphicsAPIs[1], 8);

    // The version number is compared after this call, against a fresh conversion of the stored
    // text. Because the object is written only afterwards, the final comparison also shows that
    // PostLoadAwake leaves the stored fields as they were read. Level names run one behind the
    // scene index: index 1 gives "level0".
    settings->PostLoadAwake(0);
    EXPECT_EQ(settings->GetVersionNumber(), VersionStringToNumber("2.6.1f3"));
    EXPECT_STREQ(settings->GetLevelFileName(1), "level0");

    // Our own writer produces the same bytes.
    EXPECT_EQ(WriteObject(*settings), blob.bytes);
}

TEST_F(SettingsSerializationTest, BuildSettingsRoundTripAndTypeTree)
{
    BuildSettings* source = Produce<BuildSettings>();
    ASSERT_NE(source, nullptr);
    source->scenes.push_back(core::string("one"));
    source->preloadedPlugins.push_back(core::string("plugin"));
    source->runtimeClassHashes.entries.push_back({4, StoredHash128{Hash128(1, 2)}});
    source->scriptHashes.entries.push_back({StoredHash128{Hash128(3, 4)}, StoredHash128{Hash128(5, 6)}});
    source->hasShadows = false;
    const Bytes bytes = WriteObject(*source);

    TypeTree tree;
    BuildObjectTypeTree(*source, tree);
    EXPECT_STREQ(tree.Root().Type(), "BuildSettings");
    EXPECT_EQ(tree.Root().GetNode()->m_Version, 2);
    const char* type = nullptr;
    ASSERT_NE(FindNode(tree, "scenes", &type), nullptr);
    EXPECT_STREQ(type, "vector");
    ASSERT_NE(FindNode(tree, "runtimeClassHashes", &type), nullptr);
    EXPECT_STREQ(type, "map");
    ASSERT_NE(FindNode(tree, "scriptHashes", &type), nullptr);
    EXPECT_STREQ(type, "map");
    // A hash is stored as separate one-byte nodes with the index in their names, and bytes[15] is
    // the last of the 16. Single bytes have no byte order, so a swapped stream keeps the hashes as
    // they are while the int key 4 in front of one is reversed.
    ASSERT_NE(FindNode(tree, "bytes[15]", &type), nullptr);
    EXPECT_STREQ(type, "UInt8");
    ASSERT_NE(FindNode(tree, "m_GraphicsAPIs", &type), nullptr);
    EXPECT_STREQ(type, "vector");

    for (bool swap : {false, true})
    {
        SCOPED_TRACE(swap);
        BuildSettings* loaded = Produce<BuildSettings>();
        const ReadResult result =
            swap ? ReadObject<SwappedBinaryReader>(*loaded, SwapStream(bytes, tree), kTransferSwapEndian)
                 : ReadObject<SequentialBinaryReader>(*loaded, bytes);
        EXPECT_FALSE(result.failed);
        ASSERT_EQ(loaded->scenes.size(), 1u);
        EXPECT_EQ(loaded->scenes[0], "one");
        ASSERT_EQ(loaded->preloadedPlugins.size(), 1u);
        EXPECT_EQ(loaded->preloadedPlugins[0], "plugin");
        ASSERT_EQ(loaded->runtimeClassHashes.entries.size(), 1u);
        EXPECT_EQ(loaded->runtimeClassHashes.entries[0].first, 4);
        EXPECT_TRUE(loaded->runtimeClassHashes.entries[0].second.value == Hash128(1, 2));
        ASSERT_EQ(loaded->scriptHashes.entries.size(), 1u);
        EXPECT_TRUE(loaded->scriptHashes.entries[0].second.value == Hash128(5, 6));
        EXPECT_FALSE(loaded->hasShadows);
        // The source never sets m_Version, so this is the default text carried through the stream.
        EXPECT_EQ(loaded->m_Version, "1.6.0");
        // An empty graphics API list stays empty.
        EXPECT_TRUE(loaded->m_GraphicsAPIs.empty());
        DeleteObject(loaded);
    }
}

TEST_F(SettingsSerializationTest, BuildSettingsHostileSceneCountFails)
{
    SettingsBlob blob;
    // 0x40000000 strings need at least four bytes each for their lengths, and that product is
    // 2^32, which wraps to 0 in 32-bit arithmetic. Only 8 bytes follow the count. They form one
    // valid string, so a reader that trusts the count could still load the first element.
    blob.Int(0x40000000).Text("x");
    BuildSettings* settings = Produce<BuildSettings>();
    ASSERT_NE(settings, nullptr);
    LogCapture capture;
    EXPECT_TRUE(ReadObject<SequentialBinaryReader>(*settings, blob.bytes).failed);
}

namespace
{
// PlayerSettings as older builds named some of its fields.
struct OldPlayerSettingsLayout
{
    int32_t defaultWebScreenWidth = 0;
    int32_t defaultWebScreenHeight = 0;
    core::string iPhoneBundleIdentifier;
    core::string iPhoneBundleVersion;
    bool enableHWStatistics = true;
    core::string companyName;
    // Must equal the current type name, so that the old tree describes the same type and only its
    // fields and version differ.
    static const char* GetTypeString() { return "PlayerSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(3);
        // The order of these calls sets the stored order, not the order of the members above, and
        // the quoted names are what the matching reader later sees in the tree.
        transfer.Transfer(companyName, "companyName");
        transfer.Transfer(iPhoneBundleIdentifier, "iPhoneBundleIdentifier");
        transfer.Transfer(iPhoneBundleVersion, "iPhoneBundleVersion");
        transfer.Transfer(defaultWebScreenWidth, "defaultWebScreenWidth");
        transfer.Transfer(defaultWebScreenHeight, "defaultWebScreenHeight");
        transfer.Transfer(enableHWStatistics, "enableHWStatistics");
        // The bool before it takes one byte, so the stream is padded to the next boundary.
        transfer.Align();
    }
};
} // namespace

TEST_F(SettingsSerializationTest, OlderFieldNamesReadIntoTheCurrentFields)
{
    // The old names are resolved through this registration, so it has to run before the matching
    // read. Without it, fields such as iPhoneBundleVersion would find no counterpart and the
    // current fields would keep their reset values.
    RegisterEngineRenamedFields();
    OldPlayerSettingsLayout old;
    old.defaultWebScreenWidth = 640;
    old.defaultWebScreenHeight = 480;
    old.iPhoneBundleIdentifier = "com.example.old";
    old.iPhoneBundleVersion = "0.9";
    old.enableHWStatistics = false;
    old.companyName = "Old Company";
    TypeTree tree;
    // Fills the tree as well as returning the bytes. Both have to describe the same layout, since
    // the matching reader finds its way through the bytes by the tree.
    const Bytes bytes = StoreLayout(old, tree, "PlayerSettings");

    PlayerSettings* defaults = Produce<PlayerSettings>();
    PlayerSettings* settings = Produce<PlayerSettings>();
    // Fields without a counterpart in the stream are left untouched by the read, so the object
    // needs known values first. The separate defaults object supplies the expected values for the
    // fields checked at the end.
    settings->Reset();
    const ReadResult result = ReadObjectMatching(*settings, bytes, tree);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(settings->defaultScreenWidthWeb, 640);
    EXPECT_EQ(settings->defaultScreenHeightWeb, 480);
    EXPECT_EQ(settings->bundleIdentifier, "com.example.old");
    EXPECT_EQ(settings->bundleVersion, "0.9");
    // The old enableHWStatistics is read into the value behind GetSubmitAnalytics. It is stored as
    // false, against the layout's initial true, so that the result comes from the stream.
    EXPECT_FALSE(settings->GetSubmitAnalytics());
    EXPECT_EQ(settings->companyName, "Old Company");
    // Everything the old data lacks keeps the reset's value.
    EXPECT_EQ(settings->productName, defaults->productName);
    EXPECT_EQ(settings->defaultScreenWidth, defaults->defaultScreenWidth);
    EXPECT_EQ(settings->targetResolution, defaults->targetResolution);
}

TEST_F(SettingsSerializationTest, CurrentPlayerSettingsRoundTripThroughTheMatchingReader)
{
    PlayerSettings* written = Produce<PlayerSettings>();
    written->companyName = "Now";
    written->defaultScreenWidthWeb = 1234;
    TypeTree tree;
    BuildObjectTypeTree(*written, tree);
    const Bytes bytes = WriteObject(*written);

    PlayerSettings* read = Produce<PlayerSettings>();
    read->Reset();
    const ReadResult result = ReadObjectMatching(*read, bytes, tree);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.consumed, bytes.size());
    // Writing the object again and comparing whole streams covers the stored fields at once,
    // including ones added later, without listing them here.
    EXPECT_EQ(WriteObject(*read), bytes);
}
