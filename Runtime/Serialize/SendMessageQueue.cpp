#include "Runtime/Serialize/SendMessageQueue.h"

#include <cstring>

namespace
{
SendMessageQueue* gSendMessageQueue = nullptr;
} // namespace

void SendMessageText::Assign(const char* source, int32_t byteLength)
{
    Release();
    if (byteLength < 0)
        byteLength = 0;
    text = new char[(size_t)byteLength + 1];
    if (byteLength > 0)
        std::memcpy(text, source, (size_t)byteLength);
    text[byteLength] = '\0';
    length = byteLength;
}

void SendMessageText::Release()
{
    delete[] text;
    text = nullptr;
    length = 0;
}

void* SendMessageArgument::operator new[](size_t bytes)
{
    char* block = static_cast<char*>(::operator new[](bytes + kSendMessageElementsPrefix));
    const size_t count = bytes / sizeof(SendMessageArgument);
    std::memcpy(block, &count, sizeof(count));
    return block + kSendMessageElementsPrefix;
}

void SendMessageArgument::operator delete[](void* block) noexcept
{
    if (block != nullptr)
        ::operator delete[](static_cast<char*>(block) - kSendMessageElementsPrefix);
}

void SendMessageArgument::AllocateElements(int32_t count)
{
    DestroySendMessageArgumentList(*this);
    elements = nullptr;
    elementCount = count > 0 ? count : 0;
    if (count <= 0)
        return;
    elements = new SendMessageArgument[(size_t)count];
}

void SendMessageQueue::Add(QueuedSendMessage& message)
{
    ScopedMutexLock lock(mutex);
    entries.push_back(message);
    // The store owns the buffers now.
    message = QueuedSendMessage();
}

void CreateSendMessageQueue()
{
    // Stored only once it is whole: a failed construction leaves the slot empty for the next try.
    SendMessageQueue* queue = new SendMessageQueue();
    gSendMessageQueue = queue;
}

SendMessageQueue* GetSendMessageQueue()
{
    if (gSendMessageQueue == nullptr)
        CreateSendMessageQueue();
    return gSendMessageQueue;
}

void DestroySendMessageArgumentList(SendMessageArgument& argument)
{
    if (argument.elements == nullptr)
        return;
    struct Frame
    {
        SendMessageArgument* elements;
        size_t remaining;
        // The element whose own list is being released; its text goes next.
        SendMessageArgument* pendingText;
    };
    dynamic_array<Frame> stack(kMemTempAlloc);
    stack.push_back(Frame{argument.elements, GetSendMessageArgumentHeldCount(argument), nullptr});
    argument.elements = nullptr;
    while (!stack.empty())
    {
        Frame& top = stack.back();
        if (top.pendingText != nullptr)
        {
            top.pendingText->text.Release();
            top.pendingText = nullptr;
        }
        if (top.remaining == 0)
        {
            delete[] top.elements;
            stack.pop_back();
            continue;
        }
        SendMessageArgument& element = top.elements[--top.remaining];
        top.pendingText = &element;
        if (element.elements != nullptr)
        {
            const Frame child{element.elements, GetSendMessageArgumentHeldCount(element), nullptr};
            element.elements = nullptr;
            stack.push_back(child);
        }
    }
}

void ReleaseQueuedSendMessage(QueuedSendMessage& message)
{
    DestroySendMessageArgumentList(message.argument);
    message.argument.text.Release();
    message.methodName.Release();
    message.objectName.Release();
}

void DeliverAndEmptySendMessageQueue(SendMessageQueue& queue, SendMessageDeliveryFunction deliver,
                                     void* userData)
{
    ScopedMutexLock lock(queue.mutex);
    if (queue.entries.empty())
        return;
    // A delivered method may queue more on this thread (the mutex is recursive): those wait for the
    // next pass, and are neither delivered nor removed now.
    const size_t delivered = queue.entries.size();
    for (size_t i = 0; i < delivered; ++i)
    {
        // A copy: a message queued by the delivery may move the entries. The buffers it names stay,
        // as nothing is released before the pass has delivered everything.
        const QueuedSendMessage message = queue.entries[i];
        if (deliver != nullptr)
            deliver(message, userData);
    }
    // The late arrivals are kept, in order, after the delivered ones are gone.
    dynamic_array<QueuedSendMessage> late(kMemTempAlloc);
    for (size_t i = delivered; i < queue.entries.size(); ++i)
        late.push_back(queue.entries[i]);
    queue.entries.resize_uninitialized(delivered);
    while (!queue.entries.empty())
    {
        QueuedSendMessage removed = queue.entries.back();
        queue.entries.pop_back();
        ReleaseQueuedSendMessage(removed);
    }
    for (const QueuedSendMessage& message : late)
        queue.entries.push_back(message);
}
