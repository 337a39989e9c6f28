// The front end walked through the player: the game's data, an empty save folder and the input file
// of Tests/Game. Each screen's capture matches its reviewed picture, the options and purchases reach
// the save file, a second run shows the options, and two walks are byte for byte the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"

namespace
{
using GamePlayerRun::ReadFile;
using GamePlayerRun::SaveRecords;

const std::string kSource = std::string(BuildPaths::kAssetsDir) + "/..";
const std::string kWalk = kSource + "/Tests/Game/FrontEndWalk.input";
const std::string kReferences = kSource + "/Tests/Data/FrontEnd/";

GamePlayerRun::Run Play(const TempFolder& temp, const std::vector<std::string>& options)
{
    return GamePlayerRun::Play(temp.Join("run-out.txt"), options);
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

struct Walk
{
    GamePlayerRun::Run run;
    std::string captures;
    std::string persistent;
    std::string save;
};

constexpr const char* kFrames = "3200";

Walk WalkOnce(const TempFolder& temp, const std::string& name)
{
    Walk walk;
    walk.persistent = temp.Join(name + ".persistent");
    walk.captures = temp.Join(name);
    walk.run = Play(temp, {"-frames", kFrames, "-window", "320x180", "-input", kWalk, "-persistent",
                           walk.persistent, "-capture", walk.captures, "-capture-every", "10"});
    walk.save = ReadFile(walk.persistent + "/progress.sav");
    return walk;
}

// The captures of a run by file name.
std::vector<std::string> CaptureNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One capture of every screen of the walk, in its order.
const char* const kScreens[][2] = {
    {"frame_00040.png", "main_menu.png"},
    {"frame_00340.png", "control_setup.png"},
    {"frame_00480.png", "effects.png"},
    {"frame_00540.png", "options.png"},
    {"frame_00640.png", "store.png"},
    {"frame_00690.png", "store_purchase.png"},
    {"frame_00790.png", "store_refusal.png"},
    {"frame_00940.png", "store_bought.png"},
    {"frame_01230.png", "music_player.png"},
    {"frame_01320.png", "main_menu_back.png"},
    {"frame_01380.png", "achievement_list.png"},
    {"frame_01480.png", "links.png"},
    {"frame_01580.png", "extra_stages.png"},
    {"frame_01630.png", "extra_stage_unlock.png"},
    {"frame_01680.png", "extra_stages_bought.png"},
    {"frame_01730.png", "extra_stage_start.png"},
    {"frame_01880.png", "zone_select.png"},
    {"frame_01990.png", "zone_select_hard.png"},
    {"frame_02140.png", "zone_purchase.png"},
    {"frame_02190.png", "zone_select_bought.png"},
    {"frame_02240.png", "checkpoint_select.png"},
    {"frame_02410.png", "zone_intro.png"},
    {"frame_02560.png", "play.png"},
    {"frame_02640.png", "pause.png"},
    {"frame_02740.png", "pause_quit.png"},
    {"frame_02830.png", "main_menu_end.png"},
};

// Fast-forward held on the music player for 30 seconds of music, past the end of the 16-second track:
// the track goes round with no error from the sound system, and the music plays on after it.
TEST(FrontEndRunTests, FastForwardPastTheTrackEndGoesRoundWithoutAnError)
{
    TempFolder temp;
    const std::string persistent = temp.Join("persistent");
    ASSERT_EQ(Play(temp, {"-frames", "30", "-persistent", persistent}).status, 0);
    // The music player's item, owned.
    const std::string file = persistent + "/progress.sav";
    std::string save = ReadFile(file);
    const size_t at = save.find("itemOwned2||F||B");
    ASSERT_NE(at, std::string::npos);
    save.replace(at, 16, "itemOwned2||T||B");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << save;

    const std::string input = temp.Join("fast-forward.input");
    std::ofstream(input) << "50 mouse-down 245 20\n51 mouse-up 245 20\n"          // main menu: music player
                            "100 mouse-down 260 33\n101 mouse-up 260 33\n"        // next track: it plays
                            "130 finger-down 1 223 73\n230 finger-up 1 223 73\n"; // fast-forward held
    const std::string wav = temp.Join("fast-forward.wav");
    const GamePlayerRun::Run run = Play(temp, {"-frames", "320", "-window", "320x180", "-input", input,
                                               "-persistent", persistent, "-audio-out", wav});
    ASSERT_EQ(run.status, 0) << run.log.substr(0, 4000);
    EXPECT_EQ(run.log.find("Exception"), std::string::npos);
    EXPECT_EQ(run.log.find("An invalid parameter"), std::string::npos) << run.log.substr(0, 4000);
    // The last second is music, not silence.
    const std::string sound = ReadFile(wav);
    const size_t data = sound.find("data");
    ASSERT_NE(data, std::string::npos);
    ASSERT_GT(sound.size(), data + 8 + 4 * 44100u);
    size_t loud = 0;
    for (size_t i = sound.size() - 4 * 44100; i + 1 < sound.size(); i += 2)
        loud += std::abs((int16_t)((uint8_t)sound[i] | (uint8_t)sound[i + 1] << 8)) > 100 ? 1 : 0;
    EXPECT_GT(loud, 10000u);
}

TEST(FrontEndRunTests, TheWalkSetsTheOptionsBuysAndSavesAndRepeatsExactly)
{
    TempFolder temp;
    const Walk first = WalkOnce(temp, "first");
    ASSERT_EQ(first.run.status, 0) << first.run.log.substr(0, 4000);
    EXPECT_EQ(first.run.log.find("Exception"), std::string::npos);
    // Escape on the main menu quit the game a second later, long before the frame count ran out.
    const std::vector<std::string> captures = CaptureNames(first.captures);
    ASSERT_FALSE(captures.empty());
    EXPECT_EQ(captures.back(), "frame_02901.png");
    for (const auto& screen : kScreens)
        ExpectLike(first.captures + "/" + screen[0], screen[1]);

    // Every changed option, what is left of the 1,000 at start after item 2 (250), extra stage 1
    // (250) and zone 1 (200), and the three purchases.
    const SaveRecords saved(first.save);
    const char* const expected[][2] = {
        {"cameraZoom", "0||I"},   {"autoUpgrade", "T||B"},   {"soundOn", "F||B"},
        {"musicOn", "F||B"},      {"controlScheme", "1||I"}, {"effectsLevel", "1||I"},
        {"currency", "300||L"},   {"itemOwned2", "T||B"},    {"extraLocked0", "T||B"},
        {"extraLocked1", "F||B"}, {"extraLocked2", "T||B"},  {"zoneWave1", "101||I"},
        {"setupRowA", "1||I"},    {"setupRowB", "2||I"},     {"setupRowC", "T||B"},
        {"setupRowD", "1||I"},    {"setupRowF", "2||I"},
    };
    for (const auto& record : expected)
        EXPECT_EQ(saved[record[0]], record[1]) << record[0];

    const Walk second = WalkOnce(temp, "second");
    ASSERT_EQ(second.run.status, 0);
    EXPECT_EQ(CaptureNames(second.captures), captures);
    for (const std::string& name : captures)
        EXPECT_EQ(ReadFile(first.captures + "/" + name), ReadFile(second.captures + "/" + name)) << name;
    EXPECT_EQ(first.save, second.save);

    // A run on the saved folder opens the options with those values, and plays no music at all.
    const std::string input = temp.Join("options.input");
    std::ofstream(input) << "50 mouse-down 160 163\n51 mouse-up 160 163\n";
    const std::string wav = temp.Join("second.wav");
    const GamePlayerRun::Run again =
        Play(temp, {"-frames", "190", "-window", "320x180", "-input", input, "-persistent", first.persistent,
                    "-capture", temp.Join("again"), "-capture-every", "190", "-audio-out", wav});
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
