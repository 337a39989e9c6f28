// Test entry: the process is set up the way the player sets it up before anything runs.
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Core/Threads/ThreadId.h"

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    // Unit tests install only the hook tables they test; the others are empty on purpose.
    SetHookTableReportsEnabled(false);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    return result;
}
