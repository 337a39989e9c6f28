// Placeholder until the real registry lands.
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

// Does nothing: registrations are dropped, both passes run no function, and
// ShouldContinueAfterFatalError returns false.
void RegisterStaticInitCleanup(StaticInitCleanupFunction, StaticInitCleanupFunction, int32_t, void*) {}
void StaticInitCleanupRegistry::RunInitialize() {}
void StaticInitCleanupRegistry::RunCleanup() {}
bool ShouldContinueAfterFatalError() { return false; }
