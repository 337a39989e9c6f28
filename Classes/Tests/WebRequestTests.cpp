// The player's web requests over the HTTP layer, against a loopback server of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Tests/LoopbackServer.h"
#include "Classes/Tests/RawReplyServer.h"
#include "Classes/WWWConnection.h"
#include "Platform/Host/HttpClient.h"
#include "Runtime/Player/WebRequest.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tests/Support/Watchdog.h"

namespace
{
constexpr size_t kLargeTextSize = 40u << 20;
constexpr size_t kLargeTextPiece = 1024;
constexpr size_t kOneByteChunksSize = 2u << 20;

// The text byte at a position of the large and the one-byte bodies: no zero byte anywhere.
char TextByte(size_t at)
{
    return char('a' + (at * 7 + at / 1024) % 26);
}

// Writes `count` chunks of `piece` bytes of TextByte text from `offset` on.
bool WriteTextChunks(httplib::DataSink& sink, size_t offset, size_t total, size_t piece, size_t count)
{
    std::string chunk;
    for (size_t i = 0; i < count && offset < total; ++i)
    {
        const size_t length = std::min(piece, total - offset);
        chunk.resize(length);
        for (size_t j = 0; j < length; ++j)
            chunk[j] = TextByte(offset + j);
        if (!sink.write(chunk.data(), length))
            return false;
        offset += length;
    }
    if (offset >= total)
        sink.done();
    return true;
}

bool IsTextBody(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        if ((char)data[i] != TextByte(i))
            return false;
    }
    return true;
}

// The process's resident memory, in bytes.
uint64_t ResidentBytes()
{
    FILE* file = fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int read = fscanf(file, "%llu %llu", &size, &resident);
    fclose(file);
    return read == 2 ? resident * (uint64_t)sysconf(_SC_PAGESIZE) : 0;
}

// The most resident memory while it ran, sampled: it counts every buffer and event, whichever
// allocator holds it.
class ResidentPeakSampler
{
public:
    ResidentPeakSampler() : m_Most(ResidentBytes()), m_Thread([this] { Run(); }) {}
    ~ResidentPeakSampler() { Stop(); }
    uint64_t Stop()
    {
        m_Done = true;
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Most;
    }

private:
    void Run()
    {
        while (!m_Done)
        {
            m_Most = std::max(m_Most.load(), ResidentBytes());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::atomic<uint64_t> m_Most;
    std::atomic<bool> m_Done{false};
    std::thread m_Thread;
};

// A chunked reply of `size` text bytes in chunks of one byte, made once and sent in one go, so the
// server is quick and the client sees a piece per byte.
std::string OneByteChunkedReply(size_t size)
{
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    reply.reserve(reply.size() + size * 6 + 5);
    for (size_t i = 0; i < size; ++i)
    {
        reply += "1\r\n";
        reply += TextByte(i);
        reply += "\r\n";
    }
    reply += "0\r\n\r\n";
    return reply;
}

class WebRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Server = std::make_unique<LoopbackServer>([](httplib::Server& server) { AddRoutes(server); });
        ASSERT_TRUE(s_Server->IsListening());
        InstallPlatformWebRequests();
        // Web streams unpack into the memory file system.
        CreateFileSystem();
    }

    static void AddRoutes(httplib::Server& server)
    {
        httplib::Server* s_Server = &server;
        s_Server->Get("/text",
                      [](const httplib::Request& request, httplib::Response& response)
                      {
                          s_Version = request.get_header_value("X-Vexel-Version");
                          response.set_content("hello from the loopback", "text/plain");
                      });
        s_Server->Get("/missing",
                      [](const httplib::Request&, httplib::Response& response)
                      {
                          response.status = 404;
                          response.set_content("nothing here", "text/plain");
                      });
        s_Server->Post("/echo", [](const httplib::Request& request, httplib::Response& response)
                       { response.set_content("got " + request.body, "text/plain"); });
        s_Server->Get("/any", [](const httplib::Request&, httplib::Response&) { ++s_Requests; });
        s_Server->Get("/stall",
                      [](const httplib::Request&, httplib::Response& response)
                      {
                          // No length: the progress stays 0 until the end.
                          response.set_chunked_content_provider("text/plain",
                                                                [](size_t offset, httplib::DataSink& sink)
                                                                {
                                                                    if (offset == 0)
                                                                    {
                                                                        sink.write("start", 5);
                                                                        return true;
                                                                    }
                                                                    for (int i = 0; i < 100 && !s_Stop; ++i)
                                                                        std::this_thread::sleep_for(
                                                                            std::chrono::milliseconds(50));
                                                                    return false;
                                                                });
                      });
        s_Server->Get("/stream",
                      [](const httplib::Request&, httplib::Response& response)
                      {
                          response.set_content(std::string(StreamBytes().begin(), StreamBytes().end()),
                                               "application/octet-stream");
                      });
        s_Server->Get("/huge",
                      [](const httplib::Request&, httplib::Response& response)
                      {
                          // Declares 6 GB, sends 100 bytes, then stalls until the test lets it close.
                          response.set_content_provider(6000000000ull, "application/octet-stream",
                                                        [](size_t offset, size_t, httplib::DataSink& sink)
                                                        {
                                                            if (offset == 0)
                                                            {
                                                                sink.write(std::string(100, 'h').data(), 100);
                                                                return true;
                                                            }
                                                            for (int i = 0; i < 100 && !s_Stop; ++i)
                                                                std::this_thread::sleep_for(
                                                                    std::chrono::milliseconds(20));
                                                            return false;
                                                        });
                      });
        // 40 MB of text (or "?size=" bytes) in 1 KiB chunks.
        s_Server->Get("/large-text",
                      [](const httplib::Request& request, httplib::Response& response)
                      {
                          const size_t size = request.has_param("size")
                                                  ? (size_t)std::stoull(request.get_param_value("size"))
                                                  : kLargeTextSize;
                          response.set_chunked_content_provider(
                              "text/plain", [size](size_t offset, httplib::DataSink& sink)
                              { return WriteTextChunks(sink, offset, size, kLargeTextPiece, 256); });
                      });
        // Text for ever, until the client goes.
        s_Server->Get("/endless",
                      [](const httplib::Request&, httplib::Response& response)
                      {
                          response.set_chunked_content_provider(
                              "text/plain", [](size_t offset, httplib::DataSink& sink)
                              { return !s_Stop && WriteTextChunks(sink, offset, SIZE_MAX, 16384, 16); });
                      });
        s_Server->Get("/stream-without-levels",
                      [](const httplib::Request&, httplib::Response& response)
                      {
                          // The first half, a pause of some frames, then the rest: the stream has
                          // its file stream (and, without levels, all its levels) well before its
                          // entries complete.
                          const std::vector<uint8_t>& bytes = StreamWithoutLevels();
                          response.set_content_provider(
                              bytes.size(), "application/octet-stream",
                              [&bytes](size_t offset, size_t, httplib::DataSink& sink)
                              {
                                  const size_t half = bytes.size() / 2;
                                  if (offset > 0)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                  const size_t end = offset == 0 ? half : bytes.size();
                                  return sink.write(reinterpret_cast<const char*>(bytes.data()) + offset,
                                                    end - offset);
                              });
                      });
        s_Server->Get("/stream-half",
                      [](const httplib::Request&, httplib::Response& response)
                      {
                          const std::vector<uint8_t>& bytes = StreamBytes();
                          response.set_content(std::string(bytes.begin(), bytes.begin() + bytes.size() / 2),
                                               "application/octet-stream");
                      });
        s_Server->Get("/stream-cut",
                      [](const httplib::Request&, httplib::Response& response)
                      {
                          const std::vector<uint8_t>& bytes = StreamBytes();
                          response.set_content_provider(
                              bytes.size(), "application/octet-stream",
                              [&bytes](size_t offset, size_t, httplib::DataSink& sink)
                              {
                                  if (offset > 0)
                                      return false; // closed half way
                                  sink.write(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2);
                                  return true;
                              });
                      });
    }

    // Two entries, LZMA-compressed, each a level of its own.
    static const std::vector<WebStreamTestArchive::ArchiveFile>& StreamFiles()
    {
        static const std::vector<WebStreamTestArchive::ArchiveFile> files = {
            {"CAB-web.resS", WebStreamTestArchive::MakeContent(300000, 3)},
            {"notes.txt", WebStreamTestArchive::MakeContent(5000, 4)}};
        return files;
    }

    static const std::vector<uint8_t>& StreamBytes()
    {
        static const std::vector<uint8_t> bytes = []
        {
            WebStreamTestArchive::StreamOptions options;
            options.compressed = true;
            options.levels = WebStreamTestArchive::EntryEnds(StreamFiles());
            options.levelsNeeded = 2;
            const WebStreamTestArchive::Bytes stream =
                WebStreamTestArchive::MakeStream(WebStreamTestArchive::MakeArchive(StreamFiles()), options);
            return std::vector<uint8_t>(stream.begin(), stream.end());
        }();
        return bytes;
    }

    void TearDown() override { host::SetHttpBodyLimit(uint64_t(1) << 30); }

    // No level table: every entry completes after the (no) last level.
    static const std::vector<WebStreamTestArchive::ArchiveFile>& LateFiles()
    {
        static const std::vector<WebStreamTestArchive::ArchiveFile> files = {
            {"CAB-late.resS", WebStreamTestArchive::MakeContent(600000, 5)},
            {"late.txt", WebStreamTestArchive::MakeContent(3000, 6)}};
        return files;
    }

    static const std::vector<uint8_t>& StreamWithoutLevels()
    {
        static const std::vector<uint8_t> bytes = []
        {
            WebStreamTestArchive::StreamOptions options;
            options.compressed = true;
            options.levelsNeeded = 0;
            const WebStreamTestArchive::Bytes stream =
                WebStreamTestArchive::MakeStream(WebStreamTestArchive::MakeArchive(LateFiles()), options);
            return std::vector<uint8_t>(stream.begin(), stream.end());
        }();
        return bytes;
    }

    static void TearDownTestSuite()
    {
        WWW::SetFactory(nullptr);
        s_Stop = true;
        host::ShutdownHttpClient();
        s_Server.reset();
        WebStream::StopAll();
        DestroyFileSystem();
    }

    static std::string Url(const std::string& path) { return s_Server->Url(path); }

    // Delivers the transfers' events, as frames do, until the condition holds or 10 s pass.
    template <class F> static bool PumpUntil(F&& condition, int seconds = 10)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
        {
            host::WaitForHttpEvents(0.02);
            IOSDeliverWWWEvents();
            WebStream::UpdateAll();
        }
        return condition();
    }

    static std::string Body(WWW& request)
    {
        const uint8_t* data = request.GetData();
        return data != nullptr ? std::string(reinterpret_cast<const char*>(data), request.GetSize()) : "";
    }

    static std::unique_ptr<LoopbackServer> s_Server;
    static std::string s_Version;
    static std::atomic<int> s_Requests;
    static std::atomic<bool> s_Stop;
};

std::unique_ptr<LoopbackServer> WebRequestTest::s_Server;
std::string WebRequestTest::s_Version;
std::atomic<int> WebRequestTest::s_Requests{0};
std::atomic<bool> WebRequestTest::s_Stop{false};
} // namespace

TEST_F(WebRequestTest, DownloadsPostsAndErrorsReachTheRequest)
{
    WWW* text = WWW::Create(Url("/text").c_str(), nullptr, -1, {});
    EXPECT_FALSE(text->IsDone());
    ASSERT_TRUE(PumpUntil([&] { return text->IsDone(); }));
    EXPECT_EQ(Body(*text), "hello from the loopback");
    EXPECT_EQ(text->GetError(), nullptr);
    EXPECT_EQ(std::string(text->GetResponseHeaders().c_str()).rfind("Status: HTTP/1.1 200 ", 0), 0u);
    EXPECT_EQ(text->GetProgress(), 1.0f);
    EXPECT_EQ(text->GetUploadProgress(), 1.0f);
    EXPECT_EQ(s_Version, kVexelVersionText);
    text->Release();

    WWW* missing = WWW::Create(Url("/missing").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return missing->IsDownloadDone() && Body(*missing) == "nothing here"; }));
    ASSERT_NE(missing->GetError(), nullptr);
    EXPECT_STREQ(missing->GetError(), "404: not found");
    missing->Release();

    const std::string score = "score=12345";
    WWW* post = WWW::Create(Url("/echo").c_str(), score.data(), (int32_t)score.size(), {});
    ASSERT_TRUE(PumpUntil([&] { return post->IsDone(); }));
    EXPECT_EQ(Body(*post), "got score=12345");
    post->Release();

    WWW* refused = WWW::Create(Url("/any").c_str(), nullptr, -1, {{"X-Bad", "a\r\nInjected: yes"}});
    s_Requests = 0;
    ASSERT_TRUE(PumpUntil([&] { return refused->IsDone(); }));
    ASSERT_NE(refused->GetError(), nullptr);
    EXPECT_NE(std::string(refused->GetError()).find("X-Bad"), std::string::npos) << refused->GetError();
    EXPECT_EQ(s_Requests, 0) << "nothing is sent";
    refused->Release();
}

TEST_F(WebRequestTest, AStalledRequestIsCancelledAtOnceAndADestroyedOneHearsNothing)
{
    WWW* stalled = WWW::Create(Url("/stall").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return stalled->GetSize() > 0; }));
    EXPECT_EQ(stalled->GetProgress(), 0.0f) << "no length: no progress until done";
    EXPECT_FALSE(stalled->IsDone());
    stalled->Cancel();
    EXPECT_TRUE(stalled->IsDone()) << "the cancel does not wait for the next chunk";
    EXPECT_EQ(stalled->GetProgress(), 1.0f);
    stalled->Release();

    WWW* dropped = WWW::Create(Url("/stall").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return dropped->GetSize() > 0; }));
    dropped->Release();
    // Whatever the transfer still had to say goes nowhere.
    for (int i = 0; i < 5; ++i)
    {
        host::WaitForHttpEvents(0.02);
        IOSDeliverWWWEvents();
    }
    WWW* next = WWW::Create(Url("/text").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return next->IsDone(); }));
    EXPECT_EQ(Body(*next), "hello from the loopback");
    next->Release();
}

TEST_F(WebRequestTest, AStreamDownloadUnpacksAndItsFilesReadBackThroughArchivePaths)
{
    WWW* request = WWW::Create(Url("/stream").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return request->IsDone(); }));
    ASSERT_EQ(request->GetError(), nullptr) << request->GetError();
    ASSERT_NE(request->GetWebStream(), nullptr);
    EXPECT_EQ(request->GetDownloadType(), 1) << "a plain download, not cached";
    EXPECT_EQ(request->GetWebStream()->GetCacheAddress(), "");
    EXPECT_EQ(request->GetSize(), (int32_t)StreamBytes().size());
    ASSERT_TRUE(PumpUntil([&] { return request->GetWebStream()->GetLevelsAvailable() == 2; }));
    for (const WebStreamTestArchive::ArchiveFile& file : StreamFiles())
    {
        SCOPED_TRACE(file.name);
        core::string text;
        ASSERT_TRUE(ReadStringFromFile(&text, ("archive:/" + file.name).c_str()));
        EXPECT_EQ(std::string(text.c_str(), text.size()), std::string(file.data.begin(), file.data.end()));
    }
    request->Release();

    // A plain body is never taken for a stream.
    WWW* plain = WWW::Create(Url("/text").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return plain->IsDone(); }));
    EXPECT_EQ(plain->GetWebStream(), nullptr);
    plain->Release();
}

// Entries that complete after the last level (here: a stream without levels, so all of them) become
// readable through "archive:/" as the frames go by; nothing stops or joins the stream.
TEST_F(WebRequestTest, EveryEntryOfAStreamIsPublishedOnceCompleteWhateverItsLevels)
{
    WWW* request = WWW::Create(Url("/stream-without-levels").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil(
        [&] {
            return request->GetWebStream() != nullptr && request->GetWebStream()->GetFileStream() != nullptr;
        }));
    EXPECT_FALSE(request->IsDownloadDone()) << "the second half is still to come";
    ASSERT_TRUE(PumpUntil([&] { return request->IsDone() && request->IsDownloadDone(); }));
    ASSERT_EQ(request->GetError(), nullptr) << request->GetError();
    ASSERT_NE(request->GetWebStream(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !request->GetWebStream()->IsLive(); })) << "updated until finished";
    EXPECT_TRUE(request->GetWebStream()->IsFinished());
    for (const WebStreamTestArchive::ArchiveFile& file : LateFiles())
    {
        SCOPED_TRACE(file.name);
        core::string text;
        ASSERT_TRUE(ReadStringFromFile(&text, ("archive:/" + file.name).c_str()));
        EXPECT_EQ(std::string(text.c_str(), text.size()), std::string(file.data.begin(), file.data.end()));
    }
    request->Release();
    EXPECT_FALSE(FileExists(("archive:/" + LateFiles()[1].name).c_str()))
        << "the files leave with the stream";
}

TEST_F(WebRequestTest, AStreamCutShortFailsTheRequestThoughItsDownloadWentWell)
{
    struct Case
    {
        const char* path;
        bool transportFails; // else the download itself succeeds
    };
    const Case cases[] = {{"/stream-half", false}, {"/stream-cut", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        WWW* request = WWW::Create(Url(c.path).c_str(), nullptr, -1, {});
        ASSERT_TRUE(PumpUntil([&] { return request->IsDone() && request->GetError() != nullptr; }));
        ASSERT_NE(request->GetWebStream(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return request->GetWebStream()->HasError(); }));
        EXPECT_EQ(request->GetWebStream()->GetError(), "Bad file length.");
        if (!c.transportFails)
        {
            EXPECT_STREQ(request->GetError(), "Bad file length.");
        }
        request->Release();
    }
}

TEST_F(WebRequestTest, ALengthBeyond32BitsCountsAsUnknownAndReservesNothing)
{
    WWW* request = WWW::Create(Url("/huge").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return request->GetSize() == 100; }));
    EXPECT_EQ(request->GetProgress(), 0.0f) << "no known length: no progress";
    ASSERT_NE(request->GetData(), nullptr);
    EXPECT_EQ(request->GetData()[99], 'h');
    request->Cancel();
    EXPECT_TRUE(request->IsDone());
    request->Release();
}

// A large text body arrives in many small pieces while the main thread delivers once per frame: every
// delivery hands over a bounded number of events and bytes, and the download is known for plain data
// from its first bytes, not rescanned for a stream header with every piece.
TEST_F(WebRequestTest, ALargeTextBodyInSmallPiecesIsDeliveredInBoundedSteps)
{
    Watchdog watchdog(120);
    WWW* request = WWW::Create(Url("/large-text").c_str(), nullptr, -1, {});
    size_t deliveries = 0, mostEvents = 0;
    uint64_t mostBytes = 0;
    double slowest = 0.0;
    bool checkedEarly = false;
    while (!request->IsDone())
    {
        // A frame's worth of pieces arrives between deliveries.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const auto start = std::chrono::steady_clock::now();
        const host::HttpDelivery delivered = IOSDeliverWWWEvents();
        slowest = std::max(slowest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++deliveries;
        mostEvents = std::max(mostEvents, delivered.events);
        mostBytes = std::max(mostBytes, delivered.bytes);
        if (request->GetSize() > 0 && request->GetSize() < (int32_t)(kLargeTextSize / 2) &&
            request->IsStreamHeaderChecked())
            checkedEarly = true;
    }
    ASSERT_EQ(request->GetError(), nullptr) << request->GetError();
    ASSERT_EQ((size_t)request->GetSize(), kLargeTextSize);
    EXPECT_TRUE(IsTextBody(request->GetData(), kLargeTextSize));
    EXPECT_EQ(request->GetWebStream(), nullptr);
    EXPECT_TRUE(checkedEarly) << "plain text is told from a stream by its first bytes";
    EXPECT_LE(mostEvents, host::kHttpMaxEventsPerDelivery) << "40960 pieces";
    EXPECT_LE(mostBytes, host::kHttpMaxBytesPerDelivery);
    EXPECT_GE(deliveries, kLargeTextSize / host::kHttpMaxBytesPerDelivery);
    RecordProperty("slowest_delivery_ms", std::to_string(slowest * 1000.0));
    printf("40 MB in 1 KiB pieces: %zu deliveries, the slowest %.2f ms\n", deliveries, slowest * 1000.0);
    request->Release();
}

// Each received piece costs its bytes, not an event and a buffer of its own: a body in chunks of one
// byte holds at most twice its size while it downloads, counted by the queue and the connection and
// seen in the resident memory (which freed memory of earlier tests may hide, never inflate).
TEST_F(WebRequestTest, ABodyInOneByteChunksHoldsAtMostTwiceItsSize)
{
    Watchdog watchdog(120);
    RawReplyServer server(OneByteChunkedReply(kOneByteChunksSize));
    ASSERT_TRUE(server.IsListening());
    // A first request sets up what every transfer shares (the client library, its worker), so that
    // the resident memory grows by the body's own buffers only.
    WWW* warm = WWW::Create(Url("/text").c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return warm->IsDone(); }));
    warm->Release();
    const uint64_t before = ResidentBytes();
    ResidentPeakSampler sampler;
    WWW* request = WWW::Create(server.Url().c_str(), nullptr, -1, {});
    // What the HTTP layer holds for the body, counted between deliveries, where it is largest.
    uint64_t held = 0;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            held = std::max(held, host::GetHttpQueuedMemory() + IOSGetWWWHeldBytes());
            return request->IsDone();
        },
        100));
    const uint64_t most = sampler.Stop();
    ASSERT_EQ(request->GetError(), nullptr) << request->GetError();
    ASSERT_EQ((size_t)request->GetSize(), kOneByteChunksSize);
    EXPECT_TRUE(IsTextBody(request->GetData(), kOneByteChunksSize));
    EXPECT_LE(held, 2 * kOneByteChunksSize) << "held by the queue and the connection";
    const uint64_t grown = most - std::min(most, before);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory and quarantine make the resident size no measure of the body.
    EXPECT_LE(grown, 2 * kOneByteChunksSize) << "resident memory while downloading";
#endif
    printf("%zu bytes in one-byte chunks: at most %llu bytes held, resident memory grew by at most %llu\n",
           kOneByteChunksSize, (unsigned long long)held, (unsigned long long)grown);
    request->Release();
}

// An endless body ends with the limit's error, in a bounded number of bounded deliveries.
TEST_F(WebRequestTest, AnEndlessBodyEndsWithTheLimitError)
{
    Watchdog watchdog(120);
    const uint64_t limit = 64u << 20;
    host::SetHttpBodyLimit(limit);
    WWW* request = WWW::Create(Url("/endless").c_str(), nullptr, -1, {});
    size_t deliveries = 0, mostEvents = 0;
    while (!request->IsDone() && deliveries < 100000)
    {
        host::WaitForHttpEvents(0.02);
        mostEvents = std::max(mostEvents, IOSDeliverWWWEvents().events);
        ++deliveries;
        EXPECT_LE(host::GetHttpQueuedBytes(), limit);
    }
    ASSERT_TRUE(request->IsDone());
    ASSERT_NE(request->GetError(), nullptr);
    EXPECT_NE(std::string(request->GetError()).find("larger than the limit of 67108864 bytes"),
              std::string::npos)
        << request->GetError();
    EXPECT_LE((uint64_t)request->GetSize(), limit);
    EXPECT_LE(mostEvents, host::kHttpMaxEventsPerDelivery);
    request->Release();
}

// The main thread stops delivering while two downloads run: what waits for it is held to the one
// limit of all transfers, and both bodies arrive whole once it delivers again.
TEST_F(WebRequestTest, WhatWaitsForDeliveryIsHeldToOneLimitForAllTransfers)
{
    Watchdog watchdog(120);
    // Each body fits the limit, the two together do not.
    const uint64_t limit = 24u << 20;
    const size_t size = 18u << 20;
    host::SetHttpBodyLimit(limit);
    const std::string url = Url("/large-text?size=" + std::to_string(size));
    WWW* first = WWW::Create(url.c_str(), nullptr, -1, {});
    WWW* second = WWW::Create(url.c_str(), nullptr, -1, {});
    uint64_t mostQueued = 0;
    auto sample = [&]
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mostQueued = std::max(mostQueued, host::GetHttpQueuedBytes());
    };
    // Until more than one body waits (a loaded machine takes longer), then a while longer with nothing
    // delivered.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(30.0 * TestTimeFactor());
    while (mostQueued <= size && std::chrono::steady_clock::now() < deadline)
        sample();
    for (int i = 0; i < 50; ++i)
        sample();
    EXPECT_LE(mostQueued, limit);
    EXPECT_GT(mostQueued, size) << "both transfers ran";
    ASSERT_TRUE(PumpUntil([&] { return first->IsDone() && second->IsDone(); }, 100));
    for (WWW* request : {first, second})
    {
        ASSERT_EQ(request->GetError(), nullptr) << request->GetError();
        ASSERT_EQ((size_t)request->GetSize(), size);
        EXPECT_TRUE(IsTextBody(request->GetData(), size));
        request->Release();
    }
}

// The request reports the client library's words for a reply that is not HTTP.
TEST_F(WebRequestTest, AReplyThatIsNotHttpFailsWithTheLibrarysMessage)
{
    RawReplyServer server("HTTP/1.1 99999999999 Far Too Much\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(server.IsListening());
    WWW* request = WWW::Create(server.Url().c_str(), nullptr, -1, {});
    ASSERT_TRUE(PumpUntil([&] { return request->IsDone(); }));
    ASSERT_NE(request->GetError(), nullptr);
    EXPECT_STREQ(request->GetError(), "Unsupported response code in HTTP response");
    request->Release();
}

TEST(WebRequestURLTest, CredentialsLeaveTheURLAndTheRestStays)
{
    struct Case
    {
        const char* url;
        bool has;
        const char* bare;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"http://ada:secret@example.org:8080/a/b?x=1#top", true, "http://example.org:8080/a/b?x=1#top", "ada",
         "secret"},
        {"https://ada@example.org/", true, "https://example.org/", "ada", ""},
        {"http://example.org/a@b", false, "http://example.org/a@b", "", ""},
        {"http://example.org?mail=a@b", false, "http://example.org?mail=a@b", "", ""},
        {"not a url", false, "not a url", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        core::string bare, user, password;
        EXPECT_EQ(SplitURLCredentials(c.url, bare, user, password), c.has);
        EXPECT_EQ(bare, c.bare);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}
