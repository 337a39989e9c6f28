#pragma once
// The host's URL loading over libcurl: transfers run on one worker thread and their events are
// queued for the main thread, which takes them with DeliverHttpEvents. Body pieces are appended to
// their transfer's queued bytes, so one data event stands for however many pieces arrived, and the
// queued bytes of all transfers together are held to the body limit: a transfer pauses while they
// would exceed it. One delivery hands over a bounded amount of work. A cancelled transfer stops
// at once and no event of it is delivered after the cancel. TLS peers are verified against the
// system's certificate store; redirects are followed up to kHttpMaxRedirects.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host
{
constexpr int kHttpMaxRedirects = 10;
// The most one DeliverHttpEvents call hands over; the rest waits for the next call, in order. A data
// event holds at most kHttpDataEventSize bytes.
constexpr size_t kHttpMaxEventsPerDelivery = 64;
constexpr uint64_t kHttpDataEventSize = 64u << 10;
constexpr uint64_t kHttpMaxBytesPerDelivery = kHttpMaxEventsPerDelivery * kHttpDataEventSize;

struct HttpDelivery
{
    size_t events = 0;
    uint64_t bytes = 0; // body bytes
};

struct HttpRequest
{
    std::string method = "GET"; // "GET" or "POST"
    std::string url;            // without credentials
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<uint8_t> body; // sent with POST
    // Offered once, when the server asks for them.
    std::string user;
    std::string password;
};

struct HttpEvent
{
    enum Kind
    {
        kResponse,       // status, statusText, expectedLength (0: unknown), headerText
        kData,           // bytes
        kUploadProgress, // sent, total
        kFailure,        // message
        kFinished,       // always the last event of a transfer
    };
    uint64_t transfer = 0;
    Kind kind = kFinished;
    int32_t status = 0;
    std::string statusText;
    uint64_t expectedLength = 0;
    std::string headerText;
    std::vector<uint8_t> bytes;
    uint64_t sent = 0;
    uint64_t total = 0;
    std::string message;
};

// The text the platform gives a status, in lower case ("not found").
const char* HttpStatusText(int32_t status);
// Empty when the header may be sent; else why not. Names must be non-empty tokens without ":";
// names and values must hold no CR, LF or NUL.
std::string CheckHttpHeader(const std::string& name, const std::string& value);

// Settings, read when a transfer starts. The idle time-out ends a transfer that receives nothing for
// that long; the body limit fails a download whose body grows beyond it, and bounds the body bytes
// of all transfers that wait for delivery.
void SetHttpIdleTimeoutSeconds(long seconds);
long GetHttpIdleTimeoutSeconds();
void SetHttpBodyLimit(uint64_t bytes);
uint64_t GetHttpBodyLimit();

// Starts a transfer; its events follow. A request with a header CheckHttpHeader refuses is not sent:
// its events are one failure naming the header and the finish.
uint64_t StartHttpTransfer(const HttpRequest& request);
void CancelHttpTransfer(uint64_t transfer);
// Main thread: hands the queued events, in order, to the callback, at most
// kHttpMaxEventsPerDelivery of them (so at most kHttpMaxBytesPerDelivery body bytes).
HttpDelivery DeliverHttpEvents(const std::function<void(HttpEvent&)>& deliver);
// Body bytes received by all transfers and not yet delivered; and the memory the queue takes for
// them and its events.
uint64_t GetHttpQueuedBytes();
uint64_t GetHttpQueuedMemory();
// Waits until an event is queued or the time passes (tests).
bool WaitForHttpEvents(double seconds);
// Stops every transfer and the worker (shutdown); a later start makes a new worker.
void ShutdownHttpClient();
} // namespace host
