#pragma once
// The application delegate: launch, the deferred start, the rendering set-up and frame drive, the
// view handling and the lifecycle callbacks. One instance per process, made by the process entry and
// driven by the host's run loop.
#include <cstdint>
#include <memory>

#include "Platform/Host/Host.h"

class DisplayConnection;
class HostDisplayLink;
class VexelView;
class VexelViewBase;
class VexelViewController;

class VexelAppController : public HostApplicationDelegate
{
public:
    VexelAppController();
    ~VexelAppController() override;

    // The shared application's delegate (null when none exists).
    static VexelAppController* Shared();

    // Launch and start (the application start-up).
    bool applicationWillFinishLaunching() { return true; }
    void applicationDidFinishLaunching() override;
    uint32_t supportedInterfaceOrientationsForWindow() const { return 30; }
    virtual void preStartVexel() {}
    virtual void shouldAttachRenderDelegate() {}
    void startVexel();
    // The launch's window, main view, main display and interface, without the engine.
    void createWindowAndViews();

    // Lifecycle.
    void applicationDidBecomeActive() override;
    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationWillTerminate() override;
    void applicationDidReceiveMemoryWarning();
    bool paused() const;
    void setPaused(bool paused);

    // Rendering: API selection, graphics ready, frame drive.
    void selectRenderingAPI();
    int32_t renderingAPI() const;
    void callbackGfxInited();
    void createDisplayLink();
    void repaintDisplayLink();
    void repaint();
    void callbackPresent(const void* frameStats);
    void callbackFramerateChange(int32_t fps);

    // View handling.
    void updateAppOrientation(int64_t orientation);
    VexelView* createVexelView();
    VexelViewController* createAutorotatingVexelViewController();
    VexelViewController* createVexelViewControllerForOrientation(int64_t orientation);
    VexelViewController* createRootViewControllerForOrientation(int64_t orientation);
    VexelViewController* createRootViewController();
    void willStartWithViewController(VexelViewController* controller);
    void willTransitionToViewController(VexelViewController* to, VexelViewController* from);
    void transitionToViewController(VexelViewController* controller);
    void interfaceWillChangeOrientationTo(int64_t orientation);
    void interfaceDidChangeOrientationFrom(int64_t orientation);
    VexelViewBase* createSnapshotView();
    void createUI();
    void showGameUI();
    void orientInterface(int64_t orientation);
    void orientVexel(int32_t orientation);
    void checkOrientationRequest();

    // Properties.
    VexelView* vexelView() const { return m_VexelView; }
    HostDisplayLink* vexelDisplayLink() const { return m_DisplayLink.get(); }
    VexelViewBase* window() const { return m_Window.get(); }
    VexelViewBase* rootView() const { return m_RootView; }
    VexelViewController* rootViewController() const { return m_RootController; }
    VexelViewBase* snapshotView() const { return m_SnapshotView.get(); }
    DisplayConnection* mainDisplay() const { return m_MainDisplay; }
    int64_t interfaceOrientation() const { return m_CurOrientation; }
    // How often the start was scheduled and ran (tests: the start runs once).
    int32_t startVexelRuns() const { return m_StartVexelRuns; }

private:
    VexelView* m_VexelView = nullptr;
    std::unique_ptr<VexelView> m_OwnedVexelView;
    std::unique_ptr<HostDisplayLink> m_DisplayLink;
    std::unique_ptr<VexelViewBase> m_Window;
    VexelViewBase* m_RootView = nullptr;
    VexelViewController* m_RootController = nullptr;
    std::unique_ptr<VexelViewBase> m_SnapshotView;
    DisplayConnection* m_MainDisplay = nullptr;
    std::unique_ptr<VexelViewController> m_ViewControllerForOrientation[5];
    int64_t m_CurOrientation = 0;
    int32_t m_StartVexelRuns = 0;
};
