/*
 * Keeps the links between views and their parents, holds the layer kind that all rendering views
 * share, and rebuilds the main display's surface when it no longer fits. A layout whose bounds
 * differ from the recorded size only marks the rebuild as due in m_RecreateView. The work happens
 * later, in didRotate or recreateGLESSurfaceIfNeeded, and both go through recreateGLESSurface,
 * which clears the mark.
 */
#include "Classes/UI/VexelView.h"

#include <algorithm>

#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"

namespace
{
LayerClass gLayerClass = LayerClass::None;
} // namespace

VexelViewBase::~VexelViewBase()
{
    removeFromSuperview();
    // Children are not owned, so they are not deleted. Clearing their superview keeps a child that
    // outlives this view from reaching into the destroyed list when it is detached.
    for (VexelViewBase* child : subviews)
        child->superview = nullptr;
}

void VexelViewBase::addSubview(VexelViewBase* view)
{
    if (view == nullptr || view == this)
        return;
    // Detaching first keeps a view in one list at most. Adding a view that is already a child
    // therefore moves it to the end, which is the front.
    view->removeFromSuperview();
    view->superview = this;
    subviews.push_back(view);
}

void VexelViewBase::removeFromSuperview()
{
    if (superview == nullptr)
        return;
    std::vector<VexelViewBase*>& siblings = superview->subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    superview = nullptr;
}

void VexelViewBase::bringSubviewToFront(VexelViewBase* view)
{
    auto found = std::find(subviews.begin(), subviews.end(), view);
    if (found == subviews.end())
        return;
    subviews.erase(found);
    subviews.push_back(view);
}

void VexelViewBase::layoutSubviews() {}

void VexelRenderingView::InitializeForAPI(int32_t api)
{
    if (api == apiOpenGLES2 || api == apiOpenGLES3)
        gLayerClass = LayerClass::EAGLLayer;
    else if (api == apiMetal)
        gLayerClass = LayerClass::MetalLayer;
    else
        gLayerClass = LayerClass::None;
}

LayerClass VexelRenderingView::layerClass()
{
    return gLayerClass;
}

VexelView* VexelView::initFromMainScreen()
{
    int width = 0, height = 0;
    HostGetWindowSize(width, height);
    return new VexelView(width, height, GetScreenScale(GetMainHostScreen()));
}

VexelView::VexelView(double width, double height, double scale) : VexelRenderingView(width, height)
{
    // Must be set before the size update below, which multiplies by it; otherwise the engine would
    // be told a size at the default scale of 1.
    contentScaleFactor = scale;
    onUpdateSurfaceSize(width, height);
}

void VexelView::onUpdateSurfaceSize(double width, double height)
{
    m_SurfaceWidth = width;
    m_SurfaceHeight = height;
    // The cast drops fractions: 333.5 points at scale 1 become 333 pixels.
    const uint32_t pixelWidth = (uint32_t)(width * contentScaleFactor);
    const uint32_t pixelHeight = (uint32_t)(height * contentScaleFactor);
    m_CurOrientation = IOSPlayerUpdateScreenSize((int32_t)pixelWidth, (int32_t)pixelHeight, m_CurOrientation);
}

void VexelView::layoutSubviews()
{
    // Compared before onUpdateSurfaceSize overwrites the recorded size, or the change would go
    // unnoticed. The mark is only ever set here, so a second layout at the same size does not
    // cancel a rebuild still due.
    if (m_SurfaceWidth != boundsWidth || m_SurfaceHeight != boundsHeight)
        m_RecreateView = true;
    onUpdateSurfaceSize(boundsWidth, boundsHeight);
    VexelViewBase::layoutSubviews();
}

void VexelView::willRotateToOrientation(int64_t to, int64_t from)
{
    // A from of 0 means there is no earlier orientation to turn from, so the target is taken as it
    // is. Otherwise the turn between the two is applied to the current content orientation.
    if (from == 0)
        m_CurOrientation = OrientationFromInterface(to);
    else
        m_CurOrientation = OrientationAfterTransform(
            m_CurOrientation, TransformBetweenOrientations(OrientationFromInterface(from), OrientationFromInterface(to)));
}

void VexelView::didRotate()
{
    if (!m_RecreateView)
        return;
    recreateGLESSurface();
    // A frame drawn inside the rebuild runs with suppressPresent set; this one runs after the flag
    // is cleared.
    if (GetPlatformLayerFlags().gameUIShown && !IOSPlayerIsPaused())
        RenderMainDisplayFrame();
}

void VexelView::recreateGLESSurfaceIfNeeded()
{
    int32_t width = 0, height = 0;
    IOSPlayerGetRequestedRenderingSize(width, height);
    const int32_t samples = IOSPlayerGetQualityAntiAliasing(0);
    const int32_t srgb = IOSPlayerIsLinearColorSpace() ? 1 : 0;
    const int32_t noDepth = IOSPlayerGetDisableDepthAndStencil() ? 1 : 0;
    VexelAppController* app = VexelAppController::Shared();
    DisplayConnection* main = app != nullptr ? app->mainDisplay() : nullptr;
    const VexelDisplaySurfaceBase* surface = main != nullptr ? main->surface() : nullptr;
    // The surface stays only if no rebuild is due and every parameter matches: a 1024x768 surface
    // is kept for a 1024x768 request and rebuilt for 512x384. The sample count is ignored where
    // multisampling is unsupported.
    if (!m_RecreateView && surface != nullptr && surface->renderWidth == (uint32_t)width &&
        surface->renderHeight == (uint32_t)height && surface->disableDepthAndStencil == noDepth &&
        surface->srgb == srgb && (!IsGLESMultisampleSupported() || surface->msaaSamples == samples))
        return;
    recreateGLESSurface();
}

void VexelView::recreateGLESSurface()
{
    PlatformLayerFlags& flags = GetPlatformLayerFlags();
    VexelAppController* app = VexelAppController::Shared();
    DisplayConnection* main = app != nullptr ? app->mainDisplay() : nullptr;
    if (flags.renderingInited && main != nullptr)
    {
        int32_t width = 0, height = 0;
        IOSPlayerGetRequestedRenderingSize(width, height);
        // Held to the end of the block, so it covers the rebuild, the handover of the buffers and
        // the frame.
        ScopedGfxThreadOwnership ownership;
        RenderingSurfaceParams params = {IOSPlayerGetQualityAntiAliasing(0), width, height,
                                         IOSPlayerIsLinearColorSpace() ? 1 : 0,
                                         IOSPlayerGetDisableDepthAndStencil() ? 1 : 0, 0};
        main->recreateSurface(params);
        // The engine is given the buffers again because the rebuild may have replaced them.
        if (const VexelDisplaySurfaceBase* surface = main->surface())
            IOSPlayerSetMainDisplaySurfaces(surface->renderColorBuffer, surface->renderDepthBuffer);
        if (flags.gameUIShown)
        {
            StorePresentFlag(flags.suppressPresent, true);
            if (!IOSPlayerIsPaused())
                RenderMainDisplayFrame();
            StorePresentFlag(flags.suppressPresent, false);
        }
    }
    m_RecreateView = false;
}
