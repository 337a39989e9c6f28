#pragma once
// The promotion list and the advertising campaign: two texts downloaded once per process (the list
// and the campaign settings), the list cached in the persistent folder with a built-in copy behind
// it, and the campaign image handed to the overlay. One process-wide state, polled once per frame.
// Every failure ends in one log line and a fallback; nothing is shown to the player as an error.
#include <cstdint>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Application/WWWClasses.h"

namespace Game
{
struct PromoEntry : zeptoc::Object
{
    int32_t id;
    int32_t serial;
    Ref<zeptoc::String> title;
    Ref<zeptoc::String> info;
    Ref<zeptoc::String> caption;
    Ref<zeptoc::String> note;
    ArrayRef<Ref<zeptoc::String>> urls;
};

struct PromoList : zeptoc::Object
{
    static constexpr int32_t kTokensPerEntry = 10;
    static constexpr int32_t kPlatforms = 4;

    static inline bool setUp;
    static inline int32_t entryCount;
    static inline ArrayRef<Ref<PromoEntry>> entries;
    static inline int32_t ownId;
    static inline int32_t listedCount;
    static inline ArrayRef<int32_t> listedIndex;
    static inline bool listDone;
    static inline Ref<VexelEngine::WWW> listRequest;
    static inline Ref<zeptoc::String> listUrl;
    static inline float listWaitTime;
    static inline int32_t seenSerial;
    static inline bool settingsDone;
    static inline Ref<VexelEngine::WWW> settingsRequest;
    static inline Ref<zeptoc::String> settingsUrl;
    static inline Ref<VexelEngine::WWW> imageRequest;
    static inline bool imageDone;
    static inline Ref<zeptoc::String> imageUrl;
    static inline bool imageReady;
    static inline int32_t campaignTarget;
    static inline int32_t campaignSerial;
    static inline ArrayRef<Ref<zeptoc::String>> campaignUrls;
    static inline int32_t shownCampaign;
    static inline Ref<VexelEngine::Texture2D> imageTexture;
    static inline Ref<zeptoc::String> settingsMarker;
    static inline int32_t menuVisits;
    static inline Ref<zeptoc::String> stateFilePath;
    static inline Ref<zeptoc::String> stateMarker;
    static inline Ref<zeptoc::String> listCachePath;
    static inline Ref<zeptoc::String> listMarker;
    // The fixed texts of the game the operations use (separator pattern, query, defaults, logs).
    static inline Ref<zeptoc::Regex> separator;
    static inline Ref<zeptoc::String> stateSeparator;
    static inline Ref<zeptoc::String> queryText;
    static inline Ref<zeptoc::String> resourceName;
    static inline ArrayRef<Ref<zeptoc::String>> defaults;
    static inline ArrayRef<Ref<zeptoc::String>> promptPages;

    static void SetUp();
    static void StartDownload(int32_t ownGameId);
    static void PollListDownload(bool force);
    static void PollImageDownload();
    static bool Parse(Ref<zeptoc::String> text);
    static bool ParseSettings(Ref<zeptoc::String> text);
    static void LoadList();
    static void LoadState();
    static void SaveState();
    static void SaveListCache(Ref<zeptoc::String> text);

    static Ref<zeptoc::String> EntryTitle(int32_t position);
    static Ref<zeptoc::String> EntryCaption(int32_t position);
    static Ref<zeptoc::String> EntryInfo(int32_t position);
    static Ref<zeptoc::String> EntryNote(int32_t position);
    static bool IsNew(int32_t position);
    static bool AnyNew(int32_t count);
    static Ref<zeptoc::String> EntryUrl(int32_t position, bool any);
    static void OpenEntryUrl(int32_t position);
    static void MarkAllSeen();
    static int32_t HighestListedSerial();
    static void MenuVisit(int32_t visits);
    static void MarkCampaignShown();
    static Ref<zeptoc::String> CampaignUrl();
    static void OpenCampaignUrl();
    static void OpenPromptPage();
    static void OpenPlatformPage();
    static bool IsPastListed(int32_t position);

    // Whether an address may go to the system's opener: http or https, and nothing a shell or the
    // opener could read as more than one address.
    static bool IsOpenableAddress(const Ref<zeptoc::String>& address);
    // Back to the values before set-up; a runtime that has gone leaves its objects unreleased.
    static void ForgetStatics();
};

void RegisterPromoList(zeptoc::Image* image);
} // namespace Game
