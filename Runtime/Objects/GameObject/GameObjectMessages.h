#pragma once
// Message delivery beyond one GameObject: to a single object, and to every active GameObject.
#include "Runtime/Objects/Messages/MessageData.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"

class Object;

// The object's own class handler, when its class handles the message.
void SendMessageToObject(Object* object, const MessageIdentifier& message, MessageData& data);
// Every live GameObject that is still active in the hierarchy when its turn comes (handlers may
// destroy or deactivate others).
void SendMessageToAllActiveGameObjects(const MessageIdentifier& message, MessageData& data);
