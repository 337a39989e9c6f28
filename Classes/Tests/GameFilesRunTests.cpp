// The game's files through the player: what it finds in its persistent and data folders (special
// files, a huge preferences file, a cut game-service file, a damaged data file), what it writes when the
// disk refuses, what the service is told and answers, and the sound of a counted run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/Watchdog.h"

namespace GameFilesRunTesting
{
struct PlayerRun
{
    int status = -1;   // the exit status; 128 + the signal; -1 when it had to be killed
    std::string log;   // standard output and error together
    long maxRssKb = 0; // the peak resident size
};

struct Limits
{
    // 0: none. Otherwise the largest file the player may write (its output goes through a pipe).
    rlim_t fileSize = 0;
    double seconds = 120.0;
};

// vexel-player -batchmode -data <data> <options>, its output read through a pipe, killed when it runs
// past the time limit (a hang fails the test instead of holding it).
PlayerRun Play(const std::vector<std::string>& options, const std::string& data = BuildPaths::kDataDir,
               Limits limits = {})
{
    std::vector<std::string> arguments = {BuildPaths::kPlayer, "-batchmode", "-data", data};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    PlayerRun run;
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        if (limits.fileSize != 0)
        {
            const rlimit limit = {limits.fileSize, limits.fileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
            // A write past the limit fails with EFBIG instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.seconds * TestTimeFactor());
    bool killed = false;
    for (;;)
    {
        pollfd ready = {pipeEnds[0], POLLIN, 0};
        const int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count();
        if (left <= 0)
        {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(&ready, 1, std::min(left, 1000)) <= 0)
            continue;
        char block[65536];
        const ssize_t got = read(pipeEnds[0], block, sizeof(block));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        run.log.append(block, (size_t)got);
    }
    close(pipeEnds[0]);
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) == pid && !killed)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A folder of links to the built data folder's entries, with the named file written anew.
std::string DataCopy(const TempFolder& temp, const std::string& name, const std::string& replaced,
                     const std::string& contents)
{
    const std::string folder = temp.Join(name);
    mkdir(folder.c_str(), 0755);
    if (DIR* dir = opendir(BuildPaths::kDataDir))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string file = entry->d_name;
            if (file == "." || file == ".." || file == replaced)
                continue;
            EXPECT_EQ(symlink((std::string(BuildPaths::kDataDir) + "/" + file).c_str(),
                              (folder + "/" + file).c_str()),
                      0);
        }
        closedir(dir);
    }
    WriteFile(folder + "/" + replaced, contents);
    return folder;
}

// Taps at 320 x 180: the main menu's achievement row once the menu answers, nothing after.
std::string AchievementListInput(const TempFolder& temp)
{
    const std::string path = temp.Join("achievements.input");
    WriteFile(path, "50 mouse-down 160 142\n51 mouse-up 160 142\n");
    return path;
}

// A first run's save file with achievement 0 (the side switches) unlocked.
void SeedUnlockedSave(const std::string& persistent, const TempFolder& temp)
{
    mkdir(persistent.c_str(), 0755);
    ASSERT_EQ(Play({"-frames", "5", "-persistent", persistent}).status, 0);
    std::string save = GamePlayerRun::ReadFile(persistent + "/progress.sav");
    const size_t at = save.find("achUnlocked0||F||B");
    ASSERT_NE(at, std::string::npos);
    save.replace(at, 18, "achUnlocked0||T||B");
    WriteFile(persistent + "/progress.sav", save);
    (void)temp;
}

// Every frame adds its own samples, the start-up's first frames too.
TEST(GameFilesRun, ACountedRunWritesExactlyItsFramesOfSound)
{
    TempFolder temp;
    for (const int frames : {1, 3, 60})
    {
        const std::string wav = temp.Join("mix" + std::to_string(frames) + ".wav");
        const PlayerRun run = Play(
            {"-frames", std::to_string(frames), "-persistent", temp.Join("persistent"), "-audio-out", wav});
        ASSERT_EQ(run.status, 0) << run.log;
        PcmWav mix;
        ASSERT_TRUE(ReadPcmWav(wav, mix));
        ASSERT_GT(mix.rate, 0);
        EXPECT_EQ(mix.Frames(), (size_t)frames * (size_t)mix.rate / 60u)
            << frames << " frames at " << mix.rate;
    }
}

// Named pipes under the names of the player's own files: the run goes on, with one line naming each
// file it could not read, and a write puts a regular file in place of a pipe.
TEST(GameFilesRun, SpecialFilesInThePersistentFolderAreNamedAndPassedBy)
{
    TempFolder temp;
    const std::string persistent = temp.Join("persistent");
    SeedUnlockedSave(persistent, temp);
    for (const char* name : {"Preferences", "GameService.txt", "GameService.txt.tmp", "promolist.txt"})
    {
        unlink((persistent + "/" + name).c_str());
        ASSERT_EQ(mkfifo((persistent + "/" + name).c_str(), 0644), 0) << name;
    }
    // The achievement list reports to the service, which then writes its file.
    const PlayerRun run = Play({"-frames", "150", "-window", "320x180", "-persistent", persistent, "-input",
                                AchievementListInput(temp)},
                               BuildPaths::kDataDir, Limits{0, 60.0});
    ASSERT_EQ(run.status, 0) << "the run did not end by itself\n" << run.log.substr(0, 6000);
    EXPECT_EQ(
        Count(run.log, "Preferences file " + persistent + "/Preferences cannot be read (not a regular file)"),
        1)
        << run.log;
    EXPECT_EQ(
        Count(run.log, "Game service: cannot read '" + persistent + "/GameService.txt' (not a regular file)"),
        1)
        << run.log;
    struct stat info;
    ASSERT_EQ(stat((persistent + "/GameService.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the service wrote its file in place of the pipe";
    EXPECT_NE(GamePlayerRun::ReadFile(persistent + "/GameService.txt").find("achievement\tSideSwitches\t100"),
              std::string::npos);
    EXPECT_EQ(run.log.find("Exception"), std::string::npos) << run.log;
}

// A gigabyte of preferences without a line break is not read: one line, and the run stays small.
TEST(GameFilesRun, AHugePreferencesFileIsNotReadWhole)
{
    TempFolder temp;
    const std::string persistent = temp.Join("persistent");
    mkdir(persistent.c_str(), 0755);
    const int file = open((persistent + "/Preferences").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, 1ll << 30), 0);
    close(file);
    const PlayerRun run = Play({"-frames", "10", "-persistent", persistent});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(Count(run.log, "Preferences file " + persistent + "/Preferences is larger than"), 1) << run.log;
    // Reading it whole took the run from about 420 MB to 1.2 GB.
    EXPECT_LT(run.maxRssKb, 700l * 1024l) << "peak resident size in KB";
}

// A service file cut inside its last line keeps every whole entry; the cut one goes with one line.
TEST(GameFilesRun, ACutGameServiceFileKeepsItsWholeEntries)
{
    TempFolder temp;
    const std::string persistent = temp.Join("persistent");
    SeedUnlockedSave(persistent, temp);
    const std::string list = AchievementListInput(temp);
    ASSERT_EQ(
        Play({"-frames", "150", "-window", "320x180", "-persistent", persistent, "-input", list}).status, 0);
    std::string text = GamePlayerRun::ReadFile(persistent + "/GameService.txt");
    const size_t end = text.rfind("end\t");
    ASSERT_NE(end, std::string::npos) << text;
    // One more entry the game does not report again, then one cut inside it.
    text = text.substr(0, end) + "achievement\tGemsCollected\t40\t1700000000\n" + "achievement\tBombKills\t5";
    WriteFile(persistent + "/GameService.txt", text);
    // A second achievement unlocked: its report makes the service write its file again.
    std::string save = GamePlayerRun::ReadFile(persistent + "/progress.sav");
    const size_t unlocked = save.find("achUnlocked2||F||B");
    ASSERT_NE(unlocked, std::string::npos);
    save.replace(unlocked, 18, "achUnlocked2||T||B");
    WriteFile(persistent + "/progress.sav", save);

    const PlayerRun run =
        Play({"-frames", "150", "-window", "320x180", "-persistent", persistent, "-input", list});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(Count(run.log, "cut short"), 1) << run.log;
    EXPECT_EQ(run.log.find("is damaged"), std::string::npos) << run.log;
    EXPECT_FALSE(Exists(persistent + "/GameService.txt.damaged"));
    const std::string kept = GamePlayerRun::ReadFile(persistent + "/GameService.txt");
    EXPECT_NE(kept.find("achievement\tGemsCollected\t40\t1700000000\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("achievement\tSideSwitches\t100\t"), std::string::npos) << kept;
    EXPECT_NE(kept.find("achievement\tPickupKindsCollected\t100\t"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("achievement\tBombKills"), std::string::npos) << kept;
}

// A disk that refuses the save: the line says why.
TEST(GameFilesRun, AFailedSaveSaysWhy)
{
    TempFolder temp;
    const std::string persistent = temp.Join("persistent");
    mkdir(persistent.c_str(), 0755);
    // The save file holds about 2,700 bytes.
    const PlayerRun run =
        Play({"-frames", "10", "-persistent", persistent}, BuildPaths::kDataDir, Limits{1024, 120.0});
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("Save file: could not write " + persistent + "/progress.sav: Could not write \"" +
                           persistent + "/progress.sav.tmp\": " + std::strerror(EFBIG) + "."),
              std::string::npos)
        << run.log;
    EXPECT_FALSE(Exists(persistent + "/progress.sav.tmp"));
}

// A damaged data file stops the game at start with one line naming the file and what it lacks.
TEST(GameFilesRun, ADamagedDataFileStopsTheGameWithALineNamingIt)
{
    TempFolder temp;
    const std::string whole = GamePlayerRun::ReadFile(std::string(BuildPaths::kDataDir) + "/gamedata.assets");
    ASSERT_GT(whole.size(), 1000u);
    const std::string data = DataCopy(temp, "data", "gamedata.assets", whole.substr(0, whole.size() / 2));
    const PlayerRun run = Play({"-frames", "30", "-persistent", temp.Join("persistent")}, data);
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(
        run.log.find("The game cannot start: gamedata.assets is damaged or incomplete, missing the game's "
                     "texts (GameTexts)"),
        std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("NullReferenceException"), std::string::npos) << run.log;
}

// The achievement list reports what is unlocked again: a report the service skips because it holds
// the achievement complete already is no refusal; one it refuses is said once.
TEST(GameFilesRun, OnlyARefusedAchievementReportIsLogged)
{
    TempFolder temp;
    const std::string warning = "Game service: an achievement report was not taken";
    const std::string list = AchievementListInput(temp);
    const std::string persistent = temp.Join("persistent");
    SeedUnlockedSave(persistent, temp);
    for (const char* pass : {"first report", "reported before"})
    {
        const PlayerRun run =
            Play({"-frames", "150", "-window", "320x180", "-persistent", persistent, "-input", list});
        ASSERT_EQ(run.status, 0) << pass << "\n" << run.log;
        EXPECT_EQ(Count(run.log, "Game service: achievement SideSwitches"), 1) << pass << "\n" << run.log;
        EXPECT_EQ(Count(run.log, warning), 0) << pass << "\n" << run.log;
    }

    // A catalogue without that achievement: the service refuses it.
    std::string catalogue =
        GamePlayerRun::ReadFile(std::string(BuildPaths::kDataDir) + "/GameServiceCatalogue.txt");
    const size_t at = catalogue.find("description\tSideSwitches\t");
    ASSERT_NE(at, std::string::npos);
    catalogue.erase(at, catalogue.find('\n', at) + 1 - at);
    const size_t end = catalogue.rfind("end\t");
    ASSERT_NE(end, std::string::npos);
    const int entries = std::stoi(catalogue.substr(end + 4));
    catalogue.replace(end, std::string::npos, "end\t" + std::to_string(entries - 1) + "\n");
    const std::string data = DataCopy(temp, "data", "GameServiceCatalogue.txt", catalogue);
    const std::string fresh = temp.Join("fresh");
    mkdir(fresh.c_str(), 0755);
    std::rename((persistent + "/progress.sav").c_str(), (fresh + "/progress.sav").c_str());
    const PlayerRun refused =
        Play({"-frames", "150", "-window", "320x180", "-persistent", fresh, "-input", list}, data);
    ASSERT_EQ(refused.status, 0) << refused.log;
    EXPECT_EQ(Count(refused.log, warning), 1) << refused.log;
}

// The data the player is given names no real vendor's service or store: the game's own texts and
// links on its own example domain.
TEST(GameFilesRun, TheGamesServiceTextsAndLinksAreItsOwn)
{
    const std::string data = GamePlayerRun::ReadFile(std::string(BuildPaths::kDataDir) + "/gamedata.assets");
    ASSERT_NE(data.find("servicePlatformTexts"), std::string::npos);
    for (const char* vendor :
         {"GAME CENTER", "GOOGLE PLAY", "GAME CIRCLE", "apple.com", "play.google", "amazon.com"})
        EXPECT_EQ(data.find(vendor), std::string::npos) << vendor;
    const size_t links = data.find("serviceLinks = ");
    ASSERT_NE(links, std::string::npos);
    const std::string line = data.substr(links, data.find('\n', links) - links);
    EXPECT_EQ(Count(line, "https://"), Count(line, "https://vexel.example.org/")) << line;
}
} // namespace GameFilesRunTesting
