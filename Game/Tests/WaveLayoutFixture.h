#pragma once
// A small valid layout table: wave 1 and S1 in full, every other entry without slots, one entry a
// line (line n holds wave n, lines 191..200 hold S1..S10).
#include <string>

namespace WaveLayoutFixture
{
constexpr int kSmallTableLines = 200;
constexpr const char* kWave1 =
    "1 1.0 1.5 100000 40 r0 0o:2-3,8-9; r1 3:1,4 0o:2-3,8-9 3f:7,10; r2 3o:1,4 3:2-3 "
    "3fo:7,10 3f:8-9; r3 =r2; r4 =r1; r5 =r0";
constexpr const char* kSpare1 = "S1 1 2 000000 8 r2 4:2-3,8-9; r3 =r2";

inline std::string SmallTable()
{
    std::string text = std::string(kWave1) + "\n";
    for (int wave = 2; wave <= 190; ++wave)
        text += std::to_string(wave) + " 1.0 1.5 000000 0\n";
    text += std::string(kSpare1) + "\n";
    for (int spare = 2; spare <= 10; ++spare)
        text += "S" + std::to_string(spare) + " 1 2 000000 0\n";
    return text;
}

// The text with its line `line` (from 1) replaced.
inline std::string WithLine(const std::string& text, int line, const std::string& replacement)
{
    size_t begin = 0;
    for (int i = 1; i < line; ++i)
        begin = text.find('\n', begin) + 1;
    const size_t end = text.find('\n', begin);
    return text.substr(0, begin) + replacement + text.substr(end);
}
} // namespace WaveLayoutFixture
