#pragma once
// Start-up and shut-down functions declared by static initialisers; run once at runtime start-up in
// ascending order and at shutdown in reverse.
#include <cstdint>

typedef void (*StaticInitCleanupFunction)(void* object);

void RegisterStaticInitCleanup(StaticInitCleanupFunction init, StaticInitCleanupFunction cleanup, int32_t order,
                               void* object);

struct StaticInitCleanupRegistry
{
    static void RunInitialize();
    static void RunCleanup();
};

bool ShouldContinueAfterFatalError();
