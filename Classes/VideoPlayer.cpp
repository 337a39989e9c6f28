/*
 * Plays one movie either through a view, which gets the player itself, or as textures read frame
 * by frame by a separate reader over the same asset. loadVideo starts an asynchronous load,
 * prepareAsset builds the item and the player from it, and two observers together decide when the
 * movie is ready; playing, pausing and volume have no effect before that. In texture mode
 * curFrameTexture follows the player's clock and pulls frames from the forward-only reader until
 * it has caught up. Seeking replaces the reader, and unloadPlayer returns the object to its
 * unloaded state.
 */
#include "Classes/VideoPlayer.h"

#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
bool gAudioRouteChanged = false;
} // namespace

std::shared_ptr<VideoPlayer> VideoPlayer::Create()
{
    // The constructor is private, so make_shared cannot reach it; a shared_ptr must own the object
    // before loadVideo, whose callbacks are built on weak_from_this.
    return std::shared_ptr<VideoPlayer>(new VideoPlayer());
}

VideoPlayer::~VideoPlayer()
{
    unloadPlayer();
}

bool VideoPlayer::AudioRouteChanged()
{
    return gAudioRouteChanged;
}

void VideoPlayer::ResetAudioRouteChangedForTests()
{
    gAudioRouteChanged = false;
}

bool VideoPlayer::CanPlayToTexture(const std::string& url)
{
    return IsFileURL(url);
}

void VideoPlayer::reportError(const MediaError& error, const char* category)
{
    PrintToConsole("[%s]Error: %s\n", category, error.localizedDescription.c_str());
    if (!error.localizedFailureReason.empty())
        PrintToConsole("%s\n", error.localizedFailureReason.c_str());
}

void VideoPlayer::reportErrorWithString(const char* text, const char* category)
{
    PrintToConsole("[%s]Error: %s\n", category, text);
}

// True means only that loading has begun: the outcome arrives later through onPlayerReady or
// onPlayerFailed. False is returned with the error printed and no delegate call.
bool VideoPlayer::loadVideo(const std::string& url)
{
    std::string reason;
    std::shared_ptr<AVURLAsset> asset = AVURLAsset::Create(url, &reason);
    if (asset == nullptr)
    {
        // Other protocols are not opened at all.
        reportErrorWithString(reason.c_str(), "loadVideo");
        return false;
    }
    // The callback keeps the asset alive but not the player, so a player dropped during loading is
    // destroyed at once and the result ignored.
    std::weak_ptr<VideoPlayer> weak = weak_from_this();
    asset->loadValuesAsynchronously({"tracks", "playable"},
                                    [weak, asset]()
                                    {
                                        if (std::shared_ptr<VideoPlayer> self = weak.lock())
                                            self->prepareAsset(asset);
                                    });
    return true;
}

void VideoPlayer::removeItemObservers()
{
    if (m_PlayerItem == nullptr)
        return;
    m_PlayerItem->removeStatusObserver(m_ItemStatusToken);
    m_ItemStatusToken = 0;
    HostRemoveNotificationObserver(m_EndToken);
    m_EndToken = 0;
}

void VideoPlayer::prepareAsset(const std::shared_ptr<AVURLAsset>& asset)
{
    for (const char* key : {"tracks", "playable"})
    {
        MediaError error;
        if (asset->statusOfValueForKey(key, &error) == AVKeyValueStatusFailed)
        {
            reportError(error, "prepareAsset");
            if (delegate)
                delegate->onPlayerFailed();
            return;
        }
    }
    if (!asset->isPlayable())
    {
        reportErrorWithString("Item cannot be played", "prepareAsset");
        if (delegate)
            delegate->onPlayerFailed();
        return;
    }
    // A later load reuses m_Player, so the previous item's observers go first; otherwise its end
    // or failure would still be reported for the new movie.
    removeItemObservers();
    m_PlayerItem.reset();

    m_PlayerItem = AVPlayerItem::Create(asset);
    std::weak_ptr<VideoPlayer> weak = weak_from_this();
    // The raw pointer is used only for comparison. The end notification is posted for any item in
    // the process, so without this check another player's movie would end this one.
    AVPlayerItem* item = m_PlayerItem.get();
    m_EndToken = HostAddNotificationObserver(kAVPlayerItemDidPlayToEndTimeNotification,
                                             [weak, item](const char*, void* object)
                                             {
                                                 std::shared_ptr<VideoPlayer> self = weak.lock();
                                                 if (self != nullptr && object == item)
                                                     self->playerItemDidReachEnd();
                                             });
    m_ItemStatusToken = m_PlayerItem->addStatusObserver(
        [weak](AVPlayerItemStatus status)
        {
            if (std::shared_ptr<VideoPlayer> self = weak.lock())
                self->itemStatusChanged(status);
        });
    if (m_Player == nullptr)
    {
        m_Player = AVPlayer::Create(m_PlayerItem);
        m_CurrentItemToken = m_Player->addCurrentItemObserver(
            [weak](const std::shared_ptr<AVPlayerItem>& current)
            {
                if (std::shared_ptr<VideoPlayer> self = weak.lock())
                    self->currentItemChanged(current);
            });
        m_Player->allowsExternalPlayback = false;
        m_RouteToken = HostAddNotificationObserver(kHostAudioRouteChangeNotification,
                                                   [weak](const char*, void*)
                                                   {
                                                       if (std::shared_ptr<VideoPlayer> self = weak.lock())
                                                           self->audioRouteChanged();
                                                   });
    }
    // A player just created already holds the item and is only moved to its start; a reused one
    // has to be given the new item.
    if (m_Player->currentItem() != m_PlayerItem)
        m_Player->replaceCurrentItemWithPlayerItem(m_PlayerItem);
    else
        m_Player->seekToTime(kCMTimeZero);
}

void VideoPlayer::currentItemChanged(const std::shared_ptr<AVPlayerItem>& item)
{
    if (item == nullptr)
        return;
    // Readiness takes two events in either order: the item becoming the player's current one here,
    // and its status in itemStatusChanged. Whichever comes second calls onPlayerReady, and
    // m_PlayerReady keeps it to one call until unloadPlayer clears the flags.
    m_ItemReady = true;
    if (m_AssetReady && !m_PlayerReady)
    {
        m_PlayerReady = true;
        if (delegate)
            delegate->onPlayerReady();
    }
}

void VideoPlayer::itemStatusChanged(AVPlayerItemStatus status)
{
    if (status == AVPlayerItemStatusReadyToPlay)
    {
        // Size and duration are stored before the delegate is told, so onPlayerReady can already
        // read them. Without a video track the size stays as it was, zero after an unload.
        if (const MediaTrack* track = m_PlayerItem->asset()->firstVideoTrack())
        {
            m_VideoWidth = track->width;
            m_VideoHeight = track->height;
        }
        m_Duration = m_PlayerItem->duration();
        m_AssetReady = true;
        if (m_ItemReady && !m_PlayerReady)
        {
            m_PlayerReady = true;
            if (delegate)
                delegate->onPlayerReady();
        }
    }
    else if (status == AVPlayerItemStatusFailed)
    {
        reportError(m_PlayerItem->error(), "prepareAsset");
        if (delegate)
            delegate->onPlayerFailed();
    }
}

bool VideoPlayer::playToView(VideoPlayerView* view)
{
    return play(view);
}

bool VideoPlayer::playToTexture()
{
    return play(nullptr);
}

bool VideoPlayer::play(VideoPlayerView* view)
{
    if (!m_PlayerReady)
        return false;
    if (view != nullptr)
        view->setPlayer(m_Player);
    else
        prepareReader(m_Player->currentTime());
    // Invalid sorts before every frame time, so the first frame is sampled too; the request time too,
    // or a request at time 0 would look like the last one and show nothing until the time moved on.
    m_LastFrameTimestamp = kCMTimeInvalid;
    m_CurFrameTimestamp = kCMTimeZero;
    m_CurTime = kCMTimeInvalid;
    m_Player->play();
    return true;
}

bool VideoPlayer::prepareReader(CMTime start)
{
    if (!m_PlayerReady)
        return false;
    // The old reader goes even if the new one cannot be made, so after a failure m_Reader is null
    // and curFrameTexture returns 0.
    cleanupAssetReader();
    const std::shared_ptr<AVURLAsset>& asset = m_PlayerItem->asset();
    if (!IsFileURL(asset->url()))
    {
        reportErrorWithString("non-file url. no video to texture.", "prepareReader");
        return false;
    }
    MediaError error;
    m_Reader = AVAssetReader::Create(asset, &error);
    if (m_Reader == nullptr)
    {
        reportError(error, "prepareReader");
        return false;
    }
    // Reads from the start time to the movie's end: a 10 s movie started at 4 s gives a range from
    // 4 s with a length of 6 s, at microsecond precision. An invalid start counts as zero, and a
    // start past the end gives an empty range rather than a negative one.
    CMTime from = (start.flags & kCMTimeFlagsValid) != 0 ? start : kCMTimeZero;
    const double rest = CMTimeGetSeconds(m_Duration) - CMTimeGetSeconds(from);
    m_Reader->setTimeRange(from, CMTimeMakeWithSeconds(rest > 0 ? rest : 0, 1000000));
    if (m_Reader->startReading())
    {
        // Frames and texture still held belong to the old position. They go before
        // InitCMVideoSampling, because the cleanup releases m_VideoSampling and would undo the new
        // set-up.
        cleanupCVTextureCache();
        InitCMVideoSampling(&m_VideoSampling);
    }
    else
    {
        reportError(m_Reader->error(), "prepareReader");
        m_Reader.reset();
    }
    return false;
}

bool VideoPlayer::isPlaying() const
{
    return m_PlayerReady && m_Player->rate() != 0;
}

void VideoPlayer::pause()
{
    if (m_PlayerReady && m_Player->rate() != 0)
        m_Player->pause();
}

void VideoPlayer::resume()
{
    if (m_PlayerReady && m_Player->rate() == 0)
        m_Player->play();
}

void VideoPlayer::rewind()
{
    seekToTimestamp(kCMTimeZero);
}

void VideoPlayer::seekTo(float seconds)
{
    seekToTimestamp(CMTimeMakeWithSeconds(seconds, 1));
}

void VideoPlayer::seekToTimestamp(CMTime time)
{
    if (m_Player == nullptr || (time.flags & kCMTimeFlagsValid) == 0)
        return;
    m_Player->seekToTime(time);
    m_LastFrameTimestamp = kCMTimeInvalid;
    m_CurFrameTimestamp = time;
    // The reader only goes forwards: it starts again at the new time, or the texture would stay on
    // the old frame until the player's time caught up with it.
    if (m_Reader != nullptr)
    {
        m_CurTime = kCMTimeInvalid;
        prepareReader(m_Player->currentTime());
    }
}

intptr_t VideoPlayer::curFrameTexture()
{
    if (m_Reader == nullptr)
        return 0;
    intptr_t result = LastSampledCMVideoTexture(&m_VideoSampling);
    const CMTime now = m_Player != nullptr ? m_Player->currentTime() : kCMTimeZero;
    // Once any player has seen a route change, a player found at rate 0 is set running again here,
    // as the flag stays set.
    if (gAudioRouteChanged && m_Player != nullptr && m_Player->rate() == 0)
        m_Player->setRate(1.0f);
    if (CMTimeCompare(now, m_CurTime) == 0)
        return result;
    // A frame read ahead keeps the loop below in use after the reader has finished, so the movie's
    // last frame is still shown.
    if (m_Reader->status() != AVAssetReaderStatusReading && m_NextSampleBuffer == nullptr)
    {
        // Out of frames: the last one stays up until the movie's end, then the texture state goes.
        if (m_CMSampleBuffer != nullptr && CMTimeCompare(now, m_Duration) < 0)
            return result;
        cleanupCVTextureCache();
        return 0;
    }
    m_CurTime = now;
    // Moves on to the last frame whose time has come.
    for (;;)
    {
        // Example: with frame 0.04 on screen, 0.08 read ahead and the player at 0.13, the loop
        // takes 0.08, reads and takes 0.12, then reads 0.16, finds it too early and keeps it for
        // the next call. Frames passed over on the way are not turned into textures.
        if (m_NextSampleBuffer == nullptr)
        {
            m_NextSampleBuffer =
                m_Reader->status() == AVAssetReaderStatusReading ? m_Reader->copyNextSampleBuffer() : nullptr;
            if (m_NextSampleBuffer == nullptr)
            {
                // The last frame stays up until the movie's end.
                if (m_CMSampleBuffer != nullptr && CMTimeCompare(m_CurTime, m_Duration) < 0)
                    break;
                cleanupCVTextureCache();
                return 0;
            }
        }
        // With no frame held yet, the first one is taken even if its time lies ahead, so there is
        // a picture from the start.
        if (CMTimeCompare(m_NextSampleBuffer->presentationTimeStamp(), m_CurTime) > 0 &&
            m_CMSampleBuffer != nullptr)
            break;
        CFRelease(m_CMSampleBuffer);
        m_CMSampleBuffer = m_NextSampleBuffer;
        m_NextSampleBuffer = nullptr;
        m_CurFrameTimestamp = m_CMSampleBuffer->presentationTimeStamp();
    }
    // The held frame may be the one already sampled, as when the next is not yet due; each frame
    // is sampled once.
    if (CMTimeCompare(m_LastFrameTimestamp, m_CurFrameTimestamp) >= 0)
        return result;
    m_LastFrameTimestamp = m_CurFrameTimestamp;
    size_t width = 0, height = 0;
    result = SampleCMVideoBuffer(&m_VideoSampling, m_CMSampleBuffer, &width, &height);
    m_VideoWidth = (double)width;
    m_VideoHeight = (double)height;
    return result;
}

bool VideoPlayer::setAudioVolume(float volume)
{
    if (!m_PlayerReady)
        return false;
    m_PlayerItem->setAudioVolume(volume);
    return true;
}

float VideoPlayer::durationSeconds() const
{
    if ((m_Duration.flags & kCMTimeFlagsValid) == 0)
        return 0;
    return (float)CMTimeGetSeconds(m_Duration);
}

void VideoPlayer::cleanupCVTextureCache()
{
    CFRelease(m_CMSampleBuffer);
    m_CMSampleBuffer = nullptr;
    CFRelease(m_NextSampleBuffer);
    m_NextSampleBuffer = nullptr;
    ReleaseCMVideoSampling(&m_VideoSampling);
}

void VideoPlayer::cleanupAssetReader()
{
    if (m_Reader != nullptr)
        m_Reader->cancelReading();
    m_Reader.reset();
}

void VideoPlayer::cleanupPlayer()
{
    if (m_Player != nullptr)
    {
        // Tokens are handed back while the player and the item they belong to still exist; only
        // then are the two dropped.
        HostRemoveNotificationObserver(m_RouteToken);
        m_RouteToken = 0;
        if (m_PlayerItem != nullptr)
            m_PlayerItem->removeStatusObserver(m_ItemStatusToken);
        m_ItemStatusToken = 0;
        m_Player->removeCurrentItemObserver(m_CurrentItemToken);
        m_CurrentItemToken = 0;
        m_Player->pause();
        m_Player.reset();
    }
    if (m_PlayerItem != nullptr)
    {
        HostRemoveNotificationObserver(m_EndToken);
        m_EndToken = 0;
        m_PlayerItem.reset();
    }
}

void VideoPlayer::unloadPlayer()
{
    cleanupCVTextureCache();
    cleanupAssetReader();
    cleanupPlayer();
    m_VideoWidth = m_VideoHeight = 0;
    m_Duration = m_CurTime = m_CurFrameTimestamp = m_LastFrameTimestamp = kCMTimeZero;
    // The flags start over together, or the next load would count the old movie's events as its
    // own.
    m_ItemReady = m_AssetReady = m_PlayerReady = false;
}

void VideoPlayer::playerItemDidReachEnd()
{
    if (delegate)
        delegate->onPlayerDidFinishPlayingVideo();
}

void VideoPlayer::audioRouteChanged()
{
    gAudioRouteChanged = true;
}
