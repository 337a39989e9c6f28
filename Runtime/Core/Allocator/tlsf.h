#pragma once
// Two-level segregated fit heap over one caller-owned block of memory: the control structure sits at
// the start of the memory, the pool follows it. Every operation is constant time. Not thread safe:
// the owning allocator locks around it.
#include <cstddef>
#include <cstdint>

typedef void* tlsf_t;
typedef void (*tlsf_walker)(void* ptr, size_t size, bool used, void* user);

// Bytes of the control structure, and the smallest memory that holds a heap with one 24-byte block.
constexpr size_t kTlsfControlBytes = 6536;
constexpr size_t kTlsfMinimumBytes = 6576;

tlsf_t tlsf_create(void* memory, size_t bytes);
void tlsf_dispose(tlsf_t tlsf);
void* tlsf_allocate_aligned(tlsf_t tlsf, size_t align, size_t size);
void tlsf_release(tlsf_t tlsf, void* ptr);
void* tlsf_resize(tlsf_t tlsf, void* ptr, size_t align, size_t size);
size_t tlsf_block_bytes(const void* ptr);
void tlsf_walk_blocks(tlsf_t tlsf, tlsf_walker walker, void* user);
int tlsf_verify(tlsf_t tlsf);
