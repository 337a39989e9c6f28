/*
 * Exercises the networking kit from the bit level up to live connections. The stream and address
 * cases run on plain values, while the peer cases start real peers on the loopback interface and
 * poll them until an expected message arrives or a guard time runs out. Packets that Receive hands
 * out go back to the same peer through DeallocatePacket, either in Pair's destructor or in the
 * case's own loop. Two cases talk to the kit through raw ENet hosts, to see how a server treats
 * links that never finish its handshake.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <enet/enet.h>
#include <vector>

#include "Platform/NetKit/NetKit.h"

namespace NetKit::NetKitTesting
{
TEST(NetKitBitStream, BitsArePackedFromTheMostSignificantBitAndIntegersAreBigEndian)
{
    BitStream stream;
    stream.Write1();
    stream.Write0();
    stream.Write1();
    stream.Write((uint16_t)0x1234);
    stream.Write((uint32_t)0xA1B2C3D4u);
    // Three single bits, 16 and 32 make 51: nothing is padded between values, so the integers
    // start in the middle of a byte.
    ASSERT_EQ(stream.GetNumberOfBitsUsed(), 3u + 16 + 32);
    const uint8_t* d = stream.GetData();
    // 101 then 0001 0010 0011 0100 then A1B2C3D4 shifted by 3.
    EXPECT_EQ(d[0], 0xA2);
    // The first byte is 101 followed by 00010, the top five bits of 0x1234. The next is 010 00110,
    // which is 0x46. The third holds the last three bits, 100, and then 10100 from the top of
    // 0xA1, giving 0x94.
    EXPECT_EQ(d[1], 0x46);
    EXPECT_EQ(d[2], 0x94);

    // Each flag starts as the opposite of what was written, so a read that returned true without
    // storing anything would still fail the checks.
    bool a = false, b = true, c = false;
    uint16_t s = 0;
    uint32_t u = 0;
    ASSERT_TRUE(stream.Read(a) && stream.Read(b) && stream.Read(c) && stream.Read(s) && stream.Read(u));
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
    EXPECT_EQ(s, 0x1234);
    EXPECT_EQ(u, 0xA1B2C3D4u);
    // The 51 bits occupy seven bytes, so five spare bits remain in the last one. The read has to
    // be measured against bits written, not bytes held.
    EXPECT_FALSE(stream.Read(a)); // nothing left
}

TEST(NetKitBitStream, PartialBytesAndFloatsRoundTrip)
{
    BitStream stream;
    const uint8_t value[2] = {0xFF, 0x05}; // 11 bits: 8 of byte 0, the low 3 of byte 1
    stream.WriteBits(value, 11, true);
    // After 11 bits the position is three bits into a byte, so the float and the 64-bit integer
    // both straddle byte boundaries.
    stream.Write(-1.5f);
    stream.Write((uint64_t)0x0102030405060708ull);
    uint8_t out[2] = {};
    float f = 0;
    uint64_t w = 0;
    ASSERT_TRUE(stream.ReadBits(out, 11, true));
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x05);
    ASSERT_TRUE(stream.Read(f) && stream.Read(w));
    // -1.5 has an exact binary form, so plain equality is the right check here.
    EXPECT_EQ(f, -1.5f);
    EXPECT_EQ(w, 0x0102030405060708ull);
}

TEST(NetKitBitStream, ShortReadsConsumeNothing)
{
    const uint8_t bytes[3] = {1, 2, 3};
    BitStream stream(bytes, 3);
    // Three bytes are 24 bits, short of the 32 needed. The 7 shows that a failed read leaves its
    // output alone as well as the read offset.
    uint32_t u = 7;
    EXPECT_FALSE(stream.Read(u));
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(stream.GetReadOffset(), 0u);
    std::string text;
    // A declared length beyond the bytes left is refused.
    BitStream lying;
    // 1000 is below the 4096 limit passed to ReadString, so the refusal has to come from only
    // three bytes being left. The offset must return to 0, which means the length already looked
    // at is given back too.
    lying.Write((uint32_t)1000);
    lying.WriteBytes("abc", 3);
    EXPECT_FALSE(lying.ReadString(text, 4096));
    EXPECT_EQ(lying.GetReadOffset(), 0u);
    BitStream good;
    // The two escaped bytes are one accented letter in UTF-8: six bytes for five characters. The
    // text must come back byte for byte.
    good.WriteString("h\xC3\xA9llo");
    ASSERT_TRUE(good.ReadString(text, 4096));
    EXPECT_EQ(text, "h\xC3\xA9llo");
}

TEST(NetKitAddress, TextFormsAndUnassigned)
{
    SystemAddress address;
    EXPECT_TRUE(address.IsUnassigned());
    EXPECT_EQ(address.ToString(), "UNASSIGNED_SYSTEM_ADDRESS");
    ASSERT_TRUE(address.FromString("127.0.0.1:23466"));
    EXPECT_EQ(address.ToString(), "127.0.0.1:23466");
    EXPECT_EQ(address.ToString(false), "127.0.0.1");
    struct Case
    {
        const char* text;
        bool ok;
    };
    // A port is optional, but if a colon is present a whole number must follow. The refused rows
    // are three octets instead of four, a port above 65535, an empty port, a host name and a port
    // with a trailing letter.
    for (Case c : {Case{"10.0.0.1", true}, Case{"10.0.0", false}, Case{"1.2.3.4:70000", false},
                   Case{"1.2.3.4:", false}, Case{"host.example", false}, Case{"1.2.3.4:12a", false}})
    {
        SystemAddress parsed;
        EXPECT_EQ(parsed.FromString(c.text), c.ok) << c.text;
    }
    Guid guid;
    EXPECT_EQ(guid.ToString(), "UNASSIGNED_RAKNET_GUID");
    const Guid a = MakeRandomGuid(), b = MakeRandomGuid();
    EXPECT_FALSE(a.IsUnassigned());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.ToString(), std::to_string(a.g));
}

namespace
{
// Services both peers until `pred` holds or the guard expires.
template <class Pred>
bool PumpUntil(Pred pred, std::vector<Packet*>& serverPackets, Peer& server,
               std::vector<Packet*>& clientPackets, Peer& client, uint32_t guardMS = 5000)
{
    // The deadline bounds the wait, so a lost message makes the caller's assertion fail instead of
    // hanging the run.
    const uint64_t end = GetTimeMS() + guardMS;
    while (GetTimeMS() < end)
    {
        // Both queues are drained before the predicate is asked, so it sees whatever this pass
        // delivered. The packets are kept, not freed, because the predicate and the calling test
        // read them afterwards.
        while (Packet* p = server.Receive())
            serverPackets.push_back(p);
        while (Packet* p = client.Receive())
            clientPackets.push_back(p);
        if (pred())
            return true;
        SleepMS(1);
    }
    return false;
}

// Searches everything gathered so far, so an id that arrived in an earlier pump still counts and a
// second wait for it ends after one pass. Zero-length packets are skipped before their first byte
// is read.
bool Has(const std::vector<Packet*>& packets, uint8_t id)
{
    for (Packet* p : packets)
        if (p->length > 0 && p->data[0] == id)
            return true;
    return false;
}

// A server and a client with the packets each has received. A packet must be returned to the peer
// it came from, so the two lists must not be mixed.
struct Pair
{
    Peer server, client;
    std::vector<Packet*> sp, cp;
    uint16_t port = 0;
    // The destructor body runs before the members are destroyed, so both peers still exist when
    // their packets are handed back.
    ~Pair()
    {
        for (Packet* p : sp)
            server.DeallocatePacket(p);
        for (Packet* p : cp)
            client.DeallocatePacket(p);
    }
    // An id of 0 means that side is not waited for. Both peers are serviced either way, since a
    // handshake needs the two of them to make progress.
    bool Pump(uint8_t serverId, uint8_t clientId)
    {
        return PumpUntil(
            [&] { return (serverId == 0 || Has(sp, serverId)) && (clientId == 0 || Has(cp, clientId)); }, sp,
            server, cp, client);
    }
};
} // namespace

TEST(NetKitPeer, ConnectsOnLoopbackWithEventsAndMessages)
{
    Pair pair;
    // Startup is given 0 and reports the port really in use. The client connects to that reported
    // port, so runs do not fight over a fixed number.
    const StartupResult started = pair.server.Startup(4, 0, true);
    ASSERT_TRUE(started.ok);
    ASSERT_NE(started.port, 0);
    ASSERT_TRUE(pair.client.Startup(1, 0, true).ok);
    ASSERT_TRUE(pair.client.Connect("127.0.0.1", started.port, nullptr, 0));
    ASSERT_TRUE(pair.Pump(ID_NEW_INCOMING_CONNECTION, ID_CONNECTION_REQUEST_ACCEPTED));
    // Each side must learn the other's guid from its connection event. back() is the newest
    // packet, which is the event the pump has just waited for.
    EXPECT_EQ(pair.cp.back()->guid, pair.server.GetGuid());
    EXPECT_EQ(pair.sp.back()->guid, pair.client.GetGuid());
    const SystemAddress serverAddress = pair.cp.back()->systemAddress;
    EXPECT_EQ(serverAddress.port, started.port);

    // A time-stamped message arrives with the time in the receiver's clock (same host: same clock).
    BitStream message;
    const uint64_t now = GetTimeMS();
    // The layout is one id byte, eight bytes of time and one byte of the user's own message, which
    // makes the 10 bytes checked on arrival.
    message.Write((uint8_t)ID_TIMESTAMP);
    message.Write(now);
    message.Write((uint8_t)140);
    ASSERT_TRUE(pair.client.Send(message, RELIABLE_ORDERED, serverAddress, false));
    ASSERT_TRUE(pair.Pump(ID_TIMESTAMP, 0));
    Packet* stamped = pair.sp.back();
    ASSERT_EQ(stamped->length, 10u);
    BitStream in(stamped->data, stamped->length);
    uint8_t id;
    uint64_t time;
    in.Read(id);
    in.Read(time);
    // The times are unsigned, so the smaller is taken from the larger. A plain difference would
    // wrap to a huge number whenever the converted time fell slightly before the sent one.
    EXPECT_LE(time > now ? time - now : now - time, 50u);

    // Shutdown gives the other side a disconnection notice.
    pair.client.Shutdown(100);
    // The pump goes on calling Receive on the client after its Shutdown, so a stopped peer has to
    // put up with being polled.
    ASSERT_TRUE(pair.Pump(ID_DISCONNECTION_NOTIFICATION, 0));
    EXPECT_EQ(pair.server.NumberOfConnections(), 0);
}

TEST(NetKitPeer, PasswordIsProvedNotSentAndAWrongOneIsRefusedWith23)
{
    struct Case
    {
        const char* serverPassword;
        const char* clientPassword;
        uint8_t clientResult;
    };
    // A wrong password and an empty one get the same refusal, while a server whose own password is
    // empty accepts whatever the client offers.
    for (Case c : {Case{"sesame", "sesame", ID_CONNECTION_REQUEST_ACCEPTED},
                   Case{"sesame", "wrong", ID_INVALID_PASSWORD}, Case{"sesame", "", ID_INVALID_PASSWORD},
                   Case{"", "anything", ID_CONNECTION_REQUEST_ACCEPTED}})
    {
        // A fresh pair per row matters: Has searches the whole history, so an acceptance from one
        // row would otherwise satisfy the next.
        Pair pair;
        const StartupResult started = pair.server.Startup(4, 0, true);
        ASSERT_TRUE(started.ok);
        pair.server.SetIncomingPassword(c.serverPassword, (int32_t)strlen(c.serverPassword));
        ASSERT_TRUE(pair.client.Startup(1, 0, true).ok);
        ASSERT_TRUE(pair.client.Connect("127.0.0.1", started.port, c.clientPassword,
                                        (int32_t)strlen(c.clientPassword)));
        EXPECT_TRUE(pair.Pump(0, c.clientResult)) << c.serverPassword << " / " << c.clientPassword;
        // No pumping happens between the client's result and this check, so the server's event
        // must already have been collected by then. A refused client must leave no such event.
        EXPECT_EQ(Has(pair.sp, ID_NEW_INCOMING_CONNECTION), c.clientResult == ID_CONNECTION_REQUEST_ACCEPTED);
    }
}

TEST(NetKitPeer, FullServerRefusesWith18AndNobodyListeningFailsWith15)
{
    Pair pair;
    // With 0 as the first argument the server has no room for incoming connections, so even the
    // first client is turned away with an explicit answer.
    const StartupResult started = pair.server.Startup(0, 0, true);
    ASSERT_TRUE(started.ok);
    ASSERT_TRUE(pair.client.Startup(1, 0, true).ok);
    ASSERT_TRUE(pair.client.Connect("127.0.0.1", started.port, nullptr, 0));
    EXPECT_TRUE(pair.Pump(0, ID_NO_FREE_INCOMING_CONNECTIONS));

    Peer lonely;
    ASSERT_TRUE(lonely.Startup(1, 0, true).ok);
    Peer closed;
    // Starting a peer and shutting it down again yields a port number that was usable a moment ago
    // and now has nobody behind it.
    const uint16_t deadPort = closed.Startup(1, 0, true).port;
    closed.Shutdown(0);
    ASSERT_TRUE(lonely.Connect("127.0.0.1", deadPort, nullptr, 0, 2, 200));
    Packet* result = nullptr;
    const uint64_t end = GetTimeMS() + 10000;
    while (result == nullptr && GetTimeMS() < end)
    {
        // The very first packet has to be the failure report. Unlike the pair's packets, this one
        // is freed by hand.
        result = lonely.Receive();
        SleepMS(2);
    }
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->data[0], ID_CONNECTION_ATTEMPT_FAILED);
    lonely.DeallocatePacket(result);
    // Text that is not an address is refused at once through the return value, with no packet to
    // wait for.
    EXPECT_FALSE(lonely.Connect("not an address", 1, nullptr, 0));
}

TEST(NetKitPeer, NamedCallsAreDispatchedAndMalformedOnesRefused)
{
    Pair pair;
    const StartupResult started = pair.server.Startup(4, 0, true);
    ASSERT_TRUE(pair.client.Startup(1, 0, true).ok);
    ASSERT_TRUE(pair.client.Connect("127.0.0.1", started.port, nullptr, 0));
    ASSERT_TRUE(pair.Pump(ID_NEW_INCOMING_CONNECTION, ID_CONNECTION_REQUEST_ACCEPTED));
    const SystemAddress serverAddress = pair.cp.back()->systemAddress;
    std::string gotName;
    uint32_t gotBits = 0;
    uint8_t gotByte = 0;
    uint64_t gotTime = 0;
    // The handler writes into locals captured by reference. The call arrives as an ordinary
    // packet, which the test passes to HandleRPCPacket itself.
    pair.server.RegisterRPC("Hello",
                            [&](const RPCParameters& p)
                            {
                                gotName = p.functionName;
                                gotBits = p.numberOfBitsOfData;
                                gotByte = p.input[0];
                                gotTime = p.remoteTimestamp;
                            });
    // 0xA0 is 1010 0000, so the three bits sent are the leading 101. The handler sees 0xA0 again,
    // which shows that partial payloads stay aligned to the top of the byte.
    const uint8_t payload[1] = {0xA0};
    const uint64_t now = GetTimeMS();
    // Sending a time puts ID_TIMESTAMP in front of the call, which is why the pump waits for that
    // id and not for ID_RPC.
    ASSERT_TRUE(pair.client.RPC("Hello", payload, 3, RELIABLE_ORDERED, serverAddress, false, true, now));
    ASSERT_TRUE(pair.Pump(ID_TIMESTAMP, 0));
    Packet* call = pair.sp.back();
    // An empty string means the call was dispatched. Failures return a text, which the malformed
    // cases below rely on.
    EXPECT_EQ(pair.server.HandleRPCPacket(call->data, call->length, call->systemAddress), "");
    EXPECT_EQ(gotName, "Hello");
    EXPECT_EQ(gotBits, 3u);
    EXPECT_EQ(gotByte, 0xA0);
    EXPECT_LE(gotTime > now ? gotTime - now : now - gotTime, 50u);

    // Cut short, a claimed bit length too long, an unknown name, empty.
    std::vector<uint8_t> good(call->data, call->data + call->length);
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    BitStream lying;
    // Built by hand to look right up to the bit count: 80000 bits would need 10000 bytes, and one
    // follows.
    lying.Write((uint8_t)ID_RPC);
    lying.Write((uint8_t)5);
    lying.WriteBytes("Hello", 5);
    lying.Write((uint32_t)80000);
    lying.Write((uint8_t)1);
    BitStream unknown;
    Peer::WriteRPC(unknown, "Nobody", payload, 8, false, 0);
    // Cleared so that the final check can tell whether any of the four bad calls still reached the
    // handler.
    gotName.clear();
    EXPECT_NE(pair.server.HandleRPCPacket(cut.data(), (uint32_t)cut.size(), call->systemAddress), "");
    EXPECT_NE(pair.server.HandleRPCPacket(lying.GetData(), (uint32_t)lying.GetNumberOfBytesUsed(),
                                          call->systemAddress),
              "");
    EXPECT_NE(pair.server.HandleRPCPacket(unknown.GetData(), (uint32_t)unknown.GetNumberOfBytesUsed(),
                                          call->systemAddress),
              "");
    EXPECT_NE(pair.server.HandleRPCPacket(nullptr, 0, call->systemAddress), "");
    EXPECT_EQ(gotName, "");
}

TEST(NetKitPeer, PingIsAnsweredWithAPong)
{
    Pair pair;
    const StartupResult started = pair.server.Startup(1, 0, true);
    ASSERT_TRUE(pair.client.Startup(1, 0, true).ok);
    // No connection is made first: a started peer can ping an address and receive the pong as a
    // packet.
    ASSERT_TRUE(pair.client.Ping("127.0.0.1", started.port));
    ASSERT_TRUE(pair.Pump(0, ID_PONG));
    EXPECT_EQ(pair.cp.back()->length, 9u);
    EXPECT_EQ(pair.cp.back()->systemAddress.port, started.port);
}

TEST(NetKitPeer, ABareENetPeerThatNeverProvesItselfIsDropped)
{
    Peer server;
    const StartupResult started = server.Startup(1, 0, true);
    ASSERT_TRUE(started.ok);
    server.SetHandshakeTimeout(200);
    // A null address creates a host that listens on no chosen port, here with one peer and two
    // channels.
    ENetHost* bare = enet_host_create(nullptr, 1, 2, 0, 0);
    ASSERT_NE(bare, nullptr);
    ENetAddress address;
    // ENet keeps the host in network byte order but the port in host order, so only the former is
    // converted.
    address.host = htonl(INADDR_LOOPBACK);
    address.port = started.port;
    ENetPeer* link = enet_host_connect(bare, &address, 2, 0);
    ASSERT_NE(link, nullptr);
    // It connects at the ENet level, sends garbage and never answers the challenge.
    // Past the handshake time-out (the link is reset without notice, so the bare side only learns
    // of it by its own time-out).
    const uint64_t end = GetTimeMS() + 600;
    ENetEvent event;
    while (GetTimeMS() < end)
    {
        // Even a connection event would be wrong here: the server may surface nothing about a link
        // before it has proved itself.
        while (Packet* p = server.Receive())
        {
            ADD_FAILURE() << "a packet from a peer that never proved itself: " << (int)p->data[0];
            server.DeallocatePacket(p);
        }
        while (enet_host_service(bare, &event, 1) > 0)
        {
            if (event.type == ENET_EVENT_TYPE_CONNECT)
            {
                const uint8_t garbage[5] = {0, 131, 0, 0, 1};
                enet_peer_send(link, 0,
                               enet_packet_create(garbage, sizeof(garbage), ENET_PACKET_FLAG_RELIABLE));
            }
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }
    // The slot is free again: a kit client gets in.
    Peer client;
    // The server was started with a single slot, so this client can only be accepted if the
    // dropped link has given it back.
    ASSERT_TRUE(client.Startup(1, 0, true).ok);
    ASSERT_TRUE(client.Connect("127.0.0.1", started.port, nullptr, 0));
    bool accepted = false;
    const uint64_t end2 = GetTimeMS() + 5000;
    while (!accepted && GetTimeMS() < end2)
    {
        if (Packet* p = server.Receive())
            server.DeallocatePacket(p);
        if (Packet* p = client.Receive())
        {
            accepted = p->data[0] == ID_CONNECTION_REQUEST_ACCEPTED;
            client.DeallocatePacket(p);
        }
        SleepMS(1);
    }
    EXPECT_TRUE(accepted);
    enet_host_destroy(bare);
}

TEST(NetKitPeer, ConnectsThatNeverFinishTheHandshakeHoldFewSlotsPerAddressAndNotForLong)
{
    Peer server;
    const StartupResult started = server.Startup(2, 0, true);
    ASSERT_TRUE(started.ok);
    server.SetHandshakeTimeout(300);
    // Thirty-two connects from 127.0.0.2 whose host is never serviced again: they never acknowledge
    // ENet's answer, so each stays in ENet's own handshake.
    ENetAddress from{}, to{};
    // The raw host binds to a loopback address other than the client's, because the limit on
    // unfinished links is counted per address.
    enet_address_set_host_ip(&from, "127.0.0.2");
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = started.port;
    ENetHost* bare = enet_host_create(&from, 32, 2, 0, 0);
    ASSERT_NE(bare, nullptr);
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(enet_host_connect(bare, &to, 2, 0), nullptr);
    // Flushing sends the queued connects without reading any replies, so the host never completes
    // a single one.
    enet_host_flush(bare);
    Peer client;
    ASSERT_TRUE(client.Startup(1, 0, true).ok);
    size_t most = 0;
    auto pumpUntil = [&](auto done)
    {
        const uint64_t guard = GetTimeMS() + 5000;
        while (GetTimeMS() < guard)
        {
            while (Packet* p = server.Receive())
                server.DeallocatePacket(p);
            // The peak is sampled on every pass, so a brief overshoot between two waits is not
            // missed by looking only at the final count.
            most = std::max<size_t>(most, server.NumberOfUnprovedLinks());
            if (done())
                return true;
            SleepMS(1);
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil([&] { return server.NumberOfUnprovedLinks() == Peer::kMaxHalfOpenPerAddress; }));
    // Another address gets in past them.
    ASSERT_TRUE(client.Connect("127.0.0.1", started.port, nullptr, 0));
    bool accepted = false;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            // The shared loop services only the server, so the client has to be polled inside the
            // predicate or its handshake would stall.
            while (Packet* p = client.Receive())
            {
                accepted |= p->data[0] == ID_CONNECTION_REQUEST_ACCEPTED;
                client.DeallocatePacket(p);
            }
            return accepted;
        }));
    EXPECT_EQ(server.NumberOfConnections(), 1u);
    // Past the handshake time-out the half-open ones are gone.
    EXPECT_TRUE(pumpUntil([&] { return server.NumberOfUnprovedLinks() == 0; }));
    EXPECT_EQ(most, Peer::kMaxHalfOpenPerAddress + 1)
        << "the bare host's share and the client's own handshake";
    enet_host_destroy(bare);
}

TEST(NetKitNatType, TheDetectorComparesTheBoundAddressWithTheSeenOne)
{
    SystemAddress loopback, other, any;
    ASSERT_TRUE(loopback.FromString("127.0.0.1:5000"));
    ASSERT_TRUE(other.FromString("10.1.2.3:5000"));
    ASSERT_TRUE(any.FromString("0.0.0.0:5000"));
    SystemAddress moved = loopback;
    moved.port = 5001;
    struct Case
    {
        const char* what;
        SystemAddress claimed, seen;
        NatType type;
    };
    const Case cases[] = {
        {"unchanged", loopback, loopback, NAT_TYPE_NONE},
        {"bound to any address", any, loopback, NAT_TYPE_NONE},
        {"another address, the port kept", other, loopback, NAT_TYPE_PORT_RESTRICTED},
        {"another port", loopback, moved, NAT_TYPE_SYMMETRIC},
        {"bound to any address, another port", any, moved, NAT_TYPE_SYMMETRIC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyNat(c.claimed, c.seen), c.type) << c.what;

    // The request carries the address in network byte order and the port.
    BitStream request;
    WriteNatTypeRequest(request, other);
    ASSERT_EQ(request.GetNumberOfBytesUsed(), 7u);
    // Port 5000 is 0x1388, so high byte first it ends the message as 0x13, 0x88. One leading byte,
    // four of address and two of port make the seven.
    const uint8_t expected[7] = {108, 10, 1, 2, 3, 0x13, 0x88};
    EXPECT_EQ(std::memcmp(request.GetData(), expected, 7), 0);
}
} // namespace NetKit::NetKitTesting
