// Stands in for the screenshot step until the platform's screen capture exists: a request is kept as
// the pending one and the log says that no file will be written.
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Player/Screenshot.h"

namespace
{
struct PendingScreenshot
{
    bool pending = false;
    core::string path;
    int32_t scale = 0;
};

PendingScreenshot& Pending()
{
    static PendingScreenshot* pending = VexelNew<PendingScreenshot>(kMemDefault);
    return *pending;
}
} // namespace

void QueueScreenshot(const core::string& path, int32_t scale)
{
    PendingScreenshot& pending = Pending();
    pending.pending = true;
    pending.path = path;
    pending.scale = scale;
    WarningString(
        FormatString("Screenshots are not available in this player; '%s' will not be written", path.c_str())
            .c_str());
}

bool GetPendingScreenshot(core::string& path, int32_t& scale)
{
    const PendingScreenshot& pending = Pending();
    if (!pending.pending)
        return false;
    path = pending.path;
    scale = pending.scale;
    return true;
}
