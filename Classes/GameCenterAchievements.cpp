// Achievements: descriptions with their images, the player's achievements, progress reports through
// the cache that filters them, the reset, the completion-banner switch and the achievements view.
#include <cmath>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "Classes/GameCenter.h"
#include "Classes/GameCenterRecords.h"
#include "ManagedAPI/Social/SocialPlatforms.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
using GameService::Achievement;
using GameService::AchievementDescription;
using GameService::AchievementDescriptionList;
using GameService::AchievementList;
using GameService::AchievementPtr;
using GameService::AchievementViewController;
using GameService::ErrorPtr;
using GameService::ImagePtr;

// The cache and the banner switch are shared by the main thread and the completions.
struct AchievementCache
{
    // Guards both fields below. It is not recursive, so code that already holds it must not call
    // anything that locks the cache again.
    std::mutex mutex;
    // Absent until the first load that builds it.
    std::unique_ptr<std::unordered_map<std::string, AchievementPtr>> entries;
    // Read only when a report creates a new entry, so flipping it leaves achievements already in
    // the cache as they are.
    bool showBanner = false;
};
// The cache is allocated once and never deleted, so a completion that arrives during shutdown
// still finds a live mutex to lock. The static's initialisation is thread-safe, which matters
// because the first caller may be a completion.
AchievementCache& Cache()
{
    static AchievementCache* cache = new AchievementCache();
    return *cache;
}

// Formats seconds since the Unix epoch as UTC text for the log: 0 gives "1970-01-01 00:00:00
// +0000". The offset is literal text, which holds only because gmtime_r, not localtime_r, splits
// the time.
std::string DateDescription(double seconds)
{
    // The cast drops the fraction, so 59.9 is printed as second 59.
    const time_t whole = (time_t)seconds;
    struct tm parts;
    gmtime_r(&whole, &parts);
    char text[40];
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

// Replaces the whole map instead of merging into it. The caller holds the cache's mutex. Entries
// share their objects with the loaded list, so a later progress change through the cache is also
// seen through that list.
void BuildCache(AchievementCache& cache, const AchievementList& achievements)
{
    // Made before the null check on purpose: a load that returned no list leaves an empty map,
    // which means "loaded, nothing there", while a null pointer means "not loaded yet" and makes
    // the next report load again.
    cache.entries = std::make_unique<std::unordered_map<std::string, AchievementPtr>>();
    if (!achievements)
        return;
    cache.entries->reserve(achievements->size());
    // Should an identifier occur twice, the later element wins.
    for (const AchievementPtr& achievement : *achievements)
        (*cache.entries)[achievement->identifier()] = achievement;
}
} // namespace

// The loads and reports are static and work on the shared cache; an instance exists only to own
// the view and receive its finish event.
class AchievementWrapper
{
public:
    static void loadAchievementDescriptions();
    static void loadAchievements();
    static void reportProgress(double percent, const std::string& identifier);
    // The cache's lock is held.
    static void reportProgressWithCache(AchievementCache& cache, double percent,
                                        const std::string& identifier);
    void showAchievementsUI();
    // Drops the global reference to this wrapper, so the object may be gone when it returns.
    void achievementViewControllerDidFinish();

    std::shared_ptr<AchievementViewController> m_AchievementsView;
};

namespace
{
// The wrapper that shows the view; main thread.
std::shared_ptr<AchievementWrapper> gViewWrapper;
} // namespace

// Delivers in two waves: the descriptions with a first trigger, then one image per description and
// a second trigger when the last image load has ended, whether it succeeded or not.
void AchievementWrapper::loadAchievementDescriptions()
{
    AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
        [](AchievementDescriptionList descriptions, ErrorPtr error)
        {
            // On failure scripts still get their trigger, after a clear with count 0, so nobody
            // waits for a list that will not come.
            if (error != nullptr)
            {
                GameCenterPrint("Failed to load achievement descriptions %s\n",
                                error->localizedDescription.c_str());
                QueueGameCenterCallbackWithValue("ClearAchievementDescriptions", 0);
                QueueGameCenterCallback("TriggerAchievementDescriptionCallback");
                return;
            }
            // A null list without an error is treated as an empty one.
            const int32_t count = descriptions ? (int32_t)descriptions->size() : 0;
            // The records are built inside the posted call because they go straight into managed
            // calls on the main thread; the lambda's copy of the list keeps the descriptions alive
            // until then.
            PostGameCenterMainThreadCall(
                [descriptions, count]
                {
                    // The clear carries the new count and has to run before the indexed setters
                    // below.
                    InvokeGameCenterCallbackWithValue("ClearAchievementDescriptions", count);
                    for (int32_t i = 0; i < count; ++i)
                    {
                        VexelEngine::GcAchievementDescriptionData record =
                            MakeDescriptionRecord(*(*descriptions)[i]);
                        InvokeGameCenterCallbackWithData("SetAchievementDescription", &record, i);
                    }
                });
            // Scripts see the list at once; the images follow, and a second trigger after the last.
            QueueGameCenterCallback("TriggerAchievementDescriptionCallback");
            // With no images no completion would ever reach the count, so the trigger already
            // queued is the only one.
            if (count == 0)
                return;
            // Each load counts its own images: batches in flight at once do not share a count.
            auto finished = std::make_shared<std::atomic<int32_t>>(0);
            // The index travels into each completion, because images may finish in another order
            // than they were requested.
            for (int32_t i = 0; i < count; ++i)
            {
                (*descriptions)[i]->loadImageWithCompletionHandler(
                    [finished, count, i](ImagePtr image, ErrorPtr imageError)
                    {
                        // A failed image is skipped but still counted below; otherwise one failure
                        // would hold back the final trigger for good.
                        if (imageError == nullptr)
                            PostGameCenterMainThreadCall(
                                [image, i]
                                {
                                    ScriptingObjectPtr texture = TextureFromUIImage(image);
                                    InvokeGameCenterCallbackWithData("SetAchievementDescriptionImage",
                                                                     texture, i);
                                });
                        // fetch_add returns the value before the addition. With three images the
                        // completions see 0, 1 and 2, and only the one that sees 2 gets 3 and
                        // triggers. An image is posted before it is counted, so the trigger comes
                        // after all posts.
                        if (finished->fetch_add(1) + 1 == count)
                            QueueGameCenterCallback("TriggerAchievementDescriptionCallback");
                    });
            }
        });
}

// Refreshes the cache and answers scripts from the same result. A failed load leaves the cache
// untouched and still answers, with an array made from no records.
void AchievementWrapper::loadAchievements()
{
    Achievement::loadAchievementsWithCompletionHandler(
        [](AchievementList achievements, ErrorPtr error)
        {
            std::vector<AchievementRecordCopy> copies;
            if (error != nullptr)
            {
                GameCenterPrint("Failed to load achievements %s\n", error->localizedDescription.c_str());
            }
            else
            {
                AchievementCache& cache = Cache();
                // Held through the loop, not just the rebuild: the listed objects are now the
                // cache's own, and a report on another thread could change their progress while
                // they are read.
                std::lock_guard<std::mutex> lock(cache.mutex);
                BuildCache(cache, achievements);
                const size_t count = achievements ? achievements->size() : 0;
                for (size_t i = 0; i < count; ++i)
                {
                    const Achievement& achievement = *(*achievements)[i];
                    GameCenterPrint("Nr %d: %s - %d - %s\n", (int)i, achievement.identifier().c_str(),
                                    achievement.isCompleted() ? 1 : 0,
                                    DateDescription(achievement.lastReportedDate()).c_str());
                    // The copy is what lets the main thread work later without the lock, detached
                    // from the shared objects.
                    copies.push_back(CopyAchievementRecord(achievement));
                }
            }
            PostGameCenterMainThreadCall(
                [copies]
                {
                    ScriptingArrayPtr array = MakeAchievementArray(copies);
                    InvokeGameCenterCallbackWithArray("AchievementCallbackWrapper", array);
                });
        });
}

// With a cache the report is filtered at once; without one it waits for a load that fills the
// cache and is then filtered in that load's completion.
void AchievementWrapper::reportProgress(double percent, const std::string& identifier)
{
    // Not a number would pass the filter for an achievement not yet cached and be stored.
    if (!std::isfinite(percent))
    {
        ErrorString(
            FormatString("Game service: the progress of '%s' is not a finite percentage; it is not reported",
                         identifier.c_str())
                .c_str());
        // The refused report still gets its callback, with the failure value.
        QueueGameCenterCallbackWithValue("ProgressCallbackWrapper", 0);
        return;
    }
    AchievementCache& cache = Cache();
    {
        // The inner scope ends before the load below starts, because the load's completion locks
        // the same mutex.
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.entries != nullptr)
        {
            reportProgressWithCache(cache, percent, identifier);
            return;
        }
    }
    // The first report learns what the service holds; when that fails the report ends there.
    Achievement::loadAchievementsWithCompletionHandler(
        [percent, identifier](AchievementList achievements, ErrorPtr error)
        {
            if (error != nullptr)
                return;
            AchievementCache& shared = Cache();
            std::lock_guard<std::mutex> lock(shared.mutex);
            // Two early reports can each start a load. The second to finish must not rebuild, or
            // it would discard the progress the first has just recorded.
            if (shared.entries == nullptr)
                BuildCache(shared, achievements);
            reportProgressWithCache(shared, percent, identifier);
        });
}

// Needs cache.entries to be non-null; both callers make sure of it. Only rising progress goes out:
// with 40 cached, a report of 40 or 30 is answered with 0 and a report of 60 is sent.
void AchievementWrapper::reportProgressWithCache(AchievementCache& cache, double percent,
                                                 const std::string& identifier)
{
    AchievementPtr achievement;
    auto found = cache.entries->find(identifier);
    if (found != cache.entries->end())
    {
        achievement = found->second;
        // The first test is not covered by the second: with 100 cached, a report of 120 is higher
        // but still refused, as the achievement is complete.
        if (achievement->percentComplete() >= 100.0 || !(percent > achievement->percentComplete()))
        {
            GameCenterPrint("Already reported %s\n", identifier.c_str());
            QueueGameCenterCallbackWithValue("ProgressCallbackWrapper", 0);
            return;
        }
        // The cached object is also the one reported, so later reports are compared with this
        // value from now on, before the service has answered.
        achievement->setPercentComplete(percent);
    }
    else
    {
        GameCenterPrint("Looking for %s, cache count is %zu\n", identifier.c_str(), cache.entries->size());
        // An unknown identifier has nothing to be compared with, so its first report goes out even
        // at 0 percent.
        achievement = std::make_shared<Achievement>(identifier);
        achievement->setPercentComplete(percent);
        if (IsSystemVersionAtLeast("5.0"))
            achievement->setShowsCompletionBanner(cache.showBanner);
        (*cache.entries)[achievement->identifier()] = achievement;
    }
    // Started with the cache's lock held, so the completion must not lock the cache; it only
    // queues a callback.
    achievement->reportAchievementWithCompletionHandler(
        [](ErrorPtr error)
        { QueueGameCenterCallbackWithValue("ProgressCallbackWrapper", error == nullptr ? 1 : 0); });
}

void AchievementWrapper::showAchievementsUI()
{
    m_AchievementsView = GetGKAchievementViewControllerClass() != nullptr
                             ? std::make_shared<AchievementViewController>()
                             : nullptr;
    if (m_AchievementsView == nullptr)
        return;
    // The delegate holds a plain this, so the wrapper must stay alive for as long as the view can
    // call it; gViewWrapper sees to that.
    m_AchievementsView->setDelegate([this] { achievementViewControllerDidFinish(); });
    PresentGameCenterView(m_AchievementsView);
}

void AchievementWrapper::achievementViewControllerDidFinish()
{
    // The next request makes a new wrapper; the view is taken down on the root view controller.
    gViewWrapper.reset();
}

void GameCenterLoadAchievementDescriptions()
{
    // The class lookup serves as the availability test. Without the class the request ends here
    // and no callback is queued.
    if (GetGKAchievementDescriptionClass() != nullptr)
        AchievementWrapper::loadAchievementDescriptions();
}

void GameCenterLoadAchievements()
{
    if (GetGKAchievementClass() != nullptr)
        AchievementWrapper::loadAchievements();
}

void GameCenterReportProgress(const core::string& identifier, double percent)
{
    // Pointer and size are passed together, so the text is not cut at an embedded zero character.
    if (GetGKAchievementClass() != nullptr)
        AchievementWrapper::reportProgress(percent, std::string(identifier.c_str(), identifier.size()));
}

void GameCenterResetAllAchievements()
{
    if (GetGKAchievementClass() == nullptr)
        return;
    Achievement::resetAchievementsWithCompletionHandler(
        [](ErrorPtr error)
        { QueueGameCenterCallbackWithValue("TriggerResetAchievementCallback", error == nullptr ? 1 : 0); });
}

void GameCenterSetShowDefaultAchievementBanner(bool show)
{
    // The lock is needed because a report running in a completion may read the switch at the same
    // moment.
    AchievementCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.showBanner = show;
}

void GameCenterShowAchievementsUI()
{
    if (gViewWrapper == nullptr)
        gViewWrapper = std::make_shared<AchievementWrapper>();
    // Kept here: the view may finish, and its wrapper go, before the call returns.
    std::shared_ptr<AchievementWrapper> wrapper = gViewWrapper;
    wrapper->showAchievementsUI();
}

bool GameCenterAchievementsViewIsOpen()
{
    return gViewWrapper != nullptr;
}

// Empties the cache but keeps the object itself, so late completions can still lock it. With the
// entries absent again, the next report starts with a fresh load.
void CleanupGameCenterAchievements()
{
    gViewWrapper.reset();
    AchievementCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.entries.reset();
    cache.showBanner = false;
}
