// The front end walked through the player: the game's data, a save folder that owns the music
// player, and the input file of Tests/Game. Each screen's capture matches its reviewed picture, the
// options reach the save file, a second run shows them, and two walks are byte for byte the same.
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"

extern char** environ;

namespace
{
const std::string kSource = std::string(VEXEL_ASSETS_DIR) + "/..";
const std::string kWalk = kSource + "/Tests/Game/FrontEndWalk.input";
const std::string kReferences = kSource + "/Tests/Data/FrontEnd/";

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct PlayerRun
{
    int status = -1;
    std::string log;
};

PlayerRun Play(const TempFolder& temp, std::vector<std::string> options)
{
    std::vector<std::string> arguments = {VEXEL_PLAYER_PATH, "-batchmode", "-data", VEXEL_DATA_DIR};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const std::string out = temp.Join("run-out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    PlayerRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.log = ReadFile(out);
    return run;
}

// The value and tag of a record of the save file ("key||value||tag~~...").
std::string Record(const std::string& save, const std::string& key)
{
    const std::string start = key + "||";
    size_t at = save.rfind("~~" + start);
    at = at == std::string::npos ? (save.compare(0, start.size(), start) == 0 ? 0 : std::string::npos)
                                 : at + 2;
    if (at == std::string::npos)
        return "";
    const size_t end = save.find("~~", at);
    return save.substr(at + start.size(), (end == std::string::npos ? save.size() : end) - at - start.size());
}

// Every pixel within a few levels of the reviewed picture.
void ExpectLike(const std::string& capture, const std::string& reference)
{
    Picture got, want;
    ASSERT_TRUE(ReadPNG(capture, got)) << capture;
    ASSERT_TRUE(ReadPNG(kReferences + reference, want)) << reference;
    ASSERT_EQ(got.width, want.width) << reference;
    ASSERT_EQ(got.height, want.height) << reference;
    int32_t off = 0;
    for (size_t i = 0; i < got.rgb.size(); i++)
        off += std::abs((int)got.rgb[i] - (int)want.rgb[i]) > 6 ? 1 : 0;
    EXPECT_EQ(off, 0) << reference << ": channels off by more than 6";
}

// A save folder as a first run leaves it, with the music player's item owned: the walk buys nothing.
std::string SeedSave(const TempFolder& temp)
{
    const std::string folder = temp.Join("seed");
    const PlayerRun run = Play(temp, {"-frames", "30", "-persistent", folder});
    std::string save = ReadFile(folder + "/progress.sav");
    const size_t at = save.find("itemOwned2||F||B");
    if (run.status != 0 || at == std::string::npos)
        return "";
    save.replace(at, 16, "itemOwned2||T||B");
    return save;
}

struct Walk
{
    PlayerRun run;
    std::string captures;
    std::string save;
};

Walk WalkOnce(const TempFolder& temp, const std::string& name, const std::string& seed)
{
    Walk walk;
    const std::string persistent = temp.Join(name + ".persistent");
    walk.captures = temp.Join(name);
    if (system(("mkdir -p '" + persistent + "'").c_str()) != 0)
        return walk;
    std::ofstream(persistent + "/progress.sav", std::ios::binary) << seed;
    walk.run = Play(temp, {"-frames", "1200", "-window", "320x180", "-input", kWalk, "-persistent",
                           persistent, "-capture", walk.captures, "-capture-every", "10"});
    walk.save = ReadFile(persistent + "/progress.sav");
    return walk;
}

const char* const kScreens[][2] = {
    {"frame_00040.png", "main_menu.png"},    {"frame_00340.png", "control_setup.png"},
    {"frame_00480.png", "effects.png"},      {"frame_00540.png", "options.png"},
    {"frame_00830.png", "music_player.png"}, {"frame_00920.png", "main_menu_back.png"}};

TEST(FrontEndRunTests, TheWalkSetsAndSavesTheOptionsAndRepeatsExactly)
{
    TempFolder temp;
    const std::string seed = SeedSave(temp);
    ASSERT_FALSE(seed.empty());
    const Walk first = WalkOnce(temp, "first", seed);
    ASSERT_EQ(first.run.status, 0) << first.run.log.substr(0, 4000);
    EXPECT_EQ(first.run.log.find("Exception"), std::string::npos);
    // Escape on the main menu quit the game a second later, long before the frame count ran out.
    EXPECT_FALSE(ReadFile(first.captures + "/frame_00980.png").empty());
    EXPECT_TRUE(ReadFile(first.captures + "/frame_01000.png").empty());
    for (const auto& screen : kScreens)
        ExpectLike(first.captures + "/" + screen[0], screen[1]);

    struct Saved
    {
        const char* key;
        const char* value;
    };
    const Saved saved[] = {{"cameraZoom", "0||I"}, {"autoUpgrade", "T||B"},   {"soundOn", "F||B"},
                           {"musicOn", "F||B"},    {"controlScheme", "1||I"}, {"effectsLevel", "1||I"},
                           {"itemOwned2", "T||B"}};
    for (const Saved& s : saved)
        EXPECT_EQ(Record(first.save, s.key), s.value) << s.key;

    const Walk second = WalkOnce(temp, "second", seed);
    ASSERT_EQ(second.run.status, 0);
    for (const auto& screen : kScreens)
        EXPECT_EQ(ReadFile(first.captures + "/" + screen[0]), ReadFile(second.captures + "/" + screen[0]))
            << screen[0];
    EXPECT_EQ(first.save, second.save);

    // A run on the saved folder opens the options with those values, and plays no music at all.
    const std::string input = temp.Join("options.input");
    std::ofstream(input) << "50 mouse-down 160 163\n51 mouse-up 160 163\n";
    const std::string wav = temp.Join("second.wav");
    const PlayerRun again = Play(temp, {"-frames", "190", "-window", "320x180", "-input", input,
                                        "-persistent", temp.Join("first.persistent"), "-capture",
                                        temp.Join("again"), "-capture-every", "190", "-audio-out", wav});
    ASSERT_EQ(again.status, 0) << again.log.substr(0, 4000);
    ExpectLike(temp.Join("again") + "/frame_00190.png", "options_saved.png");
    const std::string sound = ReadFile(wav);
    const size_t data = sound.find("data");
    ASSERT_NE(data, std::string::npos);
    ASSERT_GT(sound.size(), data + 8 + 44100u);
    size_t loud = 0;
    for (size_t i = data + 8; i + 1 < sound.size(); i += 2)
        loud += (sound[i] != 0 || sound[i + 1] != 0) ? 1 : 0;
    EXPECT_EQ(loud, 0u) << "samples that are not silent";
}
} // namespace
