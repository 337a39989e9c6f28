/*
 * Writes a reference as a fileID and a pathID, file-relative through the resolver or the
 * persistent manager, or else as the bare instance ID.
 */
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"

void SequentialBinaryWriter::TransferPPtr(int32_t& instanceID, int32_t)
{
    LocalSerializedObjectIdentifier identifier;
    if (NeedsFileRelativeReferences())
    {
        if (m_Resolver != nullptr)
        {
            if (instanceID != 0)
                m_Resolver->InstanceIDToLocalIdentifier(instanceID, identifier);
        }
        else
        {
            InstanceIDToLocalSerializedIdentifier(instanceID, identifier);
        }
    }
    else
    {
        // The readers undo this by taking fileID as the instance ID.
        identifier.fileID = instanceID;
        identifier.pathID = 0;
    }
    m_Cursor.WriteValue(identifier.fileID);
    m_Cursor.WriteValue(identifier.pathID);
}
