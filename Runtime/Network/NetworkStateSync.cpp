// The network manager's side of network views and state synchronisation: the view lists, the
// per-interval state sends and the state updates that arrive.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/NetworkManagerShared.h"
#include "Runtime/Network/NetworkView.h"

using NetKit::BitStream;
using NetKit::SystemAddress;
using namespace NetworkManagerShared;

// Files a view under the synchronised or the other list, and under the list of all views. Removing
// it first means that adding it again moves it between the lists instead of listing it twice.
void NetworkManager::AddNetworkView(NetworkView* view, bool synchronised)
{
    RemoveNetworkView(view);
    (synchronised ? m_Sources : m_NonSyncSources).push_back(view);
    m_AllSources.push_back(view);
}

// Only compares the pointer and never follows it. A view that is in none of the lists is no error.
void NetworkManager::RemoveNetworkView(NetworkView* view)
{
    for (std::vector<NetworkView*>* list : {&m_Sources, &m_NonSyncSources, &m_AllSources})
        list->erase(std::remove(list->begin(), list->end(), view), list->end());
}

// Searches the synchronised views first, then the others; together these hold what AddNetworkView
// put into m_AllSources. Returns null and logs when nothing matches, so callers must check the
// result.
NetworkView* NetworkManager::ViewIDToNetworkView(const NetworkViewID& id)
{
    // Views that were never given an ID all hold the zero ID: no message may pick one of them.
    if (id.IsZero())
    {
        ErrorString("View ID AllocatedID: 0 names no view (it is the ID of views that have none)");
        return nullptr;
    }
    for (NetworkView* view : m_Sources)
        if (view->GetViewID() == id)
            return view;
    for (NetworkView* view : m_NonSyncSources)
        if (view->GetViewID() == id)
            return view;
    ErrorString(
        FormatString("View ID %s not found during lookup. Strange behaviour may occur", id.ToString().c_str())
            .c_str());
    return nullptr;
}

// Applies a state update that came directly or through HandleProxyMessage. The stream must start
// at the message ID, optionally preceded by a timestamp; without one the scripts see a time of -1.
// The view is unpacked only after the gate has accepted the sender and the view's group is open
// for receiving from that player.
void NetworkManager::HandleStateUpdate(BitStream& stream, const SystemAddress& sender)
{
    uint8_t id = 0;
    double timestamp = -1.0;
    if (!stream.Read(id))
        return;
    if (id == NetKit::ID_TIMESTAMP)
    {
        uint64_t time = 0;
        if (!stream.Read(time) || !stream.Read(id))
        {
            NetworkError(FormatString("Truncated state update from %s ignored", sender.ToString().c_str()));
            return;
        }
        timestamp = NetworkTimestampSeconds(time);
    }
    NetworkViewID viewID;
    if (!viewID.Read(stream))
    {
        NetworkError(
            FormatString("State update from %s without a view ID ignored", sender.ToString().c_str()));
        return;
    }
    // From a player that owns the view (the server, on a client, for a view this player does not own).
    NetworkGateRule rule;
    rule.what = "State update";
    rule.server = true;
    rule.client = true;
    rule.view = &viewID;
    rule.senderOwnsView = true;
    rule.clientRefusesOwnView = true;
    rule.noViewText = "Received state update for view id' %s' but the NetworkView doesn't exist";
    rule.notFromServerText =
        "State update was received from someone else than the server. Packet was ignored. Sender was %s";
    rule.ownViewText = "State update for an object this players owns has been received. Packet was ignored.";
    NetworkGatePass pass;
    if (!Admit(sender, rule, pass))
        return;
    NetworkView* view = pass.view;
    if (!GroupIn(pass.player->mayReceiveGroups, view->GetGroup()))
    {
        NetworkInfo(
            FormatString("Received state update for view '%s' and ignored it because the channel %d is "
                         "disabled.\n",
                         viewID.ToString().c_str(), view->GetGroup()),
            view->GetInstanceID());
        return;
    }
    const int32_t senderID = pass.playerID;
    NetworkMessageInfoData info;
    info.timestamp = timestamp;
    info.sender = senderID;
    info.viewID = viewID;
    // The stream now stands just past the view ID, and id tells the view whether this is an
    // initial state or an update.
    view->UnpackState(stream, info, id);
}

// Sends one view's state to the players it concerns. With broadcast on, address is the one player
// left out; with it off, address is the only one served. A client sends to all entries of its
// player table. Players seeing the view for the first time get a full initial state, the others an
// update.
void NetworkManager::SendState(NetworkView& view, const SystemAddress& address, bool broadcast)
{
    // The lists below hold pointers into this copy, so a change to m_Players while packing or
    // sending cannot leave them dangling.
    const std::vector<PlayerTable> players = m_Players;
    std::vector<const PlayerTable*> updates, initials;
    for (const PlayerTable& player : players)
    {
        const bool target =
            (GroupIn(player.maySendGroups, view.GetGroup()) &&
             (broadcast ? player.playerAddress != address : player.playerAddress == address)) ||
            IsClient();
        if (!target || !view.IsInScope(player.initIndex))
            continue;
        if (view.HasInitialStateSent(player.initIndex))
            updates.push_back(&player);
        else
        {
            initials.push_back(&player);
            // Marked as sent before packing, so the next call treats this player as one that
            // receives updates.
            view.SetInitialStateSent(player.initIndex, true);
            NetworkInfo(FormatString("Initial state being sent to index %d", player.initIndex));
        }
    }
    const bool delta = view.GetStateSynchronization() == kNetworkSyncReliableDeltaCompressed;
    if (!updates.empty())
    {
        BitStream stream;
        std::vector<uint8_t> baseline = view.LastSentState();
        std::vector<uint8_t> output;
        // When PackState returns false, nothing is sent and the last sent state stays as it is.
        if (view.PackState(stream, delta ? &baseline : nullptr, delta ? &output : nullptr, kStateUpdate))
        {
            // A delta builds on the one before it, so none may be lost or reordered. Without
            // deltas a later update replaces an earlier one, and unreliable sequenced sending is
            // enough.
            for (const PlayerTable* player : updates)
                if (!SendToPlayer(stream, delta ? NetKit::RELIABLE_ORDERED : NetKit::UNRELIABLE_SEQUENCED,
                                  *player))
                    NetworkError("Failed to send state update");
            NetworkLog(FormatString("Sending generic state update, broadcast %s, view ID '%s'\n",
                                    broadcast ? "on" : "off", view.GetViewID().ToString().c_str()));
            // The new state becomes the baseline for the next delta only after this one has been
            // packed against the old baseline.
            if (delta)
                view.LastSentState().swap(output);
        }
    }
    if (!initials.empty())
    {
        BitStream stream;
        // Packing against an empty baseline makes the initial state complete, since a new player
        // has nothing a delta could build on.
        std::vector<uint8_t> empty;
        std::vector<uint8_t> output;
        view.PackState(stream, delta ? &empty : nullptr, delta ? &output : nullptr, kStateInitial);
        for (const PlayerTable* player : initials)
            if (!SendToPlayer(stream, NetKit::RELIABLE_ORDERED, *player))
                NetworkError("Failed to send initial update");
        NetworkLog(FormatString("Sending generic initial state update, broadcast %s, view ID '%s'\n",
                                broadcast ? "on" : "off", view.GetViewID().ToString().c_str()));
        // The full state just sent becomes the baseline, so the next delta starts from what the
        // new players now hold.
        if (delta)
            view.LastSentState().swap(output);
    }
}
