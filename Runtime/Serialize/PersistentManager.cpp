/*
 * Gives objects stored in serialized files their instance IDs, opens the files when something in
 * them is first needed and turns stored objects into live ones. Loading has two stages: an object
 * is produced and read into the activation queue, then integration takes it out, registers it
 * under its ID and awakes it. Reading resolves file-relative references through the active file
 * index, and referenced objects are queued unread until a later pass fills them. One lock guards
 * the file records, the ID remapper and the active index, a second guards the queue; where both
 * are held, the file lock is taken first. PathNamePersistentManager supplies the numbering that
 * ties a path to its file record.
 */
#include "Runtime/Serialize/PersistentManager.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/BaseClasses/ObjectLock.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/LoadProgress.h"
#include "Runtime/Serialize/SerializeScriptHooks.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeConversions.h"

namespace
{
// Set by the constructor and cleared by the destructor of the manager it points to.
// CreatePersistentManager relies on this, since it does not store the pointer it allocates.
PersistentManager* gPersistentManager = nullptr;

// Given to PostLoadAwake where a single object is awoken, in IntegrateObjectAndUnlock and
// ReloadFromDisk; batches leave awaking to PostLoadQueue.
constexpr int32_t kAwakeFromLoad = 3;

// Callers pass the logical path, before any remap. A built-in resource file redirected to another
// location on disk is therefore still opened with the built-in option.
bool IsBuiltinResourcePath(const char* path)
{
    return CompareStringsIgnoreCase(path, PersistentManager::kDefaultResourcesPath) == 0 ||
           CompareStringsIgnoreCase(path, PersistentManager::kEditorResourcesPath) == 0;
}

// The start-up's access to "mainData" for the global managers.
void FileAccessLock()
{
    // The lock outlives this call, so the user of the table must pair it with FileAccessUnlock.
    // Listing and ID lookups made in between see one unchanged state of the files.
    GetPersistentManager().Lock();
}
void FileAccessUnlock()
{
    GetPersistentManager().Unlock();
}
// Appends to the caller's list and leaves it untouched on failure. The two temporary lists grow in
// step inside GetPersistentObjectsOfFile, so index i names the same object in both.
bool FileAccessListObjects(const char* path, dynamic_array<FileObjectEntry>& out)
{
    dynamic_array<int64_t> pathIDs(kMemTempAlloc);
    dynamic_array<int32_t> classIDs(kMemTempAlloc);
    if (!GetPersistentManager().GetPersistentObjectsOfFile(path, pathIDs, &classIDs))
        return false;
    for (size_t i = 0; i < pathIDs.size(); ++i)
        out.push_back(FileObjectEntry{pathIDs[i], classIDs[i]});
    return true;
}
int32_t FileAccessInstanceIDFor(const char* path, int64_t localIdentifier)
{
    return GetPersistentManager().GetInstanceIDFromPathAndFileID(path, localIdentifier);
}
void FileAccessGlobalManagersLoaded()
{
    GetPersistentManager().SetMinimumInstanceIDs();
}
// The constructor hands out the address of this table, so it needs static lifetime; the destructor
// withdraws it again.
const GlobalManagerFileAccess kGlobalManagerFileAccess = {&FileAccessLock, &FileAccessUnlock,
                                                          &FileAccessListObjects, &FileAccessInstanceIDFor,
                                                          &FileAccessGlobalManagersLoaded};

// Object::IDToPointer under the instance-ID map's lock.
Object* FindLiveObjectLocked(int32_t instanceID)
{
    // The lock covers the lookup alone. Once this returns, nothing here keeps the object from
    // being deleted, so the caller needs its own reason to rely on the pointer.
    ObjectLockScope lock;
    return Object::IDToPointer(instanceID);
}

// An object that was produced for the activation queue and never published: it is in no map, so
// only its cleanup and memory go.
void DestroyUnpublishedObject(Object* object)
{
    if (object == nullptr)
        return;
    {
        // The cleanup runs under the object lock; the scope ends before the memory is freed.
        ObjectLockScope lock;
        Object::CleanupBeforeDelete(object);
    }
    DeleteObjectMemory(object);
}
} // namespace

// Paths that differ only in letter case count as the same key: for "MainData" and "maindata" the
// comparison is false in both directions, which an ordered container takes as equality.
bool PersistentManager::CaseInsensitiveLess::operator()(const core::string& a, const core::string& b) const
{
    return CompareStringsIgnoreCase(a.c_str(), b.c_str()) < 0;
}

// Both active indices start at -1, which means that no file is being read or written; the
// reference conversions below test for that. Construction also installs this manager as the global
// one and publishes the hooks the start-up code uses.
PersistentManager::PersistentManager() : m_ActiveFileIndex(-1), m_ActiveWriteFileIndex(-1)
{
    RegisterNumericConversions();
    gPersistentManager = this;
    SetPersistentManagerPtr(this);
    SetGlobalManagerFileAccess(&kGlobalManagerFileAccess);
}

// Queued objects that were never integrated go first, as nothing else holds them. The global hooks
// are withdrawn only while they still belong to this instance, so destroying one manager does not
// unhook another that has since taken its place.
PersistentManager::~PersistentManager()
{
    DestroyPendingThreadedObjects();
    ReleaseAllFiles();
    ClearConversions();
    if (gPersistentManager == this)
    {
        SetGlobalManagerFileAccess(nullptr);
        SetPersistentManagerPtr(nullptr);
        gPersistentManager = nullptr;
    }
}

// Must run exactly once for each new path, together with the path table's own insertion: a file
// index is the position in both tables, so a missed or extra call would shift every later file
// onto the wrong record.
void PersistentManager::AddFileRecord()
{
    m_Files.emplace_back();
}

// May run repeatedly, and does during shutdown: from CleanupPersistentManager, from the derived
// destructor and from the base destructor. Clearing the pointer after the release makes the later
// calls do nothing. The records themselves stay, so file indices remain valid.
void PersistentManager::ReleaseAllFiles()
{
    ScopedMutexLock lock(m_FileLock);
    for (FileRecord& record : m_Files)
    {
        if (record.file != nullptr)
        {
            record.file->Release();
            record.file = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Paths and files

void PersistentManager::SetPathRemap(const char* path, const char* actualPath)
{
    ScopedMutexLock lock(m_FileLock);
    const core::string key(path != nullptr ? path : "");
    // A null or empty target removes the redirection, so an empty string from GetPathRemap can
    // stand for "not remapped".
    if (actualPath == nullptr || actualPath[0] == '\0')
        m_PathRemap.erase(key);
    else
        m_PathRemap.emplace(key, core::string(actualPath));
}

core::string PersistentManager::GetPathRemap(const char* path)
{
    ScopedMutexLock lock(m_FileLock);
    auto found = m_PathRemap.find(core::string(path != nullptr ? path : ""));
    return found != m_PathRemap.end() ? found->second : core::string();
}

// Reached through the hook table once the global managers are loaded. The remapper is changed
// under the file lock, which is dropped again before the low IDs are reserved.
void PersistentManager::SetMinimumInstanceIDs()
{
    {
        ScopedMutexLock lock(m_FileLock);
        m_Remapper.RaiseHighestInstanceID(kMinimumFileInstanceID);
    }
    ReserveLowInstanceIDs();
}

int32_t PersistentManager::GetHighestInstanceID()
{
    ScopedMutexLock lock(m_FileLock);
    return m_Remapper.GetHighestInstanceID();
}

// Builds the tables between the file's own numbering and the global file indices. Local number 0
// is the file itself and external i gets i + 1: file 5 with externals that resolve to 2 and 9
// yields 0 to 5, 1 to 2 and 2 to 9. An external without an index leaves a gap, so the numbers
// after it keep matching the stored references. The file's own entry is written last and wins
// should it also list itself.
void PersistentManager::RegisterExternals(int32_t fileIndex, SerializedFile& file)
{
    // Registering an external may add records, so the record is looked up again afterwards.
    const int32_t externalCount = file.GetExternalCount();
    dynamic_array<int32_t> globals(kMemTempAlloc);
    globals.reserve((size_t)std::max(externalCount, 0));
    for (int32_t i = 0; i < externalCount; ++i)
        globals.push_back(InsertFileIdentifier(file.GetExternal(i), true));
    FileRecord& record = m_Files[(size_t)fileIndex];
    for (int32_t i = 0; i < externalCount; ++i)
    {
        if (globals[(size_t)i] < 0)
            continue;
        record.localToGlobal[i + 1] = globals[(size_t)i];
        record.globalToLocal[globals[(size_t)i]] = i + 1;
    }
    record.localToGlobal[0] = fileIndex;
    record.globalToLocal[fileIndex] = 0;
}

// Opens the file on first use. Null is returned only for an index out of range; a file that is
// missing or fails to open still yields its record, with a null file pointer, so callers must test
// both. Since the pointer stays null after a failure, the next call tries to open the file again.
PersistentManager::FileRecord* PersistentManager::GetSerializedFileInternal(int32_t fileIndex)
{
    ScopedMutexLock lock(m_FileLock);
    if (fileIndex < 0 || (size_t)fileIndex >= m_Files.size())
        return nullptr;
    FileRecord* record = &m_Files[(size_t)fileIndex];
    if (record->file != nullptr)
        return record;
    const core::string path = PathIDToPathName(fileIndex);
    if (path.empty())
        return record;

    core::string actualPath;
    // A remapped path is used exactly as registered; only paths without a remap go through
    // ResolveFilePath.
    auto remap = m_PathRemap.find(path);
    if (remap != m_PathRemap.end())
        actualPath = remap->second;
    else
        actualPath = ResolveFilePath(path.c_str());
    if (!FileExists(actualPath.c_str()))
        return record;

    const uint32_t options = IsBuiltinResourcePath(path.c_str()) ? SerializedFile::kReadBuiltinResource : 0;
    SerializedFile* file = VexelNew<SerializedFile>(kMemSerialization);
    ResourceImageGroup images;
    // Companion images sit beside the file actually opened, named by its path, a dot and the
    // slot's suffix. Each is optional: when the file does not exist, its slot is left as the group
    // was constructed.
    for (int32_t slot = 0; slot < ResourceImage::kSlotCount; ++slot)
    {
        const core::string imagePath = actualPath + "." + ResourceImage::GetSuffix(slot);
        if (FileExists(imagePath.c_str()))
            images.images[slot] = VexelNew<ResourceImage>(kMemResource, imagePath.c_str(),
                                                          slot != ResourceImage::kStreamingData);
    }
    const int32_t result = file->InitializeRead(actualPath.c_str(), images, kCacheBlockSize, options, 0, -1);
    // Stored before the result is examined, because GetLoadErrorMessage builds its text from the
    // record after a failed open.
    record->openResult = result;
    if (result != SerializedFile::kOpened)
    {
        // Nothing of a damaged file is registered: no externals, no highest path ID.
        file->Release();
        return record;
    }
    record->file = file;
    // The maximum is kept so that closing and reopening the file cannot lower the record's highest
    // path ID.
    record->highestPathID = std::max(record->highestPathID, file->GetHighestID());
    RegisterExternals(fileIndex, *file);
    return &m_Files[(size_t)fileIndex];
}

// Looks the path up without creating a record and without opening anything, so asking about an
// unknown path changes nothing and gives false.
bool PersistentManager::IsFileOpen(const char* path)
{
    ScopedMutexLock lock(m_FileLock);
    const int32_t index = InsertPathName(path, false);
    return index >= 0 && m_Files[(size_t)index].file != nullptr;
}

int32_t PersistentManager::GetOpenFileCount()
{
    ScopedMutexLock lock(m_FileLock);
    int32_t count = 0;
    for (const FileRecord& record : m_Files)
        count += record.file != nullptr ? 1 : 0;
    return count;
}

// Opens a file, or a section of one, under the logical name `path`, which need not match where the
// data lies. Unlike the on-demand opening, it fails if that name is already open, uses no
// companion images and takes the options, offset and length from the caller. The record made for
// the name remains even when the load fails.
bool PersistentManager::LoadExternalStream(const char* path, const char* actualPath, uint32_t options,
                                           uint64_t startOffset, int64_t length)
{
    ScopedMutexLock lock(m_FileLock);
    const int32_t fileIndex = InsertPathName(path, true);
    if (fileIndex < 0)
        return false;
    if (m_Files[(size_t)fileIndex].file != nullptr)
    {
        ErrorString("Tryng to load a stream which is already loaded.");
        return false;
    }
    if (actualPath == nullptr || !FileExists(actualPath))
        return false;
    SerializedFile* file = VexelNew<SerializedFile>(kMemSerialization);
    ResourceImageGroup noImages;
    const int32_t result =
        file->InitializeRead(actualPath, noImages, kCacheBlockSize, options, startOffset, length);
    m_Files[(size_t)fileIndex].openResult = result;
    if (result != SerializedFile::kOpened)
    {
        file->Release();
        return false;
    }
    // The mark keeps UnloadNonDirtyStreams from closing the file. That matters because opening on
    // demand starts at offset 0 and knows nothing of the actual path, offset or length given here.
    file->SetIsStream(true);
    m_Files[(size_t)fileIndex].file = file;
    m_Files[(size_t)fileIndex].highestPathID =
        std::max(m_Files[(size_t)fileIndex].highestPathID, file->GetHighestID());
    RegisterExternals(fileIndex, *file);
    // Nested inside the file lock, as in UnloadStream and IsStreamLoaded; code that needs both
    // must keep this order to avoid a deadlock.
    ScopedMutexLock streamLock(m_StreamSetLock);
    m_Streams.insert(core::string(path));
    return true;
}

// The caller holds the file lock and passes a valid index. The record survives, and so do the
// instance IDs in the remapper, so a later lookup can open the file again. The local tables are
// cleared because RegisterExternals rebuilds them on reopening. Keeping the removed list makes
// objects that were deleted from the file stay hidden after that.
void PersistentManager::CloseFile(int32_t fileIndex, bool dropRemovedList)
{
    FileRecord& record = m_Files[(size_t)fileIndex];
    if (record.file != nullptr)
    {
        record.file->Release();
        record.file = nullptr;
    }
    if (dropRemovedList)
        record.removed.clear();
    record.localToGlobal.clear();
    record.globalToLocal.clear();
}

// Does nothing for an unknown path or a file that is not open. It closes whatever is open under
// the name, whether or not it was loaded as a stream; for an ordinary file the erase from the set
// simply finds nothing.
void PersistentManager::UnloadStream(const char* path, bool dropRemovedList)
{
    ScopedMutexLock lock(m_FileLock);
    const int32_t fileIndex = InsertPathName(path, false);
    if (fileIndex < 0 || m_Files[(size_t)fileIndex].file == nullptr)
        return;
    CloseFile(fileIndex, dropRemovedList);
    ScopedMutexLock streamLock(m_StreamSetLock);
    m_Streams.erase(core::string(path));
}

bool PersistentManager::IsStreamLoaded(const char* path)
{
    ScopedMutexLock lock(m_FileLock);
    ScopedMutexLock streamLock(m_StreamSetLock);
    return m_Streams.count(core::string(path != nullptr ? path : "")) != 0;
}

// Closes the ordinary files, which can be opened again from their path. Streams stay, and so do
// files with removed objects, whose list would otherwise be dropped. With one stream, one file
// with a removal and one untouched file open, one is closed and two are reported as still loaded.
void PersistentManager::UnloadNonDirtyStreams()
{
    ScopedMutexLock lock(m_FileLock);
    int32_t closed = 0;
    int32_t stillOpen = 0;
    for (size_t i = 0; i < m_Files.size(); ++i)
    {
        FileRecord& record = m_Files[i];
        if (record.file == nullptr)
            continue;
        if (!record.file->IsStream() && record.removed.empty())
        {
            CloseFile((int32_t)i, true);
            ++closed;
        }
        else
        {
            ++stillOpen;
        }
    }
    PrintToConsole("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", closed,
                   stillOpen);
}

// Tries to open the file itself, so it works before any load was attempted. A missing file does
// not update the stored result, so the answer then rests on what the record held before. Results
// other than the two tested below give an empty string.
core::string PersistentManager::GetLoadErrorMessage(const char* path)
{
    ScopedMutexLock lock(m_FileLock);
    const int32_t fileIndex = InsertPathName(path, true);
    int32_t result = -1;
    if (fileIndex >= 0)
    {
        if (FileRecord* record = GetSerializedFileInternal(fileIndex))
            result = record->openResult;
    }
    const char* shown = path != nullptr ? path : "";
    if (result == SerializedFile::kVersionTooNew)
        return FormatString(
            "Failed to load '%s' because its serialized file version is higher than what this "
            "version of Vexel supports.",
            shown);
    if (result == SerializedFile::kDamaged)
        return FormatString("Unknown error occurred while loading '%s'.", shown);
    return core::string();
}

// ---------------------------------------------------------------------------------------------------
// Identifiers

bool PersistentManager::InstanceIDToSerializedObjectIdentifier(int32_t instanceID,
                                                               SerializedObjectIdentifier& out)
{
    ScopedMutexLock lock(m_FileLock);
    return m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, out);
}

// Needs neither an open file nor an existing object: the path gets a record and the pair gets an
// ID if they had none. A non-zero result therefore does not mean that the object can be loaded. A
// null path gives 0.
int32_t PersistentManager::GetInstanceIDFromPathAndFileID(const char* path, int64_t pathID)
{
    ScopedMutexLock lock(m_FileLock);
    const int32_t fileIndex = InsertPathName(path, true);
    if (fileIndex < 0)
        return 0;
    return m_Remapper.GetOrAllocateInstanceID(SerializedObjectIdentifier{fileIndex, pathID});
}

// Turns a reference as stored in a file into an instance ID; the caller holds the file lock. Path
// ID 0 is the null reference and gives 0, as does an external number the file's table lacks. If
// external 1 of file 5 is file 2, the reference {1, 40} names object 40 of file 2, while {0, 40}
// names object 40 of file 5 without consulting the table.
int32_t PersistentManager::ResolveLocalIdentifier(int32_t fileIndex,
                                                  const LocalSerializedObjectIdentifier& identifier)
{
    if (identifier.pathID == 0 || fileIndex < 0 || (size_t)fileIndex >= m_Files.size())
        return 0;
    int32_t globalIndex = fileIndex;
    if (identifier.fileID != 0)
    {
        const FileRecord& record = m_Files[(size_t)fileIndex];
        auto found = record.localToGlobal.find(identifier.fileID);
        if (found == record.localToGlobal.end())
            return 0;
        globalIndex = found->second;
    }
    return m_Remapper.GetOrAllocateInstanceID(SerializedObjectIdentifier{globalIndex, identifier.pathID});
}

// Meaningful only during a read, when the active index names the file whose references are being
// resolved. Outside one the index is -1 and the result is 0.
int32_t PersistentManager::LocalSerializedObjectIdentifierToInstanceID(
    const LocalSerializedObjectIdentifier& identifier)
{
    ScopedMutexLock lock(m_FileLock);
    return ResolveLocalIdentifier(m_ActiveFileIndex, identifier);
}

// The opposite direction, for writing: expresses an object relative to the file being written. An
// empty identifier, the null reference, comes back when the ID belongs to no file, when no file is
// being written, or when a new external is needed and the file is not open.
LocalSerializedObjectIdentifier
PersistentManager::InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID)
{
    ScopedMutexLock lock(m_FileLock);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return LocalSerializedObjectIdentifier{};
    // References are written relative to a file only while one is being written.
    if (m_ActiveWriteFileIndex < 0 || (size_t)m_ActiveWriteFileIndex >= m_Files.size())
        return LocalSerializedObjectIdentifier{};
    FileRecord& writeRecord = m_Files[(size_t)m_ActiveWriteFileIndex];
    auto found = writeRecord.globalToLocal.find(identifier.fileIndex);
    int32_t localIndex = 0;
    if (found != writeRecord.globalToLocal.end())
    {
        localIndex = found->second;
    }
    else
    {
        if (writeRecord.file == nullptr)
            return LocalSerializedObjectIdentifier{};
        // First reference to this file, so it becomes a new external. It is appended, so the count
        // afterwards is its local number: with two externals present the new one gets 3, in line
        // with the numbering in RegisterExternals. Both tables are updated so that the next
        // reference reuses it.
        writeRecord.file->AddExternalRef(PathIDToFileIdentifier(identifier.fileIndex));
        localIndex = writeRecord.file->GetExternalCount();
        writeRecord.globalToLocal[identifier.fileIndex] = localIndex;
        writeRecord.localToGlobal[localIndex] = identifier.fileIndex;
    }
    return LocalSerializedObjectIdentifier{localIndex, identifier.pathID};
}

void PersistentManager::InstanceIDToLocalIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& out)
{
    out = InstanceIDToLocalSerializedObjectIdentifier(instanceID);
}

void PersistentManager::LocalIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier,
                                                    int32_t& outInstanceID)
{
    outInstanceID = LocalSerializedObjectIdentifierToInstanceID(identifier);
}

// Opens the file if necessary. An object on the removed list is treated as absent although its
// data is still in the file, which is what stops a deleted object from being loaded again.
SerializedFile* PersistentManager::FindAvailableFile(const SerializedObjectIdentifier& identifier)
{
    FileRecord* record = GetSerializedFileInternal(identifier.fileIndex);
    if (record == nullptr || record->file == nullptr)
        return nullptr;
    if (record->removed.count(identifier.pathID) != 0 || !record->file->IsAvailable(identifier.pathID))
        return nullptr;
    return record->file;
}

// Reads the class from the file's object table without producing the object; -1 means that the ID
// is unmapped or its object is not available.
int32_t PersistentManager::GetSerializedClassID(int32_t instanceID)
{
    ScopedMutexLock lock(m_FileLock);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return -1;
    SerializedFile* file = FindAvailableFile(identifier);
    return file != nullptr ? file->GetClassID(identifier.pathID) : -1;
}

// Stored data alone is not enough: the class must also be registered, have a factory and not be
// abstract, since otherwise no object could be made from the data.
bool PersistentManager::IsObjectAvailable(int32_t instanceID)
{
    const int32_t classID = GetSerializedClassID(instanceID);
    const ClassRTTI* rtti = classID >= 0 ? GetClassRTTI(classID) : nullptr;
    return rtti != nullptr && rtti->factory != nullptr && !rtti->isAbstract;
}

bool PersistentManager::HasLoadableObject(int32_t instanceID)
{
    return IsObjectAvailable(instanceID);
}

// Appends without clearing, so a caller that wants only this file's objects must pass empty lists.
// Removed objects are left out of both lists, which keeps them parallel. False means that the file
// could not be opened and nothing was appended.
bool PersistentManager::GetPersistentObjectsOfFile(const char* path, dynamic_array<int64_t>& outPathIDs,
                                                   dynamic_array<int32_t>* outClassIDs)
{
    ScopedMutexLock lock(m_FileLock);
    const int32_t fileIndex = InsertPathName(path, true);
    FileRecord* record = fileIndex >= 0 ? GetSerializedFileInternal(fileIndex) : nullptr;
    if (record == nullptr || record->file == nullptr)
        return false;
    dynamic_array<int64_t> all(kMemTempAlloc);
    record->file->GetAllFileIDs(all);
    for (int64_t pathID : all)
    {
        if (record->removed.count(pathID) != 0)
            continue;
        outPathIDs.push_back(pathID);
        if (outClassIDs != nullptr)
            outClassIDs->push_back(record->file->GetClassID(pathID));
    }
    return true;
}

bool PersistentManager::GetLoadableFileIDs(const char* path, dynamic_array<int64_t>& outPathIDs)
{
    return GetPersistentObjectsOfFile(path, outPathIDs, nullptr);
}

// Cuts the link between an ID and its file; a live object stays alive and merely loses its
// persistent flag. An object that is live but already not persistent is left entirely alone. With
// kDestroyFromFile the path ID also joins the removed list, so later loads skip the stored object
// and the file is not closed as unused.
void PersistentManager::MakeObjectUnpersistent(int32_t instanceID, int32_t mode)
{
    Object* live = FindLiveObjectLocked(instanceID);
    if (live != nullptr && !live->IsPersistent())
        return;
    ScopedMutexLock lock(m_FileLock);
    SerializedObjectIdentifier identifier;
    if (m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
    {
        if (mode == kDestroyFromFile)
        {
            FileRecord* record = GetSerializedFileInternal(identifier.fileIndex);
            if (record != nullptr && record->file != nullptr)
                record->removed.insert(identifier.pathID);
        }
        m_Remapper.Remove(instanceID);
    }
    if (live != nullptr)
        live->SetIsPersistent(false);
}

// ---------------------------------------------------------------------------------------------------
// Producing and reading

void PersistentManager::AssignScript(Object& behaviour, int32_t fileIndex, const ScriptTypeReference& script)
{
    const int32_t scriptID =
        ResolveLocalIdentifier(fileIndex, LocalSerializedObjectIdentifier{script.fileIndex, script.pathID});
    if (scriptID == 0)
        return;
    Object* scriptObject = nullptr;
    // The queue is searched first because a script read in the same pass is not in the instance-ID
    // map yet. No lock is taken here: the queue lock is already held by
    // CreateThreadActivationQueueEntry, which gets here through ProduceObject. If neither place
    // has the script, its ID is still passed on with a null pointer.
    auto queued = m_ThreadedObjects.find(scriptID);
    if (queued != m_ThreadedObjects.end())
        scriptObject = queued->second.object;
    else
        scriptObject = FindLiveObjectLocked(scriptID);
    SerializeScripting::SetBehaviourScript(behaviour, scriptID, scriptObject);
}

// Creates the object without reading its fields; that is left to ReadClaimedObject. Null is
// returned when the file has no data for the path ID, silently, or when the class cannot be
// instantiated, with an error.
Object* PersistentManager::ProduceObject(SerializedFile& file, int32_t fileIndex, int64_t pathID,
                                         int32_t instanceID, ObjectCreationMode mode)
{
    int32_t classID = 0;
    ScriptTypeReference script;
    MemoryLabel label = kMemBaseObject;
    if (!file.GetProduceData(pathID, classID, script, label))
        return nullptr;
    Object* object = ::ProduceObject(classID, instanceID, label, mode);
    if (object == nullptr)
    {
        ErrorString(FormatString("Could not produce class with ID %d", classID).c_str());
        return nullptr;
    }
    // A behaviour needs its script before its fields are read, so its managed fields can be read.
    if (IsDerivedFromClassID(classID, ClassID::CodeBehaviour) && script.pathID != 0)
        AssignScript(*object, fileIndex, script);
    return object;
}

// Finds or creates the queue entry for an ID. Lookup and creation share one lock, so two threads
// cannot produce two objects for the same ID. To claim is to undertake the reading; unclaimed
// entries are left to LoadRemainingPreallocatedObjects. An existing claim is not withdrawn when
// `claim` is false. The result points into the queue, so callers copy the object out before
// anything can erase the entry.
PersistentManager::ThreadedObjectEntry*
PersistentManager::CreateThreadActivationQueueEntry(SerializedFile& file, int32_t fileIndex, int64_t pathID,
                                                    int32_t instanceID, bool claim)
{
    ScopedMutexLock lock(m_ActivationQueueLock);
    auto found = m_ThreadedObjects.find(instanceID);
    if (found != m_ThreadedObjects.end())
    {
        if (claim)
            found->second.claimed = true;
        return &found->second;
    }
    // The non-main-thread mode is used whichever thread gets here, since the object is to stay
    // unpublished until integration.
    Object* object = ProduceObject(file, fileIndex, pathID, instanceID, kCreateObjectFromNonMainThread);
    if (object == nullptr)
        return nullptr;
    ThreadedObjectEntry entry;
    entry.instanceID = instanceID;
    entry.object = object;
    entry.claimed = claim;
    return &m_ThreadedObjects.emplace(instanceID, entry).first->second;
}

// The pointers are collected and the queue emptied under both locks, so nobody can find the
// objects any more when their destruction starts after the locks are released.
void PersistentManager::DestroyPendingThreadedObjects()
{
    dynamic_array<Object*> pending(kMemTempAlloc);
    {
        ScopedMutexLock lock(m_FileLock);
        ScopedMutexLock queueLock(m_ActivationQueueLock);
        pending.reserve(m_ThreadedObjects.size());
        for (const auto& item : m_ThreadedObjects)
            pending.push_back(item.second.object);
        m_ThreadedObjects.clear();
    }
    for (Object* object : pending)
        DestroyUnpublishedObject(object);
}

// Removes the given entries and destroys their objects. An ID that is not queued is skipped, and
// so is a repeated one, because its first occurrence already erased the entry; no object is
// destroyed twice.
void PersistentManager::DestroyThreadedObjects(const int32_t* instanceIDs, int32_t count)
{
    if (instanceIDs == nullptr || count <= 0)
        return;
    dynamic_array<Object*> pending(kMemTempAlloc);
    {
        ScopedMutexLock lock(m_FileLock);
        ScopedMutexLock queueLock(m_ActivationQueueLock);
        for (int32_t i = 0; i < count; ++i)
        {
            auto found = m_ThreadedObjects.find(instanceIDs[i]);
            if (found == m_ThreadedObjects.end())
                continue;
            pending.push_back(found->second.object);
            m_ThreadedObjects.erase(found);
        }
        // The objects left in the queue were read in the same pass and may point at these.
        for (auto& item : m_ThreadedObjects)
        {
            if (item.second.object == nullptr)
                continue;
            for (Object* object : pending)
                GameObject::UnlinkHalfReadObject(*item.second.object, *object);
        }
    }
    for (Object* object : pending)
        DestroyUnpublishedObject(object);
}

// The completed flag is what allows integration, so it is set last, after the loading-thread step
// and the read results. All of it happens under the queue lock, so another thread sees the entry
// either unfinished or finished in full.
void PersistentManager::MarkThreadedObjectRead(int32_t instanceID, TypeTree* tree, bool safeLoaded)
{
    ScopedMutexLock lock(m_ActivationQueueLock);
    auto found = m_ThreadedObjects.find(instanceID);
    if (found == m_ThreadedObjects.end())
        return;
    found->second.object->PostLoadOnLoadingThread();
    found->second.storedTree = tree;
    found->second.safeLoaded = safeLoaded;
    found->second.completed = true;
}

// Fills a queued object from its file. The caller holds the file lock, since the records and the
// active index are used here without taking it. An entry that is already completed succeeds
// without a second read. On false the object has been destroyed or was no longer queued, so a
// pointer the caller copied earlier must not be used.
bool PersistentManager::ReadClaimedObject(int32_t instanceID, int32_t fileIndex, int64_t pathID,
                                          bool persistent)
{
    Object* object = nullptr;
    {
        ScopedMutexLock lock(m_ActivationQueueLock);
        auto found = m_ThreadedObjects.find(instanceID);
        if (found == m_ThreadedObjects.end())
            return false;
        if (found->second.completed)
            return true;
        // Only the pointer is taken under the queue lock. The read runs with that lock released,
        // so threads that need just the queue are not held up by file access.
        object = found->second.object;
    }
    SerializedFile* file = m_Files[(size_t)fileIndex].file;
    TypeTree* tree = nullptr;
    bool safeLoaded = false;
    bool read = false;
    if (file != nullptr)
    {
        // Reads can nest: while file 5 is being read, ReadObjectForReader may read an object of
        // file 2. The index then goes from 5 to 2 and back to 5; without the restore, the
        // remaining references of the outer object would be resolved against the wrong file.
        const int32_t previousActive = m_ActiveFileIndex;
        m_ActiveFileIndex = fileIndex;
        read = file->ReadObject(pathID, 1, persistent, *object, &tree, &safeLoaded);
        m_ActiveFileIndex = previousActive;
    }
    if (read)
    {
        MarkThreadedObjectRead(instanceID, tree, safeLoaded);
        return true;
    }
    // Half-read: it leaves the queue and is never registered or awoken. The ID keeps naming the
    // stored object, so a later load tries again.
    DestroyThreadedObjects(&instanceID, 1);
    return false;
}

// Starts from an instance ID and finds the stored object behind it. `identifier` is filled in for
// the caller, who needs the file index and path ID for the read that follows. Null means that the
// ID is unmapped or its object is not available.
PersistentManager::ThreadedObjectEntry*
PersistentManager::CreateThreadActivationQueueEntry(int32_t instanceID, bool claim,
                                                    SerializedObjectIdentifier& identifier)
{
    if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return nullptr;
    SerializedFile* file = FindAvailableFile(identifier);
    if (file == nullptr)
        return nullptr;
    return CreateThreadActivationQueueEntry(*file, identifier.fileIndex, identifier.pathID, instanceID,
                                            claim);
}

// Reads one object but neither registers nor awakes it. Objects it refers to may be left in the
// queue unread, so callers follow up with LoadRemainingPreallocatedObjects.
Object* PersistentManager::LoadObjectWithoutIntegration(int32_t instanceID)
{
    ScopedMutexLock lock(m_FileLock);
    {
        ScopedMutexLock queueLock(m_ActivationQueueLock);
        auto found = m_ThreadedObjects.find(instanceID);
        // Claimed: someone is reading it right now (or has read it); handed out as it is.
        if (found != m_ThreadedObjects.end() && found->second.claimed)
            return found->second.object;
    }
    SerializedObjectIdentifier identifier;
    ThreadedObjectEntry* entry = CreateThreadActivationQueueEntry(instanceID, true, identifier);
    if (entry == nullptr)
        return nullptr;
    // Copied before the read, because a failed read erases the entry that `entry` points to.
    Object* object = entry->object;
    if (!ReadClaimedObject(instanceID, identifier.fileIndex, identifier.pathID, true))
        return nullptr;
    return object;
}

// Reads queued objects until none is unclaimed. It takes repeated passes because each read can
// queue further references: if A refers to B and B to C, the first pass reads B and thereby queues
// C, the second reads C, and the third finds nothing and returns. The IDs are copied out first, as
// the queue changes while objects are read.
void PersistentManager::LoadRemainingPreallocatedObjects()
{
    ScopedMutexLock lock(m_FileLock);
    dynamic_array<int32_t> pending(kMemTempAlloc);
    for (;;)
    {
        pending.clear();
        {
            ScopedMutexLock queueLock(m_ActivationQueueLock);
            for (const auto& item : m_ThreadedObjects)
            {
                if (!item.second.claimed)
                    pending.push_back(item.first);
            }
        }
        if (pending.empty())
            return;
        for (int32_t instanceID : pending)
        {
            // The entry is claimed even when its file is gone, so the loop ends.
            SerializedObjectIdentifier identifier;
            const bool mapped = m_Remapper.InstanceIDToSerializedObjectIdentifier(instanceID, identifier);
            SerializedFile* file = mapped ? FindAvailableFile(identifier) : nullptr;
            {
                ScopedMutexLock queueLock(m_ActivationQueueLock);
                auto found = m_ThreadedObjects.find(instanceID);
                if (found == m_ThreadedObjects.end())
                    continue;
                found->second.claimed = true;
            }
            // Objects numbered from an active block are not persistent, like the rest of the block.
            const bool persistent =
                m_Remapper.GetBlockInstanceID(identifier.fileIndex, identifier.pathID) != instanceID;
            if (file != nullptr)
                ReadClaimedObject(instanceID, identifier.fileIndex, identifier.pathID, persistent);
        }
    }
}

// Reading comes first, because integration takes only completed entries and would leave the unread
// ones in the queue.
void PersistentManager::LoadRemainingAndIntegrate()
{
    bool any = false;
    {
        ScopedMutexLock queueLock(m_ActivationQueueLock);
        any = !m_ThreadedObjects.empty();
    }
    if (!any)
        return;
    LoadRemainingPreallocatedObjects();
    IntegrateAllThreadedObjects();
}

Object* PersistentManager::LoadObject(int32_t instanceID)
{
    // There is no matching unlock here: IntegrateObjectAndUnlock releases this lock whether or not
    // it finds the object. An object the loading thread has already read is thus published at
    // once, without reading its file again.
    m_ActivationQueueLock.Lock();
    if (Object* integrated = IntegrateObjectAndUnlock(instanceID))
        return integrated;

    Object* object = nullptr;
    {
        ScopedMutexLock lock(m_FileLock);
        // Reads hold the file lock throughout, so a set index seen after taking it can only come
        // from a read further up this thread's own call stack. The load is refused with an error
        // and null.
        if (m_ActiveFileIndex != -1)
        {
            ErrorString(
                "Recursive Serialization is not supported. You can't dereference a PPtr while loading. "
                "(Constructors of C# classes may not load objects either eg. RoradaVUVEdurizi.TextContent "
                "should be moved to OnEnable. See stacktrace.)");
            return nullptr;
        }
        // Loaded meanwhile (or never unloaded): no second object under the same ID.
        if (Object* live = FindLiveObjectLocked(instanceID))
            return live;
        object = LoadObjectWithoutIntegration(instanceID);
        if (object != nullptr)
            LoadRemainingPreallocatedObjects();
    }
    // Integration waits until the file lock taken above is released, so objects are not awoken
    // under it.
    if (object != nullptr)
        LoadRemainingAndIntegrate();
    return object;
}

// Returns an object that is registered and awoken. ID 0 is the null reference; a live object is
// returned without touching any file.
Object* PersistentManager::FindOrLoadObject(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    if (Object* live = Object::IDToPointer(instanceID))
        return live;
    return LoadObject(instanceID);
}

// Resolves a reference without reading the target. The result may be an object that has been
// produced but not read, so the caller may store the pointer but must not rely on its fields. This
// also settles cycles: when B refers back to A, A is found in the queue. Producing the target
// unclaimed leaves its reading to the next pass over the queue.
Object* PersistentManager::FindOrLoadObjectThreadSafe(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    ScopedMutexLock lock(m_FileLock);
    ScopedMutexLock queueLock(m_ActivationQueueLock);
    if (Object* live = FindLiveObjectLocked(instanceID))
        return live;
    auto found = m_ThreadedObjects.find(instanceID);
    if (found != m_ThreadedObjects.end())
        return found->second.object;
    SerializedObjectIdentifier identifier;
    ThreadedObjectEntry* entry = CreateThreadActivationQueueEntry(instanceID, false, identifier);
    return entry != nullptr ? entry->object : nullptr;
}

// For a reader that needs the referenced object's contents at once: the target is claimed and read
// on the spot rather than left for a later pass. In a cycle where A asks for B and B for A, A is
// already claimed and is handed back partly read, which ends the recursion.
Object* PersistentManager::ReadObjectForReader(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    ScopedMutexLock lock(m_FileLock);
    if (Object* live = FindLiveObjectLocked(instanceID))
        return live;
    // Only inside a file's read (this thread holds the file lock then): elsewhere nothing would hand the
    // object to the main thread.
    if (m_ActiveFileIndex == -1)
        return nullptr;
    {
        ScopedMutexLock queueLock(m_ActivationQueueLock);
        auto found = m_ThreadedObjects.find(instanceID);
        // Claimed: read already, or being read up this reader's own chain.
        if (found != m_ThreadedObjects.end() && found->second.claimed)
            return found->second.object;
    }
    SerializedObjectIdentifier identifier;
    ThreadedObjectEntry* entry = CreateThreadActivationQueueEntry(instanceID, true, identifier);
    if (entry == nullptr)
        return nullptr;
    Object* object = entry->object;
    // Objects numbered from an active block are not persistent, as the rest of the load reads them.
    const bool persistent =
        m_Remapper.GetBlockInstanceID(identifier.fileIndex, identifier.pathID) != instanceID;
    if (!ReadClaimedObject(instanceID, identifier.fileIndex, identifier.pathID, persistent))
        return nullptr;
    return object;
}

Object* PersistentManager::FindLoadedObjectNotIntegrated(int32_t instanceID)
{
    return GetThreadedObject(instanceID);
}

// Finds queued objects whether or not they have been read. Objects already integrated have left
// the queue and give null.
Object* PersistentManager::GetThreadedObject(int32_t instanceID)
{
    ScopedMutexLock queueLock(m_ActivationQueueLock);
    auto found = m_ThreadedObjects.find(instanceID);
    return found != m_ThreadedObjects.end() ? found->second.object : nullptr;
}

// Gives null for an object still waiting for its read to finish, so the fields of a returned
// object may be used.
Object* PersistentManager::GetCompletedThreadedObject(int32_t instanceID)
{
    ScopedMutexLock queueLock(m_ActivationQueueLock);
    auto found = m_ThreadedObjects.find(instanceID);
    return found != m_ThreadedObjects.end() && found->second.completed ? found->second.object : nullptr;
}

size_t PersistentManager::GetThreadedObjectCount()
{
    ScopedMutexLock queueLock(m_ActivationQueueLock);
    return m_ThreadedObjects.size();
}

// Appends to the list and includes objects whose read has not completed.
void PersistentManager::CopyThreadedObjectIDs(dynamic_array<int32_t>& integrationQueue)
{
    ScopedMutexLock queueLock(m_ActivationQueueLock);
    integrationQueue.reserve(integrationQueue.size() + m_ThreadedObjects.size());
    for (const auto& item : m_ThreadedObjects)
        integrationQueue.push_back(item.first);
}

// Must be entered with the queue lock held and leaves it released on both paths. The object enters
// the instance-ID map before the lock goes, so a thread that checks the map and the queue under
// that lock cannot miss it in both. The consistency check and awaking run after the release.
Object* PersistentManager::IntegrateObjectAndUnlock(int32_t instanceID)
{
    auto found = m_ThreadedObjects.find(instanceID);
    if (found == m_ThreadedObjects.end() || !found->second.completed)
    {
        m_ActivationQueueLock.Unlock();
        return nullptr;
    }
    Object* object = found->second.object;
    m_ThreadedObjects.erase(found);
    Object::LockAndInsertIntoIDMap(object);
    m_ActivationQueueLock.Unlock();
    object->CheckConsistency();
    object->PostLoadAwake(kAwakeFromLoad);
    return object;
}

// Moves the named objects from the activation queue to `queue`, skipping IDs that are not queued.
// The completed flag is not consulted, so the caller must name only objects that have been read.
// It also has to finish the work on `queue`, registering, checking and awaking, as
// IntegrateAllThreadedObjects does.
void PersistentManager::IntegrateThreadedObjects(const int32_t* instanceIDs, int32_t count,
                                                 PostLoadQueue& queue)
{
    ScopedMutexLock queueLock(m_ActivationQueueLock);
    if (instanceIDs == nullptr || count <= 0)
        return;
    dynamic_array<Object*> objects(kMemTempAlloc);
    objects.reserve((size_t)count);
    for (int32_t i = 0; i < count; ++i)
    {
        auto found = m_ThreadedObjects.find(instanceIDs[i]);
        if (found == m_ThreadedObjects.end())
            continue;
        if (found->second.object != nullptr)
            objects.push_back(found->second.object);
        m_ThreadedObjects.erase(found);
    }
    queue.Reserve(objects.data(), (int32_t)objects.size());
    for (Object* object : objects)
        queue.Add(*object);
}

void PersistentManager::IntegrateAllThreadedObjects()
{
    PostLoadQueue queue(kMemTempAlloc);
    {
        ScopedMutexLock lock(m_FileLock);
        ScopedMutexLock queueLock(m_ActivationQueueLock);
        dynamic_array<Object*> objects(kMemTempAlloc);
        objects.reserve(m_ThreadedObjects.size());
        // An object whose read has not completed stays queued: integrating it would publish an unread object.
        for (auto it = m_ThreadedObjects.begin(); it != m_ThreadedObjects.end();)
        {
            if (!it->second.completed)
            {
                ++it;
                continue;
            }
            objects.push_back(it->second.object);
            it = m_ThreadedObjects.erase(it);
        }
        queue.Reserve(objects.data(), (int32_t)objects.size());
        for (Object* object : objects)
            queue.Add(*object);
    }
    // These steps run after both locks are released. The whole batch is registered before the
    // first object awakes, so an object can already find a later one of the batch by its ID.
    queue.RegisterObjects();
    queue.CheckConsistency();
    queue.AwakeAllInIDOrder();
}

// Entries are set to 0 rather than removed, so positions still match lists kept in parallel, such
// as the path IDs in LoadFileCompletelyThreaded. Given 7, 9 and 12, with 9 queued and 12 live, the
// result is 7, 0 and 0. The sort is what makes the binary search valid.
void PersistentManager::FilterAlreadyLoadedIDs(int32_t* instanceIDs, int32_t count)
{
    dynamic_array<int32_t> queued(kMemTempAlloc);
    CopyThreadedObjectIDs(queued);
    std::sort(queued.begin(), queued.end());
    for (int32_t i = 0; i < count; ++i)
    {
        if (instanceIDs[i] != 0 && std::binary_search(queued.begin(), queued.end(), instanceIDs[i]))
            instanceIDs[i] = 0;
    }
    ObjectLockScope lock;
    ClearInstanceIDsOfLiveObjects(instanceIDs, count);
}

// Reads the objects into the activation queue; integration is left to a later call. The filter
// works on a copy, so the caller's IDs are not zeroed. Skipped IDs still count as done, which lets
// the progress reach its total.
void PersistentManager::LoadObjectsThreaded(const int32_t* instanceIDs, int32_t count, LoadProgress& progress)
{
    if (instanceIDs == nullptr || count <= 0)
        return;
    ScopedMutexLock lock(m_FileLock);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.assign(instanceIDs, instanceIDs + count);
    FilterAlreadyLoadedIDs(ids.data(), count);
    for (int32_t i = 0; i < count; ++i)
    {
        progress.ItemDone();
        const int32_t instanceID = ids[(size_t)i];
        // Skipped without a message: an ID may name an object of a class this player cannot make.
        if (instanceID == 0 || !IsObjectAvailable(instanceID))
            continue;
        SerializedObjectIdentifier identifier;
        ThreadedObjectEntry* entry = CreateThreadActivationQueueEntry(instanceID, true, identifier);
        if (entry == nullptr)
            continue;
        Object* object = entry->object;
        if (ReadClaimedObject(instanceID, identifier.fileIndex, identifier.pathID, true))
            progress.InvokeCallbacks(*object);
    }
    // Objects that the requested ones refer to were only produced so far; they are read here,
    // before the file lock is released.
    LoadRemainingPreallocatedObjects();
}

// Reads a file's objects into the queue without integrating them. A count of -1 means all of them,
// in which case both lists are filled here; otherwise the first `count` path IDs of the caller's
// list are used. Returns 1 when the file cannot be opened or no ID block can be started, otherwise
// 0, even if single objects were skipped or failed. Callers must look at the queue to learn which
// objects arrived.
int32_t PersistentManager::LoadFileCompletelyThreaded(const char* path, dynamic_array<int64_t>* pathIDs,
                                                      dynamic_array<int32_t>* outInstanceIDs, int32_t count,
                                                      bool blockIDs, LoadProgress& progress)
{
    ScopedMutexLock lock(m_FileLock);
    const int32_t fileIndex = InsertPathName(path, true);
    FileRecord* record = fileIndex >= 0 ? GetSerializedFileInternal(fileIndex) : nullptr;
    if (record == nullptr || record->file == nullptr)
        return 1;
    SerializedFile* file = record->file;

    dynamic_array<int64_t> ownPathIDs(kMemTempAlloc);
    dynamic_array<int32_t> ownInstanceIDs(kMemTempAlloc);
    dynamic_array<int64_t>& ids = pathIDs != nullptr ? *pathIDs : ownPathIDs;
    dynamic_array<int32_t>& instanceIDs = outInstanceIDs != nullptr ? *outInstanceIDs : ownInstanceIDs;
    if (count == -1)
    {
        ids.clear();
        GetLoadableFileIDs(path, ids);
        progress.totalItems += (int32_t)ids.size();
        instanceIDs.clear();
        instanceIDs.resize_initialized(ids.size(), 0);
    }
    else
    {
        // Never past the lists the caller gave.
        count = std::max(0, std::min<int32_t>(count, (int32_t)ids.size()));
        // The ID list is grown to run parallel to the path IDs. A count of 10 with four path IDs
        // becomes 4, and a missing path ID list leaves nothing to load.
        if (instanceIDs.size() < (size_t)count)
            instanceIDs.resize_initialized((size_t)count, 0);
    }
    const int32_t total = count == -1 ? (int32_t)ids.size() : count;

    // Block numbering takes the IDs from a block sized by the file's highest path ID, instead of
    // looking up the ones already assigned. This branch does not filter out objects already
    // loaded, and the objects are read as not persistent.
    if (blockIDs)
    {
        int32_t base = 0;
        if (!m_Remapper.BeginBlock(fileIndex, std::max<int64_t>(file->GetHighestID(), 0), base))
            return 1;
        for (int32_t i = 0; i < total; ++i)
            instanceIDs[(size_t)i] = m_Remapper.GetBlockInstanceID(fileIndex, ids[(size_t)i]);
    }
    else
    {
        for (int32_t i = 0; i < total; ++i)
            instanceIDs[(size_t)i] =
                m_Remapper.GetOrAllocateInstanceID(SerializedObjectIdentifier{fileIndex, ids[(size_t)i]});
        FilterAlreadyLoadedIDs(instanceIDs.data(), total);
    }

    // The index stays set between the objects as well, so a progress callback that asks LoadObject
    // for an object still to be read is refused as recursive.
    const int32_t previousActive = m_ActiveFileIndex;
    m_ActiveFileIndex = fileIndex;
    for (int32_t i = 0; i < total; ++i)
    {
        progress.ItemDone();
        const int32_t instanceID = instanceIDs[(size_t)i];
        const int64_t pathID = ids[(size_t)i];
        if (instanceID == 0 || record->removed.count(pathID) != 0 || !file->IsAvailable(pathID))
            continue;
        ThreadedObjectEntry* entry =
            CreateThreadActivationQueueEntry(*file, fileIndex, pathID, instanceID, true);
        if (entry == nullptr)
            continue;
        Object* object = entry->object;
        if (ReadClaimedObject(instanceID, fileIndex, pathID, !blockIDs))
            progress.InvokeCallbacks(*object);
    }
    m_ActiveFileIndex = previousActive;
    // Must come before the block ends: the pass compares each ID with the block's numbering to
    // decide whether the object is persistent.
    LoadRemainingPreallocatedObjects();
    if (blockIDs)
        m_Remapper.EndBlock();
    return 0;
}

// Reads the stored data again into an existing object, which keeps its address and instance ID.
// False means that the object has no stored counterpart, is no longer available in its file or
// could not be read.
bool PersistentManager::ReloadFromDisk(Object& object)
{
    {
        ScopedMutexLock lock(m_FileLock);
        SerializedObjectIdentifier identifier;
        if (!m_Remapper.InstanceIDToSerializedObjectIdentifier(object.GetInstanceID(), identifier))
        {
            ErrorStringObject("Trying to reload asset from disk that is not stored on disk",
                              object.GetInstanceID());
            return false;
        }
        SerializedFile* file = FindAvailableFile(identifier);
        if (file == nullptr)
        {
            ErrorStringObject("Trying to reload asset but can't find object on disk", object.GetInstanceID());
            return false;
        }
        TypeTree* tree = nullptr;
        bool safeLoaded = false;
        const int32_t previousActive = m_ActiveFileIndex;
        m_ActiveFileIndex = identifier.fileIndex;
        // Mode 1 as every read: references met during the read must not load on demand.
        const bool read = file->ReadObject(identifier.pathID, 1, true, object, &tree, &safeLoaded);
        m_ActiveFileIndex = previousActive;
        // The reader logged why; the object is not awoken on what it half-read.
        if (!read)
            return false;
    }
    // The object does not pass through the activation queue, so the steps that queueing and
    // integration would perform are carried out here, with the file lock released.
    object.PostLoadOnLoadingThread();
    object.CheckConsistency();
    object.PostLoadAwake(kAwakeFromLoad);
    {
        // The read may have met references to objects that are not loaded, which were then queued
        // unread. They are read here and afterwards integrated, so none is left waiting.
        ScopedMutexLock lock(m_FileLock);
        LoadRemainingPreallocatedObjects();
    }
    LoadRemainingAndIntegrate();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// PathNamePersistentManager

PathNamePersistentManager::PathNamePersistentManager() = default;

PathNamePersistentManager::~PathNamePersistentManager()
{
    // The files go before the path table they are named by.
    ReleaseAllFiles();
}

// A file is identified by its path name alone, so externals of different files that name the same
// path share one global index.
int32_t PathNamePersistentManager::InsertFileIdentifier(const FileIdentifier& identifier, bool create)
{
    return InsertPathName(identifier.pathName.c_str(), create);
}

// Returns the file's index, or -1 for a null path or an unknown one when `create` is false. Lookup
// ignores case, and the first spelling is the one kept: after "Level0" got index 0, "level0" also
// gives 0 and the stored path remains "Level0". Indices are handed out in order and entries are
// not removed here, so an index stays valid. Path, lookup entry and file record are added under
// one lock to keep the tables aligned.
int32_t PathNamePersistentManager::InsertPathName(const char* path, bool create)
{
    if (path == nullptr)
        return -1;
    Lock();
    const core::string lower = ToLower(path);
    auto found = m_IndexByLowerPath.find(lower);
    int32_t index = -1;
    if (found != m_IndexByLowerPath.end())
    {
        index = found->second;
    }
    else if (create)
    {
        index = (int32_t)m_Paths.size();
        m_Paths.push_back(core::string(path));
        m_IndexByLowerPath.emplace(lower, index);
        AddFileRecord();
    }
    Unlock();
    return index;
}

// An index out of range gives an empty string, which GetSerializedFileInternal takes to mean that
// there is nothing to open. The result is a copy, so it can be used after the lock is released.
core::string PathNamePersistentManager::PathIDToPathName(int32_t fileIndex)
{
    Lock();
    core::string path;
    if (fileIndex >= 0 && (size_t)fileIndex < m_Paths.size())
        path = m_Paths[(size_t)fileIndex];
    Unlock();
    return path;
}

FileIdentifier PathNamePersistentManager::PathIDToFileIdentifier(int32_t fileIndex)
{
    FileIdentifier identifier;
    identifier.pathName = PathIDToPathName(fileIndex);
    return identifier;
}

// ---------------------------------------------------------------------------------------------------

PersistentManager& GetPersistentManager()
{
    // Requires that a manager exists; code that may run before creation or after cleanup has to
    // use GetPersistentManagerIfExists and test for null.
    return *gPersistentManager;
}

PersistentManager* GetPersistentManagerIfExists()
{
    return gPersistentManager;
}

// The constructor stores the new manager in the global pointer, so the result of the allocation is
// not kept here. A second call does nothing while a manager exists.
void CreatePersistentManager()
{
    if (gPersistentManager == nullptr)
        VexelNew<PathNamePersistentManager>(kMemManager);
}

// The async read manager goes last, so it is still there while the files are released and the
// manager is deleted. It is destroyed even when there is no persistent manager.
void CleanupPersistentManager()
{
    PersistentManager* manager = gPersistentManager;
    if (manager != nullptr)
    {
        manager->ReleaseAllFiles();
        VexelDelete(manager, kMemManager);
    }
    DestroyAsyncReadManager();
}
