// Serialized object files: opening and refusing headers and metadata of every version, the fix-ups
// after parsing, reading objects in the right kind, and our writer's files read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/CacheReaderFile.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/SerializeScriptHooks.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/Tests/BaseClassRegistration.h"
#include "Runtime/Serialize/Tests/SerializedFileTestBuilder.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace SerializedFileTesting
{
using SerializedFileTest::Bytes;
using SerializedFileTest::FileBuilder;
using SerializedFileTest::StoredExternal;
using SerializedFileTest::StoredObject;

namespace
{
// Registered under the class ID and name of TextAsset, so files that list that class produce this
// type. Its fields cover a name, two integers, a reference and a text, which gives the readers
// both fixed-size and variable-sized data.
class TestAsset : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::TextAsset;
    explicit TestAsset(MemoryLabel label) : NamedObject(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<TestAsset>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, NamedObject::kClassID, "TextAsset", (int32_t)sizeof(TestAsset), &Produce,
                          false);
    }
    void Reset() override
    {
        NamedObject::Reset();
        // 77 is a marker. MakeAsset overwrites it with value + 1, so finding 77 after a read means
        // the object was reset and the stored layout had nothing for m_Extra.
        m_Extra = 77;
    }
    // Overrides may reach other objects (a game object's components): reading must not call them.
    void SetHideFlags(int32_t flags) override
    {
        // Counts calls so that a test can assert the number stays 0 while the hide flags
        // themselves have changed.
        ++m_HideFlagOverrideCalls;
        NamedObject::SetHideFlags(flags);
    }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The order of these calls is the byte layout of the object. The name has to stay first:
        // AFailedReadIsReportedByEveryReader damages the first four bytes of the data and relies
        // on them being the name's length.
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        transfer.Transfer(m_Extra, "m_Extra");
        transfer.Transfer(m_Ref, "m_Ref");
        transfer.Transfer(m_Text, "m_Text");
    }

    int32_t m_Value = 0;
    // Starts at 0 and not at 77, so a freshly constructed object can be told from one that went
    // through Reset.
    int32_t m_Extra = 0;
    PPtr<Object> m_Ref;
    core::string m_Text;
    int32_t m_HideFlagOverrideCalls = 0;
};
IMPLEMENT_OBJECT_TRANSFERS(TestAsset)

// A script behaviour as far as the reader sees it: class 114 with one field.
class TestBehaviour : public NamedObject
{
public:
    static constexpr int32_t kClassID = 114;
    explicit TestBehaviour(MemoryLabel label) : NamedObject(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<TestBehaviour>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, NamedObject::kClassID, "CodeBehaviour", (int32_t)sizeof(TestBehaviour),
                          &Produce, false);
    }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The base class's Transfer is left out on purpose of the layout: this class reads exactly
        // one 32-bit value, which is the "Read 4 bytes" that
        // BehaviourMismatchNamesItsScriptWhenLoaded expects.
        transfer.Transfer(m_Value, "m_Value");
    }

    int32_t m_Value = 0;
};
IMPLEMENT_OBJECT_TRANSFERS(TestBehaviour)

const char* NameOfLoadedScript(Object&)
{
    // The same answer for every object. The mismatch message should carry this text once the
    // function is installed as a script hook.
    return "Game.Player";
}

// An older layout of the same class: no m_Extra, no m_Ref, no m_Text.
struct OldAsset
{
    // Field names and types equal those in TestAsset, because a stored tree is matched to the
    // current class field by field. Renaming one here would leave the corresponding TestAsset
    // field unread.
    core::string m_Name;
    int32_t m_Value = 0;
    // Gives the generated tree the type name under which TestAsset is registered.
    static const char* GetTypeString() { return "TextAsset"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Value, "m_Value");
    }
};

// Answers references as {file index, path ID} -> file index * 100000 + path ID.
class LocalIDManager : public ObjectTests::FakePersistentManager
{
public:
    void LocalIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier, int32_t& out) override
    {
        // A path ID of 0 is the null reference and gives instance ID 0 whatever the file index is.
        // Otherwise both parts stay readable in the result: {0, 20} gives 20 and {1, 33} gives
        // 100033. Path IDs must stay below 100000 for that.
        out = identifier.pathID == 0 ? 0 : identifier.fileID * 100000 + (int32_t)identifier.pathID;
    }
};

// Brings up the class registry, the transfer routines, the file system and the read manager for
// each test, and holds the files a test opens until TearDown. Store, Open and OneAssetFile turn
// built bytes into a file on disk and open it.
class SerializedFileTests : public ObjectTests::ObjectSystemFixture
{
protected:
    bool RegistersTestClasses() const override { return false; }
    void SetUp() override
    {
        // The base fixture comes first. All class callbacks are then registered before
        // InitializeClasses runs, and the file system and read manager exist before a test can
        // open a file.
        ObjectTests::ObjectSystemFixture::SetUp();
        // Only real classes (and the test asset): the object library's routines are installed for
        // every class ID they cover, so a stand-in of such an ID must not be produced.
        SerializeTests::RegisterNamedObjectClassCallbacks();
        SerializeTests::RegisterGlobalGameManagerClassCallbacks();
        RegisterClassCallbacks(ClassID::TagManager, &TagManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(TestAsset::kClassID, &TestAsset::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(TestBehaviour::kClassID, &TestBehaviour::RegisterClass, nullptr, nullptr,
                               nullptr);
        PlayerSettings::RegisterClassCallbacks();
        InitializeClasses();
        InstallObjectModelTransferRoutines();
        CreateFileSystem();
        CreateAsyncReadManager();
    }
    void TearDown() override
    {
        // Files are released first, while the read manager and the file system they were opened
        // with still exist. The rest goes down in the reverse order of SetUp, with the classes
        // cleaned up last.
        for (SerializedFile* file : m_Files)
            file->Release();
        DestroyAsyncReadManager();
        DestroyFileSystem();
        ObjectTests::ObjectSystemFixture::TearDown();
        CleanupClasses();
    }

    std::string Store(const Bytes& bytes, const std::string& name = "test.assets")
    {
        // An existing file of the same name is emptied and rewritten, which one test uses to
        // shorten a file that is already open. The stream is closed when this function returns, so
        // the caller can open the path at once.
        const std::string path = m_Folder.Join(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        return path;
    }
    // The file stays open until the test ends.
    int32_t Open(const Bytes& bytes, SerializedFile*& file, uint32_t options = 0)
    {
        file = SerializedFile::Create();
        // Kept before the open is attempted, so a refused file is released in TearDown as well.
        // The new size also numbers the file name: the first file of a test is test1.assets.
        m_Files.push_back(file);
        // An empty group: files opened this way have no side files.
        ResourceImageGroup images;
        // A new name each time: the read thread keeps the files it read open.
        m_LastPath = Store(bytes, "test" + std::to_string(m_Files.size()) + ".assets");
        // Start offset 0 and end -1 take the whole file.
        return file->InitializeRead(m_LastPath.c_str(), images, kFileCacheBlockSize, options, 0, -1);
    }
    int32_t OpenResult(const Bytes& bytes, uint32_t options = 0)
    {
        // For tests that need only the result code. The file is still held in m_Files and is
        // released with the others.
        SerializedFile* file;
        return Open(bytes, file, options);
    }

    TestAsset* MakeAsset(int32_t value, const char* text = "some text")
    {
        TestAsset* asset = Produce<TestAsset>();
        // Reset must run before the fields are filled in, since it would overwrite m_Extra with
        // 77.
        asset->Reset();
        asset->SetName("asset");
        asset->m_Value = value;
        // One more than m_Value, so a read that mixes up the two neighbouring integers is noticed.
        // An asset made with 42 holds 42 and 43.
        asset->m_Extra = value + 1;
        asset->m_Text = text;
        return asset;
    }
    static Bytes AssetBytes(TestAsset& asset)
    {
        // Gives the object's own stream with no header around it, in native byte order. Tests of
        // big-endian files pass it through SwapStream before handing it to the builder.
        return TransferTest::WriteObject(asset, kTransferFileRelativeReferences);
    }

    // A one-object file of the version with no type trees.
    Bytes OneAssetFile(int32_t version, TestAsset& asset, int64_t pathID = 1)
    {
        FileBuilder builder;
        builder.version = version;
        // A null tree lists the type by its class ID alone.
        builder.types.push_back({TestAsset::kClassID, nullptr});
        StoredObject object;
        object.pathID = pathID;
        object.typeID = TestAsset::kClassID;
        object.classID = TestAsset::kClassID;
        object.data = AssetBytes(asset);
        builder.objects.push_back(object);
        // Types without trees exist only from version 13; earlier ones list none.
        if (version < 13)
            builder.types.clear();
        return builder.Build();
    }

    static void ExpectSameAsset(const TestAsset& expected, const TestAsset& actual)
    {
        // m_Ref is not compared here: a reference read back is resolved through the persistent
        // manager, so its ID need not equal the one in the source. The writer test checks
        // references itself.
        EXPECT_STREQ(expected.GetName(), actual.GetName());
        EXPECT_EQ(expected.m_Value, actual.m_Value);
        EXPECT_EQ(expected.m_Extra, actual.m_Extra);
        EXPECT_EQ(expected.m_Text, actual.m_Text);
    }

    TempFolder m_Folder;
    // Holds one reference to every file a test created, opened or refused. Its size is part of the
    // names given by Open, so code that rebuilds such a name must do so before the next file is
    // added.
    std::vector<SerializedFile*> m_Files;
    // Set by Open alone. Tests that call Store or InitializeRead directly leave it unchanged.
    std::string m_LastPath;
};

uint32_t MetadataSize(const Bytes& file)
{
    // The first word of the header is big-endian whatever the byte order of the rest: bytes 00 00
    // 01 2C give 300. The casts keep a first byte of 0x80 or more from being shifted into the sign
    // bit of an int.
    return ((uint32_t)file[0] << 24) | ((uint32_t)file[1] << 16) | ((uint32_t)file[2] << 8) | file[3];
}

TypeTree AssetTree(Object& object)
{
    // The tree is generated from a live object through its current Transfer, so it describes the
    // layout that AssetBytes writes.
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    return tree;
}
} // namespace

TEST_F(SerializedFileTests, HeadersThatAreRefused)
{
    LogCapture log;
    // A file without objects is enough here. Opening it unchanged first proves that the refusals
    // below come from the patched word and not from the builder.
    Bytes valid = FileBuilder().Build();
    ASSERT_EQ(SerializedFile::kOpened, OpenResult(valid));

    // The header is 20 bytes long, so this is one byte too few.
    EXPECT_EQ(SerializedFile::kDamaged, OpenResult(Bytes(valid.begin(), valid.begin() + 19)));

    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
        int32_t result;
    };
    // The offsets follow the header's layout: metadata size at 0, file size at 4, version at 8 and
    // data offset at 12, each a big-endian word. The endianness byte at 16 is tested separately
    // below.
    const Case cases[] = {
        {"version 1", 8, 1, SerializedFile::kDamaged},
        {"version 16", 8, 16, SerializedFile::kVersionTooNew},
        {"metadata size all ones", 0, 0xFFFFFFFFu, SerializedFile::kDamaged},
        {"metadata larger than the file", 0, 0x10000u, SerializedFile::kDamaged},
        {"file size beyond what can be read", 4, 0x10000u, SerializedFile::kDamaged},
        {"file size zero", 4, 0, SerializedFile::kDamaged},
        {"data offset beyond the file", 12, 0x10000u, SerializedFile::kDamaged},
    };
    for (const Case& c : cases)
    {
        // Each case starts again from the valid bytes, so exactly one word is wrong at a time.
        Bytes bytes = valid;
        FileBuilder::BigEndian(bytes, c.at, c.value);
        EXPECT_EQ(c.result, OpenResult(bytes)) << c.what;
    }

    // Too new is answered from the header alone: nothing after it is looked at.
    Bytes newer(20, 0);
    // A metadata size this large, together with the file size left at 0, would be refused as
    // damaged. Getting kVersionTooNew instead shows that the version is judged before the sizes.
    FileBuilder::BigEndian(newer, 0, 0x7fffffffu);
    FileBuilder::BigEndian(newer, 8, 16);
    EXPECT_EQ(SerializedFile::kVersionTooNew, OpenResult(newer));

    Bytes endianness = valid;
    // The builder and the other tests use 0 for little-endian and 1 for big-endian; 2 is neither.
    endianness[16] = 2;
    EXPECT_EQ(SerializedFile::kDamaged, OpenResult(endianness));
    // Everything refused so far was refused silently. This has to stand before the build target
    // case, which is the one that writes to the log.
    EXPECT_TRUE(log.Lines().empty()) << log.Text();

    FileBuilder otherTarget;
    otherTarget.buildTarget = 13;
    EXPECT_EQ(SerializedFile::kDamaged, OpenResult(otherTarget.Build()));
    EXPECT_TRUE(
        log.Contains("The file can not be loaded because it was created for another build target that is "
                     "not compatible with this platform.\nPlease make sure to build AssetBundles using the "
                     "build target platform that it is used by.\nFile's Build target is: 13\n"));
}

TEST_F(SerializedFileTests, EveryVersionReadsItsObject)
{
    TestAsset* asset = MakeAsset(42);
    // Version 1 is missing because it is refused as damaged, as HeadersThatAreRefused checks.
    // Version 0 does open.
    for (int32_t version : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
    {
        SCOPED_TRACE(version);
        SerializedFile* file;
        LogCapture log;
        // Versions below 7 store no version text: open them as built-in files to skip its check.
        const uint32_t options = version < 7 ? SerializedFile::kReadBuiltinResource : 0u;
        ASSERT_EQ(SerializedFile::kOpened, Open(OneAssetFile(version, *asset, 5), file, options))
            << log.Text();
        EXPECT_EQ(version, file->GetFormatVersion());
        ASSERT_TRUE(file->IsAvailable(5));
        // The neighbouring ID guards against a lookup that returns the nearest entry instead of an
        // exact match.
        EXPECT_FALSE(file->IsAvailable(4));
        EXPECT_EQ(TestAsset::kClassID, file->GetClassID(5));
        TestAsset* read = Produce<TestAsset>();
        // Starts at the value that is not expected, so the check below fails if ReadObject leaves
        // the flag untouched. The flag comes back true when the stored tree had to be matched to
        // the class, and false for a plain or swapped read.
        bool safe = true;
        file->ReadObject(5, 0, true, *read, nullptr, &safe);
        EXPECT_FALSE(safe);
        EXPECT_TRUE(read->IsPersistent());
        ExpectSameAsset(*asset, *read);
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }
}

TEST_F(SerializedFileTests, OlderVersionsInEitherByteOrderReadThroughTheirStoredTrees)
{
    // Texts of whole words: version 3 stores no meta flags, so its data has no alignment to describe.
    TestAsset* asset = MakeAsset(0x01020304, "stored text!");
    // Eight characters here and twelve in the text above are both multiples of four, so no padding
    // follows either of them in the data. The older layout's "old name" has eight for the same
    // reason.
    asset->SetName("assets!!");
    TypeTree current = AssetTree(*asset);
    OldAsset old;
    old.m_Name = "old name";
    // Four different bytes, so reading them in the wrong order gives a different number.
    old.m_Value = 0x0a0b0c0d;
    TypeTree oldTree;
    TransferTest::BuildTree(old, oldTree);
    // Written once in native order and shared by all versions, since the older layout has no
    // references whose stored form could differ.
    const Bytes oldData =
        TransferTest::WriteWith(0, [&](SequentialBinaryWriter& writer) { old.Transfer(writer); });

    // Versions before 13 store a tree with every type; from 13 on the file's flag says so.
    for (int32_t version : {2, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15})
    {
        for (bool bigEndian : {false, true})
        {
            for (bool olderLayout : {false, true})
            {
                SCOPED_TRACE(std::to_string(version) + (bigEndian ? " big-endian" : " little-endian") +
                             (olderLayout ? " older layout" : " current layout"));
                FileBuilder builder;
                builder.version = version;
                builder.bigEndian = bigEndian;
                builder.typeTrees = true;
                // This one tree serves as both the stored description and the guide for swapping
                // below. It must describe the bytes in native, or fields of the wrong width would
                // be reversed.
                const TypeTree& tree = olderLayout ? oldTree : current;
                builder.types.push_back({TestAsset::kClassID, &tree});
                StoredObject object;
                object.pathID = 3;
                object.typeID = object.classID = TestAsset::kClassID;
                const Bytes native = olderLayout ? oldData : AssetBytes(*asset);
                // Swapping needs the tree because only the tree tells which bytes form one value:
                // integers are reversed, while the characters of a text keep their order.
                object.data = bigEndian ? TransferTest::SwapStream(native, tree) : native;
                builder.objects.push_back(object);
                SerializedFile* file;
                LogCapture log;
                const uint32_t options = version < 7 ? SerializedFile::kReadBuiltinResource : 0u;
                ASSERT_EQ(SerializedFile::kOpened, Open(builder.Build(), file, options)) << log.Text();
                EXPECT_EQ(file->IsSwapped(), bigEndian);
                EXPECT_TRUE(file->HasTypeTrees());
                TestAsset* read = Produce<TestAsset>();
                // Starts at the opposite of the usual answer: true for the current layout, where
                // false is expected, and false for the older one. A read that never sets the flag
                // is noticed that way.
                bool safe = !olderLayout;
                EXPECT_TRUE(file->ReadObject(3, 0, true, *read, nullptr, &safe)) << log.Text();
                // Without meta flags a version-3 tree never equals the current one.
                EXPECT_EQ(safe, olderLayout || version == 3);
                if (olderLayout)
                {
                    EXPECT_STREQ(read->GetName(), "old name");
                    EXPECT_EQ(read->m_Value, 0x0a0b0c0d);
                    // The stored layout has no value for this field, so what remains is the one
                    // that TestAsset::Reset gave it.
                    EXPECT_EQ(read->m_Extra, 77);
                }
                else
                {
                    ExpectSameAsset(*asset, *read);
                }
                EXPECT_TRUE(log.Lines().empty()) << log.Text();
            }
        }
    }
}

TEST_F(SerializedFileTests, FileInsideALargerFileOpensAtItsStartOffset)
{
    TestAsset* asset = MakeAsset(21, "embedded");
    // One version from each side of the change in file layout: version 8 has its metadata at the
    // end of the file, version 15 has it right after the header. Both must be found relative to
    // the start offset.
    for (int32_t version : {8, 15})
    {
        SCOPED_TRACE(version);
        const Bytes inner = OneAssetFile(version, *asset, 3);
        // The filler on both sides is not zero, so a header or an object read from the wrong place
        // does not pass for valid data.
        Bytes outer(100, 0xAB);
        outer.insert(outer.end(), inner.begin(), inner.end());
        outer.insert(outer.end(), 50, 0xCD);
        const std::string path = Store(outer, "outer" + std::to_string(version) + ".bundle");
        // The last argument counts from the start of the outer file and not from the offset: with
        // an inner file of 300 bytes, 400 is accepted and 399 is refused. With -1 the whole outer
        // file is open, and the 50 bytes behind the inner one must do no harm.
        for (int64_t length : {(int64_t)-1, (int64_t)(100 + inner.size()), (int64_t)(99 + inner.size())})
        {
            SerializedFile* file = SerializedFile::Create();
            // Opened by hand because Open has no parameter for a start offset.
            m_Files.push_back(file);
            ResourceImageGroup images;
            const int32_t result =
                file->InitializeRead(path.c_str(), images, kFileCacheBlockSize, 0, 100, length);
            // One byte short of the inner file's end: refused.
            if (length == (int64_t)(99 + inner.size()))
            {
                EXPECT_EQ(SerializedFile::kDamaged, result);
                continue;
            }
            ASSERT_EQ(SerializedFile::kOpened, result);
            TestAsset* read = Produce<TestAsset>();
            file->ReadObject(3, 0, true, *read, nullptr, nullptr);
            ExpectSameAsset(*asset, *read);
        }
    }
}

TEST_F(SerializedFileTests, Version8KeepsItsMetadataAtTheEnd)
{
    TestAsset* asset = MakeAsset(8);
    const Bytes bytes = OneAssetFile(8, *asset);
    // The metadata is the last metadataSize bytes of the file, so its first byte is at size -
    // metadataSize.
    const uint32_t metadataSize = MetadataSize(bytes);
    // The endianness byte opens the block at the end; object data starts right after the header.
    EXPECT_EQ(0, bytes[bytes.size() - metadataSize]);
    SerializedFile* file;
    ASSERT_EQ(SerializedFile::kOpened, Open(bytes, file));
    ASSERT_EQ(1u, file->GetObjects().size());
    // 20 is the size of the header.
    EXPECT_EQ(20u, file->GetObjects()[0].byteStart);

    // The marker is what decides the byte order: set to big-endian, the build target reads as 9 << 24.
    Bytes swapped = bytes;
    // Only the marker changes. The words behind it stay little-endian, so the build target 09 00
    // 00 00 is now read as 0x09000000, which is 150994944.
    swapped[bytes.size() - metadataSize] = 1;
    LogCapture log;
    EXPECT_EQ(SerializedFile::kDamaged, OpenResult(swapped));
    EXPECT_TRUE(log.Contains("File's Build target is: 150994944")) << log.Text();
}

TEST_F(SerializedFileTests, AlignedPathIDsFollowAShortVersionText)
{
    TestAsset* first = MakeAsset(1);
    TestAsset* second = MakeAsset(2, "two");
    for (int32_t version : {14, 15})
    {
        SCOPED_TRACE(version);
        FileBuilder builder;
        builder.version = version;
        builder.versionText = "abc";
        // Trees present (but none stored): the version text is not checked.
        builder.typeTrees = true;
        // Two objects are needed because the second entry of the table shows whether the alignment
        // also holds between entries.
        for (TestAsset* asset : {first, second})
        {
            StoredObject object;
            // Above 32 bits on purpose: the IDs are 0x100000001 and 0x100000002, and a reader that
            // keeps only the low half would report 1 and 2.
            object.pathID = 0x100000000ll + asset->m_Value;
            object.typeID = object.classID = TestAsset::kClassID;
            object.data = AssetBytes(*asset);
            builder.objects.push_back(object);
        }
        const Bytes bytes = builder.Build();
        // "abc" 4, build target 4, flag 1, type count 4, object count 4: the path ID moves from 17 to 20.
        EXPECT_EQ(20u, builder.firstPathIDOffset);
        SerializedFile* file;
        ASSERT_EQ(SerializedFile::kOpened, Open(bytes, file));
        EXPECT_EQ("abc", file->GetVersionText());
        EXPECT_EQ(0x100000002ll, file->GetHighestID());
        TestAsset* read = Produce<TestAsset>();
        // Reads the second object, which is found only if the first entry was stepped over by the
        // right distance.
        file->ReadObject(0x100000002ll, 0, false, *read, nullptr, nullptr);
        ExpectSameAsset(*second, *read);
    }
}

TEST_F(SerializedFileTests, ObjectsOutsideTheDataFailTheFile)
{
    TestAsset* asset = MakeAsset(3);
    struct Case
    {
        const char* what;
        int64_t start;
        int64_t size;
    };
    // -1 leaves the value that the builder works out. In the last case 0xFFFFFFF0 + 0x20 is
    // 0x100000010, which wraps to 0x10 in 32 bits and would look like a range inside the file, so
    // the sum has to be checked in a wider type or without adding.
    const Case cases[] = {
        {"size beyond the end", -1, 1000},
        {"start beyond the end", 5000, -1},
        {"start + size overflows", 0xFFFFFFF0ll, 0x20},
    };
    for (const Case& c : cases)
    {
        FileBuilder builder;
        StoredObject object;
        object.pathID = 1;
        object.typeID = object.classID = TestAsset::kClassID;
        object.data = AssetBytes(*asset);
        object.byteStartOverride = c.start;
        object.byteSizeOverride = c.size;
        builder.objects.push_back(object);
        SerializedFile* file;
        EXPECT_EQ(SerializedFile::kDamaged, Open(builder.Build(), file)) << c.what;
        // A refused file must not offer the objects it had already parsed.
        EXPECT_FALSE(file->IsAvailable(1)) << c.what;
    }
}

TEST_F(SerializedFileTests, VersionTextIsCheckedWithoutTypeTrees)
{
    TestAsset* asset = MakeAsset(4);
    FileBuilder builder;
    // Differs from the expected text in the last character only, so a comparison of the leading
    // numbers would let it pass.
    builder.versionText = "5.2.5z2";
    StoredObject object;
    object.pathID = 1;
    object.typeID = object.classID = TestAsset::kClassID;
    object.data = AssetBytes(*asset);
    builder.objects.push_back(object);
    const Bytes bytes = builder.Build();

    LogCapture log;
    SerializedFile* file;
    EXPECT_EQ(SerializedFile::kDamaged, Open(bytes, file));
    // The message names the full path, which is why Open records it in m_LastPath.
    EXPECT_TRUE(log.Contains("Invalid serialized file version. File: \"" + m_LastPath +
                             "\". Expected version: 5.2.5z1. Actual version: 5.2.5z2."))
        << log.Text();

    // Drops the message of the refused open, so the check for an empty log further down covers the
    // second open and its read.
    log.Clear();
    // The same bytes open once the file is declared a built-in resource, as that option skips the
    // version check.
    ASSERT_EQ(SerializedFile::kOpened, Open(bytes, file, SerializedFile::kReadBuiltinResource));
    TestAsset* read = Produce<TestAsset>();
    file->ReadObject(1, 0, true, *read, nullptr, nullptr);
    ExpectSameAsset(*asset, *read);
    // Objects from a file opened with this option get hide flags 0x3f. The next check shows that
    // they are set without a call to the virtual SetHideFlags.
    EXPECT_EQ(0x3f, read->GetHideFlags());
    EXPECT_EQ(0, read->m_HideFlagOverrideCalls);
    EXPECT_TRUE(log.Lines().empty()) << log.Text();

    // After a line feed only "2" counts.
    builder.versionText = "anything\n2";
    EXPECT_EQ(SerializedFile::kOpened, OpenResult(builder.Build()));
    builder.versionText = "5.2.5z1\n3";
    EXPECT_EQ(SerializedFile::kDamaged, OpenResult(builder.Build()));
}

TEST_F(SerializedFileTests, BuiltinDefaultScriptsBecomeClass218)
{
    // Version 15: the script types list; one in the default resources, one elsewhere.
    FileBuilder builder;
    builder.typeTrees = true;
    builder.externals.push_back({"library/vexel default resources", {0, 0, 0, 0}, 0});
    builder.externals.push_back({"other.assets", {0, 0, 0, 0}, 0});
    // File indexes in references count the externals from 1, as 0 means the file itself. So 1 is
    // the default resources and 2 is other.assets. The path ID is the same in both, which leaves
    // the file as the only difference.
    builder.scripts.push_back({1, 12000});
    builder.scripts.push_back({2, 12000});
    for (int16_t i = 0; i < 2; ++i)
    {
        StoredObject object;
        object.pathID = 1 + i;
        object.typeID = object.classID = 114;
        // Counts from 0 into the scripts list above, unlike the file index inside each of its
        // entries.
        object.scriptTypeIndex = i;
        object.data = Bytes(20, 0);
        builder.objects.push_back(object);
    }
    SerializedFile* file;
    ASSERT_EQ(SerializedFile::kOpened, Open(builder.Build(), file));
    EXPECT_EQ(218, file->GetClassID(1));
    EXPECT_EQ(114, file->GetClassID(2));
    int32_t classID;
    ScriptTypeReference script;
    MemoryLabel label;
    ASSERT_TRUE(file->GetProduceData(1, classID, script, label));
    // An object that became class 218 is produced without a script, so no reference is handed out
    // although its entry in the file names one.
    EXPECT_EQ(-1, script.fileIndex);
    EXPECT_EQ(kMemBaseObject, label);
    ASSERT_TRUE(file->GetProduceData(2, classID, script, label));
    EXPECT_EQ(2, script.fileIndex);
    EXPECT_EQ(12000, script.pathID);
    ASSERT_EQ(2, file->GetExternalCount());
    // GetExternal counts from 0: this is the external that script references call 2.
    EXPECT_EQ("other.assets", file->GetExternal(1).pathName);
}

TEST_F(SerializedFileTests, OldFilesTakeTheScriptReferenceFromTheStoredTree)
{
    // m_GameObject (12 bytes), m_Enabled (1 byte, aligned after), m_Script: the reference at 16.
    TypeTree tree;
    // The tree is put together by hand because no class in these tests has this layout. The reader
    // uses it to work out where the script reference lies in each object's data.
    tree.SetType(tree.Root(), "CodeBehaviour");
    tree.SetName(tree.Root(), "Base");
    struct Field
    {
        const char* name;
        const char* type;
        int32_t size;
        uint32_t meta;
    };
    for (const Field& field :
         {Field{"m_GameObject", "PPtr<GameObject>", 12, 0}, Field{"m_Enabled", "UInt8", 1, kMetaAlignAfter},
          Field{"m_Script", "PPtr<CodeScript>", 8, 0}})
    {
        TypeTreeIterator child = tree.AddChildNode(tree.Root());
        tree.SetType(child, field.type);
        tree.SetName(child, field.name);
        tree.GetNode(child).m_ByteSize = field.size;
        tree.GetNode(child).m_MetaFlag = field.meta;
    }
    auto behaviourData = [](int32_t fileIndex, int32_t pathID, bool bigEndian)
    {
        // 16 bytes for the two fields and their padding, then a 4-byte file index at 16 and a
        // 4-byte path ID at 20.
        Bytes data(24, 0);
        // The values are reversed directly, as the remaining bytes are zero and read the same in
        // either order.
        if (bigEndian)
        {
            fileIndex = (int32_t)__builtin_bswap32((uint32_t)fileIndex);
            pathID = (int32_t)__builtin_bswap32((uint32_t)pathID);
        }
        std::memcpy(&data[16], &fileIndex, 4);
        std::memcpy(&data[20], &pathID, 4);
        return data;
    };
    for (int32_t version : {9, 10})
    {
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE(std::to_string(version) + (bigEndian ? " big-endian" : ""));
            FileBuilder builder;
            builder.version = version;
            builder.bigEndian = bigEndian;
            builder.types.push_back({114, &tree});
            builder.externals.push_back({"library/vexel default resources", {0, 0, 0, 0}, 0});
            // The path says nothing about the default resources here, so this entry can be
            // recognised only by its GUID.
            builder.externals.push_back({"elsewhere", {0, 0, 14, 0}, 0});
            builder.externals.push_back({"third", {0, 0, 0, 0}, 0});
            // The first two point into the default resources, one through each kind of external.
            // The last two are identical and point elsewhere, so four objects give three different
            // references.
            const int32_t references[4][2] = {{1, 12000}, {2, 12000}, {3, 12000}, {3, 12000}};
            for (int32_t i = 0; i < 4; ++i)
            {
                StoredObject object;
                object.pathID = 10 + i;
                object.typeID = object.classID = 114;
                object.data = behaviourData(references[i][0], references[i][1], bigEndian);
                builder.objects.push_back(object);
            }
            SerializedFile* file;
            ASSERT_EQ(SerializedFile::kOpened, Open(builder.Build(), file));
            // By path, and by the default resources' GUID.
            EXPECT_EQ(218, file->GetClassID(10));
            EXPECT_EQ(218, file->GetClassID(11));
            EXPECT_EQ(114, file->GetClassID(12));
            // The same reference is listed once.
            ASSERT_EQ(3u, file->GetScriptTypes().size());
            // Both objects must share the one entry that was kept, so their indexes are equal.
            EXPECT_EQ(file->GetObjects()[2].scriptTypeIndex, file->GetObjects()[3].scriptTypeIndex);
            EXPECT_EQ(3, file->GetScriptTypes()[(size_t)file->GetObjects()[2].scriptTypeIndex].fileIndex);
        }
    }

    // No m_Script before a variable-sized field: the file is refused with a message.
    TypeTree variable = tree;
    // Node 1 is m_GameObject, the first child of the root. With a size of -1 the position of
    // everything after it, m_Script included, cannot be computed from the tree alone. The copy
    // leaves the tree used above intact.
    variable.GetNode(TypeTreeIterator(&variable, 1)).m_ByteSize = -1;
    FileBuilder builder;
    builder.version = 9;
    builder.types.push_back({114, &variable});
    StoredObject object;
    object.pathID = 1;
    object.typeID = object.classID = 114;
    object.data = behaviourData(1, 1, false);
    builder.objects.push_back(object);
    LogCapture log;
    EXPECT_EQ(SerializedFile::kDamaged, OpenResult(builder.Build()));
    EXPECT_TRUE(log.Contains("Script extraction failure"));
}

TEST_F(SerializedFileTests, StoredTreeDecidesBetweenPlainAndMatchingReader)
{
    TestAsset* asset = MakeAsset(11);
    TypeTree current = AssetTree(*asset);

    // Equal tree: the plain reader, and the type is compared once.
    {
        FileBuilder builder;
        builder.typeTrees = true;
        builder.types.push_back({TestAsset::kClassID, &current});
        StoredObject object;
        object.pathID = 1;
        object.typeID = object.classID = TestAsset::kClassID;
        object.data = AssetBytes(*asset);
        builder.objects.push_back(object);
        SerializedFile* file;
        ASSERT_EQ(SerializedFile::kOpened, Open(builder.Build(), file));
        TestAsset* read = Produce<TestAsset>();
        TypeTree* stored = nullptr;
        // Preset to true, so the false expected below must have been written by the read.
        bool safe = true;
        file->ReadObject(1, 0, true, *read, &stored, &safe);
        EXPECT_FALSE(safe);
        ASSERT_NE(nullptr, stored);
        // The result of the comparison is stored in the type's record, where reads of further
        // objects of the class can find it.
        EXPECT_EQ(SerializedTypeRecord::kEqual, file->GetTypeRecord(TestAsset::kClassID).compareState);
        ExpectSameAsset(*asset, *read);
    }

    // An older layout: the matching reader, after the object was reset.
    {
        OldAsset old;
        old.m_Name = "old name";
        old.m_Value = 1234;
        TypeTree oldTree;
        TransferTest::BuildTree(old, oldTree);
        FileBuilder builder;
        builder.typeTrees = true;
        builder.types.push_back({TestAsset::kClassID, &oldTree});
        StoredObject object;
        object.pathID = 1;
        object.typeID = object.classID = TestAsset::kClassID;
        object.data =
            TransferTest::WriteWith(0, [&](SequentialBinaryWriter& writer) { old.Transfer(writer); });
        builder.objects.push_back(object);
        SerializedFile* file;
        ASSERT_EQ(SerializedFile::kOpened, Open(builder.Build(), file));
        TestAsset* read = Produce<TestAsset>();
        // Neither 0 nor 77, so the 77 expected after the read can come only from a Reset inside
        // ReadObject.
        read->m_Extra = 5;
        bool safe = false;
        LogCapture log;
        file->ReadObject(1, 0, true, *read, nullptr, &safe);
        EXPECT_TRUE(safe);
        EXPECT_EQ(SerializedTypeRecord::kDifferent, file->GetTypeRecord(TestAsset::kClassID).compareState);
        EXPECT_EQ(1234, read->m_Value);
        EXPECT_STREQ("old name", read->GetName());
        EXPECT_EQ(77, read->m_Extra); // from Reset: the old layout has no such field
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }
}

TEST_F(SerializedFileTests, AFailedReadIsReportedByEveryReader)
{
    // Several cache blocks long, so a truncation cuts blocks that were not read yet.
    TestAsset* asset = MakeAsset(5, std::string(30000, 't').c_str());
    TypeTree current = AssetTree(*asset);
    OldAsset old;
    old.m_Name = std::string(30000, 'n').c_str();
    old.m_Value = 6;
    TypeTree oldTree;
    TransferTest::BuildTree(old, oldTree);
    // Holds a long name as well, so the matching reader also has to go through several cache
    // blocks.
    const Bytes oldData =
        TransferTest::WriteWith(0, [&](SequentialBinaryWriter& writer) { old.Transfer(writer); });

    enum Damage
    {
        kIntact,
        // The stored length of the name (the first field in every layout) is refused.
        kRefusedLength,
        // The file loses its data after it was opened.
        kTruncatedAfterOpen,
    };
    // The reader is not chosen directly but follows from how the file is built: native order
    // without trees gives the plain one, big-endian the swapped one, and a stored tree of the
    // older layout the matching one.
    enum ReaderKind
    {
        kPlain,
        kSwapped,
        kMatching,
    };
    struct Case
    {
        const char* name;
        ReaderKind reader;
        Damage damage;
    };
    // Each reader meets each kind of damage. The intact cases prove that a failure comes from the
    // damage and not from the setup.
    const Case cases[] = {
        {"plain intact", kPlain, kIntact},
        {"plain refused length", kPlain, kRefusedLength},
        {"plain truncated", kPlain, kTruncatedAfterOpen},
        {"swapped intact", kSwapped, kIntact},
        {"swapped refused length", kSwapped, kRefusedLength},
        {"swapped truncated", kSwapped, kTruncatedAfterOpen},
        {"matching intact", kMatching, kIntact},
        {"matching refused length", kMatching, kRefusedLength},
        {"matching truncated", kMatching, kTruncatedAfterOpen},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        FileBuilder builder;
        builder.typeTrees = test.reader == kMatching;
        builder.bigEndian = test.reader == kSwapped;
        // The current tree is listed for the plain and swapped cases too, but with typeTrees off
        // the file does not store it, so no comparison takes place.
        builder.types.push_back({TestAsset::kClassID, test.reader == kMatching ? &oldTree : &current});
        StoredObject object;
        object.pathID = 1;
        object.typeID = object.classID = TestAsset::kClassID;
        // The matching case needs data that really is in the older layout, since the reader walks
        // it by the stored tree.
        object.data = test.reader == kMatching  ? oldData
                      : test.reader == kSwapped ? TransferTest::SwapStream(AssetBytes(*asset), current)
                                                : AssetBytes(*asset);
        if (test.damage == kRefusedLength)
        {
            // The array holds 0x7fffffff with the highest byte first. A swapped file takes it as
            // it stands, while the others take it backwards as ff ff ff 7f, so every reader sees
            // the same huge positive length.
            const uint8_t length[4] = {0x7f, 0xff, 0xff, 0xff};
            for (int i = 0; i < 4; ++i)
                object.data[(size_t)i] = length[test.reader == kSwapped ? i : 3 - i];
        }
        builder.objects.push_back(object);
        const Bytes bytes = builder.Build();
        SerializedFile* file;
        ASSERT_EQ(SerializedFile::kOpened, Open(bytes, file));
        // The shorter bytes go to the same path that Open has just used, which works because no
        // file was added since and m_Files.size() still gives that number. Half of the object's
        // data is cut off at the end, while the file object keeps the metadata it parsed from the
        // full file.
        if (test.damage == kTruncatedAfterOpen)
            Store(Bytes(bytes.begin(), bytes.end() - (long)object.data.size() / 2),
                  "test" + std::to_string(m_Files.size()) + ".assets");
        // Started after the open, so whatever it holds comes from the read.
        LogCapture log;
        TestAsset* read = Produce<TestAsset>();
        const bool result = file->ReadObject(1, 0, true, *read, nullptr, nullptr);
        EXPECT_EQ(result, test.damage == kIntact) << log.Text();
        if (test.damage == kIntact)
            EXPECT_TRUE(log.Lines().empty()) << log.Text();
        else
            EXPECT_FALSE(log.Lines().empty());
    }
    // A path ID the file does not hold reads nothing.
    SerializedFile* file;
    ASSERT_EQ(SerializedFile::kOpened, Open(OneAssetFile(15, *asset), file));
    // The file holds only path ID 1, the default of OneAssetFile.
    EXPECT_FALSE(file->ReadObject(2, 0, true, *Produce<TestAsset>(), nullptr, nullptr));
}

TEST_F(SerializedFileTests, BigEndianFilesUseTheSwappedReader)
{
    TestAsset* asset = MakeAsset(0x01020304, "swapped");
    TypeTree tree = AssetTree(*asset);
    // Both rounds list the same tree, but only the second stores it. The swapped reader must be
    // taken either way: an equal stored tree must not lead to the matching reader, which would
    // turn the flag true.
    for (bool withTree : {false, true})
    {
        FileBuilder builder;
        builder.bigEndian = true;
        builder.typeTrees = withTree;
        builder.types.push_back({TestAsset::kClassID, &tree});
        StoredObject object;
        object.pathID = 7;
        object.typeID = object.classID = TestAsset::kClassID;
        // The asset's text is seven characters long, so the swap also has to step over padding
        // correctly.
        object.data = TransferTest::SwapStream(AssetBytes(*asset), tree);
        builder.objects.push_back(object);
        SerializedFile* file;
        LogCapture log;
        ASSERT_EQ(SerializedFile::kOpened, Open(builder.Build(), file));
        EXPECT_TRUE(file->IsSwapped());
        TestAsset* read = Produce<TestAsset>();
        bool safe = true;
        file->ReadObject(7, 0, true, *read, nullptr, &safe);
        EXPECT_FALSE(safe);
        ExpectSameAsset(*asset, *read);
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }
}

TEST_F(SerializedFileTests, LayoutMismatchIsReportedAndTheLoadGoesOn)
{
    TestAsset* asset = MakeAsset(9);
    Bytes data = AssetBytes(*asset);
    data.insert(data.end(), 8, 0); // more than the class reads
    FileBuilder builder;
    StoredObject object;
    object.pathID = 1;
    object.typeID = object.classID = TestAsset::kClassID;
    object.data = data;
    builder.objects.push_back(object);
    SerializedFile* file;
    ASSERT_EQ(SerializedFile::kOpened, Open(builder.Build(), file));
    LogCapture log;
    TestAsset* read = Produce<TestAsset>();
    file->ReadObject(1, 0, true, *read, nullptr, nullptr);
    ExpectSameAsset(*asset, *read);
    // The class reads everything except the 8 added bytes, so the count read is the size minus 8
    // and the count expected is the full size. The fields were compared first to show that the
    // object is usable in spite of the message.
    EXPECT_TRUE(log.Contains(
        std::string("Mismatched serialization in the builtin class 'TextAsset'. (Read ") +
        std::to_string(data.size() - 8) + " bytes but expected " + std::to_string(data.size()) + " bytes)"))
        << log.Text();
}

TEST_F(SerializedFileTests, BehaviourMismatchNamesItsScriptWhenLoaded)
{
    FileBuilder builder;
    StoredObject object;
    object.pathID = 1;
    object.typeID = object.classID = TestBehaviour::kClassID;
    // Three words where TestBehaviour reads one, which gives the "Read 4 bytes but expected 12".
    object.data = Bytes(12, 0);
    builder.objects.push_back(object);
    SerializedFile* file;
    ASSERT_EQ(SerializedFile::kOpened, Open(builder.Build(), file));
    // The end shared by both messages. Only the part in brackets before it depends on whether the
    // script's name can be found.
    const std::string rest =
        ") has a different serialization layout when loading. (Read 4 bytes but expected 12 "
        "bytes)\nDid you #ifdef VEXEL_EDITOR a section of your serialized properties in any of "
        "your scripts?";
    LogCapture log;
    file->ReadObject(1, 0, true, *Produce<TestBehaviour>(), nullptr, nullptr);
    EXPECT_TRUE(log.Contains("A script behaviour (script unknown or not yet loaded" + rest)) << log.Text();

    log.Clear();
    // Zeroed first, so every hook but the one set next is null.
    SerializeScriptHooks hooks = {};
    hooks.getScriptClassNameOfBehaviour = &NameOfLoadedScript;
    SetSerializeScriptHooks(&hooks);
    file->ReadObject(1, 0, true, *Produce<TestBehaviour>(), nullptr, nullptr);
    // The hooks live on this test's stack, so the pointer to them must be withdrawn before the
    // test returns.
    SetSerializeScriptHooks(nullptr);
    EXPECT_TRUE(log.Contains("A script behaviour (probably Game.Player?" + rest)) << log.Text();
}

TEST_F(SerializedFileTests, OnlyProducibleClassesAreListedAndSideFilesAreTaken)
{
    TestAsset* asset = MakeAsset(6);
    FileBuilder builder;
    builder.typeTrees = true;
    // Class 17 is not registered by this fixture and so cannot be produced. The test asset beside
    // it shows that only the unknown class is left out of the list.
    for (int32_t classID : {17, TestAsset::kClassID})
    {
        StoredObject object;
        // The class ID doubles as the path ID, which lets the checks below look objects up by
        // class.
        object.pathID = classID;
        object.typeID = object.classID = classID;
        object.data = AssetBytes(*asset);
        builder.objects.push_back(object);
    }
    const std::string path = Store(builder.Build(), "side.assets");
    Store(Bytes{1, 2, 3, 4, 5}, "side.assets.res");
    Store(Bytes{9, 9}, "side.assets.resS");

    ResourceImageGroup images;
    // Side files are found by adding an ending to the path: .res for resource data and .resS for
    // streaming data. No file for GPU data was stored, so its slot stays null.
    OpenResourceImages(path.c_str(), images);
    EXPECT_EQ(nullptr, images.images[ResourceImage::kGPUData]);
    ASSERT_NE(nullptr, images.images[ResourceImage::kResourceData]);
    ASSERT_NE(nullptr, images.images[ResourceImage::kStreamingData]);
    EXPECT_TRUE(images.images[ResourceImage::kResourceData]->IsLoaded());
    // The whole .res file of five bytes was loaded into memory.
    EXPECT_EQ(5u, images.images[ResourceImage::kResourceData]->GetCacheImage().m_Size);
    // Streaming data stays on disk: only its path is kept.
    EXPECT_FALSE(images.images[ResourceImage::kStreamingData]->IsLoaded());
    EXPECT_STREQ((path + ".resS").c_str(), images.images[ResourceImage::kStreamingData]->GetPath().c_str());

    SerializedFile* file = SerializedFile::Create();
    m_Files.push_back(file);
    ASSERT_EQ(SerializedFile::kOpened,
              file->InitializeRead(path.c_str(), images, kFileCacheBlockSize, 0, 0, -1));
    // The file owns them now.
    EXPECT_EQ(nullptr, images.images[ResourceImage::kResourceData]);
    dynamic_array<int64_t> ids(kMemTempAlloc);
    file->GetAllFileIDs(ids);
    ASSERT_EQ(1u, ids.size());
    EXPECT_EQ(TestAsset::kClassID, ids[0]);
    // Leaving an object out of the list does not remove it: the entry can still be asked for by
    // its path ID.
    EXPECT_TRUE(file->IsAvailable(17));
    TestAsset* read = Produce<TestAsset>();
    file->ReadObject(TestAsset::kClassID, 0, true, *read, nullptr, nullptr);
    ExpectSameAsset(*asset, *read);
}

TEST_F(SerializedFileTests, DamagedFilesAreRefusedCleanly)
{
    TestAsset* first = MakeAsset(1);
    TestAsset* second = MakeAsset(2);
    // The damaged files start from the output of our own writer, so objects, an external and
    // stored types are all there to be cut or overwritten.
    SerializedFileWriter writer;
    ASSERT_TRUE(writer.AddObject(*first, 1));
    ASSERT_TRUE(writer.AddObject(*second, 2));
    FileIdentifier external;
    external.pathName = "other.assets";
    writer.AddExternal(external);
    dynamic_array<uint8_t> written(kMemSerialization);
    ASSERT_TRUE(writer.WriteToMemory(written));
    const Bytes valid(written.begin(), written.end());

    LogCapture log;
    // Every shorter file: the header's file size no longer fits, or (patched) the metadata ends early.
    for (size_t length = 0; length < valid.size(); ++length)
    {
        Bytes cut(valid.begin(), valid.begin() + length);
        EXPECT_EQ(SerializedFile::kDamaged, OpenResult(cut)) << length;
        // The patches below write into the header, so it must be there in full.
        if (length >= 20)
        {
            // The header made to agree with the shorter file: the metadata or the data ends early.
            FileBuilder::BigEndian(cut, 4, (uint32_t)length);
            // The metadata follows the header directly, so at most length - 20 bytes of it are
            // left. With a length of 50 that is 30, or the real size if that is smaller.
            FileBuilder::BigEndian(cut, 0, (uint32_t)std::min<size_t>(length - 20, MetadataSize(valid)));
            SerializedFile* file;
            // Both outcomes are allowed here. A file that does open must hold no object that
            // reaches past its end.
            if (Open(cut, file) == SerializedFile::kOpened)
            {
                for (const SerializedObjectEntry& entry : file->GetObjects())
                    EXPECT_LE((uint64_t)entry.byteStart + entry.byteSize, (uint64_t)length);
            }
        }
    }
    // Counts that cannot be right, at every word of the metadata.
    const uint32_t metadataEnd = 20 + MetadataSize(valid);
    // The largest signed number, all bits set (-1 when signed), and 65536, which is small enough
    // to get past a plain sign or overflow check but still more than this file can hold.
    for (uint32_t value : {0x7fffffffu, 0xffffffffu, 0x10000u})
    {
        // Moves on one byte at a time, so every field is hit whether or not it is aligned. That is
        // also why the value is copied with memcpy.
        for (size_t at = 20; at + 4 <= metadataEnd; ++at)
        {
            Bytes bytes = valid;
            std::memcpy(&bytes[at], &value, 4);
            SerializedFile* file;
            // A refusal is a good answer. Where the changed bytes did no visible harm, every
            // listed object is read as well. What the reads give is not checked, only that they
            // return.
            if (Open(bytes, file) != SerializedFile::kOpened)
                continue;
            dynamic_array<int64_t> ids(kMemTempAlloc);
            file->GetAllFileIDs(ids);
            for (int64_t id : ids)
            {
                // The class ID comes from the damaged file, so there may be no such class and the
                // result may be null.
                Object* object = ProduceObject(file->GetClassID(id), 0, kMemBaseObject, kCreateObjectDefault);
                if (object != nullptr)
                    file->ReadObject(id, 0, true, *object, nullptr, nullptr);
            }
        }
    }
}

TEST_F(SerializedFileTests, TextsCutByTheEndOfTheMetadataEndThere)
{
    // One external "x"; the metadata is cut by some bytes of its path text and the final text.
    struct Case
    {
        int32_t version;
        size_t cut;
        const char* path;
    };
    // The metadata ends with "x", its terminator and the terminator of the empty final text, three
    // bytes in all. Cutting 3 leaves an empty path, while cutting 2 leaves the "x" without its
    // terminator, and the text must then stop at the end of the metadata.
    const Case cases[] = {{5, 3, ""}, {5, 2, "x"}, {6, 3, ""}, {8, 3, ""}, {15, 3, ""}, {15, 2, "x"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " cut " << c.cut);
        FileBuilder builder;
        builder.version = c.version;
        builder.externals.push_back(StoredExternal{"x", {1, 2, 3, 4}, 3});
        Bytes bytes = builder.Build();
        // Taken before the file is shortened, as the new size is worked out from it below.
        const uint32_t metadataSize = MetadataSize(bytes);
        // From version 9 on the metadata is at the front, so no bytes are removed there: lowering
        // the size in the header is enough to make the metadata end early. Before that, the file
        // itself has to shrink and its size in the header has to follow.
        if (c.version < 9)
        {
            // The metadata is the end of the file.
            bytes.resize(bytes.size() - c.cut);
            FileBuilder::BigEndian(bytes, 4, (uint32_t)bytes.size());
        }
        FileBuilder::BigEndian(bytes, 0, metadataSize - (uint32_t)c.cut);
        SerializedFile* file;
        ASSERT_EQ(SerializedFile::kOpened, Open(bytes, file));
        ASSERT_EQ(1, file->GetExternalCount());
        EXPECT_EQ(c.path, file->GetExternal(0).pathName);
        // Type and GUID stand before the path, so the cut must leave them whole.
        EXPECT_EQ(3, file->GetExternal(0).type);
        EXPECT_TRUE(file->GetExternal(0).guid == GUID(1, 2, 3, 4));
    }
}

TEST_F(SerializedFileTests, WriterFilesReadBackWithTheirReferences)
{
    LocalIDManager manager;
    ObjectTests::ScopedPersistentManager scoped(&manager);

    TestAsset* first = MakeAsset(100, "first");
    TestAsset* second = MakeAsset(200, "second");
    TestAsset* third = MakeAsset(300, "third");
    // Never added to the writer. It stands for an object of another file and is known to the
    // writer only through MapExternalObject.
    TestAsset* outside = MakeAsset(400);
    first->m_Ref = second;
    second->m_Ref = outside;
    // The tag manager and the player settings bring two real classes into the file, whose data is
    // more varied than that of the test asset.
    TagManager* tags = Produce<TagManager>();
    tags->Reset();
    dynamic_array<core::string> tagNames(kMemTempAlloc);
    tagNames.push_back(core::string("Enemy"));
    tags->ApplyLoadedTags(tagNames);
    PlayerSettings* player = Produce<PlayerSettings>();
    player->Reset();

    // The same objects are written in both rounds by a new writer, so the two files differ only in
    // whether they carry type trees.
    for (bool typeTrees : {true, false})
    {
        SCOPED_TRACE(typeTrees);
        SerializedFileWriter writer(typeTrees);
        FileIdentifier external;
        external.pathName = "sharedassets0.assets";
        external.guid = GUID(1, 2, 3, 4);
        external.type = 2;
        // The first external gets index 1, because 0 in a reference means the file itself. The
        // mapping below uses that index.
        EXPECT_EQ(1, writer.AddExternal(external));
        writer.MapExternalObject(outside->GetInstanceID(), 1, 33);
        // Added out of order: the table is sorted by path ID.
        ASSERT_TRUE(writer.AddObject(*second, 20));
        ASSERT_TRUE(writer.AddObject(*first, 10));
        ASSERT_TRUE(writer.AddObject(*tags, 5));
        ASSERT_TRUE(writer.AddObject(*player, 7));
        // A path ID already in use and the null ID 0 are refused. The count of four further down
        // shows that neither attempt left an entry.
        EXPECT_FALSE(writer.AddObject(*third, 10));
        EXPECT_FALSE(writer.AddObject(*third, 0));
        // A path of its own: the read thread may keep the first file open.
        const std::string path = m_Folder.Join(typeTrees ? "trees.assets" : "plain.assets");
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));

        SerializedFile* file = SerializedFile::Create();
        m_Files.push_back(file);
        ResourceImageGroup images;
        LogCapture log;
        ASSERT_EQ(SerializedFile::kOpened,
                  file->InitializeRead(path.c_str(), images, kFileCacheBlockSize, 0, 0, -1));
        EXPECT_EQ(15, file->GetFormatVersion());
        EXPECT_EQ(typeTrees, file->HasTypeTrees());
        EXPECT_EQ("5.2.5z1", file->GetVersionText());
        EXPECT_EQ(9, file->GetBuildTarget());
        ASSERT_EQ(1, file->GetExternalCount());
        EXPECT_EQ("sharedassets0.assets", file->GetExternal(0).pathName);
        EXPECT_EQ(GUID(1, 2, 3, 4), file->GetExternal(0).guid);
        EXPECT_EQ(2, file->GetExternal(0).type);
        dynamic_array<int64_t> ids(kMemTempAlloc);
        file->GetAllFileIDs(ids);
        ASSERT_EQ(4u, ids.size());
        EXPECT_EQ(5, ids[0]);
        EXPECT_EQ(7, ids[1]);
        EXPECT_EQ(10, ids[2]);
        EXPECT_EQ(20, ids[3]);
        // The writer starts each object's data at a multiple of 8.
        for (const SerializedObjectEntry& entry : file->GetObjects())
            EXPECT_EQ(0u, entry.byteStart % 8);

        TestAsset* readFirst = Produce<TestAsset>();
        TestAsset* readSecond = Produce<TestAsset>();
        TagManager* readTags = Produce<TagManager>();
        bool safe = true;
        file->ReadObject(10, 0, true, *readFirst, nullptr, &safe);
        EXPECT_FALSE(safe);
        file->ReadObject(20, 0, true, *readSecond, nullptr, nullptr);
        file->ReadObject(5, 0, true, *readTags, nullptr, nullptr);
        ExpectSameAsset(*first, *readFirst);
        ExpectSameAsset(*second, *readSecond);
        // {0, 20} and {1, 33} through the persistent manager.
        EXPECT_EQ(20, readFirst->m_Ref.GetInstanceID());
        EXPECT_EQ(100033, readSecond->m_Ref.GetInstanceID());
        // There is no field-by-field comparison for this class, so both objects are written again
        // and their bytes compared. The player settings are checked in the same way.
        EXPECT_EQ(TransferTest::WriteObject(*tags), TransferTest::WriteObject(*readTags));
        PlayerSettings* readPlayer = Produce<PlayerSettings>();
        file->ReadObject(7, 0, true, *readPlayer, nullptr, nullptr);
        EXPECT_EQ(TransferTest::WriteObject(*player), TransferTest::WriteObject(*readPlayer));
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
    }
}

TEST_F(SerializedFileTests, InMemoryWriteReadAndCopy)
{
    TestAsset* source = MakeAsset(55, "copied");
    TestAsset* destination = Produce<TestAsset>();
    dynamic_array<uint8_t> data(kMemSerialization);
    // The in-memory functions work on the bare object stream, without header or metadata, so the
    // reading side must already know the class.
    WriteObjectToMemory(*source, data, 0);
    EXPECT_FALSE(data.empty());
    ReadObjectFromMemory(*destination, data, 0);
    ExpectSameAsset(*source, *destination);

    LogCapture log;
    // Two missing bytes at the very end are enough for the read to be reported.
    data.resize_uninitialized(data.size() - 2);
    ReadObjectFromMemory(*Produce<TestAsset>(), data, 0);
    EXPECT_TRUE(log.Contains("Error while reading serialized data."));

    // Clears the expected error, so the check for an empty log belongs to the copy alone.
    log.Clear();
    TestAsset* copy = Produce<TestAsset>();
    CopySerialized(*source, *copy);
    ExpectSameAsset(*source, *copy);
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
    // The classes differ here, so the copy is reported instead of reading one layout as the other.
    CopySerialized(*source, *Produce<TagManager>());
    EXPECT_TRUE(log.Contains("Source and Destination Types do not match"));
}
} // namespace SerializedFileTesting
