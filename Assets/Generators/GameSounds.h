#pragma once
// The game's sounds, made by a small synthesizer instead of recorded: 41 effects (blips, chirps
// and noise bursts by what they stand for) and 9 music loops (bass, chords, lead and beat). Mono
// float samples at 22,050 Hz, from fixed recipes and a fixed noise seed, so every build makes the
// same samples.
#include <vector>

namespace GameSounds
{
constexpr int kRate = 22050;
constexpr int kEffectCount = 41;
constexpr int kTrackCount = 9;

// False for an index outside the tables. The samples lie within -1..1.
bool SynthesizeEffect(int index, std::vector<float>& samples);
// A loop: its end runs seamlessly into its start.
bool SynthesizeTrack(int index, std::vector<float>& samples);
} // namespace GameSounds
