#include "Platform/Zeptoc/HandleTable.h"

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace zeptoc
{
namespace
{
constexpr uint32_t kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kNoFreeSlot = UINT32_MAX;
constexpr uint32_t kGenerationMask = 0xFF;

struct Slot
{
    Object* m_Target;
    uint32_t m_Generation;
    uint32_t m_NextFree;
    bool m_InUse;
};

struct HandleTable
{
    Mutex m_Lock;
    dynamic_array<Slot> m_Slots{kMemManaged};
    uint32_t m_FirstFree = kNoFreeSlot;
    int32_t m_Live = 0;
};

HandleTable& GetTable()
{
    // Lives for the whole process: handles may be freed from static destructors.
    static HandleTable* table = VexelNew<HandleTable>(kMemManaged);
    return *table;
}

// The slot of a live handle, or null. Call with the lock held.
Slot* FindSlot(HandleTable& table, uint32_t handle)
{
    const uint32_t index = (handle & kIndexMask);
    if (index == 0 || index > table.m_Slots.size())
        return nullptr;
    Slot& slot = table.m_Slots[index - 1];
    if (!slot.m_InUse || slot.m_Generation != (handle >> kIndexBits))
        return nullptr;
    return &slot;
}
// Frees a slot. One whose generation would wrap is retired instead of reused: a handle of
// any earlier generation then stays refused for the rest of the process.
void ReleaseSlot(HandleTable& table, uint32_t index)
{
    Slot& slot = table.m_Slots[index];
    slot.m_Target = nullptr;
    slot.m_InUse = false;
    if (slot.m_Generation == kGenerationMask)
        return;
    ++slot.m_Generation;
    slot.m_NextFree = table.m_FirstFree;
    table.m_FirstFree = index;
}
} // namespace

uint32_t NewStrongHandle(Object* object)
{
    if (object == nullptr)
        return 0;
    HandleTable& table = GetTable();
    ScopedMutexLock lock(table.m_Lock);
    uint32_t index;
    if (table.m_FirstFree != kNoFreeSlot)
    {
        index = table.m_FirstFree;
        table.m_FirstFree = table.m_Slots[index].m_NextFree;
    }
    else
    {
        if (table.m_Slots.size() >= kIndexMask)
            RaiseException(GetCoreClasses().outOfMemoryException, "The handle table is full.");
        index = (uint32_t)table.m_Slots.size();
        table.m_Slots.push_back(Slot{nullptr, 0, kNoFreeSlot, false});
    }
    Slot& slot = table.m_Slots[index];
    Retain(object);
    slot.m_Target = object;
    slot.m_InUse = true;
    ++table.m_Live;
    return (slot.m_Generation << kIndexBits) | (index + 1);
}

Object* GetHandleTarget(uint32_t handle)
{
    HandleTable& table = GetTable();
    ScopedMutexLock lock(table.m_Lock);
    Slot* slot = FindSlot(table, handle);
    return slot != nullptr ? slot->m_Target : nullptr;
}

Ref<Object> GetHandleTargetRetained(uint32_t handle)
{
    HandleTable& table = GetTable();
    ScopedMutexLock lock(table.m_Lock);
    Slot* slot = FindSlot(table, handle);
    // Taken under the lock, so a free on another thread cannot release it first.
    return slot != nullptr ? Ref<Object>(slot->m_Target) : nullptr;
}

void FreeHandle(uint32_t handle)
{
    HandleTable& table = GetTable();
    Object* target = nullptr;
    {
        ScopedMutexLock lock(table.m_Lock);
        Slot* slot = FindSlot(table, handle);
        if (slot == nullptr)
            return;
        target = slot->m_Target;
        ReleaseSlot(table, (uint32_t)(slot - table.m_Slots.data()));
        --table.m_Live;
    }
    // Outside the lock: the release may run finalisers that free handles of their own.
    Release(target);
}

int32_t GetLiveHandleCount()
{
    HandleTable& table = GetTable();
    ScopedMutexLock lock(table.m_Lock);
    return table.m_Live;
}

void FreeAllHandles()
{
    HandleTable& table = GetTable();
    dynamic_array<Object*> targets(kMemManaged);
    {
        ScopedMutexLock lock(table.m_Lock);
        for (uint32_t i = 0; i < table.m_Slots.size(); ++i)
        {
            Slot& slot = table.m_Slots[i];
            if (!slot.m_InUse)
                continue;
            targets.push_back(slot.m_Target);
            ReleaseSlot(table, i);
        }
        table.m_Live = 0;
    }
    for (Object* target : targets)
        Release(target);
}

void ForEachHandleTarget(void (*visit)(Object* object, void* userData), void* userData)
{
    HandleTable& table = GetTable();
    ScopedMutexLock lock(table.m_Lock);
    for (const Slot& slot : table.m_Slots)
    {
        if (slot.m_InUse)
            visit(slot.m_Target, userData);
    }
}
} // namespace zeptoc
