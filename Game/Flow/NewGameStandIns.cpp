// Stand-ins of the new-game step until play replaces them: the music switch as play will make it,
// and a zone palette that changes nothing.
#include "Game/Flow/Flow.h"

namespace Game
{
void GameCore::PlayMusicForState(int32_t track)
{
    // A track outside the table changes nothing, like a track that is already current.
    if (track == audio->currentTrack || track < 0 || track >= GameAudio::kTrackCount)
        return;
    audio->currentTrack = track;
    audio->PlayMusic(hardMode && state == GameState::Play);
}

void GameCore::ApplyZonePalette() {}
} // namespace Game
