/*
 * Runs HTTP requests for the engine: a start call sends the request, and IOSDeliverWWWEvents later
 * passes the received events to Deliver, which finds the connection by its transfer number and
 * calls the matching IOSWWWOn function with its udata. Body bytes collect in the connection and
 * are joined when asked for. A connection leaves the live map when it finishes or is destroyed,
 * yet its data stays readable until IOSDestroyWWWConnection, which the starter must call. All of
 * it belongs on the main thread.
 */
#include "Classes/WWWConnection.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <strings.h>
#include <vector>

#include "Platform/Host/HttpClient.h"
#include "Runtime/Core/Logging/LogAssert.h"

// One request's transfer and what it received. Pieces (one per delivery, each of its exact size) are
// kept as they came and joined into one buffer only when the bytes are read, so a body is copied once
// whatever its size, and the buffer grows with what arrived, never with what the server declared.
class VexelWWWConnectionDelegate
{
public:
    // A capacity of exactly this value marks a block as one for gathering, which counts on reserve
    // giving an empty vector just what was asked for.
    static constexpr size_t kGatheredBlockSize = 64 * 1024;

    void* udata = nullptr;
    uint64_t transfer = 0;
    core::string url;
    int32_t status = 200;
    uint64_t estimatedLength = 0;
    uint64_t length = 0; // joined and pending bytes
    bool finished = false;

    void Append(std::vector<uint8_t>& piece)
    {
        length += piece.size();
        const bool gathering = !pending.empty() && pending.back().capacity() == kGatheredBlockSize &&
                               pending.back().size() < kGatheredBlockSize;
        if (piece.size() >= kGatheredBlockSize)
        {
            // Kept as it came; a block gathered so far is cut to its size.
            if (gathering)
                pending.back().shrink_to_fit();
            pending.push_back(std::move(piece));
            return;
        }
        // Small pieces (a main thread delivering often) are gathered into blocks of a fixed size,
        // filled before the next is begun, so that no piece costs a buffer of its own.
        size_t at = 0;
        // Two pieces of 40 KB: the first opens a block, the second puts 24 KB into it and its last
        // 16 KB into a new one.
        while (at < piece.size())
        {
            if (pending.empty() || pending.back().capacity() != kGatheredBlockSize ||
                pending.back().size() == kGatheredBlockSize)
            {
                pending.emplace_back();
                pending.back().reserve(kGatheredBlockSize);
            }
            std::vector<uint8_t>& block = pending.back();
            const size_t count = std::min(piece.size() - at, kGatheredBlockSize - block.size());
            block.insert(block.end(), piece.begin() + (std::ptrdiff_t)at,
                         piece.begin() + (std::ptrdiff_t)(at + count));
            at += count;
        }
    }
    // The pointer holds until a later call joins newer pieces, which may move the buffer; Append
    // alone touches only pending. An empty body gives null.
    const uint8_t* Data()
    {
        Join();
        return length > 0 ? data.data() : nullptr;
    }
    uint64_t HeldBytes() const
    {
        uint64_t bytes = data.capacity() + pending.capacity() * sizeof(std::vector<uint8_t>);
        for (const std::vector<uint8_t>& piece : pending)
            bytes += piece.capacity();
        return bytes;
    }

private:
    void Join()
    {
        if (pending.empty())
            return;
        if (data.empty() && pending.size() == 1)
            data.swap(pending.front());
        else
        {
            // The first join reserves just the length. Later ones at least double the capacity, so
            // a caller that reads after each delivery does not copy the whole body each time: with
            // a capacity of 100 KB and 130 KB in all, 200 KB is reserved.
            if (length > data.capacity())
                data.reserve(std::max<size_t>(length, data.empty() ? 0 : 2 * data.capacity()));
            for (const std::vector<uint8_t>& piece : pending)
                data.insert(data.end(), piece.begin(), piece.end());
        }
        pending.clear();
    }

    std::vector<uint8_t> data;
    std::vector<std::vector<uint8_t>> pending;
};

namespace
{
// Transfers still running, by their number; main thread only.
std::map<uint64_t, VexelWWWConnectionDelegate*>& LiveConnections()
{
    static std::map<uint64_t, VexelWWWConnectionDelegate*>* connections =
        new std::map<uint64_t, VexelWWWConnectionDelegate*>();
    return *connections;
}

VexelWWWConnectionDelegate* StartConnection(void* udata, const WWW::Headers& headers, const char* url,
                                            const char* method, const void* body, int32_t length)
{
    VexelWWWConnectionDelegate* connection = new VexelWWWConnectionDelegate();
    connection->udata = udata;
    host::HttpRequest request;
    request.method = method;
    core::string bare, user, password;
    // The stored URL and the one requested carry no user or password; these travel in fields of
    // their own.
    SplitURLCredentials(url, bare, user, password);
    connection->url = bare;
    request.url = bare.c_str();
    request.user = user.c_str();
    request.password = password.c_str();
    if (strncasecmp(url, "http:", 5) == 0)
        PrintToConsole("You are using download over http. Currently vexel adds NSAllowsArbitraryLoads to "
                       "Info.plist to simplify transition, but it will be removed soon. Please consider "
                       "updating to https.\n");
    for (const auto& [name, value] : headers)
        request.headers.emplace_back(name.c_str(), value.c_str());
    if (body != nullptr && length > 0)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(body);
        request.body.assign(bytes, bytes + length);
        request.headers.emplace_back("Content-Length", std::to_string(length));
    }
    else if (strcmp(method, "POST") == 0)
    {
        request.headers.emplace_back("Content-Length", "0");
    }
    connection->transfer = host::StartHttpTransfer(request);
    LiveConnections()[connection->transfer] = connection;
    return connection;
}

void Finish(VexelWWWConnectionDelegate& connection)
{
    if (connection.finished)
        return;
    // Marked and taken off the map before the callback, so an abort made from inside it does
    // nothing and the finish is reported once. Nothing here touches the connection afterwards,
    // which lets the callback destroy it.
    connection.finished = true;
    LiveConnections().erase(connection.transfer);
    IOSWWWOnFinished(connection.udata);
}

void Deliver(host::HttpEvent& event)
{
    // Events still queued for a connection already finished or destroyed find no entry and are
    // dropped.
    const auto found = LiveConnections().find(event.transfer);
    if (found == LiveConnections().end())
        return;
    VexelWWWConnectionDelegate& connection = *found->second;
    switch (event.kind)
    {
    case host::HttpEvent::kResponse:
        connection.status = event.status;
        connection.estimatedLength = event.expectedLength;
        // An error status such as 404 is reported first and then goes on as a normal response, so
        // its body can still be received.
        if (event.status < 200 || event.status >= 300)
            IOSWWWOnHttpError(connection.udata, event.status, event.statusText.c_str());
        IOSWWWOnResponse(connection.udata, connection.status, connection.estimatedLength,
                         event.headerText.c_str());
        break;
    case host::HttpEvent::kData:
        connection.Append(event.bytes);
        IOSWWWOnDataReceived(connection.udata, (int32_t)connection.length,
                             (int32_t)connection.estimatedLength);
        break;
    case host::HttpEvent::kUploadProgress:
        IOSWWWOnUploadProgress(connection.udata, (uint32_t)event.sent, (uint32_t)event.total);
        break;
    case host::HttpEvent::kFailure:
        // A failure does not end the connection: it stays live until kFinished, an abort or its
        // destruction.
        IOSWWWOnFailure(connection.udata, event.message.c_str());
        break;
    case host::HttpEvent::kFinished:
        Finish(connection);
        break;
    }
}
} // namespace

// Returns false, with bare as the full URL and both credentials empty, when there is nothing to
// split off. The parts come back as written, with no percent-decoding.
bool SplitURLCredentials(const char* url, core::string& bare, core::string& user, core::string& password)
{
    bare = url != nullptr ? url : "";
    user.clear();
    password.clear();
    const size_t scheme = bare.find("://");
    if (scheme == core::string::npos)
        return false;
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = bare.find_first_of("/?#", hostStart);
    // The last '@' before the path, query or fragment ends the credentials, so one in the path
    // does not count and one in the password does not cut it short: u:p@q@h gives user u, password
    // p@q and host h.
    const size_t at = bare.rfind('@', hostEnd == core::string::npos ? core::string::npos : hostEnd);
    if (at == core::string::npos || at < hostStart)
        return false;
    const core::string credentials = bare.substr(hostStart, at - hostStart);
    const size_t colon = credentials.find(':');
    user = credentials.substr(0, colon);
    if (colon != core::string::npos)
        password = credentials.substr(colon + 1);
    bare = bare.substr(0, hostStart) + bare.substr(at + 1);
    return true;
}

VexelWWWConnectionDelegate* IOSStartWWWGet(void* udata, const WWW::Headers& headers, const char* url)
{
    return StartConnection(udata, headers, url, "GET", nullptr, 0);
}

VexelWWWConnectionDelegate* IOSStartWWWPost(void* udata, const WWW::Headers& headers, const char* url,
                                            const void* body, int32_t length)
{
    return StartConnection(udata, headers, url, "POST", body, length);
}

void IOSDestroyWWWConnection(VexelWWWConnectionDelegate* connection)
{
    if (connection == nullptr)
        return;
    // The map entry goes before the object, or Deliver could reach freed memory. No finish
    // callback is made, and for a transfer that has already ended erase finds nothing to remove.
    host::CancelHttpTransfer(connection->transfer);
    LiveConnections().erase(connection->transfer);
    delete connection;
}

const uint8_t* IOSGetWWWData(VexelWWWConnectionDelegate* connection)
{
    return connection != nullptr ? connection->Data() : nullptr;
}

uint64_t IOSGetWWWDataLength(VexelWWWConnectionDelegate* connection)
{
    return connection != nullptr ? connection->length : 0;
}

const char* IOSGetWWWUrl(VexelWWWConnectionDelegate* connection)
{
    return connection != nullptr ? connection->url.c_str() : "";
}

void IOSAbortWWWConnection(VexelWWWConnectionDelegate* connection)
{
    if (connection == nullptr || connection->finished)
        return;
    // A stalled transfer would never bring the next chunk: it stops now.
    host::CancelHttpTransfer(connection->transfer);
    // The finish callback runs inside this call; what has arrived so far stays readable.
    Finish(*connection);
}

uint64_t IOSGetWWWHeldBytes()
{
    // Only running transfers are counted; a finished one has left the map, though it may still
    // hold its body.
    uint64_t bytes = 0;
    for (const auto& [transfer, connection] : LiveConnections())
        bytes += sizeof(*connection) + connection->HeldBytes();
    return bytes;
}

host::HttpDelivery IOSDeliverWWWEvents()
{
    return host::DeliverHttpEvents(&Deliver);
}
