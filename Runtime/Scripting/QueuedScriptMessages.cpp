/*
 * Carries script messages from the caller that queues them to the scripts that receive them.
 * Queueing makes a deep copy of the names and the argument and adds the record to the process-wide
 * store. The dispatch pass walks that store from the front, finds each target, builds the managed
 * argument and sends it, then releases every record, delivered or not. The store's mutex is held
 * for the whole pass, so a slow receiver lengthens the time it is locked.
 */
#include "Runtime/Scripting/QueuedScriptMessages.h"

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingClassRegistry.h"

namespace
{
// Depth starts at 1 for the argument itself. A value inside nine lists sits at depth 10 and is
// converted; inside ten lists it sits at depth 11 and becomes null.
constexpr int32_t kMaxNesting = 10;

// Moves the reference into the transient roots, because the bare pointer returned here does not
// hold the object itself.
ScriptingObjectPtr Keep(zeptoc::Ref<zeptoc::Object> object)
{
    return ToScripting(zeptoc::KeepTransient(std::move(object)));
}

ScriptingObjectPtr MakeArgument(const SendMessageArgument& argument, int32_t depth)
{
    if (depth > kMaxNesting)
        return nullptr;
    switch (argument.type)
    {
    case kSendMessageArgumentInt:
        return Keep(zeptoc::Box(argument.intValue));
    case kSendMessageArgumentFloat:
        return Keep(zeptoc::Box(argument.floatValue));
    case kSendMessageArgumentText:
    {
        // Null bytes, or a length that is not a size, read as "".
        const bool usable = argument.text.text != nullptr && argument.text.length > 0;
        return reinterpret_cast<ScriptingObjectPtr>(Scripting::NewStringFromUtf8WithLength(
            usable ? argument.text.text : "", usable ? (size_t)argument.text.length : 0));
    }
    case kSendMessageArgumentList:
    {
        // Never more elements than the record holds.
        int32_t count = argument.elementCount;
        // Negative counts must go before the size_t comparison below: -1 would turn into a huge
        // value there and be cut to the held count instead of giving an empty list.
        if (count < 0 || argument.elements == nullptr)
            count = 0;
        const size_t held = GetSendMessageArgumentHeldCount(argument);
        // A record that claims 5 elements but holds 3 gives an array of 3.
        if ((size_t)count > held)
            count = (int32_t)held;
        // The Ref holds the array while the recursive calls allocate its elements; Keep takes it
        // over at the end.
        zeptoc::Ref<zeptoc::Array> array = zeptoc::NewArray(zeptoc::GetCoreClasses().object, count);
        for (int32_t i = 0; i < count; ++i)
            zeptoc::SetArrayReference(array.Get(), (uint32_t)i,
                                      ToManaged(MakeArgument(argument.elements[i], depth + 1)));
        return Keep(zeptoc::Ref<zeptoc::Object>(std::move(array)));
    }
    default:
        return nullptr;
    }
}

// A message whose object or receiver is not found is logged and dropped; it is not tried again in
// a later pass.
void Deliver(const QueuedSendMessage& message, void*)
{
    // Copies: a receiver that queues again may move the store's records.
    const core::string objectText = message.objectName.c_str();
    const core::string methodText = message.methodName.c_str();
    const char* objectName = objectText.c_str();
    const char* methodName = methodText.c_str();
    Transform* transform = FindGameObjectByPath(objectName);
    GameObject* gameObject = transform != nullptr ? transform->GetGameObject() : nullptr;
    if (gameObject == nullptr)
    {
        PrintToConsole("SendMessage: object %s not found!\n", objectName);
        return;
    }
    // The last read of the record. It must come before the send, since a receiver that queues a
    // message may move the store and leave this reference dangling.
    ScriptingObjectPtr argument = MakeScriptArgument(message.argument);
    // Holds the argument until the receivers have returned.
    zeptoc::Ref<zeptoc::Object> keep(ToManaged(argument));
    if (!Scripting::SendMessageToScripts(*gameObject, methodName, argument))
        PrintToConsole("SendMessage: object %s does not have receiver for function %s!\n", objectName,
                       methodName);
}

// Numbers are copied whatever the type is, text and elements only for their own type. The counts
// are limited as in MakeArgument.
void CopyArgument(SendMessageArgument& to, const SendMessageArgument& from, int32_t depth)
{
    to.type = from.type;
    to.intValue = from.intValue;
    to.floatValue = from.floatValue;
    if (from.type == kSendMessageArgumentText)
        to.text.Assign(from.text.text != nullptr ? from.text.text : "",
                       from.text.text != nullptr && from.text.length > 0 ? from.text.length : 0);
    // A list below the limit keeps its type but gets no elements; MakeArgument turns that depth
    // into null anyway.
    if (from.type == kSendMessageArgumentList && depth <= kMaxNesting)
    {
        int32_t count = from.elements != nullptr && from.elementCount > 0 ? from.elementCount : 0;
        const size_t held = GetSendMessageArgumentHeldCount(from);
        if ((size_t)count > held)
            count = (int32_t)held;
        to.AllocateElements(count);
        for (int32_t i = 0; i < count; ++i)
            CopyArgument(to.elements[i], from.elements[i], depth + 1);
    }
}
} // namespace

ScriptingObjectPtr MakeScriptArgument(const SendMessageArgument& argument)
{
    return MakeArgument(argument, 1);
}

void DispatchQueuedSendMessages(SendMessageQueue& queue)
{
    ScopedMutexLock lock(queue.mutex);
    if (zeptoc::IsInitialized())
    {
        // The bound is read again after every record: one that a receiver queues on this thread is
        // delivered in the same pass.
        for (size_t i = 0; i < queue.entries.size(); ++i)
            Deliver(queue.entries[i], nullptr);
    }
    // Runs without an initialised runtime too, so messages queued then are discarded rather than
    // kept for a later start.
    while (!queue.entries.empty())
    {
        QueuedSendMessage removed = queue.entries.back();
        queue.entries.pop_back();
        ReleaseQueuedSendMessage(removed);
    }
}

void DispatchQueuedSendMessages()
{
    DispatchQueuedSendMessages(*GetSendMessageQueue());
}

// The copies let the caller free its texts and argument at once, before the message is delivered.
// Nothing is released here; the dispatch pass releases the stored record.
void QueueScriptMessage(const char* objectName, const char* methodName, const SendMessageArgument& argument)
{
    QueuedSendMessage message;
    const core::string object = objectName != nullptr ? objectName : "";
    const core::string method = methodName != nullptr ? methodName : "";
    message.objectName.Assign(object.c_str(), (int32_t)object.size());
    message.methodName.Assign(method.c_str(), (int32_t)method.size());
    CopyArgument(message.argument, argument, 1);
    GetSendMessageQueue()->Add(message);
}
