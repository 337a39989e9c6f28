#pragma once
// One class's message forwarder: per message ID the handler the class registered and the
// parameter type it expects, plus one fallback handler (script components) with its check.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/Messages/MessageData.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"

class Object;

typedef void (*MessageHandler)(Object* receiver, int32_t messageID, MessageData& data);
// Whether a fallback handler would do something with the message for this receiver.
typedef bool (*CanHandleMessageCheck)(Object* receiver, int32_t messageID, MessageData& data);

class HandlerRow
{
public:
    HandlerRow();

    // Grows the row to messageID + 1 entries as needed. A negative ID is refused (false).
    bool RegisterHandler(int32_t messageID, MessageHandler handler, int32_t parameterType);
    void SetFallback(MessageHandler fallback, CanHandleMessageCheck canHandle);
    // Takes the base row's handler (and parameter type) wherever this row has none, and its
    // fallback with its check when this row has no fallback.
    void MergeFrom(const HandlerRow& base);

    // Own handler at the message's ID, or a fallback for a message that goes to scripts.
    bool HasHandler(const MessageIdentifier& message) const;
    // As HasHandler, but a fallback answers through its can-handle check for this receiver.
    bool WillHandle(Object* receiver, int32_t messageID, const MessageIdentifier& message) const;

    // Calls the own handler, else the fallback; does nothing when the row has neither.
    void HandleMessage(Object* receiver, int32_t messageID, MessageData& data) const
    {
        MessageHandler handler = GetHandler(messageID);
        if (handler == nullptr)
            handler = m_Fallback;
        if (handler != nullptr)
            handler(receiver, messageID, data);
    }

    // Null and 0 outside the row.
    MessageHandler GetHandler(int32_t messageID) const
    {
        return (uint32_t)messageID < (uint32_t)m_Handlers.size() ? m_Handlers[messageID] : nullptr;
    }
    int32_t GetParameterType(int32_t messageID) const
    {
        return (uint32_t)messageID < (uint32_t)m_ParameterTypes.size() ? m_ParameterTypes[messageID] : 0;
    }
    int32_t GetLength() const { return (int32_t)m_Handlers.size(); }
    MessageHandler GetFallback() const { return m_Fallback; }
    CanHandleMessageCheck GetCanHandleCheck() const { return m_CanHandleCheck; }

private:
    void GrowTo(size_t length);

    dynamic_array<MessageHandler> m_Handlers;
    // 0 = the handler accepts any parameter type.
    dynamic_array<int32_t> m_ParameterTypes;
    MessageHandler m_Fallback;
    CanHandleMessageCheck m_CanHandleCheck;
};
