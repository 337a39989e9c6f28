// The front end walked through the player: the game's data, an empty save folder and the input file
// of Tests/Game. Each screen's capture matches its reviewed picture, the options and purchases reach
// the save file, a second run shows the options, and two walks are byte for byte the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace FrontEndRunTesting
{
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

// --- The walk at window sizes of its own: value texts inside their rows, arrows their way ---

bool IsWhite(const uint8_t* p)
{
    return p != nullptr && p[0] > 190 && p[1] > 190 && p[2] > 190;
}

// The option rows' plates: bright and warm, never white text.
bool IsPlate(const uint8_t* p)
{
    return p != nullptr && p[0] > 120 && p[1] > 120 && p[2] < 170 && !IsWhite(p);
}

// The walk's input with every pointer position scaled to a window `scale` times the walk's own.
std::string ScaledWalk(const TempFolder& temp, int scale)
{
    std::ifstream in(kWalk);
    const std::string text = GamePlayerRun::ScalePointerInput(in, scale);
    const std::string path = temp.Join("walk" + std::to_string(scale) + ".input");
    std::ofstream(path) << text;
    return path;
}

// One option row, found on its plate's middle line at the height fraction `rowY`: the plate's
// extent from its colour, then every white pixel of the value half of the row and of the strip
// right of it must lie on the plate, inside the screen.
void ExpectValueInsideRow(const Picture& picture, float rowY, const std::string& where)
{
    const int w = picture.width, h = picture.height;
    const int y = (int)(rowY * (float)h);
    int left = w, right = -1;
    for (int x = (int)(0.45f * (float)w); x < w; x++)
        if (IsPlate(picture.At(x, y)))
            left = std::min(left, x), right = std::max(right, x);
    ASSERT_GT(right - left, w / 4) << where << ": no row plate at y " << y;
    // The plate's height at its right part, clear of any text.
    const int probe = right - w / 80;
    int top = y, bottom = y;
    while (IsPlate(picture.At(probe, top - 1)) || IsWhite(picture.At(probe, top - 1)))
        top--;
    while (IsPlate(picture.At(probe, bottom + 1)) || IsWhite(picture.At(probe, bottom + 1)))
        bottom++;
    ASSERT_GT(bottom - top, h / 40) << where;
    const int centre = (left + right) / 2, band = bottom - top;
    int valueInk = 0, outside = 0;
    for (int py = top - band / 2; py <= bottom + band / 2; py++)
        for (int px = centre; px < w; px++)
        {
            if (!IsWhite(picture.At(px, py)))
                continue;
            const bool onPlate = px <= right && py >= top && py <= bottom;
            valueInk += onPlate;
            outside += !onPlate;
        }
    EXPECT_GT(valueInk, band) << where << ": no value text on the row's value side";
    EXPECT_EQ(outside, 0) << where << ": value text past the row (plate x " << left << ".." << right << ")";
}

// The white arrow drawn inside the search box points left (-1) or right (+1): a tenth of its width in
// from the tip its head is still narrow, while at its tail the shaft has its full height.
int ArrowDirection(const Picture& picture, float x0, float x1, float y0, float y1)
{
    const int w = picture.width, h = picture.height;
    std::vector<int> columns;
    int first = w, last = -1;
    for (int x = 0; x < w; x++)
    {
        int column = 0;
        if (x >= (int)(x0 * (float)w) && x < (int)(x1 * (float)w))
            for (int y = (int)(y0 * (float)h); y < (int)(y1 * (float)h); y++)
                column += IsWhite(picture.At(x, y));
        columns.push_back(column);
        if (column > 0)
            first = std::min(first, x), last = std::max(last, x);
    }
    if (last - first < w / 100)
        return 0;
    const int inset = (last - first) / 10;
    const float nearLeft = (float)columns[first + inset], nearRight = (float)columns[last - inset];
    if (nearLeft < 0.75f * nearRight)
        return -1;
    if (nearRight < 0.75f * nearLeft)
        return 1;
    return 0;
}

TEST(FrontEndRunTests, AtEveryWindowSizeTheValuesStayInTheirRowsAndTheArrowsPointTheirWay)
{
    TempFolder temp;
    for (const int scale : {4, 2})
    {
        const std::string window = std::to_string(320 * scale) + "x" + std::to_string(180 * scale);
        SCOPED_TRACE(window);
        const std::string captures = temp.Join("walk" + window);
        const GamePlayerRun::Run run = Play(
            temp, {"-frames", kFrames, "-window", window, "-input", ScaledWalk(temp, scale), "-persistent",
                   temp.Join("persistent" + window), "-capture", captures, "-capture-every", "10"});
        ASSERT_EQ(run.status, 0) << run.log.substr(0, 4000);
        // Every screen of the walk is reached at this size too.
        for (const auto& screen : kScreens)
            EXPECT_TRUE(std::filesystem::exists(captures + "/" + screen[0])) << screen[1];
        // Control set-up, effects and options: the rows' middle lines as fractions of the height.
        const float rows[] = {0.2111f, 0.3167f, 0.4222f, 0.5278f, 0.6319f};
        Picture picture;
        for (const char* frame : {"frame_00340.png", "frame_00540.png"})
        {
            ASSERT_TRUE(ReadPNG(captures + "/" + frame, picture)) << frame;
            for (const float row : rows)
                ExpectValueInsideRow(picture, row, std::string(frame) + " row at " + std::to_string(row));
        }
        ASSERT_TRUE(ReadPNG(captures + "/frame_00480.png", picture));
        ExpectValueInsideRow(picture, rows[0], "effects level");
        // The music player: rewind points left, fast-forward right.
        ASSERT_TRUE(ReadPNG(captures + "/frame_01230.png", picture));
        EXPECT_EQ(ArrowDirection(picture, 0.15f, 0.49f, 0.37f, 0.45f), -1) << "rewind";
        EXPECT_EQ(ArrowDirection(picture, 0.51f, 0.85f, 0.37f, 0.45f), 1) << "fast-forward";
    }
}
} // namespace
} // namespace FrontEndRunTesting
