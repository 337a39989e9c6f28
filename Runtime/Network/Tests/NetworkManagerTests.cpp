/*
 * Sets a network manager against a raw peer over loopback and judges it by what comes back:
 * packets the raw peer receives, messages the listener records, captured log text and the
 * manager's own lists. Either side may be the server; the raw side writes its packets by hand, so
 * malformed ones can be sent. A networked test first connects, then asks for initialisation where
 * it needs a player, and pumps until a condition holds before it checks anything. The last test
 * leaves networking aside and feeds a stored prefab table straight to the binary reader.
 */
#include "Runtime/Network/Tests/NetworkTestFixture.h"

#include <cstring>

#include "Runtime/Network/StatePacker.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"

using NetKit::BitStream;
using NetKit::SystemAddress;
using NetworkTests::Find;
using NetworkTests::Log;
using NetworkTests::NetworkFixture;
using NetworkTests::NetworkListener;
using NetworkTests::Received;

namespace
{
// The defaults differ from the values the server test expects (1, 0, 1 and 50), so a field that
// was never filled fails its check instead of passing by chance.
struct ClientInitFields
{
    int32_t version = 0, serverPlayer = -1, ownPlayer = -1;
    uint32_t batchSize = 0, count = 0;
    std::vector<uint32_t> batches;
};

// Reads fields in wire order: id byte, three int32, two uint32, then the batch numbers, which for
// two batches makes 1 + 12 + 8 + 8 = 29 bytes. A false result can leave `out` partly filled.
bool ParseClientInit(const NetKit::Packet& packet, ClientInitFields& out)
{
    BitStream stream(packet.data, packet.length);
    uint8_t id = 0;
    if (!stream.Read(id) || id != kClientInit)
        return false;
    // The order of these reads is the format. Neighbouring fields have the same width, so swapping
    // two would still succeed and silently exchange their values.
    if (!stream.Read(out.version) || !stream.Read(out.serverPlayer) || !stream.Read(out.ownPlayer) ||
        !stream.Read(out.batchSize) || !stream.Read(out.count))
        return false;
    // The count comes from the packet and is not used to reserve memory. The first batch that
    // cannot be read ends the loop, so a claim larger than the packet costs no more than the bytes
    // present.
    for (uint32_t i = 0; i < out.count; ++i)
    {
        uint32_t batch = 0;
        if (!stream.Read(batch))
            return false;
        // Appends without clearing first, so the caller has to pass a fresh struct.
        out.batches.push_back(batch);
    }
    return true;
}
} // namespace

TEST_F(NetworkFixture, IdleManagerOpensNothingAndRaisesNothing)
{
    LogCapture log;
    for (int i = 0; i < 10; ++i)
        manager->NetworkUpdate();
    EXPECT_FALSE(manager->GetPeer().IsActive());
    EXPECT_EQ(manager->GetExternalPort(), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(NetworkFixture, ServerInitialisesANewClientWithTwoBatchesOfFifty)
{
    // This gives a connected peer, not yet a player. RequestInit below is what gets it a player
    // number and view-ID batches.
    const SystemAddress server = StartServerAndConnectRaw();
    NetKit::Packet* init = RequestInit(server);
    ASSERT_NE(init, nullptr);
    ClientInitFields fields;
    ASSERT_TRUE(ParseClientInit(*init, fields));
    EXPECT_EQ(fields.version, 1);
    EXPECT_EQ(fields.serverPlayer, 0);
    EXPECT_EQ(fields.ownPlayer, 1);
    EXPECT_EQ(fields.batchSize, 50u);
    // Batch numbers, not IDs. With 50 to a batch and numbering from 1, batch 0 starts at ID 1 and
    // batch 1 at 1 * 50 + 1 = 51.
    EXPECT_EQ(fields.batches, (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(manager->GetPlayers().size(), 1u);
    EXPECT_EQ(manager->GetPlayers()[0].playerIndex, 1);
    EXPECT_EQ(manager->GetPlayers()[0].guid, raw.GetGuid().ToString());
    const Received* connected = Find("OnPlayerConnected");
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->value, 1);

    // A leaving client is announced while it is still listed, then removed.
    raw.Shutdown(50);
    ASSERT_TRUE(Pump([] { return Find("OnPlayerDisconnected") != nullptr; }));
    EXPECT_EQ(Find("OnPlayerDisconnected")->value, 1);
    EXPECT_EQ(NetworkListener::PlayersAtLastMessage(), 1);
    EXPECT_TRUE(manager->GetPlayers().empty());
}

// Sends all the bad packets over one connection, one after another. Each must leave one player,
// one buffered call and a live link, which is also the starting state the next case depends on.
TEST_F(NetworkFixture, BadPacketsFromAClientAreReportedAndChangeNothing)
{
    const SystemAddress server = StartServerAndConnectRaw();
    ASSERT_NE(RequestInit(server), nullptr);
    // A buffered call of the server's own, which no client may remove.
    BitStream serverPayload;
    serverPayload.Write((int32_t)5);
    // Mode 4 puts the call in the buffer. That single entry is what the size check of 1 in the
    // loop below counts.
    ASSERT_TRUE(manager->SendRPC("Hello", 4, NetworkViewID::Scene(0, 1), 0, serverPayload));

    // Frames a payload as a complete RPC packet whose bit length matches it, so cases built this
    // way are refused for their content and not for their framing.
    auto rpc = [](const char* name, const BitStream& payload)
    {
        BitStream stream;
        NetKit::Peer::WriteRPC(stream, name, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(),
                               false, 0);
        return stream;
    };
    // `what` labels a failure, and `expected` is a piece of the log text that must appear once the
    // packet has been handled.
    struct Case
    {
        const char* what;
        BitStream packet;
        const char* expected;
    };
    std::vector<Case> cases;
    {
        // Nine bytes fill offsets 0 to 8. In a timestamped packet the inner id sits at offset 9,
        // so here it is just missing.
        BitStream s;
        s.Write((uint8_t)27);
        for (int i = 0; i < 8; ++i)
            s.Write((uint8_t)0);
        cases.push_back({"9 bytes starting with 27", s, "Unhandled message 27 from"});
    }
    {
        // The bytes after the address and port are a complete initialisation request, the same as
        // the one sent bare further down. The expected text names 135, which shows that the outer
        // id was refused and the inner request not acted on.
        BitStream s;
        s.Write((uint8_t)kProxyMessage);
        s.Write(~0x0100007Fu);
        s.Write((uint16_t)1234);
        s.Write((uint8_t)kClientInitRequest);
        s.Write((int32_t)1);
        cases.push_back({"135 from a client", s, "Unhandled message 135 from"});
    }
    {
        // Well formed, with no batches, and offering player number 7. Were it applied, the
        // server's own number would no longer be 0, which the loop checks.
        BitStream s;
        s.Write((uint8_t)kClientInit);
        s.Write((int32_t)1);
        s.Write((int32_t)0);
        s.Write((int32_t)7);
        s.Write((uint32_t)50);
        s.Write((uint32_t)0);
        cases.push_back({"ClientInit to a server", s, "Client initialisation from"});
    }
    {
        BitStream s;
        s.Write((uint8_t)kClientInitRequest);
        s.Write((int32_t)1);
        cases.push_back({"a second ClientInitRequest", s, "A second client initialisation request"});
    }
    {
        // Player -1, a zero view ID and a mask of all ones are the arguments with which the server
        // empties its whole buffer in a later test. Coming from player 1, they must leave the
        // server's call in place.
        BitStream s;
        s.Write((uint8_t)kRemoveRPCs);
        s.Write((int32_t)-1);
        NetworkViewID().Write(s);
        s.Write(0xFFFFFFFFu);
        cases.push_back({"another's RemoveRPCs", s, "a client removes only its own calls"});
    }
    {
        // Names the sender's own number, 1, so ownership is no ground for refusal. The packet ends
        // before the view ID and the mask.
        BitStream s;
        s.Write((uint8_t)kRemoveRPCs);
        s.Write((int32_t)1);
        cases.push_back({"truncated RemoveRPCs", s, "Truncated RemoveRPCs"});
    }
    {
        BitStream payload;
        NetworkViewID::Scene(0, 1).Write(payload);
        cases.push_back({"another's destroy", rpc("__RPCNetworkDestroy", payload), "who does not own it"});
    }
    {
        // The fixed part is 4 + 16 + 1 + 28 + 4 = 53 bytes, followed by one ID. This client holds
        // batches 0 and 1, which end at ID 100, so 5000 is not its own.
        BitStream payload;
        payload.Write((int32_t)0);
        for (int i = 0; i < 4; ++i)
            payload.Write((int32_t)i);
        payload.Write((uint8_t)255);
        for (int i = 0; i < 7; ++i)
            payload.Write(0.0f);
        payload.Write((int32_t)1);
        NetworkViewID::Allocated(5000).Write(payload);
        cases.push_back({"an instantiate with another's IDs", rpc("__RPCNetworkInstantiate", payload),
                         "which is not its own"});
    }
    {
        // The same fixed part, but the count is 2147483647, the largest int32, and not one ID
        // follows it.
        BitStream payload;
        payload.Write((int32_t)0);
        for (int i = 0; i < 4; ++i)
            payload.Write((int32_t)i);
        payload.Write((uint8_t)255);
        for (int i = 0; i < 7; ++i)
            payload.Write(0.0f);
        payload.Write((int32_t)0x7FFFFFFF);
        cases.push_back(
            {"an instantiate claiming 2^31 IDs", rpc("__RPCNetworkInstantiate", payload), "truncated"});
    }
    {
        // Written by hand because the helper above would put in a matching length. 100000 bits
        // would be 12500 bytes of payload, and none follow the name.
        BitStream s;
        s.Write((uint8_t)NetKit::ID_RPC);
        s.Write((uint8_t)5);
        s.WriteBytes("Hello", 5);
        s.Write((uint32_t)100000);
        cases.push_back(
            {"an RPC whose bit length exceeds the packet", s, "RPC payload length does not match"});
    }
    {
        BitStream s;
        s.Write((uint8_t)kStateUpdate);
        NetworkViewID::Scene(0, 9).Write(s);
        cases.push_back({"a state update for no view", s, "but the NetworkView doesn't exist"});
    }

    for (Case& c : cases)
    {
        // A new capture for each case, so text logged for an earlier packet cannot satisfy this
        // one.
        LogCapture log;
        SendRaw(c.packet, server);
        // The result is left unused because the next check repeats the condition and prints the
        // log when it fails.
        Pump([&] { return log.Contains(c.expected); }, 2000);
        EXPECT_TRUE(log.Contains(c.expected)) << c.what << ": " << log.Text();
        EXPECT_EQ(manager->GetPlayers().size(), 1u) << c.what;
        EXPECT_EQ(manager->GetRPCBuffer().size(), 1u) << c.what;
        EXPECT_TRUE(manager->GetPeer().IsConnected(manager->GetPlayers()[0].playerAddress)) << c.what;
        EXPECT_EQ(manager->GetPlayerID(), 0) << c.what;
        EXPECT_TRUE(manager->IsServer()) << c.what;
    }
}

TEST_F(NetworkFixture, EmptyPacketIsReportedNotRead)
{
    LogCapture log;
    // Keeps its default contents apart from the sender's address and goes straight to
    // ProcessPacket, so no socket or connection takes part.
    NetKit::Packet packet;
    packet.systemAddress.FromString("127.0.0.1:9");
    manager->ProcessPacket(&packet);
    EXPECT_TRUE(log.Contains("Empty packet from 127.0.0.1:9"));
}

// Initialisation already gave the player 2 batches, so 998 of the 2000 requests succeed and bring
// it to 1000. The other 2000 - 998 = 1002 are refused, which is the exact count checked at the
// end.
TEST_F(NetworkFixture, BatchRequestsStopAtAThousandPerPlayer)
{
    const SystemAddress server = StartServerAndConnectRaw();
    ASSERT_NE(RequestInit(server), nullptr);
    LogCapture log;
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(raw.RPC("__RPCRequestViewIDBatch", nullptr, 0, NetKit::RELIABLE_ORDERED, server, false,
                            false, 0));
    // Held by reference, so the size checked after the pump is the current one.
    const auto& owners = manager->GetViewIDAllocator().GetBatchOwners();
    Pump([&] { return CountOccurrences(log.Text(), "View-ID batch request of player 1 refused") >= 1000; },
         10000);
    EXPECT_EQ(owners.size(), (size_t)NetworkViewIDAllocator::kMaxBatchesPerPlayer);
    EXPECT_EQ(CountOccurrences(log.Text(), "View-ID batch request of player 1 refused"), 1002u);
    EXPECT_EQ(manager->GetPlayers().size(), 1u);
}

// The calls are made while the raw peer is connected but not yet a player, so what it receives
// after RequestInit comes from the buffer. Modes 4 and 6 are kept and mode 2 is not, hence two
// entries from three calls.
TEST_F(NetworkFixture, BufferedCallsReachALaterPlayerAndRemoveRPCsEmptiesTheBuffer)
{
    const SystemAddress server = StartServerAndConnectRaw();
    BitStream payload;
    payload.Write((int32_t)42);
    ASSERT_TRUE(manager->SendRPC("Buffered", 4, NetworkViewID(), 3, payload));
    ASSERT_TRUE(manager->SendRPC("Buffered", 6, NetworkViewID(), 0, payload));
    ASSERT_TRUE(manager->SendRPC("NotBuffered", 2, NetworkViewID(), 0, payload));
    ASSERT_EQ(manager->GetRPCBuffer().size(), 2u);
    ASSERT_NE(RequestInit(server), nullptr);
    ASSERT_TRUE(Pump(
        [&]
        {
            // Starts from zero at each check, because `received` keeps earlier packets and a
            // running total would count them again.
            int calls = 0;
            // A timestamped packet is an id byte, eight bytes of time and then the inner id at
            // offset 9. The length test must come first so that offset 9 exists.
            for (NetKit::Packet* p : received)
                calls += p->length >= 10 && p->data[0] == 27 && p->data[9] == NetKit::ID_RPC ? 1 : 0;
            return calls >= 2;
        }));
    manager->RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu);
    EXPECT_TRUE(manager->GetRPCBuffer().empty());
}

// Here the raw peer is the server and writes the initialisation itself. The bad packets go first,
// because the manager takes one initialisation and refuses a later one whatever it holds.
TEST_F(NetworkFixture, ClientAcceptsOneInitialisationFromItsServerOnly)
{
    const NetKit::StartupResult started = raw.Startup(4, 0, true);
    ASSERT_TRUE(started.ok);
    // Zero says that the attempt has started. Whether it succeeds shows later, when the client's
    // request arrives.
    ASSERT_EQ(manager->Connect("127.0.0.1", started.port, ""), 0);
    ASSERT_TRUE(Pump([&] { return LastWithID(kClientInitRequest) != nullptr; }));
    const SystemAddress client = LastWithID(kClientInitRequest)->systemAddress;

    // The claimed count and the number of batches written are separate arguments, so a packet can
    // promise more than it holds. Batch numbers start at 4: two written gives 4 and 5.
    auto clientInit = [](int32_t ownPlayer, uint32_t count, uint32_t batchesWritten)
    {
        BitStream s;
        s.Write((uint8_t)kClientInit);
        s.Write((int32_t)1);
        s.Write((int32_t)0);
        s.Write(ownPlayer);
        s.Write((uint32_t)50);
        s.Write(count);
        for (uint32_t i = 0; i < batchesWritten; ++i)
            s.Write(i + 4);
        return s;
    };
    struct Case
    {
        const char* what;
        BitStream packet;
        const char* expected;
    };
    std::vector<Case> bad;
    {
        BitStream s;
        s.Write((uint8_t)kClientInit);
        s.Write((int32_t)1);
        bad.push_back({"truncated", s, "Truncated client initialisation"});
    }
    bad.push_back({"n = 2^31", clientInit(3, 0x80000000u, 2), "claims 2147483648 batches but holds 2"});
    // The count of 1 agrees with the one batch appended, so the batch number itself has to be the
    // reason for refusal. At 50 IDs a batch, 20000000 would start past ID 1000000000.
    bad.push_back({"a batch beyond the encoding",
                   [&]
                   {
                       BitStream s = clientInit(3, 1, 0);
                       s.Write(20000000u);
                       return s;
                   }(),
                   "whose IDs cannot be encoded"});
    for (Case& c : bad)
    {
        LogCapture log;
        SendRaw(c.packet, client);
        Pump([&] { return log.Contains(c.expected); }, 2000);
        EXPECT_TRUE(log.Contains(c.expected)) << c.what << ": " << log.Text();
        // Still -1 after each bad packet, so nothing from a refused initialisation was kept, not
        // even the player number 3 that two of them carry.
        EXPECT_EQ(manager->GetPlayerID(), -1) << c.what;
        EXPECT_FALSE(manager->IsClient()) << c.what;
    }

    SendRaw(clientInit(3, 2, 2), client);
    ASSERT_TRUE(Pump([] { return Find("OnConnectedToServer") != nullptr; }));
    EXPECT_EQ(manager->GetPlayerID(), 3);
    EXPECT_TRUE(manager->IsClient());
    EXPECT_EQ(manager->GetViewIDAllocator().GetOwnBatches(), (std::vector<uint32_t>{4, 5}));
    ASSERT_EQ(manager->GetPlayers().size(), 1u);
    // The client's list holds its server, player 0, and not the client itself.
    EXPECT_EQ(manager->GetPlayers()[0].playerIndex, 0);

    {
        LogCapture log;
        // Complete and consistent, so being the second is what gets it refused. The number must
        // stay 3 and not become 9.
        SendRaw(clientInit(9, 0, 0), client);
        Pump([&] { return log.Contains("we were initialised already"); }, 2000);
        EXPECT_TRUE(log.Contains("we were initialised already"));
        EXPECT_EQ(manager->GetPlayerID(), 3);
    }

    // The server going away.
    raw.Shutdown(50);
    ASSERT_TRUE(Pump([] { return Find("OnDisconnectedFromServer") != nullptr; }));
    EXPECT_EQ(Find("OnDisconnectedFromServer")->value, 19);
    EXPECT_FALSE(manager->IsClient());
}

TEST_F(NetworkFixture, WrongPasswordGives23AndThePasswordIsNeitherLoggedNorSent)
{
    LogCapture log;
    Pump([] { return true; });
    const uint16_t port = [&]
    {
        NetKit::StartupResult started = raw.Startup(4, 0, true);
        // The length is passed apart from the text: "right-horse" has 11 characters. It is set
        // before the manager connects, so the attempt meets a server that already asks for a
        // password.
        raw.SetIncomingPassword("right-horse", 11);
        return started.port;
    }();
    // Raised from the default of 0, so the search for the passwords covers the more talkative
    // logging too.
    manager->SetDebugLevel(2);
    ASSERT_EQ(manager->Connect("127.0.0.1", port, "wrong-battery"), 0);
    ASSERT_TRUE(Pump([] { return Find("OnFailedToConnect") != nullptr; }));
    EXPECT_EQ(Find("OnFailedToConnect")->value, 23);
    EXPECT_FALSE(log.Contains("wrong-battery"));
    EXPECT_FALSE(log.Contains("right-horse"));
    // What reached the server: nothing but the handshake, which the kit keeps to itself.
    for (NetKit::Packet* p : received)
        EXPECT_EQ(std::string((const char*)p->data, p->length).find("wrong-battery"), std::string::npos);
}

TEST_F(NetworkFixture, MovingTransformReachesTheClientAndAStillOneSendsNothing)
{
    GameObject* go = CreateGameObjectWithComponents("Mover", "Transform", "NetworkView", nullptr);
    NetworkView* view = go->QueryComponent<NetworkView>();
    ASSERT_NE(view, nullptr);
    view->SetObserved(go->GetTransform());
    view->PostLoadAwake(0);
    const SystemAddress server = StartServerAndConnectRaw();
    view->SetViewID(NetworkViewID::Scene(0, 1));
    // At 1000 sends a second an update is due after about a millisecond, where the default of 15
    // would take about 67.
    manager->SetSendRate(1000.0f);
    ASSERT_NE(RequestInit(server), nullptr);
    ASSERT_TRUE(Pump([&] { return LastWithID(kStateInitial) != nullptr; }));
    Settle();
    EXPECT_EQ(LastWithID(kStateUpdate), nullptr); // still: nothing
    go->GetTransform()->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(Pump([&] { return LastWithID(kStateUpdate) != nullptr; }));
    NetKit::Packet* update = LastWithID(kStateUpdate);
    // The header is the outer id, eight bytes of time and the inner id, ten bytes in all, and then
    // the view ID. The same stream goes on to the StatePacker below, so it must stand exactly
    // after the view ID.
    BitStream in(update->data, update->length);
    uint8_t id = 0;
    uint64_t time = 0;
    in.Read(id);
    in.Read(time);
    in.Read(id);
    NetworkViewID viewID;
    ASSERT_TRUE(viewID.Read(in));
    EXPECT_EQ(viewID, NetworkViewID::Scene(0, 1));
    // Against the initial state (identity at 0,0,0; scale 1): x, y, z changed, the rest not.
    std::vector<uint8_t> baseline;
    {
        // Packs the initial state against an empty baseline to get the bytes a later update is
        // compared with. The swap has to wait for Finish, since the packer refers to both vectors
        // until then.
        std::vector<uint8_t> out;
        BitStream scratch;
        StatePacker initial(scratch, &baseline, &out, false);
        float p[3] = {0, 0, 0}, r[4] = {0, 0, 0, 1}, s[3] = {1, 1, 1};
        initial.SerializeVector3(p, 0.00001f);
        initial.SerializeQuaternion(r, 0.0001f);
        initial.SerializeVector3(s, 0.00001f);
        initial.Finish();
        baseline.swap(out);
    }
    std::vector<uint8_t> out;
    StatePacker reader(in, &baseline, &out, true);
    // Zeroed on purpose: the 1 later found in r[3] and s[0] can then have come only from the
    // baseline, as the update carries just the position.
    float p[3] = {}, r[4] = {}, s[3] = {};
    // The calls must follow the order and thresholds used for the baseline, because the packed
    // data is matched field by field.
    reader.SerializeVector3(p, 0.00001f);
    reader.SerializeQuaternion(r, 0.0001f);
    reader.SerializeVector3(s, 0.00001f);
    EXPECT_TRUE(reader.NoError());
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_EQ(p[2], 3.0f);
    EXPECT_EQ(r[3], 1.0f);
    EXPECT_EQ(s[0], 1.0f);
}

// Pins the stored defaults, so changing one of them in the manager means changing it here as well.
TEST_F(NetworkFixture, ResetGivesTheStoredDefaults)
{
    manager->Reset();
    EXPECT_TRUE(manager->GetAssetToPrefab().entries.empty());
    EXPECT_EQ(manager->GetSendRate(), 15.0f);
    EXPECT_EQ(manager->GetDebugLevel(), 0);
}

#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"

// At 28 bytes a pair the claimed count would need about 60 GB, so the reader has to compare it
// with the bytes left before it sizes the table.
TEST(NetworkPrefabTable, AStoredCountBeyondTheBytesLeftIsRefusedBeforeAllocating)
{
    // int32 count 2^31 - 1, then 20 bytes: not even one 28-byte pair.
    dynamic_array<uint8_t> data(kMemSerialization);
    // Little-endian bytes of 0x7FFFFFFF.
    const uint8_t count[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    data.insert(data.end(), count, count + 4);
    for (int i = 0; i < 20; ++i)
        data.push_back(0);
    MemoryCacheReader cache(data);
    SequentialBinaryReader reader(0, kMemSerialization);
    // The readable range is 24 bytes, the 4 of the count and 20 more. `data` and `cache` must
    // outlive the cursor, which is released by EndRead at the end.
    reader.GetCursor().InitRead(cache, 0, data.size());
    LogCapture log;
    StoredPrefabMap map;
    reader.Transfer(map, "m_AssetToPrefab");
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_TRUE(map.entries.empty());
    reader.GetCursor().EndRead();
}
