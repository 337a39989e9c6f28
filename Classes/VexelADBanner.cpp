/*
 * Wraps the ad framework's banner and interstitial and passes their delegate callbacks to the
 * player as pauses, resumes and notifications. Banner calls that change the layout, the visibility
 * or the orientation end in one layout routine, which works from the stored layout code, user
 * position and showing flag. The interstitial goes through load, show and unload, and is replaced
 * after it unloads, finishes or fails. Both register view-controller listeners that capture the
 * raw object, so the registration has to be dropped before the object goes.
 */
#include "Classes/VexelADBanner.h"

#include <algorithm>

#include "Classes/LifecycleListeners.h"
#include "Classes/PlatformLayer.h"
#include "Classes/TouchInput.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Used when a load succeeds, to restart the backoff. The initial m_RetryDelay in the class is the
// same 1.0, so change the two together.
constexpr double kFirstRetrySeconds = 1.0;
constexpr double kLongestRetrySeconds = 60.0;
} // namespace

// Both callers here test the result for null before they make a view or an ad.
AdKit* LookupAdKit()
{
    return static_cast<AdKit*>(HostLookupFramework(kAdFrameworkName));
}

// Banner

VexelADBanner::VexelADBanner(VexelViewBase* parent, int32_t layout, int32_t adType)
{
    // Stored before the early returns below; those leave m_View null and no listener registered, a
    // state the other methods test for.
    m_BannerLayout = layout;
    AdKit* kit = LookupAdKit();
    if (kit == nullptr || parent == nullptr)
        return;
    m_View = kit->createBannerView(adType);
    if (m_View == nullptr)
        return;
    ViewControllerListener listener;
    listener.interfaceWillChangeOrientation = [this](void*) { interfaceWillChangeOrientation(); };
    listener.interfaceDidChangeOrientation = [this](void*) { interfaceDidChangeOrientation(); };
    m_ListenerRegistration = RegisterViewControllerListener(listener);
    m_View->contentScaleFactor = 1;
    m_View->boundsWidth = parent->boundsWidth;
    m_View->boundsHeight = parent->boundsHeight;
    m_View->autoresizingMask = 18;
    m_View->delegate = this;
    // layoutBannerImpl returns at once without a superview, so the view is added before it is
    // called. That first layout puts the banner off screen, since m_ShowingBanner starts false.
    parent->addSubview(m_View.get());
    layoutBannerImpl();
    IOSPlayerSetViewTouchProcessing(m_View.get(), 1);
}

VexelADBanner::~VexelADBanner()
{
    // The listener captured this, so it goes first. The delegate is cleared further down because
    // the view outlives this object until the deferred removal.
    UnregisterViewControllerListener(m_ListenerRegistration);
    if (m_View == nullptr)
        return;
    IOSPlayerDropViewTouchProcessing(m_View.get());
    m_View->delegate = nullptr;
    // The deferred removal keeps the view alive until it has run.
    std::shared_ptr<AdBannerView> view = std::move(m_View);
    HostPerformDeferred([view]() { view->removeFromSuperview(); });
}

// Returns a centre, not a left edge. In a parent 768 wide, a 300 wide medium rectangle with layout
// 5 (horizontal bits 1) gets 768 - 150 = 618. Other ad types are centred whatever the code, even
// with -1.
float VexelADBanner::layoutXImpl(const VexelViewBase* parent) const
{
    double w = 0, h = 0;
    m_View->sizeThatFits(parent->boundsWidth, parent->boundsHeight, w, h);
    const double W = parent->boundsWidth;
    const int32_t t = m_View->adType;
    double x = W / 2;
    if (m_BannerLayout == -1)
        x = t == 1 ? m_UserLayoutX : W / 2;
    else if (t == 1)
    {
        switch ((m_BannerLayout >> 2) & 3)
        {
        case 0:
            x = w / 2;
            break;
        case 1:
            x = W - w / 2;
            break;
        case 2:
            x = W / 2;
            break;
        default:
            x = m_UserLayoutX;
            break;
        }
    }
    return (float)x;
}

float VexelADBanner::layoutYImpl(const VexelViewBase* parent) const
{
    double w = 0, h = 0;
    m_View->sizeThatFits(parent->boundsWidth, parent->boundsHeight, w, h);
    const double H = parent->boundsHeight;
    // Tested before the layout code, so a banner not showing is parked below the parent even with
    // a user position: its centre at H + h puts its top edge h / 2 past the bottom.
    if (!m_ShowingBanner)
        return (float)(H + h);
    if (m_BannerLayout == -1)
        return (float)m_UserLayoutY;
    // A plain banner uses one bit only, so layout 2 means the top for it (2 & 1 = 0) but the
    // middle for a medium rectangle.
    const int32_t place = m_View->adType == 1 ? (m_BannerLayout & 3) : (m_BannerLayout & 1);
    switch (place)
    {
    case 0:
        return (float)(h / 2);
    case 1:
        return (float)(H - h / 2);
    case 2:
        return (float)(H / 2);
    default:
        return (float)m_UserLayoutY;
    }
}

// Position and size both derive from the parent's current bounds, so this can be repeated after
// any change. Both helpers dereference m_View, which is why the null test comes first.
void VexelADBanner::layoutBannerImpl()
{
    if (m_View == nullptr || m_View->superview == nullptr)
        return;
    VexelViewBase* parent = m_View->superview;
    m_View->centerX = layoutXImpl(parent);
    m_View->centerY = layoutYImpl(parent);
    double w = 0, h = 0;
    m_View->sizeThatFits(parent->boundsWidth, parent->boundsHeight, w, h);
    m_View->boundsWidth = w;
    m_View->boundsHeight = h;
    parent->layoutSubviews();
}

void VexelADBanner::layoutBanner(int32_t layout)
{
    m_BannerLayout = layout;
    layoutBannerImpl();
}

void VexelADBanner::positionForUserLayout(double x, double y)
{
    m_UserLayoutX = x;
    m_UserLayoutY = y;
    layoutBannerImpl();
}

void VexelADBanner::showBanner(bool show)
{
    if (m_View == nullptr)
        return;
    // Cleared for show == false too: hiding is done by moving the banner off screen, while the
    // hidden flag serves rotation.
    m_View->hidden = false;
    m_ShowingBanner = show;
    layoutBannerImpl();
}

void VexelADBanner::interfaceWillChangeOrientation()
{
    if (m_View != nullptr)
        m_View->hidden = true;
}

void VexelADBanner::interfaceDidChangeOrientation()
{
    if (m_View == nullptr)
        return;
    if (m_ShowingBanner)
        m_View->hidden = false;
    // Runs for a banner that isn't showing as well, since its off-screen place depends on the
    // parent's new height.
    layoutBannerImpl();
}

bool VexelADBanner::bannerViewActionShouldBegin(bool willLeaveApplication)
{
    // Inside the application the ad covers the game, so the player pauses until
    // bannerViewActionDidFinish resumes it.
    if (!willLeaveApplication)
        IOSPlayerSetPaused(true);
    return true;
}

void VexelADBanner::bannerViewActionDidFinish()
{
    IOSPlayerSetPaused(false);
    IOSPlayerNotifyBannerClicked();
}

void VexelADBanner::bannerViewDidLoadAd()
{
    IOSPlayerNotifyBannerLoaded();
}

void VexelADBanner::bannerViewDidFailToReceiveAd(const std::string& error)
{
    PrintToConsole("ADBannerView error: %s\n", error.c_str());
    // Dropped before the notification, so a showBanner(true) made while it is handled is kept by
    // the layout that follows.
    m_ShowingBanner = false;
    IOSPlayerNotifyBannerFailed();
    layoutBannerImpl();
}

// Interstitial

std::shared_ptr<VexelInterstitialAd> VexelInterstitialAd::Create(void* presentController, bool autoReload)
{
    std::shared_ptr<VexelInterstitialAd> ad(new VexelInterstitialAd(presentController, autoReload));
    // Loading waits until a shared_ptr owns the object, because the failure callback calls
    // shared_from_this.
    ad->loadAD();
    return ad;
}

VexelInterstitialAd::VexelInterstitialAd(void* presentController, bool autoReload)
    : m_PresentController(presentController), m_AutoReload(autoReload)
{
}

VexelInterstitialAd::~VexelInterstitialAd()
{
    unregisterListener();
    unloadAD();
}

void VexelInterstitialAd::loadAD()
{
    AdKit* kit = LookupAdKit();
    if (kit == nullptr)
        return;
    m_Interstitial = kit->createInterstitial();
    if (m_Interstitial != nullptr)
        m_Interstitial->delegate = this;
}

void VexelInterstitialAd::unloadAD()
{
    // Another holder could keep the ad alive after the reset, so it must not keep a pointer to
    // this wrapper.
    if (m_Interstitial != nullptr)
        m_Interstitial->delegate = nullptr;
    m_Interstitial.reset();
}

// Drops the spent ad in either case; without auto reload the wrapper stays empty until reloadAD,
// which ignores that flag.
void VexelInterstitialAd::handleReloadAD()
{
    unloadAD();
    if (m_AutoReload)
        loadAD();
}

void VexelInterstitialAd::reloadAD()
{
    unloadAD();
    loadAD();
}

void VexelInterstitialAd::unregisterListener()
{
    UnregisterViewControllerListener(m_ListenerRegistration);
    m_ListenerRegistration = 0;
}

void VexelInterstitialAd::show()
{
    if (m_Interstitial == nullptr)
        return;
    // A repeated show replaces the earlier registration instead of adding a second one.
    unregisterListener();
    ViewControllerListener listener;
    // The listener goes with the wrapper's destructor, so the wrapper outlives its callbacks.
    listener.viewDidDisappear = [this](void*) { viewDidDisappear(); };
    listener.viewWillAppear = [this](void*) { viewWillAppear(); };
    m_ListenerRegistration = RegisterViewControllerListener(listener);
    // Set before presenting, so a finish callback that comes during the call is not ignored.
    m_DidShowAd = true;
    m_Interstitial->presentFromViewController(m_PresentController);
}

void VexelInterstitialAd::viewDidDisappear()
{
    IOSPlayerSetPaused(true);
}

void VexelInterstitialAd::viewWillAppear()
{
    IOSPlayerSetPaused(false);
    unregisterListener();
}

bool VexelInterstitialAd::interstitialAdActionShouldBegin(bool)
{
    return true;
}

void VexelInterstitialAd::interstitialAdDidFail(const std::string& error)
{
    PrintToConsole("ADInterstitialAd error: %s\n", error.c_str());
    // A service that keeps failing would spin the main thread if the reload ran at once: it waits,
    // twice as long after every failure in a row.
    unloadAD();
    // A failure while a retry waits neither queues another nor doubles the delay.
    if (m_RetryPending)
        return;
    m_RetryPending = true;
    const double delay = m_RetryDelay;
    // The current wait was read first, so failures in a row wait 1, 2, 4, 8, 16, 32, then 60
    // seconds.
    m_RetryDelay = std::min(m_RetryDelay * 2, kLongestRetrySeconds);
    std::shared_ptr<VexelInterstitialAd> self = shared_from_this();
    HostPerformAfterDelay(delay,
                          [self]()
                          {
                              // Cleared before reloading, so a failure of this very load can
                              // schedule the next retry.
                              self->m_RetryPending = false;
                              self->reloadAD();
                          });
}

void VexelInterstitialAd::interstitialAdDidLoad()
{
    m_RetryDelay = kFirstRetrySeconds;
    IOSPlayerNotifyInterstitialLoaded();
}

void VexelInterstitialAd::interstitialAdDidUnload()
{
    handleReloadAD();
}

void VexelInterstitialAd::interstitialAdActionDidFinish()
{
    if (!m_DidShowAd)
        return;
    // Clearing the flag lets one show cause one reload here. The reload is deferred so that the ad
    // isn't released inside its own callback, and self keeps the wrapper alive until then.
    m_DidShowAd = false;
    std::shared_ptr<VexelInterstitialAd> self = shared_from_this();
    HostPerformDeferred([self]() { self->handleReloadAD(); });
}
