// Scores and leaderboards: reports, the platform's top-score load, the loads of managed GcLeaderboard
// requests through their native holders, the results handed to the request objects, and the
// leaderboard view.
#include <vector>

#include "Classes/GameCenter.h"
#include "Classes/GameCenterRecords.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
using GameService::ErrorPtr;
using GameService::Leaderboard;
using GameService::LeaderboardPtr;
using GameService::LeaderboardViewController;
using GameService::Score;
using GameService::ScoreList;
using GameService::ScorePtr;
using GameService::Text;

// Slots of holders; a handle is the slot's index plus one and its generation, so a handle whose slot
// was freed (and maybe used again) is told from the live one.
struct HolderSlot
{
    // Null marks a slot that holds nothing, whether it waits in the free list or has been retired.
    NativeLeaderboard* holder = nullptr;
    // Goes up each time the slot is emptied, which makes earlier handles to it invalid.
    uint32_t generation = 0;
};
// Has no lock, unlike the achievement cache, so calls that touch it must not overlap on different
// threads.
struct HolderTable
{
    std::vector<HolderSlot> slots;
    // Indices of reusable slots, taken from the back, so the slot freed last is reused first.
    std::vector<uint32_t> free;
    // Holders currently registered. It is kept beside the slots, so adding and removing must both
    // adjust it.
    int32_t live = 0;
};
HolderTable& Holders()
{
    static HolderTable* table = new HolderTable();
    return *table;
}

// The generation fills the upper 32 bits, the index plus one the lower. Slot 0 in generation 0
// gives 1, and slot 2 in generation 1 gives 0x100000003. The plus one keeps 0 free to mean "no
// handle". The shift relies on a 64-bit intptr_t to keep the generation.
intptr_t MakeHandle(uint32_t index, uint32_t generation)
{
    return (intptr_t)(((uint64_t)generation << 32) | (uint64_t)(index + 1));
}

class LeaderboardWrapper
{
public:
    void showLeaderboardUI(const Text& category, int64_t timeScope);
    void leaderboardViewControllerDidFinish();

    std::shared_ptr<LeaderboardViewController> m_LeaderboardController;
};
// Keeps the wrapper alive while its view is up, because the view's delegate points back to it
// without owning it.
std::shared_ptr<LeaderboardWrapper> gLeaderboardViewWrapper;

void LeaderboardWrapper::showLeaderboardUI(const Text& category, int64_t timeScope)
{
    // Each request makes a new controller, and a missing platform class gives null, which ends the
    // request below.
    m_LeaderboardController = GetGKLeaderboardViewControllerClass() != nullptr
                                  ? std::make_shared<LeaderboardViewController>()
                                  : nullptr;
    if (m_LeaderboardController == nullptr)
        return;
    m_LeaderboardController->setDelegate([this] { leaderboardViewControllerDidFinish(); });
    // Without a category the controller keeps its own scope.
    if (category)
    {
        m_LeaderboardController->setCategory(category);
        m_LeaderboardController->setTimeScope(timeScope);
    }
    PresentGameCenterView(m_LeaderboardController);
}

void LeaderboardWrapper::leaderboardViewControllerDidFinish()
{
    // May destroy the very object this method runs on, so nothing that uses a member can follow.
    gLeaderboardViewWrapper.reset();
}

void ShowLeaderboardView(const Text& category, int64_t timeScope)
{
    if (gLeaderboardViewWrapper == nullptr)
        gLeaderboardViewWrapper = std::make_shared<LeaderboardWrapper>();
    // A second reference for the length of the call: if the view finishes during it, the global
    // one is reset and the wrapper would otherwise vanish under its own method.
    std::shared_ptr<LeaderboardWrapper> wrapper = gLeaderboardViewWrapper;
    wrapper->showLeaderboardUI(category, timeScope);
}

// An instance method of the request object, by name.
void InvokeOnRequest(ScriptingObjectPtr target, const char* methodName, ScriptingObjectPtr argument,
                     bool checked, int32_t options = 0)
{
    // The method is looked up on the object's class by name, so renaming a setter on the managed
    // side compiles here and shows up only as the error below.
    ScriptingInvocation invocation(Scripting::GetObjectClass(target), methodName);
    if (!invocation.m_Method.IsValid())
    {
        ErrorString(
            FormatString("Game service: the leaderboard request has no method %s", methodName).c_str());
        return;
    }
    invocation.m_Object = target;
    invocation.Arguments().AddObject(argument);
    // The unchecked way takes an exception into a local variable, so a failing setter does not
    // keep the following ones from being called.
    if (checked)
    {
        invocation.InvokeChecked();
        return;
    }
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, options);
}

// What the service found beside the scores, read when the load completed.
struct LeaderboardProperties
{
    // Null when the service returned no score for the local player; the request's own score is
    // then left as it was.
    ScorePtr localPlayerScore;
    uint64_t maxRange = 0;
    Text title;
};

// Runs on the main thread, after the scores have been set. Each property is handed over on its
// own, so a missing one does not hold back the others.
void SetLeaderboardProperties(const LeaderboardProperties& properties, ScriptingObjectPtr target)
{
    if (properties.localPlayerScore != nullptr)
    {
        // The record lives on this stack frame and is passed by address in place of an object, so
        // it is valid only until the setter returns.
        VexelEngine::GcScoreData record{};
        FillScoreData(*properties.localPlayerScore, record);
        InvokeOnRequest(target, "SetLocalScore", reinterpret_cast<ScriptingObjectPtr>(&record), false);
    }
    if (const WellKnownManagedClasses* classes = GetCommonScriptingClasses();
        classes != nullptr && classes->m_SystemUInt32)
    {
        // The managed parameter has 32 bits, so only the low half is passed: 250 stays 250.
        const uint32_t maxRange = (uint32_t)(properties.maxRange & 0xFFFFFFFFu);
        ScriptingObjectPtr boxed = Scripting::NewObject(classes->m_SystemUInt32);
        // The value of a boxed number starts right after the object header, so the offset skips
        // the header.
        memcpy(reinterpret_cast<char*>(boxed) + zeptoc::kObjectHeaderSize, &maxRange, sizeof(maxRange));
        // The boxed value becomes the method's unsigned parameter.
        InvokeOnRequest(target, "SetMaxRange", boxed, false, kScriptingInvokeConvertArguments);
    }
    const std::string title = properties.title.value_or(std::string());
    InvokeOnRequest(target, "SetTitle", ToScripting(zeptoc::KeepTransient(ManagedText(title))), false);
}

// Ends both kinds of load. With forLeaderboard set, the results go to the managed request object
// and its GC handle is freed exactly once, on the error path or after delivery. Otherwise managed
// is unused and the scores go to the platform's callback.
void OnLeaderboardScoresLoaded(const LeaderboardPtr& leaderboard, ScriptingGCHandle managed,
                               bool forLeaderboard, const ScoreList& scores, const ErrorPtr& error)
{
    const size_t count = scores != nullptr ? scores->size() : 0;
    if (error != nullptr)
    {
        GameCenterPrint("Failed to load scores %s\n", error->localizedDescription.c_str());
        if (forLeaderboard)
        {
            // The request object was held for the load only.
            PostGameCenterMainThreadCall([managed] { Scripting::FreeGCHandle(managed); });
            QueueGameCenterCallbackWithValue("LeaderboardCallbackWrapper", 0);
        }
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
        {
            const Score& score = *(*scores)[i];
            // Player and formatted value are optional, so the log needs a substitute for absent
            // ones.
            GameCenterPrint("Nr %d: %s - %s - %s\n", (int)i, score.playerID.value_or("(null)").c_str(),
                            score.formattedValue.value_or("(null)").c_str(),
                            std::to_string((int64_t)score.date).c_str());
        }
        if (forLeaderboard)
        {
            // Read now and copied into the posted call, so the values belong to this load even if
            // the leaderboard object is changed before the main thread gets to them.
            LeaderboardProperties properties{leaderboard->localPlayerScore(), leaderboard->maxRange(),
                                             leaderboard->title()};
            PostGameCenterMainThreadCall(
                [managed, scores, count, properties]
                {
                    // The handle, not a raw pointer, crosses to the main thread, because the
                    // collector must know that the object is still in use.
                    ScriptingObjectPtr target = Scripting::GetGCHandleTarget(managed);
                    if (target != nullptr)
                    {
                        InvokeOnRequest(target, "SetScores", ToScripting(MakeScoreArray(scores, count)),
                                        true);
                        SetLeaderboardProperties(properties, target);
                    }
                    // Freed last, since the handle is what holds the object during the setters,
                    // and outside the null check, so that it is released even without a target.
                    Scripting::FreeGCHandle(managed);
                });
            // Queued after the results are posted, so the delivery is submitted before the
            // callback that announces it.
            QueueGameCenterCallbackWithValue("LeaderboardCallbackWrapper", 1);
        }
    }
    // Reached with and without an error: the platform's load reports failure through the array's
    // content, not through a separate value.
    if (!forLeaderboard)
    {
        // With an error the elements stay empty.
        const ScoreList kept = error == nullptr ? scores : nullptr;
        PostGameCenterMainThreadCall(
            [kept, count] {
                InvokeGameCenterCallbackWithArray("ScoreLoaderCallbackWrapper", MakeScoreArray(kept, count));
            });
    }
}

// Both ends count: with highest 2 the values 0, 1 and 2 pass, while -1 and 3 do not.
bool IsScopeCode(int32_t value, int32_t highest)
{
    return value >= 0 && value <= highest;
}

void InstallHolder(ScriptingObjectPtr leaderboard, NativeLeaderboard* holder)
{
    // A load over an earlier one releases the earlier holder (its own load goes on without it).
    const intptr_t previous = GetLeaderboardHandleField(leaderboard);
    // A stale or zero handle finds nothing here and is just overwritten below, without an error
    // message.
    if (NativeLeaderboard* old = FindNativeLeaderboard(previous))
    {
        // Release frees the holder but knows nothing of the table; the removal that follows
        // empties the slot and only compares the old pointer with null.
        NativeLeaderboard::Release(old);
        RemoveNativeLeaderboard(previous);
    }
    // From here on the managed object can reach the holder, though its leaderboard is not made
    // yet; IsLoading copes with that.
    SetLeaderboardHandleField(leaderboard, AddNativeLeaderboard(holder));
}
} // namespace

void GameCenterReportScore(int64_t score, const core::string& category)
{
    if (GetGKScoreClass() == nullptr)
        return;
    Score report(std::string(category.c_str(), category.size()));
    report.value = score;
    report.reportScoreWithCompletionHandler(
        [](ErrorPtr error)
        { QueueGameCenterCallbackWithValue("ScoreCallbackWrapper", error == nullptr ? 1 : 0); });
}

void GameCenterLoadScores(const core::string& category)
{
    if (GetGKLeaderboardClass() == nullptr)
        return;
    LeaderboardPtr leaderboard = std::make_shared<Leaderboard>();
    leaderboard->setCategory(std::string(category.c_str(), category.size()));
    leaderboard->setTimeScope(2);
    // Start 1 and length 1, so the query asks for the top entry only.
    leaderboard->setRange({1, 1});
    // There is no request object, hence handle 0; the false flag keeps the completion from ever
    // using or freeing it.
    LoadLeaderboardScores(leaderboard, 0, false);
}

// The completion captures the leaderboard itself, so a load survives the release of its holder and
// can still read the properties. With forLeaderboard set, ownership of the GC handle passes to the
// completion.
void LoadLeaderboardScores(const LeaderboardPtr& leaderboard, ScriptingGCHandle managed, bool forLeaderboard)
{
    leaderboard->loadScoresWithCompletionHandler(
        [leaderboard, managed, forLeaderboard](ScoreList scores, ErrorPtr error)
        { OnLeaderboardScoresLoaded(leaderboard, managed, forLeaderboard, scores, error); });
}

// Without the platform class the holder stays valid but has no leaderboard, a state that Configure
// and IsLoading both check for.
void NativeLeaderboard::Create(NativeLeaderboard* holder)
{
    holder->leaderboard = GetGKLeaderboardClass() != nullptr ? std::make_shared<Leaderboard>() : nullptr;
}

void NativeLeaderboard::CreateWithPlayerIDs(NativeLeaderboard* holder, ScriptingArrayPtr playerIDs)
{
    holder->leaderboard = GetGKLeaderboardClass() != nullptr
                              ? std::make_shared<Leaderboard>(NSArrayFromManagedStringArray(playerIDs))
                              : nullptr;
}

// Stores a plain pointer that does not keep the object alive. It has to be set before Configure,
// which makes the GC handle from it.
void NativeLeaderboard::SetManagedObject(NativeLeaderboard* holder, ScriptingObjectPtr managed)
{
    holder->managed = managed;
}

// Checks the query, fills in the leaderboard and starts the load, so it must be the last step on a
// new holder.
void NativeLeaderboard::Configure(NativeLeaderboard* holder, const core::string& category, int32_t rangeStart,
                                  int32_t rangeLength, int32_t playerScope, int32_t timeScope)
{
    if (holder->leaderboard == nullptr)
        return;
    // The numbers come from scripts.
    if (rangeStart < 1 || rangeLength < 1 || !IsScopeCode(playerScope, 1) || !IsScopeCode(timeScope, 2))
    {
        ErrorString(
            FormatString("Game service: the leaderboard query of '%s' (range %d, %d, player scope %d, time "
                         "scope %d) is out of bounds; it is not loaded",
                         category.c_str(), rangeStart, rangeLength, playerScope, timeScope)
                .c_str());
        // The refusal is answered like a failed load, so a script waiting for the callback is not
        // left hanging.
        QueueGameCenterCallbackWithValue("LeaderboardCallbackWrapper", 0);
        return;
    }
    holder->leaderboard->setCategory(std::string(category.c_str(), category.size()));
    holder->leaderboard->setTimeScope(timeScope);
    holder->leaderboard->setPlayerScope(playerScope);
    // The pair is start and length, not start and end.
    holder->leaderboard->setRange({rangeStart, rangeLength});
    // The load holds the request object until its results are in.
    LoadLeaderboardScores(holder->leaderboard, Scripting::NewGCHandle(holder->managed), true);
}

bool NativeLeaderboard::IsLoading(NativeLeaderboard* holder)
{
    return holder != nullptr && holder->leaderboard != nullptr && holder->leaderboard->isLoading();
}

// Gives the memory back to the label it was allocated from with VexelNew. The table still points
// at the holder afterwards, so callers must also empty the slot.
void NativeLeaderboard::Release(NativeLeaderboard* holder)
{
    if (holder == nullptr)
        return;
    holder->leaderboard.reset();
    VexelDelete(holder, kMemDefault);
}

// Takes a freed slot if there is one and grows the table otherwise. A reused slot already has its
// new generation from the removal, so none is set here.
intptr_t AddNativeLeaderboard(NativeLeaderboard* holder)
{
    HolderTable& table = Holders();
    uint32_t index;
    if (!table.free.empty())
    {
        index = table.free.back();
        table.free.pop_back();
    }
    else
    {
        index = (uint32_t)table.slots.size();
        table.slots.push_back(HolderSlot());
    }
    // Taken after the push_back, which may move the slots and would leave an earlier reference
    // dangling.
    HolderSlot& slot = table.slots[index];
    slot.holder = holder;
    ++table.live;
    return MakeHandle(index, slot.generation);
}

// Answers null for a handle that is zero, out of range, emptied or of another generation, so
// callers can pass whatever the managed field contains.
NativeLeaderboard* FindNativeLeaderboard(intptr_t handle)
{
    if (handle == 0)
        return nullptr;
    HolderTable& table = Holders();
    const uint64_t bits = (uint64_t)handle;
    // Computed in 64 bits: if the lower half is 0, the subtraction wraps to a huge number and the
    // range check below rejects it.
    const uint64_t index = (bits & 0xFFFFFFFFu) - 1;
    if (index >= table.slots.size())
        return nullptr;
    const HolderSlot& slot = table.slots[index];
    if (slot.holder == nullptr || slot.generation != (uint32_t)(bits >> 32))
        return nullptr;
    return slot.holder;
}

// Removing an unknown handle does nothing. Slot 0 first gives handle 1; after its removal the
// generation is 1, the next handle is 0x100000001, and the old 1 is refused.
void RemoveNativeLeaderboard(intptr_t handle)
{
    if (FindNativeLeaderboard(handle) == nullptr)
        return;
    HolderTable& table = Holders();
    const uint32_t index = (uint32_t)(((uint64_t)handle & 0xFFFFFFFFu) - 1);
    HolderSlot& slot = table.slots[index];
    slot.holder = nullptr;
    // A slot whose generation would wrap is not used again, so an old handle never matches.
    if (++slot.generation != 0)
        table.free.push_back(index);
    --table.live;
}

int32_t GetNativeLeaderboardCount()
{
    return Holders().live;
}

// Copies the bytes from a fixed offset inside the managed object, so the offset must follow the
// managed class's layout. A null object reads as 0, the same as "no handle".
intptr_t GetLeaderboardHandleField(ScriptingObjectPtr leaderboard)
{
    intptr_t handle = 0;
    if (leaderboard != nullptr)
        memcpy(&handle, reinterpret_cast<const char*>(leaderboard) + VexelEngine::kGcLeaderboardHandleOffset,
               sizeof(handle));
    return handle;
}

void SetLeaderboardHandleField(ScriptingObjectPtr leaderboard, intptr_t handle)
{
    if (leaderboard != nullptr)
        memcpy(reinterpret_cast<char*>(leaderboard) + VexelEngine::kGcLeaderboardHandleOffset, &handle,
               sizeof(handle));
}

void GcLeaderboardLoadScores(ScriptingObjectPtr leaderboard, const core::string& category, int32_t rangeStart,
                             int32_t rangeLength, int32_t playerScope, int32_t timeScope)
{
    NativeLeaderboard* holder = VexelNew<NativeLeaderboard>(kMemDefault);
    // Stored before the load starts, so a script asking Loading from then on finds this holder and
    // not the previous one.
    InstallHolder(leaderboard, holder);
    NativeLeaderboard::Create(holder);
    NativeLeaderboard::SetManagedObject(holder, leaderboard);
    NativeLeaderboard::Configure(holder, category, rangeStart, rangeLength, playerScope, timeScope);
}

void GcLeaderboardLoadScoresWithUsers(ScriptingObjectPtr leaderboard, const core::string& category,
                                      int32_t timeScope, ScriptingArrayPtr playerIDs)
{
    NativeLeaderboard* holder = VexelNew<NativeLeaderboard>(kMemDefault);
    InstallHolder(leaderboard, holder);
    NativeLeaderboard::CreateWithPlayerIDs(holder, playerIDs);
    NativeLeaderboard::SetManagedObject(holder, leaderboard);
    // Callers give no range or player scope here, so the fixed ones are chosen to pass Configure's
    // checks; only the time scope can still be refused.
    NativeLeaderboard::Configure(holder, category, 1, 10, 0, timeScope);
}

bool GcLeaderboardLoading(ScriptingObjectPtr leaderboard)
{
    const intptr_t handle = GetLeaderboardHandleField(leaderboard);
    // Zero is the normal state before the first load and after a dispose, so it is answered
    // quietly; only a handle that no longer matches is logged.
    if (handle == 0)
        return false;
    NativeLeaderboard* holder = FindNativeLeaderboard(handle);
    if (holder == nullptr)
    {
        ErrorString("Game service: a leaderboard request's native handle is stale; it is refused");
        return false;
    }
    return NativeLeaderboard::IsLoading(holder);
}

// A load still running is not stopped: it has its own reference to the leaderboard and its own GC
// handle, so it delivers its results and then frees the handle.
void GcLeaderboardDispose(ScriptingObjectPtr leaderboard)
{
    const intptr_t handle = GetLeaderboardHandleField(leaderboard);
    if (handle == 0)
        return;
    if (NativeLeaderboard* holder = FindNativeLeaderboard(handle))
    {
        NativeLeaderboard::Release(holder);
        RemoveNativeLeaderboard(handle);
    }
    else
    {
        ErrorString("Game service: a leaderboard request's native handle is stale; it is refused");
    }
    // Cleared in the stale case too, so the error is logged once and a repeated dispose returns
    // quietly.
    SetLeaderboardHandleField(leaderboard, 0);
}

void GameCenterShowLeaderboardUI()
{
    // The scope has no effect here, because it is applied only together with a category.
    ShowLeaderboardView(std::nullopt, 2);
}

void GameCenterShowSpecificLeaderboardUI(const core::string& category, int32_t timeScope)
{
    // An empty text still counts as a given category, unlike the missing one above, so the time
    // scope is applied.
    ShowLeaderboardView(std::string(category.c_str(), category.size()), timeScope);
}

bool GameCenterLeaderboardViewIsOpen()
{
    return gLeaderboardViewWrapper != nullptr;
}

// Frees every holder while managed objects may still carry their handles. Those are refused
// afterwards, because the slots are kept and their generations raised instead of the table being
// emptied.
void CleanupGameCenterLeaderboards()
{
    gLeaderboardViewWrapper.reset();
    HolderTable& table = Holders();
    for (HolderSlot& slot : table.slots)
    {
        if (slot.holder != nullptr)
            NativeLeaderboard::Release(slot.holder);
        slot.holder = nullptr;
    }
    // Handles of holders gone with the cleanup stay refused: the generations go on.
    table.free.clear();
    // The free list is rebuilt from scratch, which is why it was cleared first: slots already in
    // it would otherwise be listed twice and given to two holders. With three slots, the next
    // holder gets index 2.
    for (uint32_t i = 0; i < (uint32_t)table.slots.size(); ++i)
    {
        if (++table.slots[i].generation != 0)
            table.free.push_back(i);
    }
    table.live = 0;
}
