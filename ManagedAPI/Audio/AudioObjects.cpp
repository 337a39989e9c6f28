/*
 * Forwards audio calls from managed code to native functions and runs the callbacks that go the
 * other way. Clip and source methods pass the object and its arguments through a call stub.
 * PlayOneShotAtPosition builds on them to make a temporary game object that plays a clip and is
 * destroyed after a computed delay. Clip callbacks live in fields of the clip, whereas the
 * configuration event is one static reference shared by the add, remove and invoke methods.
 * RegisterAudioObjectClasses clears that event before publishing the classes.
 */
#include "ManagedAPI/Audio/AudioObjects.h"

namespace VexelEngine
{
namespace
{
InternalCallStub sClipLength("VexelEngine.AudioClip::get_length()");
InternalCallStub sSetVolume("VexelEngine.AudioSource::set_volume(System.Single)");
InternalCallStub sSetPitch("VexelEngine.AudioSource::set_pitch(System.Single)");
InternalCallStub sGetTime("VexelEngine.AudioSource::get_time()");
InternalCallStub sSetTime("VexelEngine.AudioSource::set_time(System.Single)");
InternalCallStub sSetClip("VexelEngine.AudioSource::set_clip(VexelEngine.AudioClip)");
// Both managed overloads of Play end at this one entry; the version without arguments passes a
// delay of 0.
InternalCallStub sPlay("VexelEngine.AudioSource::Play(System.UInt64)");
InternalCallStub sStop("VexelEngine.AudioSource::Stop()");
// Names a static method that takes the source as an explicit parameter, so Pause goes through
// INTERNAL_CALL_Pause instead of calling the stub itself.
InternalCallStub sPause("VexelEngine.AudioSource::INTERNAL_CALL_Pause(VexelEngine.AudioSource)");
InternalCallStub sIsPlaying("VexelEngine.AudioSource::get_isPlaying()");
InternalCallStub sSetLoop("VexelEngine.AudioSource::set_loop(System.Boolean)");
InternalCallStub sSetSpatialBlend("VexelEngine.AudioSource::set_spatialBlend(System.Single)");
InternalCallStub sSetCutoff("VexelEngine.AudioLowPassFilter::set_cutoffFrequency(System.Single)");
InternalCallStub sSetResonance("VexelEngine.AudioLowPassFilter::set_lowpassResonanceQ(System.Single)");
InternalCallStub sTimeScale("VexelEngine.Time::get_timeScale()");

// Turns a typed this into the base pointer that the stubs expect for a managed object, without a
// cast at each call.
zeptoc::Object* Self(zeptoc::Object* object)
{
    return object;
}
} // namespace

// ---- AudioClip

void AudioClip::ReaderHandler::CallNative(NativeEntry entry, zeptoc::TypedArray<float>* samples)
{
    // Only the address crosses over, not the length, so a native reader has to know the sample
    // count by other means.
    entry(samples != nullptr ? samples->Data() : nullptr);
}

void AudioClip::SetPositionHandler::CallNative(NativeEntry entry, int32_t position)
{
    entry(position);
}

float AudioClip::get_length()
{
    return CallInternal<float>(sClipLength, Self(this));
}

// Does nothing when no reader is set, so the caller need not test for one.
void AudioClip::InvokeReader(Ref<zeptoc::TypedArray<float>> samples)
{
    // A copy: a handler that replaces the field does not release the delegate that runs.
    if (Ref<ReaderHandler> handler = m_PCMReaderCallback)
        handler->Invoke(samples);
}

void AudioClip::InvokeSetPosition(int32_t position)
{
    // The local reference keeps the delegate alive during the call, as in InvokeReader.
    if (Ref<SetPositionHandler> handler = m_PCMSetPositionCallback)
        handler->Invoke(position);
}

// ---- AudioSource

void AudioSource::set_volume(float volume)
{
    CallInternal<void>(sSetVolume, Self(this), volume);
}

void AudioSource::set_pitch(float pitch)
{
    CallInternal<void>(sSetPitch, Self(this), pitch);
}

float AudioSource::get_time()
{
    return CallInternal<float>(sGetTime, Self(this));
}

void AudioSource::set_time(float seconds)
{
    CallInternal<void>(sSetTime, Self(this), seconds);
}

void AudioSource::set_clip(AudioClip* clip)
{
    CallInternal<void>(sSetClip, Self(this), static_cast<zeptoc::Object*>(clip));
}

void AudioSource::Play()
{
    PlayStub(0);
}

void AudioSource::PlayStub(uint64_t delay)
{
    CallInternal<void>(sPlay, Self(this), delay);
}

void AudioSource::Stop()
{
    CallInternal<void>(sStop, Self(this));
}

void AudioSource::Pause()
{
    INTERNAL_CALL_Pause(this);
}

void AudioSource::INTERNAL_CALL_Pause(AudioSource* self)
{
    CallInternal<void>(sPause, static_cast<zeptoc::Object*>(self));
}

bool AudioSource::get_isPlaying()
{
    return CallInternal<bool>(sIsPlaying, Self(this));
}

void AudioSource::set_loop(bool loop)
{
    CallInternal<void>(sSetLoop, Self(this), loop);
}

void AudioSource::set_spatialBlend(float blend)
{
    CallInternal<void>(sSetSpatialBlend, Self(this), blend);
}

// Compares the class pointer itself, so even a class derived from AudioSource is refused. Null is
// let through and gives an empty reference, which the caller has to test.
Ref<AudioSource> AudioSource::CastToAudioSource(Component* component)
{
    const zeptoc::Class* klass = zeptoc::ClassOf<AudioSource>::s_Class;
    if (component != nullptr && component->m_Class != klass)
        zeptoc::RaiseCastException(component->m_Class, klass);
    return Ref<AudioSource>(static_cast<AudioSource*>(component));
}

// Plays a clip once at a point in the world without needing a source from the caller. The order
// matters: the object is named and placed, the source added and configured, playback started, and
// only then is the end of its life scheduled.
void AudioSource::PlayOneShotAtPosition(AudioClip* clip, Vector3 position, float volume)
{
    Ref<GameObject> gameObject =
        zeptoc::StaticRefCast<GameObject>(zeptoc::NewObject(zeptoc::ClassOf<GameObject>::s_Class));
    // NewObject is followed by an explicit Construct call, which gives the object its name; the
    // transform is used only after that.
    gameObject->Construct(zeptoc::NewStringFromUtf8(kOneShotAudioName));
    gameObject->get_transform()->set_position(position);
    Ref<AudioSource> source =
        CastToAudioSource(gameObject
                              ->Internal_AddComponentWithType(
                                  zeptoc::GetSystemTypeObject(zeptoc::ClassOf<AudioSource>::s_Class))
                              .Get());
    // The cast lets a null component through, so a failed add is caught here before the source is
    // used.
    if (!source)
        zeptoc::RaiseNullReferenceException();
    // Clip, blend and volume are set before Play, so that playback starts with all of them in
    // place.
    source->set_clip(clip);
    source->set_spatialBlend(1.0f);
    source->set_volume(volume);
    source->Play();
    // Must come before the length is read below, which needs an existing clip. The caller still
    // gets the exception, but no object is left behind.
    if (!Object::Exists(clip))
    {
        // Without a clip nothing would ever end the object's life: it goes now.
        Object::Destroy(gameObject.Get(), 0.0f);
        zeptoc::RaiseNullReferenceException();
    }
    const float timeScale = CallInternal<float>(sTimeScale);
    // Written so that a NaN scale counts as the floor too.
    const float scale = timeScale > 0.01f ? timeScale : 0.01f;
    // The delay is the clip length times the time scale: a 2 second clip at scale 0.5 gives 1
    // second. At scale 0 the floor applies and gives 0.02, so a clip with a length never gets a
    // delay of zero.
    Object::Destroy(gameObject.Get(), clip->get_length() * scale);
}

// ---- AudioLowPassFilter

void AudioLowPassFilter::set_cutoffFrequency(float hz)
{
    CallInternal<void>(sSetCutoff, Self(this), hz);
}

void AudioLowPassFilter::set_lowpassResonanceQ(float q)
{
    CallInternal<void>(sSetResonance, Self(this), q);
}

// ---- AudioSettings

void AudioSettings::ConfigurationChangedHandler::CallNative(NativeEntry entry, bool deviceWasChanged)
{
    entry(deviceWasChanged);
}

// Returns the reference itself, not a copy, so that callers can replace the stored handler through
// it. It is created empty on first use.
Ref<AudioSettings::ConfigurationChangedHandler>& AudioSettings::OnAudioConfigurationChanged()
{
    // Never destroyed: a handler left at exit is not released after the runtime is gone.
    static Ref<ConfigurationChangedHandler>* event = new Ref<ConfigurationChangedHandler>();
    return *event;
}

// The helper receives the stored reference by address and updates it in place; removal works the
// same way.
void AudioSettings::add_OnAudioConfigurationChanged(ConfigurationChangedHandler* handler)
{
    zeptoc::AddEventHandler(OnAudioConfigurationChanged(), handler);
}

void AudioSettings::remove_OnAudioConfigurationChanged(ConfigurationChangedHandler* handler)
{
    zeptoc::RemoveEventHandler(OnAudioConfigurationChanged(), handler);
}

// Holds its own reference while the handlers run, so one that unsubscribes during the call cannot
// release the delegate being invoked. With no subscribers nothing happens.
void AudioSettings::InvokeOnAudioConfigurationChanged(bool deviceWasChanged)
{
    if (Ref<ConfigurationChangedHandler> handler = OnAudioConfigurationChanged())
        handler->Invoke(deviceWasChanged);
}

// Creates the classes first and fills in their members afterwards, because the delegate types in
// between need the finished class pointers of AudioClip and AudioSettings.
void RegisterAudioObjectClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    // A new runtime starts without the handlers of the last one.
    AudioSettings::OnAudioConfigurationChanged() = nullptr;

    ClassBuilder<AudioClip, Object> clip(image, ns, "AudioClip");
    ClassBuilder<AudioSource, Behaviour> source(image, ns, "AudioSource");
    ClassBuilder<AudioListener, Behaviour> listener(image, ns, "AudioListener");
    ClassBuilder<AudioLowPassFilter, Behaviour> lowPass(image, ns, "AudioLowPassFilter");
    ClassBuilder<AudioSettings> settings(image, ns, "AudioSettings");
    // Sealed and abstract together are how .NET marks a static class, one that can be neither
    // instantiated nor derived from.
    settings.Flags(zeptoc::kTypeSealed | zeptoc::kTypeAbstract);

    // Setting the declaring class makes the delegate a nested type of AudioClip; without it the
    // type would appear directly in the namespace.
    zeptoc::RegisterDelegateType<AudioClip::ReaderHandler>(image, ns, "ReaderHandler")->m_DeclaringClass =
        clip.Get();
    zeptoc::RegisterDelegateType<AudioClip::SetPositionHandler>(image, ns, "SetPositionHandler")
        ->m_DeclaringClass = clip.Get();
    zeptoc::RegisterDelegateType<AudioSettings::ConfigurationChangedHandler>(image, ns,
                                                                             "ConfigurationChangedHandler")
        ->m_DeclaringClass = settings.Get();

    clip.Field("m_PCMReaderCallback", &AudioClip::m_PCMReaderCallback, zeptoc::kFieldPrivate)
        .Field("m_PCMSetPositionCallback", &AudioClip::m_PCMSetPositionCallback, zeptoc::kFieldPrivate)
        .Method<&AudioClip::get_length>("get_length")
        .Method<&AudioClip::InvokeReader>("InvokeReader")
        .Method<&AudioClip::InvokeSetPosition>("InvokeSetPosition");
    // Play is registered twice and resolved by parameters: one overload takes none, the other the
    // 64-bit delay.
    source.Method<&AudioSource::set_volume>("set_volume")
        .Method<&AudioSource::set_pitch>("set_pitch")
        .Method<&AudioSource::get_time>("get_time")
        .Method<&AudioSource::set_time>("set_time")
        .Method<&AudioSource::set_clip>("set_clip")
        .Method<&AudioSource::Play>("Play")
        .Method<&AudioSource::PlayStub>("Play")
        .Method<&AudioSource::Stop>("Stop")
        .Method<&AudioSource::Pause>("Pause")
        .Method<&AudioSource::INTERNAL_CALL_Pause>("INTERNAL_CALL_Pause")
        .Method<&AudioSource::get_isPlaying>("get_isPlaying")
        .Method<&AudioSource::set_loop>("set_loop")
        .Method<&AudioSource::set_spatialBlend>("set_spatialBlend")
        .Method<&AudioSource::PlayOneShotAtPosition>("PlayOneShotAtPosition")
        .Method<&AudioSource::CastToAudioSource>("CastToAudioSource");
    lowPass.Method<&AudioLowPassFilter::set_cutoffFrequency>("set_cutoffFrequency")
        .Method<&AudioLowPassFilter::set_lowpassResonanceQ>("set_lowpassResonanceQ");
    // The runtime gets the address of the stored event, which stays valid because that reference
    // is never freed. Managed code and the C++ methods therefore see the same handlers.
    settings
        .StaticField("OnAudioConfigurationChanged", &AudioSettings::OnAudioConfigurationChanged(),
                     zeptoc::kFieldPrivate)
        .Method<&AudioSettings::add_OnAudioConfigurationChanged>("add_OnAudioConfigurationChanged")
        .Method<&AudioSettings::remove_OnAudioConfigurationChanged>("remove_OnAudioConfigurationChanged")
        .Method<&AudioSettings::InvokeOnAudioConfigurationChanged>("InvokeOnAudioConfigurationChanged");
}
} // namespace VexelEngine
