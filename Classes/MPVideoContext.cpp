#include "Classes/MPVideoContext.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Classes/PlatformLayer.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
std::shared_ptr<MPVideoContext> gCurrentMovieContext;
// The touches the holder view took; weak, so a touch the host dropped goes too.
std::vector<std::weak_ptr<HostTouch>> gMovieTouches;

VexelViewBase* RootView()
{
    VexelAppController* app = VexelAppController::Shared();
    return app != nullptr ? app->rootView() : nullptr;
}
} // namespace

std::shared_ptr<MPVideoContext> GetCurrentMovieContext()
{
    return gCurrentMovieContext;
}

bool RouteTouchToMovieHolder(const HostTouchRef& touch)
{
    if (touch == nullptr)
        return false;
    gMovieTouches.erase(std::remove_if(gMovieTouches.begin(), gMovieTouches.end(),
                                       [](const std::weak_ptr<HostTouch>& t) { return t.expired(); }),
                        gMovieTouches.end());
    auto owned = std::find_if(gMovieTouches.begin(), gMovieTouches.end(),
                              [&touch](const std::weak_ptr<HostTouch>& t) { return t.lock() == touch; });
    MovieHolderView* holder =
        gCurrentMovieContext != nullptr ? gCurrentMovieContext->movieHolderView() : nullptr;
    if (holder != nullptr && holder->superview == nullptr)
        holder = nullptr;
    if (owned == gMovieTouches.end())
    {
        // Only a touch that starts on the holder is the holder's; one the game had stays the game's.
        if (touch->phase != kHostTouchBegan || holder == nullptr)
            return false;
        gMovieTouches.push_back(touch);
        owned = gMovieTouches.end() - 1;
    }
    const int32_t phase = touch->phase;
    if (phase == kHostTouchEnded || phase == kHostTouchCanceled)
        gMovieTouches.erase(owned);
    // The holder may finish the movie (and go) in its handler: nothing of it is used after the call.
    if (holder != nullptr)
    {
        if (phase == kHostTouchBegan)
            holder->touchesBegan();
        else if (phase == kHostTouchEnded)
            holder->touchesEnded();
        else if (phase == kHostTouchCanceled)
            holder->touchesCancelled();
        else
            holder->touchesMoved();
    }
    return true;
}

void StopFullScreenMovie()
{
    // A local reference: finish drops the current one.
    if (std::shared_ptr<MPVideoContext> context = gCurrentMovieContext)
        context->finish();
}

MovieHolderView::MovieHolderView(VideoPlayerView* movieView, bool cancelOnTouch)
    : m_MovieView(movieView), m_CancelOnTouch(cancelOnTouch)
{
    if (VexelViewBase* root = RootView())
    {
        boundsWidth = root->boundsWidth;
        boundsHeight = root->boundsHeight;
    }
    if (m_MovieView != nullptr)
    {
        m_MovieView->boundsWidth = boundsWidth;
        m_MovieView->boundsHeight = boundsHeight;
        addSubview(m_MovieView);
    }
}

MovieHolderView::~MovieHolderView()
{
    if (m_MovieView != nullptr)
        m_MovieView->removeFromSuperview();
}

void MovieHolderView::touchesEnded()
{
    if (!m_CancelOnTouch)
        return;
    if (std::shared_ptr<MPVideoContext> context = gCurrentMovieContext)
        context->finish();
}

void MovieHolderView::onVexelUpdateViewLayout()
{
    VexelViewBase* root = RootView();
    if (root == nullptr)
        return;
    boundsWidth = root->boundsWidth;
    boundsHeight = root->boundsHeight;
    if (m_MovieView != nullptr)
    {
        m_MovieView->boundsWidth = root->boundsWidth;
        m_MovieView->boundsHeight = root->boundsHeight;
    }
}

std::shared_ptr<MPVideoContext> MPVideoContext::InitAndPlay(const std::string& url, MovieColor bgColor,
                                                            int32_t control, int32_t scaling,
                                                            bool cancelOnTouch)
{
    std::shared_ptr<MPVideoContext> context(new MPVideoContext());
    IOSPlayerSetPaused(true);
    context->m_ControlMode = control;
    context->m_ScalingMode = scaling;
    context->m_BgColor = bgColor;
    context->m_CancelOnTouch = cancelOnTouch;
    gCurrentMovieContext = context;
    // The start holds the context until it runs.
    HostPerformDeferred([context, url]() { context->actuallyStartTheMovie(url); });
    return context;
}

MPVideoContext::~MPVideoContext()
{
    // No finish here: it would touch the current context, which no longer names this one.
    HostRemoveNotificationObserver(m_RouteToken);
    if (m_MoviePlayer != nullptr)
        m_MoviePlayer->delegate.reset();
}

void MPVideoContext::actuallyStartTheMovie(const std::string& url)
{
    // A finish before the start leaves nothing to start.
    if (gCurrentMovieContext.get() != this)
        return;
    std::shared_ptr<VideoPlayer> player = VideoPlayer::Create();
    const std::string path = FileURLPath(url);
    const bool missing = IsFileURL(url) && access(path.c_str(), R_OK) != 0;
    if (missing)
        player->reportErrorWithString(("no movie at " + url).c_str(), "MPVideoContext");
    else if (!VideoPlayer::CanPlayToTexture(url))
        player->reportErrorWithString("full-screen movies play from file urls only", "MPVideoContext");
    if (missing || !VideoPlayer::CanPlayToTexture(url) || !player->loadVideo(url))
    {
        // No movie player: nothing else would end the pause.
        finish();
        return;
    }
    m_MoviePlayer = player;
    // A strong reference, as the kit holds its delegate; finish breaks the cycle.
    m_MoviePlayer->delegate = std::shared_ptr<VideoPlayerDelegate>(shared_from_this(), this);
    std::weak_ptr<MPVideoContext> weak = weak_from_this();
    m_RouteToken = HostAddNotificationObserver(kHostAudioRouteChangeNotification,
                                               [weak](const char*, void*)
                                               {
                                                   if (std::shared_ptr<MPVideoContext> self = weak.lock())
                                                       self->audioRouteChanged();
                                               });
    m_MovieView.reset(new VideoPlayerView());
    m_MovieView->setFrameSource(m_MoviePlayer);
    m_MovieHolderView.reset(new MovieHolderView(m_MovieView.get(), m_CancelOnTouch));
    if (VexelViewBase* root = RootView())
        root->addSubview(m_MovieHolderView.get());
}

void MPVideoContext::onPlayerReady()
{
    // Playback starts by itself once prepared.
    if (m_MoviePlayer != nullptr)
        m_MoviePlayer->playToTexture();
}

void MPVideoContext::onPlayerDidFinishPlayingVideo()
{
    finish();
}

void MPVideoContext::onPlayerFailed()
{
    finish();
}

void MPVideoContext::audioRouteChanged()
{
    if (m_MoviePlayer != nullptr)
        m_MoviePlayer->resume();
}

intptr_t MPVideoContext::currentFrameTexture()
{
    return m_MoviePlayer != nullptr ? m_MoviePlayer->curFrameTexture() : 0;
}

void MPVideoContext::finish()
{
    // Keeps this context alive to the end of the call, whoever dropped it.
    std::shared_ptr<MPVideoContext> self = shared_from_this();
    if (m_MoviePlayer != nullptr)
    {
        HostRemoveNotificationObserver(m_RouteToken);
        m_RouteToken = 0;
    }
    if (m_MovieHolderView != nullptr)
    {
        m_MovieHolderView->removeFromSuperview();
        m_MovieHolderView.reset();
    }
    m_MovieView.reset();
    if (m_MoviePlayer != nullptr)
    {
        m_MoviePlayer->pause();
        m_MoviePlayer->delegate.reset();
        // Dropped after this turn: finish may run inside the player's own notification.
        std::shared_ptr<VideoPlayer> player = std::move(m_MoviePlayer);
        HostPerformDeferred([player]() { player->unloadPlayer(); });
    }
    if (gCurrentMovieContext.get() == this)
        gCurrentMovieContext.reset();
    if (IOSPlayerIsPaused())
        IOSPlayerSetPaused(false);
}
