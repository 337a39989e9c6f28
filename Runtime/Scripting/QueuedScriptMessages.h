#pragma once
// Delivery of the queued script messages: once per frame on the main thread, each queued message
// goes to the scripts of the game object its path names, with its argument converted into a managed
// object. Any thread may queue a message.
#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Serialize/SendMessageQueue.h"

// The player loop's pass; the mutex is held from the first record to the emptying of the store.
void DispatchQueuedSendMessages(SendMessageQueue& queue);
void DispatchQueuedSendMessages();
// The managed form of an argument: a boxed int32 or float, a string, an object array (at most ten
// nested levels; deeper ones become null), or null.
ScriptingObjectPtr MakeScriptArgument(const SendMessageArgument& argument);

// Copies the texts and the argument into a new record of the process-wide store. Null texts read
// as "", a negative length or count gives an empty text or list. Any thread.
void QueueScriptMessage(const char* objectName, const char* methodName, const SendMessageArgument& argument);
