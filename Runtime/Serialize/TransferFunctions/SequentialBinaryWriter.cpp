#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"

void SequentialBinaryWriter::TransferPPtr(int32_t& instanceID, int32_t)
{
    LocalSerializedObjectIdentifier identifier;
    if (NeedsFileRelativeReferences())
    {
        InstanceIDToLocalSerializedIdentifier(instanceID, identifier);
    }
    else
    {
        identifier.fileID = instanceID;
        identifier.pathID = 0;
    }
    m_Cursor.WriteValue(identifier.fileID);
    m_Cursor.WriteValue(identifier.pathID);
}
