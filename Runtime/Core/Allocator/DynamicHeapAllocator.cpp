/*
 * Provides the explicit instantiation announced by the header's extern template declaration.
 */
#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"

template class DynamicHeapAllocator<LowLevelAllocator>;
