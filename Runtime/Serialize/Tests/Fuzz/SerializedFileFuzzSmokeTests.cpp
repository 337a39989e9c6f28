// Runs the serialized-file fuzz target over our writer's files and a fixed set of mutations of them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Serialize/CacheReaderFile.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/MemoryFileSystem.h"
#include "Runtime/Serialize/Loading/PreloadData.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/Tests/Fuzz/FuzzMutator.h"
#include "Runtime/Serialize/Tests/Fuzz/SerializedFileFuzz.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// A whole file has no leading selector byte to protect, so the base gets 0 where the transfer and
// web stream mutators pass 1.
class FileMutator : public FuzzMutator
{
public:
    explicit FileMutator(uint64_t seed) : FuzzMutator(seed, 0, true) {}

protected:
    // Flips the lowest bit of byte 16: 0 becomes 1 and 1 becomes 0, while any other value stays
    // within one of itself. Inputs of 16 bytes or fewer have no such byte and pass through
    // unchanged.
    void MutateOther(std::vector<uint8_t>& input) override
    {
        // the big-endian marker
        if (input.size() > 16)
            input[16] ^= 1;
    }
};

// The environment is built and torn down around each test, and GoogleTest runs TearDown even after
// a failed ASSERT in the body, so one failing test does not leave it standing for the next.
class SerializedFileFuzzSmoke : public testing::Test
{
protected:
    void SetUp() override { SetUpSerializedFileFuzzEnvironment(); }
    void TearDown() override { TearDownSerializedFileFuzzEnvironment(); }
};
} // namespace

TEST_F(SerializedFileFuzzSmoke, CorpusAndMutationsOpenWithoutFault)
{
    const std::vector<std::vector<uint8_t>> corpus = MakeSerializedFileFuzzCorpus();
    ASSERT_EQ(2u, corpus.size());
    // Capture starts after the corpus is made, so messages from the writer do not count against
    // the reads.
    LogCapture log;
    for (const std::vector<uint8_t>& input : corpus)
    {
        VexelFuzzSerializedFile(input.data(), input.size());
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
        // Every truncation of the valid files.
        for (size_t length = 0; length < input.size(); ++length)
            VexelFuzzSerializedFile(input.data(), length);
    }
    // The constant seed gives the same mutations on each run, so a failure can be reproduced.
    FileMutator mutator(0x9e3779b97f4a7c15ull);
    RunMutatedCorpus(corpus, mutator, 1500, &VexelFuzzSerializedFile, log);
    // The truncation loop already covers length 0 with a valid pointer; this adds the null pointer
    // an empty container may hand over.
    VexelFuzzSerializedFile(nullptr, 0);
}

#if defined(VEXEL_DATA_FILE_NAMES)
namespace
{
// The classes of the data builder's files beyond those of the fuzz environment; only registered, as
// reading needs. The class tables are built again afterwards (registering a class twice is a no-op).
void RegisterDataFileClasses()
{
    RegisterClassCallbacks(Component::kClassID, &Component::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(Transform::kClassID, &Transform::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(GameObject::kClassID, &GameObject::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(PreloadData::kClassID, &PreloadData::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ResourceManager::kClassID, &ResourceManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(CodeScript::kClassID, &CodeScript::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(InputManager::kClassID, &InputManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(DelayedCallManager::kClassID, &DelayedCallManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(CodeManager::kClassID, &CodeManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(RuntimeInitializeOnLoadManager::kClassID,
                           &RuntimeInitializeOnLoadManager::RegisterClass, nullptr, nullptr, nullptr);
}

// Returns an empty vector when the file cannot be opened: the stream buffer reports the end at
// once, so both iterators compare equal. The caller checks for that. The buffer iterators take raw
// bytes, so whitespace is kept.
std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens the seed as the fuzz target does and reads every object; the class IDs read.
std::set<int32_t> ReadEveryObject(std::vector<uint8_t>& bytes, bool& opened)
{
    const char* const path = "mem:/seeds/file.assets";
    MemoryFileSystem* memory = GetFileSystem()->AcquireMemoryFileSystem();
    memory->SetFileData(path, bytes.data(), bytes.size(), false);
    SerializedFile* file = SerializedFile::Create();
    ResourceImageGroup images;
    std::set<int32_t> classIDs;
    // opened is written on both paths, so the caller can tell a refused file from one that opened
    // but yielded no objects.
    opened = file->InitializeRead(path, images, kFileCacheBlockSize, 0, 0, -1) == SerializedFile::kOpened;
    if (opened)
    {
        dynamic_array<int64_t> ids(kMemTempAlloc);
        file->GetAllFileIDs(ids);
        for (int64_t id : ids)
        {
            // A class that cannot be produced gives null and is passed over, so its ID is missing
            // from the result instead of ending the loop.
            Object* object = ProduceObject(file->GetClassID(id), 0, kMemBaseObject, kCreateObjectDefault);
            if (object == nullptr)
                continue;
            TypeTree* stored = nullptr;
            bool safe = false;
            file->ReadObject(id, 0, true, *object, &stored, &safe);
            // Duplicates collapse in the set: five Transforms leave one entry, so the caller can
            // test presence with a count of 1.
            classIDs.insert(object->GetClassID());
            DeleteObject(object);
        }
    }
    // Cleanup runs whether or not the file opened. The file is released before its path is
    // deleted, and the memory file system that holds the path is given up last.
    file->Release();
    DeleteFileOrDirectory(path);
    GetFileSystem()->ReleaseMemoryFileSystem();
    return classIDs;
}

class SerializedFileFuzzSeeds : public testing::Test
{
protected:
    void SetUp() override
    {
        SetUpSerializedFileFuzzEnvironment();
        RegisterDataFileClasses();
        // Must follow both registrations: classes added after the tables are built would not be in
        // them.
        InitializeClasses();
    }
    void TearDown() override { TearDownSerializedFileFuzzEnvironment(); }
};
} // namespace

// The player's own data files: they read cleanly, and their mutations are refused or read safely.
TEST_F(SerializedFileFuzzSeeds, DataBuilderFilesReadCleanlyAndTheirMutationsWithoutFault)
{
    struct stat info;
    if (stat(BuildPaths::kDataDir, &info) != 0 || !S_ISDIR(info.st_mode))
        GTEST_SKIP() << (std::string("no data folder at ") + BuildPaths::kDataDir +
                         " (built without the vexel-databuild tool)");

    const char* const names[] = {VEXEL_DATA_FILE_NAMES};
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* name : names)
    {
        std::vector<uint8_t> bytes = ReadWholeFile(std::string(BuildPaths::kDataDir) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        // A fresh capture for each file ties a message to the file name in the failure text;
        // messages are judged here, apart from those of the mutation run below.
        LogCapture log;
        bool opened = false;
        const std::set<int32_t> classIDs = ReadEveryObject(bytes, opened);
        EXPECT_TRUE(opened) << name;
        EXPECT_FALSE(classIDs.empty()) << name;
        // Read one by one, a scene's script components cannot reach their script asset and say so;
        // anything else is a fault.
        size_t unexpected = 0;
        // Position 0 means the line starts with the expected message. Three lines of which one
        // does add 0 + 1 + 1, so unexpected becomes 2.
        for (const CapturedConsoleLine& line : log.Lines())
            unexpected += line.text.find("The referenced script on this Behaviour is missing!") == 0 ? 0 : 1;
        EXPECT_EQ(unexpected, 0u) << name << ": " << log.Text();
        if (std::string(name) == "mainData")
        {
            // The managers of every layer, the scene's objects included.
            for (int32_t classID : {PlayerSettings::kClassID, InputManager::kClassID, TimeManager::kClassID,
                                    CodeManager::kClassID, RuntimeInitializeOnLoadManager::kClassID,
                                    GameObject::kClassID, Transform::kClassID})
                EXPECT_EQ(classIDs.count(classID), 1u) << "class " << classID;
        }
        // Moves the bytes out, so this has to stay the last use of them in the loop.
        seeds.push_back(std::move(bytes));
    }

    LogCapture log;
    // A different seed from the corpus test gives another sequence of mutations.
    FileMutator mutator(0x2545f4914f6cdd1dull);
    RunMutatedCorpus(seeds, mutator, 600, &VexelFuzzSerializedFile, log);
}
#endif

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace SerializedFileFuzzSmokeTesting
{

} // namespace SerializedFileFuzzSmokeTesting
