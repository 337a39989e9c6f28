#pragma once
// The process arguments, kept once by the process entry. A switch is "-" followed by its name;
// its values are the arguments after it up to the next one that starts with "-".
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"

using CommandLineValues = core::vector<core::string, kMemUtility>;

// Keeps the array (not copied: it must live until exit) and reads the core's own switches
// "batchmode", "automated", "runUnitTests" and "stackTraceLogType".
void ParseCommandLine(int argc, const char* const* argv);

// Names match without regard to ASCII letter case; element 0 (the program path) is searched too.
bool HasCommandLineArgument(const char* name);
CommandLineValues GetCommandLineValues(const char* name);
// "" when the switch is absent or has no values.
core::string GetFirstCommandLineValue(const char* name);

// Neither "batchmode" nor "automated" was given.
bool IsInteractiveSession();
bool HasRunUnitTestsSwitch();
