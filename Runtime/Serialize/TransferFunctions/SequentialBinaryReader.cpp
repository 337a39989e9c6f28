/*
 * Reads the parts of native-order data that are more than one plain value, such as references and
 * raw blobs. A blob takes two calls, first for its size and then for its bytes. A size that fails
 * the count check comes back as 0, and passing that 0 on makes the second call do nothing.
 */
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"

#include "Runtime/Serialize/TransferFunctions/StoredCountCheck.h"

bool SequentialBinaryReader::CheckStoredCount(int64_t count, uint64_t minSize, const char* what)
{
    if (CheckStoredCountFits(m_Cursor, count, minSize, what, m_Failed))
        return true;
    m_Failed = true;
    return false;
}

void SequentialBinaryReader::TransferPPtr(int32_t& instanceID, int32_t)
{
    LocalSerializedObjectIdentifier identifier;
    m_Cursor.ReadValue(identifier.fileID);
    m_Cursor.ReadValue(identifier.pathID);
    if (NeedsFileRelativeReferences())
        LocalSerializedIdentifierToInstanceID(identifier, instanceID);
    else
        instanceID = identifier.fileID;
}

void SequentialBinaryReader::ReadTypelessDataSize(int32_t* size, const char*)
{
    int32_t stored;
    m_Cursor.ReadValue(stored);
    *size = CheckStoredCount(stored, 1, "data size") ? stored : 0;
}

void SequentialBinaryReader::ReadTypelessData(uint32_t size, void* destination)
{
    if (size == 0)
        return;
    // Either way the cursor moves by size, so the fields that follow are found in place.
    if (destination == nullptr)
        m_Cursor.Skip(size);
    else
        m_Cursor.Read(destination, size);
    m_Cursor.Align();
}

bool SequentialBinaryReader::ReadResourceImageReference(int32_t& count, uint32_t& offset)
{
    m_Cursor.ReadValue(count);
    m_Cursor.ReadValue(offset);
    return !m_Cursor.HasFailed();
}
