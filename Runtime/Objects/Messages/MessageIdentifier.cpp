/*
 * Keeps the process-wide list of message records, created by the first registration and read when
 * message IDs are assigned.
 */
#include "Runtime/Objects/Messages/MessageIdentifier.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
RegisteredMessageList* gRegisteredMessages = nullptr;
}

void RegisterMessageIdentifier(MessageIdentifier& message)
{
    // Names are compared and sorted at start-up; a record without one cannot take part.
    if (message.m_Name == nullptr)
    {
        ErrorString("A message without a name cannot be registered.");
        return;
    }
    if (gRegisteredMessages == nullptr)
        gRegisteredMessages = VexelNew<RegisteredMessageList>(kMemPermanent);
    // Stores the address, not a copy, so that AssignMessageIDs can write the ID into the caller's
    // own record. Duplicate names are accepted here and sorted out there.
    gRegisteredMessages->push_back(&message);
}

const RegisteredMessageList* GetRegisteredMessages()
{
    return gRegisteredMessages;
}

void ClearRegisteredMessages()
{
    VexelDelete(gRegisteredMessages, kMemPermanent);
    gRegisteredMessages = nullptr;
}
