/*
 * Delivers a message to one object through the handler row of its cached class ID, or to the
 * active GameObjects by way of a list of instance IDs.
 */
#include "Runtime/Objects/GameObject/GameObjectMessages.h"

#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/MessageHandlerRegistry.h"

void SendMessageToObject(Object* object, const MessageIdentifier& message, MessageData& data)
{
    const MessageHandlerRegistry* registry = GetMessageHandlerRegistry();
    if (object == nullptr || registry == nullptr)
        return;
    const int32_t classID = object->GetCachedClassID();
    // Support is tested before the row is fetched, so an unhandled message is dropped silently.
    if (registry->IsSupported(message.m_MessageID, classID))
        registry->GetHandlerRow(classID)->HandleMessage(object, message.m_MessageID, data);
}

void SendMessageToAllActiveGameObjects(const MessageIdentifier& message, MessageData& data)
{
    // IDs first: a handler may create or destroy GameObjects while the messages go out.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindObjectIDsOfType(ClassID::GameObject, ids, false);
    for (int32_t instanceID : ids)
    {
        // The ID is resolved only now, so a GameObject destroyed by an earlier handler is skipped.
        GameObject* go = dynamic_pptr_cast<GameObject>(Object::IDToPointer(instanceID));
        if (go != nullptr && go->IsActiveInHierarchy())
            go->SendMessage(message, data);
    }
}
