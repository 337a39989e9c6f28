// Network instantiation and destruction, and the view-ID batches moved between server and clients.
#include "Runtime/Network/NetworkManager.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/NetworkManagerShared.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectMessages.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/Instantiate.h"

using NetKit::BitStream;
using NetKit::SystemAddress;
using namespace NetworkManagerShared;

// Creates and destroys prefab copies across peers so that matching views carry the same ID
// everywhere. The originating peer takes IDs from its allocator, clones locally through
// Instantiate and sends the call; a receiver decodes it, passes it through Admit and clones with
// the same IDs through the same method. Both sides hand out IDs in depth-first order, so the
// prefab's hierarchy and component order must agree between peers. Clients draw on ID batches that
// the server allocates on request, and the server uses that allocation to check who owns an ID.
void NetworkManager::RPCRequestViewIDBatch(const NetKit::RPCParameters& params)
{
    NetworkGateRule rule;
    rule.what = "View-ID batch request";
    rule.server = true;
    rule.notTakenText = rule.notListedText =
        "Failed to send RPC batch to because he is not in the player list!";
    NetworkGatePass pass;
    if (!Admit(params.sender, rule, pass))
        return;
    const int32_t player = pass.playerID;
    const char* why = "";
    const int32_t batch = m_NetworkViewIDAllocator.AllocateBatch(player, &why);
    // A negative result is a refusal, with its reason in why. It has to be caught before the cast
    // below, which would turn -1 into the batch number 4294967295.
    if (batch < 0)
    {
        NetworkError(FormatString("View-ID batch request of player %d refused: %s", player, why));
        return;
    }
    BitStream payload;
    payload.Write((uint32_t)batch);
    // The length is given in bits: 32 for the one uint32_t that RPCReceiveViewIDBatch reads back.
    if (m_Peer.RPC(kRPCReceiveViewIDBatch, payload.GetData(), 32, NetKit::RELIABLE_ORDERED, params.sender,
                   false, false, 0))
        NetworkLog(FormatString("Sent batch %d of size %d to %d\n", batch,
                                (int32_t)m_NetworkViewIDAllocator.GetBatchSize(), player));
    else
        NetworkError("Failed to send RPC batch to client!");
}

// Hands a batch from the server to the local allocator. The rule leaves clientInit unset, so a
// peer that is still connecting does not take one.
void NetworkManager::RPCReceiveViewIDBatch(const NetKit::RPCParameters& params)
{
    NetworkGateRule rule;
    rule.what = "View-ID batch";
    rule.client = true;
    rule.notTakenText = rule.notFromServerText = "Failed receiving RPC batch index";
    NetworkGatePass pass;
    if (!Admit(params.sender, rule, pass))
        return;
    // The byte count is rounded up to cover a partial last byte, while the exact bit count limits
    // reading: 33 bits need 5 bytes.
    BitStream stream(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    uint32_t batch = 0;
    // A failed read skips the allocator call, so a short payload cannot feed in the initial 0 as
    // if it were a batch.
    if (!stream.Read(batch) || !m_NetworkViewIDAllocator.FeedAvailableBatch(batch))
    {
        NetworkError("Failed receiving RPC batch index");
        return;
    }
    // Reached only when the allocator took the batch, so a refused or truncated one does not count
    // as an answer to a request.
    m_NetworkViewIDAllocator.PendingRequests() -= 1;
}

namespace
{
// Depth first over the hierarchy: the game object, then each child transform in order.
template <class Visit> void VisitHierarchy(Transform& transform, Visit&& visit)
{
    // A transform without a game object is passed over, but its children are still visited.
    if (GameObject* go = transform.GetGameObject())
        visit(*go);
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        VisitHierarchy(*transform.GetChild(i), visit);
}

// Counts components of NetworkView or a class derived from it; a root without a transform gives 0.
// Instantiate assigns IDs with the same walk and the same class test, so a change to one must be
// made to the other.
int32_t CountViews(GameObject& root)
{
    int32_t views = 0;
    if (root.GetTransform() != nullptr)
        VisitHierarchy(
            *root.GetTransform(),
            [&](GameObject& object)
            {
                for (int32_t i = 0; i < object.GetComponentCount(); ++i)
                    if (::IsDerivedFromClassID(object.GetComponentClassIDAtIndex(i), NetworkView::kClassID))
                        ++views;
            });
    return views;
}
} // namespace

// Decodes the fields in the order NetworkInstantiate writes them. On false the call may be partly
// filled and must not be used; on true the numbers are finite and ids holds exactly the announced
// count. Whether the IDs may be used is left to Admit.
bool NetworkManager::ReadInstantiateCall(BitStream& stream, NetworkInstantiateCall& call) const
{
    bool ok = stream.Read(call.group);
    for (int i = 0; i < 4; ++i)
    {
        int32_t word = 0;
        ok = ok && stream.Read(word);
        call.guid.m_Data[i] = (uint32_t)word;
    }
    int32_t count = 0;
    Vector3f& p = call.position;
    Quaternionf& q = call.rotation;
    // The chain stops at the first failed read, so later fields are not taken from a stream that
    // has already run out.
    ok = ok && stream.Read(call.component) && stream.Read(p.x) && stream.Read(p.y) && stream.Read(p.z) &&
         stream.Read(q.x) && stream.Read(q.y) && stream.Read(q.z) && stream.Read(q.w) && stream.Read(count);
    // Each view ID takes at least 16 bits: a count beyond that is refused before anything is read.
    if (!ok || count < 0 || (uint64_t)count * 16 > stream.GetNumberOfUnreadBits())
    {
        // With 40 bits unread, a count of 2 passes (32 bits) and a count of 3 is refused (48
        // bits). The product is formed in 64 bits so that a huge count cannot wrap around to a
        // small one.
        NetworkError(
            ok ? FormatString("Network.Instantiate payload is truncated: it claims %d view IDs", count)
               : core::string("Network.Instantiate payload is truncated"));
        return false;
    }
    // Any bit pattern can arrive as a float, so NaN and infinity are stopped here, before they
    // reach the clone's transform.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(q.x) ||
        !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
    {
        NetworkError("Network.Instantiate position or rotation is not finite");
        return false;
    }
    // The count is bounded by the payload by now, so a short message cannot ask for a huge
    // allocation. An ID may take more than 16 bits, which is why each read below can still fail.
    call.ids.assign((size_t)count, NetworkViewID());
    for (NetworkViewID& id : call.ids)
        if (!id.Read(stream))
        {
            NetworkError("Network.Instantiate payload is truncated");
            return false;
        }
    return true;
}

// Serves both the local call and the received one. Everything that can be checked on the prefab is
// checked before cloning, so those failures return null and leave no object behind. After that the
// order is fixed: clone, name the views, awake the clone, then tell its scripts.
GameObject* NetworkManager::Instantiate(const NetworkInstantiateCall& call, const SystemAddress& sender,
                                        uint64_t timestamp)
{
    const auto entry = std::find_if(m_AssetToPrefab.entries.begin(), m_AssetToPrefab.entries.end(),
                                    [&](const auto& e) { return e.first.value == call.guid; });
    if (entry == m_AssetToPrefab.entries.end())
    {
        NetworkError(
            "Network.Instantiate on the receiving client failed because the asset couldn't be found in the "
            "project");
        return nullptr;
    }
    GameObject* prefab = entry->second.Get();
    if (prefab == nullptr)
    {
        NetworkError("Network.Instantiate sent component but found asset is not a prefab.");
        return nullptr;
    }
    Object* source = prefab;
    // The value 255 selects the game object itself, which is what NetworkInstantiate sends. Any
    // other value is a component index and must be checked before it is used.
    if (call.component != 255)
    {
        if (call.component >= prefab->GetComponentCount())
        {
            NetworkError("Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = prefab->GetComponentAtIndex(call.component);
    }
    // Every view of the clone gets one of the IDs: a call with fewer or more (none at all, for a
    // prefab with views) would leave views without a name, so nothing is cloned.
    if (CountViews(*prefab) != (int32_t)call.ids.size())
    {
        NetworkError("Network.Instantiate received non-matching number of view id's as contained in prefab");
        return nullptr;
    }
    // The table is filled while cloning and drives AwakeClonedObjects below; keeping the two steps
    // apart leaves room to name the views in between.
    InstanceIDRemapTable table(kMemTempAlloc);
    Object* clone = InstantiateObject(*source, call.position, call.rotation, table);
    if (clone == nullptr)
        return nullptr;
    // The clone is of the source's kind, so cloning a component leads to its game object through
    // GetGameObject.
    GameObject* go = clone->IsDerivedFromClassID(ClassID::GameObject)
                         ? static_cast<GameObject*>(clone)
                         : static_cast<Component*>(clone)->GetGameObject();
    // Runs on across the whole hierarchy, not per object. With IDs {7, 8}, a view on the root and
    // one on its child, the root's view gets 7 and the child's gets 8, on each peer that walks the
    // same prefab.
    size_t next = 0;
    if (go != nullptr && go->GetTransform() != nullptr)
        VisitHierarchy(
            *go->GetTransform(),
            [&](GameObject& object)
            {
                for (int32_t i = 0; i < object.GetComponentCount(); ++i)
                    if (::IsDerivedFromClassID(object.GetComponentClassIDAtIndex(i), NetworkView::kClassID) &&
                        next < call.ids.size())
                        static_cast<NetworkView*>(object.GetComponentAtIndex(i))->SetViewID(call.ids[next++]);
            });
    // Comes after the IDs are set, so code that runs on awake already finds the views under their
    // network IDs.
    AwakeClonedObjects(table);
    // The clone's scripts learn who made them; the walk holds instance IDs, as scripts run in it.
    if (go != nullptr && go->GetTransform() != nullptr)
    {
        // The list is complete before the first hook runs, because a hook may destroy objects or
        // change the hierarchy being walked.
        std::vector<int32_t> scripts;
        VisitHierarchy(
            *go->GetTransform(),
            [&](GameObject& object)
            {
                for (int32_t i = 0; i < object.GetComponentCount(); ++i)
                    if (::IsDerivedFromClassID(object.GetComponentClassIDAtIndex(i), ClassID::CodeBehaviour))
                        scripts.push_back(object.GetComponentAtIndex(i)->GetInstanceID());
            });
        NetworkMessageInfoData info;
        info.timestamp = NetworkTimestampSeconds(timestamp);
        // The instantiating peer's own clone was sent by itself.
        info.sender = sender == m_Peer.GetInternalID() ? m_PlayerID : GetPlayerIndexFromAddress(sender);
        for (int32_t instanceID : scripts)
        {
            Object* object = Object::IDToPointer(instanceID);
            // An earlier hook, or the awake step, may have destroyed this script; its ID then no
            // longer resolves and it is skipped.
            if (object == nullptr)
                continue;
            CallNetworkInstantiateHook(*static_cast<Component*>(object), info);
        }
    }
    return go;
}

// Decoding comes first because the gate needs the view IDs. The group and buffer checks follow,
// all before cloning, so a call turned away at any of them leaves no object here and is not
// relayed.
void NetworkManager::RPCNetworkInstantiate(const NetKit::RPCParameters& params)
{
    BitStream payload(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    NetworkInstantiateCall call;
    if (!ReadInstantiateCall(payload, call))
        return;
    // From a player (the server, on a client), naming views that are new, each once, and on a server
    // the sender's own.
    NetworkGateRule rule;
    rule.what = "Network.Instantiate";
    rule.server = true;
    rule.client = true;
    rule.newViews = &call.ids;
    NetworkGatePass pass;
    if (!Admit(params.sender, rule, pass))
        return;
    if (!GroupIn(pass.player->mayReceiveGroups, call.group))
    {
        NetworkInfo("Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // Asked before cloning: a server should not hold a clone whose call it has no room to keep for
    // its sender.
    if (IsServer() &&
        !BufferHasRoom({pass.playerID, params.sender}, kRPCNetworkInstantiate, params.numberOfBitsOfData))
        return;
    // What this server refuses to clone, it neither keeps nor passes on.
    if (Instantiate(call, params.sender, params.remoteTimestamp) == nullptr && IsServer())
        return;
    // Passes on the received bits and the original timestamp rather than encoding the call again.
    // A client gets here even when its own clone failed; only a server stops in that case.
    RelayRPC(kRPCNetworkInstantiate, 6, NetworkViewID(), call.group, params.remoteTimestamp, params.sender,
             params.input, params.numberOfBitsOfData);
}

void NetworkManager::RPCNetworkDestroy(const NetKit::RPCParameters& params)
{
    BitStream payload(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    NetworkViewID id;
    if (!id.Read(payload))
    {
        NetworkError("Network.Destroy payload is truncated");
        return;
    }
    NetworkLog(FormatString("Network destroying view ID '%s'", id.ToString().c_str()));
    // A server takes it from the view's owner, a client from its server.
    NetworkGateRule rule;
    rule.what = "Network.Destroy";
    rule.server = true;
    rule.client = true;
    rule.view = &id;
    // Lets the message through when the view is already gone here. Ownership is still checked on a
    // server through the allocator, and the destroy is still forwarded, with group 0.
    rule.viewMustExist = false;
    rule.senderOwnsView = true;
    NetworkGatePass pass;
    if (!Admit(params.sender, rule, pass))
        return;
    int32_t group = 0;
    if (NetworkView* view = pass.view)
    {
        // Read before the destroy, since the view goes away with its game object and the group is
        // needed for forwarding.
        group = view->GetGroup();
        if (GameObject* go = view->GetGameObject())
            DestroyObjectChecked(go, false);
    }
    else
    {
        NetworkError(
            FormatString("Couldn't perform remote Network.Destroy because the network view '%s' could not "
                         "be located.",
                         id.ToString().c_str()));
    }
    // Only a server forwards. It names the original sender, whereas NetworkDestroy, which starts
    // the message itself, passes a default address.
    if (IsServer())
        SendRPCToOthers(kRPCNetworkDestroy, params.input, params.numberOfBitsOfData, params.sender, false, 0,
                        group);
}

// Returns null without sending anything when the prefab is null, the peer is disconnected, the
// prefab is not in the table or too few IDs are left.
GameObject* NetworkManager::NetworkInstantiate(GameObject* prefab, const float position[3],
                                               const float rotation[4], int32_t group)
{
    if (prefab == nullptr || m_PeerType == kDisconnected)
        return nullptr;
    // Instance IDs mean nothing to another process, so the prefab travels as the GUID that
    // receivers look up in their own m_AssetToPrefab.
    GUID guid;
    if (!FindPrefabGUID(prefab->GetInstanceID(), guid))
    {
        NetworkError("Network.Instantiate: the prefab is not in the network manager's prefab table");
        return nullptr;
    }
    // Count the prefab's views depth first and take an ID for each.
    const int32_t views = CountViews(*prefab);
    // The whole need is checked before the first ID is taken: with 3 views and 2 IDs left the call
    // fails and both IDs stay available.
    if ((uint32_t)views > m_NetworkViewIDAllocator.AvailableCount())
    {
        NetworkError("Network.Instantiate: not enough view IDs left");
        return nullptr;
    }
    NetworkInstantiateCall call;
    call.group = group;
    call.guid = guid;
    call.component = 255;
    call.position = Vector3f(position[0], position[1], position[2]);
    call.rotation = Quaternionf(rotation[0], rotation[1], rotation[2], rotation[3]);
    BitStream payload;
    // The order from here on is the wire format: group, four GUID words, component byte, position,
    // rotation, view count, IDs. ReadInstantiateCall must change together with it.
    payload.Write(group);
    for (int i = 0; i < 4; ++i)
        payload.Write((int32_t)guid.m_Data[i]);
    payload.Write((uint8_t)255);
    for (int i = 0; i < 3; ++i)
        payload.Write(position[i]);
    for (int i = 0; i < 4; ++i)
        payload.Write(rotation[i]);
    payload.Write(views);
    for (int32_t i = 0; i < views; ++i)
    {
        // The same ID goes into the local call and the payload, so the clone here and the remote
        // ones share their view names.
        call.ids.push_back(m_NetworkViewIDAllocator.AllocateViewID());
        call.ids.back().Write(payload);
    }
    // Passing this peer's own internal ID makes Instantiate report m_PlayerID as the sender to the
    // scripts. The local call does not go through Admit.
    GameObject* clone = Instantiate(call, m_Peer.GetInternalID(), NetKit::GetTimeMS());
    SendRPC(kRPCNetworkInstantiate, 6, NetworkViewID(), group, payload);
    return clone;
}

// Destroys the local object at once, then tells the others. An ID without a local view is still
// sent, with group 0 on a server.
void NetworkManager::NetworkDestroy(const NetworkViewID& viewID)
{
    if (m_PeerType == kDisconnected)
        return;
    BitStream payload;
    viewID.Write(payload);
    NetworkView* view = ViewIDToNetworkView(viewID);
    // Taken while the view still exists, because the destroy below removes it together with its
    // game object.
    const int32_t group = view != nullptr ? view->GetGroup() : 0;
    if (view != nullptr && view->GetGameObject() != nullptr)
        DestroyObjectChecked(view->GetGameObject(), false);
    // A server reaches the other peers directly. A client tells only its server, where
    // RPCNetworkDestroy checks that the client owns the view and then forwards the message.
    if (IsServer())
        SendRPCToOthers(kRPCNetworkDestroy, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(),
                        SystemAddress(), false, 0, group);
    else
        m_Peer.RPC(kRPCNetworkDestroy, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(),
                   NetKit::RELIABLE_ORDERED, m_ServerAddress, false, false, 0);
}
