#pragma once
// What the object model asks of the persistent manager (the owner of serialized files and of
// the instance IDs of file objects). The serialization layer installs its manager; until then
// GetPersistentManagerPtr() is null and callers answer "not loaded".
#include <cstdint>

class Object;

// A reference as a serialized file stores it: fileID 0 = the same file, n > 0 = external
// reference n; pathID = the object's local identifier in that file, 0 with file 0 = null.
struct LocalSerializedObjectIdentifier
{
    int32_t fileID = 0;
    int64_t pathID = 0;
};

class PersistentManagerInterface
{
public:
    // MakeObjectUnpersistent modes.
    enum
    {
        kDontDestroyFromFile = 0,
        kDestroyFromFile = 1,
    };

    virtual ~PersistentManagerInterface() = default;

    // The object already produced for the ID, or loaded from its file; null when it cannot be
    // (including a recursive load while a file is being read). Main thread.
    virtual Object* FindOrLoadObject(int32_t instanceID) = 0;
    // The same from the loading thread: takes the object lock and the manager's locks.
    virtual Object* FindOrLoadObjectThreadSafe(int32_t instanceID) = 0;
    // An object loaded but not yet handed to the main thread; never loads.
    virtual Object* FindLoadedObjectNotIntegrated(int32_t instanceID) = 0;
    // For a reader that needs another object whole while it reads its own (a behaviour's script): a
    // live object, or one read now when no reader has taken it yet (loaded and queued for the main
    // thread like the rest of the load); an object taken by a reader further up the chain as it is.
    // Null when it cannot be produced or no file is being read. The thread that is reading.
    virtual Object* ReadObjectForReader(int32_t instanceID) = 0;
    // The ID belongs to a file object of a registered, non-abstract class.
    virtual bool HasLoadableObject(int32_t instanceID) = 0;
    // Drops the ID's file mapping; mode 1 also remembers the object as destroyed in its file.
    virtual void MakeObjectUnpersistent(int32_t instanceID, int32_t mode) = 0;
    // For writing: the file-local reference relative to the file being written; {0, 0} when
    // unknown.
    virtual void InstanceIDToLocalIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& out) = 0;
    // For reading: the instance ID of a file-local reference; 0 for pathID 0 or an unknown file.
    virtual void LocalIdentifierToInstanceID(const LocalSerializedObjectIdentifier& identifier,
                                             int32_t& outInstanceID) = 0;
};

// Null until the serialization layer installs its manager.
PersistentManagerInterface* GetPersistentManagerPtr();
void SetPersistentManagerPtr(PersistentManagerInterface* manager);
