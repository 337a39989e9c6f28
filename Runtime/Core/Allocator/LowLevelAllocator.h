#pragma once
// The thin layer over the C library that the heap allocators obtain their memory from. The heaps take
// it as a template argument so that tests can put a failing or shifting allocator underneath.
#include <cstddef>
#include <cstdlib>

struct LowLevelAllocator
{
    static void* Malloc(size_t size) { return malloc(size); }
    static void* Realloc(void* block, size_t size) { return realloc(block, size); }
    static void Free(void* block) { free(block); }
    static void* Calloc(size_t count, size_t size) { return calloc(count, size); }
};
