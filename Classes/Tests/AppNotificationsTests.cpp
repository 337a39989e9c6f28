// Notifications, incoming URLs and the listeners of application and view-controller events, over the
// host's notification centre.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/AppNotifications.h"
#include "Classes/LifecycleListeners.h"
#include "Platform/Host/Host.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace AppNotificationsTesting
{
namespace
{
using Value = NotificationValue;

// Every post of the names, in order, while it lives.
class PostRecorder
{
public:
    // Each observer captures this, so a recorder must stay where it was built; a copy or a move
    // would leave the observers pointing at the old one.
    explicit PostRecorder(std::vector<const char*> names)
    {
        for (const char* name : names)
            m_Tokens.push_back(HostAddNotificationObserver(name,
                                                           [this](const char* posted, void* object)
                                                           {
                                                               m_Posts.push_back(posted);
                                                               // Kept as the raw pointer that was posted. It may be
                                                               // read back only while the posted object still
                                                               // exists.
                                                               m_Objects.push_back(object);
                                                           }));
    }
    // The observers must go before the recorder does, or a later post would write into freed
    // vectors.
    ~PostRecorder()
    {
        for (int token : m_Tokens)
            HostRemoveNotificationObserver(token);
    }
    std::vector<std::string> m_Posts;
    std::vector<void*> m_Objects;

private:
    // One token for each name, in the order given, needed to take the observers off again.
    std::vector<int> m_Tokens;
};

// Answers each application callback with nothing. HostLifecycle needs a delegate to call, but the
// test looks at what the listeners hear from the posts that follow.
class RecordingDelegate : public HostApplicationDelegate
{
public:
    void applicationDidFinishLaunching() override {}
    void applicationDidBecomeActive() override {}
    void applicationWillResignActive() override {}
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    void applicationWillTerminate() override {}
};
} // namespace

TEST(AppNotificationsTest, RemoteNotificationsAreParsedIntoRecords)
{
    struct Case
    {
        const char* name;
        // The payload as it arrives: a dictionary whose "aps" entry holds the alert, badge and
        // sound, with the game's own keys beside it.
        Value userInfo;
        const char* body;
        // 1 unless the alert dictionary says "show-view" is false, so a plain text alert and a
        // payload without "aps" both expect 1.
        int32_t showView;
        // 0 when there is none. A badge sent as text is converted, so "12" is expected as 12.
        int32_t badge;
        const char* sound;
        // Keys found beside "aps", in payload order. Empty means the record must carry no
        // dictionary at all, not an empty one.
        std::vector<std::string> otherKeys;
    };
    const Case cases[] = {
        {"plain alert",
         Value::Dictionary({{"aps", Value::Dictionary({{"alert", Value::Text("Hello")}})}}),
         "Hello",
         1,
         0,
         "",
         {}},
        {"alert dictionary",
         Value::Dictionary(
             {{"aps", Value::Dictionary({{"alert", Value::Dictionary({{"body", Value::Text("B")}})},
                                         {"badge", Value::Number(7)},
                                         {"sound", Value::Text("ping.caf")}})}}),
         "B",
         1,
         7,
         "ping.caf",
         {}},
        {"show-view false",
         Value::Dictionary(
             {{"aps", Value::Dictionary({{"alert", Value::Dictionary({{"body", Value::Text("C")},
                                                                      {"show-view", Value::Bool(false)}})},
                                         {"badge", Value::Text("12")}})}}),
         "C",
         0,
         12,
         "",
         {}},
        {"no aps",
         Value::Dictionary({{"game", Value::Text("x")}, {"level", Value::Number(3)}}),
         "",
         1,
         0,
         "",
         {"game", "level"}},
        {"others beside aps",
         Value::Dictionary(
             {{"id", Value::Number(1)}, {"aps", Value::Dictionary({{"badge", Value::Number(2)}})}}),
         "",
         1,
         2,
         "",
         {"id"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RemoteNotificationRecord record = ParseRemoteNotification(c.userInfo);
        EXPECT_EQ(record.alertBody, c.body);
        EXPECT_EQ(record.showView, c.showView);
        EXPECT_EQ(record.badge, c.badge);
        EXPECT_EQ(record.sound, c.sound);
        std::vector<std::string> keys;
        // The pointer is null when the payload held nothing but "aps", so it is checked before its
        // entries are walked.
        if (record.otherKeys)
            for (const auto& entry : record.otherKeys->entries)
                keys.push_back(entry.first);
        EXPECT_EQ(keys, c.otherKeys);
        // Ties the two together: a null pointer exactly when no other key is expected.
        EXPECT_EQ(record.otherKeys == nullptr, c.otherKeys.empty());
    }
}

TEST(AppNotificationsTest, EventsArePostedAndStoredAndALaunchNotificationIsOnlyStored)
{
    // Observes all four names through one recorder, so the order between different events is
    // checked as well.
    PostRecorder recorder({kDidReceiveLocalNotification, kDidReceiveRemoteNotification,
                           kDidRegisterForRemoteNotifications, kDidFailToRegisterForRemoteNotifications});
    // The stored notifications are shared by the process, so other tests may have added some.
    // Counts and indexes below are therefore relative to these two numbers.
    const size_t local = GetLocalNotificationCount();
    const size_t remote = GetRemoteNotificationCount();

    LocalNotification notification;
    notification.alertBody = "wake up";
    AppDidReceiveLocalNotification(notification);
    // Kept in a variable because its address matters: the post must hand over this same object,
    // not a copy.
    const Value userInfo = Value::Dictionary({{"aps", Value::Dictionary({{"alert", Value::Text("hi")}})}});
    AppDidReceiveRemoteNotification(userInfo);
    AppDidRegisterForRemoteNotifications({1, 2, 3});
    // A null error text is allowed and is stored as "unknown error".
    AppDidFailToRegisterForRemoteNotifications(nullptr);
    // An ASSERT, since the lines below index the recorded objects and would read past the end if a
    // post were missing.
    ASSERT_EQ(recorder.m_Posts,
              (std::vector<std::string>{kDidReceiveLocalNotification, kDidReceiveRemoteNotification,
                                        kDidRegisterForRemoteNotifications,
                                        kDidFailToRegisterForRemoteNotifications}));
    EXPECT_EQ(static_cast<LocalNotification*>(recorder.m_Objects[0])->alertBody, "wake up");
    // Observers get the raw payload, while the stored record read further down is the parsed one.
    EXPECT_EQ(recorder.m_Objects[1], &userInfo);
    ASSERT_EQ(GetLocalNotificationCount(), local + 1);
    EXPECT_EQ(GetLocalNotification(local)->alertBody, "wake up");
    ASSERT_EQ(GetRemoteNotificationCount(), remote + 1);
    EXPECT_EQ(GetRemoteNotification(remote)->alertBody, "hi");
    EXPECT_EQ(GetRemoteNotificationDeviceToken(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(GetRemoteNotificationRegistrationError(), "unknown error");
    AppDidFailToRegisterForRemoteNotifications("offline");
    EXPECT_EQ(GetRemoteNotificationRegistrationError(), "offline");
    // Just one was added after the first count, so this index lies past the end and must give
    // null.
    EXPECT_EQ(GetLocalNotification(local + 5), nullptr);

    recorder.m_Posts.clear();
    // A launch notification goes to the same store as the others, which raises each count from one
    // to two above the start, but observers are not told.
    StoreLaunchLocalNotification(notification);
    StoreLaunchRemoteNotification(userInfo);
    EXPECT_TRUE(recorder.m_Posts.empty());
    EXPECT_EQ(GetLocalNotificationCount(), local + 2);
    EXPECT_EQ(GetRemoteNotificationCount(), remote + 2);
}

TEST(AppNotificationsTest, AnOpenedURLPostsOnlyTheGivenParts)
{
    struct Case
    {
        // The application that opened the URL; null means it is not known, and its key must then
        // be absent rather than empty.
        const char* source;
        bool annotated;
        // Expected entries in order. The URL comes first in each case, and the optional parts
        // follow when given.
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {nullptr, false, {"url"}},
        {"com.example.mail", false, {"url", "sourceApplication"}},
        {"com.example.mail", true, {"url", "sourceApplication", "annotation"}},
        {nullptr, true, {"url", "annotation"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> keys;
        std::string url;
        // The callback captures locals of this loop pass by reference, so it is removed again
        // before they go out of scope.
        const int token = HostAddNotificationObserver(kOnOpenURL,
                                                      [&](const char*, void* object)
                                                      {
                                                          // Read during the post and copied into keys and url,
                                                          // so nothing depends on the posted object
                                                          // afterwards.
                                                          const OpenURLInfo& info =
                                                              *static_cast<OpenURLInfo*>(object);
                                                          for (const auto& entry : info.entries.entries)
                                                              keys.push_back(entry.first);
                                                          // Find's result is used without a null check, which
                                                          // relies on the URL being posted in each case.
                                                          url = info.entries.Find("url")->text;
                                                      });
        const Value annotation = Value::Text("note");
        // The annotation is passed by pointer, and null stands for none; the flag in the table
        // chooses between the two.
        EXPECT_TRUE(AppOpenURL("vexel://level/3", c.source, c.annotated ? &annotation : nullptr));
        HostRemoveNotificationObserver(token);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(url, "vexel://level/3");
    }
}

TEST(LifecycleListenersTest, AListenerHearsOnlyTheEventsItAnswers)
{
    // Lifecycle listeners stay for the run: what it records outlives the test.
    static auto* heard = new std::vector<std::string>();
    LifecycleListener listener;
    // The other callbacks stay empty, so the remaining lifecycle events must pass this listener by
    // without a call.
    listener.didBecomeActive = [](void*) { heard->push_back("active"); };
    RegisterLifecycleListener(listener);

    // The host's lifecycle posts after each delegate call.
    RecordingDelegate delegate;
    HostLifecycle lifecycle;
    // Puts the lifecycle in a known state, so the events below do not depend on what ran before.
    lifecycle.Reset(false);
    lifecycle.Launched(delegate);
    lifecycle.FocusLost(delegate);
    lifecycle.FocusGained(delegate);
    lifecycle.Minimized(delegate);
    lifecycle.Restored(delegate);
    lifecycle.Terminate(delegate);
    // Launching, regaining the focus and restoring each make the application active, which gives
    // three entries. Losing the focus, minimising and terminating add none.
    EXPECT_EQ(*heard, (std::vector<std::string>{"active", "active", "active"}));
}

TEST(LifecycleListenersTest, ViewControllerListenersComeAndGo)
{
    // Captured by reference below, so the listener has to be unregistered before this vector goes
    // away.
    std::vector<std::string> heard;
    ViewControllerListener listener;
    listener.viewDidAppear = [&](void*) { heard.push_back("did appear"); };
    listener.viewWillDisappear = [&](void*) { heard.push_back("will disappear"); };
    const int32_t registration = RegisterViewControllerListener(listener);
    // 0 is kept for "not registered", so a real registration must never get that number.
    EXPECT_NE(registration, 0);
    EXPECT_EQ(RegisterViewControllerListener(ViewControllerListener()), 0)
        << "answers nothing: not registered";
    HostPostNotification("kVexelViewDidAppear", nullptr);
    // The listener has no callback for this event; it must leave no entry and do no harm.
    HostPostNotification("kVexelViewWillAppear", nullptr);
    HostPostNotification("kVexelViewWillDisappear", nullptr);
    UnregisterViewControllerListener(registration);
    // Repeated on purpose: an unknown or already removed registration must be ignored.
    UnregisterViewControllerListener(registration);
    HostPostNotification("kVexelViewDidAppear", nullptr);
    // Holds one "did appear" although two were posted, because the second came after the listener
    // was removed.
    EXPECT_EQ(heard, (std::vector<std::string>{"did appear", "will disappear"}));
}
} // namespace AppNotificationsTesting
