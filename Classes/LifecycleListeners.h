#pragma once
// Listeners outside the core learn of application and view-controller events through the host's
// notification centre. A listener is a set of callbacks; one left empty is an event it does not
// answer, and it is not registered for that event. The callbacks are copied at registration, so a
// listener object need not outlive it. Each callback gets the notification's object.
#include <cstdint>
#include <functional>

struct LifecycleListener
{
    using Callback = std::function<void(void* object)>;
    Callback didFinishLaunching, didBecomeActive, willResignActive, didEnterBackground, willEnterForeground,
        willTerminate;
};

struct ViewControllerListener
{
    using Callback = std::function<void(void* object)>;
    Callback viewDidDisappear, viewWillDisappear, viewDidAppear, viewWillAppear,
        interfaceWillChangeOrientation, interfaceDidChangeOrientation;
};

// Lifecycle listeners stay registered for the rest of the run.
void RegisterLifecycleListener(const LifecycleListener& listener);
// The registration's number, for UnregisterViewControllerListener; 0 when nothing was registered.
int32_t RegisterViewControllerListener(const ViewControllerListener& listener);
// Removes the registration's observers; an unknown or spent number does nothing.
void UnregisterViewControllerListener(int32_t registration);

class VexelViewController;
class VexelView;
VexelViewController* GetRootViewController();
VexelView* GetMainView();
// The main view's content orientation; 0 before there is a view.
int32_t GetMainViewOrientation();
