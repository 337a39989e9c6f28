#pragma once
// The queued message store: messages the native side addresses by name to script methods (a game
// object by its hierarchy path, a method by name, one argument value), delivered and removed once per
// frame. One process-wide store, made on first use and kept for the whole run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"

// Owned UTF-8 text and its length in bytes; a null text reads as "".
struct SendMessageText
{
    int32_t length = 0;
    char* text = nullptr;

    const char* c_str() const { return text != nullptr ? text : ""; }
    // Replaces the text with a zero-terminated copy of length bytes.
    void Assign(const char* source, int32_t byteLength);
    void Release();
};

enum SendMessageArgumentType : int32_t
{
    kSendMessageArgumentInt = 2,
    kSendMessageArgumentFloat = 3,
    kSendMessageArgumentText = 4,
    kSendMessageArgumentList = 5,
};

// One argument value; any type outside 2 to 5 carries no argument. An argument owns its text and its
// elements whatever its type. Plain data: copies share the buffers, and only the release functions
// below free them.
struct SendMessageArgument
{
    int32_t type = 0;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    SendMessageText text;
    // The number of elements the dispatch passes on.
    int32_t elementCount = 0;
    // Owned array made with new[], which records how many elements it holds (below): the release
    // and every walk take their bound from that record, never from elementCount.
    SendMessageArgument* elements = nullptr;

    // The array form records the element count just before the elements, whoever makes the array
    // (AllocateElements or a plain new[]); the global array form serves the block.
    static void* operator new[](size_t bytes);
    static void operator delete[](void* block) noexcept;

    // A new owned array of count default elements (null for 0); elementCount is set to count.
    void AllocateElements(int32_t count);
};
// The array form adds no cookie of its own before the count record only for such a type.
static_assert(std::is_trivially_destructible_v<SendMessageArgument>);

// Bytes before an elements array that hold its element count; the elements keep their alignment.
constexpr size_t kSendMessageElementsPrefix = 16;

// How many elements the argument's array holds (0 without one); a walk never goes past it.
inline size_t GetSendMessageArgumentHeldCount(const SendMessageArgument& argument)
{
    if (argument.elements == nullptr)
        return 0;
    size_t count = 0;
    std::memcpy(&count, reinterpret_cast<const char*>(argument.elements) - kSendMessageElementsPrefix,
                sizeof(count));
    return count;
}

struct QueuedSendMessage
{
    SendMessageText objectName;
    SendMessageText methodName;
    SendMessageArgument argument;
};

struct SendMessageQueue
{
    SendMessageQueue() : entries(kMemDefault) {}

    // Recursive: a delivered script method may queue again on the same thread.
    Mutex mutex;
    // In arrival order; guarded by mutex.
    dynamic_array<QueuedSendMessage> entries;

    // Appends under the mutex; the store takes over every buffer the message owns.
    void Add(QueuedSendMessage& message);
};

// The process-wide store, made on the first call. Main thread: the first call is not guarded against a
// concurrent first call.
SendMessageQueue* GetSendMessageQueue();
void CreateSendMessageQueue();

// Releases the argument's elements, last to first, each element's own list before its text, however
// deep the nesting (without recursion). The element count is not read or changed.
void DestroySendMessageArgumentList(SendMessageArgument& argument);
// The argument's list, its text, the method name, then the object name.
void ReleaseQueuedSendMessage(QueuedSendMessage& message);

using SendMessageDeliveryFunction = void (*)(const QueuedSendMessage& message, void* userData);
// With the mutex held for the whole pass: delivers the entries first to last, then removes them from
// the back, releasing each. The storage is kept for the next frame's entries. A delivery gets a
// copy of the entry: what it queues may move the entries while it runs.
void DeliverAndEmptySendMessageQueue(SendMessageQueue& queue, SendMessageDeliveryFunction deliver,
                                     void* userData);
