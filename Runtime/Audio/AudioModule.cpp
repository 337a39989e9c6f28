/*
 * Forwards the engine's audio calls to the audio manager and its sound manager, and exposes audio
 * clips, sources and the low-pass filter to scripts as native functions. The module object holds
 * no state of its own: each forwarded call looks up the manager afresh or works on the filter or
 * DSP passed in. A script call arrives with a managed wrapper, which is resolved to an engine
 * object by instance ID and class before the setter or getter runs. RegisterAudioModule must run
 * before the module lists are processed, since creating the module, destroying it and binding the
 * script functions all happen through callbacks it hands over.
 */
#include "Runtime/Audio/AudioModule.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

// ---- the module

void AudioModule::SetPaused(bool paused)
{
    // The lookup may yield null, so a pause request without a manager is dropped and not
    // remembered for a manager made later.
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->SetPaused(paused);
}

void AudioModule::SetApplicationPaused(bool paused)
{
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->SetApplicationPaused(paused);
}

void AudioModule::FixedUpdate()
{
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->FixedUpdate();
}

void AudioModule::Update()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
        return;
    // The manager updates before its sound manager, so the sounds are processed against this
    // frame's manager state. The sound manager pointer starts out null in the manager and is
    // therefore tested each frame.
    manager->Update();
    if (SoundManager* sounds = manager->GetSoundManager())
        sounds->Update();
}

// The registry that operations 4 to 8 walk is never filled in this engine, so these hooks have
// nothing to call.
void AudioModule::ApplicationQuit() {}
void AudioModule::PostLateUpdate() {}
void AudioModule::LevelLoadHook() {}
void AudioModule::RegistryHookA() {}
void AudioModule::RegistryHookB() {}

bool AudioModule::IsSupportedAudioFile(const char* fileName)
{
    if (fileName == nullptr)
        return false;
    // Only the text after the last dot counts: "a.b.wav" gives "wav". A name without a dot is
    // taken whole as the extension, so a bare "mp3" is accepted too.
    const char* dot = strrchr(fileName, '.');
    const char* extension = dot != nullptr ? dot + 1 : fileName;
    char lower[8] = {};
    // The bound leaves room for the terminator that the zeroed array supplies, so at most 7
    // characters are copied. An empty extension, as in "song.", and one of 8 or more characters
    // are refused before the copy.
    const size_t length = strlen(extension);
    if (length == 0 || length >= sizeof(lower))
        return false;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can become.
    for (size_t i = 0; i < length; ++i)
        lower[i] = (char)tolower((unsigned char)extension[i]);
    // Ogg is known but cannot be opened from a download here.
    static const char* const kSupported[] = {"mp2", "mp3", "wav", "it", "xm", "s3m", "mod"};
    // The whole lowered extension must match: "Song.MP3" becomes "mp3" and passes, while "mp3x"
    // and "ogg" fall through to false.
    for (const char* supported : kSupported)
        if (strcmp(lower, supported) == 0)
            return true;
    return false;
}

AudioKit::DSP* AudioModule::GetOrCreateCustomFilterDSP(AudioCustomFilter* filter)
{
    // A null filter gives a null DSP, so callers have to be ready for null.
    return filter != nullptr ? filter->GetOrCreateDSP() : nullptr;
}

AudioCustomFilter* AudioModule::CreateCustomFilter(Behaviour* behaviour)
{
    // The caller owns the filter and gives it back through DestroyCustomFilter, which frees it
    // under the same memory label; the two labels must stay equal.
    return VexelNew<AudioCustomFilter>(kMemNewDelete, behaviour);
}

void AudioModule::DestroyCustomFilter(AudioCustomFilter* filter)
{
    if (filter != nullptr)
        VexelDelete(filter, kMemNewDelete);
}

void AudioModule::SetCustomFilterEnabled(AudioCustomFilter* filter, bool enabled)
{
    if (filter != nullptr)
        filter->SetBehaviourEnabled(enabled);
}

AudioKit::DSP* AudioModule::GetCustomFilterDSP(AudioCustomFilter* filter)
{
    return filter != nullptr ? filter->GetDSP() : nullptr;
}

void AudioModule::SetDSPBypass(AudioKit::DSP* dsp, bool bypass)
{
    if (dsp != nullptr)
        dsp->setBypass(bypass);
}

void AudioModule::ReawakeAudioManager(int32_t awakeMode)
{
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->PostLoadAwake(awakeMode);
}

namespace
{
// Fills the registered-list entry, where audio has no work to do; setup and teardown sit in the
// initialize and cleanup lists.
void NoModuleCallback() {}

void CreateAudioModule()
{
    SetIAudio(VexelNew<AudioModule>(kMemAudio));
}

void DestroyAudioModule()
{
    // The downcast relies on the slot holding the object that CreateAudioModule put there. Another
    // IAudio implementation in the slot would be deleted as the wrong type and under the wrong
    // label.
    if (IAudio* module = GetIAudio())
        VexelDelete(static_cast<AudioModule*>(module), kMemAudio);
    // Clears the slot after the delete, so later GetIAudio callers find null and not a freed
    // module.
    SetIAudio(nullptr);
}

// ---- native functions

// The engine object of a wrapper, found by instance ID so that a wrapper whose object is gone
// yields null rather than a dangling cached pointer.
template <class T> T* EngineObjectOf(ScriptingObjectPtr self)
{
    if (self == nullptr)
        return nullptr;
    Object* object = Object::IDToPointer(Scripting::GetInstanceIDOfManagedObject(self));
    // The class test makes the static_cast below valid: a wrapper of an unrelated class yields
    // null, while an object of a derived class passes.
    if (object == nullptr || !object->IsDerivedFromClassID(T::kClassID))
        return nullptr;
    return static_cast<T*>(object);
}

// Relies on the raise not returning, because the line after it dereferences the pointer. Code
// placed after a call to this function can take the object as present.
template <class T> T& EngineObjectOrThrow(ScriptingObjectPtr self)
{
    T* object = EngineObjectOf<T>(self);
    if (object == nullptr)
        Scripting::RaiseNullExceptionForObject(self);
    return *object;
}

// For log messages only: a missing source gives ID 0 and raises no exception, so a warning can
// still be reported.
int32_t InstanceIDOrZero(ScriptingObjectPtr self)
{
    AudioSource* source = EngineObjectOf<AudioSource>(self);
    return source != nullptr ? source->GetInstanceID() : 0;
}

// Script values that would poison the mix or the position are refused like a bad pitch.
bool RefuseNonFinite(float value, const char* property, int32_t instanceID)
{
    if (std::isinf(value))
    {
        ReportLogMessage(
            FormatString("Attempt to set %s to infinite value from script ignored!", property).c_str(), 0, "",
            __LINE__, kLogModeWarning, instanceID, 0, nullptr);
        return true;
    }
    if (std::isnan(value))
    {
        ReportLogMessage(
            FormatString("Attempt to set %s to NaN value from script ignored!", property).c_str(), 0, "",
            __LINE__, kLogModeWarning, instanceID, 0, nullptr);
        return true;
    }
    return false;
}
} // namespace

float AudioClip_Get_Length(ScriptingObjectPtr self)
{
    return EngineObjectOrThrow<AudioClip>(self).GetLength();
}

void AudioSource_Set_Volume(ScriptingObjectPtr self, float value)
{
    // The object is resolved before the value is checked, so a missing source raises even when the
    // value is also bad. The pitch setter does it the other way round.
    AudioSource& source = EngineObjectOrThrow<AudioSource>(self);
    if (RefuseNonFinite(value, "volume", source.GetInstanceID()))
        return;
    source.SetVolume(value);
}

void AudioSource_Set_Pitch(ScriptingObjectPtr self, float value)
{
    // The warning comes first, also for a wrapper without an engine object.
    if (RefuseNonFinite(value, "pitch", InstanceIDOrZero(self)))
        return;
    EngineObjectOrThrow<AudioSource>(self).SetPitch(value);
}

float AudioSource_Get_Time(ScriptingObjectPtr self)
{
    return EngineObjectOrThrow<AudioSource>(self).GetTime();
}

void AudioSource_Set_Time(ScriptingObjectPtr self, float seconds)
{
    AudioSource& source = EngineObjectOrThrow<AudioSource>(self);
    if (RefuseNonFinite(seconds, "time", source.GetInstanceID()))
        return;
    // Negative positions are clamped to the start: -0.5 becomes 0, while 2.5 passes unchanged.
    source.SetTime(seconds < 0.0f ? 0.0f : seconds);
}

void AudioSource_Set_Clip(ScriptingObjectPtr self, ScriptingObjectPtr clip)
{
    // Only the source must exist. A null clip, a clip whose object is gone or an object of another
    // class becomes a null clip, which clears the assignment without an exception.
    EngineObjectOrThrow<AudioSource>(self).SetAudioClip(EngineObjectOf<AudioClip>(clip));
}

void AudioSource_Play(ScriptingObjectPtr self, uint64_t delay)
{
    // The warning is logged before the source is resolved, hence the ID lookup that cannot raise.
    // Playback still goes ahead with the delay.
    if (delay != 0)
        ReportLogMessage(
            "Delayed playback via the optional argument of Play is deprecated. Use PlayDelayed instead!", 0,
            "", __LINE__, kLogModeWarning, InstanceIDOrZero(self), 0, nullptr);
    // The delay counts samples at a fixed 44100 per second, whatever the output rate, and reaches
    // Play as negative seconds: 22050 gives -0.5. Without a delay the result is -0.0, which
    // compares equal to zero.
    EngineObjectOrThrow<AudioSource>(self).Play((double)delay * (-1.0 / 44100.0));
}

void AudioSource_Stop(ScriptingObjectPtr self)
{
    EngineObjectOrThrow<AudioSource>(self).Stop(true);
}

void AudioSource_CUSTOM_INTERNAL_CALL_Pause(ScriptingObjectPtr self)
{
    EngineObjectOrThrow<AudioSource>(self).Pause();
}

bool AudioSource_Get_IsPlaying(ScriptingObjectPtr self)
{
    return EngineObjectOrThrow<AudioSource>(self).IsPlaying();
}

void AudioSource_Set_Loop(ScriptingObjectPtr self, bool loop)
{
    EngineObjectOrThrow<AudioSource>(self).SetLoop(loop);
}

void AudioSource_Set_SpatialBlend(ScriptingObjectPtr self, float value)
{
    AudioSource& source = EngineObjectOrThrow<AudioSource>(self);
    if (RefuseNonFinite(value, "spatialBlend", source.GetInstanceID()))
        return;
    source.SetSpatialBlend(value);
}

void AudioLowPassFilter_Set_CutoffFrequency(ScriptingObjectPtr self, float hz)
{
    AudioLowPassFilter& filter = EngineObjectOrThrow<AudioLowPassFilter>(self);
    if (RefuseNonFinite(hz, "cutoffFrequency", filter.GetInstanceID()))
        return;
    filter.SetCutoffFrequency(hz);
}

void AudioLowPassFilter_Set_LowpassResonanceQ(ScriptingObjectPtr self, float q)
{
    EngineObjectOrThrow<AudioLowPassFilter>(self).SetResonance(q);
}

void RegisterAudioInternalCalls()
{
    // Each string is the key under which the managed method finds its function, so it must match
    // the managed class and method name exactly. Properties use the get_ and set_ accessor names
    // of .NET.
    RegisterInternalCall("VexelEngine.AudioClip::get_length", &AudioClip_Get_Length);
    RegisterInternalCall("VexelEngine.AudioSource::set_volume", &AudioSource_Set_Volume);
    RegisterInternalCall("VexelEngine.AudioSource::set_pitch", &AudioSource_Set_Pitch);
    RegisterInternalCall("VexelEngine.AudioSource::get_time", &AudioSource_Get_Time);
    RegisterInternalCall("VexelEngine.AudioSource::set_time", &AudioSource_Set_Time);
    RegisterInternalCall("VexelEngine.AudioSource::set_clip", &AudioSource_Set_Clip);
    RegisterInternalCall("VexelEngine.AudioSource::Play", &AudioSource_Play);
    RegisterInternalCall("VexelEngine.AudioSource::Stop", &AudioSource_Stop);
    RegisterInternalCall("VexelEngine.AudioSource::INTERNAL_CALL_Pause",
                         &AudioSource_CUSTOM_INTERNAL_CALL_Pause);
    RegisterInternalCall("VexelEngine.AudioSource::get_isPlaying", &AudioSource_Get_IsPlaying);
    RegisterInternalCall("VexelEngine.AudioSource::set_loop", &AudioSource_Set_Loop);
    RegisterInternalCall("VexelEngine.AudioSource::set_spatialBlend", &AudioSource_Set_SpatialBlend);
    RegisterInternalCall("VexelEngine.AudioLowPassFilter::set_cutoffFrequency",
                         &AudioLowPassFilter_Set_CutoffFrequency);
    RegisterInternalCall("VexelEngine.AudioLowPassFilter::set_lowpassResonanceQ",
                         &AudioLowPassFilter_Set_LowpassResonanceQ);
}

void RegisterAudioModule()
{
    ModuleInitCallbacks& lists = ModuleInitCallbacks::Get();
    lists.GetRegisteredList().Register(&NoModuleCallback);
    lists.GetInitializeList().Register(&CreateAudioModule);
    lists.GetCleanupList().Register(&DestroyAudioModule);
    // Hands over the function without calling it here, so that the bindings can be made again for
    // each runtime start.
    AddInternalCallRegistration(&RegisterAudioInternalCalls);
}

void RegisterAudioClasses()
{
    AudioManager::RegisterClassCallbacks();
    // Classes registered directly supply just their RegisterClass function and leave the other
    // three callbacks null; the rest go through an entry function of their own. Keep the sequence,
    // as it is the player's class order.
    RegisterClassCallbacks(SampleClip::kClassID, &SampleClip::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(AudioClip::kClassID, &AudioClip::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(AudioBehaviour::kClassID, &AudioBehaviour::RegisterClass, nullptr, nullptr,
                           nullptr);
    AudioSource::RegisterClassCallbacksEntry();
    AudioListener::RegisterClassCallbacksEntry();
    AudioFilter::RegisterClassCallbacksEntry();
    AudioLowPassFilter::RegisterClassCallbacksEntry();
}
