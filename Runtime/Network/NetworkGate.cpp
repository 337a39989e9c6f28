// The one gate every incoming message passes before its handler acts: who sent it (a listed player,
// the server we connected to, the proxy, the facilitator), whether this peer takes it at all, and
// whether the sender owns what it names (a view, view IDs it creates, a player index).
#include <algorithm>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

using NetKit::SystemAddress;

namespace
{
// Decides whether a message may act, by matching its sender and the IDs it names against a rule
// that the handler fills in. Admit settles the special senders first, and they leave with a
// freshly reset pass. For other senders it looks up the player, applies the server or client side
// of the rule, then checks the named player, the view and the new view IDs. A failure ends in a
// logged line, a silent count or an unhandled report, and Admit returns false. A handler has to
// wait for true before it uses the player and view in the pass.
uint64_t AddressKey(const SystemAddress& address)
{
    // The port fills the low 16 bits, so two peers behind one address keep separate keys:
    // binaryAddress 1 with port 2 gives 0x10002.
    return ((uint64_t)address.binaryAddress << 16) | address.port;
}

std::string Fill(const char* format, const std::string& value)
{
    return FormatString(format, value.c_str()).c_str();
}
} // namespace

// Scans the registered views and logs nothing on a miss, so Admit can word the refusal itself or
// accept a view that is absent. The zero ID gives null without a scan.
NetworkView* NetworkManager::FindViewQuietly(const NetworkViewID& id) const
{
    if (id.IsZero())
        return nullptr;
    for (NetworkView* view : m_AllSources)
        if (view->GetViewID() == id)
            return view;
    return nullptr;
}

void NetworkManager::Refuse(const SystemAddress& sender, const NetworkGateRule& rule, const std::string& text)
{
    if (rule.quiet)
    {
        // The insert fails when this sender was already refused for the same rule.what. The first
        // refusal is logged and later ones only raise the count, so a repeating sender cannot
        // flood the log.
        if (!m_QuietRefusals.insert({AddressKey(sender), rule.what}).second)
        {
            ++m_QuietRefusalCount;
            return;
        }
        NetworkError(text + " (further ones from this sender are refused without a line)");
        return;
    }
    NetworkError(text);
}

// Drops every entry of this address and port, so its next quiet refusal is logged again. The
// running count stays as it is.
void NetworkManager::ForgetRefusals(const SystemAddress& sender)
{
    const uint64_t key = AddressKey(sender);
    // The iterator must come from erase when an entry goes, since the erased one can no longer be
    // advanced.
    for (auto it = m_QuietRefusals.begin(); it != m_QuietRefusals.end();)
        it = it->first == key ? m_QuietRefusals.erase(it) : std::next(it);
}

bool NetworkManager::Admit(const SystemAddress& sender, const NetworkGateRule& rule, NetworkGatePass& pass)
{
    pass = NetworkGatePass();
    const std::string from = sender.ToString();
    // A text set in the rule wins over the generic one and gets the sender's address for its %s.
    // The result is false so that callers can return it directly.
    auto refuse = [&](const char* text, const std::string& generic)
    {
        Refuse(sender, rule, text != nullptr ? Fill(text, from) : generic);
        return false;
    };
    // Covers messages this peer has no use for in its present role, as opposed to a wrong sender.
    // With unhandledWhenNotTaken and a current packet, the packet is reported as unhandled and no
    // refusal is recorded.
    auto notTaken = [&](const char* peer)
    {
        if (rule.unhandledWhenNotTaken && m_Packet != nullptr)
        {
            ReportUnhandled(*m_Packet);
            return false;
        }
        return refuse(rule.notTakenText,
                      std::string(rule.what) + " from " + from + " ignored: " + peer + " does not take it");
    };
    switch (rule.from)
    {
    case NetworkGateRule::kProxy:
        if (!IsServer() || !m_UseProxy || sender != m_ProxyAddress)
            return notTaken("only a server using that proxy");
        return true;
    case NetworkGateRule::kFacilitator:
        // A server accepts the facilitator without a request of its own; a client must have sent
        // one first.
        if (!m_UseNat || sender != m_FacilitatorID || (!IsServer() && !m_NATRequestSent))
            return notTaken("only a peer that asked that facilitator for a punch-through");
        return true;
    case NetworkGateRule::kPingedAddress:
        if (!m_NATConnectPending ||
            std::find(m_NATPingTargets.begin(), m_NATPingTargets.end(), sender) == m_NATPingTargets.end())
            return notTaken("only an internal connect that pinged that address");
        return true;
    case NetworkGateRule::kPuncher:
    {
        // Only the peer the facilitator named, with its nonce, once: the entry is used up here. Both
        // sides punch, so the named peer's later punches are dropped without a line.
        auto named = std::find_if(m_NATPunches.begin(), m_NATPunches.end(),
                                  [&](const PendingPunch& punch) { return punch.peer == sender; });
        // Address, initiating side and nonce must all match the pending entry. A rule without a
        // nonce fails here, before the memcmp could read a null pointer.
        const bool echoed = named != m_NATPunches.end() && rule.punchNonce != nullptr &&
                            named->weInitiated == rule.punchSaysWeInitiated &&
                            std::memcmp(rule.punchNonce, named->nonce, sizeof(named->nonce)) == 0;
        if (echoed && named->used)
        {
            ++m_QuietRefusalCount;
            return false;
        }
        if (!echoed)
            return refuse(nullptr, std::string(rule.what) + " from " + from +
                                       (named != m_NATPunches.end() ? " without the facilitator's nonce"
                                                                    : ", which no facilitator named") +
                                       " was refused");
        named->used = true;
        return true;
    }
    case NetworkGateRule::kPeers:
        break;
    }

    PlayerTable* player = FindPlayer(sender);
    // A disconnected entry counts as no player, so on a server its sender can pass only under a
    // newClient rule.
    if (player != nullptr && player->isDisconnected)
        player = nullptr;
    if (IsServer())
    {
        // An unlisted sender passes only with newClient, and then has no player in the pass. A
        // listed one passes only with server set, so a rule with newClient alone turns away a
        // player who is already in.
        if (player == nullptr && !rule.newClient)
        {
            if (!rule.server)
                return notTaken("a server");
            return refuse(rule.notListedText,
                          std::string(rule.what) + " from " + from + ", which is not a player, was refused");
        }
        if (player != nullptr && !rule.server)
        {
            if (!rule.newClient)
                return notTaken("a server");
            return refuse(rule.alreadyListedText, std::string(rule.what) + " from " + from +
                                                      ", which is already a player, was refused");
        }
    }
    else
    {
        const bool initialised = IsClient();
        // Until IsClient holds, a message needs clientInit as well as client.
        if (!rule.client || (!initialised && !rule.clientInit))
            return notTaken(initialised ? "a client" : "a peer that is not connected as a client");
        // While a proxied connect is still under way the proxy speaks for the server; afterwards
        // only m_ServerAddress does. An unassigned server address refuses everything, the proxy
        // included.
        const SystemAddress& server = m_UseProxy && !initialised ? m_ProxyAddress : m_ServerAddress;
        if (m_ServerAddress.IsUnassigned() || sender != server)
            return refuse(rule.notFromServerText, std::string(rule.what) + " from " + from +
                                                      ", which is not the server, was refused");
    }
    pass.player = player;
    pass.playerID = player != nullptr ? player->playerIndex : -1;

    // Compares the index the message claims with the one found from its address. Only a server
    // checks this, as a client's server may speak about other players.
    if (rule.namedPlayer != nullptr && IsServer() && *rule.namedPlayer != pass.playerID)
        return refuse(nullptr,
                      FormatString("%s from %s (player %d) for player %d refused: %s", rule.what,
                                   from.c_str(), pass.playerID, *rule.namedPlayer, rule.namedPlayerReason)
                          .c_str());
    if (rule.view != nullptr)
    {
        pass.view = FindViewQuietly(*rule.view);
        if (pass.view == nullptr && rule.viewMustExist)
        {
            const std::string id = rule.view->ToString();
            Refuse(sender, rule,
                   rule.noViewText != nullptr ? Fill(rule.noViewText, id)
                                              : std::string(rule.what) + " from " + from + " names view '" +
                                                    id + "', which does not exist; refused");
            return false;
        }
        // Ownership comes from the allocator's record of the ID, not from the view, so it can be
        // checked even when the view is already gone.
        if (IsServer() && rule.senderOwnsView &&
            m_NetworkViewIDAllocator.FindOwner(*rule.view) != pass.playerID)
            return refuse(nullptr,
                          FormatString("%s for view '%s' from player %d (%s), who does not own it, was "
                                       "refused",
                                       rule.what, rule.view->ToString().c_str(), pass.playerID, from.c_str())
                              .c_str());
        if (IsClient() && rule.clientRefusesOwnView && pass.view != nullptr &&
            pass.view->GetOwnerAddress().binaryAddress != 0 &&
            pass.view->GetOwnerAddress() == m_Peer.GetInternalID())
            return refuse(rule.ownViewText, std::string(rule.what) + " for view '" + rule.view->ToString() +
                                                "', which this player owns, was refused");
    }
    if (rule.newViews != nullptr)
    {
        const std::vector<NetworkViewID>& ids = *rule.newViews;
        // One bad ID refuses the whole message. The duplicate test searches only the IDs before
        // the current one: in {5, 6, 5} the third entry finds the first and is named twice, while
        // the first 5 has nothing before it.
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const char* why = nullptr;
            if (ids[i].IsZero())
                why = "names no view (the zero ID)";
            else if (IsServer() && m_NetworkViewIDAllocator.FindOwner(ids[i]) != pass.playerID)
                why = "is not its own";
            else if (FindViewQuietly(ids[i]) != nullptr)
                why = "is already in use";
            else if (std::find(ids.begin(), ids.begin() + (std::ptrdiff_t)i, ids[i]) !=
                     ids.begin() + (std::ptrdiff_t)i)
                why = "is named twice";
            if (why != nullptr)
                return refuse(nullptr,
                              FormatString("%s from player %d (%s) with view ID %s, which %s, was refused",
                                           rule.what, pass.playerID, from.c_str(), ids[i].ToString().c_str(),
                                           why)
                                  .c_str());
        }
    }
    return true;
}
