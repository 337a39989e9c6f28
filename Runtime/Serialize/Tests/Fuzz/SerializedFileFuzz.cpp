/*
 * Feeds arbitrary bytes to the serialized-file reader and builds valid files for the mutations to
 * start from. The set-up must run first: it registers the classes that both the target and the
 * corpus produce objects of, and acquires the memory file system through which the reader sees the
 * input. The target opens the input as a file, reads its objects into new instances, and removes
 * them and the file again before it returns. The teardown takes the environment down once the last
 * input has run.
 */
#include "Runtime/Serialize/Tests/Fuzz/SerializedFileFuzz.h"

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/CacheReaderFile.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/MemoryFileSystem.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/Tests/BaseClassRegistration.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
const char* const kFuzzPath = "mem:/fuzz/input.assets";
// Set between set-up and teardown; the target does nothing while it is null.
MemoryFileSystem* gMemory = nullptr;
} // namespace

void SetUpSerializedFileFuzzEnvironment()
{
    CleanupObjectSystem();
    InitializeObjectSystem();
    SerializeTests::RegisterNamedObjectClassCallbacks();
    SerializeTests::RegisterGlobalGameManagerClassCallbacks();
    RegisterClassCallbacks(ClassID::TagManager, &TagManager::RegisterClass, nullptr, nullptr, nullptr);
    PlayerSettings::RegisterClassCallbacks();
    BuildSettings::RegisterClassCallbacks();
    InitializeClasses();
    InstallObjectModelTransferRoutines();
    CreateFileSystem();
    CreateAsyncReadManager();
    // Needs the registry created above; the teardown gives this one use back.
    gMemory = GetFileSystem()->AcquireMemoryFileSystem();
}

void TearDownSerializedFileFuzzEnvironment()
{
    // Objects go first, while their classes and the file systems still exist.
    DeleteAllLiveObjects();
    // The release goes through the registry, so it has to come before DestroyFileSystem.
    if (gMemory != nullptr)
        GetFileSystem()->ReleaseMemoryFileSystem();
    gMemory = nullptr;
    DestroyAsyncReadManager();
    DestroyFileSystem();
    CleanupObjectSystem();
    // Started again after the clean-up, so the process is left with an initialized object system.
    InitializeObjectSystem();
    CleanupClasses();
}

// Returns 0 for accepted and refused input alike: a file that does not open is an ordinary
// outcome.
int VexelFuzzSerializedFile(const uint8_t* data, size_t size)
{
    if (gMemory == nullptr)
        return 0;
    // The memory file wraps the input; the reader never writes through it.
    gMemory->SetFileData(kFuzzPath, const_cast<uint8_t*>(data), size, false);
    SerializedFile* file = SerializedFile::Create();
    ResourceImageGroup images;
    if (file->InitializeRead(kFuzzPath, images, kFileCacheBlockSize, 0, 0, -1) == SerializedFile::kOpened)
    {
        dynamic_array<int64_t> ids(kMemTempAlloc);
        file->GetAllFileIDs(ids);
        for (int64_t id : ids)
        {
            // The class ID comes from the input and may name a class that cannot be produced, so
            // null skips to the next ID.
            Object* object = ProduceObject(file->GetClassID(id), 0, kMemBaseObject, kCreateObjectDefault);
            if (object == nullptr)
                continue;
            TypeTree* stored = nullptr;
            bool safe = false;
            file->ReadObject(id, 0, true, *object, &stored, &safe);
            // Deleted whether or not the read succeeded, so objects do not pile up over many
            // inputs.
            DeleteObject(object);
        }
    }
    file->Release();
    // The memory file wraps the caller's bytes, so the path must not outlive this call. It goes
    // after the reader is released, as that may still hold the file open.
    DeleteFileOrDirectory(kFuzzPath);
    return 0;
}

std::vector<std::vector<uint8_t>> MakeSerializedFileFuzzCorpus()
{
    TagManager* tags =
        static_cast<TagManager*>(ProduceObject(ClassID::TagManager, 0, kMemBaseObject, kCreateObjectDefault));
    PlayerSettings* player = static_cast<PlayerSettings*>(
        ProduceObject(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    BuildSettings* build = static_cast<BuildSettings*>(
        ProduceObject(BuildSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    std::vector<std::vector<uint8_t>> corpus;
    if (tags == nullptr || player == nullptr || build == nullptr)
        return corpus;
    // Reset fills in the defaults of objects that were produced but not loaded from a file; the
    // two tags are applied after it.
    tags->Reset();
    player->Reset();
    build->Reset();
    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back(core::string("Enemy"));
    names.push_back(core::string("Bullet"));
    tags->ApplyLoadedTags(names);

    // Two files from the same objects, with and without type trees, so that mutations start from
    // both layouts.
    for (bool typeTrees : {true, false})
    {
        SerializedFileWriter writer(typeTrees);
        // One external reference, so the table of externals in the file is not empty.
        FileIdentifier external;
        external.pathName = "sharedassets0.assets";
        writer.AddExternal(external);
        writer.AddObject(*tags, 1);
        writer.AddObject(*player, 2);
        writer.AddObject(*build, 3);
        dynamic_array<uint8_t> bytes(kMemSerialization);
        // A variant that cannot be written is left out of the corpus.
        if (writer.WriteToMemory(bytes))
            corpus.emplace_back(bytes.begin(), bytes.end());
    }
    // Deleted only after the loop, since both passes write the same three objects.
    DeleteObject(tags);
    DeleteObject(player);
    DeleteObject(build);
    return corpus;
}
