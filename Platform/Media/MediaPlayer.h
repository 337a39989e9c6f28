#pragma once
// Player items and the player. Time runs on the engine's clock (the virtual clock in headless runs),
// so a headless run shows the same frames every time. The end of an item is posted on the host's
// notification centre.
#include <functional>
#include <memory>
#include <vector>

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MovieAudio.h"

// Posted with the item as the object when the player's time reaches the item's end while playing.
constexpr const char* kAVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

enum AVPlayerItemStatus : int32_t
{
    AVPlayerItemStatusUnknown = 0,
    AVPlayerItemStatusReadyToPlay = 1,
    AVPlayerItemStatusFailed = 2,
};

class AVPlayerItem : public std::enable_shared_from_this<AVPlayerItem>
{
public:
    // The item turns ready (or failed) at the next turn of the loop.
    static std::shared_ptr<AVPlayerItem> Create(const std::shared_ptr<AVURLAsset>& asset);
    const std::shared_ptr<AVURLAsset>& asset() const { return m_Asset; }
    AVPlayerItemStatus status() const { return m_Status; }
    const MediaError& error() const { return m_Error; }
    CMTime duration() const { return m_Duration; }
    // Called at once with the status, then on each change; the number removes it.
    int addStatusObserver(std::function<void(AVPlayerItemStatus)> observer);
    void removeStatusObserver(int token);
    // The audio mix's volume (1 = as recorded).
    void setAudioVolume(float volume) { m_Volume = volume; }
    float audioVolume() const { return m_Volume; }

private:
    explicit AVPlayerItem(std::shared_ptr<AVURLAsset> asset) : m_Asset(std::move(asset)) {}
    void settle();
    std::shared_ptr<AVURLAsset> m_Asset;
    AVPlayerItemStatus m_Status = AVPlayerItemStatusUnknown;
    MediaError m_Error;
    CMTime m_Duration = kCMTimeInvalid;
    float m_Volume = 1.0f;
    std::vector<std::pair<int, std::function<void(AVPlayerItemStatus)>>> m_Observers;
    int m_NextToken = 1;
};

class AVPlayer : public std::enable_shared_from_this<AVPlayer>
{
public:
    static std::shared_ptr<AVPlayer> Create(const std::shared_ptr<AVPlayerItem>& item);
    ~AVPlayer();
    const std::shared_ptr<AVPlayerItem>& currentItem() const { return m_Item; }
    // Called at once with the current item, then on each change.
    int addCurrentItemObserver(std::function<void(const std::shared_ptr<AVPlayerItem>&)> observer);
    void removeCurrentItemObserver(int token);
    void replaceCurrentItemWithPlayerItem(const std::shared_ptr<AVPlayerItem>& item);

    float rate() const { return m_Rate; }
    // NaN and infinities are taken as 0; negative rates (playing backwards) as 0 too.
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    // Clamped to the item's [0, duration].
    void seekToTime(CMTime time);
    CMTime currentTime() const;
    bool allowsExternalPlayback = true;
    // The movie's sound so far (null before the first play or without an audio track).
    const MovieAudioDecoder* audio() const { return m_Audio.get(); }

private:
    AVPlayer() = default;
    double seconds() const;
    double durationSeconds() const;
    void rebase(double atSeconds);
    void scheduleEnd();
    void pumpAudio();
    void scheduleAudio();
    std::unique_ptr<MovieAudioDecoder> m_Audio;
    bool m_AudioOpened = false;
    uint64_t m_AudioGeneration = 0;
    std::shared_ptr<AVPlayerItem> m_Item;
    float m_Rate = 0;
    double m_BaseSeconds = 0;
    uint64_t m_BaseClock = 0;
    uint64_t m_EndGeneration = 0;
    std::vector<std::pair<int, std::function<void(const std::shared_ptr<AVPlayerItem>&)>>> m_Observers;
    int m_NextToken = 1;
};

// The engine clock in nanoseconds.
uint64_t MediaClockNanoseconds();
