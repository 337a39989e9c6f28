/*
 * Builds the game's central object and its starting state. Construct sets up the shared statics
 * once per runtime, fills the instance's tables, takes device settings from the host, runs
 * Initialise for records, saved progress and sound, and then creates the play objects and widget
 * layers. Those objects receive the core itself, so they are made only after its tables and
 * progress are in place. SumZoneRecords and ReportBestScores pass the resulting scores on to the
 * achievements and the score service.
 */
#include "Game/Core/GameCore.h"

#include <cstdio>
#include <string>

#include "Game/Core/Colours.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/ManagedText.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Play.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// Set by the first Construct and cleared by ForgetStatics, so a new runtime builds its own static
// objects instead of reusing references into the old one.
bool s_StaticsReady = false;

template <class E> ArrayRef<E> ArrayOf(std::initializer_list<E> values)
{
    ArrayRef<E> array = NewArray<E>((int64_t)values.size());
    int64_t i = 0;
    for (const E& value : values)
        array->At(i++) = value;
    return array;
}

template <class E> ArrayRef<ArrayRef<E>> JaggedArray(int64_t length)
{
    // Makes the outer array only; the inner arrays are not created here and must be assigned
    // before use.
    return NewArray<ArrayRef<E>>(length);
}
} // namespace

void PackedSettings::Reset()
{
    valueA = 0;
    valueB = 0;
    valueC = 1;
    flag = true;
    valueD = 0;
    valueE = 1;
    valueF = 1;
}

// Has to run before the instance fields are set: Construct reads baseCount, and Initialise reads
// screenCentre.
void GameCore::InitStatics()
{
    overscan = 100.0f;
    laneShades = GameData::FloatTable("laneShades", 8);
    baseCount = 10;
    frameRatio = 0.0f;
    deltaTime = 0.0f;
    screenCentre = Vector2(640.0f, 360.0f);
    viewCentre = Vector2(640.0f, 360.0f);
    leaderboardIds = GameData::TextList("leaderboardIds", 7);
}

void GameCore::ForgetStatics()
{
    // The objects belonged to a runtime that has gone: drop them without touching them.
    laneShades.Detach();
    leaderboardIds.Detach();
    s_StaticsReady = false;
}

// The numbered steps depend on each other. The host must be stored before the device class, screen
// shape and audio are read from it, and the tables must exist before Initialise uses them. The
// three safe areas of step 5 differ in width, 920, 1220 or 1040 units, but share the centre (640,
// 360), the same point as screenCentre.
void GameCore::Construct(Ref<GameHost> owner)
{
    if (!s_StaticsReady)
    {
        InitStatics();
        s_StaticsReady = true;
    }

    // 1. Field initialisers, in declaration order; the plain values come with the fields.
    trailPositions = NewArray<Vector2>(20);
    trailLife = NewArray<float>(20);
    trailAngles = NewArray<float>(20);
    trailColours = NewArray<Color>(20);
    bucketQuadCounts = NewArray<int32_t>(40);
    // The four jagged arrays have 40 slots each, as many as bucketQuadCounts, so one bucket index
    // serves all five.
    bucketVertices = JaggedArray<Vector3>(40);
    bucketUvs = JaggedArray<Vector2>(40);
    bucketColours = JaggedArray<Color>(40);
    bucketTriangles = JaggedArray<int32_t>(40);
    font = NewArray<FontGlyph>(256);
    extraStageLocked = ArrayOf<bool>({true, true, true});
    extraBestWave = NewArray<int32_t>(3);
    extraBestScore = NewArray<int64_t>(3);
    extraStageLevels0 = GameData::IntTable("extraStageLevels0", 10);
    extraStageLevels1 = GameData::IntTable("extraStageLevels1", 10);
    extraStageLevels2 = GameData::IntTable("extraStageLevels2", 10);
    extraStageLevels = extraStageLevels0;
    zoneGridX = GameData::FloatTable("zoneGridX", 6);
    zoneGridY = GameData::FloatTable("zoneGridY", 6);
    rowWidgets = GameData::IntTable("rowWidgets", 17);
    // As long as rowWidgets, so one row index fits both.
    rowRects = NewArray<Rect>(17);
    // With baseCount at its initial 10 this gives 11, within the 50 rectangles made next. A larger
    // baseCount must keep the sum at 50 or less.
    secondListCount = baseCount + 1;
    secondListRects = NewArray<Rect>(50);
    starPositions = NewArray<Vector2>(64);
    starSpeeds = NewArray<float>(64);
    // The hues run from 0 to 0.16 of a turn, which is red to almost yellow (57.6 degrees). The
    // second colour has hue 7.2 degrees and value 0.3, so its green is 7.2 * 0.3 / 60 = 0.036 and
    // the result is (0.3, 0.036, 0).
    warmColour0 = HsvColour::HsvToColour(0.0f, 1.0f, 0.1f);
    warmColour1 = HsvColour::HsvToColour(0.02f, 1.0f, 0.3f);
    warmColour2 = HsvColour::HsvToColour(0.04f, 1.0f, 0.5f);
    warmColour3 = HsvColour::HsvToColour(0.06f, 0.9f, 0.7f);
    warmColour4 = HsvColour::HsvToColour(0.08f, 0.8f, 0.8f);
    warmColour5 = HsvColour::HsvToColour(0.16f, 0.6f, 0.9f);
    warmColour6 = HsvColour::HsvToColour(0.16f, 0.5f, 1.0f);
    warmColour7 = HsvColour::HsvToColour(0.04f, 1.0f, 0.2f);
    warmColour8 = HsvColour::HsvToColour(0.08f, 0.9f, 0.7f);
    // The tables from here to gemCharge have three entries, as many as difficultyNames. Along them
    // formation pace and enemy shot speed rise, while shotDamageScale and gemCharge fall.
    formationPace = ArrayOf<float>({0.65f, 0.9f, 1.1f});
    speedUpScale = ArrayOf<float>({0.95f, 1.05f, 1.15f});
    enemyShotSpeedScale = ArrayOf<float>({0.75f, 0.9f, 1.0f});
    shotDamageScale = ArrayOf<float>({1.45f, 1.08f, 0.85f});
    modeIntsA = ArrayOf<int32_t>({180, 150, 120});
    modeIntsB = ArrayOf<int32_t>({3, 2, 1});
    gemCharge = ArrayOf<float>({0.025f, 0.022f, 0.02f});
    difficultyNames = GameData::TextList("modeNames", 3);
    // Initialise takes the first zone's starting wave from this table, so it must be loaded by
    // then.
    zoneStartWaves = GameData::IntTable("zoneStartWaves", 6);
    zoneLine1 = GameData::TextList("zoneLine1", 6);
    zoneLine2 = GameData::TextList("zoneLine2", 6);
    zoneLine3 = GameData::TextList("zoneLine3", 6);
    zoneLine4 = GameData::TextList("zoneLine4", 6);
    endingLines = GameData::TextList("endingLines", 5);
    zoneLine1Hard = GameData::TextList("zoneLine1Hard", 6);
    zoneLine2Hard = GameData::TextList("zoneLine2Hard", 6);
    zoneLine3Hard = GameData::TextList("zoneLine3Hard", 6);
    zoneLine4Hard = GameData::TextList("zoneLine4Hard", 6);
    endingLinesHard = GameData::TextList("endingLinesHard", 5);
    zoneFactorNormal = GameData::FloatTable("zoneFactorNormal", 6);
    zoneFactorHard = GameData::FloatTable("zoneFactorHard", 6);
    ReadZoneTexts();
    ReadZoneScreenTexts();
    modeIntsC = ArrayOf<int32_t>({1, 2, 3});
    modeIntsD = ArrayOf<int32_t>({0, 3, 5});
    controlRects = NewArray<Rect>(6);
    controlPositions = NewArray<Vector2>(6);
    controlHold = NewArray<int32_t>(6);
    mouseActions = ArrayOf<int32_t>({0, 2, 1});
    keyLayout = ArrayOf<int32_t>({306, 305, 304, 303, 32, 273});
    padLayout = ArrayOf<int32_t>({330, 0, 332, 0, 334, 335});
    // BuildTables and BuildGlyphUvs divide pixel positions by these sizes.
    sheetWidth = 1024;
    sheetHeight = 1024;
    // Only allocated here. BuildTables fills it and sizes the sprite coordinate arrays by its
    // length, so the count must cover every sprite in the layout.
    atlas = NewArray<AtlasRect>(79);

    // 2.
    host = owner;

    // 3. Effects by device class; a missing host stops construction here.
    switch (host->deviceClass)
    {
    case 0:
        effectsLevel = 0, effectsLevelMin = 0, effectsLevelMax = 1, effectsLevelDefault = 0;
        break;
    case 1:
        effectsLevel = 1, effectsLevelMin = 0, effectsLevelMax = 2, effectsLevelDefault = 1;
        break;
    case 2:
        effectsLevel = 2, effectsLevelMin = 0, effectsLevelMax = 2, effectsLevelDefault = 2;
        break;
    default:
        effectsLevel = 2, effectsLevelMin = 1, effectsLevelMax = 2, effectsLevelDefault = 2;
        break;
    }

    // 4.
    ArrayRef<Ref<zeptoc::String>> labels = GameData::TextList("coreLogLabels", 4);
    // Labels 0 and 1 introduce the two limits; label 2 is logged in debug builds and label 3 by
    // Initialise.
    LogLine(Utf8(labels->At(0)) + std::to_string(effectsLevelMin) + Utf8(labels->At(1)) +
            std::to_string(effectsLevelMax));

    // 5. A narrow screen wins over a wide one.
    if (host->narrowScreen)
        safeLeft = 180.0f, safeTop = 15.0f, safeRight = 1100.0f, safeBottom = 705.0f;
    else if (GameHost::wideScreen)
        safeLeft = 30.0f, safeTop = 15.0f, safeRight = 1250.0f, safeBottom = 705.0f;
    else
        safeLeft = 120.0f, safeTop = 15.0f, safeRight = 1160.0f, safeBottom = 705.0f;

    // 6.
    if (VexelEngine::Debug::get_isDebugBuild())
        LogLine(Utf8(labels->At(2)));

    // 7.
    ReadLayoutSettings();
    // Comes before the play objects so that they are constructed with the zone records,
    // achievements and progress already present.
    Initialise();

    // 8.
    Ref<GameCore> self(this);
    // Each object is stored in its field before its Construct runs, so it can already be reached
    // through the core while it sets itself up.
    ships = NewInstance<ShipList>();
    ships->Construct(self);
    particles = NewInstance<ParticleBuffer>();
    particles->Construct(self);
    enemies = NewInstance<EnemyPool>();
    enemies->Construct(self);
    shots = NewInstance<ShotPool>();
    shots->Construct(self);
    pickups = NewInstance<PickupPool>();
    pickups->Construct(self);
    formation = NewInstance<WaveFormation>();
    formation->Construct(self);
    formationMover = NewInstance<FormationMover>();
    formationMover->Construct(self);
    cameraDirector = NewInstance<CameraDirector>();
    cameraDirector->Construct(self);

    ConstructPlayRecords();
    ConstructPlayState();

    // 9.
    audio = host->audio;
    paletteColourful = true;

    // 10.
    InitWidgetFields();
    widgetLayers = NewArray<Ref<WidgetLayer>>(3);
    for (int32_t i = 0; i < 3; i++)
    {
        Ref<WidgetLayer> layer = NewInstance<WidgetLayer>();
        layer->Construct(self);
        widgetLayers->At(i) = layer;
    }
    // A second pass, so all three layers exist and are stored before the first one is given its
    // index.
    for (int32_t i = 0; i < 3; i++)
        widgetLayers->At(i)->SetLayerIndex(i);
}

void GameCore::Initialise()
{
    // 1.
    randomFlags = NewArray<bool>(20);
    // An even toss for each of the 20 flags.
    for (int32_t i = 0; i < 20; i++)
        randomFlags->At(i) = VexelEngine::Random::Range(0.0f, 1.0f) < 0.5f;
    // 2.
    zoneRecords = NewArray<Ref<ZoneRecord>>(6);
    // NewArray supplies the slots only; each needs its own record before the lines below write
    // into them.
    for (int32_t i = 0; i < 6; i++)
        zoneRecords->At(i) = NewInstance<ZoneRecord>();
    // 3.
    Ref<GameCore> self(this);
    // SumZoneRecords reports to this tracker at the end of Initialise, so it must exist by then.
    achievements = NewInstance<AchievementTracker>();
    achievements->Construct(self);
    unlockStore = NewInstance<UnlockStore>();
    unlockStore->Construct(self);
    // 4., 5.
    currency = 1000;
    // The starting currency and wave go in before LoadProgress; set afterwards, they would
    // overwrite what it had loaded.
    zoneRecords->At(0)->bestWaveNormal = zoneStartWaves->At(0);
    // 6.
    LogLine(Utf8(GameData::TextList("coreLogLabels", 4)->At(3)));
    // Sound, music and upgradesUnlocked below are derived from fields that must have their loaded
    // values first.
    LoadProgress();
    ReportBestScores();
    // 7.
    host->audio->effectsVolume = soundOn ? 1.0f : 0.0f;
    // Goes through the host because the core's own audio field is assigned only after Initialise
    // returns.
    host->audio->musicEnabled = musicOn;
    // 8.
    upgradesUnlocked = zoneRecords->At(0)->bestWaveNormal > 10 || zoneRecords->At(1)->bestWaveNormal > 0 ||
                       zoneRecords->At(0)->bestWaveHard > 0;
    // 9.
    ApplyPlatformKeyDefaults();
    SelectControlScheme();
    SumZoneRecords();
    // 10.
    modeFlagA = true;
    modeFlagB = false;
    modeFlagC = false;
    modeFlagD = false;
    modeFlagE = false;
    gameplayTimer = 0.0f;
    flashPhase = 0.0f;
    chargeFlash = 0.0f;
    cameraTargetY = screenCentre.y;
    // 11.
    rowHalfWide = Vector2(350.0f, 40.0f);
    rowHalf = Vector2(250.0f, 32.0f);
    panelHalf = Vector2(130.0f, 60.0f);
    panelHalfLarge = Vector2(170.0f, 70.0f);
    rowHalfSmall = Vector2(secondListRowSize.x, secondListRowSize.x);
}

// Both sums restart from zero, so calling this again does not add scores twice. Normal and hard
// totals are kept apart, yet both are offered to achievement 15, the one for the sum of zone
// records.
void GameCore::SumZoneRecords()
{
    zoneSumNormal = 0;
    zoneSumHard = 0;
    for (int32_t i = 0; i < (int32_t)zoneRecords->GetLength(); i++)
    {
        zoneSumNormal += zoneRecords->At(i)->bestScoreNormal;
        zoneSumHard += zoneRecords->At(i)->bestScoreHard;
    }
    achievements->RaiseProgress(15, zoneSumNormal);
    achievements->RaiseProgress(15, zoneSumHard);
}

void GameCore::ReportBestScores()
{
    GameServices::ReportScore(bestTotalNormal, 0);
    GameServices::ReportScore(zoneSumNormal, 1);
    GameServices::ReportScore(bestTotalHard, 2);
    GameServices::ReportScore(zoneSumHard, 3);
    // The extra stages follow the four totals: stages 0 to 2 go to boards 4 to 6. That makes seven
    // boards, as many as leaderboardIds has entries.
    for (int32_t i = 0; i < 3; i++)
        GameServices::ReportScore(extraBestScore->At(i), i + 4);
}

void RegisterGameCore(zeptoc::Image* image)
{
    // Registration starts a new runtime's life, so references from an earlier one are dropped
    // before a core can be constructed.
    GameCore::ForgetStatics();
    zeptoc::ClassBuilder<PackedSettings>(image, "Game", "PackedSettings");
    // Made and constructed by the host in C++ only, so no managed constructor is described.
    zeptoc::ClassBuilder<GameCore>(image, "Game", "GameCore");
}
} // namespace Game
