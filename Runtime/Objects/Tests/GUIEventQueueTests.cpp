// The GUI event queue: what it drops, first-in first-out order, removal, and owned command names.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Objects/Input/GUIEventManager.h"

namespace
{
// The tests use the button as a tag to tell queued events apart.
InputEvent MakeEvent(int32_t type, int32_t button, const char* command = nullptr)
{
    InputEvent event;
    event.type = type;
    event.button = button;
    event.SetCommandName(command);
    return event;
}
} // namespace

// A fresh record has type 11, which the queue drops, while Use turns it into 12, which the queue
// accepts.
TEST(InputEventTest, FreshRecordIsNone)
{
    InputEvent event;
    EXPECT_EQ(event.type, 11);
    EXPECT_EQ(event.typeUpperHalf, 0);
    EXPECT_EQ(event.button, 0);
    EXPECT_EQ(event.keyCode, 0);
    EXPECT_EQ(event.pressure, 0.0f);
    EXPECT_STREQ(event.GetCommandName(), "");
    event.Use();
    EXPECT_EQ(event.type, 12);
}

TEST(InputEventTest, CopiesOwnTheirCommandName)
{
    InputEvent original = MakeEvent(4, 1, "Copy");
    InputEvent copy(original);
    // Different addresses show that each record holds its own text. With shared storage, renaming
    // or destroying one record would affect the other.
    EXPECT_NE(copy.GetCommandName(), original.GetCommandName());
    EXPECT_STREQ(copy.GetCommandName(), "Copy");
    InputEvent assigned = MakeEvent(3, 2, "Old");
    assigned = original;
    EXPECT_STREQ(assigned.GetCommandName(), "Copy");
    EXPECT_EQ(assigned.button, 1);
    original.SetCommandName("Paste");
    EXPECT_STREQ(copy.GetCommandName(), "Copy");
    // Self-assignment must not release the name before copying it.
    assigned = assigned;
    EXPECT_STREQ(assigned.GetCommandName(), "Copy");
    // Assigning a record without a name has to drop the old one instead of keeping it.
    assigned = InputEvent();
    EXPECT_STREQ(assigned.GetCommandName(), "");
}

// Only types 11 and 16 are filtered here; 0 and 12 go in, so the count is 2.
TEST(GUIEventManagerTest, DropsNoneAndType16)
{
    GUIEventManager queue;
    queue.QueueEvent(MakeEvent(11, 0));
    queue.QueueEvent(MakeEvent(16, 0));
    EXPECT_EQ(queue.GetEventCount(), 0);
    queue.QueueEvent(MakeEvent(0, 0));
    queue.QueueEvent(MakeEvent(12, 0));
    EXPECT_EQ(queue.GetEventCount(), 2);
}

TEST(GUIEventManagerTest, PopsOldestFirst)
{
    GUIEventManager queue;
    for (int32_t i = 0; i < 4; ++i)
        queue.QueueEvent(MakeEvent(4, i));
    InputEvent out;
    for (int32_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(queue.PopEvent(out));
        EXPECT_EQ(out.button, i);
        // The count falls by one with each pop: 3, 2, 1, 0.
        EXPECT_EQ(queue.GetEventCount(), 3 - i);
    }
}

// The return value is the only sign of an empty queue, so a caller that ignores it would handle
// its old event again.
TEST(GUIEventManagerTest, PopOnEmptyLeavesOutUntouched)
{
    GUIEventManager queue;
    InputEvent out = MakeEvent(5, 9, "Keep");
    EXPECT_FALSE(queue.PopEvent(out));
    EXPECT_EQ(out.type, 5);
    EXPECT_EQ(out.button, 9);
    EXPECT_STREQ(out.GetCommandName(), "Keep");
}

TEST(GUIEventManagerTest, GetAndRemoveByPosition)
{
    GUIEventManager queue;
    for (int32_t i = 0; i < 4; ++i)
        queue.QueueEvent(MakeEvent(4, i));
    EXPECT_EQ(queue.GetEvent(2).button, 2);
    // Removing position 1 from buttons 0, 1, 2, 3 leaves 0, 2, 3: later events move down by one,
    // so positions held from before are stale. Position 3 is then one past the end.
    queue.RemoveEventAt(1);
    ASSERT_EQ(queue.GetEventCount(), 3);
    EXPECT_EQ(queue.GetEvent(0).button, 0);
    EXPECT_EQ(queue.GetEvent(1).button, 2);
    EXPECT_EQ(queue.GetEvent(2).button, 3);
    // Out of range is refused rather than followed.
    queue.RemoveEventAt(3);
    queue.RemoveEventAt(-1);
    EXPECT_EQ(queue.GetEventCount(), 3);
}

// Clear discards the event still queued. The popped one must hold its own name, or the text read
// below would be gone.
TEST(GUIEventManagerTest, PoppedEventKeepsCommandNameAfterClear)
{
    GUIEventManager queue;
    queue.QueueEvent(MakeEvent(14, 0, "SelectAll"));
    queue.QueueEvent(MakeEvent(14, 1, "Delete"));
    InputEvent out;
    ASSERT_TRUE(queue.PopEvent(out));
    queue.Clear();
    EXPECT_EQ(queue.GetEventCount(), 0);
    EXPECT_STREQ(out.GetCommandName(), "SelectAll");
}

// Queuing takes a copy, so the caller can reuse its record for the next event.
TEST(GUIEventManagerTest, QueuedCopyIsIndependentOfSource)
{
    GUIEventManager queue;
    InputEvent event = MakeEvent(4, 0, "First");
    queue.QueueEvent(event);
    event.SetCommandName("Changed");
    EXPECT_STREQ(queue.GetEvent(0).GetCommandName(), "First");
}

TEST(GUIEventManagerTest, QueueRecordIsRegisteredWithoutAnyCall)
{
    // The start-up pass must create the queue and the clean-up pass free it, with no caller involved.
    const void* record = static_cast<const RuntimeStaticBase*>(&GetGUIEventManagerStatic());
    // Entries are matched by address, which is why the record is first converted to its base
    // class: a base pointer can differ from the pointer to the whole object.
    const StaticInitCleanupTable& table = StaticInitCleanupRegistry::Get();
    int32_t found = 0;
    for (int32_t i = 0; i < table.GetCount(); ++i)
    {
        const StaticInitCleanupEntry& entry = table.GetEntry(i);
        if (entry.object != record)
            continue;
        ++found;
        EXPECT_NE(entry.init, nullptr);
        EXPECT_NE(entry.cleanup, nullptr);
    }
    // A second entry would run the init and cleanup of the same record twice.
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(GetGUIEventManagerStatic().GetAreaName(), "GUIEventManager");
}

TEST(GUIEventManagerTest, ProcessWideQueueIsReachable)
{
    RegisterGUIEventManagerStatic();
    GUIEventManager& queue = GetGUIEventManager();
    EXPECT_EQ(&queue, &GetGUIEventManager());
    // This queue is shared by the whole process, so it is emptied before use for a known count and
    // again afterwards to leave nothing for other tests.
    queue.Clear();
    queue.QueueEvent(MakeEvent(4, 0));
    EXPECT_EQ(GetGUIEventManager().GetEventCount(), 1);
    queue.Clear();
}
