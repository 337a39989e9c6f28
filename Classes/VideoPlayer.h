#pragma once
// Plays a movie into a view or into GPU textures, one per displayed frame. Nothing in the engine makes
// one; test scripts do. Times run on the engine's clock through the media layer's player.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/CMVideoSampling.h"
#include "Classes/UI/VexelView.h"
#include "Platform/Media/MediaPlayer.h"

class VideoPlayerDelegate
{
public:
    virtual ~VideoPlayerDelegate() = default;
    virtual void onPlayerReady() = 0;
    virtual void onPlayerDidFinishPlayingVideo() = 0;
    // The movie could not be prepared (the error is printed already).
    virtual void onPlayerFailed() {}
};

// The view whose layer shows a player's picture; the main display draws it (scaled by its mode, with
// the background colour around) into its screen buffer before presenting.
class VideoPlayerView : public VexelViewBase
{
public:
    ~VideoPlayerView() override { setPlayer(nullptr); }
    const std::shared_ptr<AVPlayer>& player() const { return m_Player; }
    void setPlayer(const std::shared_ptr<AVPlayer>& player) { m_Player = player; }
    // The video player whose textures the layer shows (the full-screen movie's).
    void setFrameSource(const std::shared_ptr<class VideoPlayer>& source) { m_Source = source; }
    std::shared_ptr<class VideoPlayer> frameSource() const { return m_Source.lock(); }

private:
    std::shared_ptr<AVPlayer> m_Player;
    std::weak_ptr<class VideoPlayer> m_Source;
};

class VideoPlayer : public std::enable_shared_from_this<VideoPlayer>
{
public:
    static std::shared_ptr<VideoPlayer> Create();
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    static bool CanPlayToTexture(const std::string& url);
    bool loadVideo(const std::string& url);
    bool playToView(VideoPlayerView* view);
    bool playToTexture();
    bool isPlaying() const;
    void pause();
    void resume();
    void rewind();
    void seekTo(float seconds);
    void seekToTimestamp(CMTime time);
    // Once per displayed frame: the texture of the frame on screen at the player's time.
    intptr_t curFrameTexture();
    bool setAudioVolume(float volume);
    bool readyToPlay() const { return m_PlayerReady; }
    void videoSize(double& width, double& height) const
    {
        width = m_VideoWidth;
        height = m_VideoHeight;
    }
    CMTime duration() const { return m_Duration; }
    float durationSeconds() const;
    void unloadPlayer();

    std::shared_ptr<VideoPlayerDelegate> delegate;
    const std::shared_ptr<AVPlayer>& player() const { return m_Player; }

    // The process-wide route-change flag, set by any player's handler, never cleared (tests reset it).
    static bool AudioRouteChanged();
    static void ResetAudioRouteChangedForTests();

    void reportError(const MediaError& error, const char* category);
    void reportErrorWithString(const char* text, const char* category);

private:
    VideoPlayer() = default;
    void prepareAsset(const std::shared_ptr<AVURLAsset>& asset);
    void itemStatusChanged(AVPlayerItemStatus status);
    void currentItemChanged(const std::shared_ptr<AVPlayerItem>& item);
    bool play(VideoPlayerView* view);
    bool prepareReader(CMTime start);
    void cleanupCVTextureCache();
    void cleanupAssetReader();
    void cleanupPlayer();
    void removeItemObservers();
    void playerItemDidReachEnd();
    void audioRouteChanged();

    std::shared_ptr<AVPlayerItem> m_PlayerItem;
    std::shared_ptr<AVPlayer> m_Player;
    std::unique_ptr<AVAssetReader> m_Reader;
    CMSampleBufferRef m_CMSampleBuffer = nullptr;
    // The frame after the one on screen, read ahead to know when the current one ends.
    CMSampleBufferRef m_NextSampleBuffer = nullptr;
    CMVideoSampling m_VideoSampling;
    CMTime m_Duration = kCMTimeZero;
    CMTime m_CurTime = kCMTimeZero;
    CMTime m_CurFrameTimestamp = kCMTimeZero;
    CMTime m_LastFrameTimestamp = kCMTimeZero;
    double m_VideoWidth = 0, m_VideoHeight = 0;
    bool m_PlayerReady = false, m_AssetReady = false, m_ItemReady = false;
    int m_ItemStatusToken = 0, m_CurrentItemToken = 0;
    int m_EndToken = 0, m_RouteToken = 0;
};
