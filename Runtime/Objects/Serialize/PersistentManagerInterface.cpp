#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"

#include <atomic>

namespace
{
// Read from the loading thread as well as the main thread.
std::atomic<PersistentManagerInterface*> gPersistentManager{nullptr};
} // namespace

PersistentManagerInterface* GetPersistentManagerPtr()
{
    return gPersistentManager.load(std::memory_order_acquire);
}

void SetPersistentManagerPtr(PersistentManagerInterface* manager)
{
    gPersistentManager.store(manager, std::memory_order_release);
}
