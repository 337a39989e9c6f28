#include "Classes/Vexel/RenderSurfaceBridge.h"

#include <algorithm>
#include <vector>

#include "Classes/PlatformLayer.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESBlitProgram.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Player/ScreenCapture.h"
#include "Runtime/Textures/LowerResBlitTexture.h"

namespace
{
bool IsGLESSelected()
{
    const int32_t api = GetSelectedRenderingAPI();
    return api == apiOpenGLES2 || api == apiOpenGLES3;
}

GfxDeviceGLES* RealDeviceGLES()
{
    return GetReadyDeviceGLES();
}

RenderSurfaceGLES* AsGLES(RenderSurfaceBase* surface)
{
    return static_cast<RenderSurfaceGLES*>(surface);
}

// The attachment pairs whose framebuffer belongs to a display. The device deletes the framebuffers
// it keeps for a surface when the surface is destroyed; a display's framebuffer is the display's to
// delete (its name may already be reused), so the pair is unmapped first.
std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>>& DisplayFramebufferPairs()
{
    static std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>> pairs;
    return pairs;
}

BlitProgramGLES& SharedBlitProgram()
{
    static BlitProgramGLES program;
    return program;
}

// The identifier of the surface, or a new one bound to the GL texture when it has none. A surface
// that now wraps a renderbuffer lets its old identifier go: it would name a texture that is gone.
int32_t DisplaySurfaceTextureID(GfxDeviceGLES& device, const RenderSurfaceBase* surface, uint32_t glTexture)
{
    if (glTexture == 0)
    {
        if (surface != nullptr && surface->textureID != 0)
            UnregisterNativeTextureGLES(surface->textureID);
        return 0;
    }
    if (surface != nullptr && surface->textureID != 0)
        return surface->textureID;
    const int32_t id = device.CreateTextureID();
    RegisterNativeTextureGLES(id, glTexture, 2);
    return id;
}

RenderSurfaceSizeGLES SizeOf(const DisplaySurfaceDesc& desc)
{
    RenderSurfaceSizeGLES size;
    size.width = desc.width;
    size.height = desc.height;
    size.depth = desc.depth;
    size.samples = desc.samples;
    size.backBuffer = desc.flag != 0;
    return size;
}
} // namespace

GfxDeviceGLES* GetReadyDeviceGLES()
{
    if (!IsGLESSelected() || GetDeviceStateGLES() == nullptr)
        return nullptr;
    return dynamic_cast<GfxDeviceGLES*>(GetRealGfxDevicePtr());
}

RenderSurfaceBase* CreateGLESDisplaySurface(RenderSurfaceBase* surface, bool isColor, uint32_t glTexture,
                                            uint32_t glRenderbuffer, uint32_t glFormat,
                                            const DisplaySurfaceDesc& desc)
{
    GfxDeviceGLES* device = RealDeviceGLES();
    if (device == nullptr)
        return nullptr;
    const int32_t textureID = DisplaySurfaceTextureID(*device, surface, glTexture);
    // The texture record already names the GL texture: the surface is created over it.
    RenderSurfaceGLES* record =
        CreateRenderSurfaceGLES(device->GetApi(), AsGLES(surface), isColor, 2, textureID, glRenderbuffer, glFormat, 0,
                                SizeOf(desc), device->GetFramebufferState().GetCaps().maxSamples);
    if (record != nullptr && textureID != 0)
        RegisterNativeTextureGLES(textureID, glTexture != 0 ? glTexture : device->GetGLTextureName(textureID), 2);
    return record;
}

RenderSurfaceBase* CreateDummyDisplaySurface(RenderSurfaceBase* surface, bool isColor, const DisplaySurfaceDesc& desc)
{
    if (!IsGLESSelected())
        return nullptr;
    RenderSurfaceSizeGLES size = SizeOf(desc);
    if (surface == nullptr)
        surface = AllocRenderSurfaceGLES(isColor, size);
    else if (surface->textureID != 0)
    {
        if (GfxDevice* device = GetRealGfxDevicePtr())
            device->UnregisterNativeTexture(surface->textureID);
    }
    if (surface == nullptr)
        return nullptr;
    RenderSurfaceGLES& record = *AsGLES(surface);
    record = RenderSurfaceGLES();
    record.width = desc.width;
    record.height = desc.height;
    record.samples = 1;
    record.flags = (int32_t)kSurfaceFlagDummy;
    record.colorSurface = isColor ? 1 : 0;
    record.backBuffer = desc.flag != 0 ? 1 : 0;
    return surface;
}

void DestroyDisplaySurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>>& pairs = DisplayFramebufferPairs();
    GfxDeviceGLES* device = RealDeviceGLES();
    for (size_t i = 0; i < pairs.size();)
    {
        if (pairs[i].first != surface && pairs[i].second != surface)
        {
            ++i;
            continue;
        }
        if (device != nullptr)
        {
            RenderSurfaceDescGLES desc;
            desc.Init(AsGLES(pairs[i].first), AsGLES(pairs[i].second));
            device->GetFramebufferState().SetFramebufferName(desc, 0);
        }
        pairs.erase(pairs.begin() + (std::ptrdiff_t)i);
    }
    // The GL texture and renderbuffer belong to the display, which deletes them (their names may
    // already be in use again): the device only drops the record and its framebuffers.
    RenderSurfaceGLES& record = *AsGLES(surface);
    if (record.textureID != 0)
        UnregisterNativeTextureGLES(record.textureID);
    record.textureID = 0;
    record.renderbuffer = 0;
    if (device != nullptr)
    {
        // A display surface goes while it is still the target after the screen copy: the engine
        // goes back to its back buffer first, as it would at the next frame start.
        FramebufferGLES& framebuffer = device->GetFramebufferState();
        if (framebuffer.GetPendingDesc().Uses(&record) || framebuffer.GetCurrentDesc().Uses(&record))
        {
            framebuffer.Activate(framebuffer.GetDefaultDesc());
            framebuffer.ApplyPending();
        }
        device->DestroyRenderSurface(surface);
        return;
    }
    // Without the device (it went first at shutdown) only the record is left to free.
    FreeRenderSurfaceGLES(AsGLES(surface));
}

void DetachCamerasFromSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (GfxDeviceGLES* device = RealDeviceGLES())
        device->FinishRendering();
    CameraManager* cameras = GetCameraManagerPtr();
    if (cameras == nullptr)
        return;
    cameras->OnRenderTextureReleased(color);
    if (depth != color)
        cameras->OnRenderTextureReleased(depth);
}

void ActivateDisplaySurfacesForCapture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDeviceGLES* device = RealDeviceGLES();
    if (device == nullptr)
        return;
    RenderSurfaceDescGLES desc;
    desc.Init(AsGLES(color), AsGLES(depth));
    device->GetFramebufferState().Activate(desc);
}

void SetBlitTextureSource(LowerResBlitTexture& texture, int32_t api, uint32_t glTexture, int32_t width, int32_t height)
{
    if (width < 1 || height < 1)
    {
        ErrorString(FormatString("The blit source has no size (%d x %d)", width, height).c_str());
        return;
    }
    texture.SetDataWidth(width);
    texture.SetDataHeight(height);
    const float texelY = 1.0f / (float)height;
    texture.SetTexelSize(1.0f / (float)width, api == apiMetal ? -texelY : texelY);
    if (api == apiOpenGLES2 || api == apiOpenGLES3)
        RegisterNativeTextureGLES(texture.GetTextureID(), glTexture, 2);
}

void BlitToSystemBuffer(RenderSurfaceBase* source, RenderSurfaceBase* systemColor, RenderSurfaceBase* systemDepth)
{
    GfxDeviceGLES* device = RealDeviceGLES();
    ScreenManager* screen = GetScreenManagerPtr();
    if (device == nullptr || screen == nullptr || source == nullptr || systemColor == nullptr)
        return;
    LowerResBlitTexture* blit = screen->GetLowerResBlitTexture();
    if (blit == nullptr)
        return;
    SetBlitTextureSource(*blit, GetSelectedRenderingAPI(), device->GetGLTextureName(source->textureID), source->width,
                         source->height);

    RenderTargetSetup setup;
    setup.color[0] = systemColor;
    setup.colorCount = 1;
    setup.depth = systemDepth;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    setup.colorLoadAction[0] = kSurfaceLoadActionDontCare;
    setup.depthLoadAction = kSurfaceLoadActionDontCare;
    device->SetRenderTargets(setup);

    BlitProgramGLES& program = SharedBlitProgram();
    if (!program.Init(*device, 0))
        return;
    // The copy covers the whole screen buffer whatever the engine's last viewport and scissor were;
    // they are restored afterwards. The clear binds the pending target before the copy draws.
    const RectInt viewport = device->GetViewport();
    const bool scissor = device->IsScissorEnabled();
    const RectInt scissorRect = device->GetScissorRect();
    device->DisableScissor();
    device->SetViewport(RectInt{0, 0, systemColor->width, systemColor->height});
    const float black[4] = {0, 0, 0, 0};
    device->Clear(kGfxClearColor, black, 1.0f, 0);
    program.BlitTexture(*device, blit->GetTextureID());
    device->SetViewport(viewport);
    if (scissor)
        device->SetScissorRect(scissorRect);
}

void RegisterDisplayFramebuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth, uint32_t framebuffer)
{
    GfxDeviceGLES* device = RealDeviceGLES();
    if (device == nullptr)
        return;
    RenderSurfaceDescGLES desc;
    desc.Init(AsGLES(color), AsGLES(depth));
    device->GetFramebufferState().SetFramebufferName(desc, framebuffer);
    std::vector<std::pair<RenderSurfaceBase*, RenderSurfaceBase*>>& pairs = DisplayFramebufferPairs();
    const std::pair<RenderSurfaceBase*, RenderSurfaceBase*> pair(color, depth);
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
        pairs.push_back(pair);
}

void BindGLESFramebuffer(int32_t target, uint32_t framebuffer)
{
    if (GfxDeviceGLES* device = RealDeviceGLES())
        device->GetApi().BindFramebuffer(target, framebuffer);
}

bool IOSPlayerHasGLESExtension(const char* name)
{
    GfxDeviceGLES* device = RealDeviceGLES();
    return device != nullptr && name != nullptr && device->GetApi().HasGLExtension(name);
}

void ReleaseBlitProgramGLES()
{
    GfxDeviceGLES* device = RealDeviceGLES();
    if (device != nullptr && SharedBlitProgram().IsInitialized())
        SharedBlitProgram().Release(*device);
}

bool IsScreenshotRequested()
{
    return IsScreenCapturePending();
}

void CaptureRequestedScreenshot()
{
    PerformPendingScreenCapture();
}
