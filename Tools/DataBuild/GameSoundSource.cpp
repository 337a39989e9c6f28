/*
 * Turns a kind word and an index into synthesized mono samples. The kind picks the effect or the
 * music table, the index text is checked against that table's count, and the generator fills the
 * clip.
 */
#include "Tools/DataBuild/GameSoundSource.h"

#include <cerrno>
#include <cstdlib>

#include "Assets/Generators/GameSounds.h"
#include "Tools/AudioEncode/AudioEncode.h"

bool IsGameSoundKind(const std::string& kind)
{
    return kind == "effect" || kind == "music";
}

bool ParseGameSoundIndex(const std::string& kind, const std::string& text, int& index)
{
    if (text.empty() || !IsGameSoundKind(kind))
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    const long count = kind == "effect" ? GameSounds::kEffectCount : GameSounds::kTrackCount;
    // strtol stops at the first character it cannot use, so "17x" leaves end on the 'x' and fails.
    if (*end != '\0' || errno == ERANGE || value < 0 || value >= count)
        return false;
    index = (int)value;
    return true;
}

bool GenerateGameSound(const std::string& kind, int index, GeneratedSound& out)
{
    out.rate = GameSounds::kRate;
    out.channels = 1;
    out.samples.clear();
    if (kind == "effect")
        return GameSounds::SynthesizeEffect(index, out.samples);
    if (kind == "music")
        return GameSounds::SynthesizeTrack(index, out.samples);
    return false;
}
