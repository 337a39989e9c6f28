/*
 * Keeps message handlers and their parameter types in two parallel arrays indexed by message ID,
 * with an optional fallback for script messages. Registration fills single slots, MergeFrom adds
 * what a base row has and this one lacks, and queries try the direct handler before the fallback.
 */
#include "Runtime/Objects/Messages/HandlerRow.h"

HandlerRow::HandlerRow()
    : m_Handlers(kMemBaseObject), m_ParameterTypes(kMemBaseObject), m_Fallback(nullptr),
      m_CanHandleCheck(nullptr)
{
}

void HandlerRow::GrowTo(size_t length)
{
    if (m_Handlers.size() < length)
        m_Handlers.resize_initialized(length, nullptr);
    if (m_ParameterTypes.size() < length)
        m_ParameterTypes.resize_initialized(length, 0);
}

bool HandlerRow::RegisterHandler(int32_t messageID, MessageHandler handler, int32_t parameterType)
{
    if (messageID < 0)
        return false;
    // ID 5 needs six slots; any gap is filled with null handlers.
    GrowTo((size_t)messageID + 1);
    m_Handlers[messageID] = handler;
    m_ParameterTypes[messageID] = parameterType;
    return true;
}

void HandlerRow::SetFallback(MessageHandler fallback, CanHandleMessageCheck canHandle)
{
    m_Fallback = fallback;
    m_CanHandleCheck = canHandle;
}

void HandlerRow::MergeFrom(const HandlerRow& base)
{
    GrowTo(base.m_Handlers.size());
    for (size_t i = 0; i < base.m_Handlers.size(); ++i)
    {
        // An existing handler wins over the base's.
        if (m_Handlers[i] == nullptr && base.m_Handlers[i] != nullptr)
        {
            m_Handlers[i] = base.m_Handlers[i];
            m_ParameterTypes[i] = base.m_ParameterTypes[i];
        }
    }
    // Fallback and check move as a pair, so neither is mixed with the other row's.
    if (m_Fallback == nullptr)
    {
        m_Fallback = base.m_Fallback;
        m_CanHandleCheck = base.m_CanHandleCheck;
    }
}

bool HandlerRow::HasHandler(const MessageIdentifier& message) const
{
    if (GetHandler(message.m_MessageID) != nullptr)
        return true;
    return m_Fallback != nullptr && message.SendsToScripts();
}

bool HandlerRow::WillHandle(Object* receiver, int32_t messageID, const MessageIdentifier& message) const
{
    if (GetHandler(messageID) != nullptr)
        return true;
    if (m_Fallback == nullptr || !message.SendsToScripts())
        return false;
    // A fallback without a check takes every message it is given.
    if (m_CanHandleCheck == nullptr)
        return true;
    // The check sees no real payload, only the receiver and the ID.
    MessageData empty;
    return m_CanHandleCheck(receiver, messageID, empty);
}
