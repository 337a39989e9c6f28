// The player's web requests over the HTTP layer, against a loopback server of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Tests/LoopbackServer.h"
#include "Classes/WWWConnection.h"
#include "Platform/Host/HttpClient.h"
#include "Runtime/Player/WebRequest.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/WebStream.h"

namespace
{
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
    template <class F> static bool PumpUntil(F&& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
