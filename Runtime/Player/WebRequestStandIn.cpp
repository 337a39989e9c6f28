// Stands in for the web request until the platform's HTTP layer exists: every request is done at once
// with an error and no data, so scripts see a failed request.
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Player/WebRequest.h"

namespace
{
class FailedRequest : public WWW
{
public:
    const uint8_t* GetData() override { return nullptr; }
    int32_t GetSize() override { return 0; }
    void Cancel() override {}
    bool IsDone() override { return true; }
    const char* GetError() override { return "Web requests are not available in this player"; }
    core::string GetResponseHeaders() override { return core::string(); }
    bool IsDownloadDone() override { return true; }
};
} // namespace

WWW* WWW::Create(const char*, const void*, int32_t, const Headers&)
{
    return VexelNew<FailedRequest>(kMemDefault);
}

void WWW::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        VexelDelete(this, kMemDefault);
}
