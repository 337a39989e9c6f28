#pragma once
// The header every managed object starts with, and its reference count. The layout is read by
// engine code: the class pointer is the first word, instance fields start at byte 16.
#include <atomic>
#include <cstdint>

namespace zeptoc
{
class Class;

// Header flags.
constexpr uint32_t kObjectFlagMarked = 1u << 0; // set by a liveness scan, cleared when it ends

struct Object
{
    const Class* m_Class;
    std::atomic<uint32_t> m_RefCount;
    uint32_t m_Flags;

    const Class* GetClass() const { return m_Class; }
};

constexpr int32_t kObjectHeaderSize = 16;
static_assert(sizeof(Object) == kObjectHeaderSize, "the managed object header is 16 bytes");

inline void Retain(Object* object)
{
    if (object != nullptr)
        object->m_RefCount.fetch_add(1, std::memory_order_relaxed);
}

// Runs the class's release function when the last reference goes.
void DestroyObject(Object* object);

inline void Release(Object* object)
{
    if (object != nullptr && object->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DestroyObject(object);
}

// Allocation of managed memory (label Managed); the runtime's free for texts it hands out.
void* AllocateManaged(uint64_t size);
void FreeManaged(void* block);
} // namespace zeptoc
