#pragma once
// The views of the kit as far as the layer uses them, the rendering view that decides the layer kind,
// and the main view the engine draws into. The screen is the host's window: sizes are in points, and a
// point is a pixel (scale 1).
#include <cstdint>
#include <vector>

#include "Classes/UI/OrientationSupport.h"

class VexelViewBase
{
public:
    VexelViewBase() = default;
    VexelViewBase(double width, double height) : boundsWidth(width), boundsHeight(height) {}
    virtual ~VexelViewBase();
    VexelViewBase(const VexelViewBase&) = delete;
    VexelViewBase& operator=(const VexelViewBase&) = delete;

    // Does not take ownership; a view has at most one superview.
    void addSubview(VexelViewBase* view);
    void removeFromSuperview();
    void bringSubviewToFront(VexelViewBase* view);
    virtual void layoutSubviews();

    VexelViewBase* superview = nullptr;
    std::vector<VexelViewBase*> subviews;
    double boundsWidth = 0;
    double boundsHeight = 0;
    double contentScaleFactor = 1;
    AffineTransform transform;
    uint32_t autoresizingMask = 0;
};

enum class LayerClass
{
    None,
    EAGLLayer,
    MetalLayer,
};

class VexelRenderingView : public VexelViewBase
{
public:
    using VexelViewBase::VexelViewBase;
    // Chooses the layer kind of every rendering view for the API: 2, 3 GL layers, 4 Metal layers,
    // anything else none. Run once after the API is selected, before any view exists.
    static void InitializeForAPI(int32_t api);
    static LayerClass layerClass();
};

class VexelView : public VexelRenderingView
{
public:
    // Sized to the main screen with its scale.
    static VexelView* initFromMainScreen();
    VexelView(double width, double height, double scale);

    void onUpdateSurfaceSize(double width, double height);
    void layoutSubviews() override;
    void willRotateToOrientation(int64_t to, int64_t from);
    void didRotate();
    // The main surface is rebuilt when the layout changed or the engine wants other parameters.
    void recreateGLESSurfaceIfNeeded();
    void recreateGLESSurface();
    int32_t contentOrientation() const { return m_CurOrientation; }
    bool needsRecreate() const { return m_RecreateView; }

    // Touches reach the touch input, which this build does not have yet.
    void touchesBegan() {}
    void touchesMoved() {}
    void touchesEnded() {}
    void touchesCancelled() {}

private:
    double m_SurfaceWidth = 0;
    double m_SurfaceHeight = 0;
    int32_t m_CurOrientation = 0;
    bool m_RecreateView = false;
};
