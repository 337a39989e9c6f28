#pragma once
// Colours given as text: a named colour or "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA".
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Math/Color.h"

// out starts as opaque white and stays white when the text is not a colour (false).
bool ParseColorString(const core::string& text, PackedColorRGBA& out);
bool ParseColorString(const char* text, size_t length, PackedColorRGBA& out);
