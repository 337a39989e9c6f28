/*
 * Serves callback nodes of one fixed size from a memory pool owned by a single process-wide
 * EventManager. A static registration object hands the create and release entries to the start-up
 * and cleanup registry, and GetOrCreate also builds the instance on demand. Get only reads the
 * shared pointer, so it can return null.
 */
#include "Runtime/Objects/BaseClasses/EventManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

namespace
{
EventManager* gEventManager = nullptr;

void CreateEventManagerEntry(void*)
{
    EventManager::Create();
}
void ReleaseEventManagerEntry(void*)
{
    EventManager::Release();
}

struct EventManagerRegistration
{
    EventManagerRegistration()
    {
        RegisterStaticInitCleanup(&CreateEventManagerEntry, &ReleaseEventManagerEntry, 0, nullptr);
    }
} gEventManagerRegistration;
} // namespace

EventManager::EventManager()
    : m_Pool(false, "EventManager", (int32_t)sizeof(EventCallbackNode), 4096, kMemPoolAlloc)
{
    static_assert(sizeof(EventCallbackNode) == 24, "callback nodes are pooled as 24-byte elements");
}

EventManager::~EventManager() {}

EventCallbackNode* EventManager::AllocateNode()
{
    return static_cast<EventCallbackNode*>(m_Pool.AllocateElement());
}

void EventManager::FreeNode(EventCallbackNode* node)
{
    m_Pool.Deallocate(node);
}

void EventManager::FreeList(EventCallbackNode* head)
{
    while (head != nullptr)
    {
        // The link is read before the node goes back, because the pool may reuse its memory at
        // once.
        EventCallbackNode* next = head->next;
        m_Pool.Deallocate(head);
        head = next;
    }
}

EventManager* EventManager::Get()
{
    return gEventManager;
}

EventManager& EventManager::GetOrCreate()
{
    Create();
    return *gEventManager;
}

void EventManager::Create()
{
    if (gEventManager == nullptr)
        gEventManager = VexelNew<EventManager>(kMemManager);
}

void EventManager::Release()
{
    VexelDelete(gEventManager, kMemManager);
    // Clearing the pointer makes Get return null and lets a later Create build a new instance.
    gEventManager = nullptr;
}
