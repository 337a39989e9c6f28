// The queued message store: one store made on first use, entries delivered in order and then
// released from the back, and the release of nested argument lists however deep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
} // namespace
