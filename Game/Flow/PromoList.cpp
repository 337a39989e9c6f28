/*
 * Downloads a list of promoted entries and the settings of one campaign, and keeps both as
 * process-wide state that the menu reads through static methods. StartDownload begins both
 * requests; PollListDownload and PollImageDownload are then called repeatedly until each has
 * settled. A list text goes through Parse, which publishes it whole or not at all, with the cached
 * file and then the built-in resource as fallbacks. Settings must arrive before the image is
 * requested, and a picture that loads is handed to PromoOverlay, which MenuVisit later asks to
 * show. Two serial numbers, seenSerial and shownCampaign, persist in a small state file and decide
 * what counts as new.
 */
#include "Game/Flow/PromoList.h"
#include "Game/Core/ManagedText.h"

#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/PromoOverlay.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Assets/AssetClasses.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "Platform/Zeptoc/FileMove.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/SystemLibrary.h"

namespace Game
{
namespace
{
using zeptoc::String;

// Positions in the "promoFormat" text list. SetUp asks for kFormatTextCount texts and picks them
// by these values, so the order here and the order in the data must change together, with the
// count kept last.
enum FormatText : int32_t
{
    kListMarker,
    kSettingsMarker,
    kStateMarker,
    kPattern,
    kStateSeparator,
    kCacheFile,
    kStateFile,
    kQuery,
    kResourceName,
    kFormatTextCount
};

// Positions in the "promoLogTexts" list, bound to the data's order in the same way. Names ending
// in Before, Between, After or A to D are pieces of one line, joined around values such as a title
// or a serial.
enum LogText : int32_t
{
    kLogStart,
    kLogListDone,
    kLogListFailed,
    kLogListStepFailed,
    kLogListTimedOut,
    kLogCacheRead,
    kLogBuiltInRead,
    kLogNoBuiltIn,
    kLogBuiltInBad,
    kLogNoTokens,
    kLogBadMarkerBefore,
    kLogBadMarkerAfter,
    kLogEntryCount,
    kLogBadCount,
    kLogParseFailed,
    kLogListedBefore,
    kLogListedBetween,
    kLogImageDone,
    kLogImageBad,
    kLogSettingsDone,
    kLogCampaignNew,
    kLogCampaignOldA,
    kLogCampaignOldB,
    kLogCampaignOldC,
    kLogCampaignOldD,
    kLogSettingsFailed,
    kLogSettingsStepFailed,
    kLogSettingsNoTokens,
    kLogSettingsBadMarker,
    kLogSettingsShort,
    kLogPlatformBefore,
    kLogPlatformBetween,
    kLogNoCampaignA,
    kLogNoCampaignB,
    kLogShowOverlay,
    kLogStateBad,
    kLogFileFailed,
    kLogAddressRefused,
    kLogErrorBytes,
    kLogTextCount
};

// Filled by SetUp and read through L, so a function that logs must run after SetUp.
ArrayRef<Ref<String>> s_Logs;

void Log(const std::string& line)
{
    VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(NewText(line.c_str())));
}

std::string L(int32_t which)
{
    return Utf8(s_Logs->At(which));
}

// Used for the marker checks on the first token. A substring match is enough, so extra characters
// around the marker, such as a byte order mark, do not make a text invalid.
bool Contains(const Ref<String>& text, const Ref<String>& part)
{
    return Utf8(text).find(Utf8(part)) != std::string::npos;
}

// A decimal int32: an optional minus and 1..10 digits, nothing else, within range.
bool ParseInt32(const Ref<String>& text, int32_t* out)
{
    const std::string s = Utf8(text);
    size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    // Stops both an empty text and a lone "-", which also makes the later read of s[0] valid. Ten
    // digits at most keep the sum below 10^10, far inside int64, so the range test can wait until
    // the end: "2147483648" passes the loop and fails there, while "-2147483648" is accepted.
    if (i == s.size() || s.size() - i > 10)
        return false;
    int64_t value = 0;
    for (; i < s.size(); i++)
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    if (s[0] == '-')
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = (int32_t)value;
    return true;
}

// A link token of 9 or fewer characters stands for "no link".
Ref<String> LinkToken(const Ref<String>& token)
{
    return token->GetLength() <= 9 ? NewText("") : token;
}

// A null text gives an empty array, which the callers test for before they read token 0.
ArrayRef<Ref<String>> Split(const Ref<String>& text)
{
    if (text.Get() == nullptr)
        return NewArray<Ref<String>>(0);
    return PromoList::separator->Split(text.Get());
}

// The random number at the end makes two requests to the same base likely to differ in address, so
// a cache keyed by the full address is unlikely to answer with an old body.
Ref<VexelEngine::WWW> Request(const Ref<String>& base)
{
    const int32_t number = VexelEngine::Random::RandomRangeInt(0, 50000);
    const std::string url = Utf8(base) + Utf8(PromoList::queryText) + std::to_string(number);
    Ref<VexelEngine::WWW> request = zeptoc::StaticRefCast<VexelEngine::WWW>(
        zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::WWW>::s_Class));
    request->Construct(NewText(url.c_str()));
    return request;
}

// Must be called before the request is disposed, since it reads the error and the byte count from
// it.
std::string ErrorAndBytes(const Ref<VexelEngine::WWW>& request)
{
    return L(kLogErrorBytes) + Utf8(request->get_error()) + " / " +
           std::to_string(request->get_bytesDownloaded());
}

// Written beside the old file and moved over it, so a failed write keeps the old one whole.
void ReplaceFile(const Ref<String>& path, const Ref<String>& text)
{
    // The temporary file shares the folder of the target, so the move stays within one volume.
    // Failures are logged and swallowed here: SaveState and SaveListCache return normally even
    // when nothing was written, and the values in memory stay in force.
    Ref<String> temporary = zeptoc::Concat(path.Get(), NewText(".tmp").Get());
    try
    {
        zeptoc::FileWriteAllText(temporary.Get(), text.Get());
        zeptoc::FileMove(temporary.Get(), path.Get(), true);
    }
    catch (const zeptoc::ManagedException& failure)
    {
        Log(L(kLogFileFailed) + Utf8(path) + ": " + Utf8(failure.Get()->GetMessage()));
        try
        {
            zeptoc::FileDelete(temporary.Get());
        }
        catch (const zeptoc::ManagedException&)
        {
        }
    }
}

Ref<String> UrlForKind(const Ref<PromoEntry>& entry)
{
    const int32_t kind = GameServices::platformKind;
    if (kind < 1 || kind > PromoList::kPlatforms)
        return NewText("");
    return entry->urls->At(kind - 1);
}

// The side of the picture the engine gives for a response that does not decode.
constexpr int32_t kPlaceholderSize = 8;

// A body the texture decoder can take: the PNG or the JPEG signature.
bool LooksLikeImage(const Ref<VexelEngine::WWW>& request)
{
    Ref<zeptoc::TypedArray<uint8_t>> bytes = request->get_bytes();
    if (bytes.Get() == nullptr)
        return false;
    const int64_t n = bytes->GetLength();
    const uint8_t* b = bytes->Data();
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length is tested before the bytes, so a short body is never read past its end, and the
    // loop stops at the first byte that differs.
    bool png = n >= 8;
    for (int32_t i = 0; png && i < 8; i++)
        png = b[i] == kPng[i];
    const bool jpeg = n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    return png || jpeg;
}

// The way out to the system for the entry, campaign and prompt links. A null or empty address
// means there is no link and is ignored silently; an address that fails IsOpenableAddress is
// logged and not opened.
void Open(const Ref<String>& address)
{
    if (address.Get() == nullptr || address->GetLength() == 0)
        return;
    if (!PromoList::IsOpenableAddress(address))
    {
        Log(L(kLogAddressRefused) + Utf8(address));
        return;
    }
    VexelEngine::Application::OpenURL(address);
}
} // namespace

// Detach lets go of each reference without releasing the object, which may belong to a runtime
// that no longer exists. Clearing setUp makes the next call rebuild everything; the plain numbers
// and flags are left alone because SetUp assigns them again. A new static reference has to be
// added here and in RegisterPromoList.
void PromoList::ForgetStatics()
{
    entries.Detach();
    listedIndex.Detach();
    listRequest.Detach();
    listUrl.Detach();
    settingsRequest.Detach();
    settingsUrl.Detach();
    imageRequest.Detach();
    imageUrl.Detach();
    campaignUrls.Detach();
    imageTexture.Detach();
    settingsMarker.Detach();
    stateFilePath.Detach();
    stateMarker.Detach();
    listCachePath.Detach();
    listMarker.Detach();
    separator.Detach();
    stateSeparator.Detach();
    queryText.Detach();
    resourceName.Detach();
    defaults.Detach();
    promptPages.Detach();
    s_Logs.Detach();
    setUp = false;
}

// Runs its body once, on whichever public call comes first, and returns at once afterwards, so
// most methods simply call it before they touch shared state.
void PromoList::SetUp()
{
    if (setUp)
        return;
    setUp = true;
    entryCount = 0;
    entries = NewArray<Ref<PromoEntry>>(1);
    ownId = -1;
    listedCount = 0;
    listedIndex = NewArray<int32_t>(1);
    listDone = false;
    listWaitTime = 0.0f;
    // With -1 as the last seen serial, an entry with serial 0 already counts as new. LoadState
    // replaces the value when a state file exists.
    seenSerial = -1;
    settingsDone = false;
    // There is no image to wait for until the settings ask for one, so this begins as true and
    // PollImageDownload turns it false when it starts the request.
    imageDone = true;
    imageReady = false;
    campaignTarget = -1;
    campaignSerial = -1;
    campaignUrls = NewArray<Ref<String>>(kPlatforms);
    // The slots are filled with empty strings because CampaignUrl hands them out and its callers
    // ask for their length without a null test.
    for (int32_t i = 0; i < kPlatforms; i++)
        campaignUrls->At(i) = NewText("");
    shownCampaign = -1;
    menuVisits = 0;
    ArrayRef<Ref<String>> format = GameData::TextList("promoFormat", kFormatTextCount);
    ArrayRef<Ref<String>> endpoints = GameData::TextList("promoEndpoints", 3);
    listUrl = endpoints->At(0);
    settingsUrl = endpoints->At(1);
    imageUrl = endpoints->At(2);
    listMarker = format->At(kListMarker);
    settingsMarker = format->At(kSettingsMarker);
    stateMarker = format->At(kStateMarker);
    stateSeparator = format->At(kStateSeparator);
    queryText = format->At(kQuery);
    resourceName = format->At(kResourceName);
    defaults = GameData::TextList("promoDefaults", 3);
    promptPages = GameData::TextList("promoPromptPages", kPlatforms);
    // Loaded before the separator pattern is compiled, since the failure branch below already logs
    // through L.
    s_Logs = GameData::TextList("promoLogTexts", kLogTextCount);
    Ref<String> folder = VexelEngine::Application::get_persistentDataPath();
    stateFilePath = zeptoc::Concat(folder.Get(), format->At(kStateFile).Get());
    listCachePath = zeptoc::Concat(folder.Get(), format->At(kCacheFile).Get());
    try
    {
        separator = zeptoc::Regex::New(format->At(kPattern).Get());
    }
    catch (const zeptoc::ManagedException& failure)
    {
        // Our own data; a broken pattern still must not stop the game: split at nothing.
        Log(L(kLogParseFailed) + Utf8(failure.Get()->GetMessage()));
        // This pattern matches nowhere, so a text stays one token. Parse, ParseSettings and
        // LoadState each need at least two and refuse it, which leaves their current values in
        // place.
        separator = zeptoc::Regex::New(NewText("(?!)").Get());
    }
}

void PromoList::StartDownload(int32_t ownGameId)
{
    SetUp();
    // The saved serials must be in place before the settings are judged against shownCampaign, and
    // ownId before Parse, which leaves the entry with that id out of the listed ones.
    LoadState();
    ownId = ownGameId;
    Log(L(kLogStart) + std::to_string(ownId));
    // An empty endpoint means this build has no promotion service: no request at all. Anything but a
    // plain web address is treated the same, so a damaged text table cannot aim a request elsewhere.
    listDone = false;
    if (listUrl->GetLength() > 0 && IsOpenableAddress(listUrl))
        listRequest = Request(listUrl);
    settingsDone = false;
    if (settingsUrl->GetLength() > 0 && IsOpenableAddress(settingsUrl))
        settingsRequest = Request(settingsUrl);
}

// Settles the list once, by one of three ways: no request was made, the request finished, or
// waiting has gone on for more than 5 seconds or is cut short by force. After that listDone turns
// each further call into a no-op.
void PromoList::PollListDownload(bool force)
{
    SetUp();
    if (listDone)
        return;
    // No request was started, so there is nothing to wait for and the local copies are used on the
    // first poll.
    if (listRequest.Get() == nullptr)
    {
        LoadList();
        listDone = true;
        return;
    }
    if (listRequest->get_isDone())
    {
        try
        {
            Log(L(kLogListDone));
            Ref<String> text;
            // An empty body leaves text null and takes the failure branch below instead of
            // reaching Parse.
            if (listRequest->get_bytesDownloaded() >= 1)
                text = listRequest->GetResponseText();
            // The text is cached only after Parse has accepted it, so a damaged download cannot
            // replace a good cached list.
            if (text.Get() != nullptr && Parse(text))
                SaveListCache(text);
            else
            {
                Log(L(kLogListFailed) + ErrorAndBytes(listRequest));
                LoadList();
            }
        }
        catch (const zeptoc::ManagedException& failure)
        {
            Log(L(kLogListStepFailed) + Utf8(failure.Get()->GetMessage()));
            LoadList();
        }
        listDone = true;
    }
    // Adds up frame times, so the limit is counted in polled frames: at 0.02 seconds a frame,
    // about 250 calls go by before a silent server is given up.
    listWaitTime += VexelEngine::Time::get_deltaTime();
    if (listWaitTime > 5.0f || force)
    {
        Log(L(kLogListTimedOut));
        LoadList();
        listDone = true;
    }
    if (listDone)
    {
        // A stalled download is given up: nothing reads it any more.
        listRequest->Dispose();
        listRequest = Ref<VexelEngine::WWW>();
    }
}

// Tries the cached file first and the built-in resource second. A cache that is absent, unreadable
// or refused by Parse leads to the second step; if that fails too, the entries already held stay
// as they are.
void PromoList::LoadList()
{
    SetUp();
    try
    {
        if (zeptoc::FileExists(listCachePath.Get()))
        {
            Log(L(kLogCacheRead));
            if (Parse(zeptoc::FileReadAllText(listCachePath.Get())))
                return;
        }
    }
    catch (const zeptoc::ManagedException& failure)
    {
        Log(L(kLogFileFailed) + Utf8(listCachePath) + ": " + Utf8(failure.Get()->GetMessage()));
    }
    Log(L(kLogBuiltInRead));
    Ref<VexelEngine::Object> found = VexelEngine::Resources::Load(
        resourceName, zeptoc::GetSystemTypeObject(zeptoc::ClassOf<VexelEngine::TextAsset>::s_Class));
    Ref<VexelEngine::TextAsset> asset(zeptoc::CastAs<VexelEngine::TextAsset>(found.Get()));
    if (asset.Get() == nullptr)
    {
        Log(L(kLogNoBuiltIn));
        return;
    }
    if (!Parse(asset->get_text()))
        Log(L(kLogBuiltInBad));
}

// Reads marker, count, then ten tokens for each entry: id, serial, title, info, caption, note and
// four links. Entry 1 therefore starts at token 12 and its links at token 18. On success all four
// list statics are replaced together at the end; on false none of them has changed.
bool PromoList::Parse(Ref<String> text)
{
    SetUp();
    ArrayRef<Ref<String>> tokens = Split(text);
    const int64_t count = tokens->GetLength();
    if (count == 0)
    {
        Log(L(kLogNoTokens));
        return false;
    }
    if (!Contains(tokens->At(0), listMarker))
    {
        Log(L(kLogBadMarkerBefore) + Utf8(tokens->At(0)) + L(kLogBadMarkerAfter));
        return false;
    }
    int32_t n = 0;
    if (count < 2 || !ParseInt32(tokens->At(1), &n))
    {
        Log(L(kLogParseFailed));
        return false;
    }
    Log(L(kLogEntryCount) + std::to_string(n));
    // The count is the sender's word: it must fit the tokens that really came before anything is made.
    if (n < 0 || 2 + (int64_t)kTokensPerEntry * n > count)
    {
        Log(L(kLogBadCount) + std::to_string(n) + " / " + std::to_string(count));
        return false;
    }
    // Built aside: a list that fails half way leaves the current one as it was.
    ArrayRef<Ref<PromoEntry>> built = NewArray<Ref<PromoEntry>>(n > 0 ? n : 1);
    for (int32_t i = 0; i < n; i++)
    {
        const int32_t base = 2 + kTokensPerEntry * i;
        Ref<PromoEntry> entry = NewInstance<PromoEntry>();
        if (!ParseInt32(tokens->At(base), &entry->id) || !ParseInt32(tokens->At(base + 1), &entry->serial))
        {
            Log(L(kLogParseFailed));
            return false;
        }
        entry->title = tokens->At(base + 2);
        entry->info = tokens->At(base + 3);
        entry->caption = tokens->At(base + 4);
        entry->note = tokens->At(base + 5);
        entry->urls = NewArray<Ref<String>>(kPlatforms);
        for (int32_t k = 0; k < kPlatforms; k++)
            entry->urls->At(k) = LinkToken(tokens->At(base + 6 + k));
        built->At(i) = entry;
    }
    // Maps a listed position to a place in entries, leaving out this game's own entry and entries
    // without a link for this platform. With four entries where entry 1 has ownId, it starts {0,
    // 2, 3} and listed is 3, so position 1 means entry 2.
    ArrayRef<int32_t> index = NewArray<int32_t>(n > 0 ? n : 1);
    int32_t listed = 0;
    for (int32_t i = 0; i < n; i++)
    {
        const Ref<PromoEntry>& entry = built->At(i);
        if (entry->id == ownId)
            continue;
        Ref<String> url = UrlForKind(entry);
        // LinkToken has already emptied links of 9 or fewer characters, so 10 is the shortest
        // length that gets through.
        if (url->GetLength() < 10)
            continue;
        index->At(listed) = i;
        Log(L(kLogListedBefore) + Utf8(entry->title) + L(kLogListedBetween) + Utf8(url));
        listed++;
    }
    entries = built;
    entryCount = n;
    listedIndex = index;
    listedCount = listed;
    return true;
}

// Works in two stages across calls: first it waits for the settings and decides whether an image
// is wanted, then it waits for that image. There is no time limit here, and nothing else depends
// on the result, since MenuVisit only looks at imageReady.
void PromoList::PollImageDownload()
{
    SetUp();
    if (settingsDone)
    {
        if (!imageDone && imageRequest.Get() != nullptr && imageRequest->get_isDone())
        {
            Log(L(kLogImageDone));
            // Set before the body is examined, so a bad picture is not fetched or decoded a second
            // time.
            imageDone = true;
            Ref<VexelEngine::Texture2D> texture;
            try
            {
                // The cheap tests come first: no error, some bytes, and a known signature. Only
                // then is the body given to the decoder.
                const std::string error = Utf8(imageRequest->get_error());
                if (error.empty() && imageRequest->get_bytesDownloaded() > 0 && LooksLikeImage(imageRequest))
                    texture = imageRequest->GetResponseTexture();
                // A body that does not decode still gives a texture: the engine's 8 x 8 placeholder. A
                // real picture of that size cannot be told from it and is refused with it.
                if (texture.Get() != nullptr && texture->get_width() == kPlaceholderSize &&
                    texture->get_height() == kPlaceholderSize)
                    texture = Ref<VexelEngine::Texture2D>();
            }
            catch (const zeptoc::ManagedException&)
            {
                texture = Ref<VexelEngine::Texture2D>();
            }
            if (texture.Get() == nullptr)
            {
                // No picture, no overlay.
                Log(L(kLogImageBad) + ErrorAndBytes(imageRequest));
            }
            else
            {
                imageTexture = texture;
                // The overlay gets its picture before imageReady is raised, so MenuVisit cannot
                // ask for an overlay that has none.
                PromoOverlay::image = Ref<VexelEngine::Texture>(texture);
                imageReady = true;
            }
            imageRequest->Dispose();
            imageRequest = Ref<VexelEngine::WWW>();
        }
        return;
    }
    if (settingsRequest.Get() == nullptr)
    {
        // No settings endpoint: no campaign.
        imageDone = true;
        settingsDone = true;
        return;
    }
    // Still under way: the state stays untouched and the next call looks again.
    if (!settingsRequest->get_isDone())
        return;
    try
    {
        Log(L(kLogSettingsDone));
        Ref<String> text;
        if (settingsRequest->get_bytesDownloaded() >= 1 && Utf8(settingsRequest->get_error()).empty())
            text = settingsRequest->GetResponseText();
        if (text.Get() != nullptr && ParseSettings(text))
        {
            // An image is fetched only for a campaign that does not point at this game and has a
            // higher serial than the last one shown. With shownCampaign 5, serial 5 is old and
            // serial 6 is new.
            if (campaignTarget != ownId && campaignSerial > shownCampaign && imageUrl->GetLength() > 0)
            {
                Log(L(kLogCampaignNew));
                imageDone = false;
                imageRequest = Request(imageUrl);
            }
            else
            {
                Log(L(kLogCampaignOldA) + std::to_string(campaignTarget) + L(kLogCampaignOldB) +
                    std::to_string(ownId) + L(kLogCampaignOldC) + std::to_string(campaignSerial) +
                    L(kLogCampaignOldD) + std::to_string(shownCampaign));
                imageDone = true;
            }
        }
        else
            Log(L(kLogSettingsFailed) + ErrorAndBytes(settingsRequest));
    }
    catch (const zeptoc::ManagedException& failure)
    {
        Log(L(kLogSettingsStepFailed) + Utf8(failure.Get()->GetMessage()));
    }
    // Reached after success, refusal and exception alike, so the settings are judged once and a
    // failure means no campaign until the next StartDownload.
    settingsDone = true;
    settingsRequest->Dispose();
    settingsRequest = Ref<VexelEngine::WWW>();
}

// Reads marker, serial, target and four platform links, seven tokens in all. A false result leaves
// the campaign statics as they were.
bool PromoList::ParseSettings(Ref<String> text)
{
    SetUp();
    ArrayRef<Ref<String>> tokens = Split(text);
    if (tokens->GetLength() == 0)
    {
        Log(L(kLogSettingsNoTokens));
        return false;
    }
    if (!Contains(tokens->At(0), settingsMarker))
    {
        Log(L(kLogSettingsBadMarker));
        return false;
    }
    // Parsed into locals first, so a good serial followed by a bad target does not leave half a
    // campaign behind.
    int32_t serial = 0;
    int32_t target = 0;
    if (tokens->GetLength() < 7 || !ParseInt32(tokens->At(1), &serial) || !ParseInt32(tokens->At(2), &target))
    {
        Log(L(kLogSettingsShort));
        return false;
    }
    campaignSerial = serial;
    campaignTarget = target;
    for (int32_t k = 0; k < kPlatforms; k++)
        campaignUrls->At(k) = LinkToken(tokens->At(3 + k));
    Log(L(kLogPlatformBefore) + Utf8(GameServices::PlatformText()) + L(kLogPlatformBetween) +
        Utf8(CampaignUrl()));
    if (CampaignUrl()->GetLength() == 0)
    {
        Log(L(kLogNoCampaignA) + std::to_string(campaignSerial) + L(kLogNoCampaignB) +
            std::to_string(campaignTarget));
        // Without a link for this platform the campaign is made to look already shown. If serial 7
        // arrives while shownCampaign is 4, it becomes 4, the test for a higher serial in
        // PollImageDownload fails, and no image is requested. The settings themselves still count
        // as read.
        campaignSerial = shownCampaign;
    }
    return true;
}

// Reads marker, seenSerial and shownCampaign. A missing file is normal and silent, and both values
// keep their -1 from SetUp.
void PromoList::LoadState()
{
    SetUp();
    Ref<String> text;
    try
    {
        if (!zeptoc::FileExists(stateFilePath.Get()))
            return;
        text = zeptoc::FileReadAllText(stateFilePath.Get());
    }
    catch (const zeptoc::ManagedException& failure)
    {
        Log(L(kLogFileFailed) + Utf8(stateFilePath) + ": " + Utf8(failure.Get()->GetMessage()));
        return;
    }
    ArrayRef<Ref<String>> tokens = Split(text);
    if (tokens->GetLength() == 0 || !Contains(tokens->At(0), stateMarker))
        return;
    int32_t value = 0;
    if (tokens->GetLength() < 2 || !ParseInt32(tokens->At(1), &value))
    {
        Log(L(kLogStateBad));
        return;
    }
    // Taken over before the third token is looked at, so a file with only two tokens, or with a
    // bad third one, still restores which entries were seen.
    seenSerial = value;
    if (tokens->GetLength() < 3)
        return;
    if (!ParseInt32(tokens->At(2), &value))
    {
        Log(L(kLogStateBad));
        return;
    }
    shownCampaign = value;
}

// Writes what LoadState reads. stateSeparator has to be something the separator pattern matches,
// or the file comes back as a single token and is refused. The separator after the last number
// only adds text behind the third token, which LoadState ignores.
void PromoList::SaveState()
{
    SetUp();
    const std::string sep = Utf8(stateSeparator);
    const std::string text =
        Utf8(stateMarker) + sep + std::to_string(seenSerial) + sep + std::to_string(shownCampaign) + sep;
    ReplaceFile(stateFilePath, NewText(text.c_str()));
}

void PromoList::SaveListCache(Ref<String> text)
{
    SetUp();
    ReplaceFile(listCachePath, text);
}

// The position counts listed entries, not entries as downloaded, and goes through listedIndex.
// Past the end the text comes from defaults: 0 for the title, 1 for the caption and 2 for the
// note, while EntryInfo gives an empty string.
Ref<String> PromoList::EntryTitle(int32_t position)
{
    SetUp();
    return IsPastListed(position) ? defaults->At(0) : entries->At(listedIndex->At(position))->title;
}

Ref<String> PromoList::EntryCaption(int32_t position)
{
    SetUp();
    return IsPastListed(position) ? defaults->At(1) : entries->At(listedIndex->At(position))->caption;
}

Ref<String> PromoList::EntryInfo(int32_t position)
{
    SetUp();
    return IsPastListed(position) ? NewText("") : entries->At(listedIndex->At(position))->info;
}

Ref<String> PromoList::EntryNote(int32_t position)
{
    SetUp();
    return IsPastListed(position) ? defaults->At(2) : entries->At(listedIndex->At(position))->note;
}

// Has to be asked before listedIndex is read: that array can be longer than listedCount, and its
// unused slots would point at entry 0.
bool PromoList::IsPastListed(int32_t position)
{
    SetUp();
    // Below 0 is as far outside the list as past its end.
    return position < 0 || position >= listedCount;
}

bool PromoList::IsNew(int32_t position)
{
    return !IsPastListed(position) && entries->At(listedIndex->At(position))->serial > seenSerial;
}

// The count may exceed the number of listed entries, since positions past the end are never new. A
// count of 0 gives false.
bool PromoList::AnyNew(int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (IsNew(i))
            return true;
    return false;
}

// With any set, a position beyond the listed entries is tried as a direct place in entries, filter
// or not. With 5 entries of which 3 are listed, position 4 gives entry 4's link, which may be
// empty; without any it gives an empty string.
Ref<String> PromoList::EntryUrl(int32_t position, bool any)
{
    SetUp();
    if (!IsPastListed(position))
        return UrlForKind(entries->At(listedIndex->At(position)));
    if (any && position >= 0 && position < entryCount)
        return UrlForKind(entries->At(position));
    return NewText("");
}

void PromoList::OpenEntryUrl(int32_t position)
{
    Open(EntryUrl(position, false));
}

int32_t PromoList::HighestListedSerial()
{
    SetUp();
    int32_t highest = 0;
    for (int32_t i = 0; i < listedCount; i++)
    {
        const int32_t serial = entries->At(listedIndex->At(i))->serial;
        // The first entry is taken whatever its value, so a list with only negative serials gives
        // the true highest and not the starting 0. An empty list gives 0.
        highest = i == 0 || serial > highest ? serial : highest;
    }
    return highest;
}

// Raising seenSerial to the highest listed serial makes IsNew false for each listed entry at once,
// and saving it carries that over to the next start.
void PromoList::MarkAllSeen()
{
    seenSerial = HighestListedSerial();
    SaveState();
}

void PromoList::MenuVisit(int32_t visits)
{
    SetUp();
    menuVisits++;
    if (menuVisits < visits)
        return;
    // The visit count stays at or above the limit, so an image that arrives late is shown at the
    // first visit after it. MarkCampaignShown then lowers imageReady, which keeps later visits
    // from asking again.
    if (imageReady)
    {
        Log(L(kLogShowOverlay));
        PromoOverlay::showRequested = true;
        MarkCampaignShown();
    }
}

void PromoList::MarkCampaignShown()
{
    imageReady = false;
    // Never moves backwards, so an older campaign cannot make a newer one that was already shown
    // count as new. It is saved when the overlay is requested, not when it closes.
    shownCampaign = campaignSerial > shownCampaign ? campaignSerial : shownCampaign;
    SaveState();
}

// ParseSettings calls this as well, after it has filled campaignUrls, to find out whether the
// campaign has a link for this platform.
Ref<String> PromoList::CampaignUrl()
{
    SetUp();
    const int32_t kind = GameServices::platformKind;
    if (kind < 1 || kind > kPlatforms)
        return NewText("");
    return campaignUrls->At(kind - 1);
}

void PromoList::OpenCampaignUrl()
{
    Open(CampaignUrl());
}

void PromoList::OpenPromptPage()
{
    SetUp();
    const int32_t kind = GameServices::platformKind;
    if (kind >= 1 && kind <= kPlatforms)
        Open(promptPages->At(kind - 1));
}

void PromoList::OpenPlatformPage()
{
    GameServices::OpenPlatformUrl();
}

// Decides both which links Open passes on and whether StartDownload makes its requests.
bool PromoList::IsOpenableAddress(const Ref<String>& address)
{
    const std::string s = Utf8(address);
    auto startsWith = [&s](const char* prefix)
    {
        const size_t n = std::char_traits<char>::length(prefix);
        // Needs at least one character after the prefix, so a bare scheme is refused. The
        // comparison folds only A to Z to lower case: 'H' is 0x48, and 0x48 | 0x20 is 0x68, 'h'.
        if (s.size() <= n)
            return false;
        for (size_t i = 0; i < n; i++)
            if ((char)(s[i] | (s[i] >= 'A' && s[i] <= 'Z' ? 0x20 : 0)) != prefix[i])
                return false;
        return true;
    };
    if (!startsWith("http://") && !startsWith("https://"))
        return false;
    for (unsigned char c : s)
    {
        // Refuses control characters, the space and everything outside printable ASCII, so an
        // international address has to arrive already percent-encoded.
        if (c <= 0x20 || c >= 0x7F)
            return false;
        // Since '&' is among the refused characters, a link may carry one query parameter but not
        // several joined by '&'. Links in the data have to keep to this.
        switch (c)
        {
        case '"':
        case '\'':
        case '`':
        case '$':
        case ';':
        case '|':
        case '&':
        case '<':
        case '>':
        case '(':
        case ')':
        case '\\':
        case '{':
        case '}':
        case '*':
        case '!':
            return false;
        default:
            break;
        }
    }
    return true;
}

void RegisterPromoList(zeptoc::Image* image)
{
    // Drops references left from an earlier runtime before the fields are handed to the new one,
    // which would otherwise treat them as its own live objects.
    PromoList::ForgetStatics();
    zeptoc::ClassBuilder<PromoEntry>(image, "Game", "PromoEntry")
        .Field("id", &PromoEntry::id)
        .Field("serial", &PromoEntry::serial)
        .Field("title", &PromoEntry::title)
        .Field("info", &PromoEntry::info)
        .Field("caption", &PromoEntry::caption)
        .Field("note", &PromoEntry::note)
        .Field("urls", &PromoEntry::urls);
    // Static references as static fields, so the runtime lets them go while it still stands.
    zeptoc::ClassBuilder<PromoList>(image, "Game", "PromoList")
        .StaticField("entries", &PromoList::entries)
        .StaticField("listedIndex", &PromoList::listedIndex)
        .StaticField("listRequest", &PromoList::listRequest)
        .StaticField("listUrl", &PromoList::listUrl)
        .StaticField("settingsRequest", &PromoList::settingsRequest)
        .StaticField("settingsUrl", &PromoList::settingsUrl)
        .StaticField("imageRequest", &PromoList::imageRequest)
        .StaticField("imageUrl", &PromoList::imageUrl)
        .StaticField("campaignUrls", &PromoList::campaignUrls)
        .StaticField("imageTexture", &PromoList::imageTexture)
        .StaticField("settingsMarker", &PromoList::settingsMarker)
        .StaticField("stateFilePath", &PromoList::stateFilePath)
        .StaticField("stateMarker", &PromoList::stateMarker)
        .StaticField("listCachePath", &PromoList::listCachePath)
        .StaticField("listMarker", &PromoList::listMarker)
        .StaticField("separator", &PromoList::separator)
        .StaticField("stateSeparator", &PromoList::stateSeparator)
        .StaticField("queryText", &PromoList::queryText)
        .StaticField("resourceName", &PromoList::resourceName)
        .StaticField("defaults", &PromoList::defaults)
        .StaticField("promptPages", &PromoList::promptPages)
        .StaticField("logTexts", &s_Logs);
}
} // namespace Game
