#pragma once
// The game's sound: 41 effects played as positional one-shots by index and 9 music tracks on one
// looping source with a low-pass filter, which can be muffled toward a target step by step. The
// clips are assigned in the scene. An index outside the tables plays nothing; an empty clip plays
// nothing either and is logged once per index. The one-shots play on a fixed set of voices made at
// set-up, so that a sound in play allocates nothing.
#include <cstdint>

#include "ManagedAPI/Audio/AudioObjects.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Vectors.h"
#include "Platform/Zeptoc/Array.h"

namespace Game
{
struct GameAudio : VexelEngine::CodeBehaviour
{
    static constexpr int32_t kEffectCount = 41;
    static constexpr int32_t kTrackCount = 9;
    static constexpr float kEffectVolumeScale = 1.75f;
    static constexpr float kMusicVolumeScale = 1.7f;
    // As many as the mixer plays at once; past that the oldest sound gives way.
    static constexpr int32_t kVoiceCount = 32;

    template <class T> using ArrayOf = VexelEngine::Ref<zeptoc::TypedArray<T>>;
    using Clip = VexelEngine::Ref<VexelEngine::AudioClip>;

    ArrayOf<Clip> effectClips;
    ArrayOf<float> effectVolumes;
    VexelEngine::Vector3 defaultPosition;
    VexelEngine::Vector2 origin;
    VexelEngine::Vector2 positionScale;
    float effectsVolume;
    bool musicEnabled;
    ArrayOf<Clip> musicClips;
    ArrayOf<float> musicVolumes;
    ArrayOf<VexelEngine::Ref<zeptoc::String>> trackTitles;
    VexelEngine::Ref<VexelEngine::AudioSource> musicSource;
    VexelEngine::Ref<VexelEngine::AudioLowPassFilter> lowPass;
    int32_t currentTrack;
    float muffle;
    float volumeFactor;
    // Which empty clips were reported: effects first, then tracks.
    ArrayOf<bool> emptyClipLogged;
    // The last effect index PlayEffect was asked for (-1 before any) and how many it was asked for,
    // played or not: the widgets' chime checks read them.
    int32_t lastEffect;
    int32_t effectCount;
    // From the text table at set-up: the title of a track outside the table, the one-shot's name.
    VexelEngine::Ref<zeptoc::String> titleFallback;
    VexelEngine::Ref<zeptoc::String> oneShotName;
    // The one-shot voices, each on a scene object of its own, and the voice the next sound tries first.
    ArrayOf<VexelEngine::Ref<VexelEngine::AudioSource>> voices;
    ArrayOf<VexelEngine::Ref<VexelEngine::Transform>> voicePlaces;
    int32_t nextVoice;
    // What each voice last started and when (the frame's time): a clip started twice in one frame
    // would only double its level.
    ArrayOf<VexelEngine::Ref<VexelEngine::AudioClip>> voiceClips;
    ArrayOf<float> voiceStarts;
    ArrayOf<float> voiceVolumes;

    void Construct();
    void Initialise();
    void SetUpMusicTracks();
    void SetUpEffectVolumes();
    void SetUpVoices();

    void PlayEffectAt(int32_t index, float x, float y);
    void PlayEffect(int32_t index);
    void PlayEffectAtScaled(int32_t index, float x, float y, float factor);
    void PlayEffectPitched(int32_t index, float x, float y, float pitchOffset);

    void PlayMusic(bool semitoneUp);
    void SelectTrack(int32_t track, bool semitoneUp);
    void SetMusicMuffle(bool semitoneUp, float target);
    void StopMusic();
    void SetMusicVolume(float factor);
    void PauseMusic();
    void ResumeMusic();
    void SeekMusicForward(float seconds);
    void SeekMusicBack(float seconds);
    // Moves the music by the seconds given (back when negative), round the looping track.
    void SeekMusicBy(float seconds);
    void SetLowPass(float x);
    void SetMusicPitch(float x);
    VexelEngine::Ref<zeptoc::String> GetTrackTitle(int32_t track);
    void SetTrackTitle(int32_t track, VexelEngine::Ref<zeptoc::String> text);

    // The scene point of a playfield point: it pans effects with their place on the playfield.
    VexelEngine::Vector3 ScenePoint(float x, float y) const;
    // The muffle after one step toward target, and the pitch, cutoff and resonance it gives.
    static float MuffleStep(float muffle, float target);
    static float MufflePitch(bool semitoneUp, float muffle);
    static float MuffleCutoff(float muffle);
    static float MuffleResonance(float muffle);
    static float LowPassCutoff(float x);
    static float LowPassResonance(float x);

private:
    // The clip of an effect (or, with music, a track), null when the index is outside the table or
    // the scene gave it no clip.
    VexelEngine::AudioClip* UsableClip(int32_t index, bool music);
    bool HasMusicSource();
    // A clip on the first idle voice from nextVoice on, else on nextVoice itself. spatial 1 places
    // it at `at` as a positional one-shot does; 0 plays it flat, as the pitched one-shot's source does.
    // A clip that a voice already started in this frame is not started again: that voice takes the
    // louder of the two volumes.
    void PlayOnVoice(VexelEngine::AudioClip* clip, VexelEngine::Vector3 at, float volume, float pitch,
                     float spatial);
};

void RegisterGameAudio(zeptoc::Image* image);
} // namespace Game
