/*
 * Stores and reads preferences in the host's standard user defaults, passing every key through
 * DefaultsKey first. The getters check the stored type as well as the key's presence, and fall
 * back when either does not fit. Booleans are layered on the text accessors, so they follow the
 * same rules.
 */
#include "Classes/PreferenceStore.h"

#include "Platform/Host/UserDefaults.h"

namespace
{
// Works on a copy, leaving the caller's key as it was; "a@b" and "a_b" both become "a_b" and share
// one entry.
std::string DefaultsKey(const core::string& key)
{
    std::string converted(key.c_str(), key.size());
    for (char& c : converted)
    {
        if (c == '@')
            c = '_';
    }
    return converted;
}
} // namespace

core::string PreferenceKeyToDefaultsKey(const core::string& key)
{
    return core::string(DefaultsKey(key).c_str());
}

bool SetPreferenceString(const core::string& key, const char* value)
{
    // A null value is stored as an empty text, so a later text read finds that and not its
    // default.
    host::StandardUserDefaults().SetString(DefaultsKey(key), value != nullptr ? value : "");
    return true;
}

int32_t GetPreferenceInt(const core::string& key, int32_t defaultValue)
{
    host::DefaultsValue value;
    if (!host::StandardUserDefaults().Get(DefaultsKey(key), value) || value.type != host::DefaultsValue::kInteger)
        return defaultValue;
    // Keeps the low 32 bits: a stored 4294967297 reads back as 1.
    return static_cast<int32_t>(value.integer);
}

core::string GetPreferenceString(const core::string& key, const core::string& defaultValue)
{
    host::DefaultsValue value;
    if (!host::StandardUserDefaults().Get(DefaultsKey(key), value) || value.type != host::DefaultsValue::kString)
        return defaultValue;
    return core::string(value.text.data(), value.text.size());
}

void SyncPreferences()
{
    host::StandardUserDefaults().Synchronize();
}

core::string GetStringPreference(const core::string& key)
{
    return GetPreferenceString(key, core::string());
}

void SetStringPreference(const core::string& key, const core::string& value)
{
    SetPreferenceString(key, value.c_str());
}

bool GetBoolPreference(const core::string& key, bool defaultValue)
{
    const core::string text = GetPreferenceString(key, core::string());
    if (text == "yes")
        return true;
    if (text == "no")
        return false;
    // Reached when the key is missing, holds another type, or holds a text other than the two
    // above.
    return defaultValue;
}

void SetBoolPreference(const core::string& key, bool value)
{
    SetPreferenceString(key, value ? "yes" : "no");
}

// On false, value is left untouched, so the caller can preset it. The null test comes first
// because the key is converted to a string right after it.
bool QueryPreferenceInt(const char* key, int32_t& value)
{
    host::DefaultsValue stored;
    if (key == nullptr || !host::StandardUserDefaults().Get(DefaultsKey(key), stored) ||
        stored.type != host::DefaultsValue::kInteger)
        return false;
    value = static_cast<int32_t>(stored.integer);
    return true;
}
