#pragma once
// The persistent manager: the one place that knows which serialized file every file object comes
// from. It numbers files by path, opens a file the first time one of its objects is needed, maps
// instance IDs to {file index, path ID} and back, produces and reads objects, and hands them to
// integration (instance-ID map and post-load awake calls). Objects read on the loading thread wait
// in the activation queue until the main thread integrates them.
//
// Locks, when held together, are taken in this order: the file lock, the activation-queue lock, the
// instance-ID map's lock; the stream-set lock only inside the file lock. All are recursive, so a
// reference resolved during a read re-enters them on the same thread.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Serialize/SerializedFile.h"

class Object;
class PostLoadQueue;
class TypeTree;
struct LoadProgress;

class PersistentManager : public PersistentManagerInterface
{
public:
    static constexpr int32_t kCacheBlockSize = 7168;
    static constexpr const char* kDefaultResourcesPath = "library/vexel default resources";
    static constexpr const char* kEditorResourcesPath = "library/vexel editor resources";
    // The counter after the global managers are read.
    static constexpr int32_t kMinimumFileInstanceID = 10000;

    struct FileRecord
    {
        SerializedFile* file = nullptr;
        int64_t highestPathID = 0;
        // Path IDs destroyed from the file; a file with any is never closed as unused.
        core::set<int64_t, kMemSerialization> removed;
        // 0 not opened or opened, -1 failed, 1 format version too new.
        int32_t openResult = 0;
        // The file's local file index (0 itself, n its n-th external) to the global one, and back.
        core::map<int32_t, int32_t, kMemSerialization> localToGlobal;
        core::map<int32_t, int32_t, kMemSerialization> globalToLocal;
    };

    struct ThreadedObjectEntry
    {
        int32_t instanceID = 0;
        TypeTree* storedTree = nullptr;
        Object* object = nullptr;
        bool safeLoaded = false;
        bool completed = false;
        bool claimed = false;
    };

    PersistentManager();
    ~PersistentManager() override;

    virtual int32_t InsertFileIdentifier(const FileIdentifier& identifier, bool create) = 0;
    virtual int32_t InsertPathName(const char* path, bool create) = 0;
    // "" for an unknown index.
    virtual core::string PathIDToPathName(int32_t fileIndex) = 0;
    virtual FileIdentifier PathIDToFileIdentifier(int32_t fileIndex) = 0;

    // The object model's view.
    Object* FindOrLoadObject(int32_t instanceID) override;
    Object* FindOrLoadObjectThreadSafe(int32_t instanceID) override;
    Object* FindLoadedObjectNotIntegrated(int32_t instanceID) override;
    Object* ReadObjectForReader(int32_t instanceID) override;
    bool HasLoadableObject(int32_t instanceID) override;
    void MakeObjectUnpersistent(int32_t instanceID, int32_t mode) override;
    void InstanceIDToLocalIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& out) override;
    void LocalIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier,
                                     int32_t& outInstanceID) override;

    // Lifecycle and locking.
    void Lock() { m_FileLock.Lock(); }
    void Unlock() { m_FileLock.Unlock(); }
    void SetPathRemap(const char* path, const char* actualPath);
    // "" when the path has no remap.
    core::string GetPathRemap(const char* path);
    void SetMinimumInstanceIDs();
    // Releases every open file (shutdown).
    void ReleaseAllFiles();

    // Files.
    // Null when the index is unknown; opens the file when it is not open.
    FileRecord* GetSerializedFileInternal(int32_t fileIndex);
    bool IsFileOpen(const char* path);
    bool LoadExternalStream(const char* path, const char* actualPath, uint32_t options, uint64_t startOffset,
                            int64_t length);
    void UnloadStream(const char* path, bool dropRemovedList);
    bool IsStreamLoaded(const char* path);
    void UnloadNonDirtyStreams();
    core::string GetLoadErrorMessage(const char* path);
    int32_t GetOpenFileCount();

    // Identifiers.
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& out);
    int32_t GetInstanceIDFromPathAndFileID(const char* path, int64_t pathID);
    int32_t LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier);
    LocalSerializedObjectIdentifier InstanceIDToLocalSerializedObjectIdentifier(int32_t instanceID);
    int32_t GetSerializedClassID(int32_t instanceID);
    bool IsObjectAvailable(int32_t instanceID);
    // The loadable objects of the file in table order, without the removed ones. False when the file
    // cannot be opened.
    bool GetPersistentObjectsOfFile(const char* path, dynamic_array<int64_t>& outPathIDs,
                                    dynamic_array<int32_t>* outClassIDs);
    bool GetLoadableFileIDs(const char* path, dynamic_array<int64_t>& outPathIDs);
    int32_t GetHighestInstanceID();

    // Loading and integration.
    Object* LoadObject(int32_t instanceID);
    void LoadObjectsThreaded(const int32_t* instanceIDs, int32_t count, LoadProgress& progress);
    // 0 done, 1 the file is unknown or could not be opened. count -1: every loadable object of the file
    // (pathIDs and outInstanceIDs are then filled by the call when given).
    int32_t LoadFileCompletelyThreaded(const char* path, dynamic_array<int64_t>* pathIDs,
                                       dynamic_array<int32_t>* outInstanceIDs, int32_t count, bool blockIDs,
                                       LoadProgress& progress);
    void CopyThreadedObjectIDs(dynamic_array<int32_t>& integrationQueue);
    Object* GetThreadedObject(int32_t instanceID);
    Object* GetCompletedThreadedObject(int32_t instanceID);
    size_t GetThreadedObjectCount();
    // Entered holding the activation-queue lock; always releases it.
    Object* IntegrateObjectAndUnlock(int32_t instanceID);
    void IntegrateThreadedObjects(const int32_t* instanceIDs, int32_t count, PostLoadQueue& queue);
    void IntegrateAllThreadedObjects();
    // Destroys the queued objects of these IDs (a failed load's): never registered, never awoken.
    void DestroyThreadedObjects(const int32_t* instanceIDs, int32_t count);
    // Destroys every queued object (shutdown).
    void DestroyPendingThreadedObjects();
    bool ReloadFromDisk(Object& object);

    void LockActivationQueue() { m_ActivationQueueLock.Lock(); }
    void UnlockActivationQueue() { m_ActivationQueueLock.Unlock(); }
    bool TryLockActivationQueue() { return m_ActivationQueueLock.TryLock(); }

protected:
    // Called by a derived class for every new file index.
    void AddFileRecord();
    int32_t GetFileRecordCount() const { return (int32_t)m_Files.size(); }

private:
    Object* ProduceObject(SerializedFile& file, int32_t fileIndex, int64_t pathID, int32_t instanceID,
                          ObjectCreationMode mode);
    ThreadedObjectEntry* CreateThreadActivationQueueEntry(SerializedFile& file, int32_t fileIndex,
                                                          int64_t pathID, int32_t instanceID, bool claim);
    // The same for the stored object of the instance ID (its identifier filled in); null when no open
    // file holds it.
    ThreadedObjectEntry* CreateThreadActivationQueueEntry(int32_t instanceID, bool claim,
                                                          SerializedObjectIdentifier& identifier);
    void MarkThreadedObjectRead(int32_t instanceID, TypeTree* tree, bool safeLoaded);
    Object* LoadObjectWithoutIntegration(int32_t instanceID);
    // Reads the object of the claimed entry unless it is read already. False when there is no such
    // entry or the read failed; a failed object has then left the queue and is destroyed.
    bool ReadClaimedObject(int32_t instanceID, int32_t fileIndex, int64_t pathID, bool persistent);
    // The file of the identifier when it is open and the object is stored and not removed.
    SerializedFile* FindAvailableFile(const SerializedObjectIdentifier& identifier);
    void LoadRemainingPreallocatedObjects();
    void LoadRemainingAndIntegrate();
    void FilterAlreadyLoadedIDs(int32_t* instanceIDs, int32_t count);
    int32_t ResolveLocalIdentifier(int32_t fileIndex, const LocalSerializedObjectIdentifier& identifier);
    void RegisterExternals(int32_t fileIndex, SerializedFile& file);
    void CloseFile(int32_t fileIndex, bool dropRemovedList);
    void AssignScript(Object& behaviour, int32_t fileIndex, const ScriptTypeReference& script);

    // Stable addresses: opening a file registers its externals, which adds records.
    core::deque<FileRecord, kMemSerialization> m_Files;
    Remapper m_Remapper;
    struct CaseInsensitiveLess
    {
        bool operator()(const core::string& a, const core::string& b) const;
    };
    core::map<core::string, core::string, kMemSerialization, CaseInsensitiveLess> m_PathRemap;
    core::set<core::string, kMemSerialization> m_Streams;
    core::unordered_map<int32_t, ThreadedObjectEntry, kMemSerialization> m_ThreadedObjects;
    int32_t m_ActiveFileIndex;
    int32_t m_ActiveWriteFileIndex;
    Mutex m_FileLock;
    Mutex m_ActivationQueueLock;
    Mutex m_StreamSetLock;
};

// Paths compare without regard to ASCII case; the path table keeps the spelling given first.
class PathNamePersistentManager : public PersistentManager
{
public:
    // Makes itself the global instance.
    PathNamePersistentManager();
    ~PathNamePersistentManager() override;

    int32_t InsertFileIdentifier(const FileIdentifier& identifier, bool create) override;
    int32_t InsertPathName(const char* path, bool create) override;
    core::string PathIDToPathName(int32_t fileIndex) override;
    FileIdentifier PathIDToFileIdentifier(int32_t fileIndex) override;

private:
    core::map<core::string, int32_t, kMemSerialization> m_IndexByLowerPath;
    core::vector<core::string, kMemSerialization> m_Paths;
};

// The instance; only valid while one exists. The object model's GetPersistentManagerPtr() answers the
// same object.
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerIfExists();
// Creates the engine's manager (label Manager) when none exists.
void CreatePersistentManager();
// Shutdown: releases every file, empties the conversion registry, destroys the manager and the
// asynchronous read manager.
void CleanupPersistentManager();
