#pragma once
// The set behind ReportLogMessageOnce: which (instance ID, mode, text) were logged since the set
// was last emptied. It exists between the start-up registry's initialisation and clean-up passes.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"

struct LogOnceKey
{
    core::basic_labelled_string<kMemUtility> text;
    uint32_t mode;
    int32_t instanceID;
};

// Instance ID, then mode, then the text bytewise (the shorter first on a common prefix).
struct LogOnceKeyLess
{
    bool operator()(const LogOnceKey& a, const LogOnceKey& b) const
    {
        if (a.instanceID != b.instanceID)
            return a.instanceID < b.instanceID;
        if (a.mode != b.mode)
            return a.mode < b.mode;
        return a.text < b.text;
    }
};

using LogOnceSet = core::set<LogOnceKey, kMemUtility, LogOnceKeyLess>;

// The record of the process-wide set ("LogMessages").
RuntimeStatic<LogOnceSet>& GetLogMessagesStatic();
