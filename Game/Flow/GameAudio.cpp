/*
 * Plays the game's sound effects on a fixed ring of reusable voices, and one looping music track
 * on a source of its own with a low-pass filter. Construct makes the tables, then Initialise fits
 * them to the expected lengths, fills in the volumes and texts and creates the voices. An effect
 * request passes through UsableClip, which filters out bad indices and missing clips, and ends in
 * PlayOnVoice. Music is chosen with SelectTrack and started by PlayMusic, and currentTrack is the
 * index that later volume and seek calls rely on. Pitch, muffle and volume move a small step per
 * call, so callers repeat those calls to get a gradual change.
 */
#include "Game/Flow/GameAudio.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Game/Core/GameData.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Runtime.h"

namespace Game
{
using VexelEngine::Ref;
using VexelEngine::Vector3;

namespace
{
// Indexed by effect number, in the same order as effectClips. SetUpEffectVolumes multiplies these
// by kEffectVolumeScale before they are used.
const float kEffectBaseVolumes[GameAudio::kEffectCount] = {
    0.5f, 0.5f, 0.4f, 0.5f,  0.5f, 0.5f, 0.5f, 0.45f, 0.5f, 0.5f, 0.5f, 0.4f, 0.5f, 0.4f,
    0.4f, 0.5f, 0.5f, 0.35f, 0.3f, 0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
    0.5f, 0.5f, 0.2f, 0.5f,  0.5f, 0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f, 0.5f, 0.6f};
// Indexed by track number, in the same order as musicClips, and scaled by kMusicVolumeScale in
// SetUpMusicTracks.
const float kMusicBaseVolumes[GameAudio::kTrackCount] = {0.36f, 0.34f, 0.35f, 0.34f, 0.34f,
                                                         0.52f, 0.38f, 0.45f, 0.38f};
// One equal-tempered semitone up.
constexpr float kSemitone = 1.0594631f;

Ref<zeptoc::String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

// The caller must pass the element class that belongs to T, since nothing here checks that the two
// agree.
template <class T> GameAudio::ArrayOf<T> NewArrayOf(const zeptoc::Class* elementClass, int32_t length)
{
    return zeptoc::StaticRefCast<zeptoc::TypedArray<T>>(zeptoc::NewArray(elementClass, length));
}
// Stored tables come from data and may be of another length (or missing): the code indexes them
// up to its own counts, so each is made that long, keeping what it held.
template <class T>
void FitLength(GameAudio::ArrayOf<T>& table, const zeptoc::Class* elementClass, int32_t length)
{
    // A table that already has the right length stays the same object, so other holders of it
    // still see later changes.
    if (table && table->GetLength() == (uint32_t)length)
        return;
    GameAudio::ArrayOf<T> fitted = NewArrayOf<T>(elementClass, length);
    // A missing table keeps nothing, and a longer one loses its tail. With length 9, a stored
    // table of 5 copies 5 entries and leaves the other 4 as the new array made them.
    const int32_t kept = table ? std::min<int32_t>((int32_t)table->GetLength(), length) : 0;
    for (int32_t i = 0; i < kept; ++i)
        fitted->Data()[i] = table->Data()[i];
    table = fitted;
}
} // namespace

// Gives every table its full length at once, so code that indexes up to the counts has something
// to read. The voices are not made here but in SetUpVoices.
void GameAudio::Construct()
{
    const zeptoc::Class* clipClass = zeptoc::ClassOf<VexelEngine::AudioClip>::s_Class;
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    effectClips = NewArrayOf<Clip>(clipClass, kEffectCount);
    effectVolumes = NewArrayOf<float>(core.single, kEffectCount);
    musicClips = NewArrayOf<Clip>(clipClass, kTrackCount);
    musicVolumes = NewArrayOf<float>(core.single, kTrackCount);
    trackTitles = NewArrayOf<Ref<zeptoc::String>>(core.string, kTrackCount);
    emptyClipLogged = NewArrayOf<bool>(core.boolean, kEffectCount + kTrackCount);
    // The point on the screen that ScenePoint maps to the scene's zero point.
    origin = VexelEngine::Vector2(640.0f, 360.0f);
    positionScale = VexelEngine::Vector2(0.8f, 0.7f);
    effectsVolume = 1.0f;
    musicEnabled = true;
    volumeFactor = 1.0f;
    // No track yet. As -1 differs from every valid index, the first SelectTrack is never mistaken
    // for a repeat.
    currentTrack = -1;
    lastEffect = -1;
}

// SetUpMusicTracks must come before SetUpVoices, because it reads oneShotName, the name given to
// the voices' objects.
void GameAudio::Initialise()
{
    SetUpMusicTracks();
    SetUpEffectVolumes();
    defaultPosition = Vector3(0.0f, 0.0f, 0.0f);
    SetUpVoices();
}

// Gives each voice a game object of its own, so that each can be placed separately. The voice
// tables run in parallel: one index means the same voice in all of them.
void GameAudio::SetUpVoices()
{
    const zeptoc::Class* sourceClass = zeptoc::ClassOf<VexelEngine::AudioSource>::s_Class;
    const zeptoc::Class* transformClass = zeptoc::ClassOf<VexelEngine::Transform>::s_Class;
    voices = NewArrayOf<Ref<VexelEngine::AudioSource>>(sourceClass, kVoiceCount);
    voicePlaces = NewArrayOf<Ref<VexelEngine::Transform>>(transformClass, kVoiceCount);
    nextVoice = 0;
    voiceClips = NewArrayOf<Ref<VexelEngine::AudioClip>>(zeptoc::ClassOf<VexelEngine::AudioClip>::s_Class,
                                                         kVoiceCount);
    voiceStarts = NewArrayOf<float>(zeptoc::GetCoreClasses().single, kVoiceCount);
    voiceVolumes = NewArrayOf<float>(zeptoc::GetCoreClasses().single, kVoiceCount);
    for (int32_t i = 0; i < kVoiceCount; ++i)
    {
        // Game time is not negative, so an unused voice can never match the test for a clip
        // started at the current time.
        voiceStarts->Data()[i] = -1.0f;
        Ref<VexelEngine::GameObject> holder = zeptoc::StaticRefCast<VexelEngine::GameObject>(
            zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::GameObject>::s_Class));
        holder->Construct(oneShotName);
        Ref<VexelEngine::AudioSource> source = holder->AddComponent<VexelEngine::AudioSource>();
        source->set_loop(false);
        voices->Data()[i] = source;
        voicePlaces->Data()[i] = holder->get_transform();
    }
}

// Starts a clip on one of the voices, or merges it with the same clip started at the same moment.
// Does nothing until SetUpVoices has run.
void GameAudio::PlayOnVoice(VexelEngine::AudioClip* clip, Vector3 at, float volume, float pitch,
                            float spatial)
{
    if (voices.Get() == nullptr)
        return;
    const float now = VexelEngine::Time::get_time();
    for (int32_t v = 0; v < kVoiceCount; ++v)
    {
        VexelEngine::AudioSource* source = voices->Data()[v].Get();
        // The time stands still while the time scale is 0: only a voice still sounding counts.
        if (voiceStarts->Data()[v] == now && voiceClips->Data()[v].Get() == clip &&
            VexelEngine::Object::Exists(source) && source->get_isPlaying())
        {
            // The same clip asked for twice at one time sounds once, at the louder volume: 0.2
            // followed by 0.3 raises the voice to 0.3, while 0.3 followed by 0.2 changes nothing.
            // Position and pitch stay those of the first request.
            if (volume > voiceVolumes->Data()[v])
            {
                voiceVolumes->Data()[v] = volume;
                source->set_volume(volume);
            }
            return;
        }
    }
    // If no voice is free, this one is taken over and its sound is cut off. Moving nextVoice on
    // after each request spreads such cuts around the ring.
    int32_t chosen = nextVoice;
    for (int32_t i = 0; i < kVoiceCount; ++i)
    {
        // The search begins at nextVoice and wraps, so every voice is looked at once before giving
        // up.
        const int32_t v = (nextVoice + i) % kVoiceCount;
        VexelEngine::AudioSource* source = voices->Data()[v].Get();
        if (VexelEngine::Object::Exists(source) && !source->get_isPlaying())
        {
            chosen = v;
            break;
        }
    }
    // Moved on even when the chosen voice turns out to be destroyed, so the next request starts
    // from another one.
    nextVoice = (chosen + 1) % kVoiceCount;
    VexelEngine::AudioSource* source = voices->Data()[chosen].Get();
    // A voice whose object the scene destroyed stays silent.
    if (!VexelEngine::Object::Exists(source))
        return;
    // Clip, start time and volume are noted for the merge test above, which compares later
    // requests with them.
    voiceClips->Data()[chosen] = Ref<VexelEngine::AudioClip>(clip);
    voiceStarts->Data()[chosen] = now;
    voiceVolumes->Data()[chosen] = volume;
    voicePlaces->Data()[chosen]->set_position(at);
    source->set_clip(clip);
    source->set_spatialBlend(spatial);
    source->set_volume(volume);
    source->set_pitch(pitch);
    source->Play();
}

// Meant to run once per object, as every call adds another audio source to the owner. The tables
// are fitted first because the loops below index them up to kTrackCount.
void GameAudio::SetUpMusicTracks()
{
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    FitLength(musicClips, zeptoc::ClassOf<VexelEngine::AudioClip>::s_Class, kTrackCount);
    FitLength(musicVolumes, core.single, kTrackCount);
    FitLength(trackTitles, core.string, kTrackCount);
    FitLength(emptyClipLogged, core.boolean, kEffectCount + kTrackCount);
    Ref<VexelEngine::GameObject> owner = get_gameObject();
    musicSource = owner->AddComponent<VexelEngine::AudioSource>();
    lowPass = owner->AddComponent<VexelEngine::AudioLowPassFilter>();
    currentTrack = -1;
    // The texts are read here, once, so naming a track or a one-shot never allocates.
    ArrayOf<Ref<zeptoc::String>> titles = GameData::TextList("trackTitles", kTrackCount);
    titleFallback = GameData::Text("trackTitleFallback");
    oneShotName = GameData::Text("oneShotObjectName");
    for (int32_t i = 0; i < kTrackCount; ++i)
    {
        // Volumes are written afresh from the constants before they are scaled, so the scale is
        // applied once and values stored in the data do not count.
        musicVolumes->Data()[i] = kMusicBaseVolumes[i];
        trackTitles->Data()[i] = titles->Data()[i];
    }
    for (int32_t i = 0; i < kTrackCount; ++i)
        musicVolumes->Data()[i] = musicVolumes->Data()[i] * kMusicVolumeScale;
}

// As with the music, stored volumes are replaced by the scaled constants. The stored clips are
// kept.
void GameAudio::SetUpEffectVolumes()
{
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    FitLength(effectClips, zeptoc::ClassOf<VexelEngine::AudioClip>::s_Class, kEffectCount);
    FitLength(effectVolumes, core.single, kEffectCount);
    FitLength(emptyClipLogged, core.boolean, kEffectCount + kTrackCount);
    for (int32_t i = 0; i < kEffectCount; ++i)
        effectVolumes->Data()[i] = kEffectBaseVolumes[i];
    for (int32_t i = 0; i < kEffectCount; ++i)
        effectVolumes->Data()[i] = effectVolumes->Data()[i] * kEffectVolumeScale;
}

// Turns screen coordinates into a scene position at depth 0. With the values from Construct, (640,
// 360) gives (0, 0) and (1280, 0) gives (512, -252).
Vector3 GameAudio::ScenePoint(float x, float y) const
{
    return Vector3((x - origin.x) * positionScale.x, (y - origin.y) * positionScale.y, 0.0f);
}

// Returns null for an index out of range, without a log line, and for a clip that is missing or
// destroyed. Callers take null to mean silence.
VexelEngine::AudioClip* GameAudio::UsableClip(int32_t index, bool music)
{
    const int32_t count = music ? kTrackCount : kEffectCount;
    if (index < 0 || index >= count)
        return nullptr;
    VexelEngine::AudioClip* clip = (music ? musicClips : effectClips)->Data()[index].Get();
    if (VexelEngine::Object::Exists(clip))
        return clip;
    // A scene without this clip: said once, then silence, so the game plays on.
    bool& logged = emptyClipLogged->Data()[music ? kEffectCount + index : index];
    // Effects and tracks share one table of flags, with the tracks placed after the effects: track
    // 2 uses entry kEffectCount + 2. Without the flag, an effect repeated often would fill the
    // log.
    if (!logged)
    {
        logged = true;
        const std::string line =
            std::string("GameAudio: no clip for ") + (music ? "track " : "effect ") + std::to_string(index);
        VexelEngine::Debug::LogWarningObject(Ref<zeptoc::Object>(Text(line.c_str()).Get()));
    }
    return nullptr;
}

void GameAudio::PlayEffectAt(int32_t index, float x, float y)
{
    PlayEffectAtScaled(index, x, y, 1.0f);
}

// Plays an effect that has no place on the screen. lastEffect and effectCount are updated before
// the clip is checked, so they record the request even when nothing sounds; the positioned
// variants leave both alone.
void GameAudio::PlayEffect(int32_t index)
{
    lastEffect = index;
    effectCount++;
    VexelEngine::AudioClip* clip = UsableClip(index, false);
    if (clip != nullptr)
        PlayOnVoice(clip, defaultPosition, effectsVolume * effectVolumes->Data()[index], 1.0f, 1.0f);
}

// The factor scales this one request on top of the effect's own volume and the overall effects
// volume. PlayEffectAt is the same call with a factor of 1.
void GameAudio::PlayEffectAtScaled(int32_t index, float x, float y, float factor)
{
    VexelEngine::AudioClip* clip = UsableClip(index, false);
    if (clip != nullptr)
        PlayOnVoice(clip, ScenePoint(x, y), effectsVolume * (effectVolumes->Data()[index] * factor), 1.0f,
                    1.0f);
}

// The offset is added to normal pitch: 0 leaves the sound unchanged and 0.5 plays it at 1.5.
// Unlike the other effect calls it passes a spatial blend of 0.
void GameAudio::PlayEffectPitched(int32_t index, float x, float y, float pitchOffset)
{
    VexelEngine::AudioClip* clip = UsableClip(index, false);
    if (clip != nullptr)
        PlayOnVoice(clip, ScenePoint(x, y), effectsVolume * effectVolumes->Data()[index], 1.0f + pitchOffset,
                    0.0f);
}

bool GameAudio::HasMusicSource()
{
    return VexelEngine::Object::Exists(musicSource.Get());
}

// Starts the current track from its beginning. With music disabled it stops whatever is playing
// instead, and currentTrack is kept, so a later call can start that track.
void GameAudio::PlayMusic(bool semitoneUp)
{
    if (!HasMusicSource())
        return;
    if (!musicEnabled)
    {
        if (musicSource->get_isPlaying())
            musicSource->Stop();
        return;
    }
    VexelEngine::AudioClip* clip = UsableClip(currentTrack, true);
    if (clip == nullptr)
        return; // no track chosen yet, or none in the scene
    if (musicSource->get_isPlaying())
        musicSource->Stop();
    musicSource->set_clip(clip);
    // Back to the track's full volume, whatever factor SetMusicVolume applied before.
    musicSource->set_volume(musicVolumes->Data()[currentTrack]);
    musicSource->set_loop(true);
    musicSource->Play();
    // The target is the present muffle, so the step leaves it unchanged. The call is there to
    // apply pitch and filter to the music just started.
    SetMusicMuffle(semitoneUp, muffle);
}

void GameAudio::SelectTrack(int32_t track, bool semitoneUp)
{
    // A track outside the table would index past the clips and volumes: it changes nothing.
    if (track == currentTrack || track < 0 || track >= kTrackCount)
        return;
    // Stored before PlayMusic, which reads it. The choice stands even if nothing can be played
    // now, and choosing the same track again does not restart it.
    currentTrack = track;
    PlayMusic(semitoneUp);
}

// Moves one step towards the target without passing it. Rising goes by 0.05 and falling by 0.025,
// so going from 0 to 0.4 takes about 8 calls and the way back about 16. A falling value also stops
// at 0.
float GameAudio::MuffleStep(float current, float target)
{
    if (current > target)
    {
        current = current - 0.025f > target ? current - 0.025f : target;
        return current > 0.0f ? current : 0.0f;
    }
    return current + 0.05f < target ? current + 0.05f : target;
}

// More muffle means a lower pitch: an amount of 0.4 gives 0.8, or about 0.86 with the semitone.
float GameAudio::MufflePitch(bool semitoneUp, float amount)
{
    return (semitoneUp ? kSemitone : 1.0f) - 0.5f * amount;
}

// The cutoff falls in a straight line as the muffle grows: 22000 at 0 and 10000 at 0.5.
float GameAudio::MuffleCutoff(float amount)
{
    return 22000.0f - 24000.0f * amount;
}

float GameAudio::MuffleResonance(float amount)
{
    return 1.0f + amount;
}

// Takes a single step per call, so it has to be called repeatedly until muffle reaches the target.
// The stored value advances even without a source or filter, and each of those is updated only if
// it exists.
void GameAudio::SetMusicMuffle(bool semitoneUp, float target)
{
    muffle = MuffleStep(muffle, target);
    if (HasMusicSource())
        musicSource->set_pitch(MufflePitch(semitoneUp, muffle));
    if (VexelEngine::Object::Exists(lowPass.Get()))
    {
        lowPass->set_cutoffFrequency(MuffleCutoff(muffle));
        lowPass->set_lowpassResonanceQ(MuffleResonance(muffle));
    }
}

void GameAudio::StopMusic()
{
    if (HasMusicSource() && musicSource->get_isPlaying())
        musicSource->Stop();
}

// The factor applies to the track's own volume, not to the present one, so repeated calls do not
// add up.
void GameAudio::SetMusicVolume(float factor)
{
    if (currentTrack < 0 || currentTrack >= kTrackCount || !HasMusicSource())
        return;
    musicSource->set_volume(musicVolumes->Data()[currentTrack] * factor);
}

void GameAudio::PauseMusic()
{
    if (HasMusicSource())
        musicSource->Pause();
}

void GameAudio::ResumeMusic()
{
    if (HasMusicSource() && !musicSource->get_isPlaying())
        musicSource->Play();
}

// Jumps within the current track and drops the volume to 0.45 of normal. SetMusicPitch brings it
// back by 0.05 per call, which takes about 11 calls. The drop happens even when the track has no
// usable clip to seek in.
void GameAudio::SeekMusicBy(float seconds)
{
    if (!HasMusicSource())
        return;
    // The tracks loop, so a seek past either end goes round: the source takes only a time inside its
    // clip.
    if (currentTrack >= 0 && currentTrack < kTrackCount &&
        VexelEngine::Object::Exists(musicClips->Data()[currentTrack].Get()))
    {
        const float length = musicClips->Data()[currentTrack]->get_length();
        float time = musicSource->get_time() + seconds;
        // A length of 0 would make fmod return no number, and an infinite time would do the same,
        // so the position is left alone in both cases.
        if (length > 0.0f && std::isfinite(time))
        {
            // fmod keeps the sign, hence the correction below. In a clip of 100 seconds, 105
            // becomes 5, while -7 stays -7 and is then lifted to 93.
            time = std::fmod(time, length);
            if (time < 0.0f)
                time += length;
            // Adding the length to a tiny negative time can round to exactly the length, which is
            // already outside the clip.
            if (!(time < length))
                time = 0.0f;
            musicSource->set_time(time);
        }
    }
    volumeFactor = 0.45f;
    SetMusicVolume(0.45f);
}

void GameAudio::SeekMusicForward(float seconds)
{
    SeekMusicBy(seconds);
}

void GameAudio::SeekMusicBack(float seconds)
{
    SeekMusicBy(-seconds);
}

// u works out to x / 2, so the cutoff follows a curve: 1000 at x = 0, 6250 at x = 1 and 22000 at x
// = 2. The filter is therefore most open at 2.
float GameAudio::LowPassCutoff(float x)
{
    const float u = (2.0f - x) * -0.5f + 1.0f;
    const float w = 1.0f - u * u;
    return 22000.0f - 21000.0f * w;
}

// Uses the same curve as the cutoff, in the opposite direction: 2 at x = 0, 1.75 at x = 1 and 1 at
// x = 2.
float GameAudio::LowPassResonance(float x)
{
    const float u = (2.0f - x) * -0.5f + 1.0f;
    const float w = 1.0f - u * u;
    return w + 1.0f;
}

// Writes the filter directly and leaves muffle alone, so the next SetMusicMuffle replaces both
// values.
void GameAudio::SetLowPass(float x)
{
    if (!VexelEngine::Object::Exists(lowPass.Get()))
        return;
    lowPass->set_cutoffFrequency(LowPassCutoff(x));
    lowPass->set_lowpassResonanceQ(LowPassResonance(x));
}

// Maps x = 0 to half pitch and x = 1 to normal pitch. Each call also raises volumeFactor one step,
// up to 1, which undoes the drop made by a seek.
void GameAudio::SetMusicPitch(float x)
{
    if (HasMusicSource())
        musicSource->set_pitch(0.5f * x + 0.5f);
    volumeFactor = volumeFactor + 0.05f < 1.0f ? volumeFactor + 0.05f : 1.0f;
    SetMusicVolume(volumeFactor);
}

// An index out of range or an empty entry gives the fallback title. That text is read here if
// SetUpMusicTracks has not loaded it yet.
Ref<zeptoc::String> GameAudio::GetTrackTitle(int32_t track)
{
    if (track < 0 || track >= kTrackCount || !trackTitles->Data()[track])
    {
        if (!titleFallback)
            titleFallback = GameData::Text("trackTitleFallback");
        return titleFallback;
    }
    return trackTitles->Data()[track];
}

// An index out of range is ignored. Storing a null text makes GetTrackTitle return the fallback
// for that track.
void GameAudio::SetTrackTitle(int32_t track, Ref<zeptoc::String> text)
{
    if (track >= 0 && track < kTrackCount)
        trackTitles->Data()[track] = std::move(text);
}

// Makes the class known to the runtime under CodeBehaviour, with Construct as its constructor. The
// voice tables are not listed, as SetUpVoices builds them at run time.
void RegisterGameAudio(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<GameAudio, VexelEngine::CodeBehaviour>(image, "Game", "GameAudio")
        .Field("effectClips", &GameAudio::effectClips)
        .Field("effectVolumes", &GameAudio::effectVolumes)
        .Field("defaultPosition", &GameAudio::defaultPosition)
        .Field("origin", &GameAudio::origin)
        .Field("positionScale", &GameAudio::positionScale)
        .Field("effectsVolume", &GameAudio::effectsVolume)
        .Field("musicEnabled", &GameAudio::musicEnabled)
        .Field("musicClips", &GameAudio::musicClips)
        .Field("musicVolumes", &GameAudio::musicVolumes)
        .Field("trackTitles", &GameAudio::trackTitles)
        .Field("musicSource", &GameAudio::musicSource)
        .Field("lowPass", &GameAudio::lowPass)
        .Field("currentTrack", &GameAudio::currentTrack)
        .Field("muffle", &GameAudio::muffle)
        .Field("volumeFactor", &GameAudio::volumeFactor)
        .Method<&GameAudio::Construct>(".ctor")
        .Method<&GameAudio::Initialise>("Initialise")
        .Method<&GameAudio::PlayEffect>("PlayEffect")
        .Method<&GameAudio::PlayEffectAt>("PlayEffectAt")
        .Method<&GameAudio::PlayEffectPitched>("PlayEffectPitched")
        .Method<&GameAudio::SelectTrack>("SelectTrack")
        .Method<&GameAudio::PlayMusic>("PlayMusic")
        .Method<&GameAudio::SetMusicMuffle>("SetMusicMuffle")
        .Method<&GameAudio::StopMusic>("StopMusic");
}
} // namespace Game
