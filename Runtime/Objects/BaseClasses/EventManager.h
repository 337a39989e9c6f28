#pragma once
// The process-wide pool of event-callback nodes, so that adding a callback to an object does
// not go to the general allocator. Not thread-safe: callbacks are added, removed and invoked on
// the main thread (and during deletion under the object lock).
#include "Runtime/Core/Allocator/MemoryPool.h"
#include "Runtime/Objects/BaseClasses/Object.h"

class EventManager
{
public:
    EventManager();
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Null when the pool cannot grow.
    EventCallbackNode* AllocateNode();
    void FreeNode(EventCallbackNode* node);
    // Returns every node of the list to the pool.
    void FreeList(EventCallbackNode* head);

    // Created by the object unit's start-up entry, or on first use; null after shutdown.
    static EventManager* Get();
    static EventManager& GetOrCreate();
    static void Create();
    static void Release();

private:
    MemoryPool m_Pool;
};
