// Putting play into a known state: the program's new game, the playfield reset when play ends, the
// lost ship at a zone end, the music switch and the zone colour palette.
#include <cmath>

#include "Game/Core/Colours.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Particles.h"
#include "Game/Play/Play.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// Hue A, hue B, saturation and value of the six palettes.
constexpr float kPalettes[6][4] = {
    {0.0f, 0.16f, 1.0f, 0.95f},  {0.0f, 0.55f, 1.0f, 1.0f},  {0.58f, 0.41f, 1.0f, 0.95f},
    {0.67f, 0.83f, 1.0f, 1.05f}, {0.06f, 0.6f, 1.05f, 0.6f}, {0.78f, 0.06f, 0.9f, 0.95f},
};
// Indexed by zone, the result is a row of kPalettes: zone index 2 gives palette 5, whose hue A is
// 0.78. ApplyZonePalette checks the 0 to 5 range before it reads here.
constexpr int32_t kPaletteOfZone[6] = {3, 0, 5, 2, 1, 4};
// The brightness step a text needs over its plate to read at a glance.
constexpr float kIntroTextContrast = 0.3f;
} // namespace

void GameCore::NewGame()
{
    // Both states become Boot before any music starts, so PlayMusicForState passes false to
    // PlayMusic even if hardMode is still set from earlier play.
    nextState = GameState::Boot;
    state = GameState::Boot;
    wave = 1;
    stepTimer = 0.0f;
    subState = 0;
    const Vector2 middle(640.0f, 360.0f);
    cameraDirector->Reset(middle, middle, Vector2(0.0f, 45.0f), Vector2(1280.0f, 675.0f), 1.0f);
    ScatterStars();
    PlayMusicForState(6);
    // Without a host the screen counts as wide, and the device class below falls back to 0.
    const bool narrow = host.Get() != nullptr && host->narrowScreen;
    buttonAlphaPulse = narrow ? 0.45f : 0.55f;
    buttonAlphaBase = narrow ? 0.3f : 0.35f;
    hardMode = false;
    difficulty = -1;
    // The palette depends on wave and hardMode, so this has to come after both are reset.
    ApplyZonePalette();
    enemies->ApplyEffectsLevel();
    const int32_t deviceClass = host.Get() != nullptr ? host->deviceClass : 0;
    // Class 1 gets 1/40, class 0 gets 1/30 and other classes get 1/50.
    slowFrameThreshold = deviceClass == 1 ? 0.025f : (deviceClass == 0 ? 0.033333335f : 0.02f);
    GameServices::SelectPlatform();
    StartGameServices();
    playHalted = false;
}

// Gives each star a new place and speed. x runs from -360 to 1640, well past both sides of a
// playfield centred on 640.
void GameCore::ScatterStars()
{
    const int32_t stars = (int32_t)starPositions->GetLength();
    for (int32_t i = 0; i < stars; i++)
    {
        const float x = 640.0f + VexelEngine::Random::Range(-1000.0f, 1000.0f);
        starPositions->At(i) = Vector2(x, RandomStarY());
        starSpeeds->At(i) = VexelEngine::Random::Range(starSpeedMin, starSpeedMax);
    }
}

void GameCore::PlayMusicForState(int32_t track)
{
    // A track outside the table changes nothing, like a track that is already current.
    if (track == audio->currentTrack || track < 0 || track >= GameAudio::kTrackCount)
        return;
    // PlayMusic receives only a flag, so the new track is stored first. The flag is true only for
    // hard mode during play.
    audio->currentTrack = track;
    audio->PlayMusic(hardMode && state == GameState::Play);
}

// Prefers colour 4 and looks further only when its brightness is too close to the plate's. In hard
// mode the greys are 0.621 and 0.324, a step of 0.297, which just misses 0.3 and starts the
// search.
Color GameCore::IntroTextColour() const
{
    const auto luma = [](const Color& c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; };
    const float plate = luma(paletteColour2);
    if (std::fabs(luma(paletteColour4) - plate) >= kIntroTextContrast)
        return paletteColour4;
    const Color* const choices[3] = {&paletteColour6, &paletteColour5, &paletteColour0};
    // Starting from colour 4 with a strict comparison means a candidate must be better to win; on
    // a tie the earlier one stays.
    const Color* best = &paletteColour4;
    for (const Color* c : choices)
        if (std::fabs(luma(*c) - plate) > std::fabs(luma(*best) - plate))
            best = c;
    return *best;
}

void GameCore::ApplyZonePalette()
{
    int32_t index;
    // Extra stages use the zone table too, shifted by 3 after an odd number of clears: stage 1
    // reads entry 1 first, then entry 4.
    if (extraMode)
        index = extraClears % 2 != 0 ? extraStage + 3 : extraStage;
    else
        index = ZoneIndexOf(wave);
    const int32_t p = index >= 0 && index < 6 ? kPaletteOfZone[index] : 3;
    // Compared with the last applied palette, so applying the same one again causes no flash. The
    // last values may be stored only after this test.
    if (p != lastPalette || hardMode != lastPaletteHard)
        flashLevel = 1.0f;
    paletteHueA = kPalettes[p][0];
    paletteHueB = kPalettes[p][1];
    paletteSaturation = kPalettes[p][2];
    paletteValue = kPalettes[p][3];
    const float h = paletteHueA;
    if (hardMode)
    {
        // Colours 0 to 4 become greys of rising value, and only colours 5 and 6 keep hue A.
        paletteColourful = false;
        paletteSaturation = 0.0f;
        paletteColour0 = HsvColour::HsvToColour(h, 0.0f, 0.0f);
        paletteColour1 = HsvColour::HsvToColour(h, 0.0f, 0.162f);
        paletteColour2 = HsvColour::HsvToColour(h, 0.0f, 0.324f);
        paletteColour3 = HsvColour::HsvToColour(h, 0.0f, 0.4725f);
        paletteColour4 = HsvColour::HsvToColour(h, 0.0f, 0.621f);
        paletteColour5 = HsvColour::HsvToColour(h, 1.045f, 1.215f);
        paletteColour6 = HsvColour::HsvToColour(h, 0.825f, 1.35f);
    }
    else
    {
        paletteColourful = true;
        const float s = paletteSaturation;
        const float v = paletteValue;
        // Value climbs from colour 0 to colour 4 while saturation falls. With v at 1.0 the values
        // run from 0.351 to 1.215, so they may exceed 1.
        paletteColour0 = HsvColour::HsvToColour(h, s * 1.1f * 1.1f, v * 0.26f * 1.35f);
        paletteColour1 = HsvColour::HsvToColour(h, s * 1.05f * 1.1f, v * 0.44f * 1.35f);
        paletteColour2 = HsvColour::HsvToColour(h, s * 1.1f, v * 0.62f * 1.35f);
        paletteColour3 = HsvColour::HsvToColour(h, s * 0.9f * 1.1f, v * 0.81f * 1.35f);
        paletteColour4 = HsvColour::HsvToColour(h, s * 0.8f * 1.1f, v * 0.9f * 1.35f);
        paletteColour5 = HsvColour::HsvToColour(paletteHueB, 0.825f, 1.323f);
        paletteColour6 = HsvColour::HsvToColour(paletteHueB, 0.605f, 1.35f);
    }
    lastPalette = p;
    lastPaletteHard = hardMode;
}

void GameCore::ResetRunCounters()
{
    checkpointScore = 0;
    noHitStreak = 0;
    zoneStreak = 0;
    pointPacksBought = 0;
    runScore = 0;
    score = 0;
}

// Unlike ResetPlayfield, this leaves enemies, formation and particles in place, and the counters
// survive unless the caller asks for their reset.
void GameCore::LoseShip(bool resetCounters)
{
    ships->ships->At(0)->Explode();
    shots->Clear();
    pickups->Clear();
    if (resetCounters)
        ResetRunCounters();
}

// Also clears score and runScore, so anything recorded from them must be written before this call.
void GameCore::ResetPlayfield()
{
    ships->Reset();
    enemies->Clear();
    shots->Clear();
    pickups->Clear();
    formation->Clear();
    particles->Clear();
    ResetRunCounters();
}

Vector2 GameCore::MirrorY(float x, float y)
{
    return Vector2(x, 720.0f - y);
}

float GameCore::ColourLerpComponent(float a, float b, float t)
{
    // t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
    return a * (1.0f - t) + b * t;
}
} // namespace Game
