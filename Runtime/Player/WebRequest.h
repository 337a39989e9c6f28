#pragma once
// The engine's web request as the script calls use it: a reference-counted request with the virtual
// queries below. WWW::Create makes the request of this player.
#include <atomic>
#include <cstdint>
#include <map>

#include "Runtime/Core/Containers/String.h"

class WWW
{
public:
    using Headers = std::map<core::string, core::string>;

    WWW(const WWW&) = delete;
    WWW& operator=(const WWW&) = delete;

    // A new request with one reference for the caller. bodyLength -1: no body.
    static WWW* Create(const char* url, const void* body, int32_t bodyLength, const Headers& headers);

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_acq_rel); }
    // Deletes the request when this was the last reference.
    void Release();

    virtual const uint8_t* GetData() = 0;
    virtual int32_t GetSize() = 0;
    virtual void Cancel() = 0;
    virtual bool IsDone() = 0;
    // Null when there is no error.
    virtual const char* GetError() = 0;
    virtual core::string GetResponseHeaders() = 0;
    virtual bool IsDownloadDone() = 0;
    virtual bool HasCrossDomainAccess() { return true; }
    // 1 a plain download, 2 a download from the cache.
    virtual int32_t GetDownloadType() { return 1; }

    virtual ~WWW() = default;

protected:
    WWW() = default;

private:
    std::atomic<int32_t> m_RefCount{1};
};

void RegisterWebRequestBindings();
