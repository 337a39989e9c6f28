#pragma once
// The sound layer between the audio components and the kit. A SoundHandle is a counted reference to one
// kit sound (a SoundHandle::Instance); a SoundChannel is a weak reference to one voice (a
// SoundChannelInstance) that buffers every parameter until its kit channel exists. The SoundManager
// keeps every instance and channel in intrusive lists, polls non-blocking loads once per frame, starts
// waiting channels, and destroys disposed sounds once the kit is done with them. Main thread only: every
// operation checks it (CheckMainThread).
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Core/Utilities/WeakPtrSharedData.h"
#include "Runtime/Serialize/StreamedResource.h"

class SampleClip;
class AudioSource;
class SoundManager;
class SoundChannelInstance;

// A circular intrusive list: nodes live in the listed objects; the head has no owner.
template <class T> struct AudioListNode
{
    AudioListNode* prev = nullptr;
    AudioListNode* next = nullptr;
    T* owner = nullptr;

    bool IsLinked() const { return prev != nullptr; }
    void InitHead() { prev = next = this; }
    bool Empty() const { return next == this; }
    void Unlink()
    {
        if (prev == nullptr)
            return;
        prev->next = next;
        next->prev = prev;
        prev = next = nullptr;
    }
    // Insertion is always at the end.
    void PushBack(AudioListNode& node)
    {
        node.Unlink();
        node.prev = prev;
        node.next = this;
        prev->next = &node;
        prev = &node;
    }
    void PushFront(AudioListNode& node)
    {
        node.Unlink();
        node.next = next;
        node.prev = this;
        next->prev = &node;
        next = &node;
    }
    size_t Count() const
    {
        size_t count = 0;
        for (const AudioListNode* n = next; n != this; n = n->next)
            ++count;
        return count;
    }
};

// The record handed to the kit as a channel's or sound's user data. The tag (CRC-32 of the type text)
// says which owner type it carries; a foreign record is never followed.
struct SoundUserDataGeneric
{
    uint32_t m_Tag = 0;
    void* m_Owner = nullptr;
    const char* m_TypeText = nullptr;

    template <class T> static const char* GetUserDataString();
    template <class T> static uint32_t GetTag();
    template <class T> void Init(T* owner)
    {
        m_Tag = GetTag<T>();
        m_Owner = owner;
        m_TypeText = GetUserDataString<T>();
    }
    template <class T> T* Get() const { return m_Tag == GetTag<T>() ? static_cast<T*>(m_Owner) : nullptr; }
};

// The shared block of a weak reference: the target clears it when it dies.
template <class T> class WeakPtrShared : public WeakPtrSharedData
{
public:
    explicit WeakPtrShared(T* target) : WeakPtrSharedData(kMemAudio), m_Target(target) {}
    virtual T* Get() const { return m_Target; }
    void Clear() { m_Target = nullptr; }

private:
    T* m_Target;
};

class SoundHandle
{
public:
    enum LoadState : int32_t
    {
        kUnloaded = 0,
        kLoadingBase = 1,
        kLoadingSubSound = 2,
        kLoaded = 3,
        kFailed = 4,
    };
    enum Flags : uint32_t
    {
        kShareable = 1,
        kOneChannelPerInstance = 2,
    };

    class Instance;

    SoundHandle() = default;
    explicit SoundHandle(Instance* instance);
    SoundHandle(const SoundHandle& other);
    SoundHandle& operator=(const SoundHandle& other);
    ~SoundHandle();

    // The view of the instance; its queries answer for a handle that is empty or whose instance is gone.
    const class SoundHandleAPI* operator->() const;
    Instance* GetInstance() const;
    bool IsNull() const { return GetInstance() == nullptr; }
    void Release();
    // An empty channel for an empty handle or a failed instance.
    class SoundChannel CreateChannel(bool paused);

private:
    WeakPtrShared<Instance>* m_Shared = nullptr;
};

// The operations of a handle's instance (SoundHandle::operator->).
class SoundHandleAPI
{
public:
    explicit SoundHandleAPI(SoundHandle::Instance* instance) : m_Instance(instance) {}
    // kUnloaded for no instance.
    int32_t GetLoadState() const;
    // 0 unless loaded.
    float GetLengthMS() const;
    float GetFrequency() const;
    AudioKit::Sound* GetSound() const;

private:
    SoundHandle::Instance* m_Instance;
};

class SoundHandle::Instance
{
public:
    Instance(SoundManager& manager, const StreamedResource& resource, int32_t subsoundIndex, uint32_t mode,
             uint32_t flags, int32_t clip);
    ~Instance();

    SoundChannel CreateChannel(SoundHandle& handle, bool paused);
    void UpdateLoadState();
    void Dispose();
    void ReleaseIfNotReferenced();

    AudioListNode<Instance> m_ManagerNode;
    SoundUserDataGeneric m_UserData;
    int32_t m_SubsoundIndex = -1;
    AudioListNode<SoundChannelInstance> m_Channels;
    AudioKit::Sound* m_FSB = nullptr;
    AudioKit::Sound* m_Sound = nullptr;
    int32_t m_LoadState = kLoadingBase;
    uint32_t m_Mode = 0;
    int32_t m_Clip = 0;
    SampleClip* m_ClipPointer = nullptr;
    uint32_t m_Flags = 0;
    StreamedResource m_Resource;
    AudioListNode<SoundChannelInstance> m_PendingChannels;
    Instance* m_RingPrevious;
    Instance* m_RingNext;
    int32_t m_UpdateCount = 0;
    bool m_Disposed = false;
    WeakPtrShared<Instance>* m_Shared;
    SoundManager& m_Manager;
};

// A weak reference to one voice.
class SoundChannel
{
public:
    SoundChannel() = default;
    explicit SoundChannel(SoundChannelInstance* instance);
    SoundChannel(const SoundChannel& other);
    SoundChannel& operator=(const SoundChannel& other);
    ~SoundChannel();

    // The instance, or null once it was destroyed.
    SoundChannelInstance* operator->() const;
    SoundChannelInstance* Get() const;
    bool IsValid() const { return Get() != nullptr; }
    bool operator==(const SoundChannel& other) const { return Get() == other.Get(); }
    const void* GetSharedBlock() const { return m_Shared; }

    static SoundChannel Create(const SoundHandle& handle, bool paused);

private:
    WeakPtrShared<SoundChannelInstance>* m_Shared = nullptr;
};

struct SoundChannelSharedDefs
{
};

class SoundChannelInstance : public SoundChannelSharedDefs
{
public:
    // Dirty bits of the parameter buffer.
    enum : uint16_t
    {
        k3DPos = 1 << 0,
        k3DVel = 1 << 1,
        k3DDoppler = 1 << 6,
        k3DMinDist = 1 << 7,
        k3DMaxDist = 1 << 8,
        k3DPanLevel = 1 << 9,
        k3DSpread = 1 << 10,
        k3DGroup = 1 << 12,
        kMainPan = 1 << 8,
        kMainPositionPCM = 1 << 9,
        kMainPositionMS = 1 << 10,
        kMainPriority = 1 << 11,
        kMainReverb = 1 << 12,
        kMainMute = 1 << 13,
        kMainLoop = 1 << 14,
        kMainAnything = 1 << 15,
    };

    struct ParameterBuffer
    {
        AudioKit::Vector pos{0, 0, 0};
        AudioKit::Vector vel{0, 0, 0};
        float dopplerlevel = 0;
        float minDist = 0, maxDist = 0;
        float panlevel = 0;
        float spread = 0;
        AudioKit::ChannelGroup* group = nullptr;
        uint32_t delayhi[4] = {};
        uint32_t delaylo[4] = {};
        float pan = 0;
        uint32_t position_pcm = 0;
        uint32_t position_ms = 0;
        int32_t priority = 0;
        AudioKit::ReverbChannelProperties reverbproperties{0, 0, 0, nullptr};
        bool mute = false;
        bool loop = false;
        uint16_t dirty3D = 0;
        uint16_t dirtyMain = 0;

        void Apply(AudioKit::Channel* channel);
    };

    SoundChannelInstance(const SoundHandle& handle, bool paused);
    virtual ~SoundChannelInstance();

    // Setters: stored; sent at once with a kit channel, else replayed when it comes.
    AudioKit::Result set3DAttributes(const AudioKit::Vector* pos, const AudioKit::Vector* vel);
    AudioKit::Result set3DDopplerLevel(float level);
    AudioKit::Result set3DMinMaxDistance(float minDist, float maxDist);
    AudioKit::Result set3DPanLevel(float level);
    AudioKit::Result set3DSpread(float spread);
    AudioKit::Result setChannelGroup(AudioKit::ChannelGroup* group);
    AudioKit::Result setDelay(int type, uint32_t hi, uint32_t lo);
    AudioKit::Result setMute(bool mute);
    AudioKit::Result setPan(float pan);
    AudioKit::Result setPriority(int priority);
    AudioKit::Result setReverbProperties(const AudioKit::ReverbChannelProperties* properties);
    AudioKit::Result SetLoop(bool loop);
    AudioKit::Result SetPositionPCM(uint32_t position);
    AudioKit::Result SetPositionMS(uint32_t position);

    AudioKit::Result getDelay(int type, uint32_t* hi, uint32_t* lo) const;
    AudioKit::Result getReverbProperties(AudioKit::ReverbChannelProperties* properties);
    AudioKit::Result isPlaying(bool* playing);
    AudioKit::Result GetPositionMS(uint32_t* position);
    void UpdateVolume();
    void UpdatePitch();
    void UpdatePauseState();
    void SetFMODChannel(AudioKit::Channel* channel);
    void ApplyBufferedParameters();
    void Stop();
    void Update();

    static AudioKit::Result FMODChannelCallback(AudioKit::Channel* channel, int type, void*, void*);

    AudioKit::Channel* GetFMODChannel() const { return m_FMODChannel; }
    const ParameterBuffer& GetParameters() const { return m_Parameters; }
    SoundHandle::Instance* GetSoundInstance() const { return m_Handle.GetInstance(); }

    ParameterBuffer m_Parameters;
    SoundUserDataGeneric m_UserData;
    AudioKit::Channel* m_FMODChannel = nullptr;
    SoundHandle m_Handle;
    AudioListNode<SoundChannelInstance> m_NodeA;
    AudioListNode<SoundChannelInstance> m_NodeB;
    AudioListNode<SoundChannelInstance> m_NodeC;
    float m_Volume = 1.0f;
    float m_Pitch = 1.0f;
    float m_BaseFrequency = 1.0f;
    bool m_Paused = false;
    bool m_Stopped = false;
    AudioSource* m_Owner = nullptr;
    WeakPtrShared<SoundChannelInstance>* m_Shared;
};

class SoundManager
{
public:
    explicit SoundManager(AudioKit::System* system);
    ~SoundManager();

    SoundHandle GetHandle(const StreamedResource& resource, int32_t subsoundIndex, uint32_t mode,
                          uint32_t flags, int32_t clip, bool forceNew);
    SoundHandle GetHandleFromFMODSound(AudioKit::Sound* sound, uint32_t flags, int32_t clip);
    AudioKit::Result createSound(const char* name, uint32_t mode, AudioKit::CreateSoundExInfo* exInfo,
                                 SoundHandle& out, uint32_t flags, int32_t clip);
    void Update();
    void UpdateChannels();
    bool AwaitLoading(SoundHandle::Instance* instance);
    void DisposeSound(SoundHandle::Instance* instance);
    void FlushDisposedSounds();
    void RegisterModifiedClip(SampleClip& clip);
    void UnloadDynamicClip(SampleClip* clip);
    void DynamicUnload(SoundHandle::Instance* instance);
    void OnExitPlayMode();
    static void OnExitPlayModeStatic();

    AudioKit::System* GetSystem() const { return m_System; }
    size_t GetLoadingCount() const { return m_Loading.Count(); }
    size_t GetLoadedCount() const { return m_Loaded.Count(); }
    size_t GetDisposedCount() const { return m_Disposed.Count(); }
    size_t GetChannelCount() const { return m_Channels.Count(); }

    AudioListNode<SoundChannelInstance> m_Channels;
    AudioListNode<SoundHandle::Instance> m_Loading;
    AudioListNode<SoundHandle::Instance> m_Loaded;
    AudioListNode<SoundHandle::Instance> m_Disposed;
    int32_t m_Statistics[4] = {};
    AudioListNode<SampleClip> m_ModifiedClips;

private:
    friend class SoundHandle::Instance;
    void ApplyEncoderDelayLoop(SoundHandle::Instance& instance, AudioKit::Sound* sound);
    void DestroyInstance(SoundHandle::Instance* instance);
    AudioKit::System* m_System;
};

// The audio manager's sound manager, or null while the kit is not started.
SoundManager* GetSoundManager();
