#pragma once
// The optional ad framework as the ad wrappers use it. It is looked up by name through the host
// ("iAd"); this machine has none, so the wrappers hold no view and nothing happens unless a test
// installed a kit.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/UI/VexelView.h"

constexpr const char* kAdFrameworkName = "iAd";

class AdBannerViewDelegate
{
public:
    virtual ~AdBannerViewDelegate() = default;
    virtual bool bannerViewActionShouldBegin(bool willLeaveApplication) = 0;
    virtual void bannerViewActionDidFinish() = 0;
    virtual void bannerViewDidLoadAd() = 0;
    virtual void bannerViewDidFailToReceiveAd(const std::string& error) = 0;
};

// The kit's banner view: a view with a centre, a hidden flag and a size for its parent.
class AdBannerView : public VexelViewBase
{
public:
    explicit AdBannerView(int32_t adType) : adType(adType) {}
    virtual void sizeThatFits(double parentWidth, double parentHeight, double& width,
                              double& height) const = 0;
    const int32_t adType;
    double centerX = 0, centerY = 0;
    bool hidden = false;
    AdBannerViewDelegate* delegate = nullptr;
};

class AdInterstitialDelegate
{
public:
    virtual ~AdInterstitialDelegate() = default;
    virtual bool interstitialAdActionShouldBegin(bool willLeaveApplication) = 0;
    virtual void interstitialAdDidFail(const std::string& error) = 0;
    virtual void interstitialAdDidLoad() = 0;
    virtual void interstitialAdDidUnload() = 0;
    virtual void interstitialAdActionDidFinish() = 0;
};

class AdInterstitial
{
public:
    virtual ~AdInterstitial() = default;
    virtual void presentFromViewController(void* controller) = 0;
    AdInterstitialDelegate* delegate = nullptr;
};

class AdKit
{
public:
    virtual ~AdKit() = default;
    virtual std::shared_ptr<AdBannerView> createBannerView(int32_t adType) = 0;
    virtual std::shared_ptr<AdInterstitial> createInterstitial() = 0;
};

// The installed kit, or null (always, outside tests).
AdKit* LookupAdKit();
