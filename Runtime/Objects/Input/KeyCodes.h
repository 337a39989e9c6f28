#pragma once
// Key codes (0-569: keyboard keys, mouse buttons, joystick buttons) and their text names.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

constexpr int32_t kKeyCodeCount = 570;
constexpr int32_t kMouseButtonKeyCode0 = 323;
constexpr int32_t kJoystickButtonKeyCode0 = 330;

// The code of the name (exact, case-sensitive); 0 for the empty string and for unknown names.
int32_t KeyNameToCode(const char* name);
int32_t KeyNameToCode(const core::string& name);
// The name of the code; empty for codes without a name and for codes outside 0-569.
core::string KeyCodeToName(int32_t code);

// Builds the name-to-code map; does nothing while it exists.
void InitializeKeyNameMap();
void CleanupKeyNameMap();
