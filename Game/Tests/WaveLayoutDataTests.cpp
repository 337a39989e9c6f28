// The wave layout table as built from Assets, checked against layouts typed here by hand: the full
// grids and lines where they are known cell by cell, the summary of each wave elsewhere.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Play/Enemies.h"
#include "Game/Tests/GameCoreFixture.h"
#include "Game/Waves/WaveLayoutTable.h"
#include "Game/Waves/Waves.h"
#include "Tests/Support/BuildPaths.h"

namespace WaveLayoutDataTests
{
using Game::FormationSlot;
using Game::WaveLayouts::EntryOfSpare;
using Game::WaveLayouts::EntryOfWave;
using Game::WaveLayouts::IsBigKind;
using Game::WaveLayouts::kColumns;
using Game::WaveLayouts::kEntryCount;
using Game::WaveLayouts::kMaxSlots;
using Game::WaveLayouts::kRows;
using Game::WaveLayouts::kWaveCount;
using Game::WaveLayouts::Layout;
using Game::WaveLayouts::LayoutSlot;
using Game::WaveLayouts::Parse;
using Game::WaveLayouts::Table;

// One kind and how many of the named cells hold it. Kind 0 is a real kind, so an unused pair is
// told by its count of 0 and not by its kind.
struct KindCount
{
    int32_t kind;
    int32_t count;
};

// What one wave's layout must add up to when it is not typed cell by cell. The counts pin the
// totals but not the positions: two cells of the same kind could change places and the row would
// still match, which is why some waves also have a TypedGrid.
struct SummaryRow
{
    int32_t wave;
    // Compared with EXPECT_EQ and no tolerance, so the number read from the table has to be the
    // same float as the literal here. The same holds for gain.
    float speed;
    float gain;
    // Six digits, f0 first, '1' for set. FlagsOf writes the layout's flags in the same form, so
    // "100100" means f0 and f3.
    const char* flags;
    // Counts the hard-only slots too. Wave 1 names 40 slots, 24 of them hard-only, so 16 are left
    // outside hard mode.
    int32_t slots;
    int32_t hardOnly;
    int32_t flippedLeft;
    int32_t flippedRight;
    // Covers kind and hard-only but not the flip. Wave 1 is a mirror image here although its 12
    // flipped cells all lie in the right half.
    bool mirror;
    // Must be in ascending order of kind, because the test sorts what it counted and compares the
    // two lists in order. Pairs left out of a row are zero-filled and skipped. Wave 90 uses all
    // eight places, so a layout with nine kinds would need a longer array.
    KindCount kinds[8];
};

// A whole grid typed as text, top row first, with twelve tokens to a row split by blanks.
// GridOfTyped reads one string for each of kRows rows, so the array may not be shorter than that.
struct TypedGrid
{
    int32_t wave;
    const char* rows[6];
};

// A layout in the short row notation that GridOfLine expands. It carries the speed, gain, flags
// and slot total as well, so these layouts need no SummaryRow.
struct TypedLine
{
    // A plain wave number, or S and the number of a spare layout. ReferenceOf compares it with
    // std::to_string(wave), so a leading zero would stop it from matching, and a spare can't be
    // mistaken for a wave.
    const char* name;
    float speed;
    float gain;
    const char* flags;
    // Typed apart from the cells, as a second count. For 170 the cells give 6 in row 0, 4 in row 2
    // and 6 again in row 4, which makes the 16 written here.
    int32_t slots;
    // Hard-only is marked o in this notation, while the typed grids and Describe use h. An empty
    // string stands for a layout with no slots.
    const char* cells;
};

// Waves 1-136: speed, gain, flags f0..f5, slots named, hard-only, flipped in columns 0-5 and 6-11,
// mirror symmetry, kinds with their counts.
const SummaryRow kSummaryRows[] = {
    {1, 1.0f, 1.5f, "100000", 40, 24, 0, 12, true, {{0, 16}, {3, 24}}},
    {2, 1.0f, 1.5f, "100000", 32, 16, 4, 0, true, {{3, 8}, {6, 24}}},
    {3, 1.0f, 1.5f, "100100", 32, 12, 10, 6, true, {{0, 20}, {3, 12}}},
    {4, 1.0f, 1.5f, "100100", 32, 8, 2, 2, true, {{2, 8}, {16, 24}}},
    {5, 1.1f, 1.5f, "100000", 40, 12, 0, 0, true, {{0, 16}, {6, 24}}},
    {6, 1.0f, 1.5f, "100100", 28, 16, 3, 3, true, {{2, 12}, {6, 16}}},
    {7, 1.0f, 1.5f, "100100", 40, 16, 0, 12, true, {{3, 24}, {7, 16}}},
    {8, 1.0f, 1.5f, "100100", 32, 16, 0, 0, true, {{0, 16}, {5, 16}}},
    {9, 1.1f, 1.5f, "101000", 48, 16, 0, 0, true, {{7, 24}, {16, 24}}},
    {10, 1.3f, 1.5f, "100001", 34, 8, 0, 16, false, {{3, 32}, {9, 2}}},
    {11, 1.2f, 1.6f, "100000", 40, 8, 4, 2, false, {{0, 28}, {1, 12}}},
    {12, 1.2f, 1.6f, "100000", 36, 8, 0, 0, true, {{4, 16}, {6, 20}}},
    {13, 1.2f, 1.6f, "100100", 36, 12, 0, 0, true, {{5, 20}, {7, 16}}},
    {14, 1.2f, 1.6f, "100100", 52, 16, 0, 12, true, {{3, 24}, {6, 28}}},
    {15, 1.3f, 1.6f, "100000", 56, 16, 0, 16, true, {{0, 32}, {5, 8}, {7, 16}}},
    {16, 1.2f, 1.6f, "100000", 32, 8, 0, 0, true, {{4, 24}, {7, 8}}},
    {17, 1.2f, 1.6f, "100100", 48, 16, 6, 6, true, {{1, 24}, {6, 24}}},
    {18, 1.2f, 1.6f, "100100", 36, 8, 10, 8, false, {{1, 24}, {2, 12}}},
    {19, 1.3f, 1.6f, "101100", 56, 16, 12, 0, true, {{0, 24}, {7, 24}, {16, 8}}},
    {20, 1.5f, 1.6f, "100101", 44, 16, 1, 1, false, {{6, 24}, {7, 16}, {12, 4}}},
    {21, 1.4f, 1.7f, "100001", 36, 8, 10, 10, true, {{1, 12}, {2, 8}, {3, 16}}},
    {22, 1.4f, 1.7f, "100001", 56, 12, 0, 0, true, {{4, 16}, {6, 16}, {16, 24}}},
    {23, 1.4f, 1.7f, "100000", 48, 16, 4, 4, true, {{1, 16}, {5, 16}, {7, 16}}},
    {24, 1.4f, 1.7f, "100000", 48, 8, 16, 4, true, {{2, 16}, {3, 24}, {5, 8}}},
    {25, 1.5f, 1.7f, "100001", 56, 8, 0, 0, true, {{4, 16}, {6, 16}, {7, 16}, {16, 8}}},
    {26, 1.4f, 1.7f, "100001", 56, 8, 0, 0, true, {{5, 12}, {6, 24}, {7, 20}}},
    {27, 1.4f, 1.7f, "100000", 64, 8, 10, 10, true, {{0, 24}, {1, 24}, {2, 16}}},
    {28, 1.4f, 1.7f, "100000", 52, 8, 0, 6, false, {{4, 20}, {7, 8}, {16, 24}}},
    {29, 1.5f, 1.7f, "101001", 64, 8, 4, 4, true, {{1, 16}, {5, 16}, {6, 16}, {7, 16}}},
    {30, 1.6f, 1.7f, "100100", 52, 8, 4, 18, false, {{0, 24}, {1, 16}, {7, 8}, {13, 4}}},
    {31, 1.5f, 1.6f, "000000", 39, 9, 0, 0, false, {{0, 36}, {9, 3}}},
    {32, 1.5f, 1.6f, "000100", 32, 8, 8, 8, false, {{3, 28}, {9, 4}}},
    {33, 1.5f, 1.6f, "000000", 27, 9, 0, 0, false, {{10, 3}, {16, 24}}},
    {34, 1.5f, 1.6f, "000100", 20, 8, 4, 4, false, {{2, 16}, {10, 4}}},
    {35, 1.5f, 1.6f, "000000", 27, 9, 0, 0, false, {{6, 24}, {15, 3}}},
    {36, 1.6f, 1.6f, "000100", 28, 8, 0, 0, false, {{5, 24}, {15, 4}}},
    {37, 1.6f, 1.6f, "000000", 28, 10, 2, 12, false, {{3, 24}, {12, 4}}},
    {38, 1.6f, 1.6f, "000100", 28, 8, 1, 1, false, {{12, 4}, {16, 24}}},
    {39, 1.6f, 1.6f, "000000", 27, 9, 2, 2, false, {{6, 20}, {9, 4}, {15, 3}}},
    {40, 1.8f, 1.7f, "100000", 14, 2, 2, 2, false, {{10, 4}, {12, 4}, {14, 6}}},
    {41, 1.7f, 1.7f, "000001", 34, 8, 0, 17, false, {{3, 32}, {13, 2}}},
    {42, 1.7f, 1.7f, "000000", 28, 8, 0, 2, false, {{7, 24}, {13, 4}}},
    {43, 1.7f, 1.7f, "000001", 26, 8, 0, 0, false, {{5, 24}, {11, 2}}},
    {44, 1.7f, 1.7f, "000000", 30, 2, 0, 3, false, {{0, 24}, {11, 6}}},
    {45, 1.7f, 1.7f, "000001", 38, 12, 1, 1, false, {{6, 34}, {14, 4}}},
    {46, 1.75f, 1.7f, "000000", 24, 4, 5, 5, false, {{1, 20}, {14, 4}}},
    {47, 1.75f, 1.7f, "000001", 26, 4, 0, 0, false, {{4, 20}, {11, 2}, {13, 4}}},
    {48, 1.75f, 1.7f, "000000", 32, 8, 0, 0, false, {{7, 24}, {9, 4}, {10, 4}}},
    {49, 1.75f, 1.7f, "000001", 24, 8, 2, 2, false, {{5, 16}, {12, 4}, {14, 4}}},
    {50, 1.95f, 1.8f, "010000", 12, 2, 0, 2, false, {{8, 4}, {11, 4}, {15, 4}}},
    {51, 1.9f, 1.8f, "000000", 30, 0, 0, 0, false, {{3, 8}, {4, 16}, {9, 2}, {10, 4}}},
    {52, 1.9f, 1.8f, "000110", 26, 0, 0, 0, false, {{4, 4}, {5, 16}, {9, 3}, {14, 3}}},
    {53, 1.9f, 1.8f, "000000", 26, 0, 0, 0, false, {{6, 12}, {7, 8}, {10, 2}, {15, 4}}},
    {54, 1.9f, 1.8f, "000110", 22, 0, 1, 1, false, {{7, 4}, {12, 4}, {13, 2}, {16, 12}}},
    {55, 1.9f, 1.8f, "000000", 37, 0, 0, 0, false, {{3, 16}, {6, 16}, {8, 1}, {10, 4}}},
    {56, 1.9f, 1.85f, "000110", 26, 0, 2, 1, false, {{0, 8}, {4, 8}, {10, 4}, {12, 6}}},
    {57, 1.9f, 1.85f, "000000", 26, 0, 2, 4, false, {{1, 8}, {5, 12}, {8, 2}, {13, 4}}},
    {58, 1.9f, 1.85f, "000110", 38, 0, 5, 4, false, {{1, 16}, {11, 2}, {15, 4}, {16, 16}}},
    {59, 1.9f, 1.85f, "000000", 32, 0, 0, 0, false, {{5, 24}, {8, 2}, {9, 2}, {10, 4}}},
    {60, 2.0f, 1.9f, "000000", 28, 0, 0, 0, false, {{4, 8}, {6, 8}, {8, 2}, {10, 4}, {13, 2}, {15, 4}}},
    {61, 1.5f, 2.0f, "000000", 24, 0, 2, 4, false, {{0, 12}, {1, 8}, {11, 4}}},
    {62, 1.5f, 2.0f, "000000", 20, 0, 2, 4, false, {{2, 8}, {7, 8}, {13, 4}}},
    {63, 1.55f, 2.0f, "000000", 28, 0, 0, 2, false, {{4, 4}, {5, 20}, {12, 4}}},
    {64, 1.55f, 2.0f, "000000", 32, 0, 0, 2, false, {{6, 16}, {9, 4}, {16, 12}}},
    {65, 1.6f, 2.2f, "000000", 22, 0, 0, 8, false, {{3, 16}, {10, 4}, {15, 2}}},
    {66, 1.6f, 2.0f, "000100", 28, 0, 3, 5, false, {{1, 12}, {7, 12}, {14, 4}}},
    {67, 1.6f, 2.0f, "000100", 36, 0, 0, 2, false, {{0, 24}, {4, 8}, {11, 4}}},
    {68, 1.65f, 2.0f, "000100", 34, 0, 1, 0, false, {{3, 16}, {6, 16}, {12, 2}}},
    {69, 1.65f, 2.0f, "000100", 32, 0, 2, 0, false, {{5, 16}, {7, 12}, {13, 4}}},
    {70, 1.7f, 2.2f, "000100", 20, 0, 3, 3, false, {{2, 12}, {8, 4}, {9, 4}}},
    {71, 1.6f, 2.1f, "100000", 22, 0, 0, 1, false, {{7, 8}, {10, 4}, {11, 2}, {16, 8}}},
    {72, 1.6f, 2.1f, "100000", 26, 0, 6, 6, false, {{1, 12}, {2, 8}, {12, 4}, {15, 2}}},
    {73, 1.65f, 2.1f, "100000", 32, 0, 0, 0, false, {{0, 16}, {7, 8}, {13, 4}, {14, 4}}},
    {74, 1.65f, 2.1f, "100000", 18, 0, 2, 2, false, {{3, 8}, {5, 4}, {8, 2}, {9, 4}}},
    {75, 1.75f, 2.3f, "100000", 18, 0, 0, 2, false, {{4, 8}, {10, 2}, {13, 4}, {15, 4}}},
    {76, 1.7f, 2.1f, "100100", 30, 0, 6, 0, false, {{1, 8}, {6, 16}, {9, 2}, {12, 4}}},
    {77, 1.7f, 2.1f, "100100", 30, 0, 0, 0, false, {{7, 8}, {8, 2}, {13, 4}, {16, 16}}},
    {78, 1.75f, 2.1f, "100100", 44, 0, 4, 4, false, {{0, 24}, {1, 16}, {9, 2}, {11, 2}}},
    {79, 1.75f, 2.1f, "100100", 30, 0, 2, 10, false, {{2, 4}, {3, 20}, {8, 2}, {10, 4}}},
    {80, 1.85f, 2.3f, "100100", 36, 0, 0, 0, false, {{6, 20}, {9, 2}, {13, 2}, {14, 4}, {16, 8}}},
    {81, 1.7f, 2.2f, "000100", 33, 0, 0, 0, false, {{4, 4}, {6, 24}, {8, 2}, {12, 2}, {15, 1}}},
    {82, 1.7f, 2.2f, "000100", 37, 0, 4, 4, false, {{1, 16}, {5, 14}, {9, 1}, {10, 4}, {13, 2}}},
    {83, 1.75f, 2.2f, "000100", 23, 0, 3, 3, false, {{3, 8}, {7, 8}, {11, 1}, {12, 2}, {14, 4}}},
    {84, 1.75f, 2.2f, "000100", 41, 0, 0, 1, false, {{4, 18}, {8, 2}, {10, 3}, {13, 2}, {16, 16}}},
    {85, 1.8f, 2.4f, "000100", 27, 0, 5, 5, false, {{1, 12}, {2, 6}, {11, 1}, {12, 6}, {15, 2}}},
    {86, 1.8f, 2.2f, "000000", 30, 0, 1, 1, false, {{4, 4}, {6, 16}, {8, 4}, {10, 2}, {14, 4}}},
    {87, 1.8f, 2.2f, "000000", 33, 0, 1, 1, false, {{0, 22}, {7, 4}, {11, 2}, {12, 2}, {13, 3}}},
    {88, 1.85f, 2.2f, "000000", 27, 0, 3, 0, false, {{1, 6}, {5, 14}, {9, 2}, {10, 3}, {11, 2}}},
    {89, 1.85f, 2.2f, "000000", 31, 0, 1, 1, false, {{0, 2}, {2, 6}, {8, 2}, {13, 3}, {15, 2}, {16, 16}}},
    {90,
     2.0f,
     2.5f,
     "000000",
     16,
     0,
     1,
     0,
     false,
     {{8, 2}, {9, 2}, {10, 4}, {11, 1}, {12, 1}, {13, 2}, {14, 2}, {15, 2}}},
    {91, 1.6f, 2.0f, "100000", 12, 0, 0, 0, false, {{9, 6}, {15, 6}}},
    {92, 1.6f, 2.0f, "100000", 12, 0, 0, 3, false, {{10, 6}, {13, 6}}},
    {93, 1.6f, 2.0f, "100000", 12, 0, 1, 1, false, {{12, 6}, {14, 6}}},
    {94, 1.6f, 2.0f, "100000", 10, 0, 0, 3, false, {{8, 4}, {11, 6}}},
    {95, 1.7f, 2.0f, "010000", 12, 0, 0, 0, false, {{9, 4}, {10, 4}, {12, 4}}},
    {96, 1.8f, 2.0f, "000000", 10, 0, 0, 3, false, {{11, 2}, {13, 6}, {15, 2}}},
    {97, 1.8f, 2.0f, "000000", 10, 0, 1, 1, false, {{8, 2}, {10, 3}, {12, 2}, {14, 3}}},
    {98, 1.8f, 2.0f, "000000", 11, 0, 1, 1, false, {{8, 1}, {9, 6}, {13, 4}}},
    {99, 1.8f, 2.0f, "000000", 12, 0, 2, 1, false, {{10, 6}, {11, 1}, {12, 5}}},
    {100, 1.9f, 2.0f, "010000", 14, 0, 0, 2, false, {{10, 2}, {13, 4}, {14, 4}, {15, 4}}},
    {101, 1.3f, 2.1f, "011001", 24, 8, 6, 6, true, {{1, 24}}},
    {102, 1.3f, 2.1f, "010001", 56, 16, 6, 6, true, {{0, 32}, {1, 24}}},
    {103, 1.3f, 2.1f, "011001", 56, 16, 7, 7, true, {{1, 28}, {3, 28}}},
    {104, 1.3f, 2.1f, "010001", 48, 16, 4, 4, true, {{1, 16}, {6, 32}}},
    {105, 2.0f, 2.5f, "100000", 32, 8, 0, 2, false, {{6, 28}, {9, 4}}},
    {106, 1.3f, 2.2f, "000001", 40, 16, 0, 0, true, {{4, 40}}},
    {107, 1.3f, 2.2f, "010001", 48, 16, 0, 20, true, {{0, 40}, {4, 8}}},
    {108, 1.3f, 2.2f, "000001", 48, 20, 0, 0, true, {{4, 24}, {6, 24}}},
    {109, 1.3f, 2.2f, "010001", 44, 8, 6, 6, true, {{3, 24}, {4, 20}}},
    {110, 2.0f, 3.0f, "100100", 28, 8, 6, 6, false, {{1, 24}, {15, 4}}},
    {111, 1.4f, 2.3f, "000100", 32, 8, 8, 8, true, {{2, 32}}},
    {112, 1.4f, 2.3f, "100100", 40, 16, 10, 10, false, {{1, 20}, {2, 20}}},
    {113, 1.4f, 2.3f, "000100", 48, 8, 4, 20, true, {{2, 16}, {3, 32}}},
    {114, 1.4f, 2.3f, "100100", 72, 8, 18, 18, true, {{0, 48}, {2, 24}}},
    {115, 2.0f, 2.5f, "100000", 38, 12, 19, 0, false, {{3, 36}, {12, 2}}},
    {116, 1.4f, 2.4f, "100010", 52, 12, 8, 8, true, {{0, 32}, {7, 20}}},
    {117, 1.4f, 2.4f, "000010", 36, 12, 6, 6, true, {{2, 24}, {7, 12}}},
    {118, 1.4f, 2.4f, "100000", 40, 16, 6, 6, true, {{3, 24}, {7, 16}}},
    {119, 1.4f, 2.4f, "000010", 44, 8, 0, 0, true, {{6, 28}, {7, 16}}},
    {120, 2.0f, 3.0f, "010100", 28, 8, 6, 6, false, {{2, 24}, {10, 4}}},
    {121, 1.6f, 2.5f, "000110", 52, 16, 0, 0, true, {{16, 52}}},
    {122, 1.6f, 2.5f, "000100", 68, 8, 0, 24, true, {{0, 48}, {16, 20}}},
    {123, 1.6f, 2.5f, "000110", 56, 12, 0, 0, true, {{7, 20}, {16, 36}}},
    {124, 1.6f, 2.5f, "000100", 48, 8, 0, 0, true, {{4, 20}, {16, 28}}},
    {125, 2.0f, 2.5f, "100101", 28, 8, 0, 10, false, {{3, 16}, {7, 8}, {13, 4}}},
    {126, 1.5f, 2.5f, "101010", 40, 12, 0, 0, true, {{5, 40}}},
    {127, 1.5f, 2.5f, "100010", 48, 8, 0, 0, true, {{5, 16}, {6, 32}}},
    {128, 1.5f, 2.5f, "101010", 40, 8, 5, 5, true, {{1, 20}, {5, 20}}},
    {129, 1.5f, 2.5f, "100010", 36, 4, 5, 5, true, {{2, 20}, {5, 16}}},
    {130, 2.0f, 3.0f, "100000", 36, 8, 0, 0, false, {{11, 4}, {16, 32}}},
    {131, 1.6f, 2.2f, "010100", 60, 0, 0, 0, true, {{0, 44}, {7, 16}}},
    {132, 1.6f, 2.2f, "010110", 44, 0, 14, 8, true, {{2, 32}, {3, 12}}},
    {133, 1.6f, 2.2f, "010100", 40, 0, 4, 4, true, {{1, 16}, {16, 24}}},
    {134, 1.6f, 2.2f, "010110", 44, 0, 0, 0, true, {{4, 24}, {6, 20}}},
    {135, 1.7f, 2.3f, "100100", 36, 0, 1, 1, false, {{5, 12}, {7, 20}, {13, 4}}},
    {136, 1.65f, 2.2f, "100110", 48, 0, 4, 4, true, {{0, 16}, {4, 16}, {7, 16}}},
};

// Cell by cell: kind, then f when flipped and h when hard-only; - is an empty cell.
const TypedGrid kTypedGrids[] = {
    {1,
     {"- - 0h 0h - - - - 0h 0h - -", "- 3 0h 0h 3 - - 3f 0h 0h 3f -", "- 3h 3 3 3h - - 3fh 3f 3f 3fh -",
      "- 3h 3 3 3h - - 3fh 3f 3f 3fh -", "- 3 0h 0h 3 - - 3f 0h 0h 3f -", "- - 0h 0h - - - - 0h 0h - -"}},
    {10,
     {"- 3 - - 3 - - 3f - - 3f -", "3h 3 - - 3 3h 3fh 3f - - 3f 3fh", "- 3 9 - 3 - - 3f 9 - 3f -",
      "- 3 - - 3 - - 3f - - 3f -", "3h 3 - - 3 3h 3fh 3f - - 3f 3fh", "- 3 - - 3 - - 3f - - 3f -"}},
    {20,
     {"6h - 7h 12f - 7h 7h 12f - 7h - 6h", "6h - 7 - - 7 7 - - 7 - 6h", "6 - 6 6 - 6 6 - 6 6 - 6",
      "6 - 6 6 - 6 6 - 6 6 - 6", "7 12 - 7 - 6h 6h - 7 12 - 7", "7h - - 7h - 6h 6h - 7h - - 7h"}},
    {30,
     {"- 1fh 1f 1f 1fh - - 1fh 1f 1f 1fh -", "0 0 13 - 0 0 0f 0f 13f - 0f 0f", "7 0 - - 0 7 7 0f - - 0f 7",
      "7 0 13 - 0 7 7 0f 13f - 0f 7", "0 0 - - 0 0 0f 0f - - 0f 0f", "- 1h 1 1 1h - - 1h 1 1 1h -"}},
    {31,
     {"- - - - 0h - - 0h - - - -", "0 0 0 0 0 0 0 0 0 0 0 0", "- 0h 9 - 0 9h - 0 9 - 0h -",
      "- 0h - - 0 - - 0 - - 0h -", "0 0 0 0 0 0 0 0 0 0 0 0", "- - - - 0h - - 0h - - - -"}},
    {60,
     {"15 - - 4 6 6 6 6 4 - 15 -", "- - 10 - 4 - - 4 10 - - -", "13 - - - 8 - 8 - - - 13 -",
      "- - 10 - - - - - 10 - - -", "15 - - - 4 - - 4 - - 15 -", "- - - 4 6 6 6 6 4 - - -"}},
    {61,
     {"- - - - - - - - - - - -", "- 1 0 0 1 - - 1 0 0 1 -", "11 - - 0 11 - 11f - 0 - 11f -",
      "- - - 0 - - - - 0 - - -", "- 1f 0 0 1f - - 1f 0 0 1f -", "- - - - - - - - - - - -"}},
    {90,
     {"- 15 - 10 - 11f - 10 - 15 - -", "- - - - - - - - - - - -", "13 - 8 - 14 - 14 - 8 - 13 -",
      "- - - - - - - - - - - -", "10 - - 9 - 12 - 9 - - 10 -", "- - - - - - - - - - - -"}},
    {91,
     {"9 - - - 9 - 9 - - - 9 -", "- - 9 - - - - - 9 - - -", "- - - - - - - - - - - -",
      "- - 15 - - - - - 15 - - -", "15 - - - 15 - 15 - - - 15 -", "- - - - - - - - - - - -"}},
    {100,
     {"- - 15 - - - - - 15 - - -", "14 - - - 14 - 14 - - - 14 -", "- - 10 - - - - - 10 - - -",
      "13 - - - 13 - 13f - - - 13f -", "- - 15 - - - - - 15 - - -", "- - - - - - - - - - - -"}},
    {101,
     {"1fh - - - - 1fh 1fh - - - - 1fh", "- - - - - - - - - - - -", "1f 1f - - 1f 1f 1f 1f - - 1f 1f",
      "1 1 - - 1 1 1 1 - - 1 1", "- - - - - - - - - - - -", "1h - - - - 1h 1h - - - - 1h"}},
    {105,
     {"- 6h - - 6h - - 6h - - 6h -", "6 6 - - 6 6 6 6 - - 6 6", "6 9 - 9 - - - 9f - 9f - 6",
      "6 - - - - - - - - - - 6", "6 6 - - 6 6 6 6 - - 6 6", "- 6h - - 6h - - 6h - - 6h -"}},
    {114,
     {"0f 0f 0f 0f 0f 0f 0f 0f 0f 0f 0f 0f", "2fh 2f 2f 2f 2f 2fh 2fh 2f 2f 2f 2f 2fh",
      "0f 0f 0f 0f 0f 0f 0f 0f 0f 0f 0f 0f", "0 0 0 0 0 0 0 0 0 0 0 0", "2h 2 2 2 2 2h 2h 2 2 2 2 2h",
      "0 0 0 0 0 0 0 0 0 0 0 0"}},
    {130,
     {"16h - - - - 16h 16h - - - - 16h", "16 - 16 16 - 16 16 - 16 16 - 16", "11 - 16 16 11 - 11 - 16 16 11 -",
      "- - 16 16 - - - - 16 16 - -", "16 - 16 16 - 16 16 - 16 16 - 16", "16h - - - - 16h 16h - - - - 16h"}},
    {131,
     {"- 0 0 0 0 0 0 0 0 0 0 -", "- 0 7 0 7 0 0 7 0 7 0 -", "- 0 7 0 7 0 0 7 0 7 0 -",
      "- 0 7 0 7 0 0 7 0 7 0 -", "- 0 7 0 7 0 0 7 0 7 0 -", "- 0 0 0 0 0 0 0 0 0 0 -"}},
};

// Waves 137-190 and the spare layouts: rN opens row N, K[f][o]:columns, =rM repeats row M.
const TypedLine kTypedLines[] = {
    {"137", 1.65f, 2.2f, "100100", 48,
     "r0 16:0,5-6,11; r1 16:0-1,4-7,10-11 5:2-3,8-9; r2 1:1-4,7-10; r3 1f:1-4,7-10; r4 =r1; r5 =r0"},
    {"138", 1.65f, 2.2f, "100110", 64,
     "r0 0f:0-11; r1 6:0-2,9-11 3:4-5 3f:6-7; r2 =r1; r3 =r1; r4 =r1; r5 0:0-11"},
    {"139", 1.65f, 2.2f, "100100", 48,
     "r0 0:0,11 0f:5-6; r1 0:0,11 1f:1-4,7-10 0f:5-6; r2 0:0,11 5:2-3,8-9 0f:5-6; r3 =r2; r4 0:0,11 "
     "1:1-4,7-10 0f:5-6; r5 =r0"},
    {"140", 1.7f, 2.4f, "010100", 52,
     "r0 3:0,5 7:1,4,7,10 3f:6,11; r1 3:0,5 7:1,4,7,10 15:2 3f:6,11 10:8; r2 =r0; r3 3:0,5 7:1,4,7,10 10:2 "
     "3f:6,11 15:8; r4 =r0; r5 =r0"},
    {"141", 1.7f, 2.3f, "000010", 52,
     "r0 3:0-1,10-11 16:2,4,7,9 3f:5-6; r1 16:2,4,7,9 3f:5-6; r2 4:0-1,10-11 16:2-4,7-9; r3 =r2; r4 =r1; r5 "
     "=r0"},
    {"142", 1.7f, 2.3f, "000110", 60,
     "r0 1f:0-11; r1 6:1-2,4-7,9-10; r2 6:1,5-6,10 4:2-4,7-9; r3 =r2; r4 =r1; r5 1:0-11"},
    {"143", 1.7f, 2.3f, "000010", 36,
     "r0 2:0-1,4-5 5:7-10; r1 2:0,5 7:1,4,8-9 5:7,10; r2 5:7,10; r3 5:1,4; r4 5:1,4 7:2-3,7,10 2f:6,11; r5 "
     "5:1-4 2f:6-7,10-11"},
    {"144", 1.7f, 2.3f, "000110", 64,
     "r0 0:1-2,5-6,9-10 16:3-4,7-8; r1 =r0; r2 1:0-11; r3 1f:0-11; r4 0f:1-2,5-6,9-10 16:3-4,7-8; r5 =r4"},
    {"145", 1.8f, 2.5f, "000100", 38,
     "r0 5:1,3,8,10 6:2,9 12f:5; r1 12:0,10 5:2,4,7,9; r2 5:3,5-6,8 6:4,7; r3 12f:0,10 5:3,5-6,8 6:4,7; r4 "
     "5:2,4,7,9 12:5; r5 5:1,3,8,10 6:2,9"},
    {"146", 1.75f, 2.3f, "100000", 48,
     "r0 16:1-4,7-10; r1 6:0,5-6,11 16:1,4,7,10; r2 6:1,4,7,10 1:2-3,8-9; r3 6:1,4,7,10 1f:2-3,8-9; r4 =r1; "
     "r5 =r0"},
    {"147", 1.75f, 2.3f, "100100", 40,
     "r0 2f:2-9; r1 4:2,5-6,9; r2 4:2,5-6,9 5:3-4,7-8; r3 =r2; r4 =r1; r5 2:2-9"},
    {"148", 1.75f, 2.3f, "100000", 64,
     "r0 7:0,4,7,11 6:1,3,5-6,8,10; r1 7:0,2,4,7,9,11 0:1,3,5-6,8,10; r2 =r0; r3 =r0; r4 7:0,2,4,7,9,11 "
     "0f:1,3,5-6,8,10; r5 =r0"},
    {"149", 1.75f, 2.3f, "100100", 48,
     "r0 3:0-11; r1 5:0,5-6,11 7:1,4,7,10; r2 5:0,5-6,11; r3 =r2; r4 =r1; r5 =r0"},
    {"150", 1.85f, 2.5f, "000100", 24,
     "r0 14f:3,7; r1 11:0,10 4:2,5-6,9; r2 7:2,5-6,9; r3 11:0,10 7:2,5-6,9; r4 4:2,5-6,9 14:3,7"},
    {"151", 1.8f, 2.3f, "101000", 60,
     "r0 16:0-1,4-7,10-11; r1 16:0,5-6,11 1:1-4,7-10; r2 6:1-10; r3 =r2; r4 16:0,5-6,11 1f:1-4,7-10; r5 =r0"},
    {"152", 1.8f, 2.3f, "101001", 56, "r0 2f:0-11; r1 7:1-4,7-10; r2 4:1-4,7-10; r3 =r2; r4 =r1; r5 2:0-11"},
    {"153", 1.8f, 2.3f, "101000", 52,
     "r0 6:0,5-6,11 4:2-3,8-9; r1 =r0; r2 5:1-4,7-10 6:5-6; r3 =r2; r4 =r0; r5 =r0"},
    {"154", 1.8f, 2.3f, "101001", 72,
     "r0 0f:0-11; r1 3:0,11 7:1-4,7-10 3f:5-6; r2 =r1; r3 =r1; r4 =r1; r5 0:0-11"},
    {"155", 1.9f, 2.6f, "000100", 48,
     "r0 16:0-3,8-11; r1 16:0,3,8,11 9f:1 4:4,7 9:9; r2 16:0,3,8,11 4:4-7; r3 16:0,3,8,11 9f:1 4:4-7 9:9; r4 "
     "16:0,3,8,11 4:4,7; r5 =r0"},
    {"156", 1.85f, 2.3f, "100010", 56,
     "r0 2f:2-3,8-9; r1 4:0,5-6,11 7:1,4,7,10 2f:2-3,8-9; r2 4:0,5-6,11 3:1-4 3f:7-10; r3 =r2; r4 4:0,5-6,11 "
     "7:1,4,7,10 2:2-3,8-9; r5 2:2-3,8-9"},
    {"157", 1.85f, 2.3f, "100000", 64,
     "r0 16:0-1,4-5,8-9 1f:2-3,6-7,10-11; r1 0:1-4,7-10 6:5-6; r2 6:0,2,5-6,9,11 0:1,4,7,10; r3 =r2; r4 =r1; "
     "r5 1:0-1,4-5,8-9 16:2-3,6-7,10-11"},
    {"158", 1.85f, 2.3f, "100010", 64,
     "r0 7:1,4,7,10 0f:2-3,8-9; r1 0:0,11 7:1,4,7,10 0f:2-3,5-6,8-9; r2 0:0,11 5:1,4,7,10 4:2-3,8-9 0f:5-6; "
     "r3 =r2; r4 0:0,11 5:1,4,7,10 7:2-3,8-9 0f:5-6; r5 5:1,4,7,10 7:2-3,8-9"},
    {"159", 1.85f, 2.3f, "100000", 64,
     "r0 1:0-11; r1 6:0,2,9,11 2f:1,4,7,10 3:5 3f:6; r2 =r1; r3 6:0,2,9,11 2:1,4,7,10 3:5 3f:6; r4 =r3; r5 "
     "1f:0-11"},
    {"160", 2.0f, 2.5f, "100100", 28,
     "r0 1:1,4,7,10 6:2-3,8-9; r1 13:0,4 8:2,8 13f:6,10; r3 =r1; r5 1f:1,4,7,10 6:2-3,8-9"},
    {"161", 1.5f, 2.2f, "100000", 56,
     "r0 0f:1-4 0:7-10; r1 0fo:1,4 0f:2-3 0o:7,10 0:8-9; r2 0f:0,2-3,5 0fo:1,4 0:6,8-9,11 0o:7,10; r3 =r2; "
     "r4 =r1; r5 =r0"},
    {"162", 1.5f, 2.2f, "100000", 44,
     "r0 0o:1-2,4-5 0fo:6-7,9-10; r1 0:1-5 0f:6-10; r2 9:1,4 0:3 9f:6,9 0f:8; r3 0:3 0f:8; r4 =r1; r5 =r0"},
    {"163", 1.5f, 2.2f, "100000", 40,
     "r0 0fo:1,4 0f:2-3 0o:7,10 0:8-9; r1 9:0,4 0f:2-3 9f:6,10 0:8-9; r2 0f:2-3 0:8-9; r3 =r1; r4 =r2; r5 "
     "=r0"},
    {"164", 1.5f, 2.2f, "100000", 54,
     "r0 0f:0,2,4,7,9,11 0fo:8,10; r1 0f:0,2,4,7,11 7:1,3,8-10; r2 0f:0,4,7,11 7:1,3,8,10 0fo:2; r3 "
     "0:0,4,7,11 7:1,3,8,10 0o:9; r4 0:0,4,7,9,11 7:1-3,8,10; r5 0:0,2,4,7,9,11 0o:1,3"},
    {"165", 1.5f, 2.2f, "100000", 52,
     "r0 0:0-11; r1 0o:0,5-6,11 9f:2,8; r2 0:0,5-6,11 7:1,4,7,10; r3 0:0,5-6,11 7:1,4,7,10 9f:2,8; r4 "
     "0o:0,5-6,11; r5 =r0"},
    {"166", 1.5f, 2.2f, "100100", 52,
     "r0 0:0-1,4-5 9:2 0f:6-7,10-11 9f:8; r1 7o:0,5-6,11 7:1,4,7,10; r2 7:1,4,7,10 0:2-3 0f:8-9; r3 =r2; r4 "
     "7o:0,5-6,11 7:1,4,7,10 9:2 9f:8; r5 0:0-1,4-5 0f:6-7,10-11"},
    {"167", 1.5f, 2.2f, "100100", 40,
     "r0 0o:0,5-6,11 7:1,4,7,10; r1 9:0,4,6,10 0:2-3,8-9; r2 7:2-3,8-9; r3 9:0,4,6,10 7:2-3,8-9; r4 "
     "0:2-3,8-9; r5 =r0"},
    {"168", 1.5f, 2.2f, "100100", 28,
     "r0 0o:1,4 9:2 0fo:7,10 9f:8; r1 8:0,4,6,10; r2 0:2-3 0f:8-9; r3 8:0,4,6,10 0:2-3 0f:8-9; r4 9:2 9f:8; "
     "r5 0o:1,4 0fo:7,10"},
    {"169", 1.5f, 2.2f, "100100", 28,
     "r0 9:0,4 0o:2-3 9f:6,10 0fo:8-9; r1 8:2,8; r2 0:1,4 0f:7,10; r3 0:1,4 8:2,8 0f:7,10; r4 9:0,4 9f:6,10; "
     "r5 0o:2-3 0fo:8-9"},
    {"170", 1.7f, 2.5f, "100000", 16, "r0 9:0,4 8o:2,8 9f:6,10; r2 8:1,3,7,9; r4 =r0"},
    {"171", 1.5f, 2.2f, "000100", 32,
     "r1 2f:0-1,3-8,10-11 2fo:2,9; r2 2fo:2,9 2f:5-6; r3 2o:2,9 2:5-6; r4 2:0-1,3-8,10-11 2o:2,9"},
    {"172", 1.5f, 2.2f, "000100", 28,
     "r0 2f:0,3-8,11; r1 12f:1,9; r2 2fo:0,3,8,11; r3 2o:2,5-6,9 12:3,7; r5 2:0-2,5-6,9-11"},
    {"173", 1.5f, 2.2f, "000100", 42,
     "r0 3f:2-3,8-9 3fo:4,7 12fo:5; r1 12f:0,10 3f:2,9 3fo:3,8; r2 3f:2-9; r3 12:0,10 3:2-9; r4 3:2,9 3o:3,8 "
     "12o:5; r5 3:2-3,8-9 3o:4,7"},
    {"174", 1.5f, 2.2f, "000100", 52,
     "r0 2f:0-1,5-6,10-11 3:3 3f:8; r1 =r0; r2 3:1,3,5 3o:2,4 3f:6,8,10 3fo:7,9; r3 =r2; r4 2:0-1,5-6,10-11 "
     "3:3 3f:8; r5 =r4"},
    {"175", 1.5f, 2.2f, "000100", 36,
     "r0 2f:2,5-6,9 3:3,8; r1 12f:0,10 2f:2,9 3o:4,7; r2 2f:2,9 3:3,5-6,8; r3 12:0,10 2:2,9 3:3,5-6,8; r4 "
     "2:2,9 3o:4,7; r5 2:2,5-6,9 3:3,8"},
    {"176", 1.5f, 2.2f, "010110", 36,
     "r0 2fo:1,4,7,10; r1 2f:0-1,4-7,10-11 13f:2 13:8; r2 2f:0,5-6,11; r3 2:0,5-6,11 13f:2 13:8; r4 "
     "2:0-1,4-7,10-11; r5 2o:1,4,7,10"},
    {"177", 1.5f, 2.2f, "010110", 24,
     "r0 3:2-3 3f:8-9; r1 12f:1,9 13:3 13f:7; r2 3:0,5 3f:6,11; r3 3:0,5 13:1 12:3,7 3f:6,11 13f:9; r5 =r0"},
    {"178", 1.5f, 2.2f, "010110", 26,
     "r0 13:2 12f:7,9; r1 12f:0,4 2f:6,11; r2 3o:2-3,8-9 2f:6,11; r3 2:0,5 3o:2-3,8-9 12:6,10; r4 2:0,5 "
     "12:1,3 13:8"},
    {"179", 1.5f, 2.2f, "010110", 40,
     "r0 2fo:1,4,7,10 3:2-3 3f:8-9; r1 13f:0,4 3:2-3 13:6,10 3f:8-9; r2 3o:2-3 3fo:8-9; r3 13f:0,4 3o:2-3 "
     "13:6,10 3fo:8-9; r4 3:2-3 3f:8-9; r5 2o:1,4,7,10 3:2-3 3f:8-9"},
    {"180", 1.7f, 2.5f, "010100", 16,
     "r0 12f:0,4,6,10 13o:2 13fo:8; r2 12:1,3,7,9; r4 13:0,4 12o:2,8 13f:6,10"},
    {"181", 1.5f, 2.2f, "000001", 32, "r1 4o:1,4,7,10 4:2-3,8-9; r2 4:0,2-3,5-6,8-9,11; r3 =r2; r4 =r1"},
    {"182", 1.5f, 2.2f, "000001", 48,
     "r0 4o:0,5-6,11 6:2-3,8-9; r1 4:1,4,7,10 6:2-3,8-9; r2 6:0,5-6,11 4:1,4,7,10; r3 =r2; r4 =r1; r5 =r0"},
    {"183", 1.5f, 2.2f, "000001", 30,
     "r0 6o:2-3,9 6:8; r1 6:0,6 6o:2-3,8-9 15:4,10; r2 6:0,6 15:2,8; r3 15:0,6 6:5,11; r4 6o:2-3,8-9 6:5,11; "
     "r5 6o:2-3,8-9"},
    {"184", 1.5f, 2.2f, "000001", 40,
     "r0 15:0,10 6o:4-7; r1 4:2-4,7-9; r2 4:1,4,7,10 6:2-3,8-9; r3 =r2; r4 4:1-3,8-10 15:4,6; r5 "
     "6o:0-1,10-11"},
    {"185", 1.5f, 2.2f, "000001", 38,
     "r0 4:1,4,7,10; r1 4:0,2-3,5-6,8-9,11 4o:1,4,7,10; r2 15:0,2,4,6,8,10; r4 =r1; r5 =r0"},
    {"186", 1.5f, 2.2f, "100001", 30,
     "r0 6o:0,5-6,11 10:1,9; r1 6:0,5-6,11; r2 6:1,4,7,10 10:2,8; r3 6:1,4,7,10; r4 6:0,5-6,11 10:3,7; r5 "
     "6o:0,5-6,11"},
    {"187", 1.5f, 2.2f, "100001", 40,
     "r0 4o:0,5-6,11 6:1,10 4:2,9; r1 6:1,10 4:2,9 10:3,7; r2 4:0-2,9-11; r3 10:1,9 4:3-8; r4 4:3,8 6:4,7; "
     "r5 4o:0,5-6,11 4:3,8 6:4,7"},
    {"188", 1.5f, 2.2f, "100001", 26,
     "r0 15:3,7 4o:5-6; r1 15:1 4:5-6 10:9; r2 4o:0,11 10:3,7 4:5-6; r3 4o:0,11 10:1 4:5-6 15:9; r4 15:3,7 "
     "4:5-6; r5 4o:5-6"},
    {"189", 1.5f, 2.2f, "100001", 32,
     "r0 6:0,5,7,10 6o:1,4,6,11; r1 15:0,4 6:6,11 10:7,9; r2 6:6,11; r3 6:0,5 10:1,3 15:6,10; r4 6:0,5; r5 "
     "6o:0,5,7,10 6:1,4,6,11"},
    {"190", 1.7f, 2.5f, "100000", 16,
     "r0 15o:0 10:4 10o:6 15:10; r1 10:2 15:8; r2 10:0,10 15:4,6; r3 15:2 10:8; r4 15:0 10o:4 10:6 15o:10"},
    {"S1", 1.0f, 2.0f, "000000", 8, "r2 4:2-3,8-9; r3 =r2"},
    {"S2", 1.0f, 2.0f, "000000", 0, ""},
    {"S3", 1.0f, 2.0f, "000000", 0, ""},
    {"S4", 1.0f, 2.0f, "000000", 0, ""},
    {"S5", 1.0f, 2.0f, "000000", 0, ""},
    {"S6", 1.0f, 2.0f, "000000", 0, ""},
    {"S7", 1.0f, 2.0f, "000000", 0, ""},
    {"S8", 1.0f, 2.0f, "000000", 0, ""},
    {"S9", 1.0f, 2.0f, "000000", 0, ""},
    {"S10", 1.0f, 2.0f, "000000", 0, ""},
};

// One place of the 6 by 12 grid in the form all the comparisons use. Typed grids, typed lines and
// built layouts are each turned into a Grid of these, so one equality test serves them all.
struct Cell
{
    // -1 means empty. A default Cell is therefore an empty one, and a new Grid starts out with no
    // slots without being filled.
    int32_t kind = -1;
    bool flipped = false;
    bool hardOnly = false;
    // Compares all three fields. std::array builds its own equality on this, which is what lets
    // EXPECT_EQ compare whole grids.
    bool operator==(const Cell&) const = default;
};
using Grid = std::array<std::array<Cell, kColumns>, kRows>;

// Draws a grid for the failure messages, one line per row, in the notation of the typed grids. A
// cell typed as 12fo in a line appears here as 12fh, because hard-only is written h.
std::string Describe(const Grid& grid)
{
    std::string text;
    for (const auto& row : grid)
    {
        for (const Cell& cell : row)
        {
            std::string token = cell.kind < 0 ? "-" : std::to_string(cell.kind);
            if (cell.flipped)
                token += 'f';
            if (cell.hardOnly)
                token += 'h';
            // Pads to four characters so the columns line up. The longest token of the tables,
            // such as 12fh, is just that long, and taking the larger of the two sizes keeps resize
            // from cutting off a longer one.
            token.resize(std::max<size_t>(token.size(), 4), ' ');
            text += token + ' ';
        }
        text += '\n';
    }
    return text;
}

// Reads a typed grid token by token. A row of the wrong length is reported by the EXPECT checks
// and reading goes on, since a function that returns a value can't use the ASSERT macros.
Grid GridOfTyped(const TypedGrid& typed)
{
    Grid grid;
    for (int32_t row = 0; row < kRows; ++row)
    {
        std::istringstream tokens(typed.rows[row]);
        std::string token;
        int32_t column = 0;
        while (tokens >> token)
        {
            EXPECT_LT(column, kColumns) << "typed grid row " << row << " too long";
            // The check above records the failure but doesn't stop, so this break is what keeps a
            // thirteenth token from writing past the end of the row.
            if (column >= kColumns)
                break;
            // The column moves on before the token is looked at, so a dash uses up its place as
            // well and the tokens after it land in the right columns.
            Cell& cell = grid[row][column++];
            if (token == "-")
                continue;
            size_t used = 0;
            // stoi stops at the first character that isn't a digit and leaves its position in
            // used. For 12fh the kind is 12, used is 2, and the marks that remain are fh.
            cell.kind = std::stoi(token, &used);
            for (char mark : token.substr(used))
            {
                // The two marks are gathered with |=, so they may stand in either order and the
                // second doesn't clear what the first one set.
                cell.flipped |= mark == 'f';
                cell.hardOnly |= mark == 'h';
            }
        }
        // Catches a row that is too short. One that is too long has already failed above and
        // leaves the loop with column equal to kColumns.
        EXPECT_EQ(column, kColumns) << "typed grid row " << row;
    }
    return grid;
}

// Expands the typed row notation on its own, so the expected grid owes nothing to the reader.
Grid GridOfLine(const char* cells)
{
    Grid grid;
    std::string text = cells;
    // Turns each row into a line of its own for getline. The blank left after a semicolon does no
    // harm, because the words are read with >>, which skips it. An empty string gives no lines at
    // all, so S2 to S10 come out as empty grids.
    std::replace(text.begin(), text.end(), ';', '\n');
    std::istringstream rows(text);
    std::string rowText;
    while (std::getline(rows, rowText))
    {
        std::istringstream words(rowText);
        std::string word;
        if (!(words >> word))
            continue;
        // Rows are addressed by number, not by their place in the text, and a row that isn't named
        // stays empty. Wave 160 names r0, r1, r3 and r5, which leaves rows 2 and 4 without slots.
        const int32_t row = std::stoi(word.substr(1));
        while (words >> word)
        {
            if (word[0] == '=')
            {
                // Copies the row as it stands at this moment, marks included, so the row referred
                // to must come earlier in the text. Chains work for the same reason: in wave 159
                // r3 is written out and r4 then repeats it. The 2 skips the = and the r.
                grid[row] = grid[std::stoi(word.substr(2))];
                continue;
            }
            const size_t colon = word.find(':');
            size_t used = 0;
            Cell cell;
            // The text before the colon holds the kind and its marks. With 12fo:5 the colon is at
            // 4 and used becomes 2, so the marks are the two characters fo and the cell is kind
            // 12, flipped and hard-only.
            cell.kind = std::stoi(word.substr(0, colon), &used);
            const std::string marks = word.substr(used, colon - used);
            cell.flipped = marks.find('f') != std::string::npos;
            cell.hardOnly = marks.find('o') != std::string::npos;
            // What follows the colon is a list of columns and column ranges split by commas. For
            // 5-6,11 the loop below fills columns 5, 6 and 11 with the same cell.
            std::istringstream ranges(word.substr(colon + 1));
            std::string range;
            while (std::getline(ranges, range, ','))
            {
                const size_t dash = range.find('-');
                const int32_t first = std::stoi(range.substr(0, dash));
                // Both ends of a range count. A single number has no dash, so the first stoi gets
                // the whole text and the last column is the same as the first.
                const int32_t last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
                for (int32_t column = first; column <= last; ++column)
                    grid[row][column] = cell;
            }
        }
    }
    return grid;
}

// The layout's slots as a grid; the slot order and the cells' bounds are checked on the way.
Grid GridOfLayout(const Layout& layout)
{
    Grid grid;
    // Lies one below the lowest order value, so a first slot in the top left corner, whose order
    // is 0, still counts as an advance.
    int32_t previous = -1;
    for (int32_t i = 0; i < layout.slotCount; ++i)
    {
        const LayoutSlot& slot = layout.slots[i];
        // The casts to int make the row and column print as numbers even if the fields have a
        // character-sized type.
        EXPECT_TRUE(slot.row >= 0 && slot.row < kRows && slot.column >= 0 && slot.column < kColumns)
            << "slot " << i << " at " << int(slot.row) << "," << int(slot.column);
        // Needed beside the EXPECT above, which reports a bad position but carries on. Without the
        // skip the slot would be written outside the grid array. A skipped slot also leaves the
        // order check untouched.
        if (slot.row < 0 || slot.row >= kRows || slot.column < 0 || slot.column >= kColumns)
            continue;
        // Numbers the cells along the rows: row 2, column 8 gives 2 * 12 + 8 = 32. A strict rise
        // of this number proves both the order of the slots and that no cell is named twice, since
        // a repeated cell would give an equal value. The slot order matters later, because
        // ExpectWave walks the grid by rows and expects the formation's slots in that sequence.
        const int32_t order = slot.row * kColumns + slot.column;
        EXPECT_GT(order, previous) << "slot " << i << " out of row-major order (or a cell named twice)";
        previous = order;
        grid[slot.row][slot.column] = Cell{slot.kind, slot.flipped, slot.hardOnly};
    }
    return grid;
}

// Writes the flags as digits in index order, so they can be compared with the typed strings and a
// mismatch shows all of them at once. The lengths must agree too: the typed strings have six
// digits.
std::string FlagsOf(const Layout& layout)
{
    std::string flags;
    for (bool flag : layout.flags)
        flags += flag ? '1' : '0';
    return flags;
}

// The game's table as the data builder reads it; parsed once per test process.
const Table* AssetTable(std::string& error)
{
    // Keeps the table alive for the whole process. Callers get a plain pointer to it and must not
    // delete it.
    static std::unique_ptr<Table> table;
    static std::string parseError;
    // Kept apart from the table pointer because null also stands for a failed parse. Without it a
    // broken table file would be read and parsed again by every test.
    static bool tried = false;
    if (!tried)
    {
        tried = true;
        // Binary mode hands Parse the bytes as they are in the file, with no translation of line
        // ends. If the file can't be opened the text is simply empty, and the outcome is whatever
        // Parse makes of that.
        std::ifstream in(std::string(BuildPaths::kAssetsDir) + "/Waves/WaveLayouts.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        table = std::make_unique<Table>();
        // A failed parse may leave the table partly filled, so it is dropped and callers see null
        // together with the stored error.
        if (!Parse(text.str(), "WaveLayouts.txt", *table, parseError))
            table.reset();
    }
    // Done on every call, not just the first, so each test that finds no table can report the
    // reason.
    error = parseError;
    return table.get();
}

// Checks the parsed table by itself, without a running game. Each test gets a new fixture object,
// but they all look at the one table that AssetTable holds.
class WaveLayoutData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        table = AssetTable(error);
        // A fatal failure in SetUp keeps the test body from running, so the tests and the two
        // lookups below can use the table without a null check.
        ASSERT_NE(table, nullptr) << error;
    }

    const Layout& Wave(int32_t wave) const { return table->entries[EntryOfWave(wave)]; }
    // Finds an entry by the name used in the typed data: S10 skips the S and looks up spare 10,
    // while 137 goes through the wave lookup. atoi reports no errors, so the names have to be well
    // formed.
    const Layout& Entry(const char* name) const
    {
        return name[0] == 'S' ? table->entries[EntryOfSpare(std::atoi(name + 1))]
                              : table->entries[EntryOfWave(std::atoi(name))];
    }

    const Table* table = nullptr;
};

// Recounts every total from the built grid and holds it to the typed row. Going through
// GridOfLayout means that slot order and bounds are checked for these waves as well.
TEST_F(WaveLayoutData, WavesOneTo136MatchTheirSummaryRows)
{
    // Guards against a row lost from the table, which would otherwise just leave its wave
    // untested.
    ASSERT_EQ(std::size(kSummaryRows), 136u);
    for (const SummaryRow& row : kSummaryRows)
    {
        SCOPED_TRACE("wave " + std::to_string(row.wave));
        const Layout& layout = Wave(row.wave);
        EXPECT_EQ(layout.speed, row.speed);
        EXPECT_EQ(layout.gain, row.gain);
        EXPECT_EQ(FlagsOf(layout), row.flags);
        EXPECT_EQ(layout.slotCount, row.slots);

        const Grid grid = GridOfLayout(layout);
        int32_t hardOnly = 0, flippedLeft = 0, flippedRight = 0;
        std::vector<std::pair<int32_t, int32_t>> kinds;
        bool mirror = true;
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < kColumns; ++c)
            {
                const Cell& cell = grid[r][c];
                // The cell at the same distance from the other edge: column 2 pairs with column 9.
                // In wave 10 row 2 has kind 9 in columns 2 and 8, so column 2 meets an empty cell
                // and the wave is not a mirror image.
                const Cell& other = grid[r][kColumns - 1 - c];
                mirror = mirror && cell.kind == other.kind && cell.hardOnly == other.hardOnly;
                // Empty cells take part in the symmetry test above but not in the counts below,
                // where their kind of -1 would show up as a kind of its own.
                if (cell.kind < 0)
                    continue;
                // Adding a bool adds 0 or 1, so this counts the marked cells. The flips are split
                // in the same way at column 6.
                hardOnly += cell.hardOnly;
                (c < kColumns / 2 ? flippedLeft : flippedRight) += cell.flipped;
                auto kind =
                    std::find_if(kinds.begin(), kinds.end(), [&](auto& k) { return k.first == cell.kind; });
                if (kind == kinds.end())
                    kinds.push_back({cell.kind, 1});
                else
                    kind->second += 1;
            }
        // The kinds were collected in the order in which the grid shows them. Sorting brings them
        // into the ascending order of the typed list, so the two vectors can be compared directly.
        std::sort(kinds.begin(), kinds.end());
        std::vector<std::pair<int32_t, int32_t>> expectedKinds;
        for (const KindCount& k : row.kinds)
            if (k.count > 0)
                expectedKinds.push_back({k.kind, k.count});
        EXPECT_EQ(hardOnly, row.hardOnly);
        EXPECT_EQ(flippedLeft, row.flippedLeft);
        EXPECT_EQ(flippedRight, row.flippedRight);
        EXPECT_EQ(mirror, row.mirror) << Describe(grid);
        EXPECT_EQ(kinds, expectedKinds);
    }
}

// Compares positions and marks, which the summary rows can't see. Both grids are printed on
// failure, so the differing cells can be found by eye.
TEST_F(WaveLayoutData, TypedGridsMatchCellByCell)
{
    for (const TypedGrid& typed : kTypedGrids)
    {
        SCOPED_TRACE("wave " + std::to_string(typed.wave));
        const Grid expected = GridOfTyped(typed);
        const Grid actual = GridOfLayout(Wave(typed.wave));
        EXPECT_EQ(actual, expected) << "built:\n" << Describe(actual) << "typed:\n" << Describe(expected);
    }
}

TEST_F(WaveLayoutData, LateWavesAndSparesMatchTheirLines)
{
    // 54 waves from 137 to 190 and ten spare layouts.
    ASSERT_EQ(std::size(kTypedLines), 64u);
    for (const TypedLine& typed : kTypedLines)
    {
        SCOPED_TRACE(std::string("layout ") + typed.name);
        const Layout& layout = Entry(typed.name);
        EXPECT_EQ(layout.speed, typed.speed);
        EXPECT_EQ(layout.gain, typed.gain);
        EXPECT_EQ(FlagsOf(layout), typed.flags);
        EXPECT_EQ(layout.slotCount, typed.slots);
        // The expected grid comes from the typed line alone and the actual one from the parsed
        // table, so they share no parsing code. The slot total above is a separate check on the
        // same cells.
        const Grid expected = GridOfLine(typed.cells);
        const Grid actual = GridOfLayout(layout);
        EXPECT_EQ(actual, expected) << "built:\n" << Describe(actual) << "typed:\n" << Describe(expected);
    }
}

// Every entry: kinds 0..16 only, at most 72 slots, and each big enemy's 2 x 2 block inside the grid
// with its three other cells empty and no two blocks sharing a cell.
TEST_F(WaveLayoutData, EveryCellAndBigBlockInsideTheGrid)
{
    for (int32_t entry = 0; entry < kEntryCount; ++entry)
    {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const Layout& layout = table->entries[entry];
        // These two limits are fatal because GridOfLayout below reads slots up to slotCount. A
        // count beyond the array would make it read past the end.
        ASSERT_GE(layout.slotCount, 0);
        ASSERT_LE(layout.slotCount, kMaxSlots);
        const Grid grid = GridOfLayout(layout);
        // Counts how many big blocks lie on each cell, starting at zero for every entry. Enemies
        // that aren't big are not entered here; one standing inside a block is found by the test
        // for an empty cell.
        std::array<std::array<int32_t, kColumns>, kRows> covered{};
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < kColumns; ++c)
            {
                const int32_t kind = grid[r][c].kind;
                if (kind < 0)
                    continue;
                EXPECT_LE(kind, 16) << "at " << r << "," << c;
                if (!IsBigKind(kind))
                    continue;
                // Fatal, since the loop below looks one row down and one column to the right. With
                // 6 rows and 12 columns a block can start no lower than row 4 and no further right
                // than column 10.
                ASSERT_TRUE(r <= kRows - 2 && c <= kColumns - 2) << "big kind at " << r << "," << c;
                // The four offsets of a 2 x 2 block whose top left cell is the one that names the
                // enemy. That cell is exempt from the test for emptiness but is still counted as
                // covered.
                for (auto [dr, dc] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}})
                {
                    if (dr != 0 || dc != 0)
                    {
                        EXPECT_EQ(grid[r + dr][c + dc].kind, -1) << "block at " << r << "," << c;
                    }
                    // Finds overlaps that the test for empty cells misses. Big enemies at 0,1 and
                    // 1,0 don't stand in each other's blocks, but both blocks cover 1,1. That cell
                    // is empty in the grid, yet its count reaches 2 here.
                    EXPECT_EQ(++covered[r + dr][c + dc], 1)
                        << "blocks overlap at " << r + dr << "," << c + dc;
                }
            }
    }
}

// The counts the edge cases name, straight from the table.
TEST_F(WaveLayoutData, NamedCounts)
{
    struct Case
    {
        const char* name;
        int32_t slots;
        int32_t hardOnly;
    };
    // Among these are wave 154, which fills all 72 cells, wave 114, which does so only with its 8
    // hard-only slots, and S2 and S10, which name none.
    const Case cases[] = {{"1", 40, 24},   {"31", 39, 9},  {"60", 28, 0},  {"94", 10, 0},
                          {"101", 24, 8},  {"114", 72, 8}, {"137", 48, 0}, {"154", 72, 0},
                          {"161", 56, 16}, {"S1", 8, 0},   {"S2", 0, 0},   {"S10", 0, 0}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const Layout& layout = Entry(test.name);
        EXPECT_EQ(layout.slotCount, test.slots);
        // Counted straight from the slot list and not through a Grid, so the result doesn't depend
        // on the conversion the other tests use.
        int32_t hardOnly = 0;
        for (int32_t i = 0; i < layout.slotCount; ++i)
            hardOnly += layout.slots[i].hardOnly;
        EXPECT_EQ(hardOnly, test.hardOnly);
    }
}

// --- The formation each wave builds, slot by slot ---

// What a wave's layout holds, from the typed data where it is known: speed, gain, flags, slots named
// and hard-only among them, and the grid (typed cell by cell where known, else the built table,
// which the tests above hold to the wave's summary row).
struct Reference
{
    float speed = 0.0f;
    float gain = 0.0f;
    std::string flags;
    int32_t slots = 0;
    // The part of slots that is left out unless hard mode is on. ExpectWave subtracts it to get
    // the number of slots placed.
    int32_t hardOnly = 0;
    Grid grid;
};

// Gathers what is typed about one wave. Waves 1 to 136 are found among the summary rows and 137 to
// 190 among the typed lines. A number in neither comes back as an empty Reference. The typed grids
// go second because the summary pass assigns the whole struct and would wipe out a grid set before
// it.
Reference ReferenceOf(int32_t wave, const Table& table)
{
    Reference reference;
    for (const SummaryRow& row : kSummaryRows)
        if (row.wave == wave)
        {
            reference = {row.speed, row.gain, row.flags, row.slots, row.hardOnly, {}};
            reference.grid = GridOfLayout(table.entries[EntryOfWave(wave)]);
        }
    for (const TypedGrid& typed : kTypedGrids)
        if (typed.wave == wave)
            reference.grid = GridOfTyped(typed);
    for (const TypedLine& typed : kTypedLines)
        if (typed.name == std::to_string(wave))
        {
            // Lines carry no hard-only total, so it starts at 0 and is counted from the expanded
            // cells. Wave 161 has four such cells in each of rows 1 to 4, which gives 16.
            reference = {typed.speed, typed.gain, typed.flags, typed.slots, 0, GridOfLine(typed.cells)};
            for (const auto& row : reference.grid)
                for (const Cell& cell : row)
                    reference.hardOnly += cell.kind >= 0 && cell.hardOnly;
        }
    return reference;
}

// Runs the real formation code and compares what it leaves with the typed data. The same core
// serves all the waves of a test, so each BuildWave also has to replace what the wave before it
// left behind.
class WaveLayoutRun : public GameCoreFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since MakeCore below belongs to it.
        GameCoreFixture::SetUp();
        std::string error;
        table = AssetTable(error);
        ASSERT_NE(table, nullptr) << error;
        core = &MakeCore(0);
        // Checked before any wave is built: the formation must have loaded its own layouts, which
        // is separate from the table parsed for this fixture.
        ASSERT_TRUE(core->formation->layoutsLoaded);
        formation = core->formation.Get();
        mover = core->formationMover.Get();
    }

    // The formation as BuildWave left it, against the reference layout in the given mode.
    void ExpectWave(int32_t wave, bool hard, bool extra)
    {
        // Taken from the typed data and the parsed table before the build, so nothing in it
        // depends on the formation being tested.
        const Reference reference = ReferenceOf(wave, *table);
        // The modes and the wave number are set on the core before BuildWave, as the result
        // depends on the mode: hard decides which slots are placed, and extra whether a checkpoint
        // delay applies.
        core->hardMode = hard;
        core->extraMode = extra;
        core->wave = wave;
        formation->BuildWave(wave);

        // Wave 1 gives 40 - 24 = 16 slots normally and 40 in hard mode. Wave 60 has no hard-only
        // slots and gives 28 either way.
        const int32_t placed = reference.slots - (hard ? 0 : reference.hardOnly);
        // Fatal because the loop below reads that many slots. An ASSERT leaves just this helper,
        // so the calling test has to ask HasFatalFailure itself.
        ASSERT_EQ(formation->slotsInUse, placed);
        EXPECT_EQ(formation->writeIndex, placed);
        // Three quarters of the slots placed, not of those named: 12 for the 16 slots of wave 1 in
        // normal mode and 30 for its 40 in hard mode.
        EXPECT_EQ(formation->speedUpCount, 0.75f * (float)placed);
        EXPECT_EQ(formation->speedUpGain, reference.gain);
        EXPECT_EQ(formation->driftEnabled, !hard);
        EXPECT_FALSE(formation->driftHeld);

        // Waves that start a block of five, or of ten in hard mode: 1, 6, 11 and so on, against 1,
        // 11, 21. Extra mode has none. Their slots wait 0.5 s before they start.
        const bool checkpoint = !extra && (hard ? wave % 10 == 1 : wave % 5 == 1);
        int32_t index = 0;
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < kColumns; ++c)
            {
                const Cell& cell = reference.grid[r][c];
                // Cells left out take no place in the slot array. The index moves on only for
                // placed cells, so the slots must stand packed together in row order, without gaps
                // for the hard-only ones.
                if (cell.kind < 0 || (cell.hardOnly && !hard))
                    continue;
                ASSERT_LT(index, placed);
                const FormationSlot& slot = formation->slots->At(index++);
                SCOPED_TRACE("slot at " + std::to_string(r) + "," + std::to_string(c));
                EXPECT_EQ(slot.kind, cell.kind);
                EXPECT_EQ(slot.flipped, cell.flipped);
                // Lowest and highest row are the same, and so are the columns below, so each slot
                // is tied to exactly one cell.
                EXPECT_EQ(slot.rowMin, r);
                EXPECT_EQ(slot.rowMax, r);
                EXPECT_EQ(slot.colMin, c);
                EXPECT_EQ(slot.colMax, c);
                EXPECT_EQ(slot.pattern, wave % 2 == 1 ? 4 : 5);
                EXPECT_EQ(slot.startTime, checkpoint ? 0.5f : 0.0f);
                // Six steps of 0.1 s take 0.6 s. After the 0.5 s delay of a checkpoint wave that
                // makes 1.1 s, the time the spawning test has to run past.
                EXPECT_EQ(slot.interval, 0.1f);
                EXPECT_EQ(slot.stepCount, 6);
                EXPECT_EQ(slot.spawned, 0);
                EXPECT_EQ(slot.elapsed, 0.0f);
                EXPECT_FALSE(slot.finished);
                // A big enemy needs the next row and column as well, so its highest row is 4 and
                // its highest column 10, against 5 and 11 for the others.
                const bool big = IsBigKind(slot.kind);
                EXPECT_TRUE(slot.rowMin >= 0 && slot.rowMin <= (big ? kRows - 2 : kRows - 1));
                EXPECT_TRUE(slot.colMin >= 0 && slot.colMin <= (big ? kColumns - 2 : kColumns - 1));
            }
        // Fails if the reference grid has fewer cells for this mode than its slot totals say. Too
        // many cells are stopped by the ASSERT_LT inside the loop.
        EXPECT_EQ(index, placed);

        // The mover: lift and sway at the wave's speed, the sway 1.4 times faster after the first
        // turn unless a half flag is set; step 20, limit 60; at rest with every cell free.
        const bool halfSway = reference.flags[0] == '1' || reference.flags[1] == '1';
        EXPECT_EQ(mover->liftSpeed, reference.speed);
        // Wave 31 has neither flag and gets 1.5 * 1.4 = 2.1, while wave 1 has f0 set and keeps
        // 1.0. Exact equality works because the expected value is the same float product.
        EXPECT_EQ(mover->swaySpeed, halfSway ? reference.speed : reference.speed * 1.4f);
        // Starts at the plain speed even where swaySpeed is 1.4 times higher.
        EXPECT_EQ(mover->swayVelocity, reference.speed);
        EXPECT_EQ(mover->liftStep, 20.0f);
        EXPECT_EQ(mover->liftLimit, 60.0f);
        // Listed in the order of the digits f0 to f5, so the index can be used on both sides. For
        // wave 9, whose flags are 101000, mirrorHalves and alternateRows are on and the rest are
        // off.
        const bool flags[6] = {mover->mirrorHalves,   mover->offsetHalves, mover->alternateRows,
                               mover->alternateBands, mover->splitBands,   mover->splitHalves};
        for (int32_t f = 0; f < 6; ++f)
            EXPECT_EQ(flags[f], reference.flags[f] == '1') << "flag " << f;
        EXPECT_EQ(mover->timeScale, 1.0f);
        EXPECT_EQ(mover->lift, 0.0f);
        EXPECT_EQ(mover->sway, 0.0f);
        EXPECT_FALSE(mover->frozen);
        // The cells hold indexes into the enemy pool, and -1 marks a free one. Slots are only
        // prepared at this point, so no cell may be taken yet.
        for (int32_t i = 0; i < kRows * kColumns; ++i)
            EXPECT_EQ(mover->cells->At(i), -1) << "cell " << i;
    }

    const Table* table = nullptr;
    Game::GameCore* core = nullptr;
    Game::WaveFormation* formation = nullptr;
    Game::FormationMover* mover = nullptr;
};

TEST_F(WaveLayoutRun, EveryWaveBuildsItsLayoutInEachMode)
{
    struct Mode
    {
        const char* name;
        bool hard;
        bool extra;
        int32_t firstWave;
    };
    // The extra modes begin at wave 161, the other two at wave 1.
    const Mode modes[] = {{"normal", false, false, 1},
                          {"hard", true, false, 1},
                          {"extra", false, true, 161},
                          {"extra hard", true, true, 161}};
    for (const Mode& mode : modes)
        for (int32_t wave = mode.firstWave; wave <= kWaveCount; ++wave)
        {
            SCOPED_TRACE(std::string(mode.name) + " wave " + std::to_string(wave));
            ExpectWave(wave, mode.hard, mode.extra);
            // An ASSERT that fails in ExpectWave returns from there alone. Without this test the
            // loop would go on and pile up failures from the waves that follow.
            if (HasFatalFailure())
                return;
        }
}

// The counts the layouts' own edge cases name, as BuildWave leaves them.
TEST_F(WaveLayoutRun, NamedWavesPlaceTheirCounts)
{
    // Expected results worked out by hand, as a check that doesn't pass through ReferenceOf or its
    // formulas.
    struct Case
    {
        int32_t wave;
        bool hard;
        int32_t placed;
        float speedUpCount;
        float speed;
        float swaySpeed;
    };
    // Wave 114 shows the effect of hard mode: 72 - 8 = 64 slots and 48 normally, 72 slots and 54
    // in hard mode. Wave 140 keeps its sway at 1.7 because of f1, while wave 60 has neither half
    // flag and goes from 2.0 to 2.8.
    const Case cases[] = {
        {1, false, 16, 12.0f, 1.0f, 1.0f},   {1, true, 40, 30.0f, 1.0f, 1.0f},
        {31, false, 30, 22.5f, 1.5f, 2.1f},  {60, false, 28, 21.0f, 2.0f, 2.8f},
        {60, true, 28, 21.0f, 2.0f, 2.8f},   {94, false, 10, 7.5f, 1.6f, 1.6f},
        {101, false, 16, 12.0f, 1.3f, 1.3f}, {114, false, 64, 48.0f, 1.4f, 1.4f},
        {114, true, 72, 54.0f, 1.4f, 1.4f},  {137, false, 48, 36.0f, 1.65f, 1.65f},
        {140, true, 52, 39.0f, 1.7f, 1.7f},  {154, false, 72, 54.0f, 1.8f, 1.8f},
        {161, false, 40, 30.0f, 1.5f, 1.5f}, {161, true, 56, 42.0f, 1.5f, 1.5f},
        {170, true, 16, 12.0f, 1.7f, 1.7f},  {180, true, 16, 12.0f, 1.7f, 1.7f},
        {190, true, 16, 12.0f, 1.7f, 1.7f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE((c.hard ? "hard wave " : "normal wave ") + std::to_string(c.wave));
        // extraMode stays as SetUp left it. In ExpectWave it only affects the slots' start time,
        // which isn't looked at here.
        core->hardMode = c.hard;
        core->wave = c.wave;
        formation->BuildWave(c.wave);
        EXPECT_EQ(formation->slotsInUse, c.placed);
        // Compared with a small tolerance, unlike in ExpectWave. The values here are typed
        // decimals, and a product such as 1.5 * 1.4 may differ from 2.1 in its last bit.
        EXPECT_FLOAT_EQ(formation->speedUpCount, c.speedUpCount);
        EXPECT_FLOAT_EQ(mover->liftSpeed, c.speed);
        EXPECT_FLOAT_EQ(mover->swaySpeed, c.swaySpeed);
    }
}

// From an empty pool every slot of every wave gets its enemy: at most 72 formation enemies and one
// drift enemy are ever live, below the 74 the pool takes, so no spawn is refused.
TEST_F(WaveLayoutRun, FromAnEmptyPoolEverySlotSpawns)
{
    // One step of 1/60 s. Both are static members of the class, so setting them once serves all
    // the waves below.
    Game::GameCore::deltaTime = 1.0f / 60.0f;
    Game::GameCore::frameRatio = 1.0f;
    struct Mode
    {
        bool hard;
        bool extra;
        int32_t firstWave;
    };
    // The peak over all waves and frames. It is kept outside both loops so that it can be checked
    // once at the end.
    int32_t mostLive = 0;
    for (const Mode& mode : {Mode{false, false, 1}, Mode{true, false, 1}, Mode{false, true, 161}})
        for (int32_t wave = mode.firstWave; wave <= kWaveCount; ++wave)
        {
            SCOPED_TRACE((mode.hard    ? "hard wave "
                          : mode.extra ? "extra wave "
                                       : "normal wave ") +
                         std::to_string(wave));
            // Empties the pool of the previous wave's enemies. Left in place they would use up
            // room and be counted with the new wave.
            core->enemies->Clear();
            core->hardMode = mode.hard;
            core->extraMode = mode.extra;
            core->wave = wave;
            formation->driftBias = 0.5f;
            formation->SetDrift(true);
            formation->BuildWave(wave);
            // Set after BuildWave, so the build can't overwrite it. 0.05 s is three of the 1/60 s
            // steps, well inside the time the slots take.
            formation->driftTimer = 0.05f; // a drift enemy enters while the slots spawn
            core->subState = 3;
            // 75 frames of 1/60 s. Ending before the last slot is done would fail the
            // formationDone check below.
            for (int32_t frame = 0; frame < 75; ++frame) // 1.25 s: past the 1.1 s of a checkpoint wave
            {
                formation->UpdateSlots();
                mover->Update();
                // Read after each frame, not just at the end, so a short peak in the middle of the
                // spawning is seen too.
                mostLive = std::max(mostLive, core->enemies->count);
            }
            ASSERT_TRUE(core->formationDone);

            int32_t drift = 0;
            for (int32_t i = 0; i < Game::EnemyPool::kCapacity; ++i)
            {
                const Game::Enemy& enemy = *core->enemies->enemies->At(i);
                // Kinds 17 and 18 lie outside the 0 to 16 that layouts may use, so an enemy of the
                // formation can't be taken for a drift enemy.
                drift += enemy.active && (enemy.kind == 17 || enemy.kind == 18);
            }
            EXPECT_LE(drift, 1);
            // Together with the loop below this shows that no slot was refused and none spawned
            // twice: the pool holds one enemy for each slot and the drift enemy, if there is one.
            EXPECT_EQ(core->enemies->count, formation->slotsInUse + drift);
            for (int32_t i = 0; i < formation->slotsInUse; ++i)
            {
                const FormationSlot& slot = formation->slots->At(i);
                // The mover's cell leads back to the enemy: it gives the index in the pool of the
                // one standing there. A big enemy is looked up by the cell that names it.
                const int32_t index = mover->Cell(slot.rowMin, slot.colMin);
                // Fatal, since the index is used on the pool in the next step and a free cell
                // would give -1.
                ASSERT_TRUE(index >= 0 && index < Game::EnemyPool::kCapacity)
                    << "no enemy at " << slot.rowMin << "," << slot.colMin;
                const Game::Enemy& enemy = *core->enemies->enemies->At(index);
                EXPECT_TRUE(enemy.active);
                EXPECT_EQ(enemy.kind, slot.kind);
                EXPECT_EQ(enemy.flipped, slot.flipped);
                EXPECT_EQ(enemy.row, slot.rowMin);
                EXPECT_EQ(enemy.column, slot.colMin);
            }
        }
    EXPECT_EQ(mostLive, 73); // wave 154's 72 and a drift enemy
}

// The spare layouts run the same sequence; only S1 names slots. No BuildWave follows them.
TEST_F(WaveLayoutRun, SpareLayoutsPlaceTheirSlots)
{
    using Spare = void (*)(Game::WaveFormation&);
    // Lambdas that capture nothing turn into plain function pointers, so ten separate methods can
    // be called by number. Spare n stands at index n - 1.
    const Spare spares[] = {
        [](Game::WaveFormation& f) { f.SpareLayout1(); }, [](Game::WaveFormation& f) { f.SpareLayout2(); },
        [](Game::WaveFormation& f) { f.SpareLayout3(); }, [](Game::WaveFormation& f) { f.SpareLayout4(); },
        [](Game::WaveFormation& f) { f.SpareLayout5(); }, [](Game::WaveFormation& f) { f.SpareLayout6(); },
        [](Game::WaveFormation& f) { f.SpareLayout7(); }, [](Game::WaveFormation& f) { f.SpareLayout8(); },
        [](Game::WaveFormation& f) { f.SpareLayout9(); }, [](Game::WaveFormation& f) { f.SpareLayout10(); }};
    core->wave = 2;
    for (int32_t n = 1; n <= 10; ++n)
    {
        SCOPED_TRACE("spare " + std::to_string(n));
        // Nine of the spares place nothing. With a full wave built before them, a spare that
        // failed to reset the count would leave 72 there and not 0.
        formation->BuildWave(154); // leaves 72 slots behind
        spares[n - 1](*formation);
        const int32_t placed = n == 1 ? 8 : 0;
        EXPECT_EQ(formation->slotsInUse, placed);
        // 6 for the eight slots of S1 and 0 for the others.
        EXPECT_EQ(formation->speedUpCount, 0.75f * (float)placed);
        EXPECT_EQ(formation->speedUpGain, 2.0f);
        EXPECT_EQ(mover->liftSpeed, 1.0f);
        // The spares have no flags set, so their speed of 1.0 is raised to 1.4 as for a wave
        // without a half flag.
        EXPECT_EQ(mover->swaySpeed, 1.4f);
    }
    core->hardMode = false;
    formation->SpareLayout1();
    // The cells of S1 in slot order, as its typed line gives them: columns 2, 3, 8 and 9 in row 2,
    // then the same in row 3. None is hard-only, so all eight are placed with hard mode off.
    const int32_t cells[8][2] = {{2, 2}, {2, 3}, {2, 8}, {2, 9}, {3, 2}, {3, 3}, {3, 8}, {3, 9}};
    for (int32_t i = 0; i < 8; ++i)
    {
        const FormationSlot& slot = formation->slots->At(i);
        EXPECT_EQ(slot.kind, 4);
        EXPECT_EQ(slot.rowMin, cells[i][0]);
        EXPECT_EQ(slot.colMin, cells[i][1]);
        EXPECT_FALSE(slot.flipped);
    }
}
} // namespace WaveLayoutDataTests
