// Players and friends: the local player's friends and players by identifier, each handed to managed
// code, then each player's photo, then the trigger.
#include <atomic>

#include "Classes/GameCenter.h"
#include "Classes/GameCenterRecords.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
using GameService::ErrorPtr;
using GameService::IdentifierList;
using GameService::ImagePtr;
using GameService::LocalPlayer;
using GameService::Player;
using GameService::PlayerList;

// Static functions only, so nothing is kept here between loads. From loadUsers on, the friends
// flag travels with the data and picks the names of the managed callbacks. A friends load only has
// to obtain identifiers first; after that it takes the same path as a load by identifier.
class PlayerWrapper
{
public:
    static void processUsers(const PlayerList& players, bool friends);
    static void loadFriends();
    static void loadUsers(const IdentifierList& identifiers, bool friends);
    static void triggerCallback(bool friends);
};

// Works in three stages: one posted call clears the managed list and sends the records, then the
// photos are requested, then the last photo to finish fires the trigger. Index i ties a photo to
// its record, so both loops must walk the same list in the same order.
void PlayerWrapper::processUsers(const PlayerList& players, bool friends)
{
    const int32_t count = (int32_t)players->size();
    const bool photosFollow = IsSystemVersionAtLeast("5.0");
    // The list handle is captured by value because the caller's reference may be gone by the time
    // the posted call runs.
    PostGameCenterMainThreadCall(
        [players, friends, count, photosFollow]
        {
            InvokeGameCenterCallbackWithValue(friends ? "ClearFriends" : "ClearUsers", count);
            for (int32_t i = 0; i < count; ++i)
            {
                // Before photos were loaded apart, each record carried a blank image.
                ScriptingObjectPtr image = photosFollow ? nullptr : CreateBlankUserImage();
                VexelEngine::GcUserProfileData record = MakeProfileRecord(*(*players)[i], image);
                InvokeGameCenterCallbackWithData(friends ? "SetFriends" : "SetUser", &record, i);
            }
        });
    // With no players, or no photos to wait for, no photo completion would ever reach the count,
    // so the trigger is fired here.
    if (count == 0 || !photosFollow)
    {
        triggerCallback(friends);
        return;
    }
    // Each load counts its own photos: batches in flight at once do not share a count.
    auto finished = std::make_shared<std::atomic<int32_t>>(0);
    for (int32_t i = 0; i < count; ++i)
    {
        (*players)[i]->loadPhotoForSize(
            0,
            [finished, count, i, friends](ImagePtr photo, ErrorPtr error)
            {
                // The texture is made inside the posted call because managed objects are created
                // on the main thread, while the photo may complete elsewhere.
                PostGameCenterMainThreadCall(
                    [photo, error, i, friends]
                    {
                        ScriptingObjectPtr texture = TextureFromPhotoResult(photo, error);
                        InvokeGameCenterCallbackWithData(friends ? "SetFriendImage" : "SetUserImage", texture,
                                                         i);
                    });
                // Each completion posts its image before it counts itself, so all images are
                // posted when the trigger is queued. With three players fetch_add returns 0, 1 and
                // 2, and only the completion that got 2 fires, whatever the order of arrival.
                if (finished->fetch_add(1) + 1 == count)
                    triggerCallback(friends);
            });
    }
}

void PlayerWrapper::loadFriends()
{
    if (GetGKLocalPlayerClass() == nullptr)
        return;
    // The error is not looked at: a failed load passes no identifiers.
    LocalPlayer::localPlayer()->loadFriendsWithCompletionHandler([](IdentifierList identifiers, ErrorPtr)
                                                                 { loadUsers(identifiers, true); });
}

void PlayerWrapper::loadUsers(const IdentifierList& identifiers, bool friends)
{
    if (GetGKPlayerClass() == nullptr)
        return;
    // An empty request is answered at once with the trigger alone, without asking the service.
    if (identifiers == nullptr || identifiers->empty())
    {
        triggerCallback(friends);
        return;
    }
    Player::loadPlayersForIdentifiers(identifiers,
                                      [friends](PlayerList players, ErrorPtr error)
                                      {
                                          // A failed or empty result still fires the trigger, so
                                          // the managed side is not left waiting; processUsers can
                                          // therefore rely on a list that is not null.
                                          if (error != nullptr || players == nullptr || players->empty())
                                              triggerCallback(friends);
                                          else
                                              processUsers(players, friends);
                                      });
}

void PlayerWrapper::triggerCallback(bool friends)
{
    if (friends)
        QueueGameCenterCallbackWithValue("TriggerFriendsCallbackWrapper", 1);
    else
        QueueGameCenterCallback("TriggerUsersCallbackWrapper");
}
} // namespace

void GameCenterLoadFriends()
{
    // Without a signed-in player the managed callback is called directly with 0; a completed load
    // passes 1 through triggerCallback.
    if (GameCenterIsAuthenticated())
        PlayerWrapper::loadFriends();
    else
        InvokeGameCenterCallbackWithValue("FriendsCallbackWrapper", 0);
}

void GameCenterLoadUsers(ScriptingArrayPtr identifiers)
{
    PlayerWrapper::loadUsers(NSArrayFromManagedStringArray(identifiers), false);
}

IdentifierList NSArrayFromManagedStringArray(ScriptingArrayPtr array)
{
    const uint32_t count = Scripting::GetArrayLength(array);
    auto identifiers = std::make_shared<std::vector<std::string>>();
    identifiers->reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const core::string text = Scripting::ManagedStringToUtf8(
            reinterpret_cast<ScriptingStringPtr>(Scripting::GetArrayElementReference(array, i)));
        // The length is passed along, so a text holding a zero byte is not cut short.
        identifiers->emplace_back(text.c_str(), text.size());
    }
    return identifiers;
}
