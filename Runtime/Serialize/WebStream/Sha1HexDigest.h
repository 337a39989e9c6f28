#pragma once
// SHA-1 as 40 lower-case hexadecimal digits; the download cache names its item folders with it.
#include <cstddef>

#include "Runtime/Core/Containers/String.h"

core::string Sha1HexDigest(const void* data, size_t size);
