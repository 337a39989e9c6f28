#pragma once
// The persistent manager's numbering of file objects: instance ID <-> {file index, path ID}. File
// objects get positive even IDs counted up by 2. A block of fresh IDs can be taken for one file,
// whose IDs are then computed from the path ID instead of entering the maps.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"

struct SerializedObjectIdentifier
{
    int32_t fileIndex = -1;
    int64_t pathID = 0;
};

class Remapper
{
public:
    Remapper();

    // {-1, 0} and false for an unknown ID.
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, SerializedObjectIdentifier& out) const;
    // The ID of the object, allocated when it has none; 0 for file index -1 or when the ID range is used up.
    int32_t GetOrAllocateInstanceID(const SerializedObjectIdentifier& identifier);
    // The ID the object has, or 0; allocates nothing.
    int32_t FindInstanceID(const SerializedObjectIdentifier& identifier) const;
    bool IsMapped(int32_t instanceID) const;
    void Remove(int32_t instanceID);

    // Takes the IDs base .. base + 2 x largestPathID for the file, base = highest + 2. False (and no
    // change) when the range would pass INT32_MAX or largestPathID is negative.
    bool BeginBlock(int32_t fileIndex, int64_t largestPathID, int32_t& outBase);
    void EndBlock();
    bool IsBlockActive() const { return m_BlockFileIndex != -1; }
    // Block ID of the path ID, 0 when no block is active for the file or the path ID lies outside it.
    int32_t GetBlockInstanceID(int32_t fileIndex, int64_t pathID) const;

    int32_t GetHighestInstanceID() const { return m_HighestInstanceID; }
    // Raises the counter only.
    void RaiseHighestInstanceID(int32_t minimum);
    size_t GetMappedCount() const { return m_ByInstanceID.size(); }

private:
    struct Key
    {
        int32_t fileIndex;
        int64_t pathID;
        bool operator<(const Key& other) const
        {
            return fileIndex != other.fileIndex ? fileIndex < other.fileIndex : pathID < other.pathID;
        }
    };

    core::map<int32_t, Key, kMemSerialization> m_ByInstanceID;
    core::map<Key, int32_t, kMemSerialization> m_ByIdentifier;
    int32_t m_HighestInstanceID;
    int32_t m_BlockBase;
    int32_t m_BlockLast;
    int32_t m_BlockFileIndex;
};
