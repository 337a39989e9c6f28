#pragma once
// Filters in the signal of a source or listener: AudioFilter (class 181), the base of the built-in
// filter components, owning one kit DSP of a built-in type; AudioLowPassFilter (class 169); and
// AudioCustomFilter, the kit DSP of a script behaviour whose script filters the samples itself.
#include <atomic>
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class AudioSource;
class AudioListener;

class AudioFilter : public Behaviour
{
public:
    static constexpr int32_t kClassID = ClassID::AudioFilter;
    static constexpr int32_t kNoDSP = 0x10000;

    AudioFilter(MemoryLabel label, int32_t dspType);
    ~AudioFilter() override;
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetClassID() const override { return kClassID; }
    void AddToManager() override;
    void RemoveFromManager() override;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Behaviour::Transfer(transfer);
    }

    void CreateDSP();
    AudioKit::DSP* GetOrCreateDSP();
    AudioKit::DSP* GetDSP() const { return m_DSP; }
    void ReleaseDSP();

    static void RegisterClass();
    static void RegisterClassCallbacksEntry();

protected:
    int32_t m_DSPType;
    AudioKit::DSP* m_DSP = nullptr;
};

class AudioLowPassFilter : public AudioFilter
{
public:
    static constexpr int32_t kClassID = ClassID::AudioLowPassFilter;
    static constexpr int32_t kSerializedVersion = 3;
    static constexpr float kDefaultLevel = 0.77272725f;

    explicit AudioLowPassFilter(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~AudioLowPassFilter() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void CheckConsistency() override;
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }
    void Update() override;
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void SetCutoffFrequency(float hz);
    // The level of the curve at a normalised distance, as a cutoff in Hz (10 .. 22000).
    float GetCutoffAt(float normalisedDistance);
    void ApplyCutoff(float hz);
    void SetResonance(float q)
    {
        m_LowpassResonanceQ = q;
        Update();
    }
    float GetResonance() const { return m_LowpassResonanceQ; }
    AnimationCurve& GetCurve() { return m_LowpassLevelCustomCurve; }

    static void RegisterClass();
    static void RegisterClassCallbacksEntry();

private:
    AnimationCurve m_LowpassLevelCustomCurve;
    float m_LowpassResonanceQ;
    bool m_NeedsDistanceRescale = false;
};

template <class TransferFunction> void AudioLowPassFilter::Transfer(TransferFunction& transfer)
{
    AudioFilter::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_LowpassResonanceQ, "m_LowpassResonanceQ");
    transfer.Transfer(m_LowpassLevelCustomCurve, "lowpassLevelCustomCurve");
    if constexpr (requires { transfer.IsStoredVersionAtMost(2); })
    {
        if (transfer.IsStoredVersionAtMost(2))
            m_NeedsDistanceRescale = true;
    }
}

// How audio reaches the script side of a behaviour: the managed object of the behaviour, the audio
// filter method of its script, and the behaviour's own filter DSP (its AudioCustomFilter's, made when
// create is set; asked of every behaviour that is no built-in filter, null for those without one). The
// scripting bridge installs its cached lookups; by default the instance of a script behaviour, its method
// "OnAudioFilterRead" with two parameters, and no filter DSP.
struct AudioFilterScriptAccess
{
    ScriptingObjectPtr (*getInstance)(Behaviour& behaviour);
    ScriptingMethodPtr (*getFilterMethod)(Behaviour& behaviour, ScriptingObjectPtr instance);
    AudioKit::DSP* (*getFilterDSP)(Behaviour& behaviour, bool create);
};
// Null restores the defaults. Main thread, while no custom filter runs.
void SetAudioFilterScriptAccess(const AudioFilterScriptAccess* access);
const AudioFilterScriptAccess& GetAudioFilterScriptAccess();

class AudioCustomFilter
{
public:
    explicit AudioCustomFilter(Behaviour* behaviour);
    virtual ~AudioCustomFilter();

    void Init();
    AudioKit::DSP* GetOrCreateDSP();
    AudioKit::DSP* GetDSP() const { return m_DSP; }
    void ReleaseDSP();
    // Main thread; the mixer reads this copy, never the behaviour's own field.
    void SetBehaviourEnabled(bool enabled) { m_BehaviourEnabled.store(enabled, std::memory_order_release); }
    bool IsBehaviourEnabled() const { return m_BehaviourEnabled.load(std::memory_order_acquire); }
    // Filters alive now (main thread).
    static int32_t GetLiveCount();
    static AudioKit::Result ReadCallback(AudioKit::DSPState* state, float* in, float* out, uint32_t length,
                                         int inChannels, int outChannels);

    ScriptingDomainPtr m_Domain = nullptr;
    AudioKit::DSP* m_DSP = nullptr;
    Behaviour* m_Behaviour;
    std::atomic<bool> m_BehaviourEnabled{false};
    bool m_Processing = false;
    bool m_SavedBypassState = false;
    AudioSource* m_PlayingSource = nullptr;
    AudioListener* m_Listener = nullptr;
};

// The managed float arrays that custom filters hand to scripts, so the mixer thread allocates none per
// block.
class ScriptBufferCache
{
public:
    ScriptBufferCache();
    ~ScriptBufferCache();
    void Allocate();
    ScriptingArrayPtr GetFilterArray(int32_t length);
    ScriptingArrayPtr GetPCMArray(int32_t length);
    Mutex& GetFilterMutex() { return m_FilterMutex; }
    Mutex& GetPCMMutex() { return m_PCMMutex; }
    int32_t GetFilterLength() const { return m_FilterLength; }

private:
    ScriptingArrayPtr m_PCMArray = nullptr;
    ScriptingGCHandle m_PCMHandle = 0;
    int32_t m_PCMLength = 0;
    ScriptingArrayPtr m_FilterArray = nullptr;
    ScriptingGCHandle m_FilterHandle = 0;
    int32_t m_FilterLength = 0;
    Mutex m_FilterMutex;
    Mutex m_PCMMutex;
};
