/*
 * Checks the translation between key names and integer key codes in both directions. Each TEST_P
 * body runs twice, with and without InitializeKeyNameMap, so a look-up has to give the same answer
 * whether or not the map exists. Sample tables cover known and unknown names, and loops then cover
 * the whole code range and the numbered joystick buttons.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "Runtime/Objects/Input/KeyCodes.h"

namespace
{
struct NamedCode
{
    const char* name;
    int32_t code;
};

// Numbered names count up from a base: "mouse 1" is 323 + 1 and "world 95" is 160 + 95. Buttons
// without a joystick number start at 330, those of joystick 1 at 350.
const NamedCode kNamedCodes[] = {
    {"space", 32},
    {"mouse 1", 324},
    {"joystick button 0", 330},
    {"joystick 3 button 4", 394},
    {"joystick 11 button 19", 569},
    {"[+]", 270},
    {"f15", 296},
    {"world 95", 255},
    {"world 0", 160},
    {"backspace", 8},
    {"tab", 9},
    {"clear", 12},
    {"return", 13},
    {"pause", 19},
    {"escape", 27},
    {"!", 33},
    {"0", 48},
    {"9", 57},
    {"@", 64},
    {"[", 91},
    {"`", 96},
    {"a", 97},
    {"z", 122},
    {"delete", 127},
    {"[0]", 256},
    {"[9]", 265},
    {"[.]", 266},
    {"enter", 271},
    {"equals", 272},
    {"up", 273},
    {"left", 276},
    {"insert", 277},
    {"page down", 281},
    {"f1", 282},
    {"numlock", 300},
    {"left ctrl", 306},
    {"left super", 311},
    {"undo", 322},
    {"mouse 0", 323},
    {"mouse 6", 329},
    {"joystick button 19", 349},
    {"joystick 1 button 0", 350},
};

// These are near misses: wrong case, a trailing space, or a number just outside its range, such as
// joystick 0 and 12 or mouse 7.
const char* const kUnknownNames[] = {
    "Space", "A", "", "joystick 12 button 0", "joystick 0 button 0", "%", "f16", "mouse 7", "space "};

class KeyCodeTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam())
            InitializeKeyNameMap();
    }
    // Runs for both parameter values, so cleanup must also cope with a map that was not built. It
    // keeps one test's map from reaching the next.
    void TearDown() override { CleanupKeyNameMap(); }
};
} // namespace

TEST_P(KeyCodeTest, NamesGiveTheirCodes)
{
    for (const NamedCode& entry : kNamedCodes)
    {
        EXPECT_EQ(KeyNameToCode(entry.name), entry.code) << entry.name;
        EXPECT_EQ(KeyCodeToName(entry.code), entry.name) << entry.code;
    }
}

TEST_P(KeyCodeTest, UnknownNamesGiveZero)
{
    for (const char* name : kUnknownNames)
        EXPECT_EQ(KeyNameToCode(name), 0) << name;
    EXPECT_EQ(KeyNameToCode(static_cast<const char*>(nullptr)), 0);
}

TEST_P(KeyCodeTest, CodesWithoutNames)
{
    // Several of these border on named codes: 159 precedes "world 0", 297 follows "f15" and 570
    // follows the last joystick button. 65 and 90 are ASCII capitals, which have no names of their
    // own.
    for (int32_t code : {0, 7, 10, 37, 65, 90, 123, 159, 297, 299, 570, -1, 100000})
        EXPECT_TRUE(KeyCodeToName(code).empty()) << code;
}

TEST_P(KeyCodeTest, EveryNameRoundTripsAndIsUniqueAndLowerCase)
{
    std::set<std::string> names;
    int32_t named = 0;
    for (int32_t code = 0; code < kKeyCodeCount; ++code)
    {
        const core::string name = KeyCodeToName(code);
        if (name.empty())
            continue;
        ++named;
        EXPECT_EQ(KeyNameToCode(name), code) << name;
        // The second member is false when the name was already in the set, which exposes two codes
        // sharing a name.
        EXPECT_TRUE(names.insert(std::string(name.c_str())).second) << name;
        for (char c : name)
            EXPECT_FALSE(std::isupper((unsigned char)c)) << name;
    }
    // Codes without a name are skipped above, so only this total would reveal a name that went
    // missing.
    EXPECT_EQ(named, 478);
}

TEST_P(KeyCodeTest, JoystickButtonFormula)
{
    for (int32_t joystick = 1; joystick <= 11; ++joystick)
    {
        for (int32_t button = 0; button < 20; ++button)
        {
            const std::string name =
                "joystick " + std::to_string(joystick) + " button " + std::to_string(button);
            // Each joystick takes 20 codes: joystick 3 button 4 is 350 + 40 + 4 = 394, and the
            // last one is 350 + 200 + 19 = 569.
            EXPECT_EQ(KeyNameToCode(name.c_str()), 350 + 20 * (joystick - 1) + button);
        }
    }
}

// With and without the name map built.
INSTANTIATE_TEST_SUITE_P(MapState, KeyCodeTest, ::testing::Bool());

TEST(KeyNameMap, InitializingTwiceKeepsTheMap)
{
    InitializeKeyNameMap();
    InitializeKeyNameMap();
    EXPECT_EQ(KeyNameToCode("space"), 32);
    CleanupKeyNameMap();
    CleanupKeyNameMap();
    // Look-ups still work after the map is gone and after a second cleanup.
    EXPECT_EQ(KeyNameToCode("space"), 32);
}
