#pragma once
// Notifications and incoming URLs. Each delegate entry re-posts its event on the host's notification
// centre under its own name, with the event's payload as the notification's object, and hands the
// payload to the player-side store. The desktop itself never receives push or local notifications,
// so only a caller (a plug-in, a test) makes these events.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/String.h"

constexpr const char* kDidReceiveLocalNotification = "kVexelDidReceiveLocalNotification";
constexpr const char* kDidReceiveRemoteNotification = "kVexelDidReceiveRemoteNotification";
constexpr const char* kDidRegisterForRemoteNotifications =
    "kVexelDidRegisterForRemoteNotificationsWithDeviceToken";
constexpr const char* kDidFailToRegisterForRemoteNotifications =
    "kVexelDidFailToRegisterForRemoteNotificationsWithError";
constexpr const char* kOnOpenURL = "kVexelOnOpenURL";

// A property-list value: a text, a number, a truth value or a dictionary of values in key order.
struct NotificationValue
{
    enum Kind
    {
        kText,
        kNumber,
        kBool,
        kDictionary,
    };
    Kind kind = kText;
    std::string text;
    double number = 0.0;
    bool flag = false;
    std::vector<std::pair<std::string, NotificationValue>> entries;

    static NotificationValue Text(std::string text);
    static NotificationValue Number(double number);
    static NotificationValue Bool(bool flag);
    static NotificationValue Dictionary(std::vector<std::pair<std::string, NotificationValue>> entries);
    // Null when there is no such key (or this is no dictionary).
    const NotificationValue* Find(const std::string& key) const;
    // The platform's conversions: a number or truth value as such, a text by its leading number.
    int32_t IntValue() const;
    bool BoolValue() const;
    // A text as it is; a number in decimal.
    std::string TextValue() const;
};

struct LocalNotification
{
    std::string alertBody;
    std::string alertAction;
    NotificationValue userInfo = NotificationValue::Dictionary({});
};

struct RemoteNotificationRecord
{
    core::string alertBody;
    int32_t showView = 1;
    int32_t badge = 0;
    core::string sound;
    // Every top-level key but "aps"; null when there was none.
    std::unique_ptr<NotificationValue> otherKeys;
};

// What the URL-opening notification carries: only the parts that were given.
struct OpenURLInfo
{
    NotificationValue entries = NotificationValue::Dictionary({});
};

// The delegate's entries (main thread).
void AppDidReceiveLocalNotification(const LocalNotification& notification);
void AppDidReceiveRemoteNotification(const NotificationValue& userInfo);
void AppDidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken);
// Null or empty description: "unknown error".
void AppDidFailToRegisterForRemoteNotifications(const char* description);
// Posts "kVexelOnOpenURL" with url, sourceApplication and annotation (the non-null ones); true.
bool AppOpenURL(const char* url, const char* sourceApplication, const NotificationValue* annotation);
// The launch path's form: stored, not posted.
void StoreLaunchLocalNotification(const LocalNotification& notification);
void StoreLaunchRemoteNotification(const NotificationValue& userInfo);

// The store (only grows).
RemoteNotificationRecord ParseRemoteNotification(const NotificationValue& userInfo);
size_t GetLocalNotificationCount();
const LocalNotification* GetLocalNotification(size_t index);
size_t GetRemoteNotificationCount();
const RemoteNotificationRecord* GetRemoteNotification(size_t index);
const std::vector<uint8_t>& GetRemoteNotificationDeviceToken();
const core::string& GetRemoteNotificationRegistrationError();
