// The player's web request over the HTTP connection layer. Every request is in the live-request list from
// construction to destruction; each connection callback looks its request up there first, under the
// list's mutex, so a callback never reaches a request that is gone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Classes/WWWConnection.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace
{
// Declared ahead so the live list below can hold pointers to it before the class is defined.
class iPhoneWWW;

// Uses the steady clock, so a change of the system time cannot disturb the elapsed time that
// OnData works out.
double NowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::mutex& LiveMutex()
{
    // Allocated and not freed, so the mutex stays valid while static objects are destroyed at exit
    // and a late destructor or callback can still lock it. The list below is kept the same way.
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

std::vector<iPhoneWWW*>& LiveRequests()
{
    static std::vector<iPhoneWWW*>* requests = new std::vector<iPhoneWWW*>();
    return *requests;
}

class iPhoneWWW : public WWW
{
public:
    // The request joins the live list before the transfer starts, so an event raised as soon as
    // the connection exists already finds it. The lock ends before the start call, because the
    // mutex is not recursive.
    iPhoneWWW(const char* url, const void* body, int32_t bodyLength, const Headers& headers)
    {
        {
            std::lock_guard<std::mutex> lock(LiveMutex());
            LiveRequests().push_back(this);
        }
        m_StartTime = NowSeconds();
        // A null body or a length of zero or less makes the request a GET.
        if (body != nullptr && bodyLength > 0)
            m_Connection = IOSStartWWWPost(this, headers, url, body, bodyLength);
        else
            m_Connection = IOSStartWWWGet(this, headers, url);
    }

    // Leaving the list comes first: once the lock is released, lookups of this pointer fail, and
    // only then is the connection taken down.
    ~iPhoneWWW() override
    {
        {
            std::lock_guard<std::mutex> lock(LiveMutex());
            std::vector<iPhoneWWW*>& live = LiveRequests();
            live.erase(std::remove(live.begin(), live.end(), this), live.end());
        }
        IOSDestroyWWWConnection(m_Connection);
    }

    const uint8_t* GetData() override { return IOSGetWWWData(m_Connection); }
    int32_t GetSize() override { return (int32_t)IOSGetWWWDataLength(m_Connection); }
    void Cancel() override
    {
        // A finished request keeps its result; only a running transfer is aborted.
        if (!m_Done)
            IOSAbortWWWConnection(m_Connection);
    }
    bool IsDownloadFinished() override { return m_Done; }
    // A failed web stream fails the request, though its download went well.
    const char* GetError() override { return m_Error.empty() ? GetStreamError() : m_Error.c_str(); }
    core::string GetResponseHeaders() override { return m_ResponseHeaders; }
    bool IsDownloadDone() override { return m_Done; }
    float GetProgress() override
    {
        if (m_Done)
            return 1.0f;
        // Zero means that no length is known, and it would also be the divisor. With 250 of 1000
        // bytes received the answer is 0.25.
        if (m_ExpectedLength == 0)
            return 0.0f;
        return (float)GetSize() / (float)m_ExpectedLength;
    }
    // Upload progress is complete once the server answered.
    float GetUploadProgress() override { return m_Responded ? 1.0f : (float)m_UploadProgress; }
    const char* GetUrl() { return IOSGetWWWUrl(m_Connection); }
    double GetEstimatedTimeLeft() { return m_Done ? 0.0 : m_EstimatedTimeLeft; }

    void OnHttpError(int32_t status, const char* text)
    {
        m_Done = true;
        // Room for eight characters and the terminator; snprintf cuts off anything longer. Status
        // 404 with "Not Found" gives "404: Not Found".
        char number[9];
        snprintf(number, sizeof(number), "%d: ", status);
        m_Error = core::string(number) + (text != nullptr ? text : "");
    }
    void OnResponse(uint64_t expected, const char* headers)
    {
        m_Responded = true;
        // Only the low 32 bits are kept. If they are zero, GetProgress stays at 0 until the
        // request is done.
        m_ExpectedLength = expected & 0xFFFFFFFFu;
        if (headers != nullptr)
            m_ResponseHeaders = headers;
    }
    void OnData(int32_t received, int32_t expected)
    {
        m_EstimatedTimeLeft = EstimateTimeLeft(received, expected, m_StartTime, NowSeconds());
        FeedWebStream(false);
    }
    // Records the text only; m_Done is left to OnFinished. A null message clears the error, and
    // GetError then answers with the stream's.
    void OnFailure(const char* message) { m_Error = message != nullptr ? message : ""; }
    void OnFinished()
    {
        // Set before the last feed, so the request already reports itself as downloaded while the
        // stream is told that the data is complete.
        m_Done = true;
        FeedWebStream(true);
    }
    void OnUpload(uint32_t sent, uint32_t total)
    {
        // No total yet: nothing to measure against.
        m_UploadProgress = total > 0 ? (double)((float)sent / (float)total) : 0.0;
    }

    // Average rate since the start, applied to what is left: 300 of 1200 bytes after 2 seconds is
    // 150 per second, so 900 remaining take 6 seconds. Elapsed time counts as at least 0.1
    // seconds, which keeps the division valid. With nothing received, or no more expected than
    // received, the result is 0.
    static double EstimateTimeLeft(int32_t received, int32_t expected, double start, double now)
    {
        const double elapsed = std::max(now - start, 0.1);
        const double rate = received / elapsed;
        const int32_t remaining = std::max(expected - received, 0);
        return rate > 0.0 ? remaining / rate : 0.0;
    }

private:
    // Null until the start call in the constructor returns.
    VexelWWWConnectionDelegate* m_Connection = nullptr;
    core::string m_ResponseHeaders;
    core::string m_Error;
    double m_StartTime = 0.0;
    double m_EstimatedTimeLeft = 0.0;
    double m_UploadProgress = 0.0;
    uint64_t m_ExpectedLength = 0;
    bool m_Done = false;
    bool m_Responded = false;
};

// Runs the callback on the request when it is still alive, under the list's mutex.
template <class F> void WithLiveRequest(void* udata, F&& callback)
{
    // The lock is held while the callback runs, so the destructor waits on another thread until it
    // ends. The callback itself must not create or destroy an iPhoneWWW, since both lock this
    // mutex again.
    std::lock_guard<std::mutex> lock(LiveMutex());
    const std::vector<iPhoneWWW*>& live = LiveRequests();
    if (std::find(live.begin(), live.end(), static_cast<iPhoneWWW*>(udata)) != live.end())
        callback(*static_cast<iPhoneWWW*>(udata));
}

WWW* CreatePlatformRequest(const char* url, const void* body, int32_t bodyLength, const WWW::Headers& headers)
{
    return VexelNew<iPhoneWWW>(kMemDefault, url, body, bodyLength, headers);
}
} // namespace

void IOSWWWOnHttpError(void* udata, int32_t status, const char* text)
{
    WithLiveRequest(udata, [&](iPhoneWWW& request) { request.OnHttpError(status, text); });
}

// The status is dropped here; a request learns of a status only through IOSWWWOnHttpError.
void IOSWWWOnResponse(void* udata, int32_t, uint64_t expected, const char* headers)
{
    WithLiveRequest(udata, [&](iPhoneWWW& request) { request.OnResponse(expected, headers); });
}

void IOSWWWOnDataReceived(void* udata, int32_t received, int32_t expected)
{
    WithLiveRequest(udata, [&](iPhoneWWW& request) { request.OnData(received, expected); });
}

void IOSWWWOnFailure(void* udata, const char* message)
{
    WithLiveRequest(udata, [&](iPhoneWWW& request) { request.OnFailure(message); });
}

void IOSWWWOnFinished(void* udata)
{
    WithLiveRequest(udata, [&](iPhoneWWW& request) { request.OnFinished(); });
}

void IOSWWWOnUploadProgress(void* udata, uint32_t sent, uint32_t total)
{
    WithLiveRequest(udata, [&](iPhoneWWW& request) { request.OnUpload(sent, total); });
}

void InstallPlatformWebRequests()
{
    WWW::SetFactory(&CreatePlatformRequest);
}
