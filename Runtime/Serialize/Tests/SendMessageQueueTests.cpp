// The queued message store: one store made on first use, entries delivered in order and then
// released from the back, and the release of nested argument lists however deep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Serialize/SendMessageQueue.h"

namespace
{
QueuedSendMessage Message(const char* object, const char* method, int32_t value)
{
    QueuedSendMessage message;
    message.objectName.Assign(object, (int32_t)std::strlen(object));
    message.methodName.Assign(method, (int32_t)std::strlen(method));
    message.argument.type = kSendMessageArgumentInt;
    message.argument.intValue = value;
    return message;
}

struct Delivered
{
    std::vector<std::string> calls;
    SendMessageQueue* queue = nullptr;
    bool queueAgain = false;
};

void Record(const QueuedSendMessage& message, void* userData)
{
    Delivered& delivered = *static_cast<Delivered*>(userData);
    delivered.calls.push_back(std::string(message.objectName.c_str()) + "." + message.methodName.c_str() +
                              " " + std::to_string(message.argument.intValue));
    if (delivered.queueAgain)
    {
        // Same thread, mutex already held: the recursive mutex lets it in.
        QueuedSendMessage late = Message("Late", "Again", 9);
        delivered.queue->Add(late);
        delivered.queueAgain = false;
    }
}

TEST(SendMessageQueue, MadeOnceAndDrainedInOrderKeepingItsStorage)
{
    SendMessageQueue* queue = GetSendMessageQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue, GetSendMessageQueue());

    Delivered delivered;
    delivered.queue = queue;
    // An empty store delivers nothing.
    DeliverAndEmptySendMessageQueue(*queue, &Record, &delivered);
    EXPECT_TRUE(delivered.calls.empty());

    for (int32_t i = 0; i < 3; ++i)
    {
        QueuedSendMessage message = Message("Player/Gun", i == 1 ? "Reload" : "Fire", i);
        queue->Add(message);
        EXPECT_EQ(message.objectName.text, nullptr) << "the store takes the buffers over";
    }
    QueuedSendMessage unnamed;
    queue->Add(unnamed);
    delivered.queueAgain = true;
    DeliverAndEmptySendMessageQueue(*queue, &Record, &delivered);
    EXPECT_EQ(delivered.calls, (std::vector<std::string>{"Player/Gun.Fire 0", "Player/Gun.Reload 1",
                                                         "Player/Gun.Fire 2", ". 0"}));
    // What a delivery queued waits for the next pass.
    ASSERT_EQ(queue->entries.size(), 1u);
    const size_t capacity = queue->entries.capacity();
    delivered.calls.clear();
    DeliverAndEmptySendMessageQueue(*queue, &Record, &delivered);
    EXPECT_EQ(delivered.calls, (std::vector<std::string>{"Late.Again 9"}));
    EXPECT_TRUE(queue->entries.empty());
    EXPECT_EQ(queue->entries.capacity(), capacity);
}

TEST(SendMessageQueue, ArgumentListsAreReleasedAtAnyDepthAndWhateverTheirType)
{
    const struct
    {
        int32_t type;
        int32_t depth;
    } cases[] = {{kSendMessageArgumentInt, 1},
                 {kSendMessageArgumentFloat, 2},
                 {99, 3},
                 {kSendMessageArgumentList, 200000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.depth);
        QueuedSendMessage message = Message("A", "B", 0);
        message.argument.type = c.type;
        message.argument.text.Assign("unused", 6);
        // A chain of lists, each holding two elements: a text and the next list.
        SendMessageArgument* at = &message.argument;
        for (int32_t level = 0; level < c.depth; ++level)
        {
            at->AllocateElements(2);
            at->elements[0].type = kSendMessageArgumentText;
            at->elements[0].text.Assign("x", 1);
            at->elements[1].type = kSendMessageArgumentList;
            at = &at->elements[1];
        }
        ReleaseQueuedSendMessage(message);
        EXPECT_EQ(message.argument.elements, nullptr);
        EXPECT_EQ(message.argument.text.text, nullptr);
        EXPECT_EQ(message.objectName.text, nullptr);
        EXPECT_STREQ(message.objectName.c_str(), "");
    }
}

// A delivery that queues enough to move the entries still reads its own message whole.
void QueueManyThenRecord(const QueuedSendMessage& message, void* userData)
{
    Delivered& delivered = *static_cast<Delivered*>(userData);
    if (delivered.queueAgain)
    {
        delivered.queueAgain = false;
        for (int32_t i = 0; i < 1000; ++i)
        {
            QueuedSendMessage late = Message("Late", "Again", i);
            delivered.queue->Add(late);
        }
    }
    delivered.calls.push_back(std::string(message.objectName.c_str()) + "." + message.methodName.c_str() +
                              " " + std::to_string(message.argument.intValue));
}

TEST(SendMessageQueue, ADeliveryThatQueuesMoreKeepsItsMessage)
{
    SendMessageQueue queue;
    for (int32_t i = 0; i < 2; ++i)
    {
        QueuedSendMessage message = Message("Player/Gun", "Fire", i);
        queue.Add(message);
    }
    Delivered delivered;
    delivered.queue = &queue;
    delivered.queueAgain = true;
    DeliverAndEmptySendMessageQueue(queue, &QueueManyThenRecord, &delivered);
    EXPECT_EQ(delivered.calls, (std::vector<std::string>{"Player/Gun.Fire 0", "Player/Gun.Fire 1"}));
    ASSERT_EQ(queue.entries.size(), 1000u);
    EXPECT_STREQ(queue.entries[999].objectName.c_str(), "Late");
    DeliverAndEmptySendMessageQueue(queue, nullptr, nullptr);
    EXPECT_TRUE(queue.entries.empty());
}

// Records every element text the delivery can reach, nested lists included.
void RecordListTexts(const SendMessageArgument& argument, std::vector<std::string>& texts)
{
    const size_t held = GetSendMessageArgumentHeldCount(argument);
    for (size_t i = 0; i < held; ++i)
    {
        texts.push_back(argument.elements[i].text.c_str());
        RecordListTexts(argument.elements[i], texts);
    }
}

void RecordList(const QueuedSendMessage& message, void* userData)
{
    RecordListTexts(message.argument, *static_cast<std::vector<std::string>*>(userData));
}

// A list of several entries is walked and released whole, with its bound from the stored count (the
// sanitizer build reports a leak for any element left behind).
TEST(SendMessageQueue, AListOfSeveralEntriesIsWalkedWhole)
{
    QueuedSendMessage message = Message("A", "B", 0);
    message.argument.type = kSendMessageArgumentList;
    message.argument.AllocateElements(5);
    ASSERT_NE(message.argument.elements, nullptr);
    EXPECT_EQ(GetSendMessageArgumentHeldCount(message.argument), 5u);
    message.argument.elementCount = 1; // the dispatch passes one on; all five are owned
    for (int32_t i = 0; i < 5; ++i)
    {
        SendMessageArgument& element = message.argument.elements[i];
        element.type = kSendMessageArgumentText;
        const std::string text = "e" + std::to_string(i);
        element.text.Assign(text.c_str(), (int32_t)text.size());
        if (i == 3)
        {
            element.AllocateElements(2);
            element.elements[1].text.Assign("inner", 5);
        }
    }
    SendMessageQueue queue;
    queue.Add(message);
    std::vector<std::string> texts;
    DeliverAndEmptySendMessageQueue(queue, &RecordList, &texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"e0", "e1", "e2", "e3", "", "inner", "e4"}));
    EXPECT_TRUE(queue.entries.empty());

    SendMessageArgument none;
    EXPECT_EQ(GetSendMessageArgumentHeldCount(none), 0u);
    none.AllocateElements(-3);
    EXPECT_EQ(none.elements, nullptr);
    EXPECT_EQ(GetSendMessageArgumentHeldCount(none), 0u);
}

// A list made as the store's layout describes it, a count and an array from new[] with nothing
// else set, is walked and released whole: the bound comes from the array itself.
TEST(SendMessageQueue, AListMadeWithThePlainArrayFormIsWalkedAndReleasedWhole)
{
    QueuedSendMessage message = Message("A", "B", 0);
    message.argument.type = kSendMessageArgumentList;
    message.argument.elementCount = 3;
    message.argument.elements = new SendMessageArgument[3];
    // The heap blocks the message owns: arrays start at their count record.
    std::vector<const void*> owned = {reinterpret_cast<const char*>(message.argument.elements) -
                                      kSendMessageElementsPrefix};
    for (int32_t i = 0; i < 3; ++i)
    {
        SendMessageArgument& element = message.argument.elements[i];
        element.type = kSendMessageArgumentText;
        const std::string text = "p" + std::to_string(i);
        element.text.Assign(text.c_str(), (int32_t)text.size());
        owned.push_back(element.text.text);
    }
    SendMessageArgument& last = message.argument.elements[2];
    last.elementCount = 1;
    last.elements = new SendMessageArgument[1];
    last.elements[0].text.Assign("deep", 4);
    owned.push_back(reinterpret_cast<const char*>(last.elements) - kSendMessageElementsPrefix);
    owned.push_back(last.elements[0].text.text);
    EXPECT_EQ(GetSendMessageArgumentHeldCount(message.argument), 3u);
    EXPECT_EQ(GetSendMessageArgumentHeldCount(last), 1u);

#if defined(VEXEL_REPLACE_NEW_DELETE)
    for (const void* block : owned)
        EXPECT_NE(MemoryManager::Get().GetAllocatorContaining(block), nullptr);
#endif

    SendMessageQueue queue;
    queue.Add(message);
    std::vector<std::string> texts;
    DeliverAndEmptySendMessageQueue(queue, &RecordList, &texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"p0", "p1", "p2", "deep"}));
    EXPECT_TRUE(queue.entries.empty());
#if defined(VEXEL_REPLACE_NEW_DELETE)
    // Every text and array went back to the heap (the sanitizer build reports a leak instead).
    for (const void* block : owned)
        EXPECT_EQ(MemoryManager::Get().GetAllocatorContaining(block), nullptr);
#endif
}
} // namespace
