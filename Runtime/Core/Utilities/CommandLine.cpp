/*
 * Answers questions about the process arguments by scanning the stored array anew on each lookup.
 * ParseCommandLine has to run first, since until then the argument count is 0 and every switch
 * looks absent. It also caches three switches as flags, which the session queries return without a
 * scan.
 */
#include "Runtime/Core/Utilities/CommandLine.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/Word.h"

namespace
{
int gArgumentCount = 0;
const char* const* gArguments = nullptr;
bool gBatchMode = false;
bool gAutomated = false;
bool gRunUnitTests = false;

// The argument equals "-" followed by name, letters A-Z folded.
bool ArgumentMatches(const char* argument, const char* name)
{
    return argument[0] == '-' && CompareStringsIgnoreCase(argument + 1, name) == 0;
}

// A null element reads as "", which matches no switch and, after a matched switch, counts as an
// empty value. The index must be below gArgumentCount.
const char* ArgumentAt(int index)
{
    const char* argument = gArguments[index];
    return argument != nullptr ? argument : "";
}
} // namespace

void ParseCommandLine(int argc, const char* const* argv)
{
    const bool usable = argc > 0 && argv != nullptr;
    gArgumentCount = usable ? argc : 0;
    gArguments = usable ? argv : nullptr;

    // The lookups read the globals set above, so the array has to be stored first.
    gBatchMode = HasCommandLineArgument("batchmode");
    gAutomated = HasCommandLineArgument("automated");
    gRunUnitTests = HasCommandLineArgument("runUnitTests");
    if (HasCommandLineArgument("stackTraceLogType"))
    {
        // The value is case-sensitive; anything else keeps the current setting.
        const core::string value = GetFirstCommandLineValue("stackTraceLogType");
        if (value == "None")
            SetStackTraceLogType(kStackTraceLogNone);
        else if (value == "ScriptOnly")
            SetStackTraceLogType(kStackTraceLogScriptOnly);
        else if (value == "Full")
            SetStackTraceLogType(kStackTraceLogFull);
    }
}

bool HasCommandLineArgument(const char* name)
{
    if (name == nullptr)
        return false;
    for (int i = 0; i < gArgumentCount; ++i)
    {
        if (ArgumentMatches(ArgumentAt(i), name))
            return true;
    }
    return false;
}

CommandLineValues GetCommandLineValues(const char* name)
{
    CommandLineValues values;
    if (name == nullptr)
        return values;
    // Before the switch is found, arguments are only compared; after it they are collected. "-name
    // a b -other c" gives a and b for "name". The first match decides: a later repeat of the
    // switch adds nothing, and a value such as "-5" ends the list.
    bool collecting = false;
    for (int i = 0; i < gArgumentCount; ++i)
    {
        const char* argument = ArgumentAt(i);
        if (!collecting)
        {
            collecting = ArgumentMatches(argument, name);
            continue;
        }
        if (argument[0] == '-')
            break;
        values.emplace_back(argument);
    }
    return values;
}

core::string GetFirstCommandLineValue(const char* name)
{
    const CommandLineValues values = GetCommandLineValues(name);
    // An empty result hides whether the switch was given without values; HasCommandLineArgument
    // tells the two apart.
    return values.empty() ? core::string() : values.front();
}

bool IsInteractiveSession()
{
    return !gBatchMode && !gAutomated;
}

bool HasRunUnitTestsSwitch()
{
    return gRunUnitTests;
}
