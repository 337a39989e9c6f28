// Test entry: the process is set up the way the player sets it up before anything runs.
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Threads/ThreadId.h"

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    return result;
}
