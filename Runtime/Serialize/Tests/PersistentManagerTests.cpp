// The persistent manager over files written by our own writer: lazy loads and their instance IDs,
// references across files, block loads, path folding, removal, streams, error texts, damaged files,
// loading-thread loads, and the collection of referenced objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/CollectReferencedObjects.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/LoadProgress.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializeScriptHooks.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/Tests/BaseClassRegistration.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

namespace
{
// An asset with a value, a followed reference and a reference that collection does not follow.
class RefAsset : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::TextAsset;
    explicit RefAsset(MemoryLabel label) : NamedObject(label) {}
    // Counts the writer's temporary objects as well as loaded ones, so a test has to reset the
    // counter after its files are written and before the step it measures.
    ~RefAsset() override { ++gDestroyed; }
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode) { return VexelNew<RefAsset>(label, label); }
    // The counter shows how often an object was awakened: 0 while it is merely read and queued, 1
    // after integration, and 2 after a reload from disk.
    void PostLoadAwake(int32_t mode) override
    {
        NamedObject::PostLoadAwake(mode);
        ++m_AwakeCount;
    }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        // The order of the two references matters. Unknown targets are numbered as they are read,
        // so m_Strong takes the lower instance ID and m_Weak the next one, which the lazy load
        // test relies on.
        transfer.Transfer(m_Strong, "m_Strong", kMetaStrongReference);
        transfer.Transfer(m_Weak, "m_Weak");
        // The condition is a compile-time constant, so the statics are touched just by
        // instantiations that read. Writing an asset file therefore leaves the recorded flags
        // alone.
        if constexpr (TransferFunction::IsReading())
        {
            gLastReadFlags = transfer.GetFlags();
            // Stands for a field-transfer routine that dereferences while being read.
            if (gDereferenceWhileReading)
                gDereferencedDuringRead = m_Strong.Get();
        }
    }

    int32_t m_Value = 0;
    PPtr<RefAsset> m_Strong;
    PPtr<RefAsset> m_Weak;
    int32_t m_AwakeCount = 0;

    // These statics outlive a test. SetUp clears the two for dereferencing, while the tests that
    // use gLastReadFlags and gDestroyed set them to zero themselves right before the step they
    // observe.
    static inline bool gDereferenceWhileReading = false;
    static inline RefAsset* gDereferencedDuringRead = nullptr;
    static inline uint32_t gLastReadFlags = 0;
    static inline int32_t gDestroyed = 0;
};
IMPLEMENT_OBJECT_TRANSFERS(RefAsset)

using StoredCodeScript = ObjectTests::TestClass<ClassID::CodeScript, NamedObject, false>;

// A script behaviour over the real Behaviour, whose stored fields the file's data carries.
class CodeBehaviour : public Behaviour
{
public:
    static constexpr int32_t kClassID = ClassID::CodeBehaviour;
    explicit CodeBehaviour(MemoryLabel label) : Behaviour(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<CodeBehaviour>(label, label);
    }
    // Both overrides do nothing, so a loaded behaviour can be awakened without a manager to join
    // or leave.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

// A version-15 file without type trees, made byte by byte: our writer stores no script types.
struct RawObject
{
    int64_t pathID;
    int32_t classID;
    // Position in the file's script list, or -1 for an object without a script.
    int16_t scriptTypeIndex;
    std::vector<uint8_t> data;
};
// Builds the metadata block first because the header in front of it needs its size, and the object
// data last because the data offset depends on the metadata. The header is then filled in over the
// 20 bytes left free.
std::vector<uint8_t> BuildRawFile(const std::vector<RawObject>& objects,
                                  const std::vector<ScriptTypeReference>& scripts)
{
    std::vector<uint8_t> metadata;
    // Appends the value's bytes as they lie in memory, so the metadata has the machine's byte
    // order. The header is written separately through bigEndian.
    auto put = [&](const void* bytes, size_t size)
    {
        const uint8_t* from = static_cast<const uint8_t*>(bytes);
        metadata.insert(metadata.end(), from, from + size);
    };
    auto put32 = [&](int32_t value) { put(&value, 4); };
    // Pads relative to the start of the metadata. As the header in front is 20 bytes, a multiple
    // of four, the positions are aligned within the file as well.
    auto align = [&]
    {
        while (metadata.size() % 4 != 0)
            metadata.push_back(0);
    };
    put(SerializedFile::kVersionText, std::strlen(SerializedFile::kVersionText) + 1);
    put32(SerializedFile::kBuildTarget);
    metadata.push_back(0); // no type trees
    // Each class is listed once, in the order of its first object. Four objects of which two share
    // a class give three entries.
    std::vector<int32_t> classIDs;
    for (const RawObject& object : objects)
    {
        if (std::find(classIDs.begin(), classIDs.end(), object.classID) == classIDs.end())
            classIDs.push_back(object.classID);
    }
    put32((int32_t)classIDs.size());
    for (int32_t classID : classIDs)
    {
        put32(classID);
        metadata.insert(metadata.end(), 16, 0);
    }
    put32((int32_t)objects.size());
    uint32_t start = 0;
    for (const RawObject& object : objects)
    {
        // An object record is 8 + 4 + 4 + 4 + 2 + 2 + 1 = 25 bytes, so the next one would start
        // off a four-byte boundary without this padding. The reader expects the path ID on one.
        align();
        put(&object.pathID, 8);
        const uint32_t size = (uint32_t)object.data.size();
        put(&start, 4);
        put(&size, 4);
        put32(object.classID);
        const uint16_t classID = (uint16_t)object.classID;
        put(&classID, 2);
        put(&object.scriptTypeIndex, 2);
        metadata.push_back(0);
        // Offsets count from the start of the data area and are rounded up to eight, exactly as
        // the padding loop further down places the objects. Sizes 16, 0, 16, 0 give the starts 0,
        // 16, 16 and 32. Change both places together.
        start += (size + 7u) & ~7u;
    }
    put32((int32_t)scripts.size());
    for (const ScriptTypeReference& script : scripts)
    {
        put32(script.fileIndex);
        // The last object record leaves the size at 1 beyond a multiple of four, and the count and
        // file index keep it there, so three zero bytes are needed before the path ID.
        align();
        put(&script.pathID, 8);
    }
    put32(0); // externals
    metadata.push_back(0);

    // Header plus metadata, rounded up to a multiple of 16. With 100 bytes of metadata, 120
    // becomes 128, and the gap stays zero from the vector's initial fill.
    const uint32_t dataOffset = (uint32_t)((20 + metadata.size() + 15) & ~size_t(15));
    std::vector<uint8_t> file(dataOffset, 0);
    auto bigEndian = [&](size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            file[at + (size_t)i] = (uint8_t)(value >> (24 - 8 * i));
    };
    std::copy(metadata.begin(), metadata.end(), file.begin() + 20);
    for (const RawObject& object : objects)
    {
        file.insert(file.end(), object.data.begin(), object.data.end());
        while ((file.size() - dataOffset) % 8 != 0)
            file.push_back(0);
    }
    // Metadata size, file size, format version and data offset, in that order. The file size is
    // known only after the loop above has appended and padded the objects.
    bigEndian(0, (uint32_t)metadata.size());
    bigEndian(4, (uint32_t)file.size());
    bigEndian(8, 15);
    bigEndian(12, dataOffset);
    return file;
}

// One call of the script hook as it arrived. The script pointer is recorded beside its ID because
// the ID can be known while the object does not exist yet.
struct ScriptCall
{
    int32_t behaviourID;
    int32_t scriptID;
    Object* script;
};
// The hook is a lambda without captures, so it needs a place reachable without one to record into.
// The list lives as long as the process, and the test that uses it clears it first.
std::vector<ScriptCall>& ScriptCalls()
{
    static std::vector<ScriptCall> calls;
    return calls;
}

// Describes one stored object by path IDs instead of instance IDs. WriteAssetFile translates the
// references once it has made the runtime objects.
struct StoredAsset
{
    int64_t pathID;
    int32_t value;
    // Path IDs in this file (0 = null), or negative: -n = object n of the first external.
    int64_t strong = 0;
    int64_t weak = 0;
};

// Runs each test against a real file system and persistent manager with files in a temporary
// folder. WriteAssetFile makes the input, IDOf numbers a stored object without loading it, and
// Load dereferences that number, which is what opens the file and reads the object.
class PersistentManagerTest : public ObjectTests::ObjectSystemFixture
{
protected:
    // Only the classes these tests store, with the real bases their stored fields belong to.
    bool RegistersTestClasses() const override { return false; }

    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        // The callbacks are only recorded here, and InitializeClasses afterwards runs them, so
        // every class a test stores must be listed before that call. The file system and the
        // asynchronous reader are created ahead of the persistent manager that reads through them.
        SerializeTests::RegisterNamedObjectClassCallbacks();
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Behaviour, &Behaviour::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(RefAsset::kClassID, &RegisterStoredClasses, nullptr, nullptr, nullptr);
        InitializeClasses();
        RefAsset::gDereferenceWhileReading = false;
        RefAsset::gDereferencedDuringRead = nullptr;
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        ASSERT_NE(GetPersistentManagerIfExists(), nullptr);
        ASSERT_EQ(GetPersistentManagerPtr(), GetPersistentManagerIfExists());
    }

    static void RegisterStoredClasses()
    {
        RegisterClassRTTI(CodeBehaviour::kClassID, ClassID::Behaviour, "CodeBehaviour",
                          (int32_t)sizeof(CodeBehaviour), &CodeBehaviour::Produce, false);
        RegisterClassRTTI(RefAsset::kClassID, NamedObject::kClassID, "TextAsset", (int32_t)sizeof(RefAsset),
                          &RefAsset::Produce, false);
        RegisterClassRTTI(StoredCodeScript::kClassID, NamedObject::kClassID, "CodeScript",
                          (int32_t)sizeof(StoredCodeScript), &StoredCodeScript::Produce, false);
    }

    void TearDown() override
    {
        // The fixture's own teardown comes first, while the persistent manager is still there. The
        // file system goes last because the manager may hold open files until it is cleaned up.
        ObjectSystemFixture::TearDown();
        CleanupClasses();
        CleanupPersistentManager();
        EXPECT_EQ(GetPersistentManagerPtr(), nullptr);
        DestroyFileSystem();
    }

    PersistentManager& Manager() { return GetPersistentManager(); }

    // Writes the objects (made as runtime objects and deleted again) and returns the file's path.
    std::string WriteAssetFile(const std::string& name, const std::vector<StoredAsset>& assets,
                               const std::string& externalPath = "",
                               const std::vector<std::string>& names = {})
    {
        SerializedFileWriter writer(true);
        int32_t external = 0;
        if (!externalPath.empty())
        {
            // The external file is entered by name alone and need not exist, which lets tests
            // refer to a file that is absent or is never registered.
            FileIdentifier identifier;
            identifier.pathName = externalPath.c_str();
            external = writer.AddExternal(identifier);
        }
        // All objects are made before any reference is set, because a reference may point forward:
        // object 1 naming object 2 needs the instance ID of an object later in the list.
        std::vector<RefAsset*> made;
        for (size_t i = 0; i < assets.size(); ++i)
            made.push_back(Produce<RefAsset>());
        // Invented instance IDs for objects of the external file, far below those the few runtime
        // objects made here receive, so the two cannot be confused in the writer's tables.
        int32_t nextForeignID = -500000;
        auto reference = [&](int64_t target) -> int32_t
        {
            if (target == 0)
                return 0;
            if (target > 0)
            {
                for (size_t i = 0; i < assets.size(); ++i)
                {
                    if (assets[i].pathID == target)
                        return made[i]->GetInstanceID();
                }
                return 0;
            }
            // Each external reference takes a new invented ID, even if two name the same object. A
            // target of -7 maps it to path ID 7 of the external file, and the writer stores that
            // location instead of the ID.
            const int32_t id = nextForeignID--;
            writer.MapExternalObject(id, external, -target);
            return id;
        };
        for (size_t i = 0; i < assets.size(); ++i)
        {
            if (i < names.size())
                made[i]->SetName(names[i].c_str());
            made[i]->m_Value = assets[i].value;
            made[i]->m_Strong.SetInstanceID(reference(assets[i].strong));
            made[i]->m_Weak.SetInstanceID(reference(assets[i].weak));
            EXPECT_TRUE(writer.AddObject(*made[i], assets[i].pathID));
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        EXPECT_TRUE(writer.WriteToMemory(bytes));
        // The objects have served once the bytes exist. Deleting them makes sure that whatever a
        // test finds later was loaded from the file.
        for (RefAsset* object : made)
            DeleteObject(object);
        const std::string path = m_Temp.Join(name);
        WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return path;
    }

    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        // Truncation matters when a path is written a second time with fewer bytes: the
        // damaged-file test shortens a file this way while the manager has it open.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    static std::vector<uint8_t> ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void PutBigEndian(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + (size_t)i] = (uint8_t)(value >> (24 - 8 * i));
    }

    // Asks for the instance ID of a stored object and assigns the next free one if it has none.
    // The file is neither opened nor checked, so this also gives IDs for files and objects that do
    // not exist.
    int32_t IDOf(const std::string& path, int64_t pathID)
    {
        return Manager().GetInstanceIDFromPathAndFileID(path.c_str(), pathID);
    }
    static RefAsset* Load(int32_t instanceID) { return PPtr<RefAsset>(instanceID).Get(); }

    TempFolder m_Temp;
};
} // namespace

TEST_F(PersistentManagerTest, ObjectsLoadLazilyWithEvenIDsCountedUpByTwo)
{
    const std::string other = m_Temp.Join("other.assets");
    // Object 1 refers to object 2 of this file and to object 7 of the external one, object 3
    // refers back to object 1. The two references are met in that order when object 1 is read.
    const std::string path =
        WriteAssetFile("three.assets", {{1, 10, 2, -7}, {2, 20, 0, 0}, {3, 30, 1, 0}}, other);
    EXPECT_FALSE(Manager().IsFileOpen(path.c_str()));

    const int32_t first = IDOf(path, 1);
    EXPECT_EQ(first, 2);
    EXPECT_FALSE(Manager().IsFileOpen(path.c_str()));
    EXPECT_EQ(Object::IDToPointer(first), nullptr);

    RefAsset* asset = Load(first);
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(Manager().IsFileOpen(path.c_str()));
    EXPECT_EQ(asset->m_Value, 10);
    EXPECT_TRUE(asset->IsPersistent());
    EXPECT_EQ(asset->m_AwakeCount, 1);
    EXPECT_EQ(Object::IDToPointer(first), asset);
    // Its references got the next IDs in the order they were read; nothing else was loaded.
    EXPECT_EQ(asset->m_Strong.GetInstanceID(), 4);
    EXPECT_EQ(asset->m_Weak.GetInstanceID(), 6);
    EXPECT_EQ(Object::IDToPointer(4), nullptr);
    EXPECT_EQ(IDOf(path, 2), 4);
    // Object 3 has not been mentioned by anything read so far, so it takes the next free ID: 2
    // went to object 1, 4 and 6 to its references, which leaves 8.
    EXPECT_EQ(IDOf(path, 3), 8);
    EXPECT_EQ(IDOf(other, 7), 6);
    EXPECT_EQ(Manager().GetSerializedClassID(8), RefAsset::kClassID);
    EXPECT_TRUE(IsObjectAvailable(8));
    EXPECT_EQ(Manager().GetSerializedClassID(6), -1) << "the external file does not exist";
    // No file is being written: references are not made file-relative.
    LocalSerializedObjectIdentifier local{5, 5};
    // The identifier starts at 5 and 5, so the zeros expected below show that the call overwrites
    // it even when it has nothing to translate.
    Manager().InstanceIDToLocalIdentifier(first, local);
    EXPECT_EQ(local.fileID, 0);
    EXPECT_EQ(local.pathID, 0);
    // No file is being read: a local reference resolves to nothing.
    int32_t resolved = -1;
    Manager().LocalIdentifierToInstanceID(LocalSerializedObjectIdentifier{0, 3}, resolved);
    EXPECT_EQ(resolved, 0);

    RefAsset* third = Load(8);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_Value, 30);
    // Object 1 already has an ID, so reading the back reference finds it in the map and no new
    // number is used up.
    EXPECT_EQ(third->m_Strong.GetInstanceID(), first);
    // Loading twice gives the same object.
    EXPECT_EQ(Load(8), third);
    EXPECT_EQ(third->m_AwakeCount, 1);
    EXPECT_EQ(Manager().GetThreadedObjectCount(), 0u);

    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<int32_t> classIDs(kMemTempAlloc);
    ASSERT_TRUE(Manager().GetPersistentObjectsOfFile(path.c_str(), pathIDs, &classIDs));
    EXPECT_EQ(std::vector<int64_t>(pathIDs.begin(), pathIDs.end()), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(classIDs.begin(), classIDs.end()),
              (std::vector<int32_t>(3, RefAsset::kClassID)));
}

TEST_F(PersistentManagerTest, CrossFileReferenceLoadsTheOtherFileOnDereference)
{
    const std::string pathB = WriteAssetFile("b.assets", {{5, 55}});
    // The target -5 is path ID 5 of the external file, here the one just written as b.assets.
    const std::string pathA = WriteAssetFile("a.assets", {{1, 11, -5}}, pathB);
    RefAsset* a = Load(IDOf(pathA, 1));
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(Manager().IsFileOpen(pathB.c_str()));
    // The conversion from PPtr to a plain pointer is the dereference. Reading object 1 merely
    // numbered the target, and this line is what opens the second file and loads from it.
    RefAsset* b = a->m_Strong;
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(Manager().IsFileOpen(pathB.c_str()));
    EXPECT_EQ(b->m_Value, 55);
    EXPECT_EQ(b->GetInstanceID(), IDOf(pathB, 5));
    SerializedObjectIdentifier identifier;
    ASSERT_TRUE(Manager().InstanceIDToSerializedObjectIdentifier(b->GetInstanceID(), identifier));
    EXPECT_EQ(identifier.pathID, 5);
    EXPECT_EQ(Manager().PathIDToPathName(identifier.fileIndex), core::string(pathB.c_str()));
}

TEST_F(PersistentManagerTest, BlockLoadTakesFreshIDsFromTheHighest)
{
    std::vector<StoredAsset> assets;
    // A ring: each object refers to the next and the seventh to the first, so every reference has
    // its target within the block.
    for (int64_t pathID = 1; pathID <= 7; ++pathID)
        assets.push_back({pathID, (int32_t)pathID * 100, pathID == 7 ? 1 : pathID + 1});
    const std::string path = WriteAssetFile("scene.level", assets);
    Manager().SetMinimumInstanceIDs();
    // After the minimum is raised the numbering continues from 10000, and 5000 new IDs in steps of
    // two bring it to exactly 20000. The odd-looking file name needs no file behind it.
    for (int32_t i = 0; i < 5000; ++i)
        IDOf("filler", i + 1);
    ASSERT_EQ(Manager().GetHighestInstanceID(), 20000);

    LoadProgress progress;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    // The flag set to true asks for a block: the file's objects get a run of new IDs calculated
    // from their path IDs, independent of any ordinary IDs for the same locations.
    ASSERT_EQ(Manager().LoadFileCompletelyThreaded(path.c_str(), nullptr, &ids, -1, true, progress), 0);
    ASSERT_EQ(ids.size(), 7u);
    // The block starts at 20002, two above the highest ID, and an object's ID is that base plus
    // twice its path ID. Path ID 1 gives 20004 and path ID 7 gives 20016, while 20002 belongs to
    // path ID 0, which this file lacks.
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(ids[(size_t)i], 20002 + 2 * (i + 1));
    EXPECT_EQ(Manager().GetHighestInstanceID(), 20016);
    EXPECT_EQ(progress.totalItems, 7);
    EXPECT_EQ(progress.doneItems, 7);
    SerializedObjectIdentifier identifier;
    // The block's mapping ends with the load, so its IDs no longer lead back to a place in the
    // file. That is also why the objects count as not persistent below.
    EXPECT_FALSE(Manager().InstanceIDToSerializedObjectIdentifier(20004, identifier));

    Manager().IntegrateAllThreadedObjects();
    RefAsset* second = dynamic_pptr_cast<RefAsset>(Object::IDToPointer(20006));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_Value, 200);
    EXPECT_FALSE(second->IsPersistent());
    // References inside the block resolve to block IDs.
    EXPECT_EQ(second->m_Strong.GetInstanceID(), 20008);
    // The next ordinary ID follows the block.
    EXPECT_EQ(IDOf(path, 1), 20018);
}

TEST_F(PersistentManagerTest, BlockIDsThatWouldPassTheLargestIDAreRefused)
{
    // A block reserves room up to the highest path ID, not for the number of objects. Two objects
    // with a path ID of 2^40 would need IDs around 2^41, well past 32 bits.
    const std::string path = WriteAssetFile("huge.level", {{1, 1}, {(int64_t)1 << 40, 2}});
    LogCapture log;
    LoadProgress progress;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    EXPECT_EQ(Manager().LoadFileCompletelyThreaded(path.c_str(), nullptr, &ids, -1, true, progress), 1);
    EXPECT_TRUE(log.Contains("as a block"));
    EXPECT_EQ(Manager().GetThreadedObjectCount(), 0u);
    // The refusal happens before anything is reserved, so numbering still starts from the
    // beginning for the ordinary load that follows.
    EXPECT_EQ(Manager().GetHighestInstanceID(), 0);
    // Without a block the same file loads with ordinary IDs.
    RefAsset* far = Load(IDOf(path, (int64_t)1 << 40));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->m_Value, 2);
}

TEST(PersistentManagerRemapper, CountersNeverWrap)
{
    LogCapture log;
    Remapper remapper;
    // The largest ID is 2147483647. Starting from 2147483644, one step of two gives 2147483646,
    // and the next would be 2147483648, which no longer fits, so the second request gets 0.
    remapper.RaiseHighestInstanceID(std::numeric_limits<int32_t>::max() - 3);
    EXPECT_EQ(remapper.GetOrAllocateInstanceID({0, 1}), std::numeric_limits<int32_t>::max() - 1);
    EXPECT_EQ(remapper.GetOrAllocateInstanceID({0, 2}), 0);
    EXPECT_TRUE(log.Contains("run out of instance IDs"));
    // Running out affects new locations only: one that was numbered before keeps its ID.
    EXPECT_EQ(remapper.GetOrAllocateInstanceID({0, 1}), std::numeric_limits<int32_t>::max() - 1);

    Remapper blocks;
    int32_t base = -1;
    // Both an enormous and a negative highest path ID are turned down, and a refused block leaves
    // no trace in the state or the highest ID.
    EXPECT_FALSE(blocks.BeginBlock(0, std::numeric_limits<int64_t>::max(), base));
    EXPECT_FALSE(blocks.BeginBlock(0, -1, base));
    EXPECT_FALSE(blocks.IsBlockActive());
    EXPECT_EQ(blocks.GetHighestInstanceID(), 0);
    // File index 3 with path IDs up to 7. The base is 2, so path ID 7 becomes 2 + 2 * 7 = 16,
    // while 8 and -1 lie outside the declared range and give 0.
    ASSERT_TRUE(blocks.BeginBlock(3, 7, base));
    EXPECT_EQ(base, 2);
    EXPECT_EQ(blocks.GetBlockInstanceID(3, 7), 16);
    EXPECT_EQ(blocks.GetBlockInstanceID(3, 8), 0);
    EXPECT_EQ(blocks.GetBlockInstanceID(3, -1), 0);
    // Path IDs from damaged data whose doubling does not fit 64 bits.
    EXPECT_EQ(blocks.GetBlockInstanceID(3, std::numeric_limits<int64_t>::max() / 2 + 1), 0);
    EXPECT_EQ(blocks.GetBlockInstanceID(3, std::numeric_limits<int64_t>::max()), 0);
    SerializedObjectIdentifier identifier;
    // The way back: (6 - 2) / 2 is path ID 2 in file 3. It works while the block is active, and
    // after EndBlock the same ID is unknown.
    ASSERT_TRUE(blocks.InstanceIDToSerializedObjectIdentifier(6, identifier));
    EXPECT_EQ(identifier.fileIndex, 3);
    EXPECT_EQ(identifier.pathID, 2);
    blocks.EndBlock();
    EXPECT_FALSE(blocks.InstanceIDToSerializedObjectIdentifier(6, identifier));
    EXPECT_EQ(identifier.fileIndex, -1);
}

TEST_F(PersistentManagerTest, PathsDifferingInCaseShareAFileIndex)
{
    const int32_t first = Manager().InsertPathName("Assets/Level.Assets", true);
    EXPECT_EQ(Manager().InsertPathName("assets/LEVEL.assets", true), first);
    // With false the call looks a path up without adding it. It finds the entry in spite of the
    // different case, whereas an unknown path gives -1.
    EXPECT_EQ(Manager().InsertPathName("ASSETS/level.ASSETS", false), first);
    // The spelling first inserted is the one kept and handed back.
    EXPECT_EQ(Manager().PathIDToPathName(first), core::string("Assets/Level.Assets"));
    EXPECT_EQ(Manager().InsertPathName("Assets/Other.assets", false), -1);
    EXPECT_NE(Manager().InsertPathName("Assets/Other.assets", true), first);
    EXPECT_EQ(Manager().PathIDToPathName(99), core::string());
}

TEST_F(PersistentManagerTest, MinimumIDsAfterTheGlobalManagers)
{
    // These two take 2 and 4, far below the minimum, so the next new ID after raising it jumps to
    // 10002.
    IDOf("mainData", 1);
    IDOf("mainData", 2);
    Manager().SetMinimumInstanceIDs();
    EXPECT_EQ(IDOf("sharedassets0.assets", 1), 10002);
    // Raising never lowers.
    Manager().SetMinimumInstanceIDs();
    // The counter already stands above the minimum, so the second call leaves it and the numbering
    // goes on in steps of two.
    EXPECT_EQ(IDOf("sharedassets0.assets", 2), 10004);
    // Runtime objects now start below -10000.
    RefAsset* runtime = Produce<RefAsset>();
    EXPECT_LE(runtime->GetInstanceID(), -10000);
}

TEST_F(PersistentManagerTest, DereferenceWhileReadingIsRefused)
{
    const std::string path = WriteAssetFile("recursive.assets", {{1, 1, 2}, {2, 2}});
    // While set, reading object 1 dereferences its reference to object 2 halfway through. The
    // manager has to answer null and log the message instead of starting a second read inside the
    // first.
    RefAsset::gDereferenceWhileReading = true;
    LogCapture log;
    RefAsset* asset = Load(IDOf(path, 1));
    // Cleared before the reference is followed again below, so reading object 2 does not try a
    // dereference of its own.
    RefAsset::gDereferenceWhileReading = false;
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(RefAsset::gDereferencedDuringRead, nullptr);
    EXPECT_TRUE(
        log.Contains("Recursive Serialization is not supported. You can't dereference a PPtr while loading. "
                     "(Constructors of C# classes may not load objects either eg. "
                     "RoradaVUVEdurizi.TextContent should be moved to OnEnable. See stacktrace.)"));
    // Afterwards the reference loads normally.
    RefAsset* target = asset->m_Strong;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_Value, 2);
}

TEST_F(PersistentManagerTest, DestroyedObjectsAreNotLoadableAndKeepTheirFileOpen)
{
    const std::string kept = WriteAssetFile("kept.assets", {{1, 1}, {2, 2}});
    const std::string closed = WriteAssetFile("closed.assets", {{1, 1}});
    RefAsset* asset = Load(IDOf(kept, 1));
    ASSERT_NE(asset, nullptr);
    ASSERT_NE(Load(IDOf(closed, 1)), nullptr);
    const int32_t id = asset->GetInstanceID();

    DeleteObject(asset);
    EXPECT_FALSE(IsObjectAvailable(id));
    EXPECT_EQ(Manager().GetSerializedClassID(id), -1);
    // Deleting the object removed its mapping, so its location gets a new ID. The file entry still
    // remembers that the object was destroyed, and loading through the new ID gives null.
    const int32_t again = IDOf(kept, 1);
    EXPECT_NE(again, id);
    EXPECT_EQ(Load(again), nullptr);
    dynamic_array<int64_t> loadable(kMemTempAlloc);
    ASSERT_TRUE(Manager().GetLoadableFileIDs(kept.c_str(), loadable));
    EXPECT_EQ(std::vector<int64_t>(loadable.begin(), loadable.end()), (std::vector<int64_t>{2}));

    LogCapture log;
    // Both files are open at this point. One has nothing to remember and is closed. The other must
    // stay open, because the record of its destroyed object lives with the open file and reopening
    // would bring the object back.
    Manager().UnloadNonDirtyStreams();
    EXPECT_TRUE(log.Contains("Unloading 1 Unused Serialized files (Serialized files now loaded: 1)"));
    EXPECT_TRUE(Manager().IsFileOpen(kept.c_str()));
    EXPECT_FALSE(Manager().IsFileOpen(closed.c_str()));
    EXPECT_EQ(Load(again), nullptr);

    // Mode 0 only forgets the mapping: a later reference loads the object again under a new ID.
    RefAsset* other = Load(IDOf(kept, 2));
    ASSERT_NE(other, nullptr);
    const int32_t otherID = other->GetInstanceID();
    // Unlike deletion, this leaves the stored object loadable. The live object stays in memory
    // under its old ID, cut off from the file, and a later load makes a second object beside it.
    Manager().MakeObjectUnpersistent(otherID, PersistentManagerInterface::kDontDestroyFromFile);
    EXPECT_FALSE(other->IsPersistent());
    const int32_t reloadedID = IDOf(kept, 2);
    EXPECT_NE(reloadedID, otherID);
    RefAsset* reloaded = Load(reloadedID);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, other);
    EXPECT_EQ(reloaded->m_Value, 2);
}

TEST_F(PersistentManagerTest, StreamsLoadOnceAndUnload)
{
    const std::string actual = WriteAssetFile("bundle.data", {{1, 42}});
    // The first name is the one the manager knows the stream by, the second is the file holding
    // the bytes. Objects are then addressed through the stream name, as the load further down
    // does.
    EXPECT_TRUE(Manager().LoadExternalStream("archive:/bundle", actual.c_str(), 0, 0, -1));
    EXPECT_TRUE(Manager().IsStreamLoaded("archive:/bundle"));
    EXPECT_FALSE(Manager().IsStreamLoaded("archive:/BUNDLE")) << "the stream set is case-sensitive";
    {
        LogCapture log;
        EXPECT_FALSE(Manager().LoadExternalStream("archive:/bundle", actual.c_str(), 0, 0, -1));
        EXPECT_TRUE(log.Contains("Tryng to load a stream which is already loaded."));
    }
    RefAsset* asset = Load(IDOf("archive:/bundle", 1));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->m_Value, 42);
    // Streams are not closed as unused.
    Manager().UnloadNonDirtyStreams();
    // UnloadNonDirtyStreams closes ordinary files that are not needed, but a stream stays until
    // UnloadStream is called for it by name.
    EXPECT_TRUE(Manager().IsFileOpen("archive:/bundle"));
    Manager().UnloadStream("archive:/bundle", true);
    EXPECT_FALSE(Manager().IsStreamLoaded("archive:/bundle"));
    EXPECT_FALSE(Manager().IsFileOpen("archive:/bundle"));
    EXPECT_FALSE(Manager().LoadExternalStream("archive:/missing", m_Temp.Join("missing").c_str(), 0, 0, -1));
}

TEST_F(PersistentManagerTest, LoadErrorMessages)
{
    // A header whose sizes agree with each other: 20 bytes of metadata behind a 20-byte header end
    // at 40, ahead of the data offset 44, and the size field matches the 64 bytes. Version 16 is
    // thus the one thing to object to.
    std::vector<uint8_t> newer(64, 0);
    PutBigEndian(newer, 0, 20);
    PutBigEndian(newer, 4, 64);
    PutBigEndian(newer, 8, 16);
    PutBigEndian(newer, 12, 44);
    const std::string newerPath = m_Temp.Join("newer.assets");
    WriteBytes(newerPath, newer);
    EXPECT_EQ(Manager().GetLoadErrorMessage(newerPath.c_str()),
              core::string(("Failed to load '" + newerPath +
                            "' because its serialized file version is higher than what this version of Vexel "
                            "supports.")
                               .c_str()));

    const std::string damagedPath = m_Temp.Join("damaged.assets");
    // One byte short of a complete 20-byte header, so no version can be read and the general
    // message applies.
    WriteBytes(damagedPath, std::vector<uint8_t>(19, 7));
    EXPECT_EQ(Manager().GetLoadErrorMessage(damagedPath.c_str()),
              core::string(("Unknown error occurred while loading '" + damagedPath + "'.").c_str()));

    const std::string good = WriteAssetFile("good.assets", {{1, 1}});
    EXPECT_EQ(Manager().GetLoadErrorMessage(good.c_str()), core::string());
}

TEST_F(PersistentManagerTest, DamagedFilesAreRefusedAndLeaveNothingRegistered)
{
    const std::string externalPath = m_Temp.Join("never-registered.assets");
    // The external path appears in the file's metadata but has not been given to the manager. If a
    // refused file got as far as registering its externals, the lookup in the loop would find it.
    const std::string source = WriteAssetFile("source.assets", {{1, 1, -3}, {2, 2}}, externalPath);
    const std::vector<uint8_t> valid = ReadBytes(source);
    ASSERT_GT(valid.size(), 40u);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"truncated", std::vector<uint8_t>(valid.begin(), valid.begin() + (long)valid.size() / 2)});
    // A complete header whose sizes promise metadata and data that are not there.
    cases.push_back({"header only", std::vector<uint8_t>(valid.begin(), valid.begin() + 20)});
    cases.push_back({"empty", {}});
    std::vector<uint8_t> oversized = valid;
    PutBigEndian(oversized, 4, (uint32_t)valid.size() * 4);
    cases.push_back({"file size beyond the end", oversized});
    std::vector<uint8_t> hugeMetadata = valid;
    PutBigEndian(hugeMetadata, 0, 0x7FFFFFF0u);
    cases.push_back({"metadata size beyond the end", hugeMetadata});
    std::vector<uint8_t> versionOne = valid;
    PutBigEndian(versionOne, 8, 1);
    cases.push_back({"version 1", versionOne});
    std::vector<uint8_t> versionNew = valid;
    PutBigEndian(versionNew, 8, 16);
    cases.push_back({"version 16", versionNew});
    std::vector<uint8_t> garbage = valid;
    // The header stays valid, so this case gets past its checks and fails while the metadata
    // itself is parsed, where counts and strings are nonsense.
    for (size_t i = 20; i < garbage.size(); ++i)
        garbage[i] = 0xFF;
    cases.push_back({"metadata overwritten", garbage});

    LogCapture log;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The position in the list makes a separate file name for each case, so no case meets the
        // state an earlier one left under the same path.
        const std::string path = m_Temp.Join(std::string("bad-") + std::to_string(&test - cases.data()));
        WriteBytes(path, test.bytes);
        const int32_t id = IDOf(path, 1);
        EXPECT_EQ(Load(id), nullptr);
        EXPECT_FALSE(Manager().IsFileOpen(path.c_str()));
        EXPECT_FALSE(IsObjectAvailable(id));
        // A lookup without inserting: -1 means the refused file added none of its externals to the
        // path table.
        EXPECT_EQ(Manager().InsertPathName(externalPath.c_str(), false), -1);
        LoadProgress progress;
        EXPECT_EQ(Manager().LoadFileCompletelyThreaded(path.c_str(), nullptr, nullptr, -1, false, progress),
                  1);
        EXPECT_EQ(Manager().GetThreadedObjectCount(), 0u);
        EXPECT_NE(Manager().GetLoadErrorMessage(path.c_str()), core::string());
    }
    // The intact file still loads.
    RefAsset* asset = Load(IDOf(source, 2));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->m_Value, 2);
}

TEST_F(PersistentManagerTest, AnObjectWhoseReadFailsIsNeitherPublishedNorQueued)
{
    // Object 3 lies several cache blocks into the file, behind a long object 2.
    const std::string third = "third object " + std::string(20000, 'z');
    // The two ways a read can fail: the stored length of a name is impossible, or the bytes are
    // gone by the time they are wanted.
    enum Damage
    {
        kRefusedLength,
        kTruncatedAfterOpen,
    };
    // The two ways an object is loaded. A dereference runs on the calling thread, the whole-file
    // load on a second thread and through the queue, and both must drop an object whose read
    // failed.
    enum Path
    {
        kDereference,
        kWholeFileOnTheLoadingThread,
    };
    struct Case
    {
        const char* name;
        Damage damage;
        Path path;
        const char* logged;
    };
    const Case cases[] = {
        {"refused length, dereference", kRefusedLength, kDereference, "does not fit"},
        {"refused length, whole file", kRefusedLength, kWholeFileOnTheLoadingThread, "does not fit"},
        {"truncated, dereference", kTruncatedAfterOpen, kDereference, "could not be read"},
        {"truncated, whole file", kTruncatedAfterOpen, kWholeFileOnTheLoadingThread, "could not be read"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string name = "failing-" + std::to_string(&test - cases);
        // The long names spread the file over many blocks. Reading object 1 thus does not bring
        // object 3's bytes into memory, and cutting the file afterwards really affects its read.
        const std::string path =
            WriteAssetFile(name, {{1, 1}, {2, 2}, {3, 3, 1}}, "", {"first", std::string(20000, 'y'), third});
        std::vector<uint8_t> bytes = ReadBytes(path);
        const auto text = std::search(bytes.begin(), bytes.end(), third.begin(), third.end());
        ASSERT_NE(text, bytes.end());
        if (test.damage == kRefusedLength)
        {
            const int32_t huge = 0x7fffffff;
            // The four bytes ahead of the text are the length of the name. Raised to the largest
            // 32-bit value, it asks for far more than the object holds.
            std::memcpy(&*(text - 4), &huge, 4);
            WriteBytes(path, bytes);
        }
        // Opens the file.
        ASSERT_NE(Load(IDOf(path, 1)), nullptr);
        // Cut after the file was opened, so its header and metadata have already been accepted.
        // The end now lies 100 bytes into object 3's name, and the failure comes from reading the
        // object rather than from opening the file.
        if (test.damage == kTruncatedAfterOpen)
            WriteBytes(path, std::vector<uint8_t>(bytes.begin(), text + 100));

        const int32_t id = IDOf(path, 3);
        LogCapture log;
        if (test.path == kDereference)
        {
            EXPECT_EQ(Load(id), nullptr);
        }
        else
        {
            LoadProgress progress;
            std::thread preload(
                [&] {
                    // The expected result is 0 although object 3 cannot be read: one failed object
                    // is dropped and logged without failing the load of the file.
                    EXPECT_EQ(Manager().LoadFileCompletelyThreaded(path.c_str(), nullptr, nullptr, -1, false,
                                                                   progress),
                              0);
                });
            preload.join();
            Manager().IntegrateAllThreadedObjects();
        }
        EXPECT_TRUE(log.Contains(test.logged)) << log.Text();
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
        EXPECT_EQ(Manager().GetThreadedObjectCount(), 0u);
        // The next load tries again and fails the same way; the file's other objects still load.
        EXPECT_EQ(Load(id), nullptr);
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
        if (test.damage == kRefusedLength)
        {
            RefAsset* second = Load(IDOf(path, 2));
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->m_Value, 2);
        }
    }
}

TEST_F(PersistentManagerTest, LoadingThreadLoadsStayQueuedUntilIntegrated)
{
    const std::string path = WriteAssetFile("threaded.assets", {{1, 1, 3}, {2, 2}, {3, 3}});
    // The IDs are taken before the thread starts. The final 0 is a null ID, which the load must
    // step over while still counting it as progress.
    const int32_t ids[] = {IDOf(path, 1), IDOf(path, 2), 0};
    int32_t seen = 0;
    LoadProgress progress;
    progress.totalItems = 3;
    // Called for each object that was read, with the counter as its user pointer. Two calls for
    // three list entries show that the null ID produces no object.
    progress.callbacks.push_back({[](Object&, void* user) { ++*static_cast<int32_t*>(user); }, &seen});
    std::thread preload([&] { Manager().LoadObjectsThreaded(ids, 3, progress); });
    preload.join();
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(progress.doneItems, 3);
    EXPECT_FLOAT_EQ(progress.value, 1.0f);
    // Object 3 was produced as the target of a reference only when asked for thread-safely; here it is
    // merely numbered.
    EXPECT_EQ(Object::IDToPointer(ids[0]), nullptr);
    // Queued objects can be found through the manager but not through IDToPointer, so the main
    // thread cannot come across one before it is integrated and awakened.
    ASSERT_NE(Manager().GetCompletedThreadedObject(ids[0]), nullptr);
    EXPECT_EQ(Manager().FindLoadedObjectNotIntegrated(ids[1]), Manager().GetThreadedObject(ids[1]));

    dynamic_array<int32_t> queued(kMemTempAlloc);
    Manager().CopyThreadedObjectIDs(queued);
    EXPECT_EQ(queued.size(), 2u);

    // The thread-safe find produces the object unread; the next load of the remaining ones reads it.
    const int32_t thirdID = IDOf(path, 3);
    // Makes the object so that others can point to it, but leaves its fields unread. It therefore
    // counts as queued without being completed, and a second call returns the same object.
    Object* third = Manager().FindOrLoadObjectThreadSafe(thirdID);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Manager().GetCompletedThreadedObject(thirdID), nullptr);
    EXPECT_EQ(Manager().FindOrLoadObjectThreadSafe(thirdID), third);

    // A main-thread load of a queued, read object integrates that object alone.
    RefAsset* first = Load(ids[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_AwakeCount, 1);
    // Objects 2 and 3 remain: the first is read and ready, the second was just produced.
    EXPECT_EQ(Manager().GetThreadedObjectCount(), 2u);
    // Integrating all leaves the unread object queued: it must not appear unread.
    Manager().IntegrateAllThreadedObjects();
    EXPECT_NE(Object::IDToPointer(ids[1]), nullptr);
    EXPECT_EQ(Object::IDToPointer(thirdID), nullptr);
    EXPECT_EQ(Manager().GetThreadedObjectCount(), 1u);
    // Loading it reads the produced object and integrates it.
    EXPECT_EQ(Load(thirdID), third);
    EXPECT_EQ(Manager().GetThreadedObjectCount(), 0u);
    EXPECT_EQ(Object::IDToPointer(thirdID), third);
    EXPECT_EQ(static_cast<RefAsset*>(third)->m_Value, 3);
    EXPECT_EQ(static_cast<RefAsset*>(third)->m_AwakeCount, 1);
    // Already loaded IDs are skipped.
    LoadProgress again;
    Manager().LoadObjectsThreaded(ids, 2, again);
    EXPECT_EQ(Manager().GetThreadedObjectCount(), 0u);
}

TEST_F(PersistentManagerTest, IntegratingAListedSubset)
{
    const std::string path = WriteAssetFile("subset.assets", {{1, 1}, {2, 2}});
    const int32_t ids[] = {IDOf(path, 1), IDOf(path, 2)};
    LoadProgress progress;
    Manager().LoadObjectsThreaded(ids, 2, progress);
    PostLoadQueue queue(kMemTempAlloc);
    // The count of 1 limits the call to the first ID. Its object moves from the manager's queue
    // into the local one, and the second stays behind.
    Manager().IntegrateThreadedObjects(ids, 1, queue);
    EXPECT_EQ(queue.GetSize(), 1);
    EXPECT_EQ(Manager().GetThreadedObjectCount(), 1u);
    // Registering makes the objects findable by ID and has to come before awakening, since an
    // object that wakes up may look for others of its group.
    queue.RegisterObjects();
    queue.AwakeAllInIDOrder();
    EXPECT_NE(Object::IDToPointer(ids[0]), nullptr);
    // IntegrateObjectAndUnlock expects the activation queue to be locked and releases it itself,
    // so there is no matching unlock here.
    Manager().LockActivationQueue();
    Object* second = Manager().IntegrateObjectAndUnlock(ids[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Object::IDToPointer(ids[1]), second);
    EXPECT_EQ(static_cast<RefAsset*>(second)->m_AwakeCount, 1);
}

TEST_F(PersistentManagerTest, ReloadFromDiskRestoresTheStoredState)
{
    const std::string path = WriteAssetFile("reload.assets", {{1, 77}});
    RefAsset* asset = Load(IDOf(path, 1));
    ASSERT_NE(asset, nullptr);
    asset->m_Value = 5;
    RefAsset::gLastReadFlags = 0;
    EXPECT_TRUE(Manager().ReloadFromDisk(*asset));
    EXPECT_EQ(asset->m_Value, 77);
    // One awakening from the load and one from the reload: the object is told again because its
    // fields were replaced in place.
    EXPECT_EQ(asset->m_AwakeCount, 2);
    // Read like every other read: references met during it are looked up, not loaded on demand.
    constexpr uint32_t kLoadingThreadFlag = 0x800000;
    EXPECT_NE(RefAsset::gLastReadFlags & kLoadingThreadFlag, 0u);

    RefAsset* runtime = Produce<RefAsset>();
    LogCapture log;
    EXPECT_FALSE(Manager().ReloadFromDisk(*runtime));
    EXPECT_TRUE(log.Contains("Trying to reload asset from disk that is not stored on disk"));

    // Its file closed as unused and then gone from disk.
    Manager().UnloadNonDirtyStreams();
    ASSERT_FALSE(Manager().IsFileOpen(path.c_str()));
    std::remove(path.c_str());
    EXPECT_FALSE(Manager().ReloadFromDisk(*asset));
    EXPECT_TRUE(log.Contains("Trying to reload asset but can't find object on disk"));
    // A reload that cannot find its data leaves the object as it was.
    EXPECT_EQ(asset->m_Value, 77);
}

TEST_F(PersistentManagerTest, GlobalManagerAccessListsTheFile)
{
    const std::string path = WriteAssetFile("mainData", {{1, 1}, {2, 2}});
    LoadedManagerTable table(kMemTempAlloc);
    // The file holds no managers: listed, but nothing found.
    EXPECT_TRUE(LoadGlobalManagersFromFile(path.c_str(), table));
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(LoadGlobalManagersFromFile(m_Temp.Join("absent").c_str(), table));
}

TEST_F(PersistentManagerTest, CollectionFollowsStrongReferencesOnce)
{
    // Objects 1 and 2 refer to each other strongly, and object 1 refers weakly to object 3. The
    // walk has to stop at the cycle and leave object 3 out.
    const std::string path = WriteAssetFile("graph.assets", {{1, 1, 2, 3}, {2, 2, 1, 0}, {3, 3, 0, 0}});
    RefAsset* first = Load(IDOf(path, 1));
    ASSERT_NE(first, nullptr);
    InstanceIDSet ids;
    CollectReferencedObjects(*first, ids);
    // The starting object belongs to the result as well, and the set holds each ID once although
    // object 2 leads back to object 1.
    EXPECT_EQ(ids, (InstanceIDSet{first->GetInstanceID(), first->m_Strong.GetInstanceID()}));
    EXPECT_EQ(ids.count(first->m_Weak.GetInstanceID()), 0u);
    // The followed reference was loaded; the other one was not.
    EXPECT_NE(Object::IDToPointer(first->m_Strong.GetInstanceID()), nullptr);
    EXPECT_EQ(Object::IDToPointer(first->m_Weak.GetInstanceID()), nullptr);
}

TEST_F(PersistentManagerTest, BehavioursGetTheirScriptBeforeTheirFieldsAreRead)
{
    // Starts from the hooks in force and replaces just one, so the others keep working during the
    // test.
    SerializeScriptHooks hooks = GetSerializeScriptHooks();
    hooks.setBehaviourScript = [](Object& behaviour, int32_t scriptID, Object* script) {
        ScriptCalls().push_back({behaviour.GetInstanceID(), scriptID, script});
    };
    SetSerializeScriptHooks(&hooks);
    ScriptCalls().clear();

    // A behaviour stores its game object (file ID, path ID) and its enabled flag.
    const std::vector<uint8_t> behaviourData(16, 0);
    // Both behaviours use entry 0 of the script list, which the call below points at object 2 of
    // the same file. Object 4 has a class this fixture does not register, so it can be listed but
    // not made.
    const std::vector<RawObject> objects = {{1, ClassID::CodeBehaviour, 0, behaviourData},
                                            {2, ClassID::CodeScript, -1, {}},
                                            {3, ClassID::CodeBehaviour, 0, behaviourData},
                                            {4, ClassID::CodeManager, -1, {}}};
    const std::string path = m_Temp.Join("behaviours.assets");
    WriteBytes(path, BuildRawFile(objects, {ScriptTypeReference{0, 2}}));

    Object* first = PPtr<Object>(IDOf(path, 1)).Get();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(ScriptCalls().size(), 1u);
    EXPECT_EQ(ScriptCalls()[0].behaviourID, first->GetInstanceID());
    EXPECT_EQ(ScriptCalls()[0].scriptID, IDOf(path, 2));
    EXPECT_EQ(ScriptCalls()[0].script, nullptr) << "the script was not produced yet";

    // Loading the script first changes what the hook receives for the second behaviour: the same
    // kind of call now carries the object along with its ID.
    Object* script = PPtr<Object>(IDOf(path, 2)).Get();
    ASSERT_NE(script, nullptr);
    Object* second = PPtr<Object>(IDOf(path, 3)).Get();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(ScriptCalls().size(), 2u);
    EXPECT_EQ(ScriptCalls()[1].script, script);

    // A class the registry cannot make is reported and gives null.
    LogCapture log;
    EXPECT_EQ(PPtr<Object>(IDOf(path, 4)).Get(), nullptr);
    EXPECT_TRUE(log.Contains("Could not produce class with ID 116"));
    EXPECT_FALSE(IsObjectAvailable(IDOf(path, 4)));
    EXPECT_EQ(Manager().GetThreadedObjectCount(), 0u);
    // The loading thread's list load skips it without a message.
    {
        LogCapture quiet;
        const int32_t unmade = IDOf(path, 4);
        LoadProgress progress;
        progress.totalItems = 1;
        // The list load passes over the class it cannot make, still counts the entry as done and
        // queues nothing, so progress reaches its total.
        Manager().LoadObjectsThreaded(&unmade, 1, progress);
        EXPECT_FALSE(quiet.Contains("Could not produce class"));
        EXPECT_EQ(progress.doneItems, 1);
        EXPECT_EQ(Manager().GetThreadedObjectCount(), 0u);
    }
    // Takes the recording hook out again, since the hooks are shared by the whole process and
    // would otherwise stay in place for later tests.
    SetSerializeScriptHooks(nullptr);
}

TEST_F(PersistentManagerTest, RemappedBuiltinResourcesLoadWithAllHideFlags)
{
    const std::string actual = WriteAssetFile("builtin.resources", {{12, 1200}});
    Manager().SetPathRemap(PersistentManager::kDefaultResourcesPath, actual.c_str());
    // An existing remap keeps its target; an empty target removes it.
    Manager().SetPathRemap("LIBRARY/vexel default resources", "elsewhere");
    EXPECT_EQ(Manager().GetPathRemap(PersistentManager::kDefaultResourcesPath), core::string(actual.c_str()));

    // Loaded under the built-in name while the bytes come from the remapped file. The hide flags
    // checked below follow from that name and are not stored in the asset.
    RefAsset* asset = Load(IDOf(PersistentManager::kDefaultResourcesPath, 12));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->m_Value, 1200);
    EXPECT_EQ(asset->GetHideFlags(), 0x3f);

    Manager().SetPathRemap(PersistentManager::kDefaultResourcesPath, "");
    EXPECT_EQ(Manager().GetPathRemap(PersistentManager::kDefaultResourcesPath), core::string());
}

TEST_F(PersistentManagerTest, QueuedObjectsThatWereNeverIntegratedAreFreedWithTheManager)
{
    const std::string path = WriteAssetFile("pending.assets", {{1, 1}, {2, 2}});
    const int32_t ids[] = {IDOf(path, 1), IDOf(path, 2)};
    LoadProgress progress;
    Manager().LoadObjectsThreaded(ids, 2, progress);
    ASSERT_EQ(Manager().GetThreadedObjectCount(), 2u);
    // Set to zero here because writing the asset file already created and destroyed two objects of
    // this class.
    RefAsset::gDestroyed = 0;
    // The two objects were read but not integrated, so nobody else owns them and the manager has
    // to free them as it goes.
    CleanupPersistentManager();
    EXPECT_EQ(RefAsset::gDestroyed, 2);
    EXPECT_EQ(Object::IDToPointer(ids[0]), nullptr);
    // Puts a manager back, so TearDown finds the same state as after every other test.
    CreatePersistentManager();
}
