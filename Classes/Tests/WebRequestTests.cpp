// The player's web requests over the HTTP layer, against a loopback server of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <httplib.h>
#include <string>
#include <thread>

#include "Classes/WWWConnection.h"
#include "Platform/Host/HttpClient.h"
#include "Runtime/Player/WebRequest.h"

namespace
{
class WebRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Server = new httplib::Server();
        s_Server->Get("/text", [](const httplib::Request& request, httplib::Response& response) {
            s_Version = request.get_header_value("X-Vexel-Version");
            response.set_content("hello from the loopback", "text/plain");
        });
        s_Server->Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("nothing here", "text/plain");
        });
        s_Server->Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("got " + request.body, "text/plain");
        });
        s_Server->Get("/any", [](const httplib::Request&, httplib::Response&) { ++s_Requests; });
        s_Server->Get("/stall", [](const httplib::Request&, httplib::Response& response) {
            // No length: the progress stays 0 until the end.
            response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset == 0)
                {
                    sink.write("start", 5);
                    return true;
                }
                for (int i = 0; i < 100 && !s_Stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return false;
            });
        });
        s_Port = s_Server->bind_to_any_port("127.0.0.1");
        s_Thread = std::thread([] { s_Server->listen_after_bind(); });
        while (!s_Server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        InstallPlatformWebRequests();
    }

    static void TearDownTestSuite()
    {
        WWW::SetFactory(nullptr);
        s_Stop = true;
        host::ShutdownHttpClient();
        s_Server->stop();
        s_Thread.join();
        delete s_Server;
    }

    static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(s_Port) + path; }

    // Delivers the transfers' events, as frames do, until the condition holds or 10 s pass.
    template <class F> static bool PumpUntil(F&& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
        {
            host::WaitForHttpEvents(0.02);
            IOSDeliverWWWEvents();
        }
        return condition();
    }

    static std::string Body(WWW& request)
    {
        const uint8_t* data = request.GetData();
        return data != nullptr ? std::string(reinterpret_cast<const char*>(data), request.GetSize()) : "";
    }

    static httplib::Server* s_Server;
    static std::thread s_Thread;
    static int s_Port;
    static std::string s_Version;
    static std::atomic<int> s_Requests;
    static std::atomic<bool> s_Stop;
};

httplib::Server* WebRequestTest::s_Server = nullptr;
std::thread WebRequestTest::s_Thread;
int WebRequestTest::s_Port = 0;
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
