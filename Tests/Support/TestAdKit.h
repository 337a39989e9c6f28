#pragma once
// A test ad framework for the ad wrappers: banners 320 x 50 and medium rectangles 300 x 250, with
// loads, failures and actions raised on demand. Installed under the framework's name for the
// lifetime of the object.
#include <memory>
#include <string>
#include <vector>

#include "Classes/AdKit.h"
#include "Platform/Host/Host.h"

class TestAdBannerView : public AdBannerView
{
public:
    using AdBannerView::AdBannerView;
    void sizeThatFits(double, double, double& width, double& height) const override
    {
        width = adType == 1 ? 300 : 320;
        height = adType == 1 ? 250 : 50;
    }
};

class TestAdInterstitial : public AdInterstitial
{
public:
    void presentFromViewController(void* controller) override
    {
        presented = true;
        presentedFrom = controller;
    }
    bool presented = false;
    void* presentedFrom = nullptr;
};

class TestAdKit : public AdKit
{
public:
    TestAdKit() { HostInstallFrameworkForTests(kAdFrameworkName, static_cast<AdKit*>(this)); }
    ~TestAdKit() override { HostInstallFrameworkForTests(kAdFrameworkName, nullptr); }
    std::shared_ptr<AdBannerView> createBannerView(int32_t adType) override
    {
        auto view = std::make_shared<TestAdBannerView>(adType);
        banners.push_back(view);
        return view;
    }
    std::shared_ptr<AdInterstitial> createInterstitial() override
    {
        auto ad = std::make_shared<TestAdInterstitial>();
        // The framework keeps its ads, as a real one does while it calls their delegates.
        interstitials.push_back(ad);
        return ad;
    }
    TestAdInterstitial* lastInterstitial() const
    {
        return interstitials.empty() ? nullptr : interstitials.back().get();
    }
    std::vector<std::shared_ptr<TestAdBannerView>> banners;
    std::vector<std::shared_ptr<TestAdInterstitial>> interstitials;
};
