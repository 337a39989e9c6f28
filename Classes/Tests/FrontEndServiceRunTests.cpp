// The front end's services through the test player: the achievement list's reports in the local game
// service's file, the promotion list from a loopback server of the test's own (served, refused,
// damaged, stalled), and a long random run whose save file loads again.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Classes/Tests/LoopbackServer.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

// Runs the game player as a child process and judges it by its exit status, its log and the files
// it leaves in a persistent folder. The service tests share one data build containing a probe
// script; an environment variable picks what the probe does, and its printed lines are compared
// with the expected ones. Promotion requests go to an in-process HTTP server, which a test must
// load with answers before starting the player. The random run uses the ordinary game data instead
// and starts the player twice on the same folder.
extern char** environ;

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace FrontEndServiceRunTesting
{
namespace
{
using GamePlayerRun::ReadFile;

// Truncates, so an existing file is replaced as a whole; binary mode keeps the bytes exactly as
// given for later comparison.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

struct Spawned
{
    // Stays -1 when the process could not be started, which no exit code or signal can produce.
    int status = -1;
    std::string log; // standard output and error
};

// Starts a program, waits for it to end and returns its status with everything it printed. The
// first argument is the path of the executable; it is used as given, with no search of PATH. The
// arguments are taken by value because argv needs writable strings that live until the call
// returns.
Spawned Spawn(std::vector<std::string> arguments, const std::string& logPath, const std::string& probe = "")
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so standard output already points at the log
    // when standard error is made a copy of it. Swapped, errors would go to the parent's output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The probe variable is set here and an inherited one is skipped below, so the child sees a
    // single definition even when the caller's environment has its own.
    std::vector<std::string> env = {"VEXEL_FRONTEND_PROBE=" + probe};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("VEXEL_FRONTEND_PROBE=", 0) != 0)
            env.push_back(*e);
    std::vector<char*> envp;
    // Pointers are taken only once the list is complete: a later push_back could move the strings
    // and leave envp dangling.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Spawned run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        // Follows the shell's convention for a process ended by a signal: signal 9 gives 128 + 9 =
        // 137, so a crash never looks like status 0.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.log = ReadFile(logPath);
    return run;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& start)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& start)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            found.push_back(line);
    return found;
}

int32_t Count(const std::string& text, const std::string& part)
{
    int32_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// What the loopback server answers at /list, /settings and /image; a stalled route holds its
// request until the case ends.
struct Served
{
    int listStatus = 200;
    std::string list;
    bool stallList = false;
    int settingsStatus = 200;
    std::string settings;
    int imageStatus = 404;
    std::string image;
};

// Answers the three promotion routes from a Served value that a test can swap between runs.
// Handlers run on the server's side while the test thread calls Serve, Release and Requests, so
// the answers, the release flag and the request log are all guarded by one mutex.
class PromoServer
{
public:
    PromoServer()
        : m_Server(
              [this](httplib::Server& s)
              {
                  s.Get("/list", [this](const httplib::Request&, httplib::Response& r) { Answer(0, r); });
                  s.Get("/settings", [this](const httplib::Request&, httplib::Response& r) { Answer(1, r); });
                  s.Get("/image", [this](const httplib::Request&, httplib::Response& r) { Answer(2, r); });
              })
    {
    }
    // Frees a handler still waiting in Answer before the members are destroyed; otherwise it could
    // hold on for up to 60 seconds.
    ~PromoServer() { Release(); }

    void Serve(const Served& served)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Served = served;
        // Release leaves the flag set, so it has to be cleared here or the next stalled list would
        // be answered at once. The request log starts afresh too, which limits Requests to the
        // current case.
        m_Released = false;
        m_Requests.clear();
    }
    // Lets every stalled request go.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Released = true;
        }
        // Notified after the lock is dropped, so a woken handler can take the mutex without
        // waiting for this thread.
        m_Wake.notify_all();
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Returns a copy made under the lock, so the caller can sort or compare it while requests
        // still arrive.
        return m_Requests;
    }
    LoopbackServer& Server() { return m_Server; }

private:
    // Common handler for the routes: 0 is the list, 1 the settings, 2 the image. The number
    // indexes the name table and selects the status and body, so the three must stay in step with
    // the registrations in the constructor.
    void Answer(int route, httplib::Response& response)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        static const char* const kNames[] = {"list", "settings", "image"};
        // Logged before the stall, so a request that is being held already shows in Requests.
        m_Requests.push_back(kNames[route]);
        if (route == 0 && m_Served.stallList)
            m_Wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_Released; });
        // Read after the wait, with the mutex held again: a request let go after a new Serve would
        // get the new answers.
        const int status = route == 0   ? m_Served.listStatus
                           : route == 1 ? m_Served.settingsStatus
                                        : m_Served.imageStatus;
        const std::string& body = route == 0   ? m_Served.list
                                  : route == 1 ? m_Served.settings
                                               : m_Served.image;
        response.status = status;
        response.set_content(body, route == 2 ? "image/png" : "text/plain");
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    Served m_Served;
    bool m_Released = false;
    std::vector<std::string> m_Requests;
    // Declared last, so it is constructed after the mutex, condition and answers its handlers use,
    // and destroyed before them.
    LoopbackServer m_Server;
};

// The game's data with the front-end probe beside its scene, built into <root>/Data, and the promotion
// endpoints at base + "/list", "/settings" and "/image".
bool BuildProbeData(const std::string& root, const std::string& base, std::string& log)
{
    TestSceneRun::Scene scene;
    scene.keepGameScene = true;
    // Refers to the script object 100 defined in the scene text below; the two ids must agree.
    scene.codeManagerLines = "m_Scripts[0] = &100\n";
    // The ids tie the objects together: game object 101 lists 102 and 103 as its components, both
    // point back to 101, and 103 runs script 100. Changing an id means changing its references as
    // well.
    scene.objects = R"(
object CodeScript 100
m_Name = "FrontEndProbe"
m_ClassName = "FrontEndProbe"
m_Namespace = "Tests"
m_AssemblyName = "TestScripts.dll"

object GameObject 101
m_Name = "Probe"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &102
m_Component[1].first = 114
m_Component[1].second = &103

object Transform 102
m_GameObject = &101

object CodeBehaviour 103
m_GameObject = &101
m_Script = &100
)";
    // Fills the three empty endpoints in the text table with addresses under base. The match is on
    // the exact text, spacing included, so a reformatted table line makes this return false
    // instead of leaving the endpoints empty unnoticed.
    scene.editAssets = [&base](const std::string& assets)
    {
        std::string texts = ReadFile(assets + "/Tables/GameTexts.txt");
        const std::string endpoints = "promoEndpoints = \"\", \"\", \"\"";
        const size_t at = texts.find(endpoints);
        if (at == std::string::npos)
            return false;
        texts.replace(at, endpoints.size(),
                      "promoEndpoints = \"" + base + "/list\", \"" + base + "/settings\", \"" + base +
                          "/image\"");
        WriteFile(assets + "/Tables/GameTexts.txt", texts);
        return true;
    };
    return TestSceneRun::Build(root, scene, log);
}

// The probe's data with the endpoints on the server; built once per test program. The server lives as
// long as the program: every test may use it, in any order.
struct FrontEndData
{
    // Holds the built data; as a member of the shared static it lasts until the program ends, so
    // later tests can run on it.
    TempFolder root;
    std::unique_ptr<PromoServer> server;
    bool built = false;
    std::string log;
};

// Builds on the first call and hands out the same object afterwards. The server pointer is set
// before anything can fail, so a failed attempt isn't repeated: later calls return at once with
// built still false, and the fixture's SetUp fails each test with the stored log.
FrontEndData& Data()
{
    static FrontEndData shared;
    if (shared.built || shared.server)
        return shared;
    shared.server = std::make_unique<PromoServer>();
    if (!shared.server->Server().IsListening())
        return shared;
    // The server has to be listening first, because its address is written into the data.
    shared.built = BuildProbeData(shared.root.Path(), shared.server->Server().Url(""), shared.log);
    return shared;
}

// A port on 127.0.0.1 that is bound and never listens: a connection to it is refused, and no other
// program can take the port while the holder lives.
class RefusingPort
{
public:
    RefusingPort()
    {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        // Zero-initialised, so the port passed to bind is 0 and the system picks a free one;
        // getsockname then reads back which it was, in network byte order.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_Socket >= 0 && bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_Port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_Socket >= 0)
            close(m_Socket);
    }
    // Not copyable: two holders of one descriptor would close it twice.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    // Stays 0 if creating, binding or querying the socket failed, so callers check it before use.
    int Port() const { return m_Port; }

private:
    int m_Socket = -1;
    int m_Port = 0;
};

struct ProbeRun
{
    int status = -1;
    std::string log;
    std::vector<std::string> scriptLines;
};

// Plays the probe data for a number of frames and gathers the results. The default root is
// evaluated at each call that omits it and so goes through Data(); a test with a build of its own
// passes its folder instead.
ProbeRun RunProbe(const std::string& persistent, const std::string& probe, int frames,
                  std::vector<std::string> extra = {}, const std::string& root = Data().root.Path())
{
    std::vector<std::string> options = {"-frames", std::to_string(frames), "-persistent", persistent};
    options.insert(options.end(), extra.begin(), extra.end());
    const TestSceneRun::Run run = TestSceneRun::Play(root, options, {{"VEXEL_FRONTEND_PROBE", probe}});
    return ProbeRun{run.status, run.out + run.err, run.scriptLines};
}

class FrontEndServiceRun : public testing::Test
{
protected:
    // A fatal assertion in SetUp keeps the test body from running, so the bodies can use
    // Data().server without checking it.
    void SetUp() override { ASSERT_TRUE(Data().built) << Data().log; }
    TempFolder m_Temp;
};

// The service's own description lines, as a signed-in player's folder holds them.
std::string SeededServiceFile()
{
    return ReadFile(std::string(BuildPaths::kAssetsDir) +
                    "/../Tests/Fixtures/GameServiceGame/GameService.txt");
}

// Crosses two ways of unlocking with sign-in working or failing. The probe's lines must be the
// same in all four cases, since the list opens either way; what differs is whether the service
// file gains achievement records.
TEST_F(FrontEndServiceRun, TwoUnlocksThenTheAchievementListAreKeptByTheServiceUnlessSignInFails)
{
    struct Case
    {
        const char* what;
        const char* probe; // 0: unlocked through the tracker, 1: marked unlocked without a report
        bool signInFails;
    };
    const Case cases[] = {{"unlocked in play", "0", false},
                          {"unlocked before, reported by the list", "1", false},
                          {"unlocked in play, sign-in fails", "0", true},
                          {"unlocked before, sign-in fails", "1", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string persistent =
            m_Temp.Join(std::string("service-") + c.probe + (c.signInFails ? "f" : ""));
        mkdir(persistent.c_str(), 0755);
        const std::string seeded = SeededServiceFile();
        ASSERT_FALSE(seeded.empty());
        WriteFile(persistent + "/GameService.txt", seeded);
        std::vector<std::string> extra;
        if (c.signInFails)
            extra = {"-gameservice", "signin-fails"};
        const ProbeRun run = RunProbe(persistent, c.probe, 150, extra);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.scriptLines, (std::vector<std::string>{"unlocked 2", "the achievement list is open"}))
            << run.log;
        std::vector<std::string> kept = LinesWith(ReadFile(persistent + "/GameService.txt"), "achievement\t");
        if (c.signInFails)
        {
            // The message is evaluated only when the check fails, and then the list has at least
            // one line, so front() is never called on an empty vector.
            EXPECT_TRUE(kept.empty()) << kept.front();
            continue;
        }
        ASSERT_EQ(kept.size(), 2u) << run.log;
        // The tab after the name makes the comparison cover the whole field, so a longer name with
        // the same beginning would not pass. The order of the two records is checked as well.
        EXPECT_EQ(kept[0].rfind("achievement\tNoEscapeStreak\t", 0), 0u) << kept[0];
        EXPECT_EQ(kept[1].rfind("achievement\tNoHitStreak\t", 0), 0u) << kept[1];
        EXPECT_EQ(Count(run.log, "Exception"), 0) << run.log;
    }
}

// One line of a promotion list, fields separated by bars: id 4 and serial 7 with the title SERVED
// ONE begin "4|7|SERVED ONE|INFO|". The title and address must not contain a bar themselves, as
// nothing is escaped.
std::string Entry(int id, int serial, const std::string& title, const std::string& url)
{
    return std::to_string(id) + "|" + std::to_string(serial) + "|" + title + "|INFO|CAPTION|NOTE|" + url +
           "|https://games.example.org/b|-|-|\n";
}

// The count is passed as text, independent of the entries, so a case can announce 2147483647
// entries and supply one, or announce -1 and supply none.
std::string List(const std::string& count, const std::vector<std::string>& entries)
{
    std::string text = "VEXEL PROMOTION LIST|" + count + "|\n";
    for (const std::string& e : entries)
        text += e;
    return text;
}

// Four entries of which two are expected on the screen. The left-out entry with id 9 has the
// highest serial, 12, yet the seen serial must end at 9, so this list also shows that unlisted
// entries don't raise it.
const std::string kServedList = List("4", {Entry(4, 7, "SERVED ONE", "https://games.example.org/served-one"),
                                           Entry(9, 12, "OUR OWN GAME", "https://games.example.org/own"),
                                           Entry(5, 9, "SERVED TWO", "https://games.example.org/served-two"),
                                           Entry(6, 10, "SHORT LINK", "http://ab")});
const std::string kCachedList = List("1", {Entry(3, 2, "CACHED GAME", "https://games.example.org/cached")});

TEST_F(FrontEndServiceRun, AServedListShowsOnTheLinksScreenIsCachedAndItsSerialsAreSeenOnLeaving)
{
    // Seen 8 before: of serials 7 and 9 only the second is new; the own id and the 9-character address
    // are not listed.
    const std::string persistent = m_Temp.Join("served");
    mkdir(persistent.c_str(), 0755);
    // With 8 as the last seen serial, 7 is old and 9 is new, hence one "(new)" mark; leaving the
    // screen then moves the stored value from 8 to 9.
    WriteFile(persistent + "/promostate.txt", "VEXEL PROMOTION STATE|8|-1|");
    Served served;
    served.list = kServedList;
    served.settings = "VEXEL CAMPAIGN|3|9|https://games.example.org/campaign|-|-|-|";
    // The answers must be in place before the player starts, since it requests them during the
    // run.
    Data().server->Serve(served);
    const ProbeRun run = RunProbe(persistent, "3", 200);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.scriptLines,
              (std::vector<std::string>{"links row 0: SERVED ONE", "links row 1: SERVED TWO (new)",
                                        "links row 2: MORE GAMES SOON", "links row 3: MORE GAMES SOON",
                                        "links row 4: BACK", "listed 2, seen serial 8",
                                        "left the links screen, seen serial 9"}))
        << run.log;
    // The cache holds the served text byte for byte, including the two entries the screen leaves
    // out.
    EXPECT_EQ(ReadFile(persistent + "/promolist.txt"), kServedList);
    EXPECT_EQ(ReadFile(persistent + "/promostate.txt"), "VEXEL PROMOTION STATE|9|-1|");
    // The campaign is for this game: no picture is asked for.
    std::vector<std::string> requests = Data().server->Requests();
    // Sorted because the two requests may reach the server in either order.
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{"list", "settings"}));
    EXPECT_EQ(Count(run.log, "Exception"), 0) << run.log;
}

// Each case breaks the download in a different way and expects the same outcome: the first row
// comes from the cache if there is one, else from the built-in list, and the cache file is neither
// overwritten nor created.
TEST_F(FrontEndServiceRun, FailedListsLeaveTheCacheAndSettleFromItOrTheBuiltInList)
{
    struct Case
    {
        const char* what;
        Served served;
        bool cached;
    };
    // Builds the answers of a case. The settings are unreadable in all of them, so no case can
    // lean on a valid campaign.
    const auto list = [](int status, const std::string& text, bool stall = false)
    {
        Served s;
        s.listStatus = status;
        s.list = text;
        s.stallList = stall;
        s.settings = "garbage";
        return s;
    };
    const std::string whole = kServedList;
    // The damaged lists keep status 200, so they must be turned down for their content: a wrong
    // marker, a count that doesn't fit the entries, or text that ends halfway while its header
    // still announces 4.
    const Case cases[] = {
        {"bad marker", list(200, "VEXEL PROMO LIST|1|" + Entry(4, 1, "X", "https://games.example.org/x")),
         true},
        {"an entry count of 2147483647",
         list(200, List("2147483647", {Entry(4, 1, "X", "https://a.example.org/x")})), true},
        {"an entry count of -1", list(200, List("-1", {})), true},
        {"cut short", list(200, whole.substr(0, whole.size() / 2)), true},
        {"a 404", list(404, "Not Found"), true},
        {"a stalled server", list(200, kServedList, true), true},
        {"a 404 without a cache", list(404, "Not Found"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The loop variable refers to the array element itself, so the subtraction yields its
        // index and the folders are named "failed-0", "failed-1" and so on.
        const std::string persistent = m_Temp.Join(std::string("failed-") + std::to_string(&c - cases));
        mkdir(persistent.c_str(), 0755);
        if (c.cached)
            WriteFile(persistent + "/promolist.txt", kCachedList);
        Data().server->Serve(c.served);
        // The stall is given up after 5 s of polled frames (300 at 60 per second).
        const ProbeRun run = RunProbe(persistent, "2", c.served.stallList ? 420 : 150);
        // Lets the held handler finish before the next Serve swaps the answers; without a stall
        // this wakes nobody.
        Data().server->Release();
        ASSERT_EQ(run.status, 0) << run.log;
        const std::vector<std::string> rows = Starting(run.scriptLines, "links row 0: ");
        ASSERT_EQ(rows.size(), 1u) << run.log;
        // Both outcomes carry "(new)", as no case writes a state file with a seen serial.
        EXPECT_EQ(rows[0], c.cached ? "links row 0: CACHED GAME (new)" : "links row 0: STAR HARBOR (new)");
        EXPECT_EQ(ReadFile(persistent + "/promolist.txt"), c.cached ? kCachedList : "");
        // Needed beside the content check: the comparison with an empty string alone would also
        // accept an empty file left behind.
        EXPECT_EQ(Exists(persistent + "/promolist.txt"), c.cached);
        EXPECT_EQ(Count(run.log, "Promotion list: download given up"), c.served.stallList ? 1 : 0) << run.log;
        EXPECT_EQ(Count(run.log, "Exception"), 0) << run.log;
    }
}

// Endpoints on a port that refuses the connection, in data of the test's own: the shared server stays
// for the tests that run after this one.
TEST_F(FrontEndServiceRun, ARefusedConnectionSettlesFromTheCache)
{
    // Must outlive the player run: once the socket is closed, another program could take the port
    // and answer.
    const RefusingPort refusing;
    ASSERT_GT(refusing.Port(), 0);
    const std::string root = m_Temp.Join("refusing");
    mkdir(root.c_str(), 0755);
    std::string log;
    ASSERT_TRUE(BuildProbeData(root, "http://127.0.0.1:" + std::to_string(refusing.Port()), log)) << log;
    const std::string persistent = m_Temp.Join("refused");
    mkdir(persistent.c_str(), 0755);
    WriteFile(persistent + "/promolist.txt", kCachedList);
    // The root is passed explicitly, so the player uses the endpoints on the refusing port and not
    // those of the shared server.
    const ProbeRun run = RunProbe(persistent, "2", 150, {}, root);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(Starting(run.scriptLines, "links row 0: "),
              std::vector<std::string>{"links row 0: CACHED GAME (new)"})
        << run.log;
    EXPECT_EQ(ReadFile(persistent + "/promolist.txt"), kCachedList);
}

// Input for the front end as a player gives it: taps, drags, Tab, Escape and the arrows.
std::string RandomFrontEndInput(uint32_t seed, int32_t frames, int32_t width, int32_t height)
{
    // The generator's sequence is fixed by the C++ standard and reduced with a plain remainder, so
    // a seed gives the same input on each platform; the standard distributions don't promise that.
    std::mt19937 random(seed);
    auto below = [&random](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
    const char* const keys[] = {"Tab", "Escape", "Up", "Down", "Left", "Right"};
    std::ostringstream text;
    // Gestures start 1 to 20 frames after the previous one has ended. Stopping 10 frames early
    // leaves room for the longest drag: with 20000 frames the last start is 19989, and 7 moves put
    // the release at 19997, so no button or key is left held.
    for (int32_t frame = 1; frame < frames - 10; frame += 1 + below(20))
    {
        const int32_t x = below(width), y = below(height);
        switch (below(3))
        {
        case 0:
            text << frame << " mouse-down " << x << " " << y << "\n"
                 << frame + 1 << " mouse-up " << x << " " << y << "\n";
            frame += 2;
            break;
        case 1:
        {
            text << frame << " mouse-down " << x << " " << y << "\n";
            // Two to seven moves, one per frame. The last position is kept in px and py, so the
            // release happens where the pointer already is.
            const int32_t steps = 2 + below(6);
            int32_t px = x, py = y;
            for (int32_t i = 1; i <= steps; ++i)
            {
                px = below(width), py = below(height);
                text << frame + i << " mouse-move " << px << " " << py << "\n";
            }
            text << frame + steps + 1 << " mouse-up " << px << " " << py << "\n";
            // The release is at frame + steps + 1, so this lands just past it; the loop's own step
            // then adds the gap. Gestures therefore never overlap.
            frame += steps + 2;
            break;
        }
        default:
        {
            // The bound has to match the number of entries in keys.
            const char* key = keys[below(6)];
            text << frame << " key-down " << key << "\n" << frame + 1 << " key-up " << key << "\n";
            frame += 2;
            break;
        }
        }
    }
    return text.str();
}

// 20,000 frames of random input over the front end on a small window: no crash, no managed
// exception, and the save file it leaves loads without a correction.
TEST(FrontEndRandomRun, TwentyThousandFramesEndCleanlyWithASaveFileThatLoads)
{
    TempFolder temp;
    const std::string input = temp.Join("input.txt");
    // The fixed seed makes a failure repeatable. The size given here must match the window option
    // below, so that the pointer positions, 0 to 319 and 0 to 179, fall inside the window.
    WriteFile(input, RandomFrontEndInput(53, 20000, 320, 180));
    const std::string persistent = temp.Join("persistent");
    const Spawned run = Spawn({BuildPaths::kPlayer, "-batchmode", "-data", BuildPaths::kDataDir, "-frames",
                               "20000", "-window", "320x180", "-input", input, "-persistent", persistent},
                              temp.Join("random.txt"));
    ASSERT_EQ(run.status, 0) << run.log.substr(0, 4000);
    EXPECT_EQ(Count(run.log, "Exception"), 0) << run.log.substr(0, 4000);
    const std::string saved = ReadFile(persistent + "/progress.sav");
    // An empty string also stands for a file that was never written, so this must hold before the
    // second run can prove anything about loading.
    ASSERT_FALSE(saved.empty());
    // A short second run on the same folder makes the player load what the first one saved. It
    // gets no input file, and its log goes to a separate file, so the messages counted below come
    // from this run alone.
    const Spawned again = Spawn({BuildPaths::kPlayer, "-batchmode", "-data", BuildPaths::kDataDir, "-frames",
                                 "5", "-persistent", persistent},
                                temp.Join("again.txt"));
    ASSERT_EQ(again.status, 0) << again.log;
    EXPECT_EQ(Count(again.log, "Save file:"), 0) << again.log;
    EXPECT_EQ(Count(again.log, "Saved progress:"), 0) << again.log;
}
} // namespace
} // namespace FrontEndServiceRunTesting
