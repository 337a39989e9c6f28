// Process entry of the player.
#include <cstdio>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/ThreadId.h"

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "-help") == 0)
        {
            printf("Usage: vexel-player [options]\n");
            return 0;
        }
    }
    LogString("vexel-player: the engine is not yet part of the build");
    return 0;
}
