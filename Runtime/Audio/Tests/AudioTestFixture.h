/*
 * Builds the object and audio stack anew for a test and takes it down afterwards. SetUp()
 * registers and initialises the classes and then calls StartAudio(), with virtual hooks at fixed
 * points in between. The Make helpers turn samples into encoded files, files into loaded clips and
 * clips into sources. Frame() moves a process-wide clock that the kit reads through a function
 * pointer, Clock() tells the position reached in output samples, and Output() reads the file back
 * so that ToneDb() and Peak() can measure a window in the same units.
 */
#pragma once
// A fresh object system with the audio classes and an audio manager whose kit writes a WAV file at
// 48 kHz stereo and follows a clock the test moves: each Frame() is one 60 Hz frame of samples and one
// audio update, as the player loop runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/AudioKit/AudioKitHost.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/ComponentRequirement.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/AudioEncode/AudioEncode.h"

namespace audiotest
{
// Nanoseconds since StartAudio(). The host config takes a plain function pointer, so the clock is
// a global and not a member of the fixture; inline makes it one variable across the test files
// that include this header.
inline std::atomic<uint64_t> gClock{0};
inline uint64_t TestClock()
{
    return gClock.load();
}

// The bytes of a wrapper as the managed side lays it out: the instance ID at its offset.
struct FakeWrapper
{
    // The ID fills bytes 16 to 19 and the rest stays zero. Get() returns a pointer into this
    // object, so the wrapper must outlive the use of that pointer.
    alignas(8) unsigned char bytes[32] = {};
    explicit FakeWrapper(int32_t instanceID) { std::memcpy(bytes + 16, &instanceID, sizeof(instanceID)); }
    ScriptingObjectPtr Get() { return reinterpret_cast<ScriptingObjectPtr>(bytes); }
};
} // namespace audiotest

class AudioFixture : public ::testing::Test
{
protected:
    static constexpr int kRate = 48000;
    static constexpr int kFrame = kRate / 60;

    void SetUp() override
    {
        // TearDown() leaves an initialised object system behind, so it is cleaned up here before
        // being set up again, and the registries below are emptied before they are refilled.
        CleanupObjectSystem();
        InitializeObjectSystem();
        DestroyComponentRequirementTables();
        CleanupMessageHandlerRegistry();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass,
                               nullptr, &GameObject::CleanupClass);
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Behaviour, &Behaviour::RegisterClass, &Behaviour::InitializeClass,
                               nullptr, &Behaviour::CleanupClass);
        RegisterAudioClasses();
        RegisterExtraClasses();
        InitializeClasses();
        CreateMessageHandlerRegistry();
        CallClassInitCallbacks();
        FinalizeMessageHandlers();
        InitializeManagerContext();
        // Created once for the process: TearDown() does not remove it, so later tests find it
        // here.
        if (GetFileSystem() == nullptr)
            CreateFileSystem();
        // A failed ASSERT here makes the test framework skip the test body but still run
        // TearDown(), which copes with a null manager.
        ASSERT_TRUE(StartAudio());
    }

    void TearDown() override
    {
        // Game objects are deactivated while the manager still exists, then audio stops, and only
        // then are the remaining objects deleted. Stopping audio first would leave the components
        // without a manager during their deactivation.
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        FindObjectsOfType(ClassID::GameObject, gameObjects, true);
        for (Object* object : gameObjects)
            static_cast<GameObject*>(object)->Deactivate(Component::kDeactivateDestroyGameObject);
        StopAudio();
        DeleteAllLiveObjects();
        CleanupClasses();
        DestroyComponentRequirementTables();
        ClearRegisteredMessages();
        InitializeBuiltinMessages();
        CleanupObjectSystem();
        InitializeObjectSystem();
    }

    // Called after the standard settings and before PostLoadAwake(), so an override can replace
    // the rate or the buffer size before audio starts.
    virtual void ConfigureManager(AudioManager&) {}
    // The kit follows the real monotonic clock instead of the one Frame() moves.
    virtual bool RealTimeClock() const { return false; }
    virtual void RegisterExtraClasses() {}

    bool StartAudio()
    {
        audiotest::gClock.store(0);
        m_Wav = m_Folder.Join("out.wav");
        AudioKit::HostOutputConfig config;
        config.headless = true;
        // The config carries a bare pointer, so the path is kept in a member and not in a local
        // string.
        config.wavPath = m_Wav.c_str();
        // Null: the kit follows the monotonic clock, as a windowed run does.
        config.clock = RealTimeClock() ? nullptr : &audiotest::TestClock;
        AudioKit::SetHostOutputConfig(config);
        m_Manager = static_cast<AudioManager*>(
            ProduceObject(AudioManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        if (m_Manager == nullptr)
            return false;
        m_Manager->Reset();
        m_Manager->SetSampleRate(kRate);
        m_Manager->SetDSPBufferSizeSetting(512);
        ConfigureManager(*m_Manager);
        SetManagerInContext(kManagerAudioManager, m_Manager);
        m_Manager->PostLoadAwake(0);
        // A manager with audio disabled counts as started, so a ConfigureManager() override that
        // leads to this passes SetUp(). Output() allows for the null kit system.
        return m_Manager->IsAudioDisabled() || m_Manager->GetFMODSystem() != nullptr;
    }

    // Can be called more than once: with the manager already gone it only resets the host config,
    // so a test may stop audio itself before TearDown() does.
    void StopAudio()
    {
        if (m_Manager != nullptr)
        {
            DeleteObject(m_Manager);
            SetManagerInContext(kManagerAudioManager, nullptr);
            m_Manager = nullptr;
        }
        AudioKit::ResetHostOutputConfig();
    }

    // One frame of the player loop: the clock moves on by a 60 Hz frame, then the audio update runs.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            // Integer division gives 16666666 ns, two thirds of a nanosecond short per frame.
            // Sixty frames lose 40 ns, while one sample at 48 kHz lasts about 20833 ns.
            audiotest::gClock.fetch_add(1000000000ull / 60ull);
            m_Module.FixedUpdate();
            m_Module.Update();
        }
    }

    uint64_t Clock() const { return m_Manager->GetDSPClock(); }

    PcmWav Output()
    {
        if (AudioKit::System* system = m_Manager->GetFMODSystem())
            system->update();
        PcmWav wav;
        EXPECT_TRUE(ReadPcmWav(m_Wav, wav));
        return wav;
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_Folder.Join(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file != nullptr)
        {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        return path;
    }

    // A clip whose encoded bytes sit in a file of the test folder, loaded as the player loads one.
    AudioClip* MakeClip(const std::vector<uint8_t>& bytes, int rate, int channels, float length,
                        int compression = 0, int loadType = SampleClip::kDecompressOnLoad)
    {
        // The running number gives each clip a file of its own, so a new clip does not overwrite
        // bytes that an earlier one may still read.
        const std::string path = WriteFile("clip" + std::to_string(m_ClipCount++) + ".resource", bytes);
        AudioClip* clip = static_cast<AudioClip*>(
            ProduceObject(AudioClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        clip->Reset();
        // Rate, channels and length are what the caller declares and are not compared with the
        // bytes here, which lets a test pair a normal format with broken data. They have to be set
        // before PostLoadAwake().
        clip->SetFormat(rate, channels, 16, length);
        clip->SetCompressionFormat(compression);
        clip->SetLoadType(loadType);
        clip->SetResource(StreamedResource(path.c_str(), 0, bytes.size()));
        clip->PostLoadAwake(0);
        return clip;
    }

    AudioClip* MakeSine(double frequency, float amplitude, int rate, double seconds, bool ogg = false,
                        int channels = 1)
    {
        GeneratedSound sound;
        EXPECT_TRUE(
            GenerateSound("sine", frequency, amplitude, rate, channels, (uint64_t)(seconds * rate), sound));
        return MakeClip(ogg ? EncodeOggVorbis(sound, 0.6f) : EncodeWav(sound, 16), rate, channels,
                        (float)seconds, ogg ? 1 : 0);
    }

    // An active game object with a transform and a source (not playing on awake) for the clip.
    AudioSource* MakeSource(AudioClip* clip, const char* extra = nullptr)
    {
        GameObject* go =
            extra != nullptr
                ? CreateGameObjectWithComponents("source", "Transform", "AudioSource", extra, nullptr)
                : CreateGameObjectWithComponents("source", "Transform", "AudioSource", nullptr);
        EXPECT_NE(go, nullptr);
        AudioSource* source = go->QueryComponent<AudioSource>();
        source->SetPlayOnAwake(false);
        source->SetAudioClip(clip);
        return source;
    }

    AudioListener* MakeListener(const Vector3f& position)
    {
        GameObject* go = CreateGameObjectWithComponents("listener", "Transform", "AudioListener", nullptr);
        go->GetTransform()->SetWorldPosition(position);
        AudioListener* listener = go->QueryComponent<AudioListener>();
        // Passes the new position on at once, since a test may ask for the attenuation without
        // running a frame.
        listener->UpdateAttributes();
        return listener;
    }

    // The peak level in dB of a tone in one channel over [first, first + count) output frames.
    static double ToneDb(const PcmWav& wav, int channel, size_t first, size_t count, double frequency)
    {
        return AmplitudeToDecibels(ToneAmplitude(wav.Channel(channel, first, count), frequency, wav.rate));
    }

    // The largest absolute sample over the channels, as plain amplitude and not in dB. An empty
    // range gives 0 and would pass a silence check, so the count must not be zero.
    static double Peak(const PcmWav& wav, size_t first, size_t count)
    {
        double peak = 0.0;
        for (int c = 0; c < wav.channels; ++c)
            for (float s : wav.Channel(c, first, count))
                peak = std::max(peak, (double)std::fabs(s));
        return peak;
    }

    TempFolder m_Folder;
    std::string m_Wav;
    AudioManager* m_Manager = nullptr;
    AudioModule m_Module;
    int m_ClipCount = 0;
};
