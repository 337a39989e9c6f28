#pragma once
// A local game service in place of the platform's game-service framework: its bundle, found by path,
// with the eight classes the platform layer fetches by name; one local player who signs in at the
// first authentication; players, friends, achievement descriptions with their images, the player's
// achievements, leaderboards with scores, ranks, formatted values and dates. Everything lives in one
// file in the persistent folder ("GameService.txt", written to a temporary file and renamed), read
// and written by the service's own thread, on which every completion runs, as the real service's run
// on threads of its own. The game's catalogue (achievement descriptions, leaderboards) comes from the
// data folder, as the real service has it from the game's registration.
//
// Left out: accounts, networking and other devices; sign-in, achievement and leaderboard views (a view
// controller exists but has nothing to show); friends (the list is always empty); challenges,
// invitations and matches; leaderboard sets and per-scope bests (a player keeps one best score per
// leaderboard, and the time scopes filter by its date); score contexts and formats other than whole
// numbers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace GameService
{
enum class ServiceMode : int32_t
{
    // The local service answers.
    kAvailable = 0,
    // No bundle is found, so none of the classes exists.
    kMissing = 1,
    // Everything exists, but every sign-in fails.
    kSignInFails = 2,
};
// "local", "missing" and "signin-fails"; false for another text.
bool ParseServiceMode(const char* text, ServiceMode& mode);

// Process-wide settings, read when the service starts (the first LoadBundle). The folder defaults to
// the persistent data folder. The answer delay (time-base nanoseconds, 1 ms by default) holds every
// completion until the clock has moved on that far, so no answer comes within the frame that asked.
void SetServiceMode(ServiceMode mode);
ServiceMode GetServiceMode();
void SetServiceFolder(const std::string& folder);
void SetAnswerDelay(uint64_t nanoseconds);
// The dates the service stores (achievements, scores): with a start of 0 or more they are that
// calendar time (seconds since 1970) plus the engine's clock, so runs on the virtual clock store the
// same dates; below 0 (the default) they are the real date. Any thread, at any time.
void SetDatesFromEngineClock(int64_t startSeconds);

// The bundle's path and the name of the file the service keeps in its folder.
constexpr const char* kBundlePath = "/System/Library/Frameworks/GameKit.framework";
constexpr const char* kServiceFileName = "GameService.txt";
// The game's catalogue (its achievement descriptions and leaderboards, in the file's format) in the
// data folder: the service adds what the file lacks of it when it starts.
constexpr const char* kCatalogueFileName = "GameServiceCatalogue.txt";
// The local player.
constexpr const char* kLocalPlayerID = "G:0000000001";
constexpr const char* kLocalPlayerAlias = "Local Player";

// The bundle and its classes. A class is only a name here: its presence is what callers check.
struct Bundle;
struct KitClass
{
    const char* name;
};
// Null unless the path is kBundlePath and the service is not missing.
Bundle* BundleWithPath(const char* path);
// Starts the service (once); true when the bundle's classes can be fetched.
bool LoadBundle(Bundle* bundle);
// One of the eight classes once the bundle is loaded; null otherwise.
const KitClass* ClassFromString(const char* name);
// Finishes the pending work (what it stores is written), stops the thread and forgets the service, so
// the next LoadBundle starts a new one with the settings of then. Main thread.
void ShutdownService();
// Returns once every completion due by the clock's time has run (a second at most), so that on a
// virtual clock each answer reaches the frame it is due in however fast the frames run. Nothing to do
// before the service starts. Main thread.
void WaitForDueAnswers();

struct Error
{
    int32_t code;
    std::string localizedDescription;
};
using ErrorPtr = std::shared_ptr<const Error>;
enum ErrorCode : int32_t
{
    kErrorNotAuthenticated = 6,
    kErrorInvalidParameter = 17,
    kErrorUnknownIdentifier = 18,
    kErrorStorage = 19,
};

// A picture, top row first, four bytes (RGBA) per pixel; one pixel per point.
struct Image
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};
using ImagePtr = std::shared_ptr<const Image>;

// A text the service may leave out (nil).
using Text = std::optional<std::string>;

class Player;
using PlayerPtr = std::shared_ptr<Player>;
using PlayerList = std::shared_ptr<const std::vector<PlayerPtr>>;
using IdentifierList = std::shared_ptr<const std::vector<std::string>>;

class Player
{
public:
    Player(std::string playerID, Text alias, bool isFriend);
    virtual ~Player() = default;
    const Text& alias() const { return m_Alias; }
    const std::string& playerID() const { return m_PlayerID; }
    bool isFriend() const { return m_IsFriend; }
    // Size 0 is the small photo, anything else the normal one.
    void loadPhotoForSize(int32_t size, std::function<void(ImagePtr, ErrorPtr)> completion);
    // The players of those identifiers that the service knows (the local player, the players of the
    // stored scores), in the order asked; unknown ones are left out.
    static void loadPlayersForIdentifiers(IdentifierList identifiers,
                                          std::function<void(PlayerList, ErrorPtr)> completion);

private:
    std::string m_PlayerID;
    Text m_Alias;
    bool m_IsFriend;
};

class ViewController;
using ViewControllerPtr = std::shared_ptr<ViewController>;

class LocalPlayer : public Player
{
public:
    static std::shared_ptr<LocalPlayer> localPlayer();
    LocalPlayer();
    bool isAuthenticated() const { return m_Authenticated.load(std::memory_order_acquire); }
    bool isUnderage() const { return false; }
    bool respondsToSetAuthenticateHandler() const { return true; }
    // The handler runs once per call here, after the sign-in attempt; the local service never offers a
    // sign-in view.
    void setAuthenticateHandler(std::function<void(ViewControllerPtr, ErrorPtr)> handler);
    void authenticateWithCompletionHandler(std::function<void(ErrorPtr)> completion);
    // The friends' identifiers: always an empty list once signed in.
    void loadFriendsWithCompletionHandler(std::function<void(IdentifierList, ErrorPtr)> completion);

    // The service thread's sign-in.
    void SetAuthenticated(bool authenticated)
    {
        m_Authenticated.store(authenticated, std::memory_order_release);
    }

private:
    std::atomic<bool> m_Authenticated{false};
};

class AchievementDescription;
using AchievementDescriptionPtr = std::shared_ptr<const AchievementDescription>;
using AchievementDescriptionList = std::shared_ptr<const std::vector<AchievementDescriptionPtr>>;

class AchievementDescription
{
public:
    Text identifier;
    Text title;
    Text achievedDescription;
    Text unachievedDescription;
    bool isHidden = false;
    int32_t maximumPoints = 0;

    void loadImageWithCompletionHandler(std::function<void(ImagePtr, ErrorPtr)> completion) const;
    static void loadAchievementDescriptionsWithCompletionHandler(
        std::function<void(AchievementDescriptionList, ErrorPtr)> completion);
};

class Achievement;
using AchievementPtr = std::shared_ptr<Achievement>;
using AchievementList = std::shared_ptr<const std::vector<AchievementPtr>>;

// Not locked: whoever shares one (the platform layer's cache) guards it.
class Achievement
{
public:
    explicit Achievement(std::string identifier);
    const std::string& identifier() const { return m_Identifier; }
    double percentComplete() const { return m_PercentComplete; }
    void setPercentComplete(double percent) { m_PercentComplete = percent; }
    bool isCompleted() const { return m_PercentComplete >= 100.0; }
    bool isHidden() const { return m_Hidden; }
    // Seconds since 1970-01-01 00:00:00 UTC.
    double lastReportedDate() const { return m_LastReportedDate; }
    void setShowsCompletionBanner(bool shows) { m_ShowsCompletionBanner = shows; }
    bool showsCompletionBanner() const { return m_ShowsCompletionBanner; }
    // Sends the percentage as it is now; the service keeps the highest one reported.
    void reportAchievementWithCompletionHandler(std::function<void(ErrorPtr)> completion) const;

    static void
    loadAchievementsWithCompletionHandler(std::function<void(AchievementList, ErrorPtr)> completion);
    static void resetAchievementsWithCompletionHandler(std::function<void(ErrorPtr)> completion);

    // The service's own construction of a stored achievement.
    void SetStored(bool hidden, double lastReportedDate)
    {
        m_Hidden = hidden;
        m_LastReportedDate = lastReportedDate;
    }

private:
    std::string m_Identifier;
    double m_PercentComplete = 0.0;
    bool m_Hidden = false;
    double m_LastReportedDate = 0.0;
    bool m_ShowsCompletionBanner = false;
};

class Score;
using ScorePtr = std::shared_ptr<Score>;
using ScoreList = std::shared_ptr<const std::vector<ScorePtr>>;

class Score
{
public:
    explicit Score(Text category);
    Text category;
    int64_t value = 0;
    Text formattedValue;
    Text playerID;
    int32_t rank = 0;
    // Seconds since 1970-01-01 00:00:00 UTC.
    double date = 0.0;

    // Sends category and value as they are now; the service keeps each player's best.
    void reportScoreWithCompletionHandler(std::function<void(ErrorPtr)> completion) const;
};

struct Range
{
    int64_t location = 1;
    int64_t length = 25;
};

// Time scope 0 today, 1 this week, 2 all time; player scope 0 everybody, 1 friends. Made with
// std::make_shared: a load keeps its leaderboard alive until the completion has run.
class Leaderboard : public std::enable_shared_from_this<Leaderboard>
{
public:
    Leaderboard();
    explicit Leaderboard(IdentifierList playerIDs);
    void setCategory(Text category);
    void setTimeScope(int64_t scope);
    void setPlayerScope(int64_t scope);
    void setRange(Range range);
    // A range starting below 1, a length below 1 or above 100, or a scope outside the codes fails the
    // load. With player identifiers the range is not used.
    void loadScoresWithCompletionHandler(std::function<void(ScoreList, ErrorPtr)> completion);
    bool isLoading() const { return m_Loading.load(std::memory_order_acquire); }
    // What the last load found: the local player's score (null when none), the number of ranked
    // scores and the leaderboard's title (nil when unknown).
    ScorePtr localPlayerScore() const;
    uint64_t maxRange() const;
    Text title() const;

    struct Request
    {
        Text category;
        int64_t timeScope = 2;
        int64_t playerScope = 0;
        Range range;
        IdentifierList playerIDs;
    };
    struct Result
    {
        ScorePtr localPlayerScore;
        uint64_t maxRange = 0;
        Text title;
    };

private:
    mutable std::mutex m_Mutex;
    Request m_Request;
    Result m_Result;
    std::atomic<bool> m_Loading{false};
};
using LeaderboardPtr = std::shared_ptr<Leaderboard>;

// The service's views: there is nothing to show, so presenting one is for the presenter to answer.
class ViewController
{
public:
    explicit ViewController(const char* kind) : m_Kind(kind) {}
    virtual ~ViewController() = default;
    const char* kind() const { return m_Kind; }
    // The delegate's "did finish".
    void setDelegate(std::function<void()> didFinish) { m_DidFinish = std::move(didFinish); }
    // The view closes: the delegate hears it.
    void Finish();

private:
    const char* m_Kind;
    std::function<void()> m_DidFinish;
};
class AchievementViewController : public ViewController
{
public:
    AchievementViewController() : ViewController("achievements") {}
};
class LeaderboardViewController : public ViewController
{
public:
    LeaderboardViewController() : ViewController("leaderboard") {}
    void setCategory(Text category) { m_Category = std::move(category); }
    void setTimeScope(int64_t scope) { m_TimeScope = scope; }
    const Text& category() const { return m_Category; }
    int64_t timeScope() const { return m_TimeScope; }

private:
    Text m_Category;
    int64_t m_TimeScope = 2;
};
} // namespace GameService
