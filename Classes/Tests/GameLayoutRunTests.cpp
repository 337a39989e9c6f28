// The game's screens laid out through the player at 1280 x 720 and 640 x 360: the front-end walk, the
// first waves of the whole game and a hint page, each capture read for texts that run past their
// plates, sit on one another or lose their contrast. Places are fractions of the window.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"

namespace GameLayoutRunTesting
{
const std::string kSource = std::string(BuildPaths::kSourceDir);

// An input file of Tests/Game with every pointer position scaled `scale` times, written into temp.
std::string ScaledInput(const TempFolder& temp, const std::string& name, int scale)
{
    std::ifstream in(kSource + "/Tests/Game/" + name);
    const std::string text = GamePlayerRun::ScalePointerInput(in, scale);
    const std::string path = temp.Join(name + "." + std::to_string(scale));
    std::ofstream(path) << text;
    return path;
}

// The player on `input` for `frames` frames in `window`, on a save folder of temp (holding `save` when
// one is given), its captures every `every` frames into a folder of temp, which is returned.
std::string PlayCaptured(const TempFolder& temp, const std::string& name, const std::string& window,
                         const std::string& input, int frames, int every, const std::string& save = "")
{
    const std::string persistent = temp.Join(name + ".persistent");
    const std::string captures = temp.Join(name);
    EXPECT_EQ(system(("mkdir -p '" + persistent + "'").c_str()), 0);
    if (!save.empty())
        std::ofstream(persistent + "/progress.sav", std::ios::binary) << save;
    const GamePlayerRun::Run run =
        GamePlayerRun::Play(temp.Join(name + ".log"),
                            {"-frames", std::to_string(frames), "-window", window, "-persistent", persistent,
                             "-input", input, "-capture", captures, "-capture-every", std::to_string(every)});
    EXPECT_EQ(run.status, 0) << run.log.substr(0, 4000);
    return captures;
}

Picture Capture(const std::string& folder, int frame)
{
    char name[32];
    std::snprintf(name, sizeof(name), "/frame_%05d.png", frame);
    Picture picture;
    EXPECT_TRUE(ReadPNG(folder + name, picture)) << folder + name;
    return picture;
}

// --- Colours of the menu palette and of play ---

bool IsWhite(const uint8_t* p)
{
    return p != nullptr && p[0] > 190 && p[1] > 190 && p[2] > 190;
}
// The option plates, the notice's bar and the achievement list's progress bars: warm yellow.
bool IsYellow(const uint8_t* p)
{
    return p != nullptr && p[0] > 150 && p[1] > 110 && p[2] < 110 && p[0] > p[2] + 90;
}
// An option row's plate, yellow or glowing towards light blue after a change: bright, coloured (not
// the grey edge of a white letter nor the dark blue of the screen's lines), never white text.
bool IsPlate(const uint8_t* p)
{
    return p != nullptr && p[1] > 140 && std::max({p[0], p[1], p[2]}) > std::min({p[0], p[1], p[2]}) + 40 &&
           !IsWhite(p);
}
// The menu's red texts and tags.
bool IsRed(const uint8_t* p)
{
    return p != nullptr && p[0] > 180 && p[1] < 130 && p[2] < 130 && p[0] > p[1] + 90;
}
// The menu's blue buttons.
bool IsButtonBlue(const uint8_t* p)
{
    return p != nullptr && p[2] > 160 && p[0] < 110 && p[1] > 60 && p[1] < 150;
}
// Text at full white (the frame's silver edges stay below it).
bool IsBright(const uint8_t* p)
{
    return p != nullptr && p[0] > 235 && p[1] > 235 && p[2] > 235;
}
bool IsDark(const uint8_t* p)
{
    return p != nullptr && p[0] < 50 && p[1] < 50 && p[2] < 50;
}

int X(const Picture& picture, float fraction)
{
    return (int)(fraction * (float)picture.width);
}
int Y(const Picture& picture, float fraction)
{
    return (int)(fraction * (float)picture.height);
}

template <typename Test> int Count(const Picture& picture, float x0, float y0, float x1, float y1, Test test)
{
    int n = 0;
    for (int y = Y(picture, y0); y < Y(picture, y1); y++)
        for (int x = X(picture, x0); x < X(picture, x1); x++)
            n += test(picture.At(x, y)) ? 1 : 0;
    return n;
}

// --- The front end ---

// One option row on its plate's middle line at the height fraction `rowY`: its label stands left of
// the plate with a clear gap, every letter on the screen; nothing white at the plate's left end.
void ExpectLabelBesideItsPlate(const Picture& picture, float rowY, const std::string& where)
{
    const int w = picture.width, y = Y(picture, rowY);
    int left = w, right = -1;
    for (int x = X(picture, 0.45f); x < w; x++)
        if (IsPlate(picture.At(x, y)))
            left = std::min(left, x), right = std::max(right, x);
    ASSERT_GT(right - left, w / 4) << where << ": no row plate at y " << y;
    const int band = picture.height / 40;
    int label = 0, touching = 0, leftmost = w;
    for (int py = y - band; py <= y + band; py++)
        for (int px = 0; px < left + w / 80; px++)
        {
            if (!IsWhite(picture.At(px, py)))
                continue;
            if (px < left - w / 160)
                label++, leftmost = std::min(leftmost, px);
            else
                touching++;
        }
    EXPECT_GT(label, band) << where << ": no label left of the plate";
    EXPECT_EQ(touching, 0) << where << ": label text at or on the plate's left end (plate from x " << left
                           << ")";
    EXPECT_GT(leftmost, w / 10) << where << ": label runs off towards the screen's edge";
}

// The links and music rows' plates end above the heading line "DEEP SPACE ARCADE".
void ExpectTopRowsAboveTheHeading(const Picture& picture, const std::string& where)
{
    int headingTop = picture.height;
    for (int y = Y(picture, 0.1f); y < Y(picture, 0.35f) && headingTop == picture.height; y++)
        for (int x = X(picture, 0.15f); x < X(picture, 0.85f); x++)
            if (IsRed(picture.At(x, y)))
            {
                headingTop = y;
                break;
            }
    ASSERT_LT(headingTop, Y(picture, 0.35f)) << where << ": no heading";
    for (const float x0 : {0.08f, 0.64f})
    {
        int plateBottom = -1;
        for (int y = 0; y < Y(picture, 0.3f); y++)
            for (int x = X(picture, x0); x < X(picture, x0 + 0.28f); x++)
                if (IsButtonBlue(picture.At(x, y)))
                    plateBottom = std::max(plateBottom, y);
        ASSERT_GE(plateBottom, 0) << where << ": no top row plate at x " << x0;
        EXPECT_LT(plateBottom, headingTop)
            << where << ": the top row's plate at x " << x0 << " reaches the heading";
    }
}

// A screen title's white letters touch no yellow of the currency notice above them.
void ExpectTitleClearOfTheNotice(const Picture& picture, const std::string& where)
{
    ASSERT_GT(Count(picture, 0.3f, 0.0f, 0.7f, 0.08f, IsYellow), picture.width / 4) << where << ": no notice";
    int title = 0, touched = 0;
    for (int y = Y(picture, 0.08f); y < Y(picture, 0.13f); y++)
        for (int x = X(picture, 0.3f); x < X(picture, 0.7f); x++)
        {
            if (!IsWhite(picture.At(x, y)))
                continue;
            title++;
            bool near = false;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++)
                    near = near || IsYellow(picture.At(x + dx, y + dy));
            touched += near ? 1 : 0;
        }
    EXPECT_GT(title, picture.width / 8) << where << ": no title text";
    EXPECT_EQ(touched, 0) << where << ": title letters under the notice";
}

// A dark gap between two neighbouring cards somewhere in [x0, x1] about the line at yFrac: a column
// that is mostly dark there (the screen's thin lines may cross it).
bool GapBetween(const Picture& picture, float yFrac, float x0, float x1)
{
    const int y = Y(picture, yFrac), band = picture.height / 40;
    for (int x = X(picture, x0); x < X(picture, x1); x++)
    {
        int dark = 0;
        for (int py = y - band; py <= y + band; py++)
            dark += IsDark(picture.At(x, py)) ? 1 : 0;
        if (4 * dark >= 3 * (2 * band + 1))
            return true;
    }
    return false;
}

// The achievement list of a new player: every row locked, its name past its progress bar's end (no
// red letters on the bar's right quarter); the scores button clear of the back button, its label on
// its plate's straight part.
void ExpectAchievementListClear(const Picture& picture, const std::string& where)
{
    int rows = 0, onBar = 0;
    for (int y = Y(picture, 0.12f); y < Y(picture, 0.82f); y++)
    {
        int barLeft = picture.width, barRight = -1;
        for (int x = 0; x < X(picture, 0.5f); x++)
            if (IsYellow(picture.At(x, y)))
                barLeft = std::min(barLeft, x), barRight = std::max(barRight, x);
        if (barRight - barLeft < picture.width / 8)
            continue;
        rows++;
        for (int x = barRight - (barRight - barLeft) / 4; x <= barRight; x++)
            onBar += IsRed(picture.At(x, y)) ? 1 : 0;
    }
    EXPECT_GT(rows, picture.height / 4) << where << ": no progress bars";
    EXPECT_EQ(onBar, 0) << where << ": achievement names on their progress bars";

    // The buttons' row above the frame's bright edge: a dark gap between the two plates, and the
    // label on the scores plate's straight part, clear of its rounded ends.
    EXPECT_TRUE(GapBetween(picture, 0.885f, 0.25f, 0.40f))
        << where << ": the scores button's plate reaches the back button's";
    const float top = 0.87f, bottom = 0.905f;
    int plateLeft = picture.width, plateRight = -1;
    for (int y = Y(picture, top); y < Y(picture, bottom); y++)
        for (int x = 0; x < X(picture, 0.4f); x++)
            if (IsYellow(picture.At(x, y)))
                plateLeft = std::min(plateLeft, x), plateRight = std::max(plateRight, x);
    ASSERT_GT(plateRight - plateLeft, picture.width / 20) << where << ": no scores button";
    const int margin = (plateRight - plateLeft) / 10;
    int label = 0, off = 0;
    for (int y = Y(picture, top); y < Y(picture, bottom); y++)
        for (int x = 0; x < X(picture, 0.4f); x++)
            if (IsBright(picture.At(x, y)))
            {
                const bool on = x > plateLeft + margin && x < plateRight - margin;
                label += on ? 1 : 0;
                off += on ? 0 : 1;
            }
    EXPECT_GT(label, 10) << where << ": no label on the scores button";
    EXPECT_EQ(off, 0) << where << ": the scores button's label reaches its plate's ends";
}

// Relative luminance of a pixel, 0 to 1, from its sRGB channels.
double Luminance(const uint8_t* p)
{
    double sum = 0.0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; c++)
    {
        const double v = p[c] / 255.0;
        sum += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
}

// The contrast of a text on its plate in a box mostly covered by the plate: the lightest pixel (the
// text's) against the box's middle luminance (the plate's), as (lighter + 0.05) / (darker + 0.05).
double TextContrast(const Picture& picture, float x0, float y0, float x1, float y1)
{
    std::vector<double> box;
    double lightest = 0.0;
    for (int y = Y(picture, y0); y < Y(picture, y1); y++)
        for (int x = X(picture, x0); x < X(picture, x1); x++)
        {
            const double l = Luminance(picture.At(x, y));
            box.push_back(l);
            lightest = std::max(lightest, l);
        }
    if (box.empty())
        return 0.0;
    std::nth_element(box.begin(), box.begin() + box.size() / 2, box.end());
    return (lightest + 0.05) / (box[box.size() / 2] + 0.05);
}

// The music player's "NOW PLAYING" (red letters) ends a clear gap above the blue plate of the track's
// title, at least 3 rows of the 720-high window and one more.
void ExpectCaptionAboveTheTitlePlate(const Picture& picture, const std::string& where)
{
    int top = -1;
    for (int y = Y(picture, 0.2f); y < Y(picture, 0.35f) && top < 0; y++)
    {
        int blue = 0;
        for (int x = X(picture, 0.4f); x < X(picture, 0.6f); x++)
            blue += IsButtonBlue(picture.At(x, y)) ? 1 : 0;
        if (blue >= picture.width / 8)
            top = y;
    }
    ASSERT_GE(top, 0) << where << ": no title plate";
    int bottom = -1;
    for (int y = Y(picture, 0.2f); y < top; y++)
        for (int x = X(picture, 0.4f); x < X(picture, 0.6f); x++)
            if (IsRed(picture.At(x, y)))
                bottom = y;
    ASSERT_GE(bottom, 0) << where << ": no caption above the title";
    EXPECT_GE(top - bottom, 3 * picture.height / 360 + 1)
        << where << ": the caption (to row " << bottom << ") reaches its plate (from row " << top << ")";
}

// The zone select's cards (red palette): a dark gap between neighbours, and a locked card's text
// reading against its dark plate.
void ExpectZoneCardsApart(const Picture& picture, bool hard, const std::string& where)
{
    EXPECT_TRUE(GapBetween(picture, 0.347f, 0.33f, 0.40f)) << where << ": zone cards 1 and 2 overlap";
    EXPECT_TRUE(GapBetween(picture, 0.347f, 0.60f, 0.67f)) << where << ": zone cards 2 and 3 overlap";
    EXPECT_TRUE(GapBetween(picture, 0.62f, 0.45f, 0.55f)) << where << ": zone cards 4 and 5 overlap";
    // The third card, locked on both pages: its name and number, large, at a contrast of 3 or more.
    EXPECT_GE(TextContrast(picture, 0.68f, 0.28f, 0.82f, 0.42f), 3.0)
        << where << (hard ? " (hard page)" : "") << ": a locked card's text does not stand out";
}

// The extra stage's page (red palette): the caption on the first upgrade's bar, small text, reads
// against the bar at a contrast of 4.5 or more.
void ExpectExtraStageCaptionReadable(const Picture& picture, const std::string& where)
{
    EXPECT_GE(TextContrast(picture, 0.30f, 0.16f, 0.46f, 0.182f), 4.5)
        << where << ": the caption on its bar is hard to read";
}

TEST(GameLayoutRun, TheFrontEndsTextsFitTheirPlatesAndStayApartAtBothSizes)
{
    TempFolder temp;
    for (const int scale : {4, 2})
    {
        const std::string window = std::to_string(320 * scale) + "x" + std::to_string(180 * scale);
        SCOPED_TRACE(window);
        const std::string captures = PlayCaptured(temp, "walk" + window, window,
                                                  ScaledInput(temp, "FrontEndWalk.input", scale), 2260, 30);
        // Control set-up, options and effects: every row's label beside its plate.
        const float rows[] = {0.2111f, 0.3167f, 0.4222f, 0.5278f, 0.6319f};
        for (const int frame : {300, 540})
            for (const float row : rows)
                ExpectLabelBesideItsPlate(Capture(captures, frame), row,
                                          "frame " + std::to_string(frame) + " row " + std::to_string(row));
        ExpectLabelBesideItsPlate(Capture(captures, 480), rows[0], "effects level");
        ExpectCaptionAboveTheTitlePlate(Capture(captures, 1110), "music player");
        // The main menu, back from the music player.
        ExpectTopRowsAboveTheHeading(Capture(captures, 1320), "main menu");
        // The options with the start's currency notice, and the store with the one of its opening.
        ExpectTitleClearOfTheNotice(Capture(captures, 150), "options");
        ExpectTitleClearOfTheNotice(Capture(captures, 630), "store");
        ExpectAchievementListClear(Capture(captures, 1380), "achievement list");
        ExpectExtraStageCaptionReadable(Capture(captures, 1740), "extra stage 2");
        ExpectZoneCardsApart(Capture(captures, 1890), false, "zone select");
        ExpectZoneCardsApart(Capture(captures, 1980), true, "zone select");
        // The checkpoint select: its three checkpoint cards and its three difficulty cards apart.
        const Picture checkpoints = Capture(captures, 2250);
        EXPECT_TRUE(GapBetween(checkpoints, 0.264f, 0.35f, 0.42f)) << "checkpoint cards 1 and 2";
        EXPECT_TRUE(GapBetween(checkpoints, 0.264f, 0.58f, 0.65f)) << "checkpoint cards 2 and 3";
        EXPECT_TRUE(GapBetween(checkpoints, 0.472f, 0.32f, 0.40f)) << "difficulty cards 1 and 2";
        EXPECT_TRUE(GapBetween(checkpoints, 0.472f, 0.60f, 0.68f)) << "difficulty cards 2 and 3";
    }
}

// --- Play ---

// The run summary's faint score in the middle of the playfield: dark blue ink.
bool IsSummaryInk(const uint8_t* p)
{
    return p[0] <= 60 && p[1] <= 80 && p[2] >= 70 && p[2] <= 200;
}

// The credits popup of a cleared wave at the top of the playfield: its caption's blue letters end a
// clear gap above the popup's magenta plate.
void ExpectPopupCaptionAboveItsPlate(const Picture& picture, int scale)
{
    const auto plate = [](const uint8_t* p) { return p[0] > 150 && p[2] > 150 && p[1] < 120; };
    const auto letter = [](const uint8_t* p) { return p[2] > 180 && p[0] < 80 && p[1] < 80; };
    const auto inRow = [&picture](int y, float x0, float x1, auto test)
    {
        int n = 0;
        for (int x = X(picture, x0); x < X(picture, x1); x++)
            n += test(picture.At(x, y)) ? 1 : 0;
        return n;
    };
    int top = -1;
    for (int y = Y(picture, 0.03f); y < Y(picture, 0.2f) && top < 0; y++)
        if (inRow(y, 0.3f, 0.7f, plate) >= picture.width / 8)
            top = y;
    ASSERT_GE(top, 0) << "no popup plate";
    int bottom = -1;
    for (int y = Y(picture, 0.03f); y <= top; y++)
        if (inRow(y, 0.38f, 0.58f, letter) >= 3)
            bottom = y;
    ASSERT_GE(bottom, 0) << "no caption over the popup";
    EXPECT_GE(top - bottom, 2 * scale + 1) << "the popup's caption reaches its plate (caption to row "
                                           << bottom << ", plate from row " << top << ")";
}

// The first wave cleared in the whole game: while its tally (the next wave's banner and the two bonus
// lines) stands over the playfield or fades out, the run summary under it is gone, so no text shows
// through; the credits popup of the second wave's clearing keeps its caption off its plate.
TEST(GameLayoutRun, AClearedWavesTallyStandsAloneOverThePlayfield)
{
    TempFolder temp;
    for (const int scale : {2, 1})
    {
        const std::string window = std::to_string(640 * scale) + "x" + std::to_string(360 * scale);
        SCOPED_TRACE(window);
        const std::string captures =
            PlayCaptured(temp, "game" + window, window, ScaledInput(temp, "FullGame.input", scale), 660, 10);
        const auto summary = [&](int frame)
        { return Count(Capture(captures, frame), 0.42f, 0.422f, 0.58f, 0.489f, IsSummaryInk); };
        // The first wave runs with the summary's score showing.
        EXPECT_GE(summary(450), 150 * scale * scale) << "the run summary while the wave runs";
        for (const int frame : {480, 490, 500, 510})
            EXPECT_LE(summary(frame), 30 * scale * scale)
                << "the run summary under the tally at frame " << frame;
        // The tally fading out at frame 600: the summary's score, even faint, comes back
        // only once the tally is gone.
        const auto faint = [](const uint8_t* p)
        { return p[0] <= 10 && p[1] <= 10 && p[2] >= 25 && p[2] <= 200; };
        EXPECT_LE(Count(Capture(captures, 600), 0.35f, 0.43f, 0.65f, 0.49f, faint), 30 * scale * scale)
            << "the run summary back under the fading tally";
        ExpectPopupCaptionAboveItsPlate(Capture(captures, 660), scale);
    }
}

// The whole game's upgrade screen at the first checkpoint, in the first zone's blue palette: the
// upgrades' names (LIVES in the left column, SPREAD in the right) read against their bars.
TEST(GameLayoutRun, TheUpgradeScreensNamesReadOnTheirBars)
{
    TempFolder temp;
    for (const int scale : {2, 1})
    {
        const std::string window = std::to_string(640 * scale) + "x" + std::to_string(360 * scale);
        SCOPED_TRACE(window);
        const std::string captures = PlayCaptured(temp, "game" + window, window,
                                                  ScaledInput(temp, "FullGame.input", scale), 1440, 1440);
        const Picture screen = Capture(captures, 1440);
        EXPECT_GE(TextContrast(screen, 0.34f, 0.165f, 0.42f, 0.19f), 3.0) << "the LIVES name on its bar";
        EXPECT_GE(TextContrast(screen, 0.54f, 0.15f, 0.66f, 0.175f), 3.0) << "the SPREAD name on its bar";
    }
}

// The whole game's checkpoint page in the first zone's blue palette, the camera still tilted: the
// locked third checkpoint card's text reads against its plate, and the chosen cards' second lines
// against their glow.
TEST(GameLayoutRun, ALockedCardsTextReadsInTheFirstZonesPalette)
{
    TempFolder temp;
    for (const int scale : {2, 1})
    {
        const std::string window = std::to_string(640 * scale) + "x" + std::to_string(360 * scale);
        SCOPED_TRACE(window);
        const std::string captures =
            PlayCaptured(temp, "game" + window, window, ScaledInput(temp, "FullGame.input", scale), 180, 180);
        const Picture page = Capture(captures, 180);
        EXPECT_GE(TextContrast(page, 0.63f, 0.17f, 0.83f, 0.30f), 3.0)
            << "the locked checkpoint card's text on its plate";
        // The chosen cards glow, pulsing up to the mid tone: the first checkpoint's second lines and
        // the normal difficulty's stand out from it (in the mid tone they read at about 1.1).
        EXPECT_GE(TextContrast(page, 0.21f, 0.30f, 0.32f, 0.345f), 2.5)
            << "the chosen checkpoint card's second lines on its glow";
        EXPECT_GE(TextContrast(page, 0.17f, 0.507f, 0.27f, 0.539f), 2.5)
            << "the chosen difficulty card's second line on its glow";
    }
}

// The start hint's page in the first zone's palette: its texts blue, its hands pink.
bool IsHintText(const uint8_t* p)
{
    return p[2] >= 220 && p[0] >= 15 && p[0] < 80 && p[1] >= 15 && p[1] < 80;
}
bool IsHand(const uint8_t* p)
{
    return p[0] > 180 && p[1] < 140 && p[2] > 80;
}

// The first rows with hand-pink pixels across the page's middle, from the top down: the swipe
// page's heading (pink letters), then, after a row without, its upper hand.
int FirstPinkRunHeight(const Picture& page)
{
    int first = -1;
    for (int y = Y(page, 0.08f); y < Y(page, 0.45f); y++)
    {
        bool pink = false;
        for (int x = X(page, 0.3f); x < X(page, 0.75f) && !pink; x++)
            pink = IsHand(page.At(x, y));
        if (pink && first < 0)
            first = y;
        if (!pink && first >= 0)
            return y - first;
    }
    return first < 0 ? 0 : Y(page, 0.45f) - first;
}

// The whole game's hints while they stand. The start hint: below its FIRE heading (whose pink letters
// sit on a blue plate), no pixel of a hand touches a letter of the lines or of the swipe figure's
// word. The swipe page: its heading's pink rows end before its upper hand's begin.
TEST(GameLayoutRun, TheHintsHandsStayOffTheirTexts)
{
    TempFolder temp;
    for (const int scale : {2, 1})
    {
        const std::string window = std::to_string(640 * scale) + "x" + std::to_string(360 * scale);
        SCOPED_TRACE(window);
        const std::string captures =
            PlayCaptured(temp, "game" + window, window, ScaledInput(temp, "FullGame.input", scale), 980, 10);
        for (int frame = 290; frame <= 340; frame += 10)
        {
            const Picture page = Capture(captures, frame);
            int touching = 0;
            for (int y = Y(page, 0.54f); y < page.height - scale; y++)
                for (int x = scale; x < page.width - scale; x++)
                {
                    if (!IsHand(page.At(x, y)))
                        continue;
                    bool near = false;
                    for (int dy = -scale; dy <= scale && !near; dy++)
                        for (int dx = -scale; dx <= scale && !near; dx++)
                            near = IsHintText(page.At(x + dx, y + dy));
                    touching += near ? 1 : 0;
                }
            EXPECT_EQ(touching, 0) << "a hand on the start hint's text at frame " << frame;
        }
        for (int frame = 950; frame <= 980; frame += 10)
        {
            const Picture page = Capture(captures, frame);
            const int heading = FirstPinkRunHeight(page);
            EXPECT_GT(heading, 0) << "no swipe page heading at frame " << frame;
            EXPECT_LE(heading, Y(page, 0.09f))
                << "the swipe page's upper hand reaches its heading at frame " << frame;
        }
    }
}

// Play from a save one wave in, auto spending on: the menu's play, zone 1, start, the zone intro's tap
// and the start hint's box; then Tab clears wave after wave, with taps on the hint boxes that open,
// until wave 13 opens the power-up hint, which stays.
std::string ToThePowerUpHint()
{
    auto tap = [](int frame, int x, int y)
    {
        const std::string at = " " + std::to_string(x / 2) + " " + std::to_string(y / 2) + "\n";
        return std::to_string(frame) + " mouse-down" + at + std::to_string(frame + 1) + " mouse-up" + at;
    };
    std::string input =
        tap(40, 640, 290) + tap(100, 280, 257) + tap(200, 640, 580) + tap(260, 640, 400) + tap(330, 640, 660);
    for (int i = 0, frame = 360; i < 60; i++, frame += 40)
    {
        input += std::to_string(frame) + " key-down Tab\n" + std::to_string(frame + 1) + " key-up Tab\n";
        if (i % 3 == 2 && frame < 2400)
            input += tap(frame + 20, 640, 660);
    }
    return input;
}

// The power-up hint's page: its three rows of ship icons end above the line under them.
TEST(GameLayoutRun, ThePowerUpHintsIconsStayAboveItsLines)
{
    TempFolder temp;
    const std::string input = temp.Join("power-up.input");
    std::ofstream(input) << ToThePowerUpHint();
    const std::string captures = PlayCaptured(temp, "hint", "640x360", input, 2800, 2800,
                                              "zoneWave0||1||I~~autoUpgrade||T||B~~cameraZoom||0||I");
    const Picture page = Capture(captures, 2800);
    const auto ship = [](const uint8_t* p) { return p[2] > 150 && p[0] > 80; };
    const auto line = [](const uint8_t* p) { return p[2] > 150 && p[0] < 70 && p[1] < 70; };
    int shipBottom = -1, lineTop = page.height;
    for (int y = Y(page, 0.5f); y < Y(page, 0.8f); y++)
    {
        for (int x = X(page, 0.15f); x < X(page, 0.45f); x++)
            if (ship(page.At(x, y)))
                shipBottom = std::max(shipBottom, y);
        int ink = 0;
        for (int x = X(page, 0.2f); x < X(page, 0.8f); x++)
            ink += line(page.At(x, y)) ? 1 : 0;
        if (ink >= 5 && y > Y(page, 0.6f))
            lineTop = std::min(lineTop, y);
    }
    ASSERT_GE(shipBottom, 0) << "no ship icons on the page";
    ASSERT_LT(lineTop, page.height) << "no line under the icons";
    EXPECT_LT(shipBottom + 1, lineTop) << "the last row of icons reaches the line under it";
}
} // namespace GameLayoutRunTesting
