/*
 * Supplies the hooks and the test base that the kit tests share. Start plugs the hooks for memory,
 * time and files into the kit before the system is initialised, and Stop releases the system
 * before taking the memory hooks out. A test writes a sound file, opens and plays it, moves the
 * clock with Advance, then reads the mixed samples back with Output. The hooks' counters are
 * globals that outlive a Start or Stop, so a test compares them with a value it took earlier or
 * resets them itself.
 */
#pragma once
// A kit system on the null output with a WAV file, driven by a clock the test moves: every test sees
// exactly the samples of the time it advanced, mixed with the state it set before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/AudioKitHost.h"
#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/AudioEncode/AudioEncode.h"

namespace kittest
{
// In nanoseconds. Atomic because calls from several threads may mix, and so read it, while the
// test moves it.
inline std::atomic<uint64_t> gClock{0};
inline uint64_t TestClock()
{
    return gClock.load();
}

struct MemoryCounters
{
    std::mutex mutex;
    // Blocks allocated minus blocks freed, by the low 16 bits of the type: a count back at its
    // earlier value means that nothing of that type is left over.
    std::map<uint32_t, int64_t> liveByType;
    int64_t calls = 0;
    // The largest block asked for.
    uint32_t largest = 0;
};
inline MemoryCounters gMemory;

inline void* CountingAlloc(uint32_t size, uint32_t type)
{
    void* block = std::malloc(size + 16);
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof(size));
    std::lock_guard<std::mutex> lock(gMemory.mutex);
    gMemory.liveByType[type & 0xFFFF] += 1;
    ++gMemory.calls;
    gMemory.largest = size > gMemory.largest ? size : gMemory.largest;
    return static_cast<uint8_t*>(block);
}
inline void* CountingRealloc(void*, uint32_t, uint32_t)
{
    return nullptr;
}
inline void CountingFree(void* pointer, uint32_t type)
{
    if (pointer == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(gMemory.mutex);
        gMemory.liveByType[type & 0xFFFF] -= 1;
    }
    std::free(pointer);
}

inline std::atomic<int> gFileOpens{0};
inline AudioKit::Result FileOpen(const char* name, int, uint32_t* size, void** handle, void**)
{
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return AudioKit::kErrFileNotFound;
    std::fseek(file, 0, SEEK_END);
    *size = (uint32_t)std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    ++gFileOpens;
    return AudioKit::kOK;
}
inline AudioKit::Result FileClose(void* handle, void*)
{
    std::fclose(static_cast<FILE*>(handle));
    return AudioKit::kOK;
}
inline std::atomic<uint64_t> gBytesRead{0};
inline AudioKit::Result FileRead(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    *read = (uint32_t)std::fread(buffer, 1, size, static_cast<FILE*>(handle));
    gBytesRead += *read;
    // A short read still hands over its bytes: with 100 left, asking for 4096 gives 100 and
    // kErrFileEOF, but asking for exactly 100 gives kOK.
    return *read < size ? AudioKit::kErrFileEOF : AudioKit::kOK;
}
inline AudioKit::Result FileSeek(void* handle, uint32_t position, void*)
{
    return std::fseek(static_cast<FILE*>(handle), (long)position, SEEK_SET) == 0
               ? AudioKit::kOK
               : AudioKit::kErrFileCouldNotSeek;
}
} // namespace kittest

class KitFixture : public testing::Test
{
protected:
    static constexpr int kRate = 48000;
    // One 60 Hz frame of samples.
    static constexpr int kFrame = kRate / 60;

    void SetUp() override { ASSERT_TRUE(Start()); }
    void TearDown() override { Stop(); }

    bool Start(int rate = kRate, uint32_t blockLength = 1024)
    {
        kittest::gClock.store(1000000000ull);
        // Set before the system exists, so that its own blocks are counted too.
        AudioKit::Memory_Initialize(nullptr, 0, &kittest::CountingAlloc, &kittest::CountingRealloc,
                                    &kittest::CountingFree, AudioKit::kMemoryAll);
        // A member, not a local: the config takes a bare pointer to its characters.
        m_Wav = m_Folder.Join("out.wav");
        AudioKit::HostOutputConfig config;
        config.headless = true;
        config.wavPath = m_Wav.c_str();
        config.clock = &kittest::TestClock;
        AudioKit::SetHostOutputConfig(config);
        if (AudioKit::System_Create(&m_System) != AudioKit::kOK)
            return false;
        m_System->setFileSystem(&kittest::FileOpen, &kittest::FileClose, &kittest::FileRead,
                                &kittest::FileSeek, nullptr, nullptr, -1);
        m_System->setOutput(AudioKit::kOutputNoSound);
        m_System->setDSPBufferSize(blockLength, 4);
        m_System->setSoftwareFormat(rate, AudioKit::kFormatPCMFloat, 0, 8, 2);
        // Fewer than the 32 channels init allows: with 32 equal voices playing, the output has the
        // level of eight.
        m_System->setSoftwareChannels(8);
        return m_System->init(32, 0, nullptr) == AudioKit::kOK &&
               m_System->getMasterChannelGroup(&m_Master) == AudioKit::kOK;
    }

    // Does no harm when Start failed or Stop already ran, as TearDown calls it in either case. A
    // test that wants other settings calls it before Start, which overwrites m_System.
    void Stop()
    {
        if (m_System != nullptr)
        {
            m_System->release();
            m_System = nullptr;
        }
        AudioKit::ResetHostOutputConfig();
        AudioKit::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, AudioKit::kMemoryAll);
    }

    // Moves the clock on by that many output samples and runs the update.
    void Advance(uint64_t samples)
    {
        // Multiplies before dividing to keep the precision: 800 samples at 48000 Hz give
        // 16,666,666 ns, with the fraction dropped.
        kittest::gClock.fetch_add(samples * 1000000000ull / (uint64_t)m_Rate);
        m_System->update();
    }

    // The output so far (the writer's header is patched at every update).
    PcmWav Output()
    {
        // Brings the file up to the clock first, so the frame count tells a test where the next
        // sound will begin.
        m_System->update();
        PcmWav wav;
        EXPECT_TRUE(ReadPcmWav(m_Wav, wav));
        return wav;
    }

    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_Folder.Join(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }

    std::string WriteSine(const std::string& name, double frequency, float amplitude, int rate, int channels,
                          uint64_t frames, bool ogg = false)
    {
        GeneratedSound sound;
        EXPECT_TRUE(GenerateSound("sine", frequency, amplitude, rate, channels, frames, sound));
        return WriteFile(name, ogg ? EncodeOggVorbis(sound, 0.6f) : EncodeWav(sound, 16));
    }

    // A failure is recorded but does not end the test, so callers check the pointer before using
    // it.
    AudioKit::Sound* Open(const std::string& path, AudioKit::Mode mode,
                          AudioKit::CreateSoundExInfo* info = nullptr)
    {
        AudioKit::Sound* sound = nullptr;
        EXPECT_EQ(m_System->createSound(path.c_str(), mode, info, &sound), AudioKit::kOK) << path;
        return sound;
    }

    // Starting paused lets a test set volume, pan or delays before the first sample is mixed.
    AudioKit::Channel* Play(AudioKit::Sound* sound, bool paused = false)
    {
        AudioKit::Channel* channel = nullptr;
        EXPECT_EQ(m_System->playSound(-1, sound, paused, &channel), AudioKit::kOK);
        return channel;
    }

    uint64_t Clock()
    {
        uint32_t high = 0, low = 0;
        m_System->getDSPClock(&high, &low);
        // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
        return ((uint64_t)high << 32) | low;
    }

    TempFolder m_Folder;
    std::string m_Wav;
    int m_Rate = kRate;
    AudioKit::System* m_System = nullptr;
    AudioKit::ChannelGroup* m_Master = nullptr;
};
