/*
 * Playback position is computed on demand from a base position, the clock reading taken with it
 * and the rate, so nothing has to tick for time to pass. A change of rate, a seek or a new item
 * sets a new base and then times the end again from it. Delayed calls hold the player weakly and
 * carry a generation number, so one that has been superseded finds a newer number and does
 * nothing. An item has to settle as ready first, because until then its duration counts as 0 and
 * the position stays at 0.
 */
#include "Platform/Media/MediaPlayer.h"

#include <cmath>

#include "Platform/Host/Host.h"
#include "Runtime/Core/Threads/TimeBase.h"

uint64_t MediaClockNanoseconds()
{
    return TicksToNanoseconds(GetTimeBaseTicks());
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::Create(const std::shared_ptr<AVURLAsset>& asset)
{
    if (asset == nullptr)
        return nullptr;
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<AVPlayerItem> item(new AVPlayerItem(asset));
    // The deferred call holds the item weakly: an item dropped before the next turn is freed and
    // never settles.
    std::weak_ptr<AVPlayerItem> weak = item;
    HostPerformDeferred(
        [weak]()
        {
            if (std::shared_ptr<AVPlayerItem> alive = weak.lock())
                alive->settle();
        });
    return item;
}

// The asset must have finished loading by the time this runs, since an asset still loading fails
// the item and nothing here tries again.
void AVPlayerItem::settle()
{
    MediaError error;
    const AVKeyValueStatus status = m_Asset->statusOfValueForKey("tracks", &error);
    if (status == AVKeyValueStatusLoaded && m_Asset->isPlayable())
    {
        m_Duration = m_Asset->duration();
        m_Status = AVPlayerItemStatusReadyToPlay;
    }
    else
    {
        m_Error = status == AVKeyValueStatusFailed ? error : MediaError{"the item's asset is not loaded", ""};
        m_Status = AVPlayerItemStatusFailed;
    }
    // Observers may remove themselves while told.
    auto observers = m_Observers;
    // An observer removed by another during this round is still called, from the copy.
    for (auto& entry : observers)
        entry.second(m_Status);
}

int AVPlayerItem::addStatusObserver(std::function<void(AVPlayerItemStatus)> observer)
{
    const int token = m_NextToken++;
    m_Observers.emplace_back(token, observer);
    // Calls the parameter, not the stored entry, so an observer that adds another one cannot move
    // the running function when the vector grows.
    observer(m_Status);
    return token;
}

void AVPlayerItem::removeStatusObserver(int token)
{
    for (size_t i = 0; i < m_Observers.size(); ++i)
        if (m_Observers[i].first == token)
        {
            m_Observers.erase(m_Observers.begin() + (std::ptrdiff_t)i);
            return;
        }
}

std::shared_ptr<AVPlayer> AVPlayer::Create(const std::shared_ptr<AVPlayerItem>& item)
{
    std::shared_ptr<AVPlayer> player(new AVPlayer());
    player->m_Item = item;
    player->m_BaseClock = MediaClockNanoseconds();
    return player;
}

AVPlayer::~AVPlayer() = default;

int AVPlayer::addCurrentItemObserver(std::function<void(const std::shared_ptr<AVPlayerItem>&)> observer)
{
    const int token = m_NextToken++;
    m_Observers.emplace_back(token, observer);
    observer(m_Item);
    return token;
}

void AVPlayer::removeCurrentItemObserver(int token)
{
    for (size_t i = 0; i < m_Observers.size(); ++i)
        if (m_Observers[i].first == token)
        {
            m_Observers.erase(m_Observers.begin() + (std::ptrdiff_t)i);
            return;
        }
}

void AVPlayer::replaceCurrentItemWithPlayerItem(const std::shared_ptr<AVPlayerItem>& item)
{
    m_Item = item;
    // The decoder belongs to the old item's file, so it goes, and clearing the flag lets a later
    // setRate open the new one.
    m_Audio.reset();
    m_AudioOpened = false;
    // Comes before scheduleEnd, which works out the remaining time from the current position.
    rebase(0);
    scheduleEnd();
    auto observers = m_Observers;
    for (auto& entry : observers)
        entry.second(m_Item);
}

double AVPlayer::durationSeconds() const
{
    if (m_Item == nullptr || m_Item->status() != AVPlayerItemStatusReadyToPlay)
        return 0;
    const double d = CMTimeGetSeconds(m_Item->duration());
    // NaN is not equal to itself, so an invalid duration ends up as 0 here.
    return d == d && d > 0 ? d : 0;
}

double AVPlayer::seconds() const
{
    double t = m_BaseSeconds;
    if (m_Rate > 0)
        t += (double)(MediaClockNanoseconds() - m_BaseClock) * 1e-9 * m_Rate;
    const double end = durationSeconds();
    if (t > end)
        t = end;
    return t < 0 ? 0 : t;
}

CMTime AVPlayer::currentTime() const
{
    return CMTimeMakeWithSeconds(seconds(), 1000000);
}

void AVPlayer::rebase(double atSeconds)
{
    m_BaseSeconds = atSeconds;
    m_BaseClock = MediaClockNanoseconds();
}

void AVPlayer::setRate(float rate)
{
    const float taken = std::isfinite(rate) && rate > 0 ? rate : 0.0f;
    // A pause stops the audio timer, so the sound since its last tick is written now.
    pumpAudio();
    // Has to run while m_Rate is still the old rate; otherwise the time already played would be
    // counted at the new one.
    rebase(seconds());
    m_Rate = taken;
    if (m_Rate > 0 && !m_AudioOpened && m_Item != nullptr &&
        m_Item->status() == AVPlayerItemStatusReadyToPlay)
    {
        // Set before the result is known, so a movie without sound is not opened again at each
        // play.
        m_AudioOpened = true;
        m_Audio = MovieAudioDecoder::Open(m_Item->asset()->url(), CreateMovieAudioSink());
        if (m_Audio != nullptr && m_BaseSeconds > 0)
            m_Audio->seek(m_BaseSeconds);
    }
    scheduleEnd();
    scheduleAudio();
}

void AVPlayer::seekToTime(CMTime time)
{
    double t = CMTimeGetSeconds(time);
    if (!(t == t))
        return;
    const double end = durationSeconds();
    // Until the item is ready the end is 0, so a seek made then lands at 0.
    rebase(t < 0 ? 0 : (t > end ? end : t));
    if (m_Audio != nullptr)
        m_Audio->seek(m_BaseSeconds);
    scheduleEnd();
}

void AVPlayer::scheduleEnd()
{
    // Counted up even when nothing is scheduled below, which is how a pause cancels the pending
    // end.
    const uint64_t generation = ++m_EndGeneration;
    if (m_Rate <= 0 || m_Item == nullptr)
        return;
    const double end = durationSeconds();
    // Media time left turned into clock time: 0.5 s left at rate 2 is a delay of 0.25 s.
    const double remaining = (end - seconds()) / m_Rate;
    if (end <= 0)
        return;
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    HostPerformAfterDelay(remaining > 0 ? remaining : 0,
                          [weak, generation]()
                          {
                              std::shared_ptr<AVPlayer> player = weak.lock();
                              if (player == nullptr || player->m_EndGeneration != generation ||
                                  player->m_Rate <= 0)
                                  return;
                              // The player stops at the end, as with the pause action at item end.
                              player->rebase(player->durationSeconds());
                              // Pumped after the base moved to the end, so the last stretch of
                              // sound is written before the rate drops to 0.
                              player->pumpAudio();
                              player->m_Rate = 0;
                              // Keeps the item alive during the post, as an observer may replace
                              // the player's item.
                              std::shared_ptr<AVPlayerItem> item = player->m_Item;
                              HostPostNotification(kAVPlayerItemDidPlayToEndTimeNotification, item.get());
                          });
}

void AVPlayer::pumpAudio()
{
    if (m_Audio != nullptr)
        m_Audio->pumpTo(seconds(), m_Item != nullptr ? m_Item->audioVolume() : 1.0f);
}

void AVPlayer::scheduleAudio()
{
    const uint64_t generation = ++m_AudioGeneration;
    if (m_Rate <= 0 || m_Audio == nullptr)
        return;
    // The sound is decoded a display frame at a time, on the player's clock.
    std::weak_ptr<AVPlayer> weak = weak_from_this();
    // Each tick schedules the next under a new generation, so repeated setRate calls leave one
    // chain running, not several.
    HostPerformAfterDelay(1.0 / 60.0,
                          [weak, generation]()
                          {
                              std::shared_ptr<AVPlayer> player = weak.lock();
                              if (player == nullptr || player->m_AudioGeneration != generation)
                                  return;
                              player->pumpAudio();
                              player->scheduleAudio();
                          });
}
