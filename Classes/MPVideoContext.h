#pragma once
// One movie full screen over the game, the engine paused while it plays and resumed after. The movie
// plays through the video player into textures; its holder view sits in the root view and can end the
// movie on a touch. One process-wide current context is what StopFullScreenMovie and the holder act on.
// Nothing in the engine starts a movie; test scripts do.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/UI/VexelView.h"
#include "Classes/VideoPlayer.h"
#include "Platform/Host/HostInput.h"

struct MovieColor
{
    float r = 0, g = 0, b = 0, a = 1;
};

class MovieHolderView : public VexelViewBase
{
public:
    MovieHolderView(VideoPlayerView* movieView, bool cancelOnTouch);
    ~MovieHolderView() override;
    VideoPlayerView* movieView() const { return m_MovieView; }
    bool cancelOnTouch() const { return m_CancelOnTouch; }
    // A touch's end finishes the current movie when the holder cancels on touches; the other phases
    // do nothing, so touches do not reach the game.
    void touchesBegan() {}
    void touchesMoved() {}
    void touchesEnded();
    void touchesCancelled() {}
    void onVexelUpdateViewLayout();

private:
    VideoPlayerView* m_MovieView;
    bool m_CancelOnTouch;
};

class MPVideoContext : public VideoPlayerDelegate, public std::enable_shared_from_this<MPVideoContext>
{
public:
    // Pauses the engine and starts the movie at the next turn of the loop; the context becomes the
    // current one.
    static std::shared_ptr<MPVideoContext> InitAndPlay(const std::string& url, MovieColor bgColor,
                                                       int32_t control, int32_t scaling, bool cancelOnTouch);
    ~MPVideoContext() override;
    void finish();
    void audioRouteChanged();
    const std::shared_ptr<VideoPlayer>& moviePlayer() const { return m_MoviePlayer; }
    MovieHolderView* movieHolderView() const { return m_MovieHolderView.get(); }
    MovieColor bgColor() const { return m_BgColor; }
    int32_t scalingMode() const { return m_ScalingMode; }
    // The holder's texture of the frame now on screen (0 without one).
    intptr_t currentFrameTexture();

    void onPlayerReady() override;
    void onPlayerDidFinishPlayingVideo() override;
    void onPlayerFailed() override;

private:
    MPVideoContext() = default;
    void actuallyStartTheMovie(const std::string& url);
    std::shared_ptr<VideoPlayer> m_MoviePlayer;
    std::unique_ptr<VideoPlayerView> m_MovieView;
    std::unique_ptr<MovieHolderView> m_MovieHolderView;
    int32_t m_ControlMode = 0;
    int32_t m_ScalingMode = 0;
    MovieColor m_BgColor;
    bool m_CancelOnTouch = false;
    int m_RouteToken = 0;
};

std::shared_ptr<MPVideoContext> GetCurrentMovieContext();

// A touch that begins while the current movie's holder view is up belongs to the holder for its whole
// life: its phases go to the holder's touch handlers and never to the game. False for the game's own.
bool RouteTouchToMovieHolder(const HostTouchRef& touch);
