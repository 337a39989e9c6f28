// The delegate's view handling: the interface at launch, the game view, the root controllers and the
// orientation requests of the engine.
#include "Classes/KeyboardDelegate.h"
#include "Classes/PlatformLayer.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/SplashScreen.h"
#include "Classes/UI/VexelView.h"
#include "Classes/UI/VexelViewControllerBase.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/VexelAppController.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"

// Builds the game's view hierarchy and keeps it in step with the orientation the engine asks for.
// createUI picks a root controller, hands it the game view as root view and covers the window with
// the splash; showGameUI later swaps the splash for the game view. Afterwards
// checkOrientationRequest compares the engine's request with the current state and switches
// controllers where needed. Controllers are cached in m_ViewControllerForOrientation, slot 0 for
// autorotation and slots 1 to 4 for the fixed interface orientations, and m_RootController points
// at one of them. m_CurOrientation is 0 until the first controller supplies a value.
void VexelAppController::updateAppOrientation(int64_t orientation)
{
    m_CurOrientation = orientation;
    if (m_VexelView != nullptr)
    {
        m_VexelView->willRotateToOrientation(orientation, 0);
        m_VexelView->didRotate();
    }
}

VexelView* VexelAppController::createVexelView()
{
    // The member owns the view and callers get a plain pointer. A second call destroys the
    // previous view, so pointers to it must be replaced.
    m_OwnedVexelView.reset(VexelView::initFromMainScreen());
    return m_OwnedVexelView.get();
}

VexelViewController* VexelAppController::createAutorotatingVexelViewController()
{
    return new VexelDefaultViewController();
}

VexelViewController* VexelAppController::createVexelViewControllerForOrientation(int64_t orientation)
{
    // These are interface orientations, not the engine's own numbering, and the caller takes
    // ownership of the new controller.
    switch (orientation)
    {
    case 1:
        return new VexelPortraitOnlyViewController();
    case 2:
        return new VexelPortraitUpsideDownOnlyViewController();
    case 3:
        return new VexelLandscapeRightOnlyViewController();
    case 4:
        return new VexelLandscapeLeftOnlyViewController();
    default:
        ErrorString("Assertion failed: bad UIInterfaceOrientation provided");
        return nullptr;
    }
}

VexelViewController* VexelAppController::createRootViewControllerForOrientation(int64_t orientation)
{
    // Guards the array index below. 0 is refused too, because that slot belongs to the
    // autorotating controller.
    if (orientation < 1 || orientation > 4)
    {
        ErrorString("Assertion failed: Bad UIInterfaceOrientation provided");
        return nullptr;
    }
    // Created on first use and then reused, so the same orientation gives the same pointer and
    // controllers can be compared by address.
    if (m_ViewControllerForOrientation[orientation] == nullptr)
        m_ViewControllerForOrientation[orientation].reset(createVexelViewControllerForOrientation(orientation));
    return m_ViewControllerForOrientation[orientation].get();
}

VexelViewController* VexelAppController::createRootViewController()
{
    VexelViewController* controller = nullptr;
    if (IOSPlayerIsAutoRotation())
    {
        if (m_ViewControllerForOrientation[0] == nullptr)
            m_ViewControllerForOrientation[0].reset(createAutorotatingVexelViewController());
        controller = m_ViewControllerForOrientation[0].get();
    }
    else
    {
        controller = createRootViewControllerForOrientation(OrientationToInterface(IOSPlayerGetRequestedOrientation()));
    }
    // Only the first controller sets the starting orientation; later calls leave the current one
    // alone.
    if (m_CurOrientation == 0 && controller != nullptr)
        updateAppOrientation(controller->interfaceOrientation());
    return controller;
}

void VexelAppController::willStartWithViewController(VexelViewController*)
{
    // The argument is ignored and m_RootController is read instead, so it must be assigned before
    // this call. If either is missing, m_RootView is left as it was.
    if (m_VexelView == nullptr || m_RootController == nullptr)
        return;
    m_VexelView->contentScaleFactor = GetScreenScale(GetMainHostScreen());
    m_VexelView->autoresizingMask = 18;
    m_RootView = m_VexelView;
    m_RootController->view = m_RootView;
    m_RootController->wantsFullScreenLayout = true;
}

void VexelAppController::willTransitionToViewController(VexelViewController* to, VexelViewController* from)
{
    // The one root view moves between controllers, so it is released before it is attached. If
    // both are the same controller, its view is cleared and then set again.
    if (from != nullptr)
        from->view = nullptr;
    if (to != nullptr)
        to->view = m_RootView;
}

void VexelAppController::transitionToViewController(VexelViewController* controller)
{
    if (controller == nullptr)
        return;
    willTransitionToViewController(controller, m_RootController);
    // Staying on the same controller skips the disappear calls, but the appear calls and the
    // layout below still run.
    if (m_RootController != nullptr && m_RootController != controller)
    {
        m_RootController->viewWillDisappear();
        m_RootController->viewDidDisappear();
    }
    m_RootController = controller;
    controller->viewWillAppear();
    controller->viewDidAppear();
    if (m_RootView != nullptr)
        m_RootView->layoutSubviews();
}

void VexelAppController::interfaceWillChangeOrientationTo(int64_t orientation)
{
    const int64_t old = m_CurOrientation;
    // Stored before the view is told, so the view gets the new value and the old one as separate
    // arguments.
    m_CurOrientation = orientation;
    if (m_VexelView != nullptr)
        m_VexelView->willRotateToOrientation(orientation, old);
}

void VexelAppController::interfaceDidChangeOrientationFrom(int64_t)
{
    if (m_VexelView != nullptr)
        m_VexelView->didRotate();
}

VexelViewBase* VexelAppController::createSnapshotView()
{
    // Without a root view the result is null, and applicationWillResignActive then adds no
    // snapshot. Otherwise the caller owns the view.
    if (m_RootView == nullptr)
        return nullptr;
    // The picture itself stays in the window's last presented frame; the view only covers the root view.
    return new VexelViewBase(m_RootView->boundsWidth, m_RootView->boundsHeight);
}

namespace
{
// The splash over the window until the first frame, with the indicator when the settings ask for one.
void ShowLaunchSplash(VexelViewBase* window, int32_t orientation)
{
    int width = 0, height = 0;
    HostGetWindowSize(width, height);
    SplashDevice device;
    device.width = width;
    device.height = height;
    device.scale = HostGetScreenScale();
    device.ios70 = GetOSVersionFlags().ios70;
    device.ios80 = GetOSVersionFlags().ios80;
    SplashOrientations supported;
    // Stays -1, with the supported orientations at their defaults, when there are no player
    // settings.
    int32_t indicatorStyle = -1;
    if (const PlayerSettings* settings = GetPlayerSettingsPtr())
    {
        // Values 0 to 3 fix a single orientation and 4 means autorotation, where the allowed flags
        // decide. For example, 2 supports landscape right alone whatever the flags say, while 4
        // with only the two portrait flags set supports both portrait orientations.
        const int32_t fixed = settings->defaultScreenOrientation;
        supported.portrait = fixed == 0 || (fixed == 4 && settings->allowedAutorotateToPortrait);
        supported.portraitUpsideDown = fixed == 1 || (fixed == 4 && settings->allowedAutorotateToPortraitUpsideDown);
        supported.landscapeRight = fixed == 2 || (fixed == 4 && settings->allowedAutorotateToLandscapeRight);
        supported.landscapeLeft = fixed == 3 || (fixed == 4 && settings->allowedAutorotateToLandscapeLeft);
        indicatorStyle = settings->iosShowActivityIndicatorOnLoading;
    }
    ShowSplashScreen(window, device, supported, orientation, GetDataFolder());
    if (SplashScreen* splash = SplashScreen::Instance())
        ShowActivityIndicator(splash, indicatorStyle);
}
} // namespace

void VexelAppController::createUI()
{
    if (m_VexelView == nullptr)
        ErrorString("Assertion failed: _vexelView should be inited at this point");
    if (m_Window == nullptr)
        ErrorString("Assertion failed: _window should be inited at this point");
    // Must come first: willStartWithViewController reads m_RootController, and the splash below
    // uses the m_CurOrientation set during this call.
    m_RootController = createRootViewController();
    willStartWithViewController(m_RootController);
    if (m_RootView == nullptr)
        ErrorString("Assertion failed: _rootView  should be inited at this point");
    if (m_RootController == nullptr)
        ErrorString("Assertion failed: _rootController should be inited at this point");
    ShowLaunchSplash(m_Window.get(), OrientationFromInterface(m_CurOrientation));
}

void VexelAppController::showGameUI()
{
    PlatformLayerFlags& flags = GetPlatformLayerFlags();
    HideActivityIndicator();
    HideSplashScreen();
    if (m_VexelView != nullptr)
        m_VexelView->recreateGLESSurface();
    if (m_Window != nullptr && m_RootView != nullptr)
    {
        m_Window->addSubview(m_RootView);
        m_Window->bringSubviewToFront(m_RootView);
    }
    if (m_RootController != nullptr)
    {
        m_RootController->viewWillAppear();
        m_RootController->viewDidAppear();
    }
    HostShowWindow();
    // From here on the lifecycle callbacks pause and resume the player instead of scheduling a
    // start, and startVexel refuses to run again.
    flags.gameUIShown = true;
    // The first frame is rendered with suppressPresent raised, and repaint follows once it is
    // lowered. A paused player skips that first render.
    StorePresentFlag(flags.suppressPresent, true);
    if (!IOSPlayerIsPaused())
        RenderMainDisplayFrame();
    StorePresentFlag(flags.suppressPresent, false);
    repaint();
}

void VexelAppController::orientInterface(int64_t orientation)
{
    // The same orientation still needs a switch when the autorotating controller is active. For
    // example, a fixed request for 3 while autorotation already shows 3 goes on and replaces slot
    // 0's controller with slot 3's. Returning here, before StartReorientation, also keeps the
    // keyboard calls paired.
    if (orientation == m_CurOrientation && m_RootController != m_ViewControllerForOrientation[0].get())
        return;
    if (GetPlatformLayerFlags().gameUIShown)
        IOSPlayerNotifyOrientationChange();
    KeyboardDelegate::StartReorientation();
    // Saved now because interfaceWillChangeOrientationTo overwrites m_CurOrientation.
    const int64_t old = m_CurOrientation;
    interfaceWillChangeOrientationTo(orientation);
    transitionToViewController(createRootViewControllerForOrientation(orientation));
    interfaceDidChangeOrientationFrom(old);
    KeyboardDelegate::FinishReorientation();
}

void VexelAppController::orientVexel(int32_t orientation)
{
    orientInterface(OrientationToInterface(orientation));
}

void VexelAppController::checkOrientationRequest()
{
    if (!IOSPlayerIsAutoRotation())
    {
        // Can be called repeatedly: orientInterface returns early once the fixed controller for
        // that orientation is in place.
        orientVexel(IOSPlayerGetRequestedOrientation());
        return;
    }
    // Autorotation was switched on while a fixed controller is the root. The autorotating one goes
    // in first, and only then is a rotation to the device's orientation attempted.
    if (m_RootController != m_ViewControllerForOrientation[0].get())
    {
        transitionToViewController(createRootViewController());
        IOSAppAttemptRotationToDeviceOrientation();
    }
}
