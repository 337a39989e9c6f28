// The request made when no platform factory is installed: done at once with an error and no data, so
// scripts see a failed request.
#include <cstring>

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

namespace
{
WWW::Factory gFactory = nullptr;
} // namespace

void WWW::SetFactory(Factory factory)
{
    gFactory = factory;
}

WWW* WWW::Create(const char* url, const void* body, int32_t bodyLength, const Headers& headers)
{
    Headers sent = headers;
    // "http" covers "https" too: the test is on the first four characters.
    if (url != nullptr && strlen(url) >= 4 && strncmp(url, "http", 4) == 0)
        sent["X-Vexel-Version"] = kVexelVersionText;
    if (gFactory != nullptr)
        return gFactory(url != nullptr ? url : "", body, bodyLength, sent);
    return VexelNew<FailedRequest>(kMemDefault);
}

void WWW::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        VexelDelete(this, kMemDefault);
}
