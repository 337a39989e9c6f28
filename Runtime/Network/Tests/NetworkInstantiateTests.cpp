/*
 * Tests how a server handles instantiate and destroy calls sent by a client. The fixture registers
 * a prefab with two network views and connects a raw peer, which sends hand-built RPC payloads.
 * One test follows a good call from clone to buffer to a later client and on to its destroy; the
 * other sends calls that must be refused and checks that they leave neither a clone nor a buffered
 * call. Since the calls cross the network, the tests pump until the clone, packet or log line they
 * wait for appears.
 */
#include "Runtime/Network/Tests/NetworkTestFixture.h"

#include <cstring>

using NetKit::BitStream;
using NetKit::SystemAddress;
using NetworkTests::NetworkFixture;

namespace
{
// Has to be the same in AddPrefab and in the payload, as the prefab is looked up by it.
const GUID kPrefabGUID(0x11, 0x22, 0x33, 0x44);

BitStream InstantiatePayload(const GUID& guid, const std::vector<NetworkViewID>& ids, int32_t claimedCount)
{
    // The order and width of these writes are the call's wire format, so a change here must match
    // what the receiving side reads. The count is passed apart from the list, and nothing here
    // makes the two agree.
    BitStream payload;
    payload.Write((int32_t)0);
    for (int i = 0; i < 4; ++i)
        payload.Write((int32_t)guid.m_Data[i]);
    payload.Write((uint8_t)255);
    const float values[7] = {1, 2, 3, 0, 0, 0, 1};
    for (float v : values)
        payload.Write(v);
    payload.Write(claimedCount);
    for (const NetworkViewID& id : ids)
        id.Write(payload);
    return payload;
}

GameObject* FindGameObjectNamed(const char* name)
{
    // Gives the first match, or null when there is none, so it can serve as a pump condition but
    // cannot tell one clone from two.
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(ClassID::GameObject, objects, true);
    for (Object* object : objects)
        if (std::strcmp(static_cast<GameObject*>(object)->GetName(), name) == 0)
            return static_cast<GameObject*>(object);
    return nullptr;
}
} // namespace

class NetworkInstantiateTest : public NetworkFixture
{
protected:
    void SetUp() override
    {
        // The prefab is registered before the client connects, so every call a test sends finds
        // it.
        NetworkFixture::SetUp();
        // A prefab with two views: the root's and a child's.
        prefab = CreateGameObjectWithComponents("Prefab", "Transform", "NetworkView", nullptr);
        GameObject* child = CreateGameObjectWithComponents("Child", "Transform", "NetworkView", nullptr);
        // The hierarchy is linked by hand in both directions: the child's parent here, the
        // parent's list of children in the next step.
        child->GetTransform()->SetParentInternal(prefab->GetTransform());
        prefab->GetTransform()->GetChildrenInternal().push_back(child->GetTransform());
        manager->AddPrefab(kPrefabGUID, prefab);
        server = StartServerAndConnectRaw();
        EXPECT_NE(RequestInit(server), nullptr);
    }

    void SendCall(const char* name, const BitStream& payload)
    {
        // The payload length is given in bits, not bytes.
        ASSERT_TRUE(raw.RPC(name, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(),
                            NetKit::RELIABLE_ORDERED, server, false, true, NetKit::GetTimeMS()));
    }

    GameObject* prefab = nullptr;
    SystemAddress server;
};

TEST_F(NetworkInstantiateTest, AClientsInstantiateClonesDepthFirstIsBufferedAndItsDestroyRemovesIt)
{
    // IDs are handed out depth first: the root view gets 1 and the child's view gets 2.
    SendCall("__RPCNetworkInstantiate",
             InstantiatePayload(kPrefabGUID, {NetworkViewID::Allocated(1), NetworkViewID::Allocated(2)}, 2));
    ASSERT_TRUE(Pump([] { return FindGameObjectNamed("Prefab(Clone)") != nullptr; }));
    GameObject* clone = FindGameObjectNamed("Prefab(Clone)");
    NetworkView* rootView = clone->QueryComponent<NetworkView>();
    ASSERT_NE(rootView, nullptr);
    EXPECT_EQ(rootView->GetViewID(), NetworkViewID::Allocated(1));
    ASSERT_EQ(clone->GetTransform()->GetChildrenCount(), 1);
    NetworkView* childView =
        clone->GetTransform()->GetChild(0)->GetGameObject()->QueryComponent<NetworkView>();
    ASSERT_NE(childView, nullptr);
    EXPECT_EQ(childView->GetViewID(), NetworkViewID::Allocated(2));
    // The 2 is the second of the seven floats in the payload.
    EXPECT_EQ(clone->GetTransform()->GetLocalPosition().y, 2.0f);
    // Owned by the client that made it: its address.
    EXPECT_EQ(rootView->GetOwnerAddress(), manager->GetPlayers()[0].playerAddress);
    // The call must be kept exactly once, under the player who sent it, for clients that join
    // later.
    ASSERT_EQ(manager->GetRPCBuffer().size(), 1u);
    EXPECT_EQ(manager->GetRPCBuffer().front().name, "__RPCNetworkInstantiate");
    EXPECT_EQ(manager->GetRPCBuffer().front().playerID, 1);

    // A later client gets the call from the buffer.
    NetKit::Peer later;
    ASSERT_TRUE(later.Startup(1, 0, true).ok);
    ASSERT_TRUE(later.Connect("127.0.0.1", server.port, nullptr, 0));
    std::vector<NetKit::Packet*> laterPackets;
    auto laterHas = [&](const char* rpcName)
    {
        // The RPC name is searched for in the raw bytes of each packet, so the arguments need not
        // be decoded.
        for (NetKit::Packet* p : laterPackets)
            if (std::string((const char*)p->data, p->length).find(rpcName) != std::string::npos)
                return true;
        return false;
    };
    // The fixture's pump does not serve the extra peer, so the condition drains it first and then
    // tests the caller's condition. Packets are kept, as a later search may need them.
    auto pumpLater = [&](auto pred)
    {
        return Pump(
            [&]
            {
                while (NetKit::Packet* p = later.Receive())
                {
                    laterPackets.push_back(p);
                    if (p->data[0] == NetKit::ID_CONNECTION_REQUEST_ACCEPTED)
                    {
                        // A raw peer has no manager to ask for initialization, so the request is
                        // written by hand once the connection is accepted.
                        BitStream request;
                        request.Write((uint8_t)kClientInitRequest);
                        request.Write((int32_t)1);
                        later.Send(request, NetKit::RELIABLE_ORDERED, p->systemAddress, false);
                    }
                }
                return pred();
            });
    };
    EXPECT_TRUE(pumpLater([&] { return laterHas("__RPCNetworkInstantiate"); }));

    // The owner's destroy removes it here and reaches the other client.
    BitStream destroy;
    // The destroy call carries just the root's view ID, yet both of the clone's views must go.
    NetworkViewID::Allocated(1).Write(destroy);
    SendCall("__RPCNetworkDestroy", destroy);
    EXPECT_TRUE(pumpLater([&] { return laterHas("__RPCNetworkDestroy"); }));
    // The clone's views left the manager with their game objects (freed later by the delete batch).
    for (NetworkView* view : manager->GetAllSources())
        EXPECT_TRUE(view->GetViewID().IsZero());
    EXPECT_EQ(manager->GetAllSources().size(), 2u); // the prefab's own two

    manager->RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu);
    EXPECT_TRUE(manager->GetRPCBuffer().empty());
    // The packets belong to the peer that received them and go back to it while it still exists.
    for (NetKit::Packet* p : laterPackets)
        later.DeallocatePacket(p);
}

TEST_F(NetworkInstantiateTest, MismatchedCountsDuplicateIDsAndUnknownPrefabsAreRefusedWithNothingMade)
{
    struct Case
    {
        const char* what;
        GUID guid;
        std::vector<NetworkViewID> ids;
        const char* expected;
    };
    // Each case uses IDs that no other case names, so a refusal for an ID in use cannot hide the
    // expected one. The last three cases fit the prefab's two views or name no known prefab, so
    // they get past or around the count check.
    const Case cases[] = {
        {"no IDs for two views",
         kPrefabGUID,
         {},
         "received non-matching number of view id's as contained in prefab"},
        {"one ID for two views",
         kPrefabGUID,
         {NetworkViewID::Allocated(3)},
         "received non-matching number of view id's as contained in prefab"},
        {"three IDs for two views",
         kPrefabGUID,
         {NetworkViewID::Allocated(4), NetworkViewID::Allocated(5), NetworkViewID::Allocated(6)},
         "received non-matching number of view id's as contained in prefab"},
        {"one ID named twice",
         kPrefabGUID,
         {NetworkViewID::Allocated(7), NetworkViewID::Allocated(7)},
         "which is named twice, was refused"},
        {"the zero ID",
         kPrefabGUID,
         {NetworkViewID(), NetworkViewID::Allocated(8)},
         "names no view (the zero ID)"},
        {"an unknown prefab",
         GUID(9, 9, 9, 9),
         {NetworkViewID::Allocated(9)},
         "failed because the asset couldn't be found in the project"},
    };
    for (const Case& c : cases)
    {
        // A new capture per case keeps the count message, shared by three cases, from passing the
        // next one early.
        LogCapture log;
        SendCall("__RPCNetworkInstantiate", InstantiatePayload(c.guid, c.ids, (int32_t)c.ids.size()));
        Pump([&] { return log.Contains(c.expected); }, 2000);
        EXPECT_TRUE(log.Contains(c.expected)) << c.what << ": " << log.Text();
        // A refusal must come before anything is created or buffered, or later clients would be
        // sent the bad call.
        EXPECT_EQ(FindGameObjectNamed("Prefab(Clone)"), nullptr) << c.what;
        EXPECT_TRUE(manager->GetRPCBuffer().empty()) << c.what;
    }
    // IDs already in use: the first instantiate makes its clone, the second with the same IDs nothing.
    const std::vector<NetworkViewID> ids = {NetworkViewID::Allocated(10), NetworkViewID::Allocated(11)};
    SendCall("__RPCNetworkInstantiate", InstantiatePayload(kPrefabGUID, ids, 2));
    // The first clone must exist before the second call goes out, so that its IDs are in use.
    ASSERT_TRUE(Pump([] { return FindGameObjectNamed("Prefab(Clone)") != nullptr; }));
    LogCapture log;
    SendCall("__RPCNetworkInstantiate", InstantiatePayload(kPrefabGUID, ids, 2));
    Pump([&] { return log.Contains("is already in use, was refused"); }, 2000);
    EXPECT_TRUE(log.Contains("is already in use, was refused")) << log.Text();
    // Counted in full, because the name search above stops at the first match and would not notice
    // a second clone.
    int clones = 0;
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(ClassID::GameObject, objects, true);
    for (Object* object : objects)
        clones += std::strcmp(static_cast<GameObject*>(object)->GetName(), "Prefab(Clone)") == 0 ? 1 : 0;
    EXPECT_EQ(clones, 1);
    // Only the accepted call is in the buffer.
    EXPECT_EQ(manager->GetRPCBuffer().size(), 1u);
}
