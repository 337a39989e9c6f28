#pragma once
// Bodies of the global operator new and delete (label NewDelete). The throwing forms throw
// std::bad_alloc after the out-of-memory report; the nothrow forms return null.
#include <cstddef>
#include <new>

void* VexelOperatorNew(size_t size);
void* VexelOperatorNewArray(size_t size);
void* VexelOperatorNewNothrow(size_t size) noexcept;
void* VexelOperatorNewArrayNothrow(size_t size) noexcept;
void* VexelOperatorNewAligned(size_t size, std::align_val_t align);
void* VexelOperatorNewArrayAligned(size_t size, std::align_val_t align);
void* VexelOperatorNewAlignedNothrow(size_t size, std::align_val_t align) noexcept;
void* VexelOperatorNewArrayAlignedNothrow(size_t size, std::align_val_t align) noexcept;
void VexelOperatorDelete(void* block) noexcept;
