#pragma once
// Ad banner and interstitial wrappers over the optional ad framework. Without the framework they hold
// no view and no ad, and every operation does nothing. While an ad covers the game the player is
// paused.
#include <cstdint>
#include <memory>

#include "Classes/AdKit.h"

class VexelADBanner : public AdBannerViewDelegate
{
public:
    // Layout code -1 is the caller's centre; else bits 0-1 the vertical place (top, bottom, centre,
    // caller's y) and bits 2-3 the horizontal one (left, right, centre, caller's x; medium rectangle
    // only). Ad type 0 is a banner, 1 a medium rectangle.
    VexelADBanner(VexelViewBase* parent, int32_t layout, int32_t adType = 0);
    ~VexelADBanner() override;
    VexelADBanner(const VexelADBanner&) = delete;
    VexelADBanner& operator=(const VexelADBanner&) = delete;

    AdBannerView* view() const { return m_View.get(); }
    bool adVisible() const { return m_ShowingBanner; }
    void layoutBanner(int32_t layout);
    void positionForUserLayout(double x, double y);
    void showBanner(bool show);
    float layoutXImpl(const VexelViewBase* parent) const;
    float layoutYImpl(const VexelViewBase* parent) const;
    void layoutBannerImpl();
    void interfaceWillChangeOrientation();
    void interfaceDidChangeOrientation();

    bool bannerViewActionShouldBegin(bool willLeaveApplication) override;
    void bannerViewActionDidFinish() override;
    void bannerViewDidLoadAd() override;
    void bannerViewDidFailToReceiveAd(const std::string& error) override;

private:
    std::shared_ptr<AdBannerView> m_View;
    double m_UserLayoutX = 0, m_UserLayoutY = 0;
    int32_t m_BannerLayout = 0;
    bool m_ShowingBanner = false;
    int32_t m_ListenerRegistration = 0;
};

// Made through Create, so the deferred reload holds a reference of its own.
class VexelInterstitialAd : public AdInterstitialDelegate,
                            public std::enable_shared_from_this<VexelInterstitialAd>
{
public:
    static std::shared_ptr<VexelInterstitialAd> Create(void* presentController, bool autoReload);
    ~VexelInterstitialAd() override;

    AdInterstitial* interstitial() const { return m_Interstitial.get(); }
    void reloadAD();
    void show();
    // The wait before the reload after the current failure run (1 s, doubling to 60 s).
    double retryDelaySeconds() const { return m_RetryDelay; }

    bool interstitialAdActionShouldBegin(bool willLeaveApplication) override;
    void interstitialAdDidFail(const std::string& error) override;
    void interstitialAdDidLoad() override;
    void interstitialAdDidUnload() override;
    void interstitialAdActionDidFinish() override;

    void viewDidDisappear();
    void viewWillAppear();

private:
    VexelInterstitialAd(void* presentController, bool autoReload);
    void loadAD();
    void unloadAD();
    void handleReloadAD();
    void unregisterListener();

    std::shared_ptr<AdInterstitial> m_Interstitial;
    void* m_PresentController = nullptr;
    bool m_AutoReload = false;
    bool m_DidShowAd = false;
    int32_t m_ListenerRegistration = 0;
    double m_RetryDelay = 1.0;
    bool m_RetryPending = false;
};
