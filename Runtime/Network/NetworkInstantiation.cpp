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

void NetworkManager::RPCRequestViewIDBatch(const NetKit::RPCParameters& params)
{
    const int32_t player = GetPlayerIndexFromAddress(params.sender);
    if (!IsServer() || player < 0)
    {
        NetworkError("Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    const char* why = "";
    const int32_t batch = m_NetworkViewIDAllocator.AllocateBatch(player, &why);
    if (batch < 0)
    {
        NetworkError(FormatString("View-ID batch request of player %d refused: %s", player, why));
        return;
    }
    BitStream payload;
    payload.Write((uint32_t)batch);
    if (m_Peer.RPC(kRPCReceiveViewIDBatch, payload.GetData(), 32, NetKit::RELIABLE_ORDERED, params.sender,
                   false, false, 0))
        NetworkLog(FormatString("Sent batch %d of size %d to %d\n", batch,
                                (int32_t)m_NetworkViewIDAllocator.GetBatchSize(), player));
    else
        NetworkError("Failed to send RPC batch to client!");
}

void NetworkManager::RPCReceiveViewIDBatch(const NetKit::RPCParameters& params)
{
    BitStream stream(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    uint32_t batch = 0;
    if (!IsClient() || !stream.Read(batch) || params.sender != m_ServerAddress ||
        !m_NetworkViewIDAllocator.FeedAvailableBatch(batch))
    {
        NetworkError("Failed receiving RPC batch index");
        return;
    }
    m_NetworkViewIDAllocator.PendingRequests() -= 1;
}

namespace
{
// Depth first over the hierarchy: the game object, then each child transform in order.
template <class Visit> void VisitHierarchy(Transform& transform, Visit&& visit)
{
    if (GameObject* go = transform.GetGameObject())
        visit(*go);
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        VisitHierarchy(*transform.GetChild(i), visit);
}

bool ReadInstantiateHeader(BitStream& stream, int32_t& group, GUID& guid, uint8_t& component,
                           Vector3f& position, Quaternionf& rotation, int32_t& count)
{
    bool ok = stream.Read(group);
    for (int i = 0; i < 4; ++i)
    {
        int32_t word = 0;
        ok = ok && stream.Read(word);
        guid.m_Data[i] = (uint32_t)word;
    }
    ok = ok && stream.Read(component) && stream.Read(position.x) && stream.Read(position.y) &&
         stream.Read(position.z) && stream.Read(rotation.x) && stream.Read(rotation.y) &&
         stream.Read(rotation.z) && stream.Read(rotation.w) && stream.Read(count);
    return ok;
}
} // namespace

GameObject* NetworkManager::Instantiate(BitStream& payload, const SystemAddress& sender, uint64_t timestamp)
{
    int32_t group = 0, count = 0;
    GUID guid;
    uint8_t component = 0;
    Vector3f position;
    Quaternionf rotation;
    if (!ReadInstantiateHeader(payload, group, guid, component, position, rotation, count))
    {
        NetworkError("Network.Instantiate payload is truncated");
        return nullptr;
    }
    // Each view ID takes at least 16 bits: a count beyond that is refused before anything is read.
    if (count < 0 || (uint64_t)count * 16 > payload.GetNumberOfUnreadBits())
    {
        NetworkError(
            FormatString("Network.Instantiate payload claims %d view IDs that it does not hold", count));
        return nullptr;
    }
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(rotation.x) || !std::isfinite(rotation.y) || !std::isfinite(rotation.z) ||
        !std::isfinite(rotation.w))
    {
        NetworkError("Network.Instantiate position or rotation is not finite");
        return nullptr;
    }
    std::vector<NetworkViewID> ids((size_t)count);
    for (NetworkViewID& id : ids)
    {
        if (!id.Read(payload))
        {
            NetworkError("Network.Instantiate payload is truncated");
            return nullptr;
        }
    }
    const auto entry = std::find_if(m_AssetToPrefab.entries.begin(), m_AssetToPrefab.entries.end(),
                                    [&](const auto& e) { return e.first.value == guid; });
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
    if (component != 255)
    {
        if (component >= prefab->GetComponentCount())
        {
            NetworkError("Network.Instantiate component index is out of bounds.");
            return nullptr;
        }
        source = prefab->GetComponentAtIndex(component);
    }
    InstanceIDRemapTable table(kMemTempAlloc);
    Object* clone = InstantiateObject(*source, position, rotation, table);
    if (clone == nullptr)
        return nullptr;
    GameObject* go = clone->IsDerivedFromClassID(ClassID::GameObject)
                         ? static_cast<GameObject*>(clone)
                         : static_cast<Component*>(clone)->GetGameObject();
    size_t next = 0;
    int32_t left = count;
    if (go != nullptr && go->GetTransform() != nullptr)
    {
        VisitHierarchy(
            *go->GetTransform(),
            [&](GameObject& object)
            {
                for (int32_t i = 0; i < object.GetComponentCount() && left >= 0; ++i)
                {
                    if (!::IsDerivedFromClassID(object.GetComponentClassIDAtIndex(i), NetworkView::kClassID))
                        continue;
                    if (next >= ids.size())
                    {
                        left = -1;
                        return;
                    }
                    static_cast<NetworkView*>(object.GetComponentAtIndex(i))->SetViewID(ids[next++]);
                    --left;
                }
            });
    }
    if (left != 0)
        NetworkError("Network.Instantiate received non-matching number of view id's as contained in prefab");
    AwakeClonedObjects(table);
    // The clone's scripts learn who made them; the walk holds instance IDs, as scripts run in it.
    if (go != nullptr && go->GetTransform() != nullptr)
    {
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
            if (object == nullptr)
                continue;
            CallNetworkInstantiateHook(*static_cast<Component*>(object), info);
        }
    }
    return go;
}

void NetworkManager::RPCNetworkInstantiate(const NetKit::RPCParameters& params)
{
    BitStream payload(params.input, (params.numberOfBitsOfData + 7) / 8, params.numberOfBitsOfData);
    int32_t group = 0;
    if (!payload.Read(group))
    {
        NetworkError("Network.Instantiate payload is truncated");
        return;
    }
    PlayerTable* player = FindPlayer(params.sender);
    if (player == nullptr || !GroupIn(player->mayReceiveGroups, group))
    {
        NetworkInfo("Network.Instantiate was ignored since the group of the network view is disabled.");
        return;
    }
    // A client may only instantiate with view IDs of its own batches.
    if (IsServer())
    {
        payload.ResetReadPointer();
        int32_t g = 0, count = 0;
        GUID guid;
        uint8_t component = 0;
        Vector3f position;
        Quaternionf rotation;
        if (!ReadInstantiateHeader(payload, g, guid, component, position, rotation, count) || count < 0 ||
            (uint64_t)count * 16 > payload.GetNumberOfUnreadBits())
        {
            NetworkError("Network.Instantiate payload is truncated");
            return;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            NetworkViewID id;
            if (!id.Read(payload) || m_NetworkViewIDAllocator.FindOwner(id) != player->playerIndex)
            {
                NetworkError(
                    FormatString("Network.Instantiate from player %d (%s) with a view ID that is not its own "
                                 "was refused",
                                 player->playerIndex, params.sender.ToString().c_str()));
                return;
            }
        }
    }
    payload.ResetReadPointer();
    Instantiate(payload, params.sender, params.remoteTimestamp);
    RelayRPC(kRPCNetworkInstantiate, 6, NetworkViewID(), group, params.remoteTimestamp, params.sender,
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
    if (IsServer())
    {
        const int32_t sender = GetPlayerIndexFromAddress(params.sender);
        if (sender < 0 || m_NetworkViewIDAllocator.FindOwner(id) != sender)
        {
            NetworkError(
                FormatString("Network.Destroy of view '%s' from player %d (%s), who does not own it, was "
                             "refused",
                             id.ToString().c_str(), sender, params.sender.ToString().c_str()));
            return;
        }
    }
    else if (params.sender != m_ServerAddress)
    {
        NetworkError(FormatString("Network.Destroy from %s, which is not the server, was refused",
                                  params.sender.ToString().c_str()));
        return;
    }
    int32_t group = 0;
    NetworkView* view = ViewIDToNetworkView(id);
    if (view != nullptr)
    {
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
    if (IsServer())
        SendRPCToOthers(kRPCNetworkDestroy, params.input, params.numberOfBitsOfData, params.sender, false, 0,
                        group);
}

GameObject* NetworkManager::NetworkInstantiate(GameObject* prefab, const float position[3],
                                               const float rotation[4], int32_t group)
{
    if (prefab == nullptr || m_PeerType == kDisconnected)
        return nullptr;
    GUID guid;
    if (!FindPrefabGUID(prefab->GetInstanceID(), guid))
    {
        NetworkError("Network.Instantiate: the prefab is not in the network manager's prefab table");
        return nullptr;
    }
    // Count the prefab's views depth first and take an ID for each.
    int32_t views = 0;
    if (prefab->GetTransform() != nullptr)
        VisitHierarchy(
            *prefab->GetTransform(),
            [&](GameObject& object)
            {
                for (int32_t i = 0; i < object.GetComponentCount(); ++i)
                    if (::IsDerivedFromClassID(object.GetComponentClassIDAtIndex(i), NetworkView::kClassID))
                        ++views;
            });
    if ((uint32_t)views > m_NetworkViewIDAllocator.AvailableCount())
    {
        NetworkError("Network.Instantiate: not enough view IDs left");
        return nullptr;
    }
    BitStream payload;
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
        m_NetworkViewIDAllocator.AllocateViewID().Write(payload);
    BitStream local(payload.GetData(), payload.GetNumberOfBytesUsed(), payload.GetNumberOfBitsUsed());
    GameObject* clone = Instantiate(local, m_Peer.GetInternalID(), NetKit::GetTimeMS());
    SendRPC(kRPCNetworkInstantiate, 6, NetworkViewID(), group, payload);
    return clone;
}

void NetworkManager::NetworkDestroy(const NetworkViewID& viewID)
{
    if (m_PeerType == kDisconnected)
        return;
    BitStream payload;
    viewID.Write(payload);
    NetworkView* view = ViewIDToNetworkView(viewID);
    const int32_t group = view != nullptr ? view->GetGroup() : 0;
    if (view != nullptr && view->GetGameObject() != nullptr)
        DestroyObjectChecked(view->GetGameObject(), false);
    if (IsServer())
        SendRPCToOthers(kRPCNetworkDestroy, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(),
                        SystemAddress(), false, 0, group);
    else
        m_Peer.RPC(kRPCNetworkDestroy, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(),
                   NetKit::RELIABLE_ORDERED, m_ServerAddress, false, false, 0);
}
