#pragma once
// The bridge between the displays' platform buffers and the engine's render surfaces: wrapping GL
// framebuffer attachments as engine surfaces, making them the back buffer or the current target,
// copying an off-screen target to the screen buffer and detaching cameras from surfaces that go away.
// Every function acts on the real device for the selected API; with no API (0) the creating
// functions return null and the others do nothing on the API side. Main thread only, no render
// thread.
#include <cstdint>

struct RenderSurfaceBase;
class GfxDeviceGLES;
class LowerResBlitTexture;

// The real device when it is the OpenGL ES device of the selected API and has finished starting
// (its GL calls are loaded); null before that, without an API and on other devices.
GfxDeviceGLES* GetReadyDeviceGLES();

// A display surface's size: depth is always 1 and flag 1 marks a display surface.
struct DisplaySurfaceDesc
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    int32_t samples = 1;
    int32_t flag = 1;
};

// Wraps a GL texture (glTexture) or renderbuffer as an engine surface, updating surface in place when
// given. A texture gets an engine texture id bound to it the first time. Null without a device or API.
RenderSurfaceBase* CreateGLESDisplaySurface(RenderSurfaceBase* surface, bool isColor, uint32_t glTexture,
                                            uint32_t glRenderbuffer, uint32_t glFormat,
                                            const DisplaySurfaceDesc& desc);
// A placeholder that only carries its size (no GPU storage); an existing record's texture id is
// released first, so the record can be reused.
RenderSurfaceBase* CreateDummyDisplaySurface(RenderSurfaceBase* surface, bool isColor, const DisplaySurfaceDesc& desc);
// Frees the record. The display's own GL objects (framebuffers, renderbuffers, textures) stay: the
// display deletes them.
void DestroyDisplaySurface(RenderSurfaceBase* surface);
// Every camera rendering into either surface renders to the back buffer again.
void DetachCamerasFromSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// Makes the pair the current target without the device's state cache.
void ActivateDisplaySurfacesForCapture(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// Copies source onto the screen buffer (systemColor, systemDepth) through the lower-resolution blit
// texture, which aliases the source's GL texture.
void BlitToSystemBuffer(RenderSurfaceBase* source, RenderSurfaceBase* systemColor, RenderSurfaceBase* systemDepth);
// The blit texture shows a source of width x height: its size, its texel size (flipped vertically on
// Metal) and, on OpenGL ES, the device texture record naming glTexture.
void SetBlitTextureSource(LowerResBlitTexture& texture, int32_t api, uint32_t glTexture, int32_t width,
                          int32_t height);
// The engine renders into the display's framebuffer for this attachment pair instead of making one.
void RegisterDisplayFramebuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth, uint32_t framebuffer);
// Target 0 draw, 1 read; the device's cached bindings follow.
void BindGLESFramebuffer(int32_t target, uint32_t framebuffer);
bool IOSPlayerHasGLESExtension(const char* name);
// The shared blit program, made on first use; released before the device goes away.
void ReleaseBlitProgramGLES();
// The player's screenshot request and its capture from the current read target.
bool IsScreenshotRequested();
void CaptureRequestedScreenshot();
