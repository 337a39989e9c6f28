/*
 * Numbers the registered messages, keeps a copy of each record under its number, and works out
 * which class reacts to which message. AssignMessageIDs has to run first, because the handler rows
 * given to Initialize are indexed by the IDs it hands out. Initialize then boils the rows down to
 * one bit per message and class. The lookups check their IDs against the current tables, so before
 * those steps they return their defaults.
 */
#include "Runtime/Objects/Messages/MessageHandlerRegistry.h"

#include <cstdio>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Null equals only null, so a missing parameter name differs from an empty one; strcmp must not be
// given null.
bool SameText(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}
} // namespace

MessageHandlerRegistry::MessageHandlerRegistry()
    : m_MessagesByID(kMemBaseObject), m_MessageCount(0), m_ClassCount(0), m_Rows(kMemBaseObject),
      m_Supported(kMemBaseObject)
{
}

// Works in three steps: collect one record per name, number them in map order, then write the
// numbers back. Registering OnB, OnA and OnB again gives OnA the ID 0 and both OnB records the ID
// 1.
void MessageHandlerRegistry::AssignMessageIDs()
{
    core::map<const char*, MessageIdentifier*, kMemBaseObject, NameLess> byName;
    if (const RegisteredMessageList* registered = GetRegisteredMessages())
    {
        for (MessageIdentifier* message : *registered)
        {
            if (message->IsExcludedFromRegistry())
                continue;
            // On a repeated name insert changes nothing and returns the entry already there, so
            // the first registered definition supplies the parameter type and options used for
            // dispatch. Conflicts are logged but do not stop the numbering.
            auto inserted = byName.insert(std::make_pair(message->m_Name, message));
            if (inserted.second)
                continue;

            // A second definition: the first one stays.
            const MessageIdentifier& first = *inserted.first->second;
            if (first.m_ParameterType != message->m_ParameterType)
                ErrorString(
                    FormatString("There are conflicting definitions of the message: %s. The parameter of one "
                                 "message has to be the same across all definitions of that message.",
                                 message->m_Name)
                        .c_str());
            if (!SameText(first.m_ScriptParameterName, message->m_ScriptParameterName))
                ErrorString(
                    FormatString("There are conflicting definitions of the message: %s. The parameter of one "
                                 "message has to be the same across all definitions of that message.",
                                 message->m_Name)
                        .c_str());
            if (first.m_Options != message->m_Options)
                ErrorString(FormatString("There are conflicting options of the message: %s", message->m_Name)
                                .c_str());
        }
    }

    m_MessagesByID.clear();
    m_IDsByName.clear();
    m_MessagesByID.resize_initialized(byName.size());

    int32_t id = 0;
    for (const auto& entry : byName)
    {
        m_IDsByName.insert(std::make_pair(entry.first, id));
        m_MessagesByID[id] = *entry.second;
        // The table holds a copy of the record, so its ID is set here and the registered records
        // get theirs in the last loop.
        m_MessagesByID[id].m_MessageID = id;
        ++id;
    }
    m_MessageCount = id;

    // Rows and matrix are indexed by the old IDs; they are rebuilt by the next Initialize.
    m_Rows.clear();
    m_Supported.clear();
    m_ClassCount = 0;

    if (const RegisteredMessageList* registered = GetRegisteredMessages())
    {
        for (MessageIdentifier* message : *registered)
        {
            if (message->IsExcludedFromRegistry())
                continue;
            // Looked up by name, so duplicates dropped above receive the ID too and a handler can
            // be registered through any of them.
            auto found = m_IDsByName.find(message->m_Name);
            if (found != m_IDsByName.end())
                message->m_MessageID = found->second;
        }
    }
}

void MessageHandlerRegistry::Initialize(const dynamic_array<HandlerRow>& rows)
{
    m_Rows = rows;
    m_ClassCount = (int32_t)m_Rows.size();
    m_MessageCount = (int32_t)m_MessagesByID.size();

    // Rounded up to whole 32-bit words: 3 messages and 50 classes need 150 bits, hence (150 + 31)
    // / 32 = 5 words. The counts are set before the loop because SetSupported checks against them.
    const size_t bitCount = (size_t)m_MessageCount * (size_t)m_ClassCount;
    m_Supported.clear();
    m_Supported.resize_initialized((bitCount + 31) / 32, 0u);

    for (int32_t classID = 0; classID < m_ClassCount; ++classID)
    {
        const HandlerRow& row = m_Rows[classID];
        for (int32_t messageID = 0; messageID < m_MessageCount; ++messageID)
        {
            const MessageIdentifier& message = m_MessagesByID[messageID];
            bool supported = row.HasHandler(message);
            const int32_t rowType = row.GetParameterType(messageID);
            // Only an own handler has a type to compare; a fallback passes, as does type 0. An int
            // handler (100000) on a bool message (100001) clears the bit even if the row has a
            // fallback. The row itself keeps the handler, so dispatch has to ask the matrix first.
            if (supported && row.GetHandler(messageID) != nullptr && rowType != 0 &&
                rowType != message.m_ParameterType)
            {
                char text[4096];
                std::snprintf(
                    text, sizeof(text),
                    "The message: %s in the class with classID: %d uses a parameter type that is different "
                    "from the message's parameter type: %d != %d.",
                    message.m_Name, classID, rowType, message.m_ParameterType);
                ErrorString(text);
                supported = false;
            }
            SetSupported(messageID, classID, supported);
        }
    }
}

void MessageHandlerRegistry::SetSupported(int32_t messageID, int32_t classID, bool supported)
{
    if ((uint32_t)messageID >= (uint32_t)m_MessageCount || (uint32_t)classID >= (uint32_t)m_ClassCount)
        return;
    // Must match the formula in IsSupported. With 50 classes, message 2 and class 5 give bit 105,
    // which is bit 9 of word 3.
    const uint32_t bit = (uint32_t)messageID * (uint32_t)m_ClassCount + (uint32_t)classID;
    if (supported)
        m_Supported[bit >> 5] |= 1u << (bit & 31);
    else
        m_Supported[bit >> 5] &= ~(1u << (bit & 31));
}

MessageIdentifier MessageHandlerRegistry::GetMessage(int32_t messageID) const
{
    if ((uint32_t)messageID >= (uint32_t)m_MessagesByID.size())
        return MessageIdentifier();
    return m_MessagesByID[messageID];
}

const char* MessageHandlerRegistry::GetMessageName(int32_t messageID) const
{
    if ((uint32_t)messageID >= (uint32_t)m_MessagesByID.size())
        return "";
    return m_MessagesByID[messageID].m_Name;
}

int32_t MessageHandlerRegistry::GetMessageParameterType(int32_t messageID) const
{
    // An unknown ID gives the same answer as a message without a parameter, so callers cannot tell
    // the two apart.
    if ((uint32_t)messageID >= (uint32_t)m_MessagesByID.size())
        return kMessageParameterNone;
    return m_MessagesByID[messageID].m_ParameterType;
}

// Asks the class's row, not the matrix, so a bit changed through SetSupported does not affect the
// answer. A fallback can decide per receiver here.
bool MessageHandlerRegistry::WillHandleMessage(Object* receiver, int32_t classID, int32_t messageID) const
{
    const HandlerRow* row = GetHandlerRow(classID);
    if (row == nullptr || (uint32_t)messageID >= (uint32_t)m_MessagesByID.size())
        return false;
    return row->WillHandle(receiver, messageID, m_MessagesByID[messageID]);
}
