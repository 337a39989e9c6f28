#pragma once
// The game's synthesized sounds as an audio clip source:
//   generate = "effect 17"   sound effect 0..40
//   generate = "music 6"     music loop 0..8
// Each sound sets its own rate (22,050 Hz), channel count (mono) and length, so a description
// gives no rate, channels or seconds with them; the encoding and quality lines apply as usual.
#include <string>

struct GeneratedSound;

bool IsGameSoundKind(const std::string& kind);
// Whether text is an index of the kind's table.
bool ParseGameSoundIndex(const std::string& kind, const std::string& text, int& index);
bool GenerateGameSound(const std::string& kind, int index, GeneratedSound& out);
