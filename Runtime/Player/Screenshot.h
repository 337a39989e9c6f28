#pragma once
// The pending screenshot: a full path and a scale of 0 to 16, taken at the end of a frame. A newer
// request replaces one that is still pending.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

void QueueScreenshot(const core::string& path, int32_t scale);
// The pending request, false when there is none.
bool GetPendingScreenshot(core::string& path, int32_t& scale);
