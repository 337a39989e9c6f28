// The store, the achievement list and the links screen on a constructed core: rows, dialogs and
// purchases, what a full layer leaves out, the service reports and the promotion entries.
#include <cstring>
#include <string>
#include <vector>

#include "Game/Core/GameServices.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/PromoList.h"
#include "Game/Play/Play.h"
#include "Game/Tests/GameFixture.h"
#include "Game/Tests/OpenUrlRecorder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace StoreAndListTesting
{
namespace
{
using FakeGameService::gState;
using Game::GameCore;
using Game::GameServices;
using Game::GameState;
using Game::PromoList;
using Game::Ref;
using Game::Widget;
using Game::WidgetLayer;
namespace WidgetKind = Game::WidgetKind;

// Unwraps the reference and converts through the fake service's helper, so that comparisons below
// are on the characters and not on which string object holds them.
std::string Plain(const Ref<zeptoc::String>& text)
{
    return FakeGameService::Plain(text.Get());
}

// Each test gets a fresh core whose game services are started against a fake that records its
// calls. Tests set nextState, run the handler through Frame, and read the outcome from the
// widgets, the row tables and the core's own fields.
class FrontEndScreens : public ScreenFixture<GameFixture>
{
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before a core is built on a half-made fixture.
        if (HasFatalFailure())
            return;
        OpenUrlRecorder::Register();
        core = NewCore(NewHost(3));
        GameServices::SelectPlatform();
        core->StartGameServices();
        FakeGameService::Answer(true);
        // Cleared after the services have started and answered, so a test's call list holds only
        // what the test itself causes.
        gState.calls.clear();
        // Two frames of 0.3 take a step timer from 0 to 0.6, past the 0.5 that Open asks for; a
        // single frame does not.
        GameCore::deltaTime = 0.3f;
    }
    void TearDown() override
    {
        // The core goes first, while the list statics and the base fixture it was built on still
        // exist.
        core = Ref<GameCore>();
        PromoList::ForgetStatics();
        ScreenFixture::TearDown();
    }

    // One frame of the current screen's handler, as Update would run it.
    void Frame() override
    {
        // The requested state becomes current before the handler is chosen, so a nextState set by
        // a test or by the previous frame takes effect in this one.
        core->state = core->nextState;
        switch (core->state)
        {
        case GameState::Store:
            core->UpdateStore();
            break;
        case GameState::AchievementList:
            core->UpdateAchievementList();
            break;
        case GameState::LinksScreen:
            core->UpdateLinksScreen();
            break;
        // States without a case run nothing. After a screen asks for the main menu or for play,
        // nextState and subState therefore stay as the screen left them and can be checked.
        default:
            break;
        }
    }
    // The screen built and its settle time over.
    void Open(int32_t screen)
    {
        ScreenFixture::Open(screen, 3);
        // Sub-state 1 is the built list waiting for a choice, and the timer must be past 0.5 or
        // the taps that follow would come too early to count.
        ASSERT_EQ(core->subState, 1);
        ASSERT_GT(core->stepTimer, 0.5f);
    }
    // Goes from row to slot through rowWidgets and from slot to widget through the layer. The row
    // must have a widget: rowWidgets holds -1 for a row without one, which is no valid index.
    Widget& RowWidget(int32_t layer, int32_t row)
    {
        return *Layer(layer).widgets->At(core->rowWidgets->At(row));
    }
};

TEST_F(FrontEndScreens, TheStoreListsTheTenItemsWithPricesAndTheOwnedOnesDisabled)
{
    // Owned before the screen opens, because the rows take their enabled state and flag from this
    // array when the list is built.
    core->unlockStore->owned->At(3) = true;
    Open(GameState::Store);
    const std::vector<Widget*> items = Shown(2, WidgetKind::StoreItem);
    ASSERT_EQ(items.size(), 10u);
    for (int32_t i = 0; i < 10; i++)
    {
        SCOPED_TRACE(i);
        Widget& item = RowWidget(2, i);
        EXPECT_EQ(item.kind, WidgetKind::StoreItem);
        EXPECT_EQ(item.drawOrder, 7000);
        // Two columns of five, filled downwards. Item 7 is in the second column, third from the
        // top: x is 920 and y is 130 + 100 * 2 = 330.
        EXPECT_EQ(item.x, i < 5 ? 360.0f : 920.0f);
        EXPECT_EQ(item.y, 130.0f + 100.0f * (float)(i % 5));
        EXPECT_EQ(Plain(item.text1), Plain(core->unlockStore->names->At(i)));
        EXPECT_EQ(Plain(item.text2), Plain(GameCore::FormatNumber(core->unlockStore->prices->At(i))));
        EXPECT_EQ(item.enabled, i != 3);
        EXPECT_EQ(item.flag, i == 3);
        EXPECT_EQ(core->rowRects->At(i).width, 516.0f);
    }
    // The items take rows 0 to 9 and the back button row 11. Row 10 stays empty in the list, so
    // code walking the rows must expect a -1 between used ones.
    EXPECT_EQ(core->rowWidgets->At(10), -1);
    EXPECT_EQ(RowWidget(2, 11).kind, WidgetKind::SmallButton);
    EXPECT_EQ(core->rowRects->At(11).width, 724.0f);
    EXPECT_EQ(Shown(2, WidgetKind::TitlePanel).size(), 1u);
    // Nothing of the store goes to the menu layers; the currency stays shown.
    EXPECT_TRUE(Shown(1, WidgetKind::StoreItem).empty());
    EXPECT_EQ(core->currencyShowTime, 1.5f);

    // The owned row takes no focus: a tap on it does nothing.
    core->currencyShowTime = 0.0f;
    TapRow(3);
    EXPECT_EQ(core->focusedRow, -1);
    EXPECT_EQ(core->subState, 1);
    // The time was set to 0 before the tap, so 1.5 here means that the store renewed it although
    // the tap chose nothing.
    EXPECT_EQ(core->currencyShowTime, 1.5f);
}

// Runs all purchases on one core without undoing them, so items bought in earlier cases stay owned
// in later ones. Expectations on lasting effects have to allow for that.
TEST_F(FrontEndScreens, PurchasesAtTheExactPriceAndAboveLeaveTheRestAndApplyTheItem)
{
    struct Case
    {
        int32_t item;
        int64_t currency;
        int64_t left;
    };
    // Price is currency less what is left: item 2 costs 250 and item 4 costs 501 - 1 = 500. The
    // first three cases pay with exactly the price, which must be enough, and the last two have
    // credits over.
    const Case cases[] = {{2, 250, 0}, {0, 1000, 0}, {7, 2000, 0}, {9, 5000, 3000}, {4, 501, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.item);
        core->currency = c.currency;
        // Reset for each case, so that below it can be true only through the purchase of item 0 in
        // this very case.
        core->upgradesUnlocked = false;
        // Read before the purchase because the effect of item 7 is checked as a difference: 10
        // points more than here, and no change for the other items.
        const int32_t points = core->ships->ships->At(0)->upgradePoints;
        Open(GameState::Store);
        TapRow(c.item);
        ASSERT_EQ(core->subState, 2);
        EXPECT_EQ(core->audio->lastEffect, 35);
        // The dialog: the item's panel with its price, the description, buy and cancel.
        const std::vector<Widget*> panels = Shown(2, WidgetKind::TitlePanel);
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(Plain(panels[0]->text1), Plain(core->unlockStore->names->At(c.item)));
        EXPECT_EQ(Plain(panels[0]->text3),
                  Plain(GameCore::FormatNumber(core->unlockStore->prices->At(c.item))) + " CREDITS");
        EXPECT_EQ(Shown(2, WidgetKind::Button).size(), 2u);
        EXPECT_TRUE(Shown(2, WidgetKind::StoreItem).empty());
        // Row 0 of the dialog buys and row 1 cancels. The same row numbers meant items a moment
        // ago, as each step fills the row tables anew.
        TapRow(0);
        EXPECT_EQ(core->audio->lastEffect, 23);
        EXPECT_EQ(core->currency, c.left);
        EXPECT_TRUE(core->unlockStore->owned->At(c.item));
        // Sub-state 0 asks for a rebuild. The list with the new owned mark appears only in the
        // next frame, hence the Frame call before the rows are read.
        EXPECT_EQ(core->subState, 0);
        // The list again, the item now owned.
        Frame();
        EXPECT_FALSE(RowWidget(2, c.item).enabled);
        EXPECT_TRUE(RowWidget(2, c.item).flag);
        EXPECT_EQ(core->upgradesUnlocked, c.item == 0);
        // Tests ownership of item 0 and not c.item, since the record stays at 1 after the second
        // case has bought it, while upgradesUnlocked above was reset.
        EXPECT_EQ(core->zoneRecords->At(0)->bestWaveHard, core->unlockStore->owned->At(0) ? 1 : 0);
        EXPECT_EQ(core->ships->ships->At(0)->upgradePoints, points + (c.item == 7 ? 10 : 0));
        // Empties the layer for the next case. Leftover rows would use up slots and spoil the
        // widget counts.
        Layer(2).CloseAll();
    }
}

TEST_F(FrontEndScreens, CancelAndTheRefusalChangeNothingAndReturnToTheList)
{
    struct Case
    {
        const char* what;
        int32_t item;
        int64_t currency;
        int32_t dialogStep;
        bool escape; // leave the dialog by Escape instead of its row
        int32_t row;
    };
    // The currency decides the step: 1000 is enough for item 5 and opens the purchase dialog, step
    // 2. Item 2 costs 250, so 249 leads to the refusal, step 4. The row counts only in cases that
    // don't use Escape: 1 is cancel in the dialog, 0 is the refusal's single back row.
    const Case cases[] = {
        {"cancel row", 5, 1000, 2, false, 1},
        {"cancel by Escape", 5, 1000, 2, true, 1},
        {"a credit short", 2, 249, 4, false, 0},
        {"too dear, Escape", 9, 0, 4, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        core->currency = c.currency;
        Open(GameState::Store);
        TapRow(c.item);
        ASSERT_EQ(core->subState, c.dialogStep);
        if (c.dialogStep == 4)
        {
            // The refusal: the panel, the description, the note and one back row.
            EXPECT_EQ(Shown(2, WidgetKind::TitlePanel).size(), 1u);
            EXPECT_EQ(Shown(2, WidgetKind::TextButton).size(), 2u);
            ASSERT_EQ(Shown(2, WidgetKind::Button).size(), 1u);
            EXPECT_EQ(RowWidget(2, 0).y, 520.0f);
        }
        // A tap beside the rows is no choice.
        TapAt(10.0f, 10.0f);
        EXPECT_EQ(core->subState, c.dialogStep);
        if (c.escape)
            Escape();
        else
            TapRow(c.row);
        // Both ways out play effect 35, whereas a completed purchase plays 23, so the sound also
        // tells that nothing was bought.
        EXPECT_EQ(core->audio->lastEffect, 35);
        EXPECT_EQ(core->subState, 0);
        EXPECT_EQ(core->currency, c.currency);
        EXPECT_FALSE(core->unlockStore->owned->At(c.item));
        Frame();
        EXPECT_EQ(Shown(2, WidgetKind::StoreItem).size(), 10u);
        Layer(2).CloseAll();
    }
}

TEST_F(FrontEndScreens, BackLeavesForTheMainMenuOrResumesPlayInItsSavedStep)
{
    for (bool fromPlay : {false, true})
    {
        SCOPED_TRACE(fromPlay);
        core->enteredFromPlay = fromPlay;
        // 7 and 3 are markers that a plain reset to 0 would wipe out. Back to play must restore 7
        // into subState and clear overlayStep; back to the menu must zero subState and leave
        // overlayStep at 3.
        core->savedSubState = 7;
        core->overlayStep = 3;
        Open(GameState::Store);
        // Escape picks the back row wherever the pointer is.
        core->pointerX = 360.0f;
        core->pointerY = 130.0f;
        Escape();
        // Escape only moves to the leaving step. The widgets are closed and the next state is
        // requested when the handler runs once more.
        EXPECT_EQ(core->subState, 3);
        Frame();
        EXPECT_TRUE(Shown(2, WidgetKind::StoreItem).empty());
        EXPECT_EQ(core->nextState, fromPlay ? GameState::Play : GameState::MainMenu);
        EXPECT_EQ(core->subState, fromPlay ? 7 : 0);
        EXPECT_EQ(core->overlayStep, fromPlay ? 0 : 3);
    }
}

TEST_F(FrontEndScreens, AFullLayerLeavesRowsOutWithoutWritingIntoTheirSlots)
{
    // Room for the title and four items only.
    for (int32_t i = 0; i < WidgetLayer::kCapacity - 5; i++)
        ASSERT_GE(Layer(2).AddWidget(100, WidgetKind::MenuHeading, 0.0f, 0.0f), 0);
    // An owned row gets enabled cleared and its flag set. Row 6 has no slot here, so this is the
    // write that must be skipped and not land in some other widget.
    core->unlockStore->owned->At(6) = true;
    Open(GameState::Store);
    for (int32_t row = 0; row < 12; row++)
        EXPECT_EQ(core->rowWidgets->At(row) >= 0, row < 4) << row;
    // Five slots were free and the title took one, which leaves rows 0 to 3 with widgets; the
    // later items and the back button have none.
    EXPECT_EQ(Shown(2, WidgetKind::StoreItem).size(), 4u);
    // No slot -1 write reached another widget: the fillers keep their defaults.
    for (int32_t i = 0; i < WidgetLayer::kCapacity; i++)
    {
        Widget& w = *Layer(2).widgets->At(i);
        if (w.kind == WidgetKind::MenuHeading)
        {
            EXPECT_TRUE(w.enabled && !w.flag) << i;
        }
    }
    // A row without a widget takes no focus; Escape still leaves.
    TapRow(7);
    EXPECT_EQ(core->focusedRow, -1);
    EXPECT_EQ(core->subState, 1);

    // An unlock over the full layer still pays, reports and saves, and opens no popup.
    core->currency = 0;
    EXPECT_TRUE(core->achievements->RaiseProgress(7, 10));
    // The reward of 300 is paid from a balance of 0, and the one recorded call is the service
    // report, so neither depends on the popup finding a slot.
    EXPECT_EQ(core->currency, 300);
    EXPECT_TRUE(Shown(2, WidgetKind::AchievementPopup).empty());
    EXPECT_EQ(gState.calls.size(), 1u);
    Escape();
    Frame();
    EXPECT_EQ(core->nextState, GameState::MainMenu);
}

// Two unlocks come with no frame between them. The popups carry 0 and 3.5 in anim2, so the second
// is offset from the first, and the store's ten rows remain beneath.
TEST_F(FrontEndScreens, PopupsOfUnlocksShowOverTheOpenStore)
{
    Open(GameState::Store);
    EXPECT_TRUE(core->achievements->RaiseProgress(7, 10));
    EXPECT_TRUE(core->achievements->RaiseProgress(8, 20));
    const std::vector<Widget*> popups = Shown(2, WidgetKind::AchievementPopup);
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0]->anim2, 0.0f);
    EXPECT_EQ(popups[1]->anim2, 3.5f);
    EXPECT_EQ(Shown(2, WidgetKind::StoreItem).size(), 10u);
}

TEST_F(FrontEndScreens, APurchaseReachesTheSaveFileWithTheNextProgressSave)
{
    core->currency = 300;
    Open(GameState::Store);
    TapRow(2);
    TapRow(0);
    ASSERT_TRUE(core->unlockStore->owned->At(2));
    // Not saved by the purchase itself.
    Ref<GameCore> unsaved = NewCore(NewHost(3));
    unsaved->LoadProgress();
    EXPECT_FALSE(unsaved->unlockStore->owned->At(2));
    core->SaveProgress();
    Ref<GameCore> next = NewCore(NewHost(3));
    next->LoadProgress();
    EXPECT_TRUE(next->unlockStore->owned->At(2));
    // 300 less the price of 250. The item and the payment reach the save together.
    EXPECT_EQ(next->currency, 50);
}

TEST_F(FrontEndScreens, TheAchievementListReportsEveryUnlockAgainAndOffersTheServicesView)
{
    for (bool signedIn : {true, false})
    {
        SCOPED_TRACE(signedIn);
        FakeGameService::Answer(signedIn);
        gState.calls.clear();
        // Set directly in the array. RaiseProgress would itself report to the service and blur
        // which calls come from opening the list.
        core->achievements->unlocked->At(4) = true;
        core->achievements->unlocked->At(15) = true;
        // Entered on the main menu's reset: the settle time counts from there.
        core->nextState = GameState::AchievementList;
        core->subState = 0;
        core->stepTimer = 0.0f;
        // A single frame builds the screen, so the timer can be checked at 0 + 0.3; the fixture's
        // Open would already have run past that.
        Frame();
        std::vector<std::string> reported;
        if (signedIn)
            for (int32_t i : {4, 15})
                reported.push_back("ReportProgress " + Plain(GameServices::achievementIds->At(i)) + " 100");
        // The order matters as well: the reports go out by rising index, 4 before 15. Without a
        // sign-in the expected list is empty.
        EXPECT_EQ(gState.calls, reported);
        EXPECT_EQ(core->subState, 1);
        EXPECT_EQ(core->stepTimer, 0.3f);
        EXPECT_EQ(core->audio->currentTrack, 6);
        const std::vector<Widget*> lists = Shown(1, WidgetKind::AchievementList);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0]->y, 315.0f);
        EXPECT_EQ(RowWidget(1, 1).kind, WidgetKind::IconButton);
        EXPECT_EQ(Plain(RowWidget(1, 1).text1), Plain(GameServices::PlatformText()));
        EXPECT_EQ(core->rowRects->At(1).width, 266.0f);
        // Brings the timer to 0.6 so that the tap counts. The calls are cleared after it, which
        // leaves only what the tap causes.
        Frame();
        gState.calls.clear();
        TapRow(1);
        EXPECT_EQ(gState.calls,
                  signedIn ? std::vector<std::string>{"ShowAchievements"} : std::vector<std::string>{});
        EXPECT_EQ(core->nextState, GameState::AchievementList);
        Escape();
        EXPECT_EQ(core->nextState, GameState::MainMenu);
        EXPECT_TRUE(Shown(1, WidgetKind::AchievementList).empty());
        // The second pass expects track 6 again, and it would find it still set from the first
        // pass without this.
        core->audio->currentTrack = -1;
    }
}

TEST_F(FrontEndScreens, TheLinksScreenShowsFourEntriesMarksNewOnesAndSeesThemOnLeaving)
{
    PromoList::SetUp();
    // The entry with id 9 is the game's own and must be left out, so three parsed entries give two
    // titled rows and two placeholder rows.
    PromoList::ownId = 9;
    // An entry is new when its second number is above this one. Star Harbor with 7 is not, and
    // Pixel Rally with 9 is, which is the 2 expected in its row's value.
    PromoList::seenSerial = 8;
    ASSERT_TRUE(
        PromoList::Parse(Game::NewText("VEXEL PROMOTION LIST|3|"
                                       "1|7|Star Harbor|I|Port Life|N|https://a.example.org/one|-|-|-|"
                                       "9|12|Own Game|I|Us|N|https://a.example.org/own|-|-|-|"
                                       "2|9|PIXEL RALLY|I|CARS|N|https://a.example.org/two|-|-|-|")));
    Open(GameState::LinksScreen);
    const char* const titles[] = {"STAR HARBOR", "PIXEL RALLY"};
    for (int32_t row = 0; row < 4; row++)
    {
        SCOPED_TRACE(row);
        Widget& entry = RowWidget(1, row);
        EXPECT_EQ(entry.kind, WidgetKind::SmallButton);
        EXPECT_EQ(entry.y, 140.0f + 130.0f * (float)row);
        // In capitals: the font has no others.
        EXPECT_EQ(Plain(entry.text1), row < 2 ? titles[row] : "MORE GAMES SOON");
        EXPECT_EQ(entry.value, row == 1 ? 2 : 0);
    }
    std::vector<std::string> captions;
    for (Widget* w : Shown(1, WidgetKind::TextButton))
        captions.push_back(Plain(w->text1));
    EXPECT_EQ(captions,
              (std::vector<std::string>{"PORT LIFE", "CARS", "CHECK BACK LATER", "CHECK BACK LATER"}));
    EXPECT_EQ(core->audio->currentTrack, 6);

    // An entry opens its address and the screen stays; a row past the list opens nothing.
    TapRow(1);
    TapRow(3);
    EXPECT_EQ(OpenUrlRecorder::gOpened, std::vector<std::string>{"https://a.example.org/two"});
    EXPECT_EQ(core->nextState, GameState::LinksScreen);
    Escape();
    EXPECT_EQ(core->nextState, GameState::MainMenu);
    // Leaving raises the mark to 9, the highest number among the entries shown. The own entry's 12
    // does not count, as it was left out.
    EXPECT_EQ(PromoList::seenSerial, 9);
    EXPECT_FALSE(PromoList::IsNew(1));
}
} // namespace
} // namespace StoreAndListTesting
