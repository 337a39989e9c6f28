#pragma once
// The Metal rendering surface of a display: the view's Metal layer with its drawables, the optional
// off-screen and multisample colour targets, depth and stencil textures, and the engine surfaces
// wrapping them.
#include <cstdint>
#include <vector>

#include "Classes/Vexel/DisplayManager.h"
#include "Platform/Metal/Metal.h"

struct RenderSurfaceBase;

struct VexelDisplaySurfaceMTL : VexelDisplaySurfaceBase
{
    mtl::Ref<mtl::MetalLayer> layer;
    mtl::Ref<mtl::Device> device;
    mtl::Ref<mtl::CommandQueue> commandQueue;
    mtl::Ref<mtl::Drawable> drawable;
    mtl::Ref<mtl::Texture> systemColorRB;
    mtl::Ref<mtl::Texture> targetColorRT;
    mtl::Ref<mtl::Texture> targetAAColorRT;
    mtl::Ref<mtl::Texture> depthRB;
    mtl::Ref<mtl::Texture> stencilRB;
    uint32_t colorFormat = 0;
    // A frame that ended without being presented (the start-up's first) keeps its drawable's texture
    // for the capture, which reads the frame drawn as the OpenGL ES capture reads its framebuffer.
    bool presentedThisFrame = false;
    mtl::Ref<mtl::Texture> unpresentedFrame;
};

void InitRenderingMTL();
void CreateSystemRenderingSurfaceMTL(VexelDisplaySurfaceMTL* surface);
void DestroySystemRenderingSurfaceMTL(VexelDisplaySurfaceMTL* surface);
void CreateRenderingSurfaceMTL(VexelDisplaySurfaceMTL* surface);
void DestroyRenderingSurfaceMTL(VexelDisplaySurfaceMTL* surface);
void CreateSharedDepthbufferMTL(VexelDisplaySurfaceMTL* surface);
void DestroySharedDepthbufferMTL(VexelDisplaySurfaceMTL* surface);
void CreateEngineSurfacesMTL(VexelDisplaySurfaceMTL* surface);
void DestroyEngineSurfacesMTL(VexelDisplaySurfaceMTL* surface);
void StartFrameRenderingMTL(VexelDisplaySurfaceMTL* surface);
void EndFrameRenderingMTL(VexelDisplaySurfaceMTL* surface);
void PreparePresentMTL(VexelDisplaySurfaceMTL* surface);
void PresentMTL(VexelDisplaySurfaceMTL* surface);

// Engine surfaces over Metal textures (an existing record is updated in place).
RenderSurfaceBase* CreateMetalColorDisplaySurface(RenderSurfaceBase* surface, mtl::Texture* texture,
                                                  mtl::Texture* resolve, int32_t width, int32_t height,
                                                  int32_t samples, bool backBuffer);
RenderSurfaceBase* CreateMetalDepthDisplaySurface(RenderSurfaceBase* surface, mtl::Texture* depth,
                                                  mtl::Texture* stencil, int32_t width, int32_t height,
                                                  int32_t samples);
void DestroyMetalDisplaySurface(RenderSurfaceBase* surface);

// The platform hooks of the Metal device, installed before it is made.
void InstallMetalPlatformHooks();
// The main display's last frame as bottom-first RGB rows: its presented drawable, or the drawable of a
// frame that ended unpresented; false before any.
bool ReadMainDisplayPixelsRGBMetal(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);
// Commits the frame's command buffer (the frame drive's last step on Metal).
void CommitMetalFrame();
// The main display's Metal surface, or null.
VexelDisplaySurfaceMTL* MainSurfaceMTL();
