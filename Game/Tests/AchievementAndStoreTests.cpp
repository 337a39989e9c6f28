// The achievement tracker's progress operations, unlocks, popups and service reports, and the unlock
// store's items and purchases, on a constructed core.
#include <string>
#include <vector>

#include "Game/Core/GameServices.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Play.h"
#include "Game/Tests/GameFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace AchievementAndStoreTesting
{
namespace
{
using FakeGameService::gState;
using Game::AchievementTracker;
using Game::GameCore;
using Game::GameServices;
using Game::Ref;
using Game::UnlockStore;
using Game::Widget;
using Game::WidgetLayer;

std::string Utf8Of(const Ref<zeptoc::String>& text)
{
    return FakeGameService::Plain(text.Get());
}

// Gives each test a fresh core with a signed-in fake service, an empty call log, no currency and
// no popup delay, so the amounts and calls a test expects are its own doing.
class AchievementTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // A fatal failure in the base set-up returns here without ending this function, so it has
        // to be tested before the host is used.
        if (HasFatalFailure())
            return;
        core = NewCore(NewHost(3));
        GameServices::SelectPlatform();
        core->StartGameServices();
        FakeGameService::Answer(true);
        // Cleared last, because starting the services and answering the sign-in may log calls of
        // their own.
        gState.calls.clear();
        core->currency = 0;
        core->popupDelay = 0.0f;
    }
    void TearDown() override
    {
        // The core was built on the fixture's host, so this reference is let go before the base
        // tears down.
        core = Ref<GameCore>();
        GameFixture::TearDown();
    }

    AchievementTracker& Tracker() { return *core->achievements; }
    WidgetLayer& Popups() { return *core->widgetLayers->At(2); }
    // Collects the active achievement popups in slot order. The pointers refer to the layer's own
    // widgets, so a later change to a popup shows through them.
    std::vector<Widget*> OpenPopups()
    {
        std::vector<Widget*> popups;
        for (int32_t i = 0; i < 60; i++)
        {
            Widget& w = *Popups().widgets->At(i);
            if (w.active && w.kind == Game::WidgetKind::AchievementPopup)
                popups.push_back(&w);
        }
        return popups;
    }
    // The log line expected for an unlock, which is reported as 100 percent.
    std::string Reported(int32_t index)
    {
        return "ReportProgress " + FakeGameService::Plain(GameServices::achievementIds->At(index).Get()) +
               " 100";
    }

    Ref<GameCore> core;
};

// The tables are written out here instead of being read from the data, so an accidental change of
// a reward or target fails the test.
TEST_F(AchievementTest, ConstructionHoldsTheRewardsAndTargets)
{
    const int32_t rewards[19] = {100,  500,  100,  300,  300,  500,  300,  300,  1000, 2000,
                                 2500, 1000, 2000, 2500, 1500, 2500, 5000, 3000, 500};
    const int64_t targets[19] = {100,  10000, 3, 19, 1000,    1000,     50,        10, 20,  160,
                                 1000, 6,     6, 12, 5000000, 10000000, 100000000, 3,  5000};
    for (int32_t i = 0; i < 19; i++)
    {
        EXPECT_EQ(Tracker().rewards->At(i), rewards[i]) << i;
        EXPECT_EQ(Tracker().targets->At(i), targets[i]) << i;
        EXPECT_EQ(Tracker().progress->At(i), 0) << i;
        EXPECT_FALSE(Tracker().unlocked->At(i)) << i;
        // Titles come from the text table, never the role-name fallback.
        EXPECT_EQ(Utf8Of(Tracker().names->At(i)).find("achievementNames"), std::string::npos) << i;
    }
    EXPECT_EQ(Tracker().CountUnlocked(), 0);
}

// Achievement 18 counts currency earned, including its own reward: 5000 reaches the target, the
// unlock pays 500, and progress ends at 5500. The reward must not set off a second unlock.
TEST_F(AchievementTest, AnUnlockPaysShowsReportsAndItsOwnRewardCountsOnceTowardEighteen)
{
    EXPECT_TRUE(Tracker().AddProgress(18, 5000));
    EXPECT_TRUE(Tracker().unlocked->At(18));
    EXPECT_EQ(Tracker().progress->At(18), 5500);
    EXPECT_EQ(core->currency, 500);
    EXPECT_EQ(OpenPopups().size(), 1u);
    EXPECT_EQ(gState.calls, std::vector<std::string>{Reported(18)});
    Widget& popup = *OpenPopups()[0];
    EXPECT_EQ(Utf8Of(popup.text1), Utf8Of(Tracker().names->At(18)));
    EXPECT_EQ(Utf8Of(popup.text2), "500");
    EXPECT_FLOAT_EQ(popup.x, 640.0f);
    EXPECT_FLOAT_EQ(popup.y, 160.0f);
    EXPECT_EQ(popup.drawOrder, 8100);
    EXPECT_FLOAT_EQ(popup.autoCloseTimer, 3.5f);
    EXPECT_TRUE(popup.flag);
    EXPECT_FLOAT_EQ(core->currencyShowTime, 9.0f);
    // Counting on after the unlock: no second unlock, no second popup.
    EXPECT_FALSE(Tracker().AddProgress(18, 5000));
    // Only the 5000 is added this time, since no reward is paid again: 5500 + 5000 = 10500.
    EXPECT_EQ(Tracker().progress->At(18), 10500);
    EXPECT_EQ(OpenPopups().size(), 1u);
    EXPECT_EQ(Tracker().CountUnlocked(), 1);
}

// Each popup takes the current delay as its start and then pushes the delay on by 3.5 seconds,
// giving 0, 3.5 and 7, with 10.5 left for the next. The rewards add up to 3300, short of the 5000
// that achievement 18 needs, so no fourth popup joins in.
TEST_F(AchievementTest, UnlocksOfOneFrameQueueTheirPopupsThreeAndAHalfSecondsApart)
{
    EXPECT_TRUE(Tracker().RaiseProgress(7, 10));
    EXPECT_TRUE(Tracker().RaiseProgress(8, 20));
    EXPECT_TRUE(Tracker().RaiseProgress(9, 160));
    std::vector<float> delays;
    for (Widget* w : OpenPopups())
        delays.push_back(w->anim2);
    EXPECT_EQ(delays, (std::vector<float>{0.0f, 3.5f, 7.0f}));
    EXPECT_FLOAT_EQ(core->popupDelay, 10.5f);
    EXPECT_EQ(core->currency, 300 + 1000 + 2000);
    EXPECT_EQ(gState.calls, (std::vector<std::string>{Reported(7), Reported(8), Reported(9)}));
}

TEST_F(AchievementTest, ProgressOperations)
{
    // One operation and the state expected right after it. The steps run in order on one tracker,
    // so each builds on the progress left by those before it.
    struct Step
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        bool (*call)(AchievementTracker&);
        bool result;
        // The achievement whose state is checked. In the last step it is a valid neighbour, as the
        // indexes used there, 19 and -1, have no entry to read.
        int32_t index;
        int64_t progress;
        bool unlocked;
    };
    // Raising keeps the larger value and adding stops at INT64_MAX instead of wrapping. A flag
    // counts once: for kind 2 the flags 1, 1, 0, 2 give 1, 1, 2, 3, and the third distinct one
    // unlocks. Flags outside the range, such as 19 for kind 3 or -1 for kind 11, change nothing.
    const Step steps[] = {
        {"raise 14 just short", [](AchievementTracker& t) { return t.RaiseProgress(14, 4999999); }, false, 14,
         4999999, false},
        {"raise 14 lower", [](AchievementTracker& t) { return t.RaiseProgress(14, 10); }, false, 14, 4999999,
         false},
        {"raise 14 to target", [](AchievementTracker& t) { return t.RaiseProgress(14, 5000000); }, true, 14,
         5000000, true},
        {"raise 14 again", [](AchievementTracker& t) { return t.RaiseProgress(14, 6000000); }, false, 14,
         6000000, true},
        {"kind 2 flag 1", [](AchievementTracker& t) { return t.ReportEvent(2, 1); }, false, 2, 1, false},
        {"kind 2 flag 1 again", [](AchievementTracker& t) { return t.ReportEvent(2, 1); }, false, 2, 1,
         false},
        {"kind 2 flag 0", [](AchievementTracker& t) { return t.ReportEvent(2, 0); }, false, 2, 2, false},
        {"kind 2 flag 2", [](AchievementTracker& t) { return t.ReportEvent(2, 2); }, true, 2, 3, true},
        {"kind 3 flag 18", [](AchievementTracker& t) { return t.ReportEvent(3, 18); }, false, 3, 1, false},
        {"kind 3 flag 19", [](AchievementTracker& t) { return t.ReportEvent(3, 19); }, false, 3, 1, false},
        {"kind 11 flag -1", [](AchievementTracker& t) { return t.ReportEvent(11, -1); }, false, 11, 0, false},
        {"kind 12 flag 5", [](AchievementTracker& t) { return t.ReportEvent(12, 5); }, false, 12, 1, false},
        {"kind 10", [](AchievementTracker& t) { return t.ReportEvent(10, 0); }, false, 10, 0, false},
        {"increment 0", [](AchievementTracker& t) { return t.IncrementProgress(0); }, false, 0, 1, false},
        {"add 0 to target", [](AchievementTracker& t) { return t.AddProgress(0, 99); }, true, 0, 100, true},
        {"add past the top", [](AchievementTracker& t) { return t.AddProgress(16, INT64_MAX); }, true, 16,
         INT64_MAX, true},
        {"add on the top", [](AchievementTracker& t) { return t.AddProgress(16, 5); }, false, 16, INT64_MAX,
         true},
        {"index 19", [](AchievementTracker& t) { return t.AddProgress(19, 5) || t.RaiseProgress(-1, 5); },
         false, 1, 0, false},
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(s.call(Tracker()), s.result) << s.what;
        EXPECT_EQ(Tracker().progress->At(s.index), s.progress) << s.what;
        EXPECT_EQ(Tracker().unlocked->At(s.index), s.unlocked) << s.what;
    }
    EXPECT_TRUE(Tracker().kind2Seen->At(0) && Tracker().kind2Seen->At(1) && Tracker().kind2Seen->At(2));
    EXPECT_TRUE(Tracker().kind12Seen->At(5));
}

// Six distinct flags meet the target of achievement 11. Its progress is then set back to 4 by
// hand, so a recount after the unlock would show up as 6.
TEST_F(AchievementTest, FlagsStillSetAfterTheUnlockButProgressStays)
{
    for (int32_t flag = 0; flag < 6; flag++)
        Tracker().ReportEvent(11, flag);
    ASSERT_TRUE(Tracker().unlocked->At(11));
    Tracker().progress->At(11) = 4;
    EXPECT_FALSE(Tracker().MarkKind11(11, 0));
    EXPECT_EQ(Tracker().progress->At(11), 4);
    // Achievement 5 is still locked, so the one flag set here does move its progress to 1.
    EXPECT_FALSE(Tracker().MarkSetOf12(5, 11));
    EXPECT_TRUE(Tracker().setOf12->At(11));
    EXPECT_EQ(Tracker().progress->At(5), 1);
}

// Four normal scores and two hard ones lie above 1000000, making 6; the two scores of exactly
// 1000000 are left out. With all twelve above it, the target of 12 is met.
TEST_F(AchievementTest, MillionZonesCountStrictlyAboveAMillionInBothModes)
{
    const int64_t normal[6] = {1000001, 2000000, 1000000, 5000000, 9000000, 0};
    const int64_t hard[6] = {0, 1000001, 0, 1000000, 0, 3000000};
    for (int32_t i = 0; i < 6; i++)
    {
        core->zoneRecords->At(i)->bestScoreNormal = normal[i];
        core->zoneRecords->At(i)->bestScoreHard = hard[i];
    }
    EXPECT_FALSE(Tracker().ReportEvent(13, 0));
    EXPECT_EQ(Tracker().progress->At(13), 6);
    for (int32_t i = 0; i < 6; i++)
        core->zoneRecords->At(i)->bestScoreNormal = core->zoneRecords->At(i)->bestScoreHard = 1000001;
    EXPECT_TRUE(Tracker().ReportEvent(13, 0));
    EXPECT_EQ(Tracker().progress->At(13), 12);
    // Only eleven scores would count now, yet the progress reached must not fall.
    core->zoneRecords->At(0)->bestScoreNormal = 0;
    EXPECT_FALSE(Tracker().CountMillionZones(13));
    EXPECT_EQ(Tracker().progress->At(13), 12);
}

// Sixty headings fill every slot, so the popup cannot be added. The reward, its count toward
// achievement 18 and the report must not depend on it, and the delay stays at 0 because nothing
// was queued.
TEST_F(AchievementTest, AFullPopupLayerStillPaysAndReportsAndWritesNoSlot)
{
    for (int32_t i = 0; i < 60; i++)
        ASSERT_GE(Popups().AddWidget(100, Game::WidgetKind::MenuHeading, 0.0f, 0.0f), 0);
    EXPECT_TRUE(Tracker().RaiseProgress(7, 10));
    EXPECT_EQ(core->currency, 300);
    EXPECT_EQ(Tracker().progress->At(18), 300);
    EXPECT_FLOAT_EQ(core->popupDelay, 0.0f);
    EXPECT_TRUE(OpenPopups().empty());
    EXPECT_EQ(gState.calls, std::vector<std::string>{Reported(7)});
}

TEST_F(AchievementTest, UnlockedAchievementsAreReportedAgainInOrderOnlyWhenSignedIn)
{
    // Set directly, so no reward, popup or report comes from an unlock. Setting 12 before 3 shows
    // that the reports follow the index and not the order of unlocking.
    Tracker().unlocked->At(12) = true;
    Tracker().unlocked->At(3) = true;
    core->ReportUnlockedAchievements();
    EXPECT_EQ(gState.calls, (std::vector<std::string>{Reported(3), Reported(12)}));
    FakeGameService::Answer(false);
    gState.calls.clear();
    core->ReportUnlockedAchievements();
    // Signed out, the achievement still unlocks; only the report is left out.
    EXPECT_TRUE(Tracker().RaiseProgress(7, 10));
    EXPECT_TRUE(gState.calls.empty());
}

// Reuses the achievement set-up, so the store tests also start with no currency.
class UnlockStoreTest : public AchievementTest
{
protected:
    UnlockStore& Store() { return *core->unlockStore; }
    // The values that buying item 0 or 7 can alter, along with the currency, compared as a whole
    // to show that nothing moved.
    struct Snapshot
    {
        int64_t currency;
        int32_t hardWave;
        bool upgrades;
        int32_t points;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take()
    {
        return {core->currency, core->zoneRecords->At(0)->bestWaveHard, core->upgradesUnlocked,
                core->ships->ships->At(0)->upgradePoints};
    }
};

// Preset ownership is kept apart from purchases: item 0 is preset yet not owned, and the next test
// can still buy it.
TEST_F(UnlockStoreTest, ConstructionHoldsThePricesAndOnlyItemZeroIsPreset)
{
    const int32_t prices[10] = {1000, 500, 250, 500, 500, 1000, 1000, 2000, 2000, 2000};
    for (int32_t i = 0; i < 10; i++)
    {
        EXPECT_EQ(Store().prices->At(i), prices[i]) << i;
        EXPECT_FALSE(Store().owned->At(i)) << i;
        EXPECT_EQ(Store().presetOwned->At(i), i == 0) << i;
        EXPECT_EQ(Utf8Of(Store().names->At(i)).find("storeItemNames"), std::string::npos) << i;
        EXPECT_EQ(Utf8Of(Store().descriptions->At(i)).find("storeItemDescriptions"), std::string::npos) << i;
    }
}

TEST_F(UnlockStoreTest, BuyingItemZeroAtItsExactPriceOpensHardModeOfTheFirstZone)
{
    // One short of the price: the refusal must neither charge nor mark the item.
    core->currency = 999;
    EXPECT_FALSE(Store().Buy(0));
    EXPECT_FALSE(Store().owned->At(0));
    EXPECT_EQ(core->currency, 999);
    core->currency = 1000;
    // Cleared first so that the purchase itself has to turn it on.
    core->upgradesUnlocked = false;
    EXPECT_TRUE(Store().Buy(0));
    EXPECT_EQ(core->currency, 0);
    EXPECT_TRUE(Store().owned->At(0));
    EXPECT_EQ(core->zoneRecords->At(0)->bestWaveHard, 1);
    EXPECT_TRUE(core->upgradesUnlocked);
}

// After the first purchase 3000 is left, which would cover the price of 2000 again, so the second
// refusal comes from ownership and not from lack of currency.
TEST_F(UnlockStoreTest, ItemSevenGivesTenUpgradePointsOnce)
{
    core->currency = 5000;
    const int32_t before = core->ships->ships->At(0)->upgradePoints;
    EXPECT_TRUE(Store().Buy(7));
    EXPECT_FALSE(Store().Buy(7));
    EXPECT_EQ(core->ships->ships->At(0)->upgradePoints, before + 10);
    EXPECT_EQ(core->currency, 3000);
}

TEST_F(UnlockStoreTest, OtherItemsChangeNothingOnPurchaseAndUnknownItemsAreRefused)
{
    // Items 0 and 7 are left out because they have effects. ApplyItem is called directly, so no
    // price is taken and the currency can be compared too.
    for (int32_t item : {1, 2, 3, 4, 5, 6, 8, 9})
    {
        const Snapshot before = Take();
        Store().ApplyItem(item);
        EXPECT_TRUE(Take() == before) << item;
    }
    // More than any price, so a refusal can only be due to the item number; -1 and 10 lie just
    // outside the ten items.
    core->currency = 100000;
    for (int32_t item : {-1, 10})
    {
        const Snapshot before = Take();
        EXPECT_FALSE(Store().Buy(item)) << item;
        EXPECT_TRUE(Take() == before) << item;
    }
}
} // namespace
} // namespace AchievementAndStoreTesting
