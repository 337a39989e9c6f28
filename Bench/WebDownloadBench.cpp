// A 100 MB download from a loopback server through the engine's web request (HTTP layer, main-thread
// delivery, the request's buffer) against a plain libcurl easy-perform into memory. The two take
// turns in one run on the same server; the RATIO line compares their times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <curl/curl.h>
#include <string>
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
                                   const size_t n = std::min({length, kChunk, kBodySize - offset});
                                   sink.write(Chunk().data(), n);
                                   return true;
                               });
                       });
        });
    return server;
}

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
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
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
    state.counters["request_MB/s"] = (double)kBodySize * (double)state.iterations() / 1e6 / requestSeconds;
    state.counters["curl_MB/s"] = (double)kBodySize * (double)state.iterations() / 1e6 / curlSeconds;
    RecordBenchRatio("100 MB web request time / plain libcurl", requestSeconds / curlSeconds, {1.1, true});
}
BENCHMARK(BM_WebRequestAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    host::ShutdownHttpClient();
    PrintBenchRatios();
    return 0;
}
