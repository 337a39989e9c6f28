/*
 * Checks zone numbering, titles, rewards, unlock state and the music switch by calling a fresh
 * GameCore and comparing its answers with expected values or with the core's own tables. Each test
 * builds its own core through the fixture and then assigns fields such as hardMode, extraMode or
 * wave directly, because many of the functions take their mode from the core and not from an
 * argument. Such a setting lasts until the test ends or changes it, so the order of assignments
 * and checks within a test matters.
 */
#include <cstdint>
#include <limits>
#include <string>

#include "Game/Tests/GameFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ZoneTablesTesting
{
namespace
{
using Game::GameCore;
using Game::Ref;

std::string Utf8(const Ref<zeptoc::String>& text)
{
    // The std::string is built from the pointer before the temporary behind c_str() dies, so no
    // dangling pointer leaves this helper.
    return zeptoc::StringToUtf8(text.Get()).c_str();
}

using ZoneTables = GameFixture;

TEST_F(ZoneTables, FormatNumberGroupsThreeDigitsAndLeavesNegativesPlain)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    // At most three separators are placed, counted from the right, and the digits left over stay
    // in one leading group: 1234567890123 gives 1234,567,890,123. The smallest int64_t is listed
    // because negating it would overflow, so it has to be printed without that step.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1005, "1,005"},
        {999999, "999,999"},
        {1234567, "1,234,567"},
        {1000000000, "1,000,000,000"},
        {1234567890123, "1234,567,890,123"},
        {-5000, "-5000"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<int64_t>::max(), "9223372036,854,775,807"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Utf8(GameCore::FormatNumber(value)), text) << value;
}

TEST_F(ZoneTables, ZoneOfAWaveAndItsPlaceInTheZone)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    struct Case
    {
        int32_t wave, zone, inZone;
    };
    // The index does not follow wave order: zones 0, 2, 4 and 5 cover waves 1 to 100, and zones 1
    // and 3 follow from 101. Outside extra mode the waves past 160 still belong to zone 3, so wave
    // 190 is place 190 - 130 = 60.
    const Case cases[] = {{1, 0, 1},   {30, 0, 30}, {31, 2, 1},   {60, 2, 30}, {61, 4, 1},
                          {90, 4, 30}, {91, 5, 1},  {100, 5, 10}, {101, 1, 1}, {130, 1, 30},
                          {131, 3, 1}, {135, 3, 5}, {160, 3, 30}, {190, 3, 60}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(GameCore::ZoneIndex(c.wave), c.zone) << c.wave;
        EXPECT_EQ(core->WaveInZone(c.wave), c.inZone) << c.wave;
    }
    // Every zone starts at the first wave of the range its index covers.
    for (int32_t z = 0; z < 6; z++)
    {
        EXPECT_EQ(GameCore::ZoneIndex(core->ZoneStartWave(z)), z) << z;
        EXPECT_EQ(core->WaveInZone(core->ZoneStartWave(z)), 1) << z;
        // Zone 5 is the short one, waves 91 to 100, which leaves it one checkpoint; the others
        // have one for every ten of their 30 waves.
        EXPECT_EQ(GameCore::ZoneWaveCount(z), z < 5 ? 30 : 10);
        EXPECT_EQ(GameCore::CheckpointCount(z), z < 5 ? 3 : 1);
        EXPECT_EQ(GameCore::ZoneUnlockPrice(z), 100 * z + 100);
    }
    // A zone index outside 0..5 falls back to wave 1.
    EXPECT_EQ(core->ZoneStartWave(6), 1);
    EXPECT_EQ(core->ZoneStartWave(-1), 1);

    // Each completed loop of an extra stage counts ten more.
    core->extraMode = true;
    // In extra mode waves 161 to 190 form three stages of ten, and the place starts again at 1 in
    // each: 170 is place 10 and 171 is place 1.
    const std::pair<int32_t, int32_t> extra[] = {{161, 1}, {171, 1}, {181, 1}, {170, 10}, {190, 10}};
    for (const auto& [w, expected] : extra)
        EXPECT_EQ(core->WaveInZone(w), expected) << w;
    core->extraClears = 2;
    // Wave 175 is fifth in its stage, and two clears add 2 * 10, which gives 25.
    EXPECT_EQ(core->WaveInZone(175), 25);
    EXPECT_EQ(core->WaveInZone(161), 21);
}

TEST_F(ZoneTables, TitlesLinesAndTheirFallback)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    EXPECT_EQ(Utf8(core->ZoneName(1, false)), "OUTER RIM");
    EXPECT_EQ(Utf8(core->ZoneName(31, false)), "RED NEBULA");
    EXPECT_EQ(Utf8(core->ZoneName(31, true)), "HARD RED NEBULA");
    // The same text each time, so drawing a title every frame allocates nothing.
    EXPECT_EQ(core->ZoneName(95, true).Get(), core->ZoneName(91, true).Get());
    // ZoneNameInMode reads hardMode from the core, while ZoneName takes the mode as its argument.
    core->hardMode = true;
    EXPECT_EQ(Utf8(core->ZoneNameInMode(101)), "HARD ICE BELT");
    core->extraMode = true;
    // Extra mode outranks both the zone and the hard flag. The title follows the block of ten
    // waves from 161 on, so 165, 175 and 181 are stages 1, 2 and 3.
    EXPECT_EQ(Utf8(core->ZoneName(175, false)), "EXTRA STAGE 2");
    EXPECT_EQ(Utf8(core->ZoneName(175, true)), "EXTRA STAGE 2");
    EXPECT_EQ(Utf8(core->ZoneName(165, true)), "EXTRA STAGE 1");
    EXPECT_EQ(Utf8(core->ZoneName(181, true)), "EXTRA STAGE 3");
    core->extraMode = false;

    // Pointers are compared and not text: the getters must hand out the table's own string.
    // hardMode is still true from the title checks above, so this line comes from the hard table.
    EXPECT_EQ(core->ZoneLine1(2).Get(), core->zoneLine1Hard->At(2).Get());
    core->hardMode = false;
    EXPECT_EQ(core->ZoneLine4(5).Get(), core->zoneLine4->At(5).Get());
    EXPECT_EQ(core->ZoneLine2(0).Get(), core->zoneLine2->At(0).Get());
    EXPECT_EQ(core->ZoneLine3(3).Get(), core->zoneLine3->At(3).Get());
    EXPECT_EQ(core->EndingLine(4).Get(), core->endingLines->At(4).Get());
    core->hardMode = true;
    EXPECT_EQ(core->EndingLine(0).Get(), core->endingLinesHard->At(0).Get());
    // Each mode has tables of its own, so the fallback is tried in both. The endings have five
    // lines, so index 5 is already outside there, while the zone lines still accept it.
    for (bool hard : {false, true})
    {
        core->hardMode = hard;
        for (int32_t bad : {6, -1, 1000})
        {
            EXPECT_EQ(Utf8(core->ZoneLine1(bad)), "---") << bad;
            EXPECT_EQ(Utf8(core->ZoneLine4(bad)), "---") << bad;
        }
        EXPECT_EQ(Utf8(core->EndingLine(5)), "---");
        EXPECT_EQ(Utf8(core->EndingLine(-1)), "---");
    }
}

TEST_F(ZoneTables, RewardByModeZoneAndPlaceInTheZone)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    struct Case
    {
        bool hard;
        int32_t wave, reward;
    };
    // Normal: 10 + 15 z plus 0, 3, 6, 9, 12, 15 by fives; hard: 60 + 10 z plus 0, 5, 10 by tens.
    const Case cases[] = {{false, 1, 10},   {false, 5, 10},   {false, 6, 13},  {false, 10, 13},
                          {false, 11, 16},  {false, 21, 22},  {false, 25, 22}, {false, 26, 25},
                          {false, 101, 25}, {false, 100, 88}, {true, 31, 80},  {true, 40, 80},
                          {true, 41, 85},   {true, 50, 85},   {true, 51, 90},  {true, 131, 90}};
    // Wave 100 is zone 5, place 10: 10 + 15 * 5 + 3 = 88. Wave 51 in hard mode is zone 2, place
    // 21: 60 + 10 * 2 + 10 = 90.
    for (const Case& c : cases)
    {
        core->hardMode = c.hard;
        EXPECT_EQ(core->ZoneReward(c.wave), c.reward) << c.hard << " " << c.wave;
    }
    core->hardMode = false;
    // The owned item and the two packs together add a flat 30, whatever the place: wave 1 rises
    // from 10 to 40 and wave 26 from 25 to 55.
    core->unlockStore->owned->At(7) = true;
    core->pointPacksBought = 2;
    EXPECT_EQ(core->ZoneReward(1), 10 + 10 + 20);
    core->wave = 26;
    EXPECT_EQ(core->CurrentZoneReward(), 25 + 30);
}

TEST_F(ZoneTables, FactorsModesRectanglesAndReachedWaves)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    // Rising with the zones in play order, hard above normal.
    const int32_t playOrder[6] = {0, 2, 4, 5, 1, 3};
    for (int32_t i = 0; i < 6; i++)
    {
        const int32_t z = playOrder[i];
        // ZoneFactor takes no arguments, so the wave and the mode must both be set before each
        // call.
        core->wave = core->ZoneStartWave(z);
        core->hardMode = false;
        const float normal = core->ZoneFactor();
        core->hardMode = true;
        const float hard = core->ZoneFactor();
        EXPECT_EQ(normal, core->zoneFactorNormal->At(z));
        EXPECT_GT(hard, normal) << z;
        if (i > 0)
        {
            EXPECT_GT(normal, core->zoneFactorNormal->At(playOrder[i - 1])) << z;
        }
    }
    EXPECT_EQ(core->zoneFactorNormal->At(0), 1.0f);
    EXPECT_NEAR(core->zoneFactorHard->At(3), 2.0f, 0.01f);

    // The pairs are hardMode and difficulty. Counts past 3 and negative counts get the same result
    // as 3, the hardest pair.
    const std::pair<int32_t, std::pair<bool, int32_t>> modes[] = {
        {0, {false, 0}}, {1, {false, 1}}, {2, {true, 1}}, {3, {true, 2}}, {9, {true, 2}}, {-1, {true, 2}}};
    for (const auto& [clears, expected] : modes)
    {
        core->extraClears = clears;
        core->SelectExtraStageMode();
        EXPECT_EQ(core->hardMode, expected.first) << clears;
        EXPECT_EQ(core->difficulty, expected.second) << clears;
    }

    // The point given is the centre of the rectangle: 640 - 356 / 2 = 462 and 300 - 156 / 2 = 222.
    // The checkpoint case shows that nothing is clamped at the screen edge, since 100 - 276 / 2 is
    // -38.
    const Game::Rect zone = core->ZoneEntryRect(640.0f, 300.0f);
    EXPECT_EQ(zone.x, 462.0f);
    EXPECT_EQ(zone.y, 222.0f);
    EXPECT_EQ(zone.width, 356.0f);
    EXPECT_EQ(zone.height, 156.0f);
    const Game::Rect checkpoint = core->CheckpointEntryRect(100.0f, 100.0f);
    EXPECT_EQ(checkpoint.x, -38.0f);
    EXPECT_EQ(checkpoint.y, 32.0f);
    EXPECT_EQ(checkpoint.width, 276.0f);
    EXPECT_EQ(checkpoint.height, 136.0f);

    // A new core has reached wave 1 in normal mode, and the same wave in hard mode counts
    // separately.
    EXPECT_TRUE(core->IsWaveReached(1, false));
    EXPECT_FALSE(core->IsWaveReached(2, false));
    EXPECT_FALSE(core->IsWaveReached(1, true));
    core->UnlockAllZones();
    EXPECT_EQ(core->currency, 20000);
    // Unlocking reaches wave 121, the start of the third block of ten in zone 1, but not the wave
    // after it.
    EXPECT_TRUE(core->IsWaveReached(121, true));
    EXPECT_FALSE(core->IsWaveReached(122, true));
    EXPECT_FALSE(core->IsWaveReached(-1, false));
    EXPECT_FALSE(core->IsWaveReached(-1, true));

    EXPECT_FALSE(core->AllExtraStagesOpen());
    for (int32_t s = 0; s < 3; s++)
        core->extraStageLocked->At(s) = false;
    EXPECT_TRUE(core->AllExtraStagesOpen());
}
} // namespace

namespace
{
TEST_F(ZoneTables, TheMusicSwitchIgnoresTheCurrentTrackAndTracksOutsideTheTable)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    ASSERT_EQ(core->audio->currentTrack, -1);
    core->PlayMusicForState(6);
    EXPECT_EQ(core->audio->currentTrack, 6);
    // Both routes, the state switch and the direct SelectTrack call, must leave track 6 in place
    // when the index is bad.
    for (int32_t track : {-1, 9, 100})
    {
        core->PlayMusicForState(track);
        EXPECT_EQ(core->audio->currentTrack, 6) << track;
        core->audio->SelectTrack(track, false);
        EXPECT_EQ(core->audio->currentTrack, 6) << track;
    }
    EXPECT_EQ(Utf8(core->audio->GetTrackTitle(9)), "NO TRACK");
}
} // namespace
} // namespace ZoneTablesTesting
