/*
 * Plays the part of an online game service on the local machine, answering requests about players,
 * achievements and leaderboards from a file. A request copies its inputs and is posted as a task
 * to one background thread, where the stored data is read and changed and where the completion is
 * called. That thread is made by the first call that needs the service, with the settings of that
 * moment, and lives until shutdown. Tasks run in posting order, so the file is loaded before the
 * first answer and a sign-in counts for the requests posted after it. A change is reported as a
 * success only once it has been stored.
 */
#include "Platform/GameService/GameService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <thread>

#include <pthread.h>

#include "Platform/GameService/GameServiceStore.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Core/Utilities/RegularFile.h"

namespace GameService
{
namespace
{
// Mode, folder and delay are copied when a service is created, so a later change reaches a running
// service only after a shutdown and a new start. BundleWithPath is the exception and reads the
// current mode at each call.
struct Settings
{
    std::mutex mutex;
    ServiceMode mode = ServiceMode::kAvailable;
    std::string folder;
    // In nanoseconds of the engine's clock; the default is 1 ms.
    uint64_t answerDelay = 1000000;
};
Settings& GetSettings()
{
    // Allocated once and not freed, so a thread or static destructor that runs late in the
    // program's exit still finds a live mutex.
    static Settings* settings = new Settings();
    return *settings;
}

// ClassFromString hands out pointers into this array, so they stay valid for the whole run and the
// same name gives the same pointer.
const KitClass kClasses[] = {
    {"GKLeaderboardViewController"}, {"GKScore"},       {"GKAchievement"},
    {"GKAchievementDescription"},    {"GKLeaderboard"}, {"GKPlayer"},
    {"GKAchievementViewController"}, {"GKLocalPlayer"},
};

// Below 0: dates are the real ones. Otherwise the calendar time at which the engine's clock read 0.
std::atomic<int64_t> gClockDateStart{-1};

// Whole seconds since 1970. On a clock of the engine's own (the virtual one of headless runs) the date
// follows that clock, so two runs store the same dates.
int64_t Now()
{
    // With a start of 100 and an engine clock at 2.5 seconds, the result is 102, because the
    // division drops the fraction.
    const int64_t start = gClockDateStart.load();
    if (start >= 0)
        return start + (int64_t)(TicksToNanoseconds(GetTimeBaseTicks()) / 1000000000ull);
    return (int64_t)time(nullptr);
}

// The error is const and shared, so a completion may keep it or pass it to another thread without
// copying.
ErrorPtr MakeError(int32_t code, std::string text)
{
    return std::make_shared<const Error>(Error{code, std::move(text)});
}

// A picture of its own for every seed: two colours from the seed's hash in rings around the middle.
ImagePtr MakeGeneratedImage(const std::string& seed, int32_t size)
{
    // A 32-bit FNV-1a hash, whose unsigned arithmetic wraps by definition. The same seed therefore
    // gives the same picture in every run, with nothing to store.
    uint32_t hash = 2166136261u;
    for (char c : seed)
        hash = (hash ^ (uint8_t)c) * 16777619u;
    // The upper 24 bits of the hash make the first colour, and the second is its complement, so
    // the two differ in every channel.
    const uint8_t a[3] = {(uint8_t)(hash >> 24), (uint8_t)(hash >> 16), (uint8_t)(hash >> 8)};
    const uint8_t b[3] = {(uint8_t)(255 - a[0]), (uint8_t)(255 - a[1]), (uint8_t)(255 - a[2])};
    auto image = std::make_shared<Image>();
    image->width = size;
    image->height = size;
    image->rgba.resize((size_t)size * (size_t)size * 4);
    // Between 2 and 5 pixels wide, from the two lowest bits, which the colours do not use.
    const int32_t ring = 2 + (int32_t)(hash & 3);
    for (int32_t y = 0; y < size; ++y)
    {
        for (int32_t x = 0; x < size; ++x)
        {
            // Doubled coordinates put the centre between pixels without fractions. At size 32, x
            // runs from -31 to 31 in steps of 2. The corner gives a root of 43, halved to a
            // distance of 21; with rings 4 wide that is ring 5, which is odd and takes the second
            // colour.
            const int32_t dx = 2 * x + 1 - size;
            const int32_t dy = 2 * y + 1 - size;
            const int32_t distance = (int32_t)std::sqrt((double)(dx * dx + dy * dy)) / 2;
            const uint8_t* colour = (distance / ring) % 2 == 0 ? a : b;
            uint8_t* pixel = &image->rgba[((size_t)y * (size_t)size + (size_t)x) * 4];
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = 255;
        }
    }
    return image;
}

// One thread and its task queue, around the data that thread owns. The mutex guards only the queue
// and the two flags; the data needs no lock because it is touched by tasks alone.
class Service
{
public:
    // Loading is queued before the thread starts and before Current() publishes the service, so no
    // request can get ahead of it.
    Service(ServiceMode mode, const std::string& folder, uint64_t answerDelay)
        : m_Mode(mode), m_AnswerDelay(answerDelay), m_Local(std::make_shared<LocalPlayer>())
    {
        m_Path = folder.empty() ? std::string() : std::string(JoinPath(folder, kServiceFileName).c_str());
        // The file is read by the service's thread, ahead of every request.
        Post([this] { Load(); }, true);
        m_Thread = std::thread([this] { Run(); });
    }
    // Blocks until the queue is empty, including tasks that completions add meanwhile. It must not
    // run on the service's own thread, which would then be joining itself.
    ~Service()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Quit = true;
        }
        m_Wake.notify_all();
        m_Thread.join();
    }

    // Runs the task on the service's thread once the answer delay has passed.
    void Post(std::function<void()> task, bool now = false)
    {
        // A due time of 0 has passed on any clock, so the task does not wait even where a virtual
        // clock stands still.
        const uint64_t due = now ? 0 : TicksToNanoseconds(GetTimeBaseTicks()) + m_AnswerDelay;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Tasks.push_back({due, std::move(task)});
        }
        m_Wake.notify_all();
    }

    // Until no task due by the clock's time waits or runs.
    void WaitForDue(std::chrono::milliseconds limit)
    {
        // The time is taken once, so answers that fall due later, such as those to requests made
        // by completions, do not prolong the wait.
        const uint64_t now = TicksToNanoseconds(GetTimeBaseTicks());
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Makes the thread compare the clock with the front task right away instead of sleeping
        // out its short wait.
        m_Wake.notify_all();
        // The running flag matters because a task leaves the queue before it runs; an empty queue
        // alone would not mean that its completion has returned. Looking at the front task is
        // enough, since the thread takes no other.
        m_Idle.wait_for(lock, limit,
                        [&] { return !m_Running && (m_Tasks.empty() || m_Tasks.front().due > now); });
    }

    // The service thread's own state.
    ServiceData& Data() { return m_Data; }
    ServiceMode Mode() const { return m_Mode; }
    const std::shared_ptr<LocalPlayer>& Local() const { return m_Local; }
    bool SignedIn() const { return m_Local->isAuthenticated(); }

    // A change kept: the file is written, and a change that cannot be written is undone.
    bool Commit(const ServiceData& before)
    {
        if (m_Path.empty() || SaveServiceFile(m_Path, m_Data))
            return true;
        m_Data = before;
        return false;
    }

private:
    struct Task
    {
        uint64_t due;
        std::function<void()> run;
    };

    void Load()
    {
        if (!m_Path.empty())
            LoadServiceFile(m_Path, m_Data);
        AddCatalogue();
    }

    // The game's achievements and leaderboards, as its data folder gives them, join those the file
    // holds; the file's own entries of the same identifiers stay as they are.
    void AddCatalogue()
    {
        // This runs after the file is loaded, which is what lets the file's entries win over the
        // catalogue's.
        const std::string path = JoinPath(GetDataFolder(), kCatalogueFileName).c_str();
        std::string text;
        int failure = 0;
        const ReadFileResult read = ReadRegularFile(path.c_str(), kMaxServiceFileSize, text, failure);
        // A game without a catalogue is a normal case, so nothing is logged.
        if (read == ReadFileResult::kMissing)
            return;
        ServiceData catalogue;
        std::vector<std::string> dropped;
        // Set beforehand for the two cases in which there is no text to parse; the condition below
        // then skips the parser and logs this message.
        std::string error = read == ReadFileResult::kFailed
                                ? "it cannot be read (" + FileFailureText(failure) + ")"
                                : "it is larger than the service reads";
        // The catalogue is built data: a single damaged entry in it is damage to all of it.
        if (read != ReadFileResult::kRead || !ReadServiceText(text, catalogue, error, &dropped) ||
            !dropped.empty())
        {
            ErrorString(("Game service: the catalogue " + path +
                         " is not used: " + (dropped.empty() ? error : dropped.front()))
                            .c_str());
            return;
        }
        // The lookup sees entries added earlier in this loop, so a second catalogue entry with the
        // same identifier is left out too.
        for (StoredDescription& description : catalogue.descriptions)
        {
            if (m_Data.FindDescription(description.id) == nullptr)
                m_Data.descriptions.push_back(std::move(description));
        }
        for (StoredLeaderboard& board : catalogue.leaderboards)
        {
            if (m_Data.FindLeaderboard(board.category) == nullptr)
                m_Data.leaderboards.push_back(std::move(board));
        }
    }

    // The lock is held throughout, except while waiting and while a task runs. Each wake-up
    // returns to the top of the loop, so spurious ones do no harm and new tasks, quitting and the
    // clock are all checked afresh.
    void Run()
    {
        pthread_setname_np(pthread_self(), "GameService");
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (true)
        {
            if (m_Tasks.empty())
            {
                // Quitting is looked at only when the queue is empty, so a task posted by the last
                // completion still runs.
                if (m_Quit)
                    return;
                m_Wake.wait(lock);
                continue;
            }
            // At the end the pending work runs at once, so nothing asked for is dropped.
            if (!m_Quit && TicksToNanoseconds(GetTimeBaseTicks()) < m_Tasks.front().due)
            {
                // The clock may be a virtual one that nothing announces: look again shortly.
                m_Wake.wait_for(lock, std::chrono::milliseconds(1));
                continue;
            }
            Task task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
            // Set before the lock is released, so WaitForDue cannot see the queue without this
            // task and take the service for idle.
            m_Running = true;
            // Tasks run unlocked because a completion may post the next request, which takes this
            // same mutex.
            lock.unlock();
            task.run();
            // Releases what the task captured while the lock is still open, since a captured
            // object's destructor might post as well. It also comes before the service reports
            // itself idle, so a waiter finds the captures gone.
            task.run = nullptr;
            lock.lock();
            m_Running = false;
            m_Idle.notify_all();
        }
    }

    ServiceMode m_Mode;
    uint64_t m_AnswerDelay;
    std::shared_ptr<LocalPlayer> m_Local;
    std::string m_Path;
    ServiceData m_Data;

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    // Strictly first in, first out: only the front task's due time is checked, and no task
    // overtakes an earlier one.
    std::deque<Task> m_Tasks;
    bool m_Running = false;
    bool m_Quit = false;
    std::thread m_Thread;
};

// Guards the creation and the destruction of the service; lookups of an existing one go through
// the atomic pointer alone.
std::mutex gLifeMutex;
std::atomic<Service*> gService{nullptr};
std::atomic<bool> gBundleLoaded{false};

// Returns the service, creating it on first use. The pointer is checked again under the lock
// because another thread may have created the service between the first check and the lock.
Service& Current()
{
    if (Service* service = gService.load(std::memory_order_acquire))
        return *service;
    std::lock_guard<std::mutex> lock(gLifeMutex);
    if (Service* service = gService.load(std::memory_order_acquire))
        return *service;
    Settings& settings = GetSettings();
    std::string folder;
    ServiceMode mode;
    uint64_t delay;
    {
        std::lock_guard<std::mutex> settingsLock(settings.mutex);
        folder = settings.folder;
        mode = settings.mode;
        delay = settings.answerDelay;
    }
    // An empty setting stands for the persistent data folder, looked up here after the settings
    // lock has been released.
    if (folder.empty())
        folder = GetPersistentDataPath().c_str();
    Service* made = new Service(mode, folder, delay);
    gService.store(made, std::memory_order_release);
    return *made;
}

// Runs body on the service thread once the local player is signed in; else the completion hears
// the refusal there.
template <class Completion, class Body> void PostSignedIn(Completion completion, Body body)
{
    Current().Post(
        [completion = std::move(completion), body = std::move(body)]() mutable
        {
            if (!Current().SignedIn())
            {
                completion({}, MakeError(kErrorNotAuthenticated, "The local player is not signed in."));
                return;
            }
            body(Current(), completion);
        });
}

// Builds an independent copy, so the receiver can read it on any thread while the service goes on
// changing its data.
ScorePtr MakeScore(const StoredScore& stored, int32_t rank)
{
    auto score = std::make_shared<Score>(stored.category);
    score->value = stored.value;
    score->formattedValue = std::to_string(stored.value);
    score->playerID = stored.playerID;
    score->rank = rank;
    score->date = (double)stored.date;
    return score;
}
} // namespace

// Exact, case-sensitive match. On null or unknown text the result is false and the mode keeps its
// value.
bool ParseServiceMode(const char* text, ServiceMode& mode)
{
    if (text == nullptr)
        return false;
    if (strcmp(text, "local") == 0)
        mode = ServiceMode::kAvailable;
    else if (strcmp(text, "missing") == 0)
        mode = ServiceMode::kMissing;
    else if (strcmp(text, "signin-fails") == 0)
        mode = ServiceMode::kSignInFails;
    else
        return false;
    return true;
}

void SetServiceMode(ServiceMode mode)
{
    std::lock_guard<std::mutex> lock(GetSettings().mutex);
    GetSettings().mode = mode;
}

ServiceMode GetServiceMode()
{
    std::lock_guard<std::mutex> lock(GetSettings().mutex);
    return GetSettings().mode;
}

void SetServiceFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(GetSettings().mutex);
    GetSettings().folder = folder;
}

void SetDatesFromEngineClock(int64_t startSeconds)
{
    // All negative values become the one marker for real dates; 0 is a valid start and means the
    // beginning of 1970.
    gClockDateStart.store(startSeconds < 0 ? -1 : startSeconds);
}

void SetAnswerDelay(uint64_t nanoseconds)
{
    std::lock_guard<std::mutex> lock(GetSettings().mutex);
    GetSettings().answerDelay = nanoseconds;
}

// Holds nothing: only its address matters, as a handle that is not null.
struct Bundle
{
};

Bundle* BundleWithPath(const char* path)
{
    static Bundle bundle;
    // The missing mode is acted on here, by answering as if there were no bundle at this path.
    if (path == nullptr || strcmp(path, kBundlePath) != 0 || GetServiceMode() == ServiceMode::kMissing)
        return nullptr;
    return &bundle;
}

bool LoadBundle(Bundle* bundle)
{
    if (bundle == nullptr)
        return false;
    // Creates the service now, so its thread can read the file before the first request comes.
    Current();
    gBundleLoaded.store(true, std::memory_order_release);
    return true;
}

const KitClass* ClassFromString(const char* name)
{
    // Names are unknown until LoadBundle has succeeded, and again after ShutdownService.
    if (name == nullptr || !gBundleLoaded.load(std::memory_order_acquire))
        return nullptr;
    for (const KitClass& klass : kClasses)
        if (strcmp(klass.name, name) == 0)
            return &klass;
    return nullptr;
}

// Does not create a service just to wait for it. The limit of one second keeps a completion that
// blocks from hanging the caller. Called from inside a completion it would wait out that full
// second, as its own task counts as running.
void WaitForDueAnswers()
{
    if (Service* service = gService.load(std::memory_order_acquire))
        service->WaitForDue(std::chrono::milliseconds(1000));
}

// Must not be called from a completion, as it waits for the service's thread to end. A later
// request starts a new service with the settings of that time.
void ShutdownService()
{
    std::lock_guard<std::mutex> lock(gLifeMutex);
    gBundleLoaded.store(false, std::memory_order_release);
    Service* service = gService.load(std::memory_order_acquire);
    if (service == nullptr)
        return;
    // The destructor lets the thread finish what is pending; completions that ask for more still
    // find the service meanwhile.
    delete service;
    // Cleared only after the thread has ended. Pending tasks call Current(), and with a null
    // pointer they would wait for the mutex held here while this function waits for them.
    gService.store(nullptr, std::memory_order_release);
}

Player::Player(std::string playerID, Text alias, bool isFriend)
    : m_PlayerID(std::move(playerID)), m_Alias(std::move(alias)), m_IsFriend(isFriend)
{
}

void Player::loadPhotoForSize(int32_t size, std::function<void(ImagePtr, ErrorPtr)> completion)
{
    // The seed is copied so that the task does not depend on this player still existing. Its
    // prefix keeps the picture apart from that of an achievement with the same identifier.
    const std::string seed = "photo:" + m_PlayerID;
    // Size code 0 gives 32 pixels a side, any other code 64.
    const int32_t side = size == 0 ? 32 : 64;
    Current().Post([seed, side, completion = std::move(completion)]
                   { completion(MakeGeneratedImage(seed, side), nullptr); });
}

void Player::loadPlayersForIdentifiers(IdentifierList identifiers,
                                       std::function<void(PlayerList, ErrorPtr)> completion)
{
    PostSignedIn(std::move(completion),
                 [identifiers](Service& service, std::function<void(PlayerList, ErrorPtr)>& done)
                 {
                     auto players = std::make_shared<std::vector<PlayerPtr>>();
                     ServiceData& data = service.Data();
                     // A null list is treated as an empty one. Results keep the order of the
                     // request, a repeated identifier is answered twice, and an unknown one is
                     // left out without an error.
                     for (const std::string& id : identifiers ? *identifiers : std::vector<std::string>())
                     {
                         if (id == kLocalPlayerID)
                         {
                             players->push_back(std::make_shared<Player>(id, Text(kLocalPlayerAlias), false));
                             continue;
                         }
                         const StoredPlayer* known = data.FindPlayer(id);
                         const bool scored =
                             std::any_of(data.scores.begin(), data.scores.end(),
                                         [&](const StoredScore& s) { return s.playerID == id; });
                         // A player known only from a stored score is still returned, but without
                         // an alias.
                         if (known != nullptr || scored)
                             players->push_back(std::make_shared<Player>(
                                 id, known != nullptr ? known->alias : std::nullopt, false));
                     }
                     done(players, nullptr);
                 });
}

std::shared_ptr<LocalPlayer> LocalPlayer::localPlayer()
{
    return Current().Local();
}

LocalPlayer::LocalPlayer() : Player(kLocalPlayerID, Text(kLocalPlayerAlias), false) {}

void LocalPlayer::setAuthenticateHandler(std::function<void(ViewControllerPtr, ErrorPtr)> handler)
{
    // There is no sign-in screen to show, so the handler gets a null controller and is called
    // once, with the outcome.
    authenticateWithCompletionHandler([handler = std::move(handler)](ErrorPtr error)
                                      { handler(nullptr, error); });
}

void LocalPlayer::authenticateWithCompletionHandler(std::function<void(ErrorPtr)> completion)
{
    Current().Post(
        [completion = std::move(completion)]
        {
            Service& service = Current();
            // Only the failing mode refuses. The state is set before the completion runs, so
            // requests made from there already count as signed in.
            const bool signedIn = service.Mode() != ServiceMode::kSignInFails;
            service.Local()->SetAuthenticated(signedIn);
            completion(signedIn ? nullptr
                                : MakeError(kErrorNotAuthenticated, "The local player could not sign in."));
        });
}

void LocalPlayer::loadFriendsWithCompletionHandler(std::function<void(IdentifierList, ErrorPtr)> completion)
{
    PostSignedIn(std::move(completion), [](Service&, std::function<void(IdentifierList, ErrorPtr)>& done)
                 { done(std::make_shared<const std::vector<std::string>>(), nullptr); });
}

void AchievementDescription::loadImageWithCompletionHandler(
    std::function<void(ImagePtr, ErrorPtr)> completion) const
{
    const std::string seed = "achievement:" + identifier.value_or(std::string());
    Current().Post([seed, completion = std::move(completion)]
                   { completion(MakeGeneratedImage(seed, 32), nullptr); });
}

void AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
    std::function<void(AchievementDescriptionList, ErrorPtr)> completion)
{
    PostSignedIn(std::move(completion),
                 [](Service& service, std::function<void(AchievementDescriptionList, ErrorPtr)>& done)
                 {
                     auto list = std::make_shared<std::vector<AchievementDescriptionPtr>>();
                     for (const StoredDescription& stored : service.Data().descriptions)
                     {
                         auto description = std::make_shared<AchievementDescription>();
                         description->identifier = stored.id;
                         description->title = stored.title;
                         description->achievedDescription = stored.achievedDescription;
                         description->unachievedDescription = stored.unachievedDescription;
                         description->isHidden = stored.hidden;
                         description->maximumPoints = stored.points;
                         list->push_back(description);
                     }
                     done(list, nullptr);
                 });
}

Achievement::Achievement(std::string identifier) : m_Identifier(std::move(identifier)) {}

void Achievement::reportAchievementWithCompletionHandler(std::function<void(ErrorPtr)> completion) const
{
    // Copied now, so changes to this object after the call do not alter what is reported.
    const std::string id = m_Identifier;
    const double percent = m_PercentComplete;
    Current().Post(
        [id, percent, completion = std::move(completion)]
        {
            Service& service = Current();
            if (!service.SignedIn())
                return completion(MakeError(kErrorNotAuthenticated, "The local player is not signed in."));
            ServiceData& data = service.Data();
            if (data.FindDescription(id) == nullptr)
                return completion(MakeError(kErrorUnknownIdentifier, "No achievement '" + id + "' exists."));
            // Must come before the clamp, which would let a NaN through and would turn infinity
            // into a full 100.
            if (!std::isfinite(percent))
                return completion(MakeError(kErrorInvalidParameter, "The percentage is not a number."));
            const double clamped = std::clamp(percent, 0.0, 100.0);
            const ServiceData before = data;
            StoredAchievement* stored = data.FindAchievement(id);
            if (stored == nullptr)
            {
                data.achievements.push_back({id, clamped, Now()});
            }
            else if (clamped > stored->percent)
            {
                stored->percent = clamped;
                stored->date = Now();
            }
            completion(service.Commit(before)
                           ? nullptr
                           : MakeError(kErrorStorage, "The progress could not be stored."));
        });
}

void Achievement::loadAchievementsWithCompletionHandler(
    std::function<void(AchievementList, ErrorPtr)> completion)
{
    PostSignedIn(std::move(completion),
                 [](Service& service, std::function<void(AchievementList, ErrorPtr)>& done)
                 {
                     auto list = std::make_shared<std::vector<AchievementPtr>>();
                     ServiceData& data = service.Data();
                     for (const StoredAchievement& stored : data.achievements)
                     {
                         auto achievement = std::make_shared<Achievement>(stored.id);
                         achievement->setPercentComplete(stored.percent);
                         const StoredDescription* description = data.FindDescription(stored.id);
                         // An achievement whose description is no longer known counts as not
                         // hidden.
                         achievement->SetStored(description != nullptr && description->hidden,
                                                (double)stored.date);
                         list->push_back(achievement);
                     }
                     done(list, nullptr);
                 });
}

void Achievement::resetAchievementsWithCompletionHandler(std::function<void(ErrorPtr)> completion)
{
    Current().Post(
        [completion = std::move(completion)]
        {
            Service& service = Current();
            if (!service.SignedIn())
                return completion(MakeError(kErrorNotAuthenticated, "The local player is not signed in."));
            // The copy lets Commit bring the achievements back if the empty list cannot be
            // written. Scores are left alone.
            const ServiceData before = service.Data();
            service.Data().achievements.clear();
            completion(service.Commit(before) ? nullptr
                                              : MakeError(kErrorStorage, "The reset could not be stored."));
        });
}

Score::Score(Text category) : category(std::move(category)) {}

void Score::reportScoreWithCompletionHandler(std::function<void(ErrorPtr)> completion) const
{
    const Text board = category;
    const int64_t reported = value;
    Current().Post(
        [board, reported, completion = std::move(completion)]
        {
            Service& service = Current();
            if (!service.SignedIn())
                return completion(MakeError(kErrorNotAuthenticated, "The local player is not signed in."));
            ServiceData& data = service.Data();
            if (!board || data.FindLeaderboard(*board) == nullptr)
                return completion(
                    MakeError(kErrorUnknownIdentifier,
                              "No leaderboard '" + board.value_or(std::string()) + "' exists."));
            const ServiceData before = data;
            // Each leaderboard keeps one score for the local player, the highest. With 500 stored,
            // a report of 400 or of another 500 succeeds without a change, so the older date stays
            // and goes on winning ties.
            StoredScore* best = data.FindScore(*board, kLocalPlayerID);
            if (best == nullptr)
            {
                data.scores.push_back({*board, kLocalPlayerID, reported, Now()});
            }
            else if (reported > best->value)
            {
                best->value = reported;
                best->date = Now();
            }
            completion(service.Commit(before) ? nullptr
                                              : MakeError(kErrorStorage, "The score could not be stored."));
        });
}

Leaderboard::Leaderboard() = default;

Leaderboard::Leaderboard(IdentifierList playerIDs)
{
    m_Request.playerIDs = std::move(playerIDs);
}

// Setters change only the next load, because a load works on its own copy of the request. The
// mutex is shared with the service's thread, which writes the results.
void Leaderboard::setCategory(Text category)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Request.category = std::move(category);
}

void Leaderboard::setTimeScope(int64_t scope)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Request.timeScope = scope;
}

void Leaderboard::setPlayerScope(int64_t scope)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Request.playerScope = scope;
}

void Leaderboard::setRange(Range range)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Request.range = range;
}

// This and the other results come from the load that finished last; a failed load resets them to
// their defaults.
ScorePtr Leaderboard::localPlayerScore() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Result.localPlayerScore;
}

uint64_t Leaderboard::maxRange() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Result.maxRange;
}

Text Leaderboard::title() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Result.title;
}

// The leaderboard must be owned by a shared pointer, since the task holds one to keep it alive
// until the answer is stored. The loading flag is raised before posting, so that a quick answer
// cannot clear it first.
void Leaderboard::loadScoresWithCompletionHandler(std::function<void(ScoreList, ErrorPtr)> completion)
{
    Request request;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        request = m_Request;
    }
    m_Loading.store(true, std::memory_order_release);
    Current().Post(
        [self = shared_from_this(), request, completion = std::move(completion)]
        {
            Service& service = Current();
            Result result;
            ScoreList scores;
            ErrorPtr error;
            ServiceData& data = service.Data();
            const StoredLeaderboard* board =
                request.category ? data.FindLeaderboard(*request.category) : nullptr;
            // The first failing check decides the error. The code further down relies on this
            // chain: once it is passed, the board pointer is not null and the scopes are valid.
            if (!service.SignedIn())
                error = MakeError(kErrorNotAuthenticated, "The local player is not signed in.");
            else if (board == nullptr)
                error =
                    MakeError(kErrorUnknownIdentifier,
                              "No leaderboard '" + request.category.value_or(std::string()) + "' exists.");
            else if (request.timeScope < 0 || request.timeScope > 2 || request.playerScope < 0 ||
                     request.playerScope > 1)
                error = MakeError(kErrorInvalidParameter, "The leaderboard's scope is not one of the codes.");
            else if (!request.playerIDs &&
                     (request.range.location < 1 || request.range.length < 1 || request.range.length > 100))
                error = MakeError(kErrorInvalidParameter, "The leaderboard's range is out of bounds.");
            if (error == nullptr)
            {
                const int64_t now = Now();
                // The windows roll back from this moment and do not follow calendar days. At a
                // time of 1000000, scope 0 starts at 913600 and scope 1 at 395200; scope 2 accepts
                // every date.
                const int64_t since = request.timeScope == 0   ? now - 86400
                                      : request.timeScope == 1 ? now - 7 * 86400
                                                               : INT64_MIN;
                // Pointers into the stored scores are enough, since nothing in this task changes
                // them.
                std::vector<const StoredScore*> ranked;
                for (const StoredScore& stored : data.scores)
                {
                    // Friends only: nobody but the local player, who has no friends here.
                    if (stored.category == board->category && stored.date >= since &&
                        (request.playerScope == 0 || stored.playerID == kLocalPlayerID))
                        ranked.push_back(&stored);
                }
                // Higher values come first, then earlier dates. The player identifier settles full
                // ties, so the ranks do not depend on the storage order.
                std::sort(ranked.begin(), ranked.end(),
                          [](const StoredScore* a, const StoredScore* b)
                          {
                              if (a->value != b->value)
                                  return a->value > b->value;
                              if (a->date != b->date)
                                  return a->date < b->date;
                              return a->playerID < b->playerID;
                          });
                auto list = std::make_shared<std::vector<ScorePtr>>();
                for (size_t i = 0; i < ranked.size(); ++i)
                {
                    const int64_t rank = (int64_t)i + 1;
                    // A list of players replaces the range. Otherwise location 11 with length 10
                    // gives ranks 11 to 20: 20 - 11 is 9 and passes, 21 - 11 is 10 and does not.
                    // Subtracting avoids the overflow that location plus length could cause.
                    bool wanted = false;
                    if (request.playerIDs)
                        wanted = std::find(request.playerIDs->begin(), request.playerIDs->end(),
                                           ranked[i]->playerID) != request.playerIDs->end();
                    else
                        wanted = rank >= request.range.location &&
                                 rank - request.range.location < request.range.length;
                    if (wanted)
                        list->push_back(MakeScore(*ranked[i], (int32_t)rank));
                    // Filled in even if the local player is outside the requested range or list,
                    // as long as the scope lets the score in.
                    if (ranked[i]->playerID == kLocalPlayerID)
                        result.localPlayerScore = MakeScore(*ranked[i], (int32_t)rank);
                }
                // Counts all ranked scores, not just those returned, so a caller can tell how far
                // its ranges may go.
                result.maxRange = ranked.size();
                result.title = board->title;
                scores = list;
            }
            {
                // The result is stored first, then the loading flag is cleared, then the
                // completion runs. Whoever sees the flag down can read the new result, and since
                // the mutex is free again the completion may call the getters. On an error an
                // empty result is stored.
                std::lock_guard<std::mutex> lock(self->m_Mutex);
                self->m_Result = result;
            }
            self->m_Loading.store(false, std::memory_order_release);
            completion(scores, error);
        });
}

void ViewController::Finish()
{
    // The delegate may let go of this controller.
    std::function<void()> didFinish = m_DidFinish;
    // Uses only the local copy, because this object may be gone once the call has begun. An unset
    // callback is skipped, as calling an empty function would throw.
    if (didFinish)
        didFinish();
}
} // namespace GameService
