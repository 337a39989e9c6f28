#pragma once
// The engine's web request as the script calls use it: a reference-counted request with the virtual
// queries below. WWW::Create makes the request through the platform's factory; without one (engine
// tests, a player without the HTTP layer) every request is done at once with an error.
//
// A download whose first bytes carry a web-stream header is handed, piece by piece, to a web stream
// (FeedWebStream); such a request is done when its stream is ready, and the stream's failure is the
// request's error.
#include <atomic>
#include <cstdint>
#include <map>

#include "Runtime/Core/Containers/String.h"

class WebStream;

class WWW
{
public:
    using Headers = std::map<core::string, core::string>;

    WWW(const WWW&) = delete;
    WWW& operator=(const WWW&) = delete;

    // A new request with one reference for the caller. bodyLength -1: no body. Every "http..." URL
    // carries the header "X-Vexel-Version" with the engine's version.
    static WWW* Create(const char* url, const void* body, int32_t bodyLength, const Headers& headers);
    using Factory = WWW* (*)(const char* url, const void* body, int32_t bodyLength, const Headers& headers);
    // Null restores the request that fails at once.
    static void SetFactory(Factory factory);

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_acq_rel); }
    // Deletes the request when this was the last reference.
    void Release();

    virtual const uint8_t* GetData() = 0;
    virtual int32_t GetSize() = 0;
    virtual void Cancel() = 0;
    // With a web stream: the stream is ready; without: IsDownloadFinished.
    virtual bool IsDone();
    virtual bool IsDownloadFinished() { return IsDownloadDone(); }
    // Null when there is no error.
    virtual const char* GetError() = 0;
    virtual core::string GetResponseHeaders() = 0;
    virtual bool IsDownloadDone() = 0;
    virtual bool HasCrossDomainAccess() { return true; }
    // 1 a plain download, 2 a download from the cache.
    virtual int32_t GetDownloadType() { return 1; }
    // 0 to 1; 1 once done.
    virtual float GetProgress() { return IsDone() ? 1.0f : 0.0f; }
    virtual float GetUploadProgress() { return IsDone() ? 1.0f : 0.0f; }

    // Null until the download shows itself as a web stream.
    WebStream* GetWebStream() const { return m_WebStream; }
    // The first bytes have been classified: a web stream started, or plain data.
    bool IsStreamHeaderChecked() const { return m_StreamHeaderChecked; }
    // Stops the stream's decompression thread.
    void StopWebStream();
    int32_t GetPriority() const { return m_Priority; }
    // Also the stream thread's priority.
    void SetPriority(int32_t priority);
    void* GetOwner() const { return m_Owner; }
    void SetOwner(void* owner) { m_Owner = owner; }

    // Releases the web stream.
    virtual ~WWW();

protected:
    WWW() = default;
    // Classifies the download once its header is complete and feeds a web stream every byte not fed
    // before; final with the download's last piece.
    void FeedWebStream(bool final);
    // The stream's error text, or null.
    const char* GetStreamError();

private:
    std::atomic<int32_t> m_RefCount{1};
    WebStream* m_WebStream = nullptr;
    bool m_StreamHeaderChecked = false;
    int32_t m_BytesFed = 0;
    int32_t m_Priority = 2;
    void* m_Owner = nullptr;
    core::string m_StreamError;
};

// The engine's version as web requests send it.
constexpr const char* kVexelVersionText = "1.0.0";

void RegisterWebRequestBindings();
