/*
 * Works out which orientations the interface may take and carries a size transition through the
 * keyboard, the app controller and the view. Orientation sets are bit masks in which bit n stands
 * for orientation n, so the base class's 30 allows 1 to 4. The appearance callbacks only post
 * notifications, with the root controller as their object.
 */
#include "Classes/UI/VexelViewControllerBase.h"

#include "Classes/KeyboardDelegate.h"

#include "Classes/PlatformLayer.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/VexelView.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"

int64_t VexelViewController::interfaceOrientation() const
{
    // The device is a landscape device: the interface shows the engine's current orientation when it
    // allows it, else landscape.
    const int32_t requested = IOSPlayerGetRequestedOrientation();
    // The range is tested before the shift, so the shift count stays valid. With a mask of 24
    // (orientations 3 and 4), a request for 3 tests bit 8 and is returned, while a request for 1
    // tests bit 2 and falls through to the loop, which gives 3.
    if (requested >= 1 && requested <= 4 && (supportedInterfaceOrientations() & (1u << requested)) != 0)
        return requested;
    for (int64_t orientation : {3, 4, 1, 2})
    {
        if ((supportedInterfaceOrientations() & (1u << orientation)) != 0)
            return orientation;
    }
    // Reached only when the mask allows none of the four.
    return 3;
}

VexelViewControllerBase::VexelViewControllerBase() {}

// No Info.plist exists: the status bar is hidden and of the default style.
bool VexelViewControllerBase::prefersStatusBarHidden() const
{
    return true;
}

int32_t VexelViewControllerBase::preferredStatusBarStyle() const
{
    return 0;
}

void VexelViewControllerBase::viewWillAppear()
{
    PostAppNotification("kVexelViewWillAppear");
}

void VexelViewControllerBase::viewDidAppear()
{
    PostAppNotification("kVexelViewDidAppear");
}

void VexelViewControllerBase::viewWillDisappear()
{
    PostAppNotification("kVexelViewWillDisappear");
}

void VexelViewControllerBase::viewDidDisappear()
{
    PostAppNotification("kVexelViewDidDisappear");
}

void VexelViewControllerBase::viewWillTransitionToSize(double, double, const AffineTransform* targetTransform)
{
    const int32_t current = OrientationFromInterface(interfaceOrientation());
    // Stands in for a missing transform; it is all zeros, not the identity.
    const AffineTransform zero = {0, 0, 0, 0, 0, 0};
    const int32_t next = OrientationAfterTransform(current, targetTransform != nullptr ? *targetTransform : zero);
    // A target that is not allowed ends the transition before the keyboard or the app hears of it.
    if ((supportedInterfaceOrientations() & (1u << OrientationToInterface(next))) == 0)
        return;
    VexelAppController* app = VexelAppController::Shared();
    if (app == nullptr)
        return;
    // Both early returns lie above this call, so each start is matched by the finish below. The
    // view is laid out between the app's will-change and did-change calls.
    KeyboardDelegate::StartReorientation();
    app->interfaceWillChangeOrientationTo(OrientationToInterface(next));
    if (view != nullptr)
        view->layoutSubviews();
    app->interfaceDidChangeOrientationFrom(OrientationToInterface(current));
    KeyboardDelegate::FinishReorientation();
}

uint32_t VexelDefaultViewController::supportedInterfaceOrientations() const
{
    if (!IOSPlayerIsAutoRotation())
        ErrorString("Assertion failed: VexelDefaultViewController should be used only if vexel is set to autorotate");
    // With only 3 and 4 allowed the mask is 8 + 16 = 24. With none allowed it is 0, and
    // interfaceOrientation then answers 3.
    uint32_t mask = 0;
    for (int32_t orientation = 1; orientation <= 4; ++orientation)
    {
        if (IOSPlayerIsOrientationAllowed(orientation))
            mask |= 1u << orientation;
    }
    return mask;
}

void VexelFixedOrientationViewController::viewWillAppear()
{
    // The app takes on the fixed orientation before the base class posts the notification.
    if (VexelAppController* app = VexelAppController::Shared())
        app->updateAppOrientation(m_Orientation);
    VexelViewControllerBase::viewWillAppear();
}

void PostAppNotification(const char* name)
{
    VexelAppController* app = VexelAppController::Shared();
    HostPostNotification(name, app != nullptr ? app->rootViewController() : nullptr);
}
