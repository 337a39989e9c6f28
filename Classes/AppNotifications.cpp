/*
 * Takes notification and URL events from the application, posts them to host observers and keeps
 * what arrives for later queries. Payloads travel as NotificationValue trees; a remote one is
 * flattened into a record by ParseRemoteNotification before it is stored. The App functions post
 * first and store afterwards, while the StoreLaunch functions only store. Everything kept lives in
 * one process-wide store, which the getters at the end read by index or reference.
 */
#include "Classes/AppNotifications.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Host/Host.h"

namespace
{
// The records are held by pointer, so a record keeps its address when the vector grows and a
// pointer handed out earlier stays good.
struct NotificationStore
{
    std::vector<std::unique_ptr<LocalNotification>> local;
    std::vector<std::unique_ptr<RemoteNotificationRecord>> remote;
    std::vector<uint8_t> deviceToken;
    core::string registrationError;
};

NotificationStore& Store()
{
    // Created on first use and deliberately not deleted, so it can still be reached while other
    // static objects are being destroyed at exit.
    static NotificationStore* store = new NotificationStore();
    return *store;
}
} // namespace

// Like the three factories after it, sets the kind and the one field that goes with it; the
// readers below look at the kind before they touch a field.
NotificationValue NotificationValue::Text(std::string text)
{
    NotificationValue value;
    value.kind = kText;
    value.text = std::move(text);
    return value;
}

NotificationValue NotificationValue::Number(double number)
{
    NotificationValue value;
    value.kind = kNumber;
    value.number = number;
    return value;
}

NotificationValue NotificationValue::Bool(bool flag)
{
    NotificationValue value;
    value.kind = kBool;
    value.flag = flag;
    return value;
}

NotificationValue
NotificationValue::Dictionary(std::vector<std::pair<std::string, NotificationValue>> entries)
{
    NotificationValue value;
    value.kind = kDictionary;
    value.entries = std::move(entries);
    return value;
}

// Returns null for anything but a dictionary, so callers can search a value without testing its
// kind. With duplicate keys the first entry wins. The pointer leads into this object's entries and
// is good only while they stay unchanged.
const NotificationValue* NotificationValue::Find(const std::string& key) const
{
    if (kind != kDictionary)
        return nullptr;
    for (const auto& [name, value] : entries)
        if (name == key)
            return &value;
    return nullptr;
}

int32_t NotificationValue::IntValue() const
{
    switch (kind)
    {
    case kNumber:
        // The range is tested first because converting an out-of-range double to an integer is
        // undefined in C++. NaN fails both comparisons and gives 0. Fractions are cut towards
        // zero, so -3.7 becomes -3.
        return number >= -2147483648.0 && number <= 2147483647.0 ? (int32_t)number : 0;
    case kBool:
        return flag ? 1 : 0;
    case kText:
        // strtol stops at the first character that doesn't fit: "12abc" gives 12, and text without
        // leading digits gives 0.
        return (int32_t)strtol(text.c_str(), nullptr, 10);
    default:
        return 0;
    }
}

bool NotificationValue::BoolValue() const
{
    switch (kind)
    {
    case kNumber:
        return number != 0.0;
    case kBool:
        return flag;
    case kText:
    {
        // The platform's reading: a leading Y, y, T, t or a non-zero digit after blanks and a sign.
        size_t at = text.find_first_not_of(" \t");
        if (at == std::string::npos)
            return false;
        const char c = text[at];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
            return true;
        if (c == '+' || c == '-')
            ++at;
        // Leading zeros are skipped so that the first other character decides: " -07" is true,
        // while "00", "+" and "0.5" are false.
        while (at < text.size() && text[at] == '0')
            ++at;
        return at < text.size() && text[at] >= '1' && text[at] <= '9';
    }
    default:
        return false;
    }
}

std::string NotificationValue::TextValue() const
{
    if (kind == kText)
        return text;
    if (kind == kNumber)
    {
        char buffer[32];
        // %g keeps six significant digits and drops trailing zeros: 3.0 becomes "3", but 1234567
        // becomes "1.23457e+06".
        snprintf(buffer, sizeof(buffer), "%g", number);
        return buffer;
    }
    if (kind == kBool)
        return flag ? "1" : "0";
    // A dictionary has no text form and ends up here as an empty string.
    return std::string();
}

// Fields whose key is missing keep the record's defaults, and a payload that isn't a dictionary
// gives a fully default record.
RemoteNotificationRecord ParseRemoteNotification(const NotificationValue& userInfo)
{
    RemoteNotificationRecord record;
    if (userInfo.kind != NotificationValue::kDictionary)
        return record;
    for (const auto& [key, value] : userInfo.entries)
    {
        if (key != "aps")
        {
            // Created with the first foreign key, so otherKeys stays null when the payload holds
            // nothing but "aps".
            if (!record.otherKeys)
                record.otherKeys = std::make_unique<NotificationValue>(NotificationValue::Dictionary({}));
            record.otherKeys->entries.emplace_back(key, value);
            continue;
        }
        // If "aps" isn't a dictionary, the three lookups all return null and the entry has no
        // effect.
        if (const NotificationValue* alert = value.Find("alert"))
        {
            // An alert comes either as a dictionary with a body or as the plain text itself; both
            // end up in alertBody.
            if (alert->kind == NotificationValue::kDictionary)
            {
                if (const NotificationValue* body = alert->Find("body"))
                    record.alertBody = body->TextValue().c_str();
                // Set only when the key is present, so an explicit false can be told from a
                // missing key as long as the default is neither 0 nor 1.
                if (const NotificationValue* showView = alert->Find("show-view"))
                    record.showView = showView->BoolValue() ? 1 : 0;
            }
            else
                record.alertBody = alert->TextValue().c_str();
        }
        if (const NotificationValue* badge = value.Find("badge"))
            record.badge = badge->IntValue();
        if (const NotificationValue* sound = value.Find("sound"))
            record.sound = sound->TextValue().c_str();
    }
    return record;
}

void StoreLaunchLocalNotification(const LocalNotification& notification)
{
    Store().local.push_back(std::make_unique<LocalNotification>(notification));
}

void StoreLaunchRemoteNotification(const NotificationValue& userInfo)
{
    Store().remote.push_back(std::make_unique<RemoteNotificationRecord>(ParseRemoteNotification(userInfo)));
}

void AppDidReceiveLocalNotification(const LocalNotification& notification)
{
    // The observers get the caller's own object, with the const cast away to fit the post's
    // parameter. The store then takes a copy, so the caller's object needn't outlive this call.
    HostPostNotification(kDidReceiveLocalNotification, const_cast<LocalNotification*>(&notification));
    StoreLaunchLocalNotification(notification);
}

void AppDidReceiveRemoteNotification(const NotificationValue& userInfo)
{
    // Observers receive the raw payload, whereas the store keeps the parsed record.
    HostPostNotification(kDidReceiveRemoteNotification, const_cast<NotificationValue*>(&userInfo));
    StoreLaunchRemoteNotification(userInfo);
}

void AppDidRegisterForRemoteNotifications(const std::vector<uint8_t>& deviceToken)
{
    HostPostNotification(kDidRegisterForRemoteNotifications, const_cast<std::vector<uint8_t>*>(&deviceToken));
    Store().deviceToken = deviceToken;
}

void AppDidFailToRegisterForRemoteNotifications(const char* description)
{
    HostPostNotification(kDidFailToRegisterForRemoteNotifications, const_cast<char*>(description));
    // A null or empty description is replaced, so a failure always leaves a non-empty error. The
    // post above passes on the original pointer, which may be null.
    Store().registrationError =
        description != nullptr && description[0] != '\0' ? description : "unknown error";
}

bool AppOpenURL(const char* url, const char* sourceApplication, const NotificationValue* annotation)
{
    // Lives on the stack, so the pointer posted below is valid only during this call. Arguments
    // that are null get no entry, which lets an observer tell a missing one from an empty one.
    OpenURLInfo info;
    if (url != nullptr)
        info.entries.entries.emplace_back("url", NotificationValue::Text(url));
    if (sourceApplication != nullptr)
        info.entries.entries.emplace_back("sourceApplication", NotificationValue::Text(sourceApplication));
    if (annotation != nullptr)
        info.entries.entries.emplace_back("annotation", *annotation);
    HostPostNotification(kOnOpenURL, &info);
    return true;
}

size_t GetLocalNotificationCount()
{
    return Store().local.size();
}

const LocalNotification* GetLocalNotification(size_t index)
{
    // An index past the end gives null. The store keeps ownership of the record, so the caller
    // must not delete it.
    return index < Store().local.size() ? Store().local[index].get() : nullptr;
}

size_t GetRemoteNotificationCount()
{
    return Store().remote.size();
}

const RemoteNotificationRecord* GetRemoteNotification(size_t index)
{
    return index < Store().remote.size() ? Store().remote[index].get() : nullptr;
}

// Refers to the stored token itself: empty until a registration succeeds, and changed in place by
// a later one.
const std::vector<uint8_t>& GetRemoteNotificationDeviceToken()
{
    return Store().deviceToken;
}

const core::string& GetRemoteNotificationRegistrationError()
{
    return Store().registrationError;
}
