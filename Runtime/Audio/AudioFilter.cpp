/*
 * Ties filter components and script-written filters to DSP units of the audio kit. A built-in
 * filter creates its DSP on demand, pushes its settings into it and bypasses it while removed from
 * the manager. A custom filter registers a read callback with the kit; on each block that callback
 * copies the samples into a shared managed array, invokes the behaviour's script method on it and
 * copies the result out. The arrays come from the buffer cache, whose filter mutex is held for the
 * whole exchange. How a behaviour's script object and method are found goes through a replaceable
 * table of functions. Without a manager or a kit system, creation is skipped and the DSP pointers
 * stay null.
 */
#include "Runtime/Audio/AudioFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioResult.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
const char* const kCustomFilterSource = "Runtime/Audio/AudioCustomFilter";

// A missing manager counts as disabled, so callers that get false may use GetAudioManager() and
// its system without further checks.
bool AudioDisabledOrNoSystem()
{
    AudioManager* manager = GetAudioManagerIfExists();
    return manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr;
}

Object* ProduceLowPassFilter(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<AudioLowPassFilter>(label, label, mode);
}

// Only an exact CodeBehaviour class ID passes; for other behaviours the null instance makes
// ReadCallback pass the block through.
ScriptingObjectPtr DefaultFilterInstance(Behaviour& behaviour)
{
    if (behaviour.GetClassID() != CodeBehaviour::kClassID)
        return nullptr;
    return static_cast<CodeBehaviour&>(behaviour).GetInstance();
}

ScriptingMethodPtr DefaultFilterMethod(Behaviour&, ScriptingObjectPtr instance)
{
    if (instance == nullptr)
        return nullptr;
    return Scripting::FindMethodWithFilter(Scripting::GetObjectClass(instance), "OnAudioFilterRead", 2,
                                           kScriptingMethodInstanceOnly);
}

// The third entry, getFilterDSP, is null here, so users of the table must test it before calling.
const AudioFilterScriptAccess kDefaultAccess = {&DefaultFilterInstance, &DefaultFilterMethod, nullptr};
const AudioFilterScriptAccess* gAccess = &kDefaultAccess;

// Returns null when the scripting classes are not available or the length is negative; callers
// treat that as having no buffer.
ScriptingArrayPtr NewFloatArray(int64_t length)
{
    const WellKnownManagedClasses* classes = GetCommonScriptingClasses();
    if (classes == nullptr || classes->m_SystemSingle == nullptr || length < 0)
        return nullptr;
    return Scripting::NewArray(classes->m_SystemSingle, 0, length);
}

float* ArrayFloats(ScriptingArrayPtr array)
{
    return static_cast<float*>(Scripting::GetArrayElementAddress(array, 0, (int32_t)sizeof(float)));
}
} // namespace

// The pointer itself is kept, not a copy of the table, so the table must outlive its use.
void SetAudioFilterScriptAccess(const AudioFilterScriptAccess* access)
{
    gAccess = access != nullptr ? access : &kDefaultAccess;
}

const AudioFilterScriptAccess& GetAudioFilterScriptAccess()
{
    return *gAccess;
}

// ---- AudioFilter

AudioFilter::AudioFilter(MemoryLabel label, int32_t dspType) : Behaviour(label), m_DSPType(dspType) {}

// Releases no DSP: CleanupBeforeDestroy has to run first, while the component is still whole.
AudioFilter::~AudioFilter() = default;

void AudioFilter::CleanupBeforeDestroy()
{
    if (m_DSP != nullptr)
    {
        m_DSP->release();
        m_DSP = nullptr;
    }
    Behaviour::CleanupBeforeDestroy();
}

void AudioFilter::PostLoadAwake(int32_t awakeMode)
{
    Behaviour::PostLoadAwake(awakeMode);
    Update();
}

// The settings are pushed before the bypass is lifted, so the DSP does not start processing with
// values other than the component's. Update comes after CreateDSP because a new DSP knows none of
// them.
void AudioFilter::AddToManager()
{
    if (AudioDisabledOrNoSystem())
        return;
    if (m_DSP == nullptr)
        CreateDSP();
    Update();
    if (m_DSP != nullptr)
        m_DSP->setBypass(false);
}

// The DSP is only bypassed, not released, so adding the component again reuses it.
void AudioFilter::RemoveFromManager()
{
    if (m_DSP != nullptr)
        m_DSP->setBypass(true);
}

// Does nothing when a DSP already exists, so repeated calls cannot leak one. A type of kNoDSP
// means that there is no built-in unit to create.
void AudioFilter::CreateDSP()
{
    if (AudioDisabledOrNoSystem() || m_DSP != nullptr || m_DSPType == kNoDSP)
        return;
    GetAudioManager().GetFMODSystem()->createDSPByType(m_DSPType, &m_DSP);
    if (m_DSP != nullptr)
        m_DSP->setBypass(!GetEnabled());
}

// Can still return null: with audio disabled, with type kNoDSP, or when the kit fails to create
// the unit.
AudioKit::DSP* AudioFilter::GetOrCreateDSP()
{
    if (m_DSP == nullptr)
        CreateDSP();
    return m_DSP;
}

void AudioFilter::ReleaseDSP()
{
    if (m_DSP == nullptr)
        return;
    m_DSP->release();
    m_DSP = nullptr;
}

// The base class is registered first if needed, since the RTTI entry refers to its class ID. No
// factory is given, so this class is not produced on its own.
void AudioFilter::RegisterClass()
{
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "AudioFilter", (int32_t)sizeof(AudioFilter), nullptr,
                      true);
}

void AudioFilter::RegisterClassCallbacksEntry()
{
    ::RegisterClassCallbacks(kClassID, &AudioFilter::RegisterClass, nullptr, nullptr, nullptr);
}

// ---- AudioLowPassFilter

AudioLowPassFilter::AudioLowPassFilter(MemoryLabel label, ObjectCreationMode)
    : AudioFilter(label, AudioKit::kDSPTypeLowPass), m_LowpassResonanceQ(1.0f)
{
}

AudioLowPassFilter::~AudioLowPassFilter() = default;

IMPLEMENT_OBJECT_TRANSFERS(AudioLowPassFilter)

void AudioLowPassFilter::PostLoadAwake(int32_t awakeMode)
{
    // The base call reaches Update, which pushes the resonance; the curve is not sent to the DSP
    // there, so it can be rescaled afterwards.
    AudioFilter::PostLoadAwake(awakeMode);
    if (!m_NeedsDistanceRescale)
        return;
    // Cleared before the work so that a second awake cannot scale the curve twice. With a maximum
    // distance of 500, a key at 250 moves to 0.5.
    m_NeedsDistanceRescale = false;
    GameObject* gameObject = GetGameObject();
    AudioSource* source = gameObject != nullptr ? gameObject->QueryComponent<AudioSource>() : nullptr;
    // Older curves were in distance units.
    if (source != nullptr && source->GetMaxDistance() > 0.0f)
        m_LowpassLevelCustomCurve.ScaleTime(1.0f / source->GetMaxDistance());
}

void AudioLowPassFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    // A NaN from data would pass both clamps and divide the filter by nothing.
    if (std::isnan(m_LowpassResonanceQ))
        m_LowpassResonanceQ = 1.0f;
    m_LowpassResonanceQ = std::clamp(m_LowpassResonanceQ, 1.0f, 10.0f);
    // The curve must keep at least one key. An empty one gets the default level, 0.77272725, which
    // GetCutoffAt turns into about 5008 Hz. A lone NaN key gets the same level but keeps its time;
    // NaN results from longer curves are caught in GetCutoffAt.
    if (m_LowpassLevelCustomCurve.GetKeyCount() == 0)
        m_LowpassLevelCustomCurve.AddKey(Keyframe(0.0f, kDefaultLevel));
    else if (m_LowpassLevelCustomCurve.GetKeyCount() == 1 &&
             std::isnan(m_LowpassLevelCustomCurve.GetKey(0).value))
    {
        const Keyframe key(m_LowpassLevelCustomCurve.GetKey(0).time, kDefaultLevel);
        m_LowpassLevelCustomCurve.Assign(&key, &key + 1);
    }
}

void AudioLowPassFilter::Reset()
{
    AudioFilter::Reset();
    m_LowpassResonanceQ = 1.0f;
    m_NeedsDistanceRescale = false;
    // Empties the curve, so that the CheckConsistency call below puts the single default key back.
    m_LowpassLevelCustomCurve.Assign(nullptr, nullptr);
    CheckConsistency();
}

// Sends only the resonance. The cutoff depends on distance and goes through ApplyCutoff instead.
void AudioLowPassFilter::Update()
{
    if (m_DSP != nullptr)
        m_DSP->setParameter(AudioKit::kLowPassResonance, m_LowpassResonanceQ);
}

// Replaces the whole curve with one key, making the cutoff the same at every distance. The level
// runs against the frequency: 22000 Hz gives 0, 10 Hz gives 1, and 5000 Hz gives 17000 / 21990,
// about 0.773. The DSP is not touched until ApplyCutoff is called.
void AudioLowPassFilter::SetCutoffFrequency(float hz)
{
    const Keyframe key(0.0f, std::clamp((22000.0f - hz) / 21990.0f, 0.0f, 1.0f));
    m_LowpassLevelCustomCurve.Assign(&key, &key + 1);
}

float AudioLowPassFilter::GetCutoffAt(float normalisedDistance)
{
    // The negated comparison catches a NaN distance as well as a negative one; both use the first
    // key. A single key needs no evaluation, and an empty curve leaves level 0, which means 22000
    // Hz.
    float level = 0.0f;
    if (m_LowpassLevelCustomCurve.GetKeyCount() == 1 || !(normalisedDistance >= 0.0f))
        level =
            m_LowpassLevelCustomCurve.GetKeyCount() > 0 ? m_LowpassLevelCustomCurve.GetKey(0).value : 0.0f;
    else if (m_LowpassLevelCustomCurve.GetKeyCount() > 1)
        level = m_LowpassLevelCustomCurve.Evaluate(normalisedDistance);
    if (std::isnan(level))
        level = 0.0f;
    return 22000.0f - std::clamp(level, 0.0f, 1.0f) * 21990.0f;
}

void AudioLowPassFilter::ApplyCutoff(float hz)
{
    if (m_DSP != nullptr)
        m_DSP->setParameter(AudioKit::kLowPassCutoff, hz);
}

void AudioLowPassFilter::RegisterClass()
{
    if (GetClassRTTI(AudioFilter::kClassID) == nullptr)
        AudioFilter::RegisterClass();
    RegisterClassRTTI(kClassID, AudioFilter::kClassID, "AudioLowPassFilter",
                      (int32_t)sizeof(AudioLowPassFilter), &ProduceLowPassFilter, false);
}

void AudioLowPassFilter::RegisterClassCallbacksEntry()
{
    ::RegisterClassCallbacks(kClassID, &AudioLowPassFilter::RegisterClass, nullptr, nullptr, nullptr);
}

// ---- AudioCustomFilter

namespace
{
int32_t gLiveCustomFilters = 0;
}

// A null behaviour is accepted and counts as disabled. The live count is raised before the manager
// is told, so a count read during that call includes this filter.
AudioCustomFilter::AudioCustomFilter(Behaviour* behaviour)
    : m_Behaviour(behaviour), m_BehaviourEnabled(behaviour != nullptr && behaviour->GetEnabled())
{
    ++gLiveCustomFilters;
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->UpdateCatchUpThread();
    Init();
}

// The DSP goes first, because its user data points at this object.
AudioCustomFilter::~AudioCustomFilter()
{
    ReleaseDSP();
    --gLiveCustomFilters;
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->UpdateCatchUpThread();
}

int32_t AudioCustomFilter::GetLiveCount()
{
    return gLiveCustomFilters;
}

// May run again through GetOrCreateDSP when an earlier attempt found no audio system or the
// creation failed.
void AudioCustomFilter::Init()
{
    if (AudioDisabledOrNoSystem())
        return;
    if (m_DSP == nullptr)
    {
        AudioKit::DSPDescription description;
        // Zeroing leaves every callback and field not set below null.
        memset(&description, 0, sizeof(description));
        description.read = &AudioCustomFilter::ReadCallback;
        // ReadCallback gets the filter back from this pointer, so the object must stay at its
        // address as long as the DSP lives.
        description.userData = this;
        AUDIO_CHECK_TEXT(kCustomFilterSource,
                         GetAudioManager().GetFMODSystem()->createDSP(&description, &m_DSP),
                         "GetAudioManager().GetFMODSystem()->createDSP(&dspdesc, &m_DSP)");
        // Starts bypassed: the behaviour clears it according to its enabled state.
        if (m_DSP != nullptr)
            m_DSP->setBypass(true);
    }
    // The mixer thread must find the buffers made here, on the main thread, rather than make them itself.
    GetAudioManager().GetScriptBufferCache();
    // ReadCallback attaches the calling thread to this domain before touching managed objects.
    m_Domain = Scripting::GetRootDomain();
}

AudioKit::DSP* AudioCustomFilter::GetOrCreateDSP()
{
    if (m_DSP == nullptr)
        Init();
    return m_DSP;
}

void AudioCustomFilter::ReleaseDSP()
{
    if (m_DSP == nullptr)
        return;
    // The source is stopped while the DSP still exists. The member is cleared before Stop, so a
    // nested call to ReleaseDSP would not stop the source a second time.
    if (m_PlayingSource != nullptr)
    {
        AudioSource* source = m_PlayingSource;
        m_PlayingSource = nullptr;
        source->Stop(true);
    }
    AUDIO_CHECK_TEXT(kCustomFilterSource, m_DSP->release(), "m_DSP->release()");
    m_DSP = nullptr;
}

// Runs on the kit's mixer thread and returns kOK on every path, so a script problem does not
// surface as a kit error. A block is either written completely from the script's array or copied
// through from the input.
AudioKit::Result AudioCustomFilter::ReadCallback(AudioKit::DSPState* state, float* in, float* out,
                                                 uint32_t length, int inChannels, int outChannels)
{
    void* userData = nullptr;
    if (state == nullptr || state->instance == nullptr ||
        state->instance->getUserData(&userData) != AudioKit::kOK || userData == nullptr)
        return AudioKit::kOK;
    AudioCustomFilter* filter = static_cast<AudioCustomFilter*>(userData);
    // Only samples present in both buffers are handled: 1024 frames with 2 channels in and 1 out
    // give min(2048, 1024) = 1024. The products are 64-bit so they cannot wrap, negative channel
    // counts become 0, and the cap keeps the count within int32_t for GetFilterArray.
    const uint64_t wanted = (uint64_t)length * (uint64_t)(inChannels > 0 ? inChannels : 0);
    const uint64_t room = (uint64_t)length * (uint64_t)(outChannels > 0 ? outChannels : 0);
    const uint32_t count = (uint32_t)std::min<uint64_t>(std::min(wanted, room), 0x7FFFFFFFu);
    if (count == 0)
        return AudioKit::kOK;
    // Whatever keeps the script from running, the block passes unchanged rather than leaving stale samples.
    auto passThrough = [&]()
    {
        if (in != out)
            memmove(out, in, (size_t)count * sizeof(float));
    };
    // Reads the atomic copy of the enabled state, so disabling the behaviour takes effect at the
    // next block without touching the component from this thread.
    if (filter->m_Behaviour == nullptr || !filter->IsBehaviourEnabled())
    {
        passThrough();
        return AudioKit::kOK;
    }
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
    {
        passThrough();
        return AudioKit::kOK;
    }
    filter->m_Processing = true;
    bool written = false;
    {
        // The inner scope ends the lock and then the attachment, in that order, before the
        // fallback copy runs. The lock spans the script call because all custom filters share one
        // array.
        ScopedScriptingThreadAttach attach(filter->m_Domain);
        ScriptBufferCache& cache = manager->GetScriptBufferCache();
        ScopedMutexLock lock(cache.GetFilterMutex());
        ScriptingArrayPtr array = attach.IsAttached() ? cache.GetFilterArray((int32_t)count) : nullptr;
        if (array != nullptr && Scripting::GetArrayLength(array) >= count)
        {
            // The script works in place on this copy, so the input stays intact for passThrough if
            // the call fails.
            memcpy(ArrayFloats(array), in, (size_t)count * sizeof(float));
            Behaviour& behaviour = *filter->m_Behaviour;
            const AudioFilterScriptAccess& access = GetAudioFilterScriptAccess();
            ScriptingObjectPtr instance =
                access.getInstance != nullptr ? access.getInstance(behaviour) : nullptr;
            ScriptingMethodPtr method = instance != nullptr && access.getFilterMethod != nullptr
                                            ? access.getFilterMethod(behaviour, instance)
                                            : nullptr;
            if (method != nullptr)
            {
                // The script method receives the array and the channel count; a value argument is
                // passed by address, hence the local copy.
                int32_t channels = inChannels;
                void* arguments[2] = {array, &channels};
                ScriptingExceptionPtr exception = nullptr;
                Scripting::InvokeMethod(method, instance, arguments, &exception, 2);
                // After an exception written stays false, so whatever the script left in the array
                // is dropped and the input passes instead.
                if (exception != nullptr)
                    LogScriptingException(exception, behaviour.GetInstanceID(), core::string());
                else
                {
                    // One NaN or infinity from a script would stay in every filter behind it: such
                    // samples enter the mix as silence.
                    const float* filtered = ArrayFloats(array);
                    for (uint32_t i = 0; i < count; ++i)
                        out[i] = std::isfinite(filtered[i]) ? filtered[i] : 0.0f;
                    written = true;
                }
            }
        }
    }
    if (!written)
        passThrough();
    filter->m_Processing = false;
    return AudioKit::kOK;
}

// ---- ScriptBufferCache

ScriptBufferCache::ScriptBufferCache()
{
    Allocate();
}

// Takes both mutexes in the same order as Allocate, filter then PCM, so the two cannot deadlock
// against each other.
ScriptBufferCache::~ScriptBufferCache()
{
    ScopedMutexLock filterLock(m_FilterMutex);
    ScopedMutexLock pcmLock(m_PCMMutex);
    if (m_PCMHandle != 0)
        Scripting::FreeGCHandle(m_PCMHandle);
    if (m_FilterHandle != 0)
        Scripting::FreeGCHandle(m_FilterHandle);
    m_PCMHandle = m_FilterHandle = 0;
    m_PCMArray = m_FilterArray = nullptr;
}

// Sizes the arrays from the kit's current format and may be called again when that changes.
// Without an audio system it returns early and leaves the existing arrays as they are.
void ScriptBufferCache::Allocate()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr)
        return;
    // The kit is asked before the mutexes are taken: the mixer thread holds the kit while a filter
    // callback waits for the filter mutex.
    AudioKit::System* system = manager->GetFMODSystem();
    uint32_t bufferLength = 0;
    int bufferCount = 0;
    int outputChannels = 0, maxInputChannels = 0;
    system->getDSPBufferSize(&bufferLength, &bufferCount);
    system->getSoftwareFormat(nullptr, nullptr, &outputChannels, &maxInputChannels, nullptr, nullptr);
    // Sized for the wider side of the mix: 1024 frames with 2 output and 6 input channels make
    // 6144 floats. The arithmetic is 64-bit, and a negative channel count becomes 0.
    const int64_t filterLength =
        (int64_t)bufferLength * std::max(std::max(outputChannels, maxInputChannels), 0);

    ScopedMutexLock filterLock(m_FilterMutex);
    ScopedMutexLock pcmLock(m_PCMMutex);
    // The GC handle is what keeps the array alive, since the collector need not see a pointer held
    // in a native member. The old handle is freed first; if the new allocation fails, the array is
    // null and its length 0.
    auto replace = [](ScriptingArrayPtr& array, ScriptingGCHandle& handle, int32_t& length, int64_t newLength)
    {
        if (handle != 0)
            Scripting::FreeGCHandle(handle);
        handle = 0;
        array = NewFloatArray(std::min<int64_t>(newLength, 0x7FFFFFFF));
        length = array != nullptr ? (int32_t)newLength : 0;
        if (array != nullptr)
            handle = Scripting::NewGCHandle(ToScripting(array));
    };
    replace(m_PCMArray, m_PCMHandle, m_PCMLength, 4096);
    replace(m_FilterArray, m_FilterHandle, m_FilterLength, filterLength);
}

namespace
{
// Hands back the cached array only when the length matches exactly. Otherwise it makes a new one
// holding the samples both have room for: asking for 1000 from a cached 4096 copies the first
// 1000. The new array is not stored, so a repeated odd length allocates each time.
ScriptingArrayPtr ArrayOfLength(ScriptingArrayPtr cached, int32_t length)
{
    if (cached != nullptr && Scripting::GetArrayLength(cached) == (uint32_t)length)
        return cached;
    ScriptingArrayPtr array = NewFloatArray(length);
    if (array == nullptr || cached == nullptr)
        return array;
    const uint32_t common = std::min(Scripting::GetArrayLength(cached), Scripting::GetArrayLength(array));
    if (common > 0)
        memcpy(ArrayFloats(array), ArrayFloats(cached), (size_t)common * sizeof(float));
    return array;
}
} // namespace

// Call with the filter mutex held, as ReadCallback does, and keep holding it while the array is in
// use. The result can be null.
ScriptingArrayPtr ScriptBufferCache::GetFilterArray(int32_t length)
{
    return ArrayOfLength(m_FilterArray, length);
}

// A request for 4096 floats matches the size made in Allocate and needs no new array.
ScriptingArrayPtr ScriptBufferCache::GetPCMArray(int32_t length)
{
    return ArrayOfLength(m_PCMArray, length);
}
