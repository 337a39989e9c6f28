// Web requests and screenshots in the running test player: a scene made by the test data builder whose
// script waits in a coroutine on requests to a loopback server of this test, and asks for screenshots
// of the view below the persistent folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Classes/Tests/LoopbackServer.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace
{
// A camera over a dark blue and the Web object with the WebProbe script.
const std::string kWebScene =
    SceneText::Script(40, "WebProbe") + SceneText::TestCamera() +
    SceneText::Object(60, "Web", {SceneText::Transform(61), SceneText::Behaviour(64, 40)});

// A bound only: the scene's script quits once its last answer is in.
constexpr int kWebFrames = 3000;

std::string PngBytes()
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 16;
    image.height = 8;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(16 * 8 * 4, 200);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

std::string Bytes()
{
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    return bytes;
}

uint32_t Sum(const std::string& bytes)
{
    uint32_t sum = 0;
    for (unsigned char c : bytes)
        sum = sum * 31u + c;
    return sum;
}

// The scene's data folder, built by the test data builder; empty on failure (the builder's output in
// error).
std::string BuildData(TempFolder& root, bool analytics, std::string& error)
{
    TestSceneRun::Scene scene{kWebScene, "m_Scripts[0] = &40\n", false, {}};
    if (analytics)
        scene.editAssets = [](const std::string& assets)
        {
            return TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "submitAnalytics = false",
                                               "submitAnalytics = true");
        };
    return TestSceneRun::Build(root.Path(), scene, error) ? root.Join("Data") : "";
}

struct WebRun
{
    int status = -1;
    std::string out;
    std::string err;
    std::string persistent;
    std::string outside; // where the refused names would have led
};

const WebRun& RunWebScene()
{
    static TempFolder root;
    static WebRun run;
    static bool done = false;
    if (done)
        return run;
    done = true;
    static LoopbackServer server(
        [](httplib::Server& routes)
        {
            routes.Get("/text", [](const httplib::Request&, httplib::Response& response)
                       { response.set_content("hello, player", "text/plain; charset=utf-8"); });
            routes.Get("/bytes", [](const httplib::Request&, httplib::Response& response)
                       { response.set_content(Bytes(), "application/octet-stream"); });
            routes.Get("/picture.png", [](const httplib::Request&, httplib::Response& response)
                       { response.set_content(PngBytes(), "image/png"); });
            routes.Get("/missing",
                       [](const httplib::Request&, httplib::Response& response)
                       {
                           response.status = 404;
                           response.set_content("nothing here", "text/plain");
                       });
        });
    if (!server.IsListening())
        return run;
    run.persistent = root.Join("Persistent");
    run.outside = root.Join("Outside");
    mkdir(run.persistent.c_str(), 0755);
    mkdir(run.outside.c_str(), 0755);
    const std::string data = BuildData(root, false, run.err);
    if (data.empty())
        return run;
    const std::string shots = "shots/a.png|../escape.png|" + run.outside + "/absolute.png";
    const TestSceneRun::Run played = TestSceneRun::Play(
        root.Path(), {"-persistent", run.persistent, "-frames", std::to_string(kWebFrames)},
        {{"VEXEL_TEST_WEB", server.Url("")}, {"VEXEL_TEST_SHOTS", shots}});
    run.status = played.status;
    run.out = played.out;
    run.err = played.err;
    return run;
}

// The script's lines without their frame tags, and the frame of each.
struct ScriptLine
{
    int frame;
    std::string text;
};

std::vector<ScriptLine> WebLines(const std::string& out)
{
    std::vector<ScriptLine> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);)
    {
        int frame = 0;
        int consumed = 0;
        if (sscanf(line.c_str(), "script: [f%d] Web %n", &frame, &consumed) == 1 && consumed > 0)
            lines.push_back({frame, line.substr((size_t)consumed)});
    }
    return lines;
}

class WebRequestRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const WebRun& run = RunWebScene();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        m_Lines = WebLines(run.out);
        for (const ScriptLine& line : m_Lines)
            m_All += "[f" + std::to_string(line.frame) + "] " + line.text + "\n";
    }
    std::vector<ScriptLine> m_Lines;
    std::string m_All;
};
} // namespace

TEST_F(WebRequestRunTest, ACoroutineWaitsOnEachRequestAndReadsWhatItBrought)
{
    char bytes[96];
    snprintf(bytes, sizeof(bytes), "bytes 70000 of 70000 sum %u", Sum(Bytes()));
    const std::vector<std::string> expected = {
        "waits for the server",
        "text 'hello, player' error (null)",
        bytes,
        "texture 16x8",
        "missing error '404: not found' text 'nothing here'",
    };
    std::vector<int> frames;
    for (const std::string& want : expected)
    {
        int frame = -1;
        for (const ScriptLine& line : m_Lines)
            frame = line.text == want ? line.frame : frame;
        EXPECT_GE(frame, 0) << want << "\nin:\n" << m_All;
        frames.push_back(frame);
    }
    // Each answer comes on a later frame than the request that asked for it.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i], frames[i - 1]) << expected[i] << "\nin:\n" << m_All;
}

TEST_F(WebRequestRunTest, AScreenshotIsStoredAtTwiceTheViewBelowThePersistentFolderAndEscapesAreRefused)
{
    const WebRun& run = RunWebScene();
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (run.persistent + "/shots/a.png").c_str())) << run.err;
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u) << "three channels";
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, (uint32_t)PNG_FORMAT_FLAG_COLOR);
    EXPECT_EQ(image.width, 2560u);
    EXPECT_EQ(image.height, 1440u);
    png_image_free(&image);

    struct stat info;
    EXPECT_NE(stat((run.persistent + "/../escape.png").c_str(), &info), 0);
    EXPECT_NE(stat((run.outside + "/absolute.png").c_str(), &info), 0);
    size_t refusals = 0;
    for (size_t at = run.out.find("Failed to store screen shot"); at != std::string::npos;
         at = run.out.find("Failed to store screen shot", at + 1))
        ++refusals;
    for (size_t at = run.err.find("Failed to store screen shot"); at != std::string::npos;
         at = run.err.find("Failed to store screen shot", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 2u) << run.out << run.err;
}

// Interactive runs (no -batchmode; headless without a display) on a data folder whose settings allow
// the report: the first start posts it, a second start on the same persistent folder reads "StatsDone"
// back and sends nothing, and a start without an endpoint sends nothing and stores nothing.
TEST(HardwareReportRunTest, TheFirstStartPostsTheReportAndTheNextSendsNothing)
{
    static std::mutex mutex;
    static std::vector<std::string> bodies;
    static std::vector<std::string> types;
    LoopbackServer server(
        [](httplib::Server& routes)
        {
            routes.Post("/HWStats.cgi",
                        [](const httplib::Request& request, httplib::Response& response)
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            bodies.push_back(request.body);
                            types.push_back(request.get_header_value("Content-Type"));
                            response.set_content("ok", "text/plain");
                        });
        });
    ASSERT_TRUE(server.IsListening());
    TempFolder root;
    std::string error;
    const std::string data = BuildData(root, true, error);
    ASSERT_FALSE(data.empty()) << error;
    auto start = [&](const std::string& persistent, bool endpoint)
    {
        mkdir(persistent.c_str(), 0755);
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") +
                                    BuildPaths::kTestPlayer + "' -data '" + data + "' -persistent '" +
                                    persistent + "' -frames 30" +
                                    (endpoint ? " -stats-url '" + server.Url("/HWStats.cgi") + "'" : "") +
                                    " > '" + root.Join("report.txt") + "' 2>&1";
        const int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string persistent = root.Join("Persistent");
    ASSERT_EQ(start(persistent, true), 0) << TestSceneRun::ReadFile(root.Join("report.txt"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(types[0], "application/x-www-form-urlencoded");
        const std::string& body = bodies[0];
        const char* const keys[] = {"os=",          "&cpu=",
                                    "&gfxname=",    "&gfxvendor=",
                                    "&gfxversion=", "&gfxdriver=",
                                    "&cpucount=",   "&ram=",
                                    "&vram=",       "&screen=",
                                    "&platform=8&", "&flags=",
                                    "&hash=",       "&appId=com.vexel.shooter&",
                                    "&uuid=",       "&model=",
                                    "&vexel=",      "&build="};
        size_t at = 0;
        for (const char* key : keys)
        {
            const size_t found = body.find(key, at);
            ASSERT_NE(found, std::string::npos) << key << " in order in " << body;
            at = found;
        }
        EXPECT_EQ(body.rfind("os=", 0), 0u);
        EXPECT_EQ(body.find("&projectId="), std::string::npos) << "no project id: no field";
        EXPECT_EQ(body.find(' '), std::string::npos) << body;
    }
    EXPECT_NE(TestSceneRun::ReadFile(persistent + "/Preferences").find("StatsDone"), std::string::npos);

    ASSERT_EQ(start(persistent, true), 0) << TestSceneRun::ReadFile(root.Join("report.txt"));
    const std::string quiet = root.Join("Quiet");
    ASSERT_EQ(start(quiet, false), 0) << TestSceneRun::ReadFile(root.Join("report.txt"));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(bodies.size(), 1u) << "a second start and a start without an endpoint send nothing";
    EXPECT_EQ(TestSceneRun::ReadFile(quiet + "/Preferences").find("StatsDone"), std::string::npos);
}

// A relative -persistent folder is the working folder's: the first start keeps "StatsDone" in
// ./rel/Preferences and a second start from there reads it and sends nothing.
TEST(HardwareReportRunTest, ARelativePersistentFolderKeepsTheReportSentAcrossRuns)
{
    static std::mutex mutex;
    static int posts = 0;
    LoopbackServer server(
        [](httplib::Server& routes)
        {
            routes.Post("/HWStats.cgi",
                        [](const httplib::Request&, httplib::Response& response)
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            ++posts;
                            response.set_content("ok", "text/plain");
                        });
        });
    ASSERT_TRUE(server.IsListening());
    TempFolder root;
    std::string error;
    const std::string data = BuildData(root, true, error);
    ASSERT_FALSE(data.empty()) << error;
    const std::string working = root.Join("work");
    ASSERT_EQ(mkdir(working.c_str(), 0755), 0);
    const std::string command = std::string("cd '") + working + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                                BuildPaths::kTestPlayer + "' -data '" + data +
                                "' -persistent rel -frames 30 -stats-url '" + server.Url("/HWStats.cgi") +
                                "' > '" + root.Join("report.txt") + "' 2>&1";
    for (int run = 0; run < 2; ++run)
    {
        const int status = system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << TestSceneRun::ReadFile(root.Join("report.txt"));
        EXPECT_NE(TestSceneRun::ReadFile(working + "/rel/Preferences").find("StatsDone"), std::string::npos)
            << run;
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(posts, 1);
}
