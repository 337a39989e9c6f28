/*
 * Declares a sound asset in two levels: a description with its stored fields, and the concrete
 * clip that creates, releases and plays the sound. The fields are filled by TransferClipFields
 * during serialization or by the setters when code builds a clip. A setter just stores its value
 * and does not touch a sound that already exists. m_Sound and m_LoadRequested are runtime state
 * and are not serialized.
 */
#pragma once
// Sound assets: SampleClip (class 271) holds the format description and the StreamedResource of the
// encoded bytes and asks the sound manager for a kit sound; AudioClip (class 83) adds only the pointer
// to legacy data, which no clip of this engine has (web and script-fed clips are not offered).
#include <cstdint>

#include "Runtime/Audio/sound/SoundManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/StreamedResource.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

// Holds the state that AudioClip works on. Its own Transfer covers just the NamedObject part; a
// derived class that wants the clip fields stored calls TransferClipFields.
class SampleClip : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::SampleClip;
    enum LoadType : int32_t
    {
        kDecompressOnLoad = 0,
        kCompressedInMemory = 1,
        kStreaming = 2,
    };

    explicit SampleClip(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~SampleClip() override;
    void CleanupBeforeDestroy() override;
    int32_t GetClassID() const override { return kClassID; }
    virtual int32_t GetLoadState() const;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
    }

    int32_t GetFrequencyField() const { return m_Frequency; }
    int32_t GetChannels() const { return m_Channels; }
    int32_t GetBitsPerSample() const { return m_BitsPerSample; }
    float GetLengthField() const { return m_Length; }
    int32_t GetLoadType() const { return m_LoadType; }
    int32_t GetCompressionFormat() const { return m_CompressionFormat; }
    bool GetPreloadAudioData() const { return m_PreloadAudioData; }
    bool GetLoadInBackground() const { return m_LoadInBackground; }
    bool IsTrackerFormat() const { return m_IsTrackerFormat; }
    bool IsLegacy3D() const { return m_Legacy3D; }
    const StreamedResource& GetResource() const { return m_Resource; }
    const SoundHandle& GetSoundHandle() const { return m_Sound; }
    AudioListNode<SampleClip>& GetModifiedClipsNode() { return m_ModifiedClipsNode; }

    // The reload of an audio restart; not offered for clips without a file.
    virtual void Reload();
    // This level has no load request to undo, hence false; AudioClip decides by its preload and
    // request flags.
    virtual bool UnloadAudioData() { return false; }

    // Set by code that builds clips (the data builder, tests).
    void SetFormat(int32_t frequency, int32_t channels, int32_t bits, float length);
    void SetResource(const StreamedResource& resource) { m_Resource = resource; }
    void SetLoadType(int32_t loadType) { m_LoadType = loadType; }
    void SetCompressionFormat(int32_t format) { m_CompressionFormat = format; }
    void SetPreloadAudioData(bool preload) { m_PreloadAudioData = preload; }
    void SetLoadInBackground(bool background) { m_LoadInBackground = background; }
    void SetTrackerFormat(bool tracker) { m_IsTrackerFormat = tracker; }
    void SetLegacy3D(bool legacy) { m_Legacy3D = legacy; }

    static void RegisterClass();

protected:
    template <class TransferFunction> void TransferClipFields(TransferFunction& transfer);

    int32_t m_Frequency;
    int32_t m_Channels;
    int32_t m_BitsPerSample;
    bool m_IsTrackerFormat;
    float m_Length;
    // A plain integer, so it can hold a value outside LoadType; CreateSound treats anything but
    // kCompressedInMemory and kStreaming like kDecompressOnLoad.
    int32_t m_LoadType;
    SoundHandle m_Sound;
    // Handed to the sound manager together with m_Resource when the handle is requested.
    int32_t m_SubsoundIndex;
    bool m_PreloadAudioData;
    bool m_LoadInBackground;
    bool m_Legacy3D;
    StreamedResource m_Resource;
    // Affects the kit mode and the load type: with three or more channels, a non-zero format turns
    // kCompressedInMemory into streaming, while zero leaves it.
    int32_t m_CompressionFormat;
    // Embedded in the clip, so it has to be unlinked before the clip's memory goes.
    AudioListNode<SampleClip> m_ModifiedClipsNode;
    // True from an accepted LoadAudioData until UnloadAudioData; it lets CreateSound run for a
    // clip that is not preloaded.
    bool m_LoadRequested;
};

// Adds the sound's life cycle to the description: it releases m_Sound both in CleanupBeforeDestroy
// and in the destructor.
class AudioClip : public SampleClip
{
public:
    static constexpr int32_t kClassID = ClassID::AudioClip;

    explicit AudioClip(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~AudioClip() override;
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Goes straight to the clip fields, which begin with the NamedObject part; calling
        // SampleClip::Transfer as well would transfer that part twice.
        TransferClipFields(transfer);
    }

    // Releases the handle and creates the sound again; true when the handle now holds a sound.
    bool LoadSound();
    // False when the clip is preloaded or already requested; true when audio is disabled, although
    // nothing is loaded then.
    bool LoadAudioData();
    bool UnloadAudioData() override;
    // Returns a default channel when audio is disabled.
    SoundChannel CreateChannel(bool paused, uint64_t startClock);
    int32_t GetFrequency() const;
    float GetLength() const;
    void ReleaseSound();
    void Reload() override;

    static void RegisterClass();

private:
    void CreateSound();
    void* m_LegacyData = nullptr;
};

template <class TransferFunction> void SampleClip::TransferClipFields(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    // This sequence, with its Align calls after the bools, is the stored layout and differs from
    // the order of the members. Moving a line changes how existing data is read.
    transfer.Transfer(m_LoadType, "m_LoadType");
    transfer.Transfer(m_Channels, "m_Channels");
    transfer.Transfer(m_Frequency, "m_Frequency");
    transfer.Transfer(m_BitsPerSample, "m_BitsPerSample");
    transfer.Transfer(m_Length, "m_Length");
    transfer.Transfer(m_IsTrackerFormat, "m_IsTrackerFormat");
    transfer.Align();
    transfer.Transfer(m_SubsoundIndex, "m_SubsoundIndex");
    transfer.Transfer(m_PreloadAudioData, "m_PreloadAudioData");
    transfer.Transfer(m_LoadInBackground, "m_LoadInBackground");
    transfer.Transfer(m_Legacy3D, "m_Legacy3D");
    transfer.Align();
    transfer.Transfer(m_Resource, "m_Resource");
    transfer.Transfer(m_CompressionFormat, "m_CompressionFormat");
    transfer.Align();
}
