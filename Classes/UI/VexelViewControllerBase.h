#pragma once
// The root view controllers: one auto-rotating controller whose orientations come from the engine,
// and four fixed to one orientation each. The host's device is a landscape device that never rotates,
// so the rotation handlers are kept and called but never turn the picture.
#include <cstdint>

class VexelViewBase;

// The kit's view controller as far as the layer uses it.
class VexelViewController
{
public:
    virtual ~VexelViewController() = default;
    virtual uint32_t supportedInterfaceOrientations() const { return 30; }
    virtual int64_t interfaceOrientation() const;
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    VexelViewBase* view = nullptr;
    bool wantsFullScreenLayout = false;
};

class VexelViewControllerBase : public VexelViewController
{
public:
    VexelViewControllerBase();
    bool shouldAutorotate() const { return true; }
    bool prefersStatusBarHidden() const;
    int32_t preferredStatusBarStyle() const;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;
    void viewDidDisappear() override;
    // The installed rotation handling of the newer kit: the size transition with a target transform.
    void viewWillTransitionToSize(double width, double height, const struct AffineTransform* targetTransform);
};

class VexelDefaultViewController : public VexelViewControllerBase
{
public:
    uint32_t supportedInterfaceOrientations() const override;
};

// Fixed to one interface orientation (1 to 4).
class VexelFixedOrientationViewController : public VexelViewControllerBase
{
public:
    explicit VexelFixedOrientationViewController(int64_t orientation) : m_Orientation(orientation) {}
    uint32_t supportedInterfaceOrientations() const override { return 1u << m_Orientation; }
    int64_t interfaceOrientation() const override { return m_Orientation; }
    void viewWillAppear() override;

private:
    int64_t m_Orientation;
};

// The four fixed controllers by name.
class VexelPortraitOnlyViewController : public VexelFixedOrientationViewController
{
public:
    VexelPortraitOnlyViewController() : VexelFixedOrientationViewController(1) {}
};
class VexelPortraitUpsideDownOnlyViewController : public VexelFixedOrientationViewController
{
public:
    VexelPortraitUpsideDownOnlyViewController() : VexelFixedOrientationViewController(2) {}
};
class VexelLandscapeRightOnlyViewController : public VexelFixedOrientationViewController
{
public:
    VexelLandscapeRightOnlyViewController() : VexelFixedOrientationViewController(3) {}
};
class VexelLandscapeLeftOnlyViewController : public VexelFixedOrientationViewController
{
public:
    VexelLandscapeLeftOnlyViewController() : VexelFixedOrientationViewController(4) {}
};

// Posts a view-controller notification on the host's notification centre with the root controller.
void PostAppNotification(const char* name);
