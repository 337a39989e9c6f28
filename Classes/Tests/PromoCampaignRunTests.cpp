// The campaign overlay through the real player on the game's data, with the promotion endpoints on a
// loopback server of the test's own: the picture shows from the second main-menu visit on, once per
// serial (the state file carries the serial across runs); pictures that are none show nothing; and a
// release on the overlay hands the campaign address to the system's opener, a stand-in in PATH that
// records its arguments (in a window on Xvfb, as a headless run opens nothing).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <png.h>

#include "Classes/Tests/LoopbackServer.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/XvfbServer.h"

extern char** environ;

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PromoCampaignRunTesting
{
namespace
{
using GamePlayerRun::ReadFile;

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Starts a program with standard output and error in one file and the given entries before the
// inherited environment (an entry of the same name there is dropped).
pid_t Start(std::vector<std::string> arguments, const std::vector<std::string>& environment,
            const std::string& logPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& own : environment)
            replaced = replaced || entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A PNG of one colour.
std::string SolidPng(int side, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels((size_t)side * (size_t)side * 3);
    for (size_t i = 0; i < pixels.size(); i += 3)
    {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)side;
    image.height = (png_uint_32)side;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return std::string();
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
        return std::string();
    bytes.resize(size);
    return bytes;
}

// What the server answers; the list is refused, so every run settles on the built-in list.
struct Served
{
    std::string settings;
    int imageStatus = 200;
    std::string image;
};

class CampaignServer
{
public:
    CampaignServer()
        : m_Server(
              [this](httplib::Server& s)
              {
                  s.Get("/list",
                        [this](const httplib::Request&, httplib::Response& r)
                        {
                            Note("list");
                            r.status = 404;
                        });
                  s.Get("/settings",
                        [this](const httplib::Request&, httplib::Response& r)
                        {
                            Note("settings");
                            std::lock_guard<std::mutex> lock(m_Mutex);
                            r.set_content(m_Served.settings, "text/plain");
                        });
                  s.Get("/image",
                        [this](const httplib::Request&, httplib::Response& r)
                        {
                            Note("image");
                            std::lock_guard<std::mutex> lock(m_Mutex);
                            r.status = m_Served.imageStatus;
                            r.set_content(m_Served.image, "image/png");
                        });
              })
    {
    }
    void Serve(const Served& served)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Served = served;
        m_Requests.clear();
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }
    const LoopbackServer& Server() const { return m_Server; }

private:
    void Note(const char* route)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(route);
    }
    std::mutex m_Mutex;
    Served m_Served;
    std::vector<std::string> m_Requests;
    LoopbackServer m_Server;
};

// The game's data from its assets with the endpoints on the server, built once per test program by the
// data builder.
struct CampaignData
{
    TempFolder root;
    std::unique_ptr<CampaignServer> server;
    std::string failure;
};

CampaignData& Data()
{
    static CampaignData shared;
    if (shared.server)
        return shared;
    shared.server = std::make_unique<CampaignServer>();
    const LoopbackServer& server = shared.server->Server();
    if (!server.IsListening())
    {
        shared.failure = "the loopback server does not listen";
        return shared;
    }
    const std::string assets = shared.root.Join("Assets");
    if (system((std::string("cp -r '") + BuildPaths::kAssetsDir + "' '" + assets + "'").c_str()) != 0)
    {
        shared.failure = "cannot copy the assets";
        return shared;
    }
    std::string texts = ReadFile(assets + "/Tables/GameTexts.txt");
    const std::string empty = "promoEndpoints = \"\", \"\", \"\"";
    const size_t at = texts.find(empty);
    if (at == std::string::npos)
    {
        shared.failure = "the game's texts have no empty endpoints";
        return shared;
    }
    texts.replace(at, empty.size(),
                  "promoEndpoints = \"" + server.Url("/list") + "\", \"" + server.Url("/settings") +
                      "\", \"" + server.Url("/image") + "\"");
    WriteFile(assets + "/Tables/GameTexts.txt", texts);
    const std::string log = shared.root.Join("build.txt");
    if (Wait(Start({BuildPaths::kDataBuild, assets, shared.root.Join("Data")}, {}, log)) != 0)
        shared.failure = "the data builder failed:\n" + ReadFile(log);
    return shared;
}

// The walk on a 640 x 360 window (the playfield at half size): the first main-menu visit lasts until
// frame 240, long after the picture has arrived; Options, then Escape back to the menu for the second
// visit, which shows the overlay by frame 400 when there is one.
constexpr int kFirstVisitFrame = 220;
constexpr int kSecondVisitFrame = 400;
const char* const kWalk = "240 mouse-down 320 325\n"
                          "241 mouse-up 320 325\n"
                          "320 key-down Escape\n"
                          "321 key-up Escape\n";
// A press and release inside the picture, clear of the close button on its top-right corner.
const char* const kTapOnPicture = "420 mouse-down 300 200\n"
                                  "423 mouse-up 300 200\n";

struct PlayerRun
{
    int status = -1;
    std::string log;
    Picture firstVisit;
    Picture secondVisit;
};

PlayerRun RunGame(const std::string& folder, const std::string& persistent, const std::string& input,
                  int frames, const std::vector<std::string>& environment, bool headless)
{
    const std::string inputPath = folder + "/input.txt";
    WriteFile(inputPath, input);
    const std::string captures = folder + "/captures";
    std::vector<std::string> arguments = {BuildPaths::kPlayer};
    if (headless)
        arguments.push_back("-batchmode");
    const std::vector<std::string> options = {"-data",          Data().root.Join("Data"),
                                              "-persistent",    persistent,
                                              "-frames",        std::to_string(frames),
                                              "-window",        "640x360",
                                              "-input",         inputPath,
                                              "-capture",       captures,
                                              "-capture-every", "20"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    PlayerRun run;
    run.status = Wait(Start(arguments, environment, folder + "/log.txt"));
    run.log = ReadFile(folder + "/log.txt");
    ReadPNG(captures + "/frame_00" + std::to_string(kFirstVisitFrame) + ".png", run.firstVisit);
    ReadPNG(captures + "/frame_00" + std::to_string(kSecondVisitFrame) + ".png", run.secondVisit);
    return run;
}

double Mean(const Picture& picture, int x, int y, int w, int h)
{
    double sum = 0.0;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column)
            for (int c = 0; c < 3; ++c)
                sum += picture.At(column, row)[c];
    return sum / (3.0 * w * h);
}

// Outside the overlay's frame (its picture spans x 185..455, y 45..315 on this window): the menu's
// light there drops to a quarter under the overlay's dimming.
double Outside(const Picture& picture)
{
    return Mean(picture, 0, 280, 140, 80);
}

// The campaign's magenta at the picture's centre and near two of its corners.
bool ShowsMagenta(const Picture& picture)
{
    const int points[][2] = {{320, 180}, {200, 60}, {440, 300}};
    for (const auto& point : points)
    {
        const uint8_t* p = picture.At(point[0], point[1]);
        if (p == nullptr || p[0] < 230 || p[1] > 25 || p[2] < 230)
            return false;
    }
    return true;
}

std::string Settings(int serial, int target, const std::string& url)
{
    return "VEXEL CAMPAIGN|" + std::to_string(serial) + "|" + std::to_string(target) + "|" + url + "|-|-|-|";
}

const std::string kCampaignUrl = "https://ads.example.org/campaign?id=4";

class PromoCampaignRun : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Data().failure.empty()) << Data().failure;
        ASSERT_FALSE(kPicture.empty());
    }
    // A fresh folder for one run.
    std::string Folder(const std::string& name)
    {
        const std::string folder = m_Temp.Join(name);
        mkdir(folder.c_str(), 0755);
        return folder;
    }
    const std::string kPicture = SolidPng(64, 255, 0, 255);
    TempFolder m_Temp;
};

TEST_F(PromoCampaignRun, ANewCampaignShowsFromTheSecondMenuVisitOncePerSerial)
{
    struct Case
    {
        const char* what;
        int serial;
        bool shown;
        const char* state; // the state file after the run
    };
    // One persistent folder through all runs, in order.
    const Case cases[] = {
        {"a first campaign", 5, true, "VEXEL PROMOTION STATE|-1|5|"},
        {"the same serial in the next run", 5, false, "VEXEL PROMOTION STATE|-1|5|"},
        {"an older serial", 4, false, "VEXEL PROMOTION STATE|-1|5|"},
        {"a new serial", 6, true, "VEXEL PROMOTION STATE|-1|6|"},
    };
    const std::string persistent = Folder("persistent");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Served served;
        served.settings = Settings(c.serial, 3, kCampaignUrl);
        served.image = kPicture;
        Data().server->Serve(served);
        const PlayerRun run = RunGame(Folder("run-" + std::to_string(&c - cases)), persistent, kWalk,
                                      kSecondVisitFrame, {}, true);
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_GT(run.firstVisit.width, 0) << run.log;
        ASSERT_GT(run.secondVisit.width, 0) << run.log;
        EXPECT_EQ(Count(run.log, "Exception"), 0) << run.log;
        // Two visits, and the picture came in before the second.
        const size_t second = run.log.find("Main menu: play time", run.log.find("Main menu: play time") + 1);
        ASSERT_NE(second, std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("Promotion image: download done") < second, c.shown) << run.log;
        EXPECT_EQ(Data().server->Requests().size(), c.shown ? 3u : 2u);

        EXPECT_FALSE(ShowsMagenta(run.firstVisit));
        EXPECT_EQ(ShowsMagenta(run.secondVisit), c.shown);
        const double lit = Outside(run.firstVisit);
        ASSERT_GT(lit, 10.0) << "the menu is lit outside the overlay's frame";
        if (c.shown)
            EXPECT_LT(Outside(run.secondVisit), lit * 0.4);
        else
            EXPECT_GT(Outside(run.secondVisit), lit * 0.8);
        EXPECT_EQ(ReadFile(persistent + "/promostate.txt"), c.state);
    }
}

TEST_F(PromoCampaignRun, PicturesThatAreNoneAndCampaignsForThisGameShowNoOverlay)
{
    struct Case
    {
        const char* what;
        int target;
        int imageStatus;
        std::string image;
        bool requested;
    };
    const std::string png = kPicture;
    const Case cases[] = {
        {"a 404", 3, 404, "Not Found", true},
        {"text", 3, 200, "<html>no picture here</html>", true},
        {"an empty body", 3, 200, "", true},
        {"a PNG signature before garbage", 3, 200, png.substr(0, 8) + std::string(200, 'x'), true},
        {"a PNG cut short", 3, 200, png.substr(0, png.size() / 2), true},
        {"a JPEG signature before garbage", 3, 200, "\xFF\xD8\xFF\xE0" + std::string(200, 'x'), true},
        {"a campaign for this game", 9, 200, png, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Served served;
        served.settings = Settings(5, c.target, kCampaignUrl);
        served.imageStatus = c.imageStatus;
        served.image = c.image;
        Data().server->Serve(served);
        const std::string folder = Folder("none-" + std::to_string(&c - cases));
        const std::string persistent = Folder("none-" + std::to_string(&c - cases) + "/persistent");
        const PlayerRun run = RunGame(folder, persistent, kWalk, kSecondVisitFrame, {}, true);
        ASSERT_EQ(run.status, 0) << run.log;
        ASSERT_GT(run.firstVisit.width, 0) << run.log;
        ASSERT_GT(run.secondVisit.width, 0) << run.log;
        EXPECT_EQ(Count(run.log, "Exception"), 0) << run.log;
        const std::vector<std::string> requests = Data().server->Requests();
        EXPECT_EQ(Count(run.log, "Promotion image: no usable picture"), c.requested ? 1 : 0) << run.log;
        EXPECT_EQ(requests.size(), c.requested ? 3u : 2u);
        EXPECT_EQ(Count(run.log, "Promotion overlay: showing the campaign"), 0) << run.log;
        EXPECT_FALSE(ShowsMagenta(run.secondVisit));
        const double lit = Outside(run.firstVisit);
        ASSERT_GT(lit, 10.0);
        EXPECT_GT(Outside(run.secondVisit), lit * 0.8);
        // Nothing was shown, so nothing is marked: the next run tries again.
        EXPECT_FALSE(Exists(persistent + "/promostate.txt"));
    }
}

TEST_F(PromoCampaignRun, AReleaseOnTheOverlayHandsOnlyAPlainWebAddressToTheOpener)
{
    XvfbServer display;
    if (!display.Running())
        GTEST_SKIP() << "the opener runs only in a window: " << display.Error();
    struct Case
    {
        const char* what;
        std::string url;
        bool headless;
        bool opened;
    };
    const Case cases[] = {
        {"a web address", kCampaignUrl, false, true},
        {"a file address", "file:///etc/passwd#campaign", false, false},
        {"a command after a semicolon", "https://ads.example.org/a;touch${IFS}/tmp/x", false, false},
        {"a command substitution", "https://ads.example.org/$(id)", false, false},
        {"back quotes", "https://ads.example.org/`id`", false, false},
        {"a pipe to a program", "https://ads.example.org/a>/tmp/x", false, false},
        {"a web address in a headless run", kCampaignUrl, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = Folder("open-" + std::to_string(&c - cases));
        const std::string persistent = Folder("open-" + std::to_string(&c - cases) + "/persistent");
        // The stand-in opener, first in PATH, records how many arguments it got and each on a line.
        const std::string bin = Folder("open-" + std::to_string(&c - cases) + "/bin");
        const std::string record = folder + "/opened.txt";
        WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + record + "'\n");
        ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
        Served served;
        served.settings = Settings(5, 3, c.url);
        served.image = kPicture;
        Data().server->Serve(served);
        const char* path = std::getenv("PATH");
        const std::vector<std::string> environment = {
            "PATH=" + bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
            "DISPLAY=" + (c.headless ? std::string() : display.Display()), "WAYLAND_DISPLAY="};
        const PlayerRun run =
            RunGame(folder, persistent, std::string(kWalk) + kTapOnPicture, 460, environment, c.headless);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(Count(run.log, "Exception"), 0) << run.log;
        // The overlay was there and took the release.
        ASSERT_TRUE(ShowsMagenta(run.secondVisit)) << run.log;
        EXPECT_EQ(Count(run.log, "Promotion opened"), 1) << run.log;
        EXPECT_EQ(ReadFile(record), c.opened ? "1\n" + c.url + "\n" : "") << run.log;
        const bool refused = !c.opened && !c.headless;
        EXPECT_EQ(Count(run.log, "Promotion: address refused: " + c.url), refused ? 1 : 0) << run.log;
        EXPECT_EQ(Count(run.log, "OpenURL (headless, not opened)"), c.headless ? 1 : 0) << run.log;
    }
}

// The settings' log line names the service by the game's own text for it, no real vendor's.
TEST_F(PromoCampaignRun, TheSettingsLineNamesTheServiceByTheGamesOwnText)
{
    Served served;
    served.settings = Settings(5, 3, kCampaignUrl);
    served.image = kPicture;
    Data().server->Serve(served);
    const PlayerRun run =
        RunGame(Folder("platform"), Folder("platform/persistent"), kWalk, kFirstVisitFrame, {}, true);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(Count(run.log, "Promotion settings: platform SCORES, campaign address " + kCampaignUrl), 1)
        << run.log;
    for (const char* vendor : {"GAME CENTER", "GOOGLE PLAY", "GAME CIRCLE"})
        EXPECT_EQ(Count(run.log, vendor), 0) << vendor;
}
} // namespace
} // namespace PromoCampaignRunTesting
