/*
 * Out-of-line parts of the reader for the other byte order: the count check with its failure flag,
 * references, raw byte blocks and resource image references.
 */
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"

#include "Runtime/Serialize/TransferFunctions/StoredCountCheck.h"

bool SwappedBinaryReader::CheckStoredCount(int64_t count, uint64_t minSize, const char* what)
{
    if (CheckStoredCountFits(m_Cursor, count, minSize, what, m_Failed))
        return true;
    // The flag is handed back to the next check, so one damaged object logs its first misfit and
    // not those that follow.
    m_Failed = true;
    return false;
}

void SwappedBinaryReader::TransferPPtr(int32_t& instanceID, int32_t)
{
    uint32_t fileID;
    uint64_t pathID;
    Read32(fileID);
    // Read even when only the file ID is used, so that the cursor passes both values.
    Read64(pathID);
    LocalSerializedObjectIdentifier identifier;
    identifier.fileID = (int32_t)fileID;
    identifier.pathID = (int64_t)pathID;
    if (NeedsFileRelativeReferences())
        LocalSerializedIdentifierToInstanceID(identifier, instanceID);
    else
        instanceID = identifier.fileID;
}

void SwappedBinaryReader::ReadTypelessDataSize(int32_t* size, const char*)
{
    const int32_t stored = ReadCount();
    *size = CheckStoredCount(stored, 1, "data size") ? stored : 0;
}

void SwappedBinaryReader::ReadTypelessData(uint32_t size, void* destination)
{
    if (size == 0)
        return;
    if (destination == nullptr)
        m_Cursor.Skip(size);
    else
        m_Cursor.Read(destination, size);
    // Runs for skipped data too, so both branches leave the cursor at the same place.
    m_Cursor.Align();
}

bool SwappedBinaryReader::SkipResourceImageReference()
{
    if (m_Cursor.GetActiveResourceImage() == nullptr)
        return false;
    uint32_t count;
    uint32_t offset;
    Read32(count);
    Read32(offset);
    // Cleared once its two values are consumed, so a second call returns false and reads nothing.
    m_Cursor.SetActiveResourceImage(nullptr);
    return true;
}
