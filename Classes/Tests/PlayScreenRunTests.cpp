// Play's own screens through the player: the game's data, a save seeded in the game's own format and
// taps of an input file, checked by the pixels of the captures.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"

namespace PlayScreenRun
{
// The window is half the 1280 x 720 screen.
constexpr int32_t kScale = 2;

// A tap at a screen point, in window pixels.
std::string Tap(int32_t frame, int32_t x, int32_t y)
{
    return std::to_string(frame) + " mouse-down " + std::to_string(x / kScale) + " " +
           std::to_string(y / kScale) + "\n" + std::to_string(frame + 1) + " mouse-up " +
           std::to_string(x / kScale) + " " + std::to_string(y / kScale) + "\n";
}

// Runs the player on a save and an input until `frames`, capturing every 20th frame.
std::string RunWith(const TempFolder& temp, const std::string& save, const std::string& input, int32_t frames)
{
    const std::string persistent = temp.Join("persistent");
    const std::string captures = temp.Join("captures");
    EXPECT_EQ(system(("mkdir -p '" + persistent + "'").c_str()), 0);
    std::ofstream(persistent + "/progress.sav", std::ios::binary) << save;
    std::ofstream(temp.Join("run.input"), std::ios::binary) << input;
    const GamePlayerRun::Run run = GamePlayerRun::Play(
        temp.Join("run-out.txt"),
        {"-frames", std::to_string(frames), "-window", "640x360", "-persistent", persistent, "-input",
         temp.Join("run.input"), "-capture", captures, "-capture-every", "20"});
    EXPECT_EQ(run.status, 0) << run.log.substr(0, 4000);
    EXPECT_EQ(run.log.find("Exception"), std::string::npos) << run.log.substr(0, 4000);
    return captures;
}

bool ReadCapture(const std::string& folder, int32_t frame, Picture& picture)
{
    char name[32];
    snprintf(name, sizeof(name), "/frame_%05d.png", frame);
    return ReadPNG(folder + name, picture);
}

int32_t Luma(const uint8_t* p)
{
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
}

// The main menu's play, then the zone select's entry of the zone, then the checkpoint select's start.
std::string ToZoneIntro(int32_t entryX, int32_t entryY)
{
    return Tap(40, 640, 290) + Tap(100, entryX, entryY) + Tap(160, 640, 580);
}

// The second zone wears the red palette: its intro lines must stand out from their red plates.
TEST(PlayScreenRunTests, TheRedZonesIntroLinesStandOutFromTheirPlates)
{
    TempFolder temp;
    const std::string captures =
        RunWith(temp, "zoneWave1||101||I~~cameraZoom||0||I", ToZoneIntro(640, 257), 361);
    Picture intro;
    ASSERT_TRUE(ReadCapture(captures, 360, intro));

    // The plates: rows mostly of saturated red, in bands of neighbouring rows.
    struct Band
    {
        int32_t top, bottom;
    };
    std::vector<Band> bands;
    const auto isPlate = [](const uint8_t* p) { return p[0] >= 140 && p[1] <= 50 && p[2] <= 50; };
    for (int32_t y = 130; y < 300; y++)
    {
        int32_t plate = 0;
        for (int32_t x = 0; x < intro.width; x++)
            plate += isPlate(intro.At(x, y)) ? 1 : 0;
        if (plate < intro.width / 3)
            continue;
        if (!bands.empty() && bands.back().bottom == y - 1)
            bands.back().bottom = y;
        else
            bands.push_back({y, y});
    }
    ASSERT_EQ(bands.size(), 4u) << "the four intro lines' plates";
    for (const Band& band : bands)
    {
        SCOPED_TRACE("plate rows " + std::to_string(band.top) + " to " + std::to_string(band.bottom));
        int64_t plateLuma = 0, plateCount = 0;
        for (int32_t y = band.top; y <= band.bottom; y++)
            for (int32_t x = 0; x < intro.width; x++)
                if (isPlate(intro.At(x, y)))
                {
                    plateLuma += Luma(intro.At(x, y));
                    plateCount++;
                }
        const int32_t plate = (int32_t)(plateLuma / plateCount);
        // The text's ink: pixels a clear step brighter than the plate, inside the plate's rows.
        int32_t ink = 0;
        for (int32_t y = band.top; y <= band.bottom; y++)
            for (int32_t x = 0; x < intro.width; x++)
                ink += Luma(intro.At(x, y)) >= plate + 80 ? 1 : 0;
        EXPECT_GE(ink, 150) << "plate brightness " << plate;
    }
}

// A returning player who taps twice in the first wave gets the early waves' hint box, whose page
// ends with that hint's own line, "SWITCH SIDES TO DODGE", across most of the page.
TEST(PlayScreenRunTests, TheEarlyWavesHintBoxEndsWithItsOwnLine)
{
    TempFolder temp;
    const std::string input =
        ToZoneIntro(280, 257) + Tap(220, 640, 400) + Tap(400, 640, 40) + Tap(480, 840, 235);
    const std::string captures =
        RunWith(temp, "zoneWave0||11||I~~autoUpgrade||F||B~~cameraZoom||0||I", input, 561);
    Picture box;
    ASSERT_TRUE(ReadCapture(captures, 560, box));

    // The page's text: blue ink on the box's dark ground.
    const auto isInk = [](const uint8_t* p) { return p[2] >= 150 && p[0] <= 120; };
    // The last line stands below the five control lines and above the footer.
    int32_t left = box.width, right = -1, ink = 0;
    for (int32_t y = 290; y < 315; y++)
        for (int32_t x = 0; x < box.width; x++)
            if (isInk(box.At(x, y)))
            {
                left = std::min(left, x);
                right = std::max(right, x);
                ink++;
            }
    ASSERT_GE(ink, 300) << "no text where the hint's line stands";
    // 21 letters and spaces of a wide font span some 300 of the window's 640 pixels, centred.
    EXPECT_LT(left, 200);
    EXPECT_GT(right, 440);
    EXPECT_LT(left, box.width - right + 30);
    EXPECT_GT(left, box.width - right - 30);
}

// The whole-game input up to the first checkpoint's upgrade screen (its frames before 1400), then
// the screen's BUY POINTS and the point-pack menu's third price, 15 points for 600 credits.
std::string ToThePurchaseDialog()
{
    std::istringstream whole(
        GamePlayerRun::ReadFile(std::string(BuildPaths::kSourceDir) + "/Tests/Game/FullGame.input"));
    std::string input;
    for (std::string line; std::getline(whole, line);)
        if (!line.empty() && line[0] != '#' && std::stoi(line) < 1400)
            input += line + "\n";
    return input + Tap(1460, 640, 40) + Tap(1540, 840, 395);
}

struct DialogInk
{
    int32_t price = 0;     // light blue glyphs on the title panel's second line
    int32_t shortfall = 0; // pink glyphs on the line under the description
};

DialogInk InkOfDialog(const Picture& dialog)
{
    DialogInk ink;
    for (int32_t y = 78; y <= 94; y++)
        for (int32_t x = 160; x < 480; x++)
        {
            const uint8_t* p = dialog.At(x, y);
            ink.price += p[0] >= 25 && p[0] <= 80 && p[2] >= 240 ? 1 : 0;
        }
    for (int32_t y = 190; y <= 206; y++)
        for (int32_t x = 120; x < 520; x++)
        {
            const uint8_t* p = dialog.At(x, y);
            ink.shortfall += p[0] >= 200 && p[1] <= 100 && p[2] >= 200 ? 1 : 0;
        }
    return ink;
}

// The purchase dialog names the price under its title; with too few credits it says so on its own
// line. A new player has 1,000 credits at start, the poor one 50, and play to the checkpoint earns
// less than the 550 more the pack needs.
TEST(PlayScreenRunTests, ThePurchaseDialogShowsThePriceAndSaysWhenCreditsAreShort)
{
    const std::string input = ToThePurchaseDialog();
    Picture rich, poor;
    {
        TempFolder temp;
        ASSERT_TRUE(ReadCapture(RunWith(temp, "cameraZoom||0||I", input, 1641), 1640, rich));
    }
    {
        TempFolder temp;
        ASSERT_TRUE(ReadCapture(RunWith(temp, "cameraZoom||0||I~~currency||50||L", input, 1641), 1640, poor));
    }
    const DialogInk richInk = InkOfDialog(rich), poorInk = InkOfDialog(poor);
    // "600 CREDITS" in both, the same glyphs.
    EXPECT_GE(richInk.price, 150);
    EXPECT_EQ(poorInk.price, richInk.price);
    // "NOT ENOUGH CREDITS YET" only where the credits are short.
    EXPECT_LT(richInk.shortfall, 20);
    EXPECT_GE(poorInk.shortfall, 300);
}
} // namespace PlayScreenRun
