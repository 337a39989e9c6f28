// Checks one run of the whole game (Tests/Game/FullGame.input): the save file read as the game's save
// store writes it, a capture of a running wave and the last capture, the game-over screen, the game
// service's file and the mix.
//   vexel-fullgamecheck <captures> <progress.sav> <running capture> <last capture> <wave> <score>
//                       <GameService.txt> <mix.wav> <frames run>
// Places are playfield places (1280 x 720) scaled onto the capture; the boxes allow for the sway of
// the perspective view.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Game/Core/AchievementIds.h"
#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/Picture.h"

namespace
{
int failures = 0;

void Expect(bool ok, const std::string& what)
{
    if (!ok)
    {
        failures += 1;
        std::printf("FAIL: %s\n", what.c_str());
    }
    else
        std::printf("ok: %s\n", what.c_str());
}

std::vector<std::string> Split(const std::string& text, const std::string& at)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t found; (found = text.find(at, from)) != std::string::npos; from = found + at.size())
        pieces.push_back(text.substr(from, found - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

struct Entry
{
    std::string value;
    std::string tag;
};

// The store's format: records "key||value||tag" joined by "~~", keys escaped.
bool ReadSave(const std::string& path, std::map<std::string, Entry>& table)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file)
        return false;
    for (const std::string& record : Split(text.str(), "~~"))
    {
        const std::vector<std::string> fields = Split(record, "||");
        if (fields.size() != 3)
            return false;
        const std::string key = ReplaceAll(ReplaceAll(fields[0], "%7C%7C", "||"), "%7E%7E", "~~");
        if (!table.emplace(key, Entry{fields[1], fields[2]}).second)
            return false;
    }
    return true;
}

struct Box
{
    float x, y, halfWidth, halfHeight;
};

// Pixels in a playfield box that pass the test.
template <typename Test> int Count(const Picture& picture, Box box, Test test)
{
    const float sx = picture.width / 1280.0f;
    const float sy = picture.height / 720.0f;
    int n = 0;
    for (int y = (int)((box.y - box.halfHeight) * sy); y < (int)((box.y + box.halfHeight) * sy); y++)
        for (int x = (int)((box.x - box.halfWidth) * sx); x < (int)((box.x + box.halfWidth) * sx); x++)
            if (const uint8_t* p = picture.At(x, y))
                n += test(p[0], p[1], p[2]) ? 1 : 0;
    return n;
}

// The leftmost and rightmost columns in a playfield box holding a pixel that passes the test, in
// capture pixels; first > last when none does.
template <typename Test> std::pair<int, int> Extent(const Picture& picture, Box box, Test test)
{
    const float sx = picture.width / 1280.0f;
    const float sy = picture.height / 720.0f;
    int first = picture.width, last = -1;
    for (int y = (int)((box.y - box.halfHeight) * sy); y < (int)((box.y + box.halfHeight) * sy); y++)
        for (int x = (int)((box.x - box.halfWidth) * sx); x < (int)((box.x + box.halfWidth) * sx); x++)
            if (const uint8_t* p = picture.At(x, y); p != nullptr && test(p[0], p[1], p[2]))
                first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

// Menu text is drawn in the palette's pink; button panels in its deep blue.
bool MenuText(int r, int g, int b)
{
    return r > 200 && b > 200 && g < 180;
}
bool ButtonPanel(int r, int g, int b)
{
    return b > 150 && r < 60 && g < 60;
}
// The game-over captions over and under the score plates, in the palette's light blue; the plates'
// edge lines in its pure blue.
bool CaptionText(int r, int g, int b)
{
    return b >= 230 && r >= 15 && r < 80 && g >= 15 && g < 80;
}
bool PlateEdge(int r, int, int b)
{
    return b >= 200 && r < 15;
}
// The ship's wing edges.
bool ShipWing(int r, int g, int b)
{
    return r > 150 && g > 60 && g < 170 && b > 60 && b < 150 && r > g + 40;
}
// The play HUD's numbers and captions, in the palette's light blue.
bool HudText(int r, int, int b)
{
    return b > 120 && b > r + 60;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 10)
    {
        std::fprintf(stderr, "usage: vexel-fullgamecheck <captures> <progress.sav> <running capture> "
                             "<last capture> <wave> <score> <GameService.txt> <mix.wav> <frames run>\n");
        return 2;
    }
    const std::string captures = argv[1];
    const int wave = std::atoi(argv[5]);
    const std::string score = argv[6];

    // The save: 144 records, zone 0's records are the lost game's.
    std::map<std::string, Entry> save;
    Expect(ReadSave(argv[2], save), "the save file reads as records of three fields with distinct keys");
    Expect(save.size() == 144, "the save file holds 144 entries (" + std::to_string(save.size()) + ")");
    const Entry reached = save["zoneWave0"];
    const Entry best = save["zoneBest0"];
    const Entry total = save["bestTotalNormal"];
    Expect(reached.tag == "I" && reached.value == std::to_string(wave),
           "zone 0's best normal wave is the wave the ship was lost on: " + reached.value);
    Expect(best.tag == "L" && best.value == score && std::atoll(score.c_str()) > 0,
           "zone 0's best normal score is the game's score: " + best.value);
    // The game started at wave 1, so its run score is its zone score.
    Expect(total.tag == "L" && total.value == best.value,
           "the best normal total is the run score: " + total.value);

    // A running wave: the ship parked at the left end of the bottom line, the HUD score panel in the middle.
    Picture running;
    Expect(ReadPNG(captures + "/" + argv[3], running), std::string("the running capture reads: ") + argv[3]);
    if (running.width > 0)
    {
        const int left = Count(running, {170.0f, 525.0f, 170.0f, 35.0f}, ShipWing);
        const int right = Count(running, {1110.0f, 525.0f, 170.0f, 35.0f}, ShipWing);
        Expect(left >= 8 && right * 4 < left,
               "the ship is drawn at the left end of its line, not at the right (" + std::to_string(left) +
                   " / " + std::to_string(right) + ")");
        const int hud = Count(running, {640.0f, 345.0f, 120.0f, 40.0f}, HudText);
        Expect(hud >= 20, "the HUD score panel shows (" + std::to_string(hud) + ")");
    }

    // The last capture: the game-over title and its three rows, nothing between the rows.
    Picture last;
    Expect(ReadPNG(captures + "/" + argv[4], last), std::string("the last capture reads: ") + argv[4]);
    if (last.width > 0)
    {
        Expect(Count(last, {640.0f, 60.0f, 200.0f, 18.0f}, MenuText) >= 30, "the game-over title");
        const float rows[3] = {410.0f, 530.0f, 650.0f};
        for (int i = 0; i < 3; i++)
        {
            Expect(Count(last, {640.0f, rows[i], 240.0f, 24.0f}, MenuText) >= 30,
                   "row " + std::to_string(i) + "'s text at y " + std::to_string((int)rows[i]));
            Expect(Count(last, {640.0f, rows[i], 300.0f, 30.0f}, ButtonPanel) >= 100,
                   "row " + std::to_string(i) + "'s button at y " + std::to_string((int)rows[i]));
            // The row's text stays on its button: no letter past the plate's ends.
            const std::pair<int, int> text = Extent(last, {640.0f, rows[i], 640.0f, 24.0f}, MenuText);
            const std::pair<int, int> plate = Extent(last, {640.0f, rows[i], 640.0f, 24.0f}, ButtonPanel);
            Expect(text.first > plate.first && text.second < plate.second,
                   "row " + std::to_string(i) + "'s text (x " + std::to_string(text.first) + " to " +
                       std::to_string(text.second) + ") on its button (x " + std::to_string(plate.first) +
                       " to " + std::to_string(plate.second) + ")");
        }
        // The run score's plate and the zone score's banner: between each caption and a plate's edge a
        // row of neither, from the run score's best line down to the zone score's caption.
        int touching = 0;
        char before = ' ';
        const float sy = last.height / 720.0f;
        for (int y = (int)(190.0f * sy); y < (int)(300.0f * sy); y++)
        {
            const float py = (float)y / sy;
            const Box row = {620.0f, py + 0.5f / sy, 140.0f, 0.5f / sy};
            const bool caption = Count(last, row, CaptionText) >= 3;
            const bool edge = Count(last, row, PlateEdge) >= 10;
            const char kind = caption ? (edge ? 'b' : 'c') : (edge ? 'e' : ' ');
            touching +=
                kind == 'b' || (kind == 'c' && before == 'e') || (kind == 'e' && before == 'c') ? 1 : 0;
            before = kind;
        }
        Expect(touching == 0, "the game-over captions keep clear of their plates' edges (" +
                                  std::to_string(touching) + " rows touching)");
        for (float gap : {470.0f, 590.0f})
            Expect(Count(last, {640.0f, gap, 200.0f, 6.0f}, MenuText) +
                           Count(last, {640.0f, gap, 200.0f, 6.0f}, ButtonPanel) ==
                       0,
                   "no text or button between the rows at y " + std::to_string((int)gap));
    }
    // The game service of a fresh folder keeps what the game reported: its best total on the normal
    // total's board, the zone records' sum on the normal zone board and nothing on the hard ones, and
    // exactly the achievements the save holds unlocked. Each board has a title of its own.
    std::ifstream serviceFile(argv[7], std::ios::binary);
    Expect(serviceFile.good(), std::string("the game service wrote its file: ") + argv[7]);
    std::map<std::string, std::string> scores, boardTitles;
    std::vector<std::string> achieved;
    for (std::string line; std::getline(serviceFile, line);)
    {
        const std::vector<std::string> fields = Split(line, "\t");
        if (fields[0] == "score" && fields.size() == 5)
            scores[fields[1]] = fields[3];
        else if (fields[0] == "achievement" && fields.size() == 4 && std::atof(fields[2].c_str()) >= 100.0)
            achieved.push_back(fields[1]);
        else if (fields[0] == "leaderboard" && fields.size() == 3)
            boardTitles[fields[1]] = fields[2];
    }
    Expect(scores["vexel.best.normal"] == total.value,
           "the service keeps the best total on the normal total's board: " + scores["vexel.best.normal"]);
    long long zoneSum = 0;
    for (int zone = 0; zone < 6; zone++)
        zoneSum += std::atoll(save["zoneBest" + std::to_string(zone)].value.c_str());
    Expect(scores["vexel.zonesum.normal"] == std::to_string(zoneSum),
           "the normal zone records' sum is on the normal zone board: " + scores["vexel.zonesum.normal"]);
    Expect(scores.count("vexel.best.hard") == 0 && scores.count("vexel.zonesum.hard") == 0,
           "nothing on the hard boards after a normal game");
    Expect(boardTitles.size() == 7, "seven boards (" + std::to_string(boardTitles.size()) + ")");
    for (const auto& [board, title] : boardTitles)
        Expect(!title.empty() && title != board, "board " + board + " has a title of its own: " + title);
    const char* const ids[] = {
#define VEXEL_CHECK_ID(name) #name,
        VEXEL_GAME_ACHIEVEMENTS(VEXEL_CHECK_ID)
#undef VEXEL_CHECK_ID
    };
    std::vector<std::string> unlocked;
    for (size_t i = 0; i < sizeof(ids) / sizeof(ids[0]); i++)
        if (save["achUnlocked" + std::to_string(i)].value == "T")
            unlocked.push_back(ids[i]);
    std::sort(achieved.begin(), achieved.end());
    std::sort(unlocked.begin(), unlocked.end());
    Expect(achieved == unlocked, "the service holds the " + std::to_string(unlocked.size()) +
                                     " achievements the save has unlocked (it holds " +
                                     std::to_string(achieved.size()) + ")");

    // The mix holds each frame's samples, from the first; it never reaches full scale, where the output
    // would clip.
    PcmWav mix;
    Expect(ReadPcmWav(argv[8], mix) && mix.Frames() > 0, std::string("the mix reads: ") + argv[8]);
    const size_t frames = (size_t)std::atoll(argv[9]);
    Expect(mix.Frames() == frames * (size_t)mix.rate / 60u,
           "the mix holds " + std::to_string(frames) + " frames of sound (" + std::to_string(mix.Frames()) +
               " samples at " + std::to_string(mix.rate) + ")");
    size_t full = 0;
    float peak = 0.0f;
    double sum = 0.0;
    for (float sample : mix.samples)
    {
        full += std::fabs(sample) * 32768.0f >= 32767.0f ? 1 : 0;
        peak = std::max(peak, std::fabs(sample));
        sum += (double)sample * sample;
    }
    const double rms = mix.samples.empty() ? 0.0 : std::sqrt(sum / (double)mix.samples.size());
    std::printf("mix: peak %.2f dBFS, rms %.2f dBFS\n", AmplitudeToDecibels(peak), AmplitudeToDecibels(rms));
    Expect(full == 0, "no sample of the mix at full scale (" + std::to_string(full) + ")");
    // Not silent either: the effects and the music are heard.
    Expect(rms > 0.05, "the mix is heard (rms " + std::to_string(rms) + ")");

    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
