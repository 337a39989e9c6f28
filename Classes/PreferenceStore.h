#pragma once
// The engine's preference store over the host's user defaults, and the engine's accessors on top
// of it (booleans kept as the texts "yes" and "no"). Values are written to disk at SyncPreferences:
// at shutdown and whenever the pause state is set.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

// The stored key: every "@" becomes "_", so both spellings address one value.
core::string PreferenceKeyToDefaultsKey(const core::string& key);
// Always true.
bool SetPreferenceString(const core::string& key, const char* value);
// The stored value when it is an integer (a 64-bit one narrowed as a C cast does), else the default:
// reals and texts give the default.
int32_t GetPreferenceInt(const core::string& key, int32_t defaultValue);
// The stored value when it is a text, else the default.
core::string GetPreferenceString(const core::string& key, const core::string& defaultValue);
void SyncPreferences();

core::string GetStringPreference(const core::string& key);
void SetStringPreference(const core::string& key, const core::string& value);
bool GetBoolPreference(const core::string& key, bool defaultValue);
void SetBoolPreference(const core::string& key, bool value);

// The quality settings' query of the stored graphics-quality level: true with the value when one is
// stored as an integer.
bool QueryPreferenceInt(const char* key, int32_t& value);
