// The ad banner and interstitial wrappers: nothing without the ad framework, and with the test kit
// the layouts, the pauses around actions, the pending events and the reload waits.
#include <gtest/gtest.h>

#include "Classes/LifecycleListeners.h"
#include "Classes/PlatformLayer.h"
#include "Classes/VexelADBanner.h"
#include "Platform/Host/Host.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"

using PlayerLoopTests::PlayerLoopFixture;
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestAdKit.h"

namespace
{
// The pause needs the player's managers.
class AdWrapperTest : public PlayerLoopFixture
{
protected:
    // Deferred calls, the pause and the pending ad events are shared by the process. The base
    // fixture comes first because changing the pause needs its managers; then leftovers are
    // discarded or dispatched, so each test starts unpaused with nothing waiting.
    void SetUp() override
    {
        PlayerLoopFixture::SetUp();
        HostDiscardDeferredCalls();
        IOSPlayerSetPaused(false);
        IOSPlayerDispatchPendingEvents();
    }
    void TearDown() override
    {
        // Discarded, not run, so a reload or a view removal still waiting cannot act after the
        // test. The pause is lifted while the managers still exist.
        HostDiscardDeferredCalls();
        IOSPlayerSetPaused(false);
        IOSPlayerDispatchPendingEvents();
        PlayerLoopFixture::TearDown();
    }
};

// The reload waits run on the host's virtual clock.
class AdRetryTest : public ::testing::Test
{
protected:
    // Clears calls left by other tests, which would otherwise run when the virtual clock moves and
    // upset the count of interstitials made.
    void SetUp() override { HostDiscardDeferredCalls(); }
    void TearDown() override { HostDiscardDeferredCalls(); }
};

// Stands for the view controller's own posts. The wrappers listen by name, so no object is passed.
void PostViewEvent(const char* name)
{
    HostPostNotification(name, nullptr);
}
} // namespace

TEST_F(AdWrapperTest, WithoutTheFrameworkNothingShowsOrIsRaised)
{
    // Precondition of the test: without a TestAdKit alive, the framework lookup finds nothing.
    ASSERT_EQ(nullptr, LookupAdKit());
    // Declared outside the inner block so that it outlives the banner, which holds a pointer to
    // it.
    VexelViewBase parent(320, 480);
    {
        VexelADBanner banner(&parent, 1);
        EXPECT_EQ(nullptr, banner.view());
        banner.showBanner(true);
        banner.layoutBanner(9);
        EXPECT_FALSE(banner.adVisible());
        EXPECT_TRUE(parent.subviews.empty());
        std::shared_ptr<VexelInterstitialAd> ad = VexelInterstitialAd::Create(nullptr, true);
        EXPECT_EQ(nullptr, ad->interstitial());
        ad->show();
        ad->reloadAD();
        EXPECT_EQ(nullptr, ad->interstitial());
    }
    // Checked after both wrappers are gone, so neither their calls nor their destructors may have
    // left deferred work.
    EXPECT_EQ(0, HostPendingDeferredCalls());
    EXPECT_FALSE(IOSPlayerIsPaused());
    const PendingAdEvents events = IOSPlayerPeekPendingAdEvents();
    EXPECT_FALSE(events.bannerClicked || events.bannerLoaded || events.bannerFailed ||
                 events.interstitialLoaded);
}

TEST_F(AdWrapperTest, BannerLayouts)
{
    // The ad framework can be found while this object lives, so it is made before the banners.
    TestAdKit kit;
    VexelViewBase parent(320, 480);
    const struct
    {
        // For type 1 the low two bits place the banner vertically (0 top, 1 bottom, 2 middle, 3
        // user) and the next two horizontally (0 left, 1 right, 2 middle, 3 user). Layout 9 is 8 +
        // 1: middle and bottom, so x is 160 and y is 480 - 125 = 355. Type 0 spans the width, so x
        // stays 160, and layouts 0 to 3 use just the lowest bit, top or bottom. Layout -1 takes
        // the user position, of which type 0 uses y alone.
        int32_t layout, type;
        bool showing;
        // Expected centre. A hidden banner lies one full banner height below the parent's bottom
        // edge: 480 + 50 = 530 for type 0 and 480 + 250 = 730 for type 1.
        float x, y;
    } cases[] = {
        {1, 0, true, 160, 455}, {1, 0, false, 160, 530}, {0, 0, true, 160, 25},   {2, 0, true, 160, 25},
        {3, 0, true, 160, 455}, {9, 1, true, 160, 355},  {9, 1, false, 160, 730}, {0, 1, true, 150, 125},
        {4, 1, true, 170, 125}, {2, 1, true, 150, 240},  {15, 1, true, 77, 88},   {-1, 1, true, 77, 88},
        {-1, 0, true, 160, 88}, {12, 1, true, 77, 125},  {3, 1, true, 150, 88},
    };
    for (const auto& c : cases)
    {
        VexelADBanner banner(&parent, c.layout, c.type);
        ASSERT_NE(nullptr, banner.view());
        EXPECT_EQ(&parent, banner.view()->superview);
        // Given before showing, so the layouts with a user part can pick up 77 or 88; the others
        // must ignore both numbers.
        banner.positionForUserLayout(77, 88);
        banner.showBanner(c.showing);
        EXPECT_EQ(c.x, (float)banner.view()->centerX) << c.layout << " " << c.type;
        EXPECT_EQ(c.y, (float)banner.view()->centerY) << c.layout << " " << c.type;
        EXPECT_EQ(c.type == 1 ? 300 : 320, banner.view()->boundsWidth);
        EXPECT_EQ(c.showing, banner.adVisible());
    }
    // Each banner's removal is deferred and holds the view until it runs.
    EXPECT_EQ(15u, parent.subviews.size());
    // One deferred removal for each row of the table, so adding a row changes this count and the
    // one above.
    EXPECT_EQ(15, HostDrainDeferredCalls());
    EXPECT_TRUE(parent.subviews.empty());
}

TEST_F(AdWrapperTest, BannerActionsEventsAndFailures)
{
    TestAdKit kit;
    VexelViewBase parent(320, 480);
    VexelADBanner banner(&parent, 1);
    banner.showBanner(true);
    AdBannerView* view = banner.view();
    ASSERT_NE(nullptr, view);
    // The banner is the view's delegate, so the calls below reach it the way the framework's
    // would.
    EXPECT_EQ(&banner, view->delegate);

    // An action leaving the application does not pause; one staying in it does, until it finishes.
    EXPECT_TRUE(view->delegate->bannerViewActionShouldBegin(true));
    EXPECT_FALSE(IOSPlayerIsPaused());
    EXPECT_TRUE(view->delegate->bannerViewActionShouldBegin(false));
    EXPECT_TRUE(IOSPlayerIsPaused());
    view->delegate->bannerViewActionDidFinish();
    EXPECT_FALSE(IOSPlayerIsPaused());
    // Peeking leaves the flags set, so they gather here until the dispatch below clears them.
    EXPECT_TRUE(IOSPlayerPeekPendingAdEvents().bannerClicked);

    view->delegate->bannerViewDidLoadAd();
    EXPECT_TRUE(IOSPlayerPeekPendingAdEvents().bannerLoaded);

    LogCapture log;
    view->delegate->bannerViewDidFailToReceiveAd("no fill");
    EXPECT_TRUE(log.Contains("ADBannerView error: no fill\n"));
    EXPECT_TRUE(IOSPlayerPeekPendingAdEvents().bannerFailed);
    // A failed load hides the banner although nobody asked for it, which is why it is shown again
    // before the orientation check.
    EXPECT_FALSE(banner.adVisible());
    EXPECT_EQ(530.0, view->centerY) << "below the parent again";
    IOSPlayerDispatchPendingEvents();
    const PendingAdEvents events = IOSPlayerPeekPendingAdEvents();
    EXPECT_FALSE(events.bannerClicked || events.bannerLoaded || events.bannerFailed);

    // The orientation change hides the banner and shows it again when it was showing.
    banner.showBanner(true);
    // Sent as a pair: the first post hides the view, and the second places it afresh at 480 - 25 =
    // 455.
    PostViewEvent("kVexelInterfaceWillChangeOrientation");
    EXPECT_TRUE(view->hidden);
    PostViewEvent("kVexelInterfaceDidChangeOrientation");
    EXPECT_FALSE(view->hidden);
    EXPECT_EQ(455.0, view->centerY);
}

TEST_F(AdWrapperTest, InterstitialShowPausesUntilTheGameViewComesBackAndReloads)
{
    TestAdKit kit;
    int controller = 0;
    std::shared_ptr<VexelInterstitialAd> ad = VexelInterstitialAd::Create(&controller, false);
    ASSERT_NE(nullptr, ad->interstitial());
    // The kit keeps its interstitials after the wrapper lets go of them, which is what allows
    // first to be read once the wrapper is gone.
    TestAdInterstitial* first = kit.lastInterstitial();
    EXPECT_EQ(ad.get(), first->delegate);
    first->delegate->interstitialAdDidLoad();
    EXPECT_TRUE(IOSPlayerPeekPendingAdEvents().interstitialLoaded);
    EXPECT_TRUE(first->delegate->interstitialAdActionShouldBegin(true));

    ad->show();
    EXPECT_TRUE(first->presented);
    EXPECT_EQ(&controller, first->presentedFrom);
    // The pause is tied to the game view's own events, so the test posts them itself after show().
    PostViewEvent("kVexelViewDidDisappear");
    EXPECT_TRUE(IOSPlayerIsPaused());
    PostViewEvent("kVexelViewWillAppear");
    EXPECT_FALSE(IOSPlayerIsPaused());
    // The listener went with the first appearance.
    PostViewEvent("kVexelViewDidDisappear");
    EXPECT_FALSE(IOSPlayerIsPaused());

    // The finished action reloads later, holding the wrapper; without auto-reload it only unloads.
    first->delegate->interstitialAdActionDidFinish();
    EXPECT_EQ(1, HostPendingDeferredCalls());
    // Lets the test see when the wrapper dies without keeping it alive.
    std::weak_ptr<VexelInterstitialAd> weak = ad;
    ad.reset();
    EXPECT_FALSE(weak.expired()) << "the deferred reload holds its own reference";
    HostDrainDeferredCalls();
    // Running the deferred call releases the last reference, so the wrapper is destroyed here.
    EXPECT_TRUE(weak.expired());
    // Cleared on unloading, so the interstitial cannot call back into a destroyed wrapper.
    EXPECT_EQ(nullptr, first->delegate);
    EXPECT_EQ(1u, kit.interstitials.size());

    // With auto-reload an unloaded ad is made again.
    std::shared_ptr<VexelInterstitialAd> autoAd = VexelInterstitialAd::Create(nullptr, true);
    kit.lastInterstitial()->delegate->interstitialAdDidUnload();
    // One from the first wrapper, one from this Create and one made by the unload. That last one
    // appears at once, with no deferred call to drain.
    EXPECT_EQ(3u, kit.interstitials.size());
    EXPECT_EQ(autoAd.get(), kit.lastInterstitial()->delegate);
    // A second finish without a show does nothing.
    kit.lastInterstitial()->delegate->interstitialAdActionDidFinish();
    EXPECT_EQ(0, HostPendingDeferredCalls());
}

TEST_F(AdRetryTest, AFailingInterstitialReloadsAfterGrowingWaits)
{
    // Switched on before the first failure, so that its wait is already measured on this clock.
    HostUseVirtualClock();
    TestAdKit kit;
    LogCapture log;
    std::shared_ptr<VexelInterstitialAd> ad = VexelInterstitialAd::Create(nullptr, false);
    // Each wait doubles the last up to a limit of 60 seconds: after 32 comes 60, not 64, and it
    // stays there.
    const double waits[] = {1, 2, 4, 8, 16, 32, 60, 60};
    // Begins at 1 for the interstitial that Create makes.
    size_t made = 1;
    for (double wait : waits)
    {
        ASSERT_NE(nullptr, kit.lastInterstitial()->delegate);
        kit.lastInterstitial()->delegate->interstitialAdDidFail("service down");
        EXPECT_EQ(nullptr, ad->interstitial()) << "nothing loads before the wait";
        // Stops one millisecond short of the wait: for 1 second that is 999000000 ns, and the
        // 1000000 ns below complete it. This pins the delay from both sides.
        HostAdvanceVirtualClock((uint64_t)(wait * 1e9) - 1000000);
        HostDrainDeferredCalls();
        EXPECT_EQ(made, kit.interstitials.size()) << wait;
        HostAdvanceVirtualClock(1000000);
        HostDrainDeferredCalls();
        ++made;
        EXPECT_EQ(made, kit.interstitials.size())
            << "reloaded after " << wait << " s, even without auto-reload";
    }
    EXPECT_EQ(8u, CountOccurrences(log.Text(), "ADInterstitialAd error: service down\n"));
    // A load starts the waits again from 1 s.
    kit.lastInterstitial()->delegate->interstitialAdDidLoad();
    kit.lastInterstitial()->delegate->interstitialAdDidFail("again");
    HostAdvanceVirtualClock(1000000000);
    HostDrainDeferredCalls();
    EXPECT_EQ(made + 1, kit.interstitials.size());
    // Holds the wait for the next failure: the one just used was 1 second, so it has already
    // doubled.
    EXPECT_EQ(2.0, ad->retryDelaySeconds());
}
