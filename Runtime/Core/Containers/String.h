#pragma once
// Engine strings: the standard string with its allocator fixed to one label.
#include <string>

#include "Runtime/Core/Containers/StlAllocator.h"

namespace core
{
template <MemoryLabel Label>
using basic_labelled_string = std::basic_string<char, std::char_traits<char>, stl_allocator<char, Label>>;

using string = basic_labelled_string<kMemString>;
using temp_string = basic_labelled_string<kMemTempAlloc>;
} // namespace core
