/*
 * Runs HTTP transfers on one worker thread and hands what happens to them back as a queue of
 * events. Start queues a Transfer and wakes the worker, Run drives it through a curl multi handle,
 * and the curl callbacks turn headers, body pieces and upload counts into events that Deliver
 * passes on in the caller's thread. One mutex guards the queues; it is not held during
 * curl_multi_perform or the caller's function, since both can come back into the client. Body
 * bytes wait apart from the events, and when too many wait, transfers pause until Deliver makes
 * room.
 */
#include "Platform/Host/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace host
{
namespace
{
// State of one request, created by Start and freed by the worker, or by Shutdown once the worker
// has ended. The address has to stay the same while curl runs, because curl holds pointers to it
// and to its error buffer and request body.
struct Transfer
{
    uint64_t id = 0;
    HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool cancelled = false; // guarded by the client's mutex
    // Worker thread only.
    int32_t status = 0;
    std::vector<std::string> blockLines; // header lines of the response being received
    std::vector<std::string> lastBlock;  // of the last complete response
    int32_t lastStatus = 0;
    bool responded = false;
    uint64_t received = 0;
    // Both counts start at a value curl does not report, so the first call of OnProgress sees a
    // change and records the real numbers.
    uint64_t sent = UINT64_MAX;
    uint64_t total = UINT64_MAX;
    std::string limitMessage;
    // The idle time-out: nothing received or sent for that long ends the transfer.
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    uint64_t downloaded = 0;
    bool timedOut = false;
    // Held back by CURL_WRITEFUNC_PAUSE while too much waits for delivery.
    bool paused = false;
    char error[CURL_ERROR_SIZE] = {};
};

std::atomic<long> gIdleTimeout{60};
// Used twice: as the largest body of a single transfer (OnBody) and as the most bytes that may
// wait for delivery in all transfers together (AppendBody). The default is 1,073,741,824 bytes.
std::atomic<uint64_t> gBodyLimit{uint64_t(1) << 30};

// Body bytes received and not yet delivered, in blocks of kBodyBlockSize: one queued data event
// stands for all of them, however many pieces they came in, and each delivery of it hands over one
// block.
constexpr size_t kBodyBlockSize = kHttpDataEventSize;
// An entry exists just as long as bytes wait: AppendBody creates it together with its one data
// event, and TakeBody erases it with the last block.
struct PendingBody
{
    std::deque<std::vector<uint8_t>> blocks;
    uint64_t bytes = 0;
};

class Client
{
public:
    uint64_t Start(const HttpRequest& request);
    void Cancel(uint64_t id);
    HttpDelivery Deliver(const std::function<void(HttpEvent&)>& deliver);
    bool Wait(double seconds);
    void Shutdown();
    uint64_t GetQueuedBytes();
    uint64_t GetQueuedMemory();

    // Worker side: queues an event unless its transfer was cancelled.
    void Push(Transfer& transfer, HttpEvent event);
    void Respond(Transfer& transfer);
    // Appends a piece of the body; false when the queued bytes of all transfers leave no room for it
    // (the transfer pauses until deliveries make room).
    bool AppendBody(Transfer& transfer, const uint8_t* bytes, size_t length);

private:
    void Run();
    void ResumePaused(std::vector<Transfer*>& running);
    // Moves the transfer's first queued block into the event; under the mutex.
    void TakeBody(HttpEvent& event);

    std::mutex m_Mutex;
    std::condition_variable m_EventsQueued;
    std::deque<HttpEvent> m_Events;
    std::map<uint64_t, PendingBody> m_Bodies; // by transfer; outlives a finished transfer
    // Sum of the bytes of all entries in m_Bodies; whatever adds or removes body bytes has to
    // change both.
    uint64_t m_QueuedBytes = 0;
    // Number of transfers whose paused flag is set. Atomic so that Deliver and ResumePaused can
    // skip taking the mutex in the usual case of zero.
    std::atomic<int> m_PausedCount{0};
    std::map<uint64_t, Transfer*> m_Transfers; // started, not yet finished
    // Handed over by Start; the worker creates the easy handles itself, so these transfers still
    // have a null one.
    std::vector<Transfer*> m_Incoming;
    std::thread m_Worker;
    // Driven by the worker; other threads do no more than wake it while the worker lives, as
    // curl_multi_wakeup is the call curl allows from another thread.
    CURLM* m_Multi = nullptr;
    bool m_Quit = false;
    uint64_t m_NextID = 1;
};

Client& TheClient()
{
    // Never destroyed: the worker is stopped by ShutdownHttpClient, not by static destruction.
    static Client& client = *new Client();
    return client;
}

// Cuts the line end by length, because curl's header text is not null-terminated. Spaces at the
// end stay.
std::string Trimmed(const char* text, size_t length)
{
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        --length;
    return std::string(text, length);
}

// Called by curl once per header line. Lines gather in blockLines and move to lastBlock at the
// blank line, so Respond sees a finished set of headers. Returning anything but the full length
// would make curl fail the transfer.
size_t OnHeader(char* text, size_t size, size_t count, void* user)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::string line = Trimmed(text, length);
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        transfer.blockLines.clear();
        // For "HTTP/1.1 404 Not Found" the first space is at 8, and atoi reads 404 from there and
        // stops at the next space. A line without a space gives 0, which Respond reports as 200.
        const size_t space = line.find(' ');
        transfer.status = space != std::string::npos ? atoi(line.c_str() + space + 1) : 0;
    }
    else if (line.empty())
    {
        // A response's headers are complete; a later one (redirect, authentication) replaces them.
        transfer.lastBlock = transfer.blockLines;
        transfer.lastStatus = transfer.status;
    }
    else
    {
        transfer.blockLines.push_back(line);
    }
    return length;
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    // The response event has to be queued before the first data event, and also before a failure
    // caused by the limit below. Later pieces find it already sent.
    TheClient().Respond(transfer);
    const uint64_t limit = gBodyLimit.load();
    // With a limit of 1000 and 900 bytes received, a piece of 100 is taken and one of 101 ends the
    // transfer.
    if (transfer.received + length > limit)
    {
        char message[128];
        snprintf(message, sizeof(message), "The download is larger than the limit of %llu bytes",
                 static_cast<unsigned long long>(limit));
        transfer.limitMessage = message;
        return 0; // ends the transfer
    }
    if (!TheClient().AppendBody(transfer, reinterpret_cast<const uint8_t*>(bytes), length))
    {
        transfer.paused = true;
        return CURL_WRITEFUNC_PAUSE; // the same piece comes again once resumed
    }
    // Counted after the piece is accepted: a piece refused by a pause comes again and would
    // otherwise count twice against the limit.
    transfer.received += length;
    return length;
}

// Called by curl during the transfer, also while no data moves, which is what lets it notice
// silence. It ends a transfer idle for too long and queues upload progress when the counts change.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t total, curl_off_t sent)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Waiting for the main thread is not the server's silence.
    if (transfer.paused)
        transfer.lastActivity = now;
    // Compares with the sent count of the previous call, so this has to come before the block
    // below that overwrites it. In the other order, an upload would not count as activity.
    if (uint64_t(downloaded) != transfer.downloaded || uint64_t(sent) != transfer.sent)
    {
        transfer.downloaded = uint64_t(downloaded);
        transfer.lastActivity = now;
    }
    else if (now - transfer.lastActivity > std::chrono::seconds(gIdleTimeout.load()))
    {
        transfer.timedOut = true;
        return 1; // ends the transfer
    }
    if (uint64_t(sent) != transfer.sent || uint64_t(total) != transfer.total)
    {
        transfer.sent = uint64_t(sent);
        transfer.total = uint64_t(total);
        // A request without a body reports 0 of 0 and queues nothing. A 5-byte POST can give 0 of
        // 5 and later 5 of 5.
        if (total > 0 || sent > 0)
        {
            HttpEvent event;
            event.kind = HttpEvent::kUploadProgress;
            event.sent = uint64_t(sent);
            event.total = uint64_t(total);
            TheClient().Push(transfer, std::move(event));
        }
    }
    return 0;
}

// Picks the message for a failed transfer. The reasons set by our own callbacks come first,
// because curl reports those cases merely as a write error or an aborted callback.
std::string FailureText(Transfer& transfer, CURLcode result)
{
    if (!transfer.limitMessage.empty())
        return transfer.limitMessage;
    if (transfer.timedOut)
        return "The request timed out.";
    switch (result)
    {
    case CURLE_OPERATION_TIMEDOUT:
        return "The request timed out.";
    case CURLE_COULDNT_CONNECT:
        return "Could not connect to the server.";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "A server with the specified hostname could not be found.";
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many HTTP redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The same code covers a reply that is not HTTP or has a status no HTTP has: only a scheme
        // we refuse is the URL's fault; otherwise the library's own words say what went wrong.
        if (transfer.error[0] == '\0' || strncmp(transfer.error, "Protocol ", 9) == 0)
            return "unsupported URL";
        return transfer.error;
    case CURLE_PARTIAL_FILE:
        return "The network connection was lost.";
    default:
        return transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(result);
    }
}

// Sets up the easy handle before the worker adds it to the multi handle. Several options keep
// pointers into the transfer, not copies, so the request and the header list have to outlive the
// handle's use.
void Configure(Transfer& transfer)
{
    CURL* easy = transfer.easy;
    const HttpRequest& request = transfer.request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Only web addresses: a script's URL never reads local files or speaks other protocols.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(kHttpMaxRedirects));
    // Keeps curl from using signals for its time-outs, which do not suit a transfer running on a
    // worker thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
    // The connect time-out is fixed here, while OnProgress reads the setting anew at each call. A
    // later change therefore reaches the idle check of running transfers but not their connect
    // time-out.
    const long idle = gIdleTimeout.load();
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, idle);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // Larger pieces: fewer events to queue and hand over for a big body.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (!request.user.empty() && !request.password.empty())
    {
        // Sent only when the server asks, and once: a second refusal ends in its 401.
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }
    if (request.method == "POST")
    {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        // curl does not copy this body; it reads the transfer's own copy of the request. An empty
        // vector may have a null data pointer, which would make curl ask a read callback for the
        // body, hence the empty string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         request.body.empty() ? "" : (const char*)request.body.data());
    }
    for (const auto& [name, value] : request.headers)
    {
        // "Name;" is how an empty value is sent.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer.headers = curl_slist_append(transfer.headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    transfer.headers = curl_slist_append(transfer.headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
}

// Expects a transfer that is no longer in the multi handle nor in m_Transfers, where Cancel could
// still find it. The handle goes before the header list it refers to.
void FreeTransfer(Transfer* transfer, std::atomic<int>& pausedCount)
{
    // A transfer can end while held back, for instance by a cancel. Without this the count would
    // stay above zero and the worker would keep looking for something to resume.
    if (transfer->paused)
        pausedCount.fetch_sub(1);
    if (transfer->easy != nullptr)
        curl_easy_cleanup(transfer->easy);
    if (transfer->headers != nullptr)
        curl_slist_free_all(transfer->headers);
    delete transfer;
}

void Client::Push(Transfer& transfer, HttpEvent event)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Cancel sets the flag under the same mutex, so once it has returned the worker can add no
    // further event for that transfer.
    if (transfer.cancelled)
        return;
    event.transfer = transfer.id;
    m_Events.push_back(std::move(event));
    m_EventsQueued.notify_all();
}

bool Client::AppendBody(Transfer& transfer, const uint8_t* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Reports success for a cancelled transfer so that curl does not pause it; the bytes are
    // dropped and Run removes the transfer on its next round.
    if (transfer.cancelled || length == 0)
        return true;
    // One limit for what waits in all transfers: a main thread that does not keep up holds the
    // transfers back instead of the memory growing. A piece the transfer's own limit lets through
    // is taken when nothing else waits.
    if (m_QueuedBytes > 0 && m_QueuedBytes + length > gBodyLimit.load())
    {
        m_PausedCount.fetch_add(1);
        return false;
    }
    PendingBody& body = m_Bodies[transfer.id];
    // A new entry, so its single data event is queued now. Pieces that come while bytes still wait
    // join that event, and so may be delivered ahead of a progress event queued in between.
    if (body.bytes == 0)
    {
        HttpEvent event;
        event.transfer = transfer.id;
        event.kind = HttpEvent::kData;
        m_Events.push_back(std::move(event));
        m_EventsQueued.notify_all();
    }
    body.bytes += length;
    m_QueuedBytes += length;
    // Fills the last block before opening another, so a piece may be split. With 10 bytes of space
    // left, a piece of 25 puts 10 there and 15 in a new block.
    while (length > 0)
    {
        if (body.blocks.empty() || body.blocks.back().size() == kBodyBlockSize)
        {
            body.blocks.emplace_back();
            body.blocks.back().reserve(kBodyBlockSize);
        }
        std::vector<uint8_t>& block = body.blocks.back();
        const size_t count = std::min(length, kBodyBlockSize - block.size());
        block.insert(block.end(), bytes, bytes + count);
        bytes += count;
        length -= count;
    }
    return true;
}

void Client::TakeBody(HttpEvent& event)
{
    const auto found = m_Bodies.find(event.transfer);
    if (found == m_Bodies.end())
        return;
    // One block per event, handed over as it is: nothing is copied, except a last block that is
    // still partly empty, which is cut to its size so that no room is kept for bytes never coming.
    PendingBody& body = found->second;
    event.bytes.swap(body.blocks.front());
    body.blocks.pop_front();
    if (event.bytes.size() < event.bytes.capacity())
        event.bytes.shrink_to_fit();
    // The event now holds the block, so its size is what leaves both counts.
    body.bytes -= event.bytes.size();
    m_QueuedBytes -= event.bytes.size();
    if (body.bytes == 0)
        m_Bodies.erase(found);
}

uint64_t Client::GetQueuedBytes()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_QueuedBytes;
}

// Counts reserved space rather than bytes in use: a single 10-byte piece adds 10 to
// GetQueuedBytes, but here it adds a whole reserved block. The texts inside events are not
// counted.
uint64_t Client::GetQueuedMemory()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    uint64_t bytes = m_Events.size() * sizeof(HttpEvent);
    for (const HttpEvent& event : m_Events)
        bytes += event.bytes.capacity();
    for (const auto& [id, body] : m_Bodies)
    {
        bytes += sizeof(body) + body.blocks.size() * sizeof(std::vector<uint8_t>);
        for (const std::vector<uint8_t>& block : body.blocks)
            bytes += block.capacity();
    }
    return bytes;
}

// Queues the response event once per transfer. OnBody calls it at the first body piece, and Run
// calls it at a successful end, which covers replies without a body.
void Client::Respond(Transfer& transfer)
{
    if (transfer.responded)
        return;
    transfer.responded = true;
    HttpEvent event;
    event.kind = HttpEvent::kResponse;
    event.status = transfer.lastStatus != 0 ? transfer.lastStatus : 200;
    event.statusText = HttpStatusText(event.status);
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A length the 32-bit counts cannot hold counts as unknown.
    event.expectedLength = length > 0 && length <= curl_off_t(UINT32_MAX) ? uint64_t(length) : 0;
    char status[64];
    snprintf(status, sizeof(status), "Status: HTTP/1.1 %d ", event.status);
    // Status 404 gives "Status: HTTP/1.1 404 not found", whatever version or wording the server
    // sent.
    event.headerText = std::string(status) + event.statusText + "\n";
    for (const std::string& line : transfer.lastBlock)
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Evens out the space after the colon: "Name:value" and "Name:   value" both become "Name:
        // value".
        size_t value = colon + 1;
        while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
            ++value;
        event.headerText += line.substr(0, colon) + ": " + line.substr(value) + "\n";
    }
    Push(transfer, std::move(event));
}

// Returns the new id at once; later failures arrive as events. A bad header is reported the same
// way, with a failure and a closing event, so callers handle one path, and no Transfer or worker
// is needed for it.
uint64_t Client::Start(const HttpRequest& request)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    const uint64_t id = m_NextID++;
    for (const auto& [name, value] : request.headers)
    {
        const std::string refusal = CheckHttpHeader(name, value);
        if (refusal.empty())
            continue;
        HttpEvent failure;
        failure.transfer = id;
        failure.kind = HttpEvent::kFailure;
        failure.message = refusal;
        m_Events.push_back(std::move(failure));
        HttpEvent finished;
        finished.transfer = id;
        m_Events.push_back(std::move(finished));
        m_EventsQueued.notify_all();
        return id;
    }
    Transfer* transfer = new Transfer();
    transfer->id = id;
    transfer->request = request;
    m_Transfers[id] = transfer;
    m_Incoming.push_back(transfer);
    // True before the first transfer and again after Shutdown. The new thread waits for the mutex
    // held here, so it starts its loop with the transfer already in m_Incoming.
    if (!m_Worker.joinable())
    {
        m_Quit = false;
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_Multi = curl_multi_init();
        m_Worker = std::thread([this] { Run(); });
    }
    else
    {
        curl_multi_wakeup(m_Multi);
    }
    return id;
}

void Client::Cancel(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Transfers.find(id);
    if (found != m_Transfers.end())
    {
        // Only marks the transfer: the worker may be using the curl handle at this moment, so the
        // worker has to remove and free it.
        found->second->cancelled = true;
        if (m_Multi != nullptr)
            curl_multi_wakeup(m_Multi);
    }
    // Runs even if the transfer is no longer in m_Transfers, since a finished one may still have
    // undelivered events and bytes.
    for (auto it = m_Events.begin(); it != m_Events.end();)
        it = it->transfer == id ? m_Events.erase(it) : it + 1;
    const auto body = m_Bodies.find(id);
    if (body != m_Bodies.end())
    {
        m_QueuedBytes -= body->second.bytes;
        m_Bodies.erase(body);
    }
}

HttpDelivery Client::Deliver(const std::function<void(HttpEvent&)>& deliver)
{
    HttpDelivery delivered;
    // Both limits are checked before an event is taken, so the last one may carry the total past
    // the byte limit by up to one block.
    while (delivered.events < kHttpMaxEventsPerDelivery && delivered.bytes < kHttpMaxBytesPerDelivery)
    {
        HttpEvent event;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Events.empty())
                break;
            event = std::move(m_Events.front());
            m_Events.pop_front();
            if (event.kind == HttpEvent::kData)
            {
                TakeBody(event);
                if (event.bytes.empty())
                    continue; // its transfer was cancelled
                // The rest stays first in line, before the transfer's later events.
                if (m_Bodies.count(event.transfer) != 0)
                {
                    // Queued before the callback runs, so a callback that cancels this transfer
                    // makes Cancel remove this event too.
                    HttpEvent rest;
                    rest.transfer = event.transfer;
                    rest.kind = HttpEvent::kData;
                    m_Events.push_front(std::move(rest));
                }
            }
        }
        ++delivered.events;
        delivered.bytes += event.bytes.size();
        // Delivered without the lock: the callback may start or cancel transfers.
        deliver(event);
    }
    // Room was made: the worker resumes the transfers it held back.
    if (m_PausedCount.load() > 0 && delivered.bytes > 0)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Multi != nullptr)
            curl_multi_wakeup(m_Multi);
    }
    return delivered;
}

// Runs on the worker, between rounds of curl. It waits until the queue is down to half the limit,
// 536,870,912 bytes by default, so that transfers do not pause again after every delivered block.
void Client::ResumePaused(std::vector<Transfer*>& running)
{
    if (m_PausedCount.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_QueuedBytes > gBodyLimit.load() / 2)
            return;
    }
    for (Transfer* transfer : running)
    {
        if (!transfer->paused)
            continue;
        // Cleared before curl resumes: OnBody may run inside that call, refuse the piece again and
        // set flag and count anew. Clearing them afterwards would lose that pause and leave the
        // transfer stuck.
        transfer->paused = false;
        m_PausedCount.fetch_sub(1);
        // May hand the held piece to OnBody at once, which takes the mutex.
        curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
    }
}

// Blocks until an event is queued or the time is over; false means the queue was still empty.
// Events already waiting make it return at once.
bool Client::Wait(double seconds)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_EventsQueued.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [this] { return !m_Events.empty(); });
}

// The worker's loop: take in new transfers, drop cancelled ones, resume held ones, let curl work,
// report the finished ones, then sleep until there is network activity or a wake-up.
void Client::Run()
{
    std::vector<Transfer*> running;
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (Transfer* transfer : m_Incoming)
            {
                transfer->easy = curl_easy_init();
                Configure(*transfer);
                curl_easy_setopt(transfer->easy, CURLOPT_PRIVATE, transfer);
                curl_multi_add_handle(m_Multi, transfer->easy);
                running.push_back(transfer);
            }
            m_Incoming.clear();
            // Comes after the intake, so a transfer cancelled before it began is freed without
            // sending anything. On quit this empties the whole list.
            for (auto it = running.begin(); it != running.end();)
            {
                Transfer* transfer = *it;
                if (!transfer->cancelled && !m_Quit)
                {
                    ++it;
                    continue;
                }
                curl_multi_remove_handle(m_Multi, transfer->easy);
                m_Transfers.erase(transfer->id);
                FreeTransfer(transfer, m_PausedCount);
                it = running.erase(it);
            }
            if (m_Quit)
                return;
        }
        ResumePaused(running);
        int active = 0;
        // Called without the mutex, because the callbacks it runs lock it in Push and AppendBody,
        // and a std::mutex cannot be locked twice by one thread.
        curl_multi_perform(m_Multi, &active);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_Multi, &queued))
        {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
            // Copied out first: the message is no longer valid after curl_multi_remove_handle.
            const CURLcode result = message->data.result;
            if (result == CURLE_OK)
                Respond(*transfer);
            else
            {
                HttpEvent failure;
                failure.kind = HttpEvent::kFailure;
                failure.message = FailureText(*transfer, result);
                Push(*transfer, std::move(failure));
            }
            // An event of the default kind closes the sequence after success and failure alike, so
            // it has to be the last one pushed for the transfer.
            Push(*transfer, HttpEvent());
            curl_multi_remove_handle(m_Multi, transfer->easy);
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                // Leaves the map before being freed, so a Cancel from another thread cannot reach
                // a deleted transfer.
                m_Transfers.erase(transfer->id);
            }
            running.erase(std::find(running.begin(), running.end(), transfer));
            FreeTransfer(transfer, m_PausedCount);
        }
        // A wake-up sent before this call is remembered and ends the wait at once, so none is lost
        // between the checks above and here. The limit of one second keeps curl running, and with
        // it the idle check in OnProgress.
        curl_multi_poll(m_Multi, nullptr, 0, 1000, nullptr);
    }
}

void Client::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Worker.joinable())
            return;
        m_Quit = true;
        curl_multi_wakeup(m_Multi);
    }
    // Joined without the mutex: Run needs it to see m_Quit, and holding it here would block both
    // threads for good.
    m_Worker.join();
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Holds transfers started after the worker's last intake. They were not added to the multi
    // handle, so freeing them is enough.
    for (Transfer* transfer : m_Incoming)
    {
        m_Transfers.erase(transfer->id);
        FreeTransfer(transfer, m_PausedCount);
    }
    m_Incoming.clear();
    m_Events.clear();
    m_Bodies.clear();
    m_QueuedBytes = 0;
    m_PausedCount = 0;
    // Comes after every easy handle was removed by the worker. The null pointer then tells Cancel
    // and Deliver that there is nothing to wake.
    curl_multi_cleanup(m_Multi);
    m_Multi = nullptr;
}
} // namespace

// Statuses without a text of their own get one for their class: 418 gives "client error". Values
// outside 100 to 499, such as 0 or 600, end as "server error".
const char* HttpStatusText(int32_t status)
{
    switch (status)
    {
    case 200:
        return "no error";
    case 201:
        return "created";
    case 202:
        return "accepted";
    case 204:
        return "no content";
    case 206:
        return "partial content";
    case 301:
        return "moved permanently";
    case 302:
        return "found";
    case 304:
        return "not modified";
    case 400:
        return "bad request";
    case 401:
        return "unauthorized";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 408:
        return "request timed out";
    case 410:
        return "no longer exists";
    case 413:
        return "request too large";
    case 429:
        return "too many requests";
    case 500:
        return "internal server error";
    case 501:
        return "unimplemented";
    case 502:
        return "bad gateway";
    case 503:
        return "service unavailable";
    case 504:
        return "gateway timed out";
    default:
        break;
    }
    if (status >= 100 && status < 200)
        return "informational";
    if (status >= 200 && status < 300)
        return "success";
    if (status >= 300 && status < 400)
        return "redirected";
    if (status >= 400 && status < 500)
        return "client error";
    return "server error";
}

// Returns an empty string for a usable header, otherwise the message Start puts in its failure
// event. A line break in a name or value would start another header line in the request.
std::string CheckHttpHeader(const std::string& name, const std::string& value)
{
    const auto hasControl = [](const std::string& text)
    { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
    if (name.empty() || name.find(':') != std::string::npos ||
        name.find_first_of(" \t") != std::string::npos || hasControl(name))
        return "Invalid header name: \"" + name + "\"";
    if (hasControl(value))
        return "Invalid value of the header \"" + name + "\"";
    return std::string();
}

void SetHttpIdleTimeoutSeconds(long seconds)
{
    // Zero and negative values become 1 second, so the idle check cannot be switched off this way.
    gIdleTimeout = seconds > 0 ? seconds : 1;
}

long GetHttpIdleTimeoutSeconds()
{
    return gIdleTimeout.load();
}

// Takes effect at once, also for running transfers, since the callbacks read the limit for each
// piece. With 0, the first body byte ends a transfer.
void SetHttpBodyLimit(uint64_t bytes)
{
    gBodyLimit = bytes;
}

uint64_t GetHttpBodyLimit()
{
    return gBodyLimit.load();
}

uint64_t StartHttpTransfer(const HttpRequest& request)
{
    return TheClient().Start(request);
}

void CancelHttpTransfer(uint64_t transfer)
{
    TheClient().Cancel(transfer);
}

HttpDelivery DeliverHttpEvents(const std::function<void(HttpEvent&)>& deliver)
{
    return TheClient().Deliver(deliver);
}

uint64_t GetHttpQueuedBytes()
{
    return TheClient().GetQueuedBytes();
}

uint64_t GetHttpQueuedMemory()
{
    return TheClient().GetQueuedMemory();
}

bool WaitForHttpEvents(double seconds)
{
    return TheClient().Wait(seconds);
}

void ShutdownHttpClient()
{
    TheClient().Shutdown();
}
} // namespace host
