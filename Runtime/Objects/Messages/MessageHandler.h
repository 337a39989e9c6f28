#pragma once
// Start-up of the message system and the registration of per-class handlers.
//
// Order at engine start-up: InitializeClasses, then CreateMessageHandlerRegistry (message IDs
// are assigned), then the class init callbacks register their handlers, then, during graphics
// start-up, FinalizeMessageHandlers merges each class's row with its bases' rows and builds the
// message x class matrix. Only from then on are messages dispatched.
#include <cstdint>

#include "Runtime/Objects/Messages/HandlerRow.h"
#include "Runtime/Objects/Messages/MessageHandlerRegistry.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"

// Creates the registry (replacing an earlier one), assigns the message IDs and starts an empty
// handler-row table.
void CreateMessageHandlerRegistry();

// Class init callbacks: the class handles the message with this handler. parameterType is the
// parameter the handler expects (0 = any); one that differs from the message's is refused when
// the matrix is built. Refused with an error for a message without an ID or a bad class ID.
void RegisterMessageHandler(int32_t classID, const MessageIdentifier& message, MessageHandler handler,
                            int32_t parameterType);
// Script classes: one handler for every message that goes to scripts and has no own handler.
void RegisterMessageFallback(int32_t classID, MessageHandler fallback, CanHandleMessageCheck canHandle);

// The highest class ID among the registered classes derived from Component; -1 while there is
// none. Cached once found.
int32_t GetHighestComponentClassID();

// Merges every registered class's row with the rows of its ancestors, hands the rows to the
// registry and empties the temporary table.
void FinalizeMessageHandlers();

// Frees the registry and the handler-row table (the GameObject class cleanup).
void CleanupMessageHandlerRegistry();
