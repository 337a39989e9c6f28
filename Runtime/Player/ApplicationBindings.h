#pragma once
// The natives of the managed Application, Debug, UnhandledExceptionHandler, ScriptableObject (by
// class name), AsyncOperation and advertising classes.
#include <cstdint>

// The log mode of a Debug.Internal_Log level.
uint32_t DebugLogModeOfLevel(int32_t level);

void RegisterApplicationBindings();
