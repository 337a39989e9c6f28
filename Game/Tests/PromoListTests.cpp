// The promotion list against requests answered in process: what is requested, what is listed,
// cached and remembered, which downloads fall back, the campaign picture and the address opener.
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Game/Core/GameServices.h"
#include "Game/Flow/PromoList.h"
#include "Game/Tests/GameFixture.h"
#include "Game/Tests/ManagedRuntimeFixture.h"
#include "Game/Tests/OpenUrlRecorder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PromoListTesting
{
namespace
{
using Game::PromoList;

// One canned answer per endpoint; a request not done is a stalled server.
struct Answer
{
    // The defaults describe a request that finished without error and with an empty body.
    bool done = true;
    std::string error;
    std::string body;
};

// The state of the pretended server. A test fills answers; InitWWW adds to requested and bySlot,
// and the other request natives read through bySlot. The pointers there lead into answers or to a
// static refusal; adding keys to the map keeps them valid, clearing it does not.
struct FakeWeb
{
    std::map<std::string, Answer> answers; // by endpoint base address
    std::vector<std::string> requested;
    std::vector<const Answer*> bySlot;
    std::string persistent;
};
// Global because the engine's natives are registered as plain functions, which have nowhere else
// to keep state.
FakeWeb gWeb;

// A request's m_Ptr holds a slot number and not an address: the first request gets 1 and reads
// bySlot[0]. Null, as Destroy leaves it, or a number out of range gives a finished request with an
// error.
const Answer& AnswerOf(zeptoc::Object* self)
{
    static const Answer kNone{true, "no such request", ""};
    const intptr_t slot = (intptr_t) static_cast<VexelEngine::WWW*>(self)->m_Ptr;
    return slot > 0 && (size_t)slot <= gWeb.bySlot.size() ? *gWeb.bySlot[slot - 1] : kNone;
}

// The natives return raw object pointers, so a new object goes through KeepTransient and is not
// held only by a Ref that ends with the call.
zeptoc::Object* Transient(const std::string& text)
{
    return zeptoc::KeepTransient(Game::Ref<zeptoc::Object>(Game::NewText(text.c_str())));
}

void InitWWW(zeptoc::Object* self, zeptoc::Object* url, zeptoc::Object*, zeptoc::Object*)
{
    const std::string address = FakeGameService::Plain(url);
    gWeb.requested.push_back(address);
    static const Answer kRefused{true, "Couldn't connect to server", ""};
    const Answer* answer = &kRefused;
    // There is no break, so the last match counts; the map is sorted, which puts a longer matching
    // base after a shorter one and lets the more specific one win.
    for (const auto& [base, canned] : gWeb.answers)
        if (address.rfind(base, 0) == 0)
            answer = &canned;
    gWeb.bySlot.push_back(answer);
    // The size after the push is the new slot's number, so numbering starts at 1 and 0 stays free
    // to mean no request.
    static_cast<VexelEngine::WWW*>(self)->m_Ptr = (void*)(intptr_t)gWeb.bySlot.size();
}
bool IsDone(zeptoc::Object* self)
{
    return AnswerOf(self).done;
}
zeptoc::Object* Error(zeptoc::Object* self)
{
    // No error is reported as null, not as an empty string.
    return AnswerOf(self).error.empty() ? nullptr : Transient(AnswerOf(self).error);
}
int32_t BytesDownloaded(zeptoc::Object* self)
{
    return (int32_t)AnswerOf(self).body.size();
}
zeptoc::Object* Bytes(zeptoc::Object* self)
{
    const std::string& body = AnswerOf(self).body;
    Game::ArrayRef<uint8_t> bytes = Game::NewArray<uint8_t>((int64_t)body.size());
    for (size_t i = 0; i < body.size(); ++i)
        bytes->At((int64_t)i) = (uint8_t)body[i];
    return zeptoc::KeepTransient(Game::Ref<zeptoc::Object>(bytes));
}
zeptoc::Object* Headers(zeptoc::Object*)
{
    // The same headers go with all answers, so a case's 404 shows only in its error text and body.
    return Transient("STATUS: HTTP/1.1 200 OK\nContent-Type: text/plain; charset=utf-8\n");
}
zeptoc::Object* Texture(zeptoc::Object*, bool)
{
    // The body is never looked at. Whether a picture counts as decoded is decided by gTextureSide
    // alone.
    return zeptoc::KeepTransient(zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::Texture2D>::s_Class));
}
// The side of every texture the fake server's pictures give: 8 is what a body that does not decode gives.
int32_t gTextureSide = 64;
int32_t TextureSide(zeptoc::Object*)
{
    return gTextureSide;
}
void Destroy(zeptoc::Object* self, bool)
{
    // From here on the request reads as "no such request", so asking a destroyed one yields an
    // error and not its old answer.
    static_cast<VexelEngine::WWW*>(self)->m_Ptr = nullptr;
}
float DeltaTime()
{
    // With 1/60 second per poll, the roughly 300 polls before a stalled download is given up come
    // to about five seconds.
    return 1.0f / 60.0f;
}
int32_t RandomInt(int32_t min, int32_t)
{
    // A fixed offset makes the query predictable: with a lower bound of 0 the address ends in
    // "?r=4711".
    return min + 4711;
}

// The eight signature bytes of a PNG followed by text that is no image data, which is enough
// because the Texture native ignores the body.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

// Ten fields, each closed by a bar: id, serial, title, three texts, two addresses and two fillers.
// The line break follows the last bar, so it stands in front of the next entry's id.
std::string Entry(int32_t id, int32_t serial, const std::string& title, const std::string& url)
{
    return std::to_string(id) + "|" + std::to_string(serial) + "|" + title + "|INFO|CAPTION OF " + title +
           "|NOTE|" + url + "|https://other.example.org/b|-|-|\n";
}

// INT32_MIN means "use the real number of entries", which leaves -1 and other wrong counts free to
// be passed on purpose.
std::string List(const std::vector<std::string>& entries, int32_t count = INT32_MIN)
{
    std::string text = "VEXEL PROMOTION LIST|" +
                       std::to_string(count != INT32_MIN ? count : (int32_t)entries.size()) + "|\n";
    for (const std::string& e : entries)
        text += e;
    return text;
}

// Seven fields, each closed by a bar: the marker, the serial, the id of the promoted game, its
// address and three fillers. A target equal to the id given to StartDownload means the campaign
// promotes the running game itself.
std::string Settings(int32_t serial, int32_t target, const std::string& url)
{
    return "VEXEL CAMPAIGN|" + std::to_string(serial) + "|" + std::to_string(target) + "|" + url + "|-|-|-|";
}

// Replaces the engine's web, texture, time and random natives with the functions above. A test
// sets the answers and any files, calls StartDownload, which sends the first requests, and then
// polls by hand; nothing advances between polls, so poll counts are exact.
class PromoListTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // A fatal failure inside the base's SetUp returns only from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        // Drops the previous test's answers, requests and slots. It must come before the folder is
        // set, as the assignment would wipe that too.
        gWeb = FakeWeb();
        gWeb.persistent = m_Folder.Join("persistent");
        mkdir(gWeb.persistent.c_str(), 0755);
        RegisterInternalCall("VexelEngine.WWW::InitWWW", &InitWWW);
        RegisterInternalCall("VexelEngine.WWW::get_isDone", &IsDone);
        RegisterInternalCall("VexelEngine.WWW::get_error", &Error);
        RegisterInternalCall("VexelEngine.WWW::get_bytesDownloaded", &BytesDownloaded);
        RegisterInternalCall("VexelEngine.WWW::get_bytes", &Bytes);
        RegisterInternalCall("VexelEngine.WWW::get_responseHeadersString", &Headers);
        RegisterInternalCall("VexelEngine.WWW::GetTexture", &Texture);
        // One function serves width and height, so pictures are square.
        RegisterInternalCall("VexelEngine.Texture::Internal_GetWidth", &TextureSide);
        RegisterInternalCall("VexelEngine.Texture::Internal_GetHeight", &TextureSide);
        gTextureSide = 64;
        RegisterInternalCall("VexelEngine.WWW::DestroyWWW", &Destroy);
        OpenUrlRecorder::Register();
        // The one persistent-folder native of the binary, pointed at this test's folder.
        TestPersistentFolder::Use(gWeb.persistent);
        RegisterInternalCall("VexelEngine.Time::get_deltaTime", &DeltaTime);
        RegisterInternalCall("VexelEngine.Random::RandomRangeInt", &RandomInt);
        // A stub keeps the first function it resolves: an earlier test may have resolved the real one.
        for (InternalCallStub* stub = GetFirstInternalCallStub(); stub != nullptr; stub = stub->m_Next)
            if (strncmp(stub->m_Signature, "VexelEngine.Random::RandomRangeInt(", 35) == 0 ||
                strncmp(stub->m_Signature, "VexelEngine.Texture::Internal_Get", 33) == 0)
                stub->m_Function = nullptr;
        // This text is the built-in list, used when there is neither a usable download nor a
        // cache; the tests below know it by its six entries and STAR HARBOR.
        WaveLayoutAssetStub::Text() = ReadAssetFile("Tables/PromoList.txt");
        Game::GameServices::platformKind = 1;
    }

    // The game's texts with the three endpoints on the fake server.
    void UseEndpoints()
    {
        std::string texts = ReadAssetFile("Tables/GameTexts.txt");
        const std::string empty = "promoEndpoints = \"\", \"\", \"\"";
        // The texts ship with three empty endpoints. If that line changes its wording, this stops
        // here and no test runs on unpatched texts unnoticed.
        const size_t at = texts.find(empty);
        ASSERT_NE(at, std::string::npos);
        texts.replace(at, empty.size(),
                      "promoEndpoints = \"http://promo.test/list\", \"http://promo.test/settings\", "
                      "\"http://promo.test/image\"");
        UseTables(ReadAssetFile("Tables/GameTables.txt"), texts);
    }

    std::string FileText(const char* name)
    {
        // The name brings its own leading slash. A file that does not exist reads as "", which is
        // how the tests check that nothing was written.
        std::ifstream file(gWeb.persistent + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void WriteFile(const char* name, const std::string& text)
    {
        std::ofstream(gWeb.persistent + name, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string Title(int32_t position)
    {
        return FakeGameService::Plain(PromoList::EntryTitle(position).Get());
    }

    // Polls as the frame does until the list settles; the number of polls it took.
    static int32_t PollUntilSettled(int32_t limit)
    {
        // Counts from 1, so a list that settles at once gives 1; -1 means the limit ran out. The
        // picture is polled in the same round as the list, before the check, so it gets its turn
        // in the round that settles too.
        for (int32_t i = 1; i <= limit; i++)
        {
            PromoList::PollListDownload(false);
            PromoList::PollImageDownload();
            if (PromoList::listDone)
                return i;
        }
        return -1;
    }
};

TEST_F(PromoListTest, WithoutEndpointsNothingIsRequestedAndTheBuiltInListSettlesOnTheFirstPoll)
{
    // 9 is the running game's own id, which the list leaves out and a campaign must not target.
    PromoList::StartDownload(9);
    EXPECT_TRUE(gWeb.requested.empty());
    EXPECT_EQ(PollUntilSettled(1), 1);
    EXPECT_TRUE(PromoList::settingsDone);
    // Done means there is nothing left to wait for, not that a picture arrived; that is what
    // imageReady tells.
    EXPECT_TRUE(PromoList::imageDone);
    EXPECT_FALSE(PromoList::imageReady);
    EXPECT_EQ(PromoList::listedCount, 6);
    EXPECT_EQ(Title(0), "STAR HARBOR");
    EXPECT_EQ(FakeGameService::Plain(PromoList::EntryUrl(5, false).Get()),
              "https://games.example.org/crater-run");
    EXPECT_TRUE(PromoList::AnyNew(4));
    // Nothing was cached from the built-in text, and every address in it is one the opener takes.
    EXPECT_EQ(FileText("/promolist.txt"), "");
    for (int32_t i = 0; i < 6; i++)
        EXPECT_TRUE(PromoList::IsOpenableAddress(PromoList::EntryUrl(i, false))) << i;
    // Checked again because polling could have sent a request as well.
    EXPECT_TRUE(gWeb.requested.empty());
}

TEST_F(PromoListTest, AServedListIsListedWithoutOwnIdAndShortAddressesAndIsCached)
{
    UseEndpoints();
    const std::string served =
        List({Entry(9, 1, "OWN GAME", "https://own.example.org/x"), Entry(4, 2, "SHORT LINK", "http://ab"),
              Entry(5, 3, "SERVED GAME", "https://served.example.org/g")});
    gWeb.answers["http://promo.test/list"] = {true, "", served};
    PromoList::StartDownload(9);
    // No answer is set for the settings, so that request is refused; the list still settles on its
    // own.
    ASSERT_EQ(gWeb.requested.size(), 2u);
    EXPECT_EQ(gWeb.requested[0], "http://promo.test/list?r=4711");
    EXPECT_EQ(gWeb.requested[1], "http://promo.test/settings?r=4711");
    EXPECT_EQ(PollUntilSettled(1), 1);
    EXPECT_EQ(PromoList::entryCount, 3);
    ASSERT_EQ(PromoList::listedCount, 1);
    EXPECT_EQ(Title(0), "SERVED GAME");
    EXPECT_EQ(FakeGameService::Plain(PromoList::EntryCaption(0).Get()), "CAPTION OF SERVED GAME");
    // The cache holds the served text byte for byte, including the entries that are not listed.
    EXPECT_EQ(FileText("/promolist.txt"), served);
    // Beyond the listed entries: the defaults, and no link unless any entry is asked for.
    EXPECT_EQ(Title(1), "MORE GAMES SOON");
    EXPECT_EQ(Title(-1), "MORE GAMES SOON");
    EXPECT_EQ(FakeGameService::Plain(PromoList::EntryCaption(1).Get()), "CHECK BACK LATER");
    EXPECT_EQ(FakeGameService::Plain(PromoList::EntryUrl(1, false).Get()), "");
    EXPECT_EQ(FakeGameService::Plain(PromoList::EntryUrl(1, true).Get()), "");
    EXPECT_EQ(FakeGameService::Plain(PromoList::EntryUrl(0, true).Get()), "https://served.example.org/g");
    EXPECT_FALSE(PromoList::IsNew(1));
}

TEST_F(PromoListTest, FailedDownloadsLeaveTheCacheAndSettleFromIt)
{
    const std::string cached = List({Entry(3, 1, "CACHED GAME", "https://cached.example.org/g")});
    struct Case
    {
        const char* what;
        Answer answer;
        // A bad answer settles on the first poll. A stalled one has to wait for the time limit,
        // and the range of three allows for rounding in the summed frame times.
        int32_t minPolls, maxPolls;
        const char* logged;
    };
    // A count has to match the fields that follow: 2 is refused with one entry present, and so are
    // -1 and 2147483647, whose product with the ten fields of an entry would not fit 32 bits. The
    // failure lines end in the body's length, so "nothing here" gives 12 and an empty body gives
    // 0.
    const Case cases[] = {
        {"bad marker",
         {true, "", "VEXEL PROMO LIST|1|" + Entry(5, 1, "X", "https://x.example.org/aaaa")},
         1,
         1,
         "bad marker"},
        {"huge count",
         {true, "", List({Entry(5, 1, "X", "https://x.example.org/aaaa")}, 2147483647)},
         1,
         1,
         "entry count outside the tokens: 2147483647"},
        {"negative count",
         {true, "", List({Entry(5, 1, "X", "https://x.example.org/aaaa")}, -1)},
         1,
         1,
         "entry count outside the tokens: -1"},
        {"cut short",
         {true, "", List({Entry(5, 1, "X", "https://x.example.org/aaaa")}, 2)},
         1,
         1,
         "entry count outside the tokens: 2"},
        {"bad serial",
         {true, "", "VEXEL PROMOTION LIST|1|5|x|X|I|C|N|https://x.example.org/aaaa|-|-|-|"},
         1,
         1,
         "does not parse"},
        {"404",
         {true, "404 Not Found", "nothing here"},
         1,
         1,
         "list: download failed: error / bytes: 404 Not Found / 12"},
        {"refused",
         {true, "Couldn't connect to server", ""},
         1,
         1,
         "list: download failed: error / bytes: Couldn't connect to server / 0"},
        {"stalled", {false, "", ""}, 299, 301, "download given up"},
    };
    for (const Case& c : cases)
    {
        Game::PromoList::ForgetStatics();
        // This destroys the answers that earlier slots point to. It is fine because the case sends
        // new requests, which get new slots and never read the old ones.
        gWeb.answers.clear();
        UseEndpoints();
        // Written anew for each case, so the comparison below shows what this failure alone did to
        // the cache.
        WriteFile("/promolist.txt", cached);
        gWeb.answers["http://promo.test/list"] = c.answer;
        s_Log.clear();
        PromoList::StartDownload(9);
        // The limit lies well above the 301 polls a stalled download may take, so running out of
        // it is a real failure.
        const int32_t polls = PollUntilSettled(400);
        EXPECT_GE(polls, c.minPolls) << c.what;
        EXPECT_LE(polls, c.maxPolls) << c.what;
        EXPECT_EQ(FileText("/promolist.txt"), cached) << c.what;
        ASSERT_EQ(PromoList::listedCount, 1) << c.what;
        EXPECT_EQ(Title(0), "CACHED GAME") << c.what;
        EXPECT_EQ(LogLinesWith(c.logged), 1) << c.what;
    }
}

TEST_F(PromoListTest, WithoutCacheAFailedDownloadSettlesFromTheBuiltInList)
{
    UseEndpoints();
    // Correct marker but five entries announced and none present, so the parse fails on the count.
    gWeb.answers["http://promo.test/list"] = {true, "", List({}, 5)};
    PromoList::StartDownload(9);
    EXPECT_EQ(PollUntilSettled(1), 1);
    EXPECT_EQ(PromoList::listedCount, 6);
    EXPECT_EQ(Title(0), "STAR HARBOR");
    EXPECT_EQ(FileText("/promolist.txt"), "");
}

TEST_F(PromoListTest, SerialsAboveTheSeenOneAreNewUntilAllAreMarkedSeen)
{
    UseEndpoints();
    // The fields after the marker are the highest serial seen, 8, and the last campaign shown,
    // where -1 stands for none.
    WriteFile("/promostate.txt", "VEXEL PROMOTION STATE|8|-1|");
    gWeb.answers["http://promo.test/list"] = {true, "",
                                              List({Entry(1, 7, "SEVEN", "https://a.example.org/seven"),
                                                    Entry(2, 9, "NINE", "https://a.example.org/nine")})};
    PromoList::StartDownload(9);
    // Already true before any poll: StartDownload itself reads the state file.
    EXPECT_EQ(PromoList::seenSerial, 8);
    PollUntilSettled(1);
    EXPECT_FALSE(PromoList::IsNew(0));
    EXPECT_TRUE(PromoList::IsNew(1));
    EXPECT_TRUE(PromoList::AnyNew(4));
    // The argument limits how many positions are looked at. Only position 1 is new, with serial 9
    // against 8, so looking at one position finds nothing and looking at four does.
    EXPECT_FALSE(PromoList::AnyNew(1));
    PromoList::MarkAllSeen();
    EXPECT_FALSE(PromoList::AnyNew(4));
    // The seen serial rises to the highest listed one, and the campaign field is written back
    // unchanged.
    EXPECT_EQ(FileText("/promostate.txt"), "VEXEL PROMOTION STATE|9|-1|");
    // The temporary file is gone once the state has been saved.
    EXPECT_FALSE(std::ifstream(gWeb.persistent + "/promostate.txt.tmp").good());
}

TEST_F(PromoListTest, DamagedStateFilesKeepWhatWasReadBeforeTheDamage)
{
    struct Case
    {
        const char* file;
        int32_t seen, shown;
        int32_t logged;
    };
    // Reading stops at the first bad number: "4|x" keeps the 4, while 99999999999 does not fit an
    // int32_t, so the good 6 behind it is not taken either. A wrong marker, a text that ends early
    // and an empty file leave the rest at -1 without a log line.
    const Case cases[] = {{"VEXEL PROMOTION STATE|4|6|", 4, 6, 0},
                          {"VEXEL PROMOTION STATE|4|x|", 4, -1, 1},
                          {"VEXEL PROMOTION STATE|99999999999|6|", -1, -1, 1},
                          {"SOMETHING ELSE|4|6|", -1, -1, 0},
                          {"VEXEL PROMOTION STATE|4", 4, -1, 0},
                          {"", -1, -1, 0}};
    for (const Case& c : cases)
    {
        // Without this, numbers read in the previous case would remain and could pass for this
        // one's.
        Game::PromoList::ForgetStatics();
        WriteFile("/promostate.txt", c.file);
        s_Log.clear();
        PromoList::StartDownload(9);
        EXPECT_EQ(PromoList::seenSerial, c.seen) << c.file;
        EXPECT_EQ(PromoList::shownCampaign, c.shown) << c.file;
        EXPECT_EQ(LogLinesWith("Promotion state: bad number"), c.logged) << c.file;
    }
}

TEST_F(PromoListTest, ANewCampaignsPictureShowsFromTheSecondMenuVisitOncePerSerial)
{
    UseEndpoints();
    gWeb.answers["http://promo.test/settings"] = {true, "",
                                                  Settings(5, 3, "https://ads.example.org/campaign")};
    gWeb.answers["http://promo.test/image"] = {true, "", kPng};
    PromoList::StartDownload(9);
    PollUntilSettled(1);
    EXPECT_TRUE(PromoList::settingsDone);
    // The picture is requested only after the settings have been read, so it is the third request
    // and is not there when StartDownload returns.
    ASSERT_EQ(gWeb.requested.size(), 3u);
    EXPECT_EQ(gWeb.requested[2], "http://promo.test/image?r=4711");
    PromoList::PollImageDownload();
    EXPECT_TRUE(PromoList::imageReady);
    EXPECT_NE(PromoList::imageTexture.Get(), nullptr);
    PromoList::MenuVisit(2);
    // With 2 as the argument the first visit leaves the picture waiting, and the second one shows
    // it.
    EXPECT_TRUE(PromoList::imageReady);
    EXPECT_EQ(PromoList::shownCampaign, -1);
    PromoList::MenuVisit(2);
    // Showing uses the picture up and stores serial 5 at once, so the third visit finds nothing to
    // show.
    EXPECT_FALSE(PromoList::imageReady);
    EXPECT_EQ(PromoList::shownCampaign, 5);
    EXPECT_EQ(FileText("/promostate.txt"), "VEXEL PROMOTION STATE|-1|5|");
    EXPECT_EQ(LogLinesWith("showing the campaign"), 1);
    PromoList::MenuVisit(2);
    EXPECT_EQ(LogLinesWith("showing the campaign"), 1);
    // The address stays available after the picture has been shown, since that is when a player
    // would follow it.
    PromoList::OpenCampaignUrl();
    EXPECT_EQ(OpenUrlRecorder::gOpened, std::vector<std::string>{"https://ads.example.org/campaign"});

    // The next start knows serial 5: no picture again.
    Game::PromoList::ForgetStatics();
    // Only the record of addresses is emptied, so the count below covers this start. The state
    // file stays on disk and is what makes serial 5 known.
    gWeb.requested.clear();
    PromoList::StartDownload(9);
    PollUntilSettled(1);
    PromoList::PollImageDownload();
    EXPECT_EQ(gWeb.requested.size(), 2u);
    EXPECT_FALSE(PromoList::imageReady);
}

TEST_F(PromoListTest, CampaignsThatFetchNoPictureOrAPictureThatIsNone)
{
    struct Case
    {
        const char* what;
        std::string settings;
        Answer image;
        bool requested;
        int32_t side = 64;
    };
    // The first four cases are settled by the settings alone and send no third request. The other
    // four fetch a picture and reject it, for an error, a foreign signature, an empty body or an
    // undecodable image.
    const Case cases[] = {
        {"own id", Settings(5, 9, "https://ads.example.org/campaign"), {true, "", kPng}, false},
        {"no address", Settings(5, 3, "short"), {true, "", kPng}, false},
        {"too few tokens", "VEXEL CAMPAIGN|5|3|https://ads.example.org/campaign", {true, "", kPng}, false},
        {"bad marker", "CAMPAIGN|5|3|https://ads.example.org/campaign|-|-|-|", {true, "", kPng}, false},
        {"404 picture",
         Settings(5, 3, "https://ads.example.org/campaign"),
         {true, "404 Not Found", "nope"},
         true},
        {"garbage picture",
         Settings(5, 3, "https://ads.example.org/campaign"),
         {true, "", "GIF89a...."},
         true},
        {"empty picture", Settings(5, 3, "https://ads.example.org/campaign"), {true, "", ""}, true},
        {"picture that does not decode",
         Settings(5, 3, "https://ads.example.org/campaign"),
         {true, "", kPng},
         true,
         8},
    };
    for (const Case& c : cases)
    {
        Game::PromoList::ForgetStatics();
        UseEndpoints();
        gWeb.requested.clear();
        gWeb.answers["http://promo.test/settings"] = {true, "", c.settings};
        gWeb.answers["http://promo.test/image"] = c.image;
        gTextureSide = c.side;
        s_Log.clear();
        PromoList::StartDownload(9);
        // A few rounds leave time to read the settings, request the picture and then judge its
        // answer.
        for (int32_t i = 0; i < 3; i++)
        {
            PromoList::PollListDownload(false);
            PromoList::PollImageDownload();
        }
        // List and settings are requested in any case; the picture makes the third.
        EXPECT_EQ(gWeb.requested.size(), c.requested ? 3u : 2u) << c.what;
        // Done even when no picture was requested, so nothing keeps waiting for one.
        EXPECT_TRUE(PromoList::imageDone) << c.what;
        EXPECT_FALSE(PromoList::imageReady) << c.what;
        EXPECT_EQ(LogLinesWith("no usable picture"), c.requested ? 1 : 0) << c.what;
        PromoList::MenuVisit(1);
        EXPECT_EQ(LogLinesWith("showing the campaign"), 0) << c.what;
    }
}

TEST_F(PromoListTest, OnlyPlainWebAddressesReachTheOpener)
{
    struct Case
    {
        const char* address;
        bool opened;
    };
    // The scheme has to be http or https, in either case, with something after the slashes. A
    // query and a fragment pass, but characters with a meaning to a shell, such as ; $ ` | and &,
    // and a line break refuse the whole address; nothing is stripped or escaped.
    const Case cases[] = {
        {"https://ads.example.org/campaign?id=4#top", true},
        {"HTTP://ads.example.org/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://ads.example.org/a;touch /tmp/x", false},
        {"https://ads.example.org/$(id)", false},
        {"https://ads.example.org/a`id`", false},
        {"https://ads.example.org/a|b", false},
        {"https://ads.example.org/a&b", false},
        {"https://ads.example.org/a\nb", false},
        {"https://", false},
        {"httpsx://ads.example.org/a", false},
    };
    for (const Case& c : cases)
    {
        Game::PromoList::ForgetStatics();
        // Called before the write below, which needs campaignUrls to exist; no download is started
        // in this loop.
        PromoList::SetUp();
        OpenUrlRecorder::gOpened.clear();
        // Set directly, so the opener's own check is tested and not the reading of the settings.
        PromoList::campaignUrls->At(0) = Game::NewText(c.address);
        PromoList::OpenCampaignUrl();
        EXPECT_EQ(OpenUrlRecorder::gOpened.size(), c.opened ? 1u : 0u) << c.address;
    }
    // The entries' addresses take the same check.
    Game::PromoList::ForgetStatics();
    PromoList::StartDownload(9);
    ASSERT_TRUE(PromoList::Parse(Game::NewText(
        List({Entry(1, 1, "GOOD", "https://a.example.org/good"), Entry(2, 1, "BAD", "file:///home/user/x")})
            .c_str())));
    OpenUrlRecorder::gOpened.clear();
    PromoList::OpenEntryUrl(0);
    PromoList::OpenEntryUrl(1);
    // Only two entries were parsed, so position 2 lies past the end and opens nothing.
    PromoList::OpenEntryUrl(2);
    EXPECT_EQ(OpenUrlRecorder::gOpened, std::vector<std::string>{"https://a.example.org/good"});
}

TEST_F(PromoListTest, AFailedParseKeepsTheListItReplacesNothing)
{
    PromoList::StartDownload(9);
    ASSERT_TRUE(
        PromoList::Parse(Game::NewText(List({Entry(1, 1, "KEPT", "https://a.example.org/kept")}).c_str())));
    // The text announces two entries but holds one whole entry and two fields of another, so the
    // readable NEW must not get through either.
    EXPECT_FALSE(PromoList::Parse(
        Game::NewText((List({Entry(1, 1, "NEW", "https://a.example.org/new")}, 2) + "2|x|").c_str())));
    EXPECT_FALSE(PromoList::Parse(Game::NewText("")));
    ASSERT_EQ(PromoList::listedCount, 1);
    EXPECT_EQ(Title(0), "KEPT");
}
} // namespace
} // namespace PromoListTesting
