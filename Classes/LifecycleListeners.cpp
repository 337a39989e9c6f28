/*
 * Connects sets of callbacks to the host's notifications. Two tables pair a callback member with a
 * notification name, and Observe walks a table and adds an observer for each callback that is set.
 * The observer tokens of view-controller listeners are stored under a registration number so they
 * can be removed later; those of lifecycle listeners are not kept. The getters at the end go
 * through the shared app controller and cope with its absence.
 */
#include "Classes/LifecycleListeners.h"

#include <map>
#include <vector>

#include "Classes/UI/VexelView.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"

namespace
{
// A pointer to member with its notification name lets one Observe serve both listener types.
template <class Listener> using Pair = std::pair<typename Listener::Callback Listener::*, const char*>;

const Pair<LifecycleListener> kLifecyclePairs[] = {
    {&LifecycleListener::didFinishLaunching, kHostDidFinishLaunchingNotification},
    {&LifecycleListener::didBecomeActive, kHostDidBecomeActiveNotification},
    {&LifecycleListener::willResignActive, kHostWillResignActiveNotification},
    {&LifecycleListener::didEnterBackground, kHostDidEnterBackgroundNotification},
    {&LifecycleListener::willEnterForeground, kHostWillEnterForegroundNotification},
    {&LifecycleListener::willTerminate, kHostWillTerminateNotification},
};

const Pair<ViewControllerListener> kViewControllerPairs[] = {
    {&ViewControllerListener::viewDidDisappear, "kVexelViewDidDisappear"},
    {&ViewControllerListener::viewWillDisappear, "kVexelViewWillDisappear"},
    {&ViewControllerListener::viewDidAppear, "kVexelViewDidAppear"},
    {&ViewControllerListener::viewWillAppear, "kVexelViewWillAppear"},
    {&ViewControllerListener::interfaceWillChangeOrientation, "kVexelInterfaceWillChangeOrientation"},
    {&ViewControllerListener::interfaceDidChangeOrientation, "kVexelInterfaceDidChangeOrientation"},
};

// The observers of each view-controller registration; main thread.
std::map<int32_t, std::vector<int>>& ViewControllerRegistrations()
{
    // Allocated and never deleted, so the map can still be used while other statics are destroyed
    // at exit.
    static std::map<int32_t, std::vector<int>>* registrations = new std::map<int32_t, std::vector<int>>();
    return *registrations;
}

// N comes from the table's own length, so a new event needs only a new member and a new row.
template <class Listener, size_t N>
std::vector<int> Observe(const Listener& listener, const Pair<Listener> (&pairs)[N])
{
    std::vector<int> tokens;
    for (const Pair<Listener>& pair : pairs)
    {
        const typename Listener::Callback& callback = listener.*pair.first;
        if (!callback)
            continue;
        // The lambda holds its own copy of the callback, since the reference into listener may
        // dangle by the time a notification arrives.
        tokens.push_back(HostAddNotificationObserver(pair.second, [callback](const char*, void* object)
                                                     { callback(object); }));
    }
    return tokens;
}
} // namespace

void RegisterLifecycleListener(const LifecycleListener& listener)
{
    Observe(listener, kLifecyclePairs);
}

int32_t RegisterViewControllerListener(const ViewControllerListener& listener)
{
    static int32_t next = 0;
    std::vector<int> tokens = Observe(listener, kViewControllerPairs);
    // Returning before the increment means an empty listener uses up no number.
    if (tokens.empty())
        return 0;
    // The increment comes first, so numbers start at 1 and 0 stays free to mean nothing
    // registered.
    ViewControllerRegistrations()[++next] = std::move(tokens);
    return next;
}

void UnregisterViewControllerListener(int32_t registration)
{
    const auto found = ViewControllerRegistrations().find(registration);
    if (found == ViewControllerRegistrations().end())
        return;
    // The observers go before the entry is erased, because the entry holds the only stored copy of
    // their tokens.
    for (int token : found->second)
        HostRemoveNotificationObserver(token);
    ViewControllerRegistrations().erase(found);
}

VexelViewController* GetRootViewController()
{
    VexelAppController* app = VexelAppController::Shared();
    return app != nullptr ? app->rootViewController() : nullptr;
}

VexelView* GetMainView()
{
    VexelAppController* app = VexelAppController::Shared();
    return app != nullptr ? app->vexelView() : nullptr;
}

int32_t GetMainViewOrientation()
{
    VexelView* view = GetMainView();
    return view != nullptr ? view->contentOrientation() : 0;
}
