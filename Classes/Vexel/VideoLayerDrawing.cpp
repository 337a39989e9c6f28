/*
 * Places a movie frame inside the main display's system framebuffer and copies it there with a
 * framebuffer blit. The draw call takes the current movie context, clears the buffer to its
 * background colour, then blits the frame into the rectangle computed from the scaling mode. The
 * read framebuffer is kept between calls, and the caller's framebuffer bindings and scissor switch
 * are put back at the end.
 */
#include "Classes/Vexel/VideoLayerDrawing.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>

#include "Classes/MPVideoContext.h"
#include "Classes/Vexel/DisplayManager.h"

namespace
{
// One read framebuffer for the frames, made once per context's life.
GLuint gReadFB = 0;
HostGLContext gReadFBContext = nullptr;
} // namespace

VideoLayerRect VideoLayerPlacement(int32_t mode, int32_t vw, int32_t vh, int32_t w, int32_t h)
{
    // Also keeps the divisions below away from a zero video size.
    if (vw <= 0 || vh <= 0 || w <= 0 || h <= 0 || mode == 3)
        return VideoLayerRect{0, 0, w, h};
    double sw = vw, sh = vh;
    if (mode == 1 || mode == 2)
    {
        const double sx = (double)w / vw, sy = (double)h / vh;
        // For 1920x1080 in 1024x768 the ratios are 0.533 and 0.711: fit gives 0,96 to 1024,672,
        // and fill gives -171,0 to 1194,768, whose overhang the blit clips.
        const double s = mode == 1 ? std::min(sx, sy) : std::max(sx, sy);
        sw = vw * s;
        sh = vh * s;
    }
    const int32_t x0 = (int32_t)std::lround((w - sw) / 2), y0 = (int32_t)std::lround((h - sh) / 2);
    return VideoLayerRect{x0, y0, x0 + (int32_t)std::lround(sw), y0 + (int32_t)std::lround(sh)};
}

bool HasVideoLayers()
{
    std::shared_ptr<MPVideoContext> context = GetCurrentMovieContext();
    return context != nullptr && context->movieHolderView() != nullptr;
}

void DrawVideoLayersGLES(VexelDisplaySurfaceGLES* surface)
{
    std::shared_ptr<MPVideoContext> context = GetCurrentMovieContext();
    if (surface == nullptr || surface->systemFB == 0 || context == nullptr ||
        context->movieHolderView() == nullptr)
        return;
    const intptr_t texture = context->currentFrameTexture();
    std::shared_ptr<VideoPlayer> player = context->moviePlayer();
    ScopedEAGLContext scope(GetMainDisplayGLContext());
    GLint read = 0, draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->systemFB);
    const MovieColor c = context->bgColor();
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // The scissor would limit both the clear and the blit.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(c.r, c.g, c.b, c.a);
    glClear(GL_COLOR_BUFFER_BIT);
    double vw = 0, vh = 0;
    if (player != nullptr)
        player->videoSize(vw, vh);
    // Without a player the size stays zero, so only the background shows.
    if (texture != 0 && vw > 0 && vh > 0)
    {
        // Framebuffer names belong to one context, so another context needs its own.
        if (gReadFB == 0 || gReadFBContext != GetMainDisplayGLContext())
        {
            glGenFramebuffers(1, &gReadFB);
            gReadFBContext = GetMainDisplayGLContext();
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gReadFB);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, (GLuint)texture, 0);
        const VideoLayerRect r =
            VideoLayerPlacement(context->scalingMode(), (int32_t)vw, (int32_t)vh,
                                (int32_t)surface->systemWidth, (int32_t)surface->systemHeight);
        // The frame's first row is its top; the screen buffer's first row is its bottom.
        glBlitFramebuffer(0, 0, (GLint)vw, (GLint)vh, r.x0, r.y1, r.x1, r.y0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        // Detached so that the kept framebuffer holds no reference to the frame's texture between
        // calls.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
}
