// Remote procedure calls: the server's relay and buffer of calls, their removal, and the script calls
// sent and invoked by name.
#include "Runtime/Network/NetworkManager.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/NetworkManagerShared.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"

using NetKit::BitStream;
using NetKit::SystemAddress;
using namespace NetworkManagerShared;

// Serves a client's request to remove buffered calls. The fields are read in the order RemoveRPCs
// writes them: player, view ID, group mask.
void NetworkManager::HandleRemoveRPCs()
{
    const SystemAddress sender = m_Packet->systemAddress;
    BitStream stream(m_Packet->data, m_Packet->length);
    stream.IgnoreBytes(1);
    int32_t player = 0;
    NetworkViewID viewID;
    uint32_t mask = 0;
    const bool whole = stream.Read(player) && viewID.Read(stream) && stream.Read(mask);
    // A client removes only its own entries.
    NetworkGateRule rule;
    rule.what = "RemoveRPCs";
    rule.server = true;
    rule.unhandledWhenNotTaken = true;
    // A truncated message has no trustworthy player number, so the gate gets null and the message
    // is rejected after it.
    rule.namedPlayer = whole ? &player : nullptr;
    rule.namedPlayerReason = "a client removes only its own calls";
    NetworkGatePass pass;
    if (!Admit(sender, rule, pass))
        return;
    if (!whole)
    {
        NetworkError(FormatString("Truncated RemoveRPCs from %s ignored", sender.ToString().c_str()));
        return;
    }
    RemoveRPCsLocal(player, viewID, mask);
}

// Binds the engine's own calls to their handlers. The lambdas capture this, so the manager must
// outlive these registrations.
void NetworkManager::RegisterRPCs()
{
    m_Peer.RegisterRPC(kRPCNetworkInstantiate,
                       [this](const NetKit::RPCParameters& p) { RPCNetworkInstantiate(p); });
    m_Peer.RegisterRPC(kRPCNetworkDestroy, [this](const NetKit::RPCParameters& p) { RPCNetworkDestroy(p); });
    m_Peer.RegisterRPC(kRPCRequestViewIDBatch,
                       [this](const NetKit::RPCParameters& p) { RPCRequestViewIDBatch(p); });
    m_Peer.RegisterRPC(kRPCReceiveViewIDBatch,
                       [this](const NetKit::RPCParameters& p) { RPCReceiveViewIDBatch(p); });
}

// Passes a client's call on according to its mode. The low two bits say who receives it, where 1
// and 2 both mean that the server forwards it to the other players, and bit 4 asks for it to be
// buffered. Mode 6 is 4 + 2, so it is forwarded and kept; mode 4 is only kept. On anything but a
// server this just logs.
void NetworkManager::RelayRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID,
                              int32_t group, uint64_t timestamp, const SystemAddress& sender,
                              const uint8_t* payload, uint32_t bits)
{
    NetworkLog(FormatString("Relay RPC - name: %s - mode %d - sender %s", name.c_str(), mode & 3,
                            sender.ToString().c_str()));
    if (!IsServer())
        return;
    // The sender is left out because a mode 2 call already ran there, in SendScriptRPC, and a mode
    // 1 call is meant for the others.
    if ((mode & 3) == 1 || (mode & 3) == 2)
        SendRPCToOthers(name, payload, bits, sender, true, timestamp, group);
    if ((mode & 4) != 0)
        AddRPCToBuffer(name, GetPlayerIndexFromAddress(sender), viewID, group, payload, bits);
}

// Sends one call to each connected player whose send groups include the group, except the excluded
// address. A failed send is logged and the loop goes on to the next player.
void NetworkManager::SendRPCToOthers(const std::string& name, const uint8_t* payload, uint32_t bits,
                                     const SystemAddress& excluded, bool includeTimestamp, uint64_t timestamp,
                                     int32_t group)
{
    for (const PlayerTable& player : m_Players)
    {
        if (player.playerAddress == excluded || !GroupIn(player.maySendGroups, group) ||
            player.isDisconnected)
            continue;
        BitStream stream;
        NetKit::Peer::WriteRPC(stream, name, payload, bits, includeTimestamp, timestamp);
        if (!SendToPlayer(stream, NetKit::RELIABLE_ORDERED, player))
            NetworkError(FormatString(player.relayed ? "Couldn't send RPC function '%s' through proxy\n"
                                                     : "Couldn't send RPC function '%s'\n",
                                      name.c_str()));
    }
}

// Appends a call to the buffer that SendBufferedRPCs replays, and counts it. There is no limit
// check here; for calls from clients, RPCScriptCall asks BufferHasRoom first.
void NetworkManager::AddRPCToBuffer(const std::string& name, int32_t player, const NetworkViewID& viewID,
                                    int32_t group, const uint8_t* payload, uint32_t bits)
{
    RPCBufferEntry entry;
    entry.name = name;
    entry.viewID = viewID;
    entry.playerID = player;
    entry.group = group;
    entry.payloadBits = bits;
    // Bits are rounded up to whole bytes: 13 bits take (13 + 7) / 8 = 2 bytes. payloadBits keeps
    // the exact length for the replay.
    if (bits > 0 && payload != nullptr)
        entry.payload.assign(payload, payload + (bits + 7) / 8);
    // Must come before the move, which takes the name whose length is part of the count.
    CountBufferedCall(entry, 1);
    m_RPCBuffer.push_back(std::move(entry));
    NetworkInfo(FormatString("Added RPC '%s' to buffer.", name.c_str()));
}

// Adds an entry to the totals, or takes it out when sign is not positive, both for its player and
// for the whole buffer. The byte size is worked out again each time, so name and payloadBits must
// not change while the entry is buffered, or the totals would drift.
void NetworkManager::CountBufferedCall(const RPCBufferEntry& entry, int32_t sign)
{
    const uint64_t bytes = BufferedCallBytes(entry.name.size(), entry.payloadBits);
    BufferUse& player = m_BufferUse[entry.playerID];
    BufferUse& all = m_BufferUseAll;
    for (BufferUse* use : {&player, &all})
    {
        use->calls = sign > 0 ? use->calls + 1 : use->calls - 1;
        use->bytes = sign > 0 ? use->bytes + bytes : use->bytes - bytes;
    }
    // A player with no calls left loses the map entry. The player reference is dead after this, so
    // it has to be the last step.
    if (player.calls == 0)
        m_BufferUse.erase(entry.playerID);
}

// The size charged for one call: name, payload in whole bytes and the entry itself. A 5-letter
// name with 13 bits costs 5 + 2 + sizeof(RPCBufferEntry). The bits are widened before 7 is added,
// so a count near the 32-bit limit cannot wrap to a small size.
uint64_t NetworkManager::BufferedCallBytes(size_t nameLength, uint32_t bits)
{
    return (uint64_t)nameLength + ((uint64_t)bits + 7) / 8 + sizeof(RPCBufferEntry);
}

// Tells whether one more call fits, first within the player's own share and then within the whole
// buffer. It reserves nothing; the count changes in AddRPCToBuffer. A refusal goes through Refuse
// with a quiet rule.
bool NetworkManager::BufferHasRoom(const NetworkCaller& player, const std::string& name, uint32_t bits)
{
    const uint64_t bytes = BufferedCallBytes(name.size(), bits);
    // Uses find rather than the index operator, so asking about a player without buffered calls
    // adds no empty entry.
    auto it = m_BufferUse.find(player.id);
    const BufferUse mine = it != m_BufferUse.end() ? it->second : BufferUse();
    const char* full = nullptr;
    if (mine.calls >= kMaxBufferedCallsPerPlayer || mine.bytes + bytes > kMaxBufferedBytesPerPlayer)
        full = "its share of the call buffer is full";
    else if (m_BufferUseAll.calls >= kMaxBufferedCalls || m_BufferUseAll.bytes + bytes > kMaxBufferedBytes)
        full = "the call buffer is full";
    if (full == nullptr)
        return true;
    NetworkGateRule rule;
    rule.what = "Buffered remote call";
    rule.quiet = true;
    Refuse(player.address, rule,
           FormatString("Buffered call '%s' from player %d (%s) refused: %s", name.c_str(), player.id,
                        player.address.ToString().c_str(), full)
               .c_str());
    return false;
}

// Replays the buffer to one player, oldest call first. Reliable ordered sending keeps that order
// on arrival. The calls carry the time of this replay, not the time they were first made.
void NetworkManager::SendBufferedRPCs(const PlayerTable& player)
{
    const uint64_t now = NetKit::GetTimeMS();
    for (const RPCBufferEntry& entry : m_RPCBuffer)
    {
        BitStream stream;
        NetKit::Peer::WriteRPC(stream, entry.name, entry.payload.data(), entry.payloadBits, true, now);
        if (!SendToPlayer(stream, NetKit::RELIABLE_ORDERED, player))
            ErrorString(player.relayed ? "Couldn't send buffered RPCs to proxied client"
                                       : "Couldn't send buffered RPCs to client");
    }
}

// A client asks the server to do the removal, since the buffer that matters is the server's;
// otherwise the local buffer is changed directly.
void NetworkManager::RemoveRPCs(int32_t player, const NetworkViewID& viewID, uint32_t groupMask)
{
    if (IsClient())
    {
        BitStream stream;
        stream.Write((uint8_t)kRemoveRPCs);
        stream.Write(player);
        viewID.Write(stream);
        stream.Write(groupMask);
        if (m_Peer.Send(stream, NetKit::RELIABLE_ORDERED, m_ServerAddress, false))
            NetworkInfo("Sent remove RPCs player command to server");
        else
            NetworkError("Failed to send remove RPCs command to network");
        return;
    }
    RemoveRPCsLocal(player, viewID, groupMask);
}

// Removes the entries that pass all three filters: the group is in the mask, the view matches and
// the player matches. A zero view ID stands for any view and player -1 for any player, so player 3
// with a zero view ID removes that player's calls on every view within the masked groups.
void NetworkManager::RemoveRPCsLocal(int32_t player, const NetworkViewID& viewID, uint32_t groupMask)
{
    int32_t removed = 0;
    for (auto it = m_RPCBuffer.begin(); it != m_RPCBuffer.end();)
    {
        const bool match = GroupIn(groupMask, it->group) && (viewID.IsZero() || it->viewID == viewID) &&
                           (player == -1 || it->playerID == player);
        if (!match)
        {
            ++it;
            continue;
        }
        NetworkInfo(FormatString("RPC %s with %s, player ID %d and group %d, removed from RPC buffer.",
                                 it->name.c_str(), it->viewID.ToString().c_str(), it->playerID, it->group));
        // The entry must be uncounted while it still exists. erase then returns the next position,
        // which is why the loop advances by itself only for entries it keeps.
        CountBufferedCall(*it, -1);
        it = m_RPCBuffer.erase(it);
        ++removed;
    }
    NetworkInfo(FormatString("%d RPC function were removed with RemoveRPC", removed));
}

// Sends a call by its mode. The server sends to the players and buffers the call itself. A client
// sends only to the server, and neither mode nor group goes along as a separate field, so the
// payload must carry them, as SendScriptRPC arranges. On the server the result is true even if a
// single player could not be reached, which is only logged.
bool NetworkManager::SendRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID,
                             int32_t group, const BitStream& payload)
{
    if (m_PeerType == kDisconnected || mode < 0 || mode > 6 || (mode & 3) == 3)
        return false;
    const uint32_t bits = (uint32_t)payload.GetNumberOfBitsUsed();
    const uint64_t now = NetKit::GetTimeMS();
    if (IsServer())
    {
        // A default address is passed as the excluded one because the server's own call has no
        // sending player to skip.
        if ((mode & 3) != 0)
            SendRPCToOthers(name, payload.GetData(), bits, SystemAddress(), true, now, group);
        if ((mode & 4) != 0)
            AddRPCToBuffer(name, m_PlayerID, viewID, group, payload.GetData(), bits);
        return true;
    }
    return m_Peer.RPC(name, payload.GetData(), bits, NetKit::RELIABLE_ORDERED, m_ServerAddress, false, true,
                      now);
}

// Lets clients and server call a script method by this name. All script names share one handler,
// which finds the name again in the call's parameters. An empty name or one that begins with
// "__RPC" is refused.
void NetworkManager::RegisterScriptRPC(const std::string& name)
{
    // The engine's own names keep their handlers.
    if (name.empty() || name.compare(0, 5, "__RPC") == 0)
    {
        NetworkError(FormatString("'%s' cannot name a script call", name.c_str()));
        return;
    }
    m_Peer.RegisterRPC(name, [this](const NetKit::RPCParameters& p) { RPCScriptCall(p); });
}

namespace
{
// Accepts 0, 1, 2, 4, 5 and 6. 3 fails because both low bits are set, and 7 is out of range.
bool ValidRPCMode(int32_t mode)
{
    return mode >= 0 && mode <= 6 && (mode & 3) != 3;
}
} // namespace

// Packs view ID, group and mode ahead of the arguments, in the order RPCScriptCall reads them,
// then sends the call and also runs it here when the mode includes the caller.
bool NetworkManager::SendScriptRPC(const std::string& name, int32_t mode, const NetworkViewID& viewID,
                                   int32_t group, const BitStream& arguments)
{
    if (m_PeerType == kDisconnected || !ValidRPCMode(mode))
        return false;
    BitStream payload;
    viewID.Write(payload);
    payload.Write(group);
    payload.Write((uint8_t)mode);
    // Counted in bits, as the arguments need not start on a byte boundary. The local call starts
    // reading at this offset and so skips the header.
    const size_t argumentsAt = payload.GetNumberOfBitsUsed();
    payload.WriteStream(arguments);
    // Mode 0 from the server is a call to itself only.
    const bool sent = (IsServer() && mode == 0) || SendRPC(name, mode, viewID, group, payload);
    // Modes 2 and 6 include the caller on either side. Modes 0 and 4 address the server, so they
    // run here only if this is the server. The local run does not depend on whether sending
    // succeeded.
    if ((mode & 3) == 2 || (IsServer() && (mode & 3) == 0))
    {
        BitStream local(payload.GetData(), payload.GetNumberOfBytesUsed(), payload.GetNumberOfBitsUsed());
        local.SetReadOffset(argumentsAt);
        InvokeScriptRPC(name, viewID, local, m_Peer.GetInternalID(), NetKit::GetTimeMS());
    }
    return sent;
}

// Receives every registered script call. The order matters: the header is parsed, the gate admits
// the sender and view, room in the buffer is confirmed, and only then do the scripts run and the
// server relay the call.
void NetworkManager::RPCScriptCall(const NetKit::RPCParameters& params)
{
    BitStream payload(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    NetworkViewID viewID;
    int32_t group = 0;
    uint8_t mode = 0;
    if (!viewID.Read(payload) || !payload.Read(group) || !payload.Read(mode) || !ValidRPCMode(mode))
    {
        NetworkError(FormatString("Malformed call '%s' from %s ignored", params.functionName,
                                  params.sender.ToString().c_str()));
        return;
    }
    // A call reaches scripts on the view it names: from a player (the server, on a client), on a view
    // that exists; a flood of refused calls gives one line per sender.
    NetworkGateRule rule;
    rule.what = "Remote call";
    rule.server = true;
    rule.client = true;
    rule.view = &viewID;
    rule.quiet = true;
    NetworkGatePass pass;
    if (!Admit(params.sender, rule, pass))
        return;
    // Checked before the scripts run, so a call that cannot be kept is neither run nor relayed
    // instead of taking effect only in part.
    if (IsServer() && (mode & 4) != 0 &&
        !BufferHasRoom({pass.playerID, params.sender}, params.functionName, params.numberOfBitsOfData))
        return;
    InvokeScriptRPC(params.functionName, viewID, payload, params.sender, params.remoteTimestamp);
    // The server passes the call on (and keeps it) by its mode; the payload is the caller's, whole.
    if (IsServer())
        RelayRPC(params.functionName, mode, viewID, group, params.remoteTimestamp, params.sender,
                 params.input, params.numberOfBitsOfData);
}

// Runs the named method on the scripts attached to the view's object. An unknown view ends the
// call here, with the lookup having logged the reason.
void NetworkManager::InvokeScriptRPC(const std::string& name, const NetworkViewID& viewID,
                                     const BitStream& arguments, const SystemAddress& sender,
                                     uint64_t timestamp)
{
    NetworkView* view = ViewIDToNetworkView(viewID);
    GameObject* go = view != nullptr ? view->GetGameObject() : nullptr;
    if (go == nullptr)
        return;
    // Scripts run in the loop and may destroy each other: the walk holds instance IDs.
    std::vector<int32_t> scripts;
    for (int32_t i = 0; i < go->GetComponentCount(); ++i)
        if (::IsDerivedFromClassID(go->GetComponentClassIDAtIndex(i), ClassID::CodeBehaviour))
            scripts.push_back(go->GetComponentAtIndex(i)->GetInstanceID());
    NetworkMessageInfoData info;
    info.timestamp = NetworkTimestampSeconds(timestamp);
    // A call made locally carries the peer's own internal ID, which is translated to this player's
    // number; other senders are looked up by address.
    info.sender = sender == m_Peer.GetInternalID() ? m_PlayerID : GetPlayerIndexFromAddress(sender);
    info.viewID = viewID;
    bool found = false;
    for (int32_t instanceID : scripts)
    {
        // Null here means that an earlier script in this loop destroyed this one, so it is
        // skipped.
        Object* object = Object::IDToPointer(instanceID);
        if (object == nullptr)
            continue;
        // Each script gets a fresh stream at the first argument, so what one script reads does not
        // shift the next one's arguments.
        BitStream stream(arguments.GetData(), arguments.GetNumberOfBytesUsed(),
                         arguments.GetNumberOfBitsUsed());
        stream.SetReadOffset(arguments.GetReadOffset());
        // The call stands to the left of the "or", so it is made for each script even after one
        // has been found.
        found = CallNetworkInvokeRPCHook(*static_cast<Component*>(object), name.c_str(), stream, info) !=
                    NetworkInvokeResult::kNoMethod ||
                found;
    }
    if (!found)
        NetworkError(FormatString("RPC call failed because the function '%s' does not exist in any script "
                                  "attached to '%s'",
                                  name.c_str(), go->GetName()),
                     go->GetInstanceID());
}
