/*
 * Instantiates the heap template once, matching the header's extern declaration.
 */
#include "Runtime/Core/Allocator/VexelDefaultAllocator.h"

template class VexelDefaultAllocator<LowLevelAllocator>;
