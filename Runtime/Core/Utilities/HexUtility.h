#pragma once
// Hexadecimal text of byte buffers: two digits per byte, high digit first.
#include <cstddef>

#include "Runtime/Core/Containers/String.h"

// Lower-case digits.
core::string BytesToHexString(const void* data, size_t length);

// Reads byteCount bytes from 2 * byteCount characters; digits and A-F in either case are understood,
// other characters are not checked. Text shorter than 2 * byteCount characters is refused: false,
// nothing written.
bool HexStringToBytes(const char* text, size_t byteCount, void* bytes);
