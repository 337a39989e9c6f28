#pragma once
// The process-wide message table: dense message IDs in name order, the handler rows of all
// classes, and the message x class bit matrix that makes dispatch one bit test per component.
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/Messages/HandlerRow.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"

class MessageHandlerRegistry
{
public:
    MessageHandlerRegistry();

    // Gives every registered message that takes part its ID, in byte order of the names, and
    // writes the IDs back into the registered records. Conflicting definitions are logged.
    void AssignMessageIDs();
    // Copies the rows (index = class ID) and builds the supported matrix. A handler whose
    // parameter type differs from its message's is logged and never dispatched.
    void Initialize(const dynamic_array<HandlerRow>& rows);

    // A copy of the record; a default record (name "", ID -1) for an unknown ID.
    MessageIdentifier GetMessage(int32_t messageID) const;
    // "" for an unknown ID.
    const char* GetMessageName(int32_t messageID) const;
    // 0 for an unknown ID.
    int32_t GetMessageParameterType(int32_t messageID) const;

    bool WillHandleMessage(Object* receiver, int32_t classID, int32_t messageID) const;

    int32_t GetMessageCount() const { return m_MessageCount; }
    int32_t GetClassCount() const { return m_ClassCount; }

    // Bit (messageID x classCount + classID); false outside the matrix.
    bool IsSupported(int32_t messageID, int32_t classID) const
    {
        if ((uint32_t)messageID >= (uint32_t)m_MessageCount || (uint32_t)classID >= (uint32_t)m_ClassCount)
            return false;
        const uint32_t bit = (uint32_t)messageID * (uint32_t)m_ClassCount + (uint32_t)classID;
        return ((m_Supported[bit >> 5] >> (bit & 31)) & 1u) != 0;
    }
    // For modules that switch a class's interest on and off at run time; ignored outside.
    void SetSupported(int32_t messageID, int32_t classID, bool supported);

    // The class's row, or null outside the table.
    const HandlerRow* GetHandlerRow(int32_t classID) const
    {
        return (uint32_t)classID < (uint32_t)m_Rows.size() ? &m_Rows[classID] : nullptr;
    }

private:
    struct NameLess
    {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };

    dynamic_array<MessageIdentifier> m_MessagesByID;
    core::map<const char*, int32_t, kMemBaseObject, NameLess> m_IDsByName;
    int32_t m_MessageCount;
    int32_t m_ClassCount;
    dynamic_array<HandlerRow> m_Rows;
    dynamic_array<uint32_t> m_Supported;
};

// Null before CreateMessageHandlerRegistry and after CleanupMessageHandlerRegistry.
MessageHandlerRegistry* GetMessageHandlerRegistry();
