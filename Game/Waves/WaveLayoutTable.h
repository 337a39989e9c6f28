#pragma once
// The wave layout table: plain C++, shared by the data builder (which refuses a bad table) and the
// game (which reads the built asset once at start). One line per layout:
//
//   <wave 1..190 or S1..S10> <speed> <gain> <flags> <slots> <cells>
//   1 1.0 1.5 100000 40 r0 0o:2-3,8-9; r1 3:1,4 0o:2-3,8-9 3f:7,10; r2 =r1
//
// flags: six digits f0..f5 (1 = set). slots: the number of slots the cells name, hard-only ones
// included. cells: rows separated by ';'. `rN` opens row N (rows ascending, a row may be left out)
// and is followed by groups `K[f][o|h]:columns` (kind K, f flipped, o or h hard-only; columns a comma
// list of single columns and ranges a-b) or by `=rM`, the groups of an earlier row M. The slots of a
// row are taken in ascending column order across its groups. Blank lines and lines starting with
// '#' are ignored. Every one of the 200 entries appears exactly once.
#include <cstdint>
#include <string>
#include <string_view>

namespace Game
{
namespace WaveLayouts
{
constexpr int32_t kWaveCount = 190;
constexpr int32_t kSpareCount = 10;
constexpr int32_t kEntryCount = kWaveCount + kSpareCount;
constexpr int32_t kRows = 6;
constexpr int32_t kColumns = 12;
constexpr int32_t kMaxSlots = 72;
constexpr int32_t kKindCount = 17;
// Kinds 8..15 stand on 2 x 2 cells: their own, the one right of it and the two below.
constexpr int32_t kFirstBigKind = 8;
constexpr int32_t kLastBigKind = 15;

inline bool IsBigKind(int32_t kind)
{
    return kind >= kFirstBigKind && kind <= kLastBigKind;
}

// Entry index of wave 1..190 (0..189) and of spare layout 1..10 (190..199); -1 outside.
inline int32_t EntryOfWave(int32_t wave)
{
    return wave >= 1 && wave <= kWaveCount ? wave - 1 : -1;
}
inline int32_t EntryOfSpare(int32_t spare)
{
    return spare >= 1 && spare <= kSpareCount ? kWaveCount + spare - 1 : -1;
}

struct LayoutSlot
{
    int8_t kind;
    int8_t row;
    int8_t column;
    bool flipped;
    bool hardOnly;
};

struct Layout
{
    float speed;
    float gain;
    bool flags[6];
    int32_t slotCount; // slots named, in row-major order
    LayoutSlot slots[kMaxSlots];
};

struct Table
{
    Layout entries[kEntryCount];
};

// Parses the whole table text into `out`. On the first refusal returns false with
// "<fileName>:<line>: <message>" in `error` and leaves `out` as it was.
bool Parse(std::string_view text, std::string_view fileName, Table& out, std::string& error);
} // namespace WaveLayouts
} // namespace Game
