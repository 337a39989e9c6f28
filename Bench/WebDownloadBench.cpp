// A 100 MB download from a loopback server through the engine's web request (HTTP layer, main-thread
// delivery, the request's buffer) against a plain libcurl easy-perform into memory. The two take
// turns in one run on the same server; the RATIO line compares their times.
//
// And a 40 MB text body in 1 KiB chunks, delivered once per 16 ms frame: the longest single delivery
// of the web request against the goal of 20 ms, beside the HTTP layer's own delivery of the same body
// (its blocks kept as they come), the two taking turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <string>
#include <thread>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Classes/Tests/LoopbackServer.h"
#include "Classes/WWWConnection.h"
#include "Platform/Host/HttpClient.h"
#include "Runtime/Player/WebRequest.h"

namespace
{
constexpr size_t kBodySize = 100u * 1000u * 1000u;
constexpr size_t kChunk = 1u << 16;
// This is 40 * 1024 * 1024 bytes, unlike the decimal body size above. It is exactly 40,960 pieces
// of kTextPiece, so the piece loop in the server ends on this size and never beyond it.
constexpr size_t kTextSize = 40u << 20;
constexpr size_t kTextPiece = 1024;

// Filled once, on the first call, and then shared by the responses, so generating content costs
// nothing during a download. The bytes run 5, 18, 31 and so on, repeating after 256.
const std::vector<char>& Chunk()
{
    static const std::vector<char> chunk = []
    {
        std::vector<char> bytes(kChunk);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 13 + 5) & 0xFF);
        return bytes;
    }();
    return chunk;
}

// Built on first use and kept until the process exits, so both benchmarks talk to the same server.
LoopbackServer& Server()
{
    static LoopbackServer server(
        [](httplib::Server& routes)
        {
            routes.Get("/body",
                       [](const httplib::Request&, httplib::Response& response)
                       {
                           response.set_content_provider(
                               kBodySize, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink)
                               {
                                   // The three limits are what the server asks for, the size of
                                   // the shared chunk and what is left of the body. At offset
                                   // 99,942,400 only 57,600 bytes remain, so the last write is
                                   // shorter than a chunk.
                                   const size_t n = std::min({length, kChunk, kBodySize - offset});
                                   sink.write(Chunk().data(), n);
                                   return true;
                               });
                       });
            routes.Get("/text",
                       [](const httplib::Request&, httplib::Response& response)
                       {
                           response.set_chunked_content_provider(
                               "text/plain",
                               [](size_t offset, httplib::DataSink& sink)
                               {
                                   static const std::string piece(kTextPiece, 't');
                                   // One call writes at most 256 pieces, 256 KiB, so the whole
                                   // text takes 160 calls. The loop advances only its own copy of
                                   // the offset; the server passes the new one in on the next
                                   // call.
                                   for (int i = 0; i < 256 && offset < kTextSize; ++i, offset += kTextPiece)
                                       sink.write(piece.data(), kTextPiece);
                                   // A chunked response has no length announced in advance, so
                                   // done is what marks the end of the body.
                                   if (offset >= kTextSize)
                                       sink.done();
                                   return true;
                               });
                       });
        });
    return server;
}

// The longest delivery of one frame, in seconds, while the whole text arrives.
double SlowestFrameThroughWebRequest(const std::string& url, size_t& size)
{
    WWW* request = WWW::Create(url.c_str(), nullptr, -1, {});
    double slowest = 0.0;
    while (!request->IsDone())
    {
        // The sleep stands for the rest of the frame and lies outside the timed part; data piles
        // up meanwhile and the next delivery has to take it all.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const auto start = std::chrono::steady_clock::now();
        IOSDeliverWWWEvents();
        slowest = std::max(slowest, BenchSecondsSince(start));
    }
    // A failed request reports size 0, which the caller's comparison with the expected size turns
    // into a benchmark error. Size and error are read before Release gives up the request.
    size = request->GetError() == nullptr ? (size_t)request->GetSize() : 0;
    request->Release();
    return slowest;
}

// Keeps the same 16 ms rhythm as the web request version, so both face a similar backlog per
// delivery. The difference lies in what is done with the bytes.
double SlowestFrameThroughHttpLayer(const std::string& url, size_t& size)
{
    host::HttpRequest request;
    request.url = url;
    const uint64_t id = host::StartHttpTransfer(request);
    std::vector<std::vector<uint8_t>> body;
    size_t received = 0;
    bool finished = false;
    double slowest = 0.0;
    while (!finished)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const auto start = std::chrono::steady_clock::now();
        host::DeliverHttpEvents(
            [&](host::HttpEvent& event)
            {
                // Events are handed out for the HTTP layer as a whole, so those of another
                // transfer are passed over.
                if (event.transfer != id)
                    return;
                if (event.kind == host::HttpEvent::kData)
                {
                    // The size has to be counted before the move, which may leave the event's
                    // vector empty.
                    received += event.bytes.size();
                    // Moving each block into the list avoids copying its bytes and never builds
                    // one contiguous body.
                    body.push_back(std::move(event.bytes));
                }
                // Accumulates, so an event later in the same delivery can't reset the flag.
                finished |= event.kind == host::HttpEvent::kFinished;
            });
        slowest = std::max(slowest, BenchSecondsSince(start));
    }
    size = received;
    return slowest;
}

// Waits on the HTTP layer between deliveries in place of a 16 ms sleep, so the time measures
// throughput and isn't set by a frame rate. As above, an error gives size 0.
size_t DownloadThroughWebRequest(const std::string& url)
{
    WWW* request = WWW::Create(url.c_str(), nullptr, -1, {});
    while (!request->IsDone())
    {
        host::WaitForHttpEvents(0.01);
        IOSDeliverWWWEvents();
    }
    const size_t size = request->GetError() == nullptr ? (size_t)request->GetSize() : 0;
    request->Release();
    return size;
}

// libcurl treats a return value other than the number of bytes offered as a write error and aborts
// the transfer, so the full product is returned.
size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    std::vector<char>& body = *static_cast<std::vector<char>*>(user);
    body.insert(body.end(), data, data + size * count);
    return size * count;
}

size_t DownloadThroughCurl(const std::string& url)
{
    std::vector<char> body;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // Keeps libcurl from using signals, which matters in a process with other threads such as this
    // one.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // A failed transfer gives 0 even when part of the body arrived, so it can't pass for a full
    // download.
    return result == CURLE_OK ? body.size() : 0;
}

void BM_WebRequestAgainstCurl(benchmark::State& state)
{
    InstallPlatformWebRequests();
    const std::string url = Server().Url("/body");
    double requestSeconds = 0, curlSeconds = 0;
    bool requestFirst = true;
    for (auto _ : state)
    {
        // The sides swap places every turn, so neither always runs on a machine the other warmed.
        for (int side = 0; side < 2; ++side)
        {
            const auto start = std::chrono::steady_clock::now();
            // With requestFirst true, side 0 is the web request and side 1 is curl; with it false
            // the comparison flips both, so each side still runs exactly once per turn.
            if ((side == 0) == requestFirst)
            {
                if (DownloadThroughWebRequest(url) != kBodySize)
                    state.SkipWithError("web request download short");
                requestSeconds += BenchSecondsSince(start);
            }
            else
            {
                if (DownloadThroughCurl(url) != kBodySize)
                    state.SkipWithError("curl download short");
                curlSeconds += BenchSecondsSince(start);
            }
        }
        requestFirst = !requestFirst;
    }
    // Six turns of 100 MB that take 3 s in total on one side give 200 MB/s.
    state.counters["request_MB/s"] = (double)kBodySize * (double)state.iterations() / 1e6 / requestSeconds;
    state.counters["curl_MB/s"] = (double)kBodySize * (double)state.iterations() / 1e6 / curlSeconds;
    RecordBenchRatio("100 MB web request time / plain libcurl", requestSeconds / curlSeconds, {1.1, true});
}
// Wall-clock time is used because part of the work happens outside the benchmark's thread. The
// even number of iterations lets each side go first three times.
BENCHMARK(BM_WebRequestAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
// Keeps the single worst delivery over all the iterations and not an average, since one long frame
// is what a player would notice.
void BM_LargeTextSlowestFrame(benchmark::State& state)
{
    InstallPlatformWebRequests();
    const std::string url = Server().Url("/text");
    double requestSlowest = 0, layerSlowest = 0;
    bool requestFirst = true;
    for (auto _ : state)
    {
        for (int side = 0; side < 2; ++side)
        {
            size_t size = 0;
            if ((side == 0) == requestFirst)
                requestSlowest = std::max(requestSlowest, SlowestFrameThroughWebRequest(url, size));
            else
                layerSlowest = std::max(layerSlowest, SlowestFrameThroughHttpLayer(url, size));
            if (size != kTextSize)
                state.SkipWithError("text download short");
        }
        requestFirst = !requestFirst;
    }
    state.counters["request_slowest_ms"] = requestSlowest * 1000.0;
    state.counters["http_layer_slowest_ms"] = layerSlowest * 1000.0;
    // A slowest delivery of 15 ms gives 0.75; above 1 the goal was missed.
    RecordBenchRatio("40 MB text in 1 KiB pieces: slowest frame's delivery / 20 ms", requestSlowest / 0.020,
                     {1.0, true});
    // The lower bound of one microsecond avoids a division by zero when the HTTP layer's
    // deliveries are too short to register.
    RecordBenchRatio("40 MB text in 1 KiB pieces: slowest delivery, web request / HTTP layer alone",
                     requestSlowest / std::max(layerSlowest, 1e-6), {0.0, true, true});
}
BENCHMARK(BM_LargeTextSlowestFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the last benchmark, since the downloads run through this client.
    host::ShutdownHttpClient();
    PrintBenchRatios();
    return 0;
}
