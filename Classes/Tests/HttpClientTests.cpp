// The host's HTTP transfers against a loopback server of the test's own; nothing leaves the machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Classes/Tests/LoopbackServer.h"
#include "Classes/Tests/RawReplyServer.h"
#include "Platform/Host/HttpClient.h"

namespace
{
// What one transfer delivered.
struct Outcome
{
    // Stays 0 when no response arrives, as for a refused connection.
    int32_t status = 0;
    uint64_t expected = 0;
    std::string headers;
    std::string body;
    // Empty means that no failure event came; an HTTP error status such as 404 does not fill it.
    std::string failure;
    // Counts response events, so a redirect that was reported as a response of its own would show
    // up as 2.
    int responses = 0;
    // Still false after Run means that the deadline passed before the transfer's finish event.
    bool finished = false;
};

// One server serves the whole suite. Its handlers run on the server's threads, so the counters and
// the stop flag they share with the tests are atomic and static.
class HttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Server = std::make_unique<LoopbackServer>([](httplib::Server& server) { AddRoutes(server); });
        ASSERT_TRUE(s_Server->IsListening());
    }

    static void AddRoutes(httplib::Server& server)
    {
        server.Get("/text", [](const httplib::Request&, httplib::Response& response)
                   { response.set_content("hello from the loopback", "text/plain"); });
        server.Get("/big", [](const httplib::Request&, httplib::Response& response)
                   { response.set_content(BigBody(), "application/octet-stream"); });
        server.Post("/echo",
                    [](const httplib::Request& request, httplib::Response& response) {
                        // The reply joins the length header as received and the body, so one
                        // comparison checks both.
                        response.set_content(request.get_header_value("Content-Length") + ":" + request.body,
                                             "text/plain");
                    });
        server.Get("/redirect", [](const httplib::Request&, httplib::Response& response)
                   { response.set_redirect("/text"); });
        // Redirects to itself, so only the client's own redirect limit can end the transfer.
        server.Get("/loop", [](const httplib::Request&, httplib::Response& response)
                   { response.set_redirect("/loop"); });
        server.Get("/missing",
                   [](const httplib::Request&, httplib::Response& response)
                   {
                       response.status = 404;
                       response.set_content("nothing here", "text/plain");
                   });
        server.Get("/auth",
                   [](const httplib::Request& request, httplib::Response& response)
                   {
                       // Counts each request that carries credentials, right or wrong. A request
                       // without the header is not counted, so a first try without credentials
                       // would not disturb the tests' count of 1.
                       if (request.has_header("Authorization"))
                           ++s_AuthorizationsSeen;
                       // "ada:secret"
                       if (request.get_header_value("Authorization") == "Basic YWRhOnNlY3JldA==")
                       {
                           response.set_content("welcome", "text/plain");
                           return;
                       }
                       response.status = 401;
                       response.set_header("WWW-Authenticate", "Basic realm=\"test\"");
                   });
        server.Get("/cut",
                   [](const httplib::Request&, httplib::Response& response)
                   {
                       // Promises 100 bytes but delivers 50: the first call, at offset 0, writes
                       // them, and the next call, at offset 50, gives up.
                       response.set_content_provider(
                           100, "text/plain",
                           [](size_t offset, size_t, httplib::DataSink& sink)
                           {
                               if (offset > 0)
                                   return false; // the connection closes after 50 bytes
                               sink.write(std::string(50, 'x').data(), 50);
                               return true;
                           });
                   });
        server.Get("/stall",
                   [](const httplib::Request&, httplib::Response& response)
                   {
                       // Promises 1000 bytes, sends 5 and then goes quiet, which leaves the client
                       // waiting in the middle of a body.
                       response.set_content_provider(1000, "text/plain",
                                                     [](size_t offset, size_t, httplib::DataSink& sink)
                                                     {
                                                         if (offset == 0)
                                                         {
                                                             sink.write("start", 5);
                                                             return true;
                                                         }
                                                         // Sleeps at most 100 times 50 ms, about 5 s. The
                                                         // flag is read before each sleep, so the end of the
                                                         // suite need not wait out the full stall.
                                                         for (int i = 0; i < 100 && !s_StopStalling; ++i)
                                                             std::this_thread::sleep_for(
                                                                 std::chrono::milliseconds(50));
                                                         return false;
                                                     });
                   });
        // Counts what reaches the server; a request the client refuses by itself leaves the count
        // at 0.
        server.Get("/any", [](const httplib::Request&, httplib::Response&) { ++s_RequestsSeen; });
    }

    static void TearDownTestSuite()
    {
        // The flag comes first, so that a handler still in /stall returns soon. The client is then
        // shut down while the server still exists, and the server goes last.
        s_StopStalling = true;
        host::ShutdownHttpClient();
        s_Server.reset();
    }

    void TearDown() override
    {
        // Both settings outlive a single transfer, and a test lowers them to 1 s and 1000 bytes.
        // Putting them back here, even after a failed assertion, keeps later tests from inheriting
        // them. The body limit is 2^30 bytes, well above the 10,000,000 of /big.
        host::SetHttpIdleTimeoutSeconds(60);
        host::SetHttpBodyLimit(uint64_t(1) << 30);
    }

    static const std::string& BigBody()
    {
        // Built once, on the first call, from a fixed seed, so the server and the test compare the
        // same bytes. The initialisation of a local static is thread-safe, which matters because a
        // server thread may be the first to call.
        static std::string body = []
        {
            std::string bytes(10 * 1000 * 1000, '\0');
            uint32_t state = 12345;
            for (char& c : bytes)
            {
                // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run.
                state = state * 1664525u + 1013904223u;
                // The top byte is taken because the low byte of such a sequence repeats after at
                // most 256 steps, which could hide a lost or swapped block.
                c = char(state >> 24);
            }
            return bytes;
        }();
        return body;
    }

    static std::string Url(const std::string& path) { return s_Server->Url(path); }

    // Runs one transfer to its finish (or the deadline) and collects what it delivered.
    static Outcome Run(const host::HttpRequest& request, double seconds = 20.0)
    {
        Outcome outcome;
        const uint64_t id = host::StartHttpTransfer(request);
        // A steady clock keeps the deadline right even if the system time is changed. Passing the
        // deadline only ends the loop; it does not cancel the transfer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!outcome.finished && std::chrono::steady_clock::now() < deadline)
        {
            host::WaitForHttpEvents(0.05);
            host::DeliverHttpEvents(
                [&](host::HttpEvent& event)
                {
                    // Events left over from another transfer, such as one an earlier test gave up
                    // on, must not mix into this outcome.
                    if (event.transfer != id)
                        return;
                    switch (event.kind)
                    {
                    case host::HttpEvent::kResponse:
                        ++outcome.responses;
                        outcome.status = event.status;
                        outcome.expected = event.expectedLength;
                        outcome.headers = event.headerText;
                        break;
                    case host::HttpEvent::kData:
                        // The body arrives in pieces, which are joined in the order of delivery.
                        outcome.body.append(event.bytes.begin(), event.bytes.end());
                        break;
                    case host::HttpEvent::kFailure:
                        // A failure does not end the loop: the finish event is still awaited, so
                        // tests can check that a failed transfer finishes too.
                        outcome.failure = event.message;
                        break;
                    case host::HttpEvent::kFinished:
                        outcome.finished = true;
                        break;
                    case host::HttpEvent::kUploadProgress:
                        break;
                    }
                });
        }
        return outcome;
    }

    // Fills in the URL alone; tests add the method, headers, body or credentials they need.
    static host::HttpRequest Get(const std::string& path)
    {
        host::HttpRequest request;
        request.url = Url(path);
        return request;
    }

    static std::unique_ptr<LoopbackServer> s_Server;
    static std::atomic<int> s_AuthorizationsSeen;
    static std::atomic<int> s_RequestsSeen;
    static std::atomic<bool> s_StopStalling;
};

std::unique_ptr<LoopbackServer> HttpClientTest::s_Server;
std::atomic<int> HttpClientTest::s_AuthorizationsSeen{0};
std::atomic<int> HttpClientTest::s_RequestsSeen{0};
std::atomic<bool> HttpClientTest::s_StopStalling{false};
} // namespace

TEST_F(HttpClientTest, DownloadsTextsAndLargeBodiesFollowingRedirects)
{
    // Both paths must give the same outcome: the redirect is followed, and only the final response
    // is delivered.
    for (const char* path : {"/text", "/redirect"})
    {
        const Outcome text = Run(Get(path));
        EXPECT_TRUE(text.finished) << path;
        EXPECT_EQ(text.failure, "") << path;
        EXPECT_EQ(text.responses, 1) << path;
        EXPECT_EQ(text.status, 200);
        EXPECT_EQ(text.body, "hello from the loopback");
        // "hello from the loopback" has 23 characters.
        EXPECT_EQ(text.expected, 23u);
        // rfind with position 0 matches only at the start of the text. The search below begins and
        // ends with a newline, so it finds a whole header line.
        EXPECT_EQ(text.headers.rfind("Status: HTTP/1.1 200 no error\n", 0), 0u) << text.headers;
        EXPECT_NE(text.headers.find("\nContent-Type: text/plain\n"), std::string::npos) << text.headers;
    }
    const Outcome big = Run(Get("/big"));
    EXPECT_EQ(big.failure, "");
    EXPECT_EQ(big.expected, BigBody().size());
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not two bodies of 10 MB.
    EXPECT_TRUE(big.body == BigBody()) << "10 MB body of " << big.body.size() << " bytes differs";
}

TEST_F(HttpClientTest, PostsTheirBodyWithItsLength)
{
    host::HttpRequest request = Get("/echo");
    request.method = "POST";
    // "score=12345" is 11 bytes long, so the echo must read "11:score=12345".
    request.headers = {{"Content-Length", "11"}};
    const std::string body = "score=12345";
    request.body.assign(body.begin(), body.end());
    EXPECT_EQ(Run(request).body, "11:score=12345");
}

TEST_F(HttpClientTest, ErrorsOfServerAndTransport)
{
    const Outcome missing = Run(Get("/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "nothing here") << "an error status still delivers its body";
    EXPECT_EQ(missing.failure, "");
    EXPECT_TRUE(missing.finished);

    EXPECT_EQ(Run(Get("/loop")).failure, "too many HTTP redirects");
    // 50 of the 100 promised bytes arrive, so the early close counts as a lost connection and not
    // as the end of the body.
    EXPECT_EQ(Run(Get("/cut")).failure, "The network connection was lost.");

    host::HttpRequest refused;
    // Relies on nothing listening on port 1 of this machine.
    refused.url = "http://127.0.0.1:1/nothing";
    const Outcome nobody = Run(refused);
    EXPECT_EQ(nobody.failure, "Could not connect to the server.");
    EXPECT_TRUE(nobody.finished);

    host::HttpRequest local;
    local.url = "file:///etc/hostname";
    EXPECT_EQ(Run(local).failure, "unsupported URL") << "only web addresses are fetched";

    host::SetHttpIdleTimeoutSeconds(1);
    const Outcome stalled = Run(Get("/stall"));
    EXPECT_EQ(stalled.failure, "The request timed out.") << "the server stalls for 5 s, the time-out is 1 s";
    // Bytes that came before the time-out are still delivered.
    EXPECT_EQ(stalled.body, "start");

    // The body is made on the server's first call, which a loaded machine may take beyond 1 s for.
    host::SetHttpIdleTimeoutSeconds(60);
    host::SetHttpBodyLimit(1000);
    const Outcome over = Run(Get("/big"));
    EXPECT_NE(over.failure.find("larger than the limit of 1000 bytes"), std::string::npos) << over.failure;
    // The limit holds for what is delivered, too: whatever arrives before the failure stays within
    // 1000 bytes.
    EXPECT_LE(over.body.size(), 1000u);
}

// A reply that is not HTTP, or a status no HTTP has, is the server's fault, not the URL's: the client
// library's own words are kept.
TEST_F(HttpClientTest, AFaultyReplyIsReportedInTheLibrarysWords)
{
    struct Case
    {
        std::string reply;
        std::string failure;
    };
    // The first reply has no HTTP status line at all; the second has one, but with a number far
    // too long for a status.
    const Case cases[] = {
        {"this is no HTTP reply\r\n\r\n", "Received HTTP/0.9 when not allowed"},
        {"HTTP/1.1 99999999999 Far Too Much\r\nContent-Length: 0\r\n\r\n",
         "Unsupported response code in HTTP response"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reply);
        // A server for each case, alive until the end of the loop body and so for the whole
        // transfer.
        RawReplyServer server(c.reply);
        ASSERT_TRUE(server.IsListening());
        host::HttpRequest request;
        request.url = server.Url();
        const Outcome outcome = Run(request);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.failure, c.failure);
    }
}

TEST_F(HttpClientTest, ACancelledTransferStopsAtOnceAndDeliversNothingMore)
{
    const uint64_t id = host::StartHttpTransfer(Get("/stall"));
    bool started = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the transfer's first event, so that the cancel hits a transfer under way and not
    // one still waiting to start.
    while (!started && std::chrono::steady_clock::now() < deadline)
    {
        host::WaitForHttpEvents(0.05);
        host::DeliverHttpEvents([&](host::HttpEvent& event) { started |= event.transfer == id; });
    }
    ASSERT_TRUE(started);
    host::CancelHttpTransfer(id);
    int after = 0;
    // Keeps delivering for ten rounds after the cancel, so that a late event of this transfer
    // would be counted.
    for (int i = 0; i < 10; ++i)
    {
        host::WaitForHttpEvents(0.05);
        host::DeliverHttpEvents([&](host::HttpEvent& event) { after += event.transfer == id; });
    }
    EXPECT_EQ(after, 0);
    // The worker is free for the next one.
    EXPECT_EQ(Run(Get("/text"), 2.0).body, "hello from the loopback");
}

TEST_F(HttpClientTest, CredentialsAreOfferedOnceAndHeadersAreChecked)
{
    host::HttpRequest request = Get("/auth");
    request.user = "ada";
    request.password = "secret";
    s_AuthorizationsSeen = 0;
    EXPECT_EQ(Run(request).body, "welcome");
    EXPECT_EQ(s_AuthorizationsSeen, 1);

    // With a wrong password the 401 is the final answer; the client must not offer the same
    // credentials again.
    request.password = "wrong";
    s_AuthorizationsSeen = 0;
    EXPECT_EQ(Run(request).status, 401);
    EXPECT_EQ(s_AuthorizationsSeen, 1) << "no second offer";

    struct HeaderCase
    {
        std::string name, value;
        bool sent;
    };
    // A line break in a name or value would start another header line, and a colon in a name would
    // move the border between name and value. An empty value is allowed, an empty name is not. The
    // explicit length 3 keeps the zero byte, at which a plain literal would end.
    const HeaderCase cases[] = {
        {"X-Good", "a value: with colon", true},
        {"X-Empty", "", true},
        {"X-Bad", "one\r\nInjected: yes", false},
        {"X-Bad\nName", "v", false},
        {"", "v", false},
        {"X:Colon", "v", false},
        {"X-Nul", std::string("a\0b", 3), false},
    };
    for (const HeaderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        host::HttpRequest headed = Get("/any");
        headed.headers = {{c.name, c.value}};
        // Set back for each case, so that the count below belongs to this request alone.
        s_RequestsSeen = 0;
        const Outcome outcome = Run(headed);
        EXPECT_TRUE(outcome.finished);
        // 0 proves that the bad header was refused before any request reached the server, and not
        // merely answered with an error.
        EXPECT_EQ(s_RequestsSeen, c.sent ? 1 : 0);
        EXPECT_EQ(outcome.failure.empty(), c.sent) << outcome.failure;
        if (!c.sent)
        {
            EXPECT_NE(outcome.failure.find("header"), std::string::npos);
        }
    }
}
