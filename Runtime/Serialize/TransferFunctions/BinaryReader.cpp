/*
 * Supplies the reader's checks and reads that need no field type, once for each byte order. Stored
 * numbers pass through ReadStored, which turns them into native order, while blob bytes are copied
 * as they lie. A refused count sets m_Failed, which HasFailed reports together with the cursor's
 * own failures.
 */
#include "Runtime/Serialize/TransferFunctions/BinaryReader.h"

#include "Runtime/Serialize/TransferFunctions/StoredCountCheck.h"

template <StoredByteOrder kOrder>
bool BinaryReader<kOrder>::CheckStoredCount(int64_t count, uint64_t minSize, const char* what)
{
    if (CheckStoredCountFits(m_Cursor, count, minSize, what, m_Failed))
        return true;
    m_Failed = true;
    return false;
}

template <StoredByteOrder kOrder> void BinaryReader<kOrder>::TransferPPtr(int32_t& instanceID, int32_t)
{
    LocalSerializedObjectIdentifier identifier;
    ReadStored(identifier.fileID);
    // Read even when only fileID is used below, because the writer stores both and the next field
    // starts after them.
    ReadStored(identifier.pathID);
    if (NeedsFileRelativeReferences())
        LocalSerializedIdentifierToInstanceID(identifier, instanceID);
    else
        instanceID = identifier.fileID;
}

template <StoredByteOrder kOrder> void BinaryReader<kOrder>::ReadTypelessDataSize(int32_t* size, const char*)
{
    const int32_t stored = ReadCount();
    *size = CheckStoredCount(stored, 1, "data size") ? stored : 0;
}

template <StoredByteOrder kOrder>
void BinaryReader<kOrder>::ReadTypelessData(uint32_t size, void* destination)
{
    if (size == 0)
        return;
    if (destination == nullptr)
        m_Cursor.Skip(size);
    else
        m_Cursor.Read(destination, size);
    m_Cursor.Align();
}

template <StoredByteOrder kOrder>
bool BinaryReader<kOrder>::ReadResourceImageReference(int32_t& count, uint32_t& offset)
{
    ReadStored(count);
    ReadStored(offset);
    return !m_Cursor.HasFailed();
}

// The header declares both instantiations extern, so the members defined here are emitted by these
// two lines.
template class BinaryReader<StoredByteOrder::Native>;
template class BinaryReader<StoredByteOrder::Swapped>;
