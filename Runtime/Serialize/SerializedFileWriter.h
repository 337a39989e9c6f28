#pragma once
// Writes a serialized object file in the newest format (version 15, little-endian), the layout
// SerializedFile reads: header, metadata (version text, build target, types with their trees when
// asked for, the object table sorted by path ID, script types, externals) and the objects' data.
// Used by our data builder and by tests; the player never writes these files.
//
// References inside the written objects become {local file index, path ID}: objects added to this
// file are {0, their path ID}, objects mapped to an external file {n, path ID}, null stays {0, 0}.
// Any other reference cannot be stored and is written as null (with a warning).
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/SerializedFile.h"

class Object;
class TypeTree;

class SerializedFileWriter
{
public:
    explicit SerializedFileWriter(bool writeTypeTrees = true);
    ~SerializedFileWriter();
    SerializedFileWriter(const SerializedFileWriter&) = delete;
    SerializedFileWriter& operator=(const SerializedFileWriter&) = delete;

    // Its local file index, 1-based.
    int32_t AddExternal(const FileIdentifier& external);
    // References to the instance ID are stored as {localFileIndex, pathID}.
    void MapExternalObject(int32_t instanceID, int32_t localFileIndex, int64_t pathID);
    // False for pathID <= 0 or one already added. The object must live until the file is written.
    bool AddObject(Object& object, int64_t pathID);

    // False (logged) on failure; out then holds nothing of use.
    bool WriteToMemory(dynamic_array<uint8_t>& out);
    // Written to a temporary file beside the path, then renamed over it.
    bool WriteToFile(const char* path);

private:
    struct PendingObject
    {
        Object* object;
        int64_t pathID;
    };
    struct ExternalObject
    {
        int32_t fileIndex;
        int64_t pathID;
    };

    bool m_WriteTypeTrees;
    core::vector<FileIdentifier, kMemSerialization> m_Externals;
    core::vector<PendingObject, kMemSerialization> m_Objects;
    // The path IDs of m_Objects: a file of many objects is not scanned for each one added.
    core::unordered_set<int64_t, kMemSerialization> m_PathIDs;
    core::map<int32_t, ExternalObject, kMemSerialization> m_ExternalObjects;
};

// The compact stored form of a tree (node count, string size, the 24-byte nodes, the strings), in
// native byte order; appended to out.
void WriteTypeTreeCompact(const TypeTree& tree, dynamic_array<uint8_t>& out);
