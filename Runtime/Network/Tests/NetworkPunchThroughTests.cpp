/*
 * Drives a NetworkManager over loopback against peers that the tests control, which play
 * facilitator, target, connection tester, proxy or client by sending hand-built packets. Tests
 * start an operation on the manager, pump until a packet, log line or status change appears, then
 * check callbacks, return codes and addresses. Packets go to the address the manager was seen
 * sending from, so a request must arrive before its answer can be sent. Timeouts run on a clock
 * the tests move by hand, while ping tests use real time because a worker does the pinging.
 */
#include "Runtime/Network/Tests/NetworkTestFixture.h"

#include <cstring>

#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/NetworkPing.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"

using NetKit::BitStream;
using NetKit::SystemAddress;
using NetworkTests::Find;
using NetworkTests::Log;
using NetworkTests::NetworkFixture;
using NetworkTests::Received;

namespace
{
// Shared by all tests using TestClock, and moves only when a test adds to it, so no time passes
// for the manager during pumping.
double gTestNow = 1000.0;
double TestClock()
{
    return gTestNow;
}

// A clock the test advances, installed for one test.
struct TestClockScope
{
    // Resets the time as well as installing the clock, so an advance made by an earlier test does
    // not carry over.
    TestClockScope()
    {
        gTestNow = 1000.0;
        NetworkManager::SetClock(&TestClock);
    }
    // Runs on scope exit, so a failed ASSERT that returns early still detaches the test clock.
    ~TestClockScope() { NetworkManager::SetClock(nullptr); }
};

SystemAddress Loopback(uint16_t port)
{
    SystemAddress address;
    address.FromString("127.0.0.1");
    address.port = port;
    return address;
}
} // namespace

// The raw peer acts as facilitator: it takes the manager's punch-through request, then sends each
// result message, and finally arranges a punch with a real third peer.
TEST_F(NetworkFixture, PunchThroughResultsFromTheFacilitator)
{
    const NetKit::StartupResult facilitator = raw.Startup(4, 0, true);
    ASSERT_TRUE(facilitator.ok);
    NetKit::Guid target;
    target.g = 123456789;
    ASSERT_EQ(manager->ConnectWithNat("127.0.0.1", facilitator.port, target, ""), 0);
    ASSERT_TRUE(Pump([&] { return LastWithID(NetKit::ID_NAT_PUNCHTHROUGH_REQUEST) != nullptr; }));
    NetKit::Packet* request = LastWithID(NetKit::ID_NAT_PUNCHTHROUGH_REQUEST);
    BitStream in(request->data, request->length);
    uint8_t id = 0;
    uint64_t guid = 0;
    // The id byte has to be consumed first; the 64-bit guid follows it directly.
    in.Read(id);
    ASSERT_TRUE(in.Read(guid));
    EXPECT_EQ(guid, target.g);
    // The manager's address as the facilitator sees it; every later packet and punch in this test
    // is aimed at it or its port.
    const SystemAddress client = request->systemAddress;

    struct Case
    {
        const char* what;
        BitStream packet;
        const char* expected;
        int32_t failure; // OnFailedToConnect value, 0 for none
    };
    std::vector<Case> cases;
    {
        BitStream s;
        s.Write((uint8_t)69);
        s.Write(target.g);
        // The expected text stops after the colon because the facilitator's port is chosen at run
        // time.
        cases.push_back({"69", s, "NAT target 123456789 not connected to NAT facilitator 127.0.0.1:", 69});
    }
    {
        BitStream s;
        s.Write((uint8_t)71);
        s.Write(target.g);
        cases.push_back({"71", s, "Connection to target 123456789 lost", 71});
    }
    {
        BitStream s;
        s.Write((uint8_t)73);
        // A single bit after the id tells the two 73 messages apart: 1 means initiated and is
        // reported as failure 73, 0 means received and must raise no callback.
        s.Write1();
        cases.push_back({"73 initiated", s, "Initiating NAT punchthrough attempt to target", 73});
    }
    {
        BitStream s;
        s.Write((uint8_t)73);
        s.Write0();
        cases.push_back({"73 received", s, "Receiving NAT punchthrough attempt from target", 0});
    }
    {
        BitStream s;
        s.Write((uint8_t)69);
        // The id comes without its guid, so the manager must log the truncation and raise no
        // callback.
        cases.push_back({"69 truncated", s, "Truncated punch-through result 69", 0});
    }
    for (Case& c : cases)
    {
        // Forgets callbacks from the previous case; otherwise Find could return an old
        // OnFailedToConnect.
        Log().clear();
        LogCapture log;
        SendRaw(c.packet, client);
        // The result is ignored on purpose: the check on the next line fails with the case's name
        // and the captured log.
        Pump([&] { return log.Contains(c.expected); }, 2000);
        EXPECT_TRUE(log.Contains(c.expected)) << c.what << ": " << log.Text();
        const Received* failed = Find("OnFailedToConnect");
        if (c.failure != 0)
        {
            ASSERT_NE(failed, nullptr) << c.what;
            EXPECT_EQ(failed->value, c.failure) << c.what;
        }
        else
        {
            EXPECT_EQ(failed, nullptr) << c.what;
        }
    }

    // 74: only the peer the facilitator named, with the facilitator's nonce, once; then we connect to it.
    NetKit::Peer target74, stranger;
    const NetKit::StartupResult punched = target74.Startup(4, 0, true);
    ASSERT_TRUE(punched.ok);
    ASSERT_TRUE(stranger.Startup(4, 0, true).ok);
    uint8_t nonce[NetKit::kNatNonceSize], wrong[NetKit::kNatNonceSize];
    for (size_t i = 0; i < sizeof(nonce); ++i)
    {
        // Gives 1, 8, 15 and so on. The wrong nonce differs in one bit of one byte: byte 5 is 36
        // here and 37 there, so a comparison that stops early or skips bytes would be caught.
        nonce[i] = (uint8_t)(i * 7 + 1);
        wrong[i] = (uint8_t)(nonce[i] ^ (i == 5 ? 1 : 0));
    }
    // Kept to show later that refused punches leave the server address alone.
    const SystemAddress before = manager->GetServerAddress();
    {
        LogCapture log;
        // Sent before any arrangement exists, so even the nonce that will later be valid must be
        // refused, this first time with a log line.
        ASSERT_TRUE(stranger.Punch("127.0.0.1", client.port, true, nonce));
        Pump([&] { return log.Contains("which no facilitator named"); }, 2000);
        EXPECT_TRUE(log.Contains("which no facilitator named")) << log.Text();
    }
    BitStream arranged;
    // Ties together the target's guid, its address and the nonce. It comes from the facilitator's
    // connection, which is what makes the manager accept it.
    NetKit::Peer::WritePunchArranged(arranged, target, Loopback(punched.port), true, nonce);
    SendRaw(arranged, client);
    // We punch the target back, with the same nonce.
    bool punchedBack = false;
    Pump(
        [&]
        {
            while (NetKit::Packet* p = target74.Receive())
            {
                // A length of 18 is the id, one byte that must be 0, and 16 bytes of nonce. The |=
                // keeps an earlier match when later packets in the same drain do not match.
                punchedBack |= p->data[0] == NetKit::ID_NAT_PUNCHTHROUGH_SUCCEEDED && p->length == 18 &&
                               p->data[1] == 0 && std::memcmp(p->data + 2, nonce, sizeof(nonce)) == 0;
                target74.DeallocatePacket(p);
            }
            return punchedBack;
        });
    EXPECT_TRUE(punchedBack);
    {
        LogCapture log;
        // Baseline for the counter of refusals made without a log line.
        const uint64_t quiet = manager->GetQuietRefusalCount();
        ASSERT_TRUE(stranger.Punch("127.0.0.1", client.port, true, nonce));
        ASSERT_TRUE(target74.Punch("127.0.0.1", client.port, true, wrong));
        Pump(
            [&] {
                // Waits for both effects, because the two punches come from different peers and
                // may arrive in either order.
                return log.Contains("without the facilitator's nonce") &&
                       manager->GetQuietRefusalCount() > quiet;
            },
            2000);
        EXPECT_TRUE(log.Contains("without the facilitator's nonce")) << log.Text();
        // Exactly one more: the wrong nonce is refused with a log line, so only the stranger's
        // repeat may raise this counter.
        EXPECT_EQ(manager->GetQuietRefusalCount(), quiet + 1)
            << "the stranger's second punch, without a line";
        EXPECT_EQ(manager->GetServerAddress(), before);
    }
    // The right peer with the right nonce still gets through, which shows that the refused wrong
    // nonce did not use up the arrangement.
    ASSERT_TRUE(target74.Punch("127.0.0.1", client.port, true, nonce));
    bool accepted = false;
    Pump(
        [&]
        {
            while (NetKit::Packet* p = target74.Receive())
            {
                accepted |= p->data[0] == NetKit::ID_NEW_INCOMING_CONNECTION;
                target74.DeallocatePacket(p);
            }
            return accepted;
        });
    EXPECT_TRUE(accepted);
    // The server address has moved from the facilitator to the punched target.
    EXPECT_EQ(manager->GetServerAddress(), Loopback(punched.port));
    // Used up: the same punch again is refused and changes nothing.
    const uint64_t quiet = manager->GetQuietRefusalCount();
    ASSERT_TRUE(target74.Punch("127.0.0.1", client.port, true, nonce));
    // A repeat refusal writes no line of its own to wait for, so the counter is the signal.
    Pump([&] { return manager->GetQuietRefusalCount() > quiet; }, 2000);
    EXPECT_EQ(manager->GetQuietRefusalCount(), quiet + 1);
    EXPECT_EQ(manager->GetServerAddress(), Loopback(punched.port));
}

// Here the manager is a server and the raw peer an ordinary client. The message is complete, id
// and guid, so only its sender can be the reason it goes unhandled.
TEST_F(NetworkFixture, PunchResultsFromAnyoneButTheFacilitatorAreUnhandled)
{
    const SystemAddress server = StartServerAndConnectRaw();
    LogCapture log;
    BitStream s;
    s.Write((uint8_t)71);
    s.Write((uint64_t)1);
    SendRaw(s, server);
    Pump([&] { return log.Contains("Unhandled message 71 from"); }, 2000);
    EXPECT_TRUE(log.Contains("Unhandled message 71 from"));
    EXPECT_EQ(Find("OnFailedToConnect"), nullptr);
}

TEST_F(NetworkFixture, InternalConnectTakesThePongOrTimesOutWithMinus5)
{
    TestClockScope clock;
    // Nobody answers: after six whole seconds, -5.
    ASSERT_EQ(manager->ConnectInternal({"127.0.0.1"}, 9, ""), 0);
    // Runs with the clock still at 1000.0, the moment the attempt began.
    manager->NetworkUpdate();
    // 1005.5 is short of the six-second limit, so no failure may be reported yet.
    gTestNow += 5.5;
    manager->NetworkUpdate();
    EXPECT_EQ(Find("OnFailedToConnect"), nullptr);
    {
        LogCapture log;
        // 1006.1 is just past the limit; together with the step before, this brackets the timeout
        // between 5.5 and 6.1 seconds.
        gTestNow += 0.6;
        manager->NetworkUpdate();
        EXPECT_TRUE(log.Contains("Unable to connect internally to NAT target(s), no response."));
    }
    ASSERT_NE(Find("OnFailedToConnect"), nullptr);
    EXPECT_EQ(Find("OnFailedToConnect")->value, -5);

    // A target that answers the ping is connected to.
    const NetKit::StartupResult started = raw.Startup(4, 0, true);
    ASSERT_TRUE(started.ok);
    // Capturing starts before the attempt so that the pong line cannot be missed.
    LogCapture log;
    ASSERT_EQ(manager->ConnectInternal({"127.0.0.1"}, started.port, ""), 0);
    // An init request reaching the raw peer proves a real connection followed, not just an
    // answered ping.
    ASSERT_TRUE(Pump([&] { return LastWithID(kClientInitRequest) != nullptr; }));
    EXPECT_TRUE(log.Contains("Received pong from 127.0.0.1:"));
    EXPECT_EQ(manager->ConnectInternal({"localhost"}, started.port, ""), -3);
}

// Each case starts a test against a fresh peer, waits for the manager's request, replies, and
// checks the resulting status.
TEST_F(NetworkFixture, ConnectionTesterResultsAndTimeOut)
{
    TestClockScope clock;
    struct Case
    {
        const char* what;
        int32_t testType;
        std::vector<uint8_t> reply; // empty: no reply
        int32_t status;
    };
    // Test type 1 is answered with 108 and a NAT type byte, type 2 with a lone 254. The status
    // does not follow the NAT type's order: types 0 to 4 give 2, 7, 8, 5 and 6.
    const Case cases[] = {
        {"public port reply", 2, {254}, 3},
        {"NAT type 0", 1, {108, 0}, 2},
        {"NAT type 1", 1, {108, 1}, 7},
        {"NAT type 2", 1, {108, 2}, 8},
        {"NAT type 3", 1, {108, 3}, 5},
        {"NAT type 4", 1, {108, 4}, 6},
        {"NAT type 5 is invalid", 1, {108, 5}, -2},
    };
    for (const Case& c : cases)
    {
        NetKit::Peer tester;
        const NetKit::StartupResult started = tester.Startup(4, 0, true);
        ASSERT_TRUE(started.ok);
        ASSERT_TRUE(manager->StartConnectionTest("127.0.0.1", started.port, c.testType)) << c.what;
        SystemAddress client;
        // Zero doubles as "nothing seen yet"; other packets that reach the tester, such as
        // connection notices, are drained and ignored.
        uint8_t request = 0;
        Pump(
            [&]
            {
                while (NetKit::Packet* p = tester.Receive())
                {
                    if (p->data[0] == 253 || p->data[0] == 108)
                    {
                        request = p->data[0];
                        client = p->systemAddress;
                    }
                    tester.DeallocatePacket(p);
                }
                return request != 0;
            });
        ASSERT_EQ(request, c.testType == 1 ? 108 : 253) << c.what;
        // An unexpected identifier keeps the test running.
        const uint8_t odd[1] = {150};
        // Both sends are reliable and ordered, so the odd byte reaches the manager before the real
        // reply.
        tester.Send(odd, 1, NetKit::RELIABLE_ORDERED, client, false);
        tester.Send(c.reply.data(), c.reply.size(), NetKit::RELIABLE_ORDERED, client, false);
        // A status of -1 means still running. The test clock stands still here, so the 60-second
        // timeout, which also ends in -2, cannot stand in for the invalid NAT type's result.
        Pump([&] { return manager->GetConnectionStatus() != -1; }, 3000);
        EXPECT_EQ(manager->GetConnectionStatus(), c.status) << c.what;
        // A finished test sets its type back to 0.
        EXPECT_EQ(manager->GetConnectionTester()->GetTestType(), 0) << c.what;
    }

    // No answer within 60 seconds: -2.
    NetKit::Peer silent;
    const NetKit::StartupResult started = silent.Startup(4, 0, true);
    ASSERT_TRUE(manager->StartConnectionTest("127.0.0.1", started.port, 2));
    manager->NetworkUpdate();
    // Jumps from 1000 to 1061, so the next update is the first to see the limit passed.
    gTestNow += 61.0;
    LogCapture log;
    manager->NetworkUpdate();
    EXPECT_EQ(manager->GetConnectionStatus(), -2);
    EXPECT_TRUE(log.Contains("Timeout during connection test"));
}

TEST_F(NetworkFixture, ProxyInitAndATimeStampedProxyMessage)
{
    // The raw peer plays the proxy; the manager is a server that uses it.
    const NetKit::StartupResult proxy = raw.Startup(4, 0, true);
    ASSERT_TRUE(proxy.ok);
    manager->SetProxy("127.0.0.1", proxy.port, "", true);
    ASSERT_NE(manager->InitializeServer(4, 0, true), 0);
    // InitializeServer does not return 0 in this setup, and the test opens the connection to the
    // proxy itself; the manager then sends kProxyInit over it.
    ASSERT_TRUE(manager->GetPeer().Connect("127.0.0.1", proxy.port, nullptr, 0));
    ASSERT_TRUE(Pump([&] { return LastWithID(kProxyInit) != nullptr; }));
    const SystemAddress server = LastWithID(kProxyInit)->systemAddress;

    {
        BitStream reply;
        reply.Write((uint8_t)kProxyInit);
        reply.Write((int32_t)2);
        // The two replies differ only in this last field: 0 makes OnServerInitialized report -1,
        // while 4321 below makes it report -2.
        reply.Write((uint16_t)0);
        SendRaw(reply, server);
        ASSERT_TRUE(Pump([] { return Find("OnServerInitialized") != nullptr; }));
        EXPECT_EQ(Find("OnServerInitialized")->value, -1);
    }
    {
        // Without this, the wait below would be satisfied by the first reply's callback.
        Log().clear();
        BitStream reply;
        reply.Write((uint8_t)kProxyInit);
        reply.Write((int32_t)2);
        reply.Write((uint16_t)4321);
        SendRaw(reply, server);
        ASSERT_TRUE(Pump([] { return Find("OnServerInitialized") != nullptr; }));
        EXPECT_EQ(Find("OnServerInitialized")->value, -2);
    }
    // A relayed client asks to be initialised, its message behind a time stamp.
    SystemAddress client = Loopback(40000);
    BitStream relayed;
    relayed.Write((uint8_t)kProxyMessage);
    // The address travels with its bits inverted and the port as it is; the log line expected
    // below shows the client's address restored.
    relayed.Write(~client.binaryAddress);
    relayed.Write(client.port);
    // The time stamp's id and value come before the real message id, so the manager has to step
    // over both to find kStateUpdate.
    relayed.Write((uint8_t)NetKit::ID_TIMESTAMP);
    relayed.Write(NetKit::GetTimeMS());
    relayed.Write((uint8_t)kStateUpdate);
    NetworkViewID::Scene(0, 77).Write(relayed);
    {
        LogCapture log;
        manager->SetDebugLevel(2);
        SendRaw(relayed, server);
        Pump([&] { return log.Contains("State update from client 127.0.0.1:40000, through proxy"); }, 2000);
        EXPECT_TRUE(log.Contains("State update from client 127.0.0.1:40000, through proxy")) << log.Text();
    }
    BitStream init;
    init.Write((uint8_t)kProxyMessage);
    init.Write(~client.binaryAddress);
    init.Write(client.port);
    init.Write((uint8_t)kClientInitRequest);
    init.Write((int32_t)1);
    SendRaw(init, server);
    ASSERT_TRUE(Pump([&] { return LastWithID(kProxyRelayToClient) != nullptr; }));
    ASSERT_EQ(manager->GetPlayers().size(), 1u);
    EXPECT_TRUE(manager->GetPlayers()[0].relayed);
    // The player is recorded under the client's own address, not the proxy's, although the packet
    // came from the proxy.
    EXPECT_EQ(manager->GetPlayers()[0].playerAddress, client);
    NetKit::Packet* out = LastWithID(kProxyRelayToClient);
    // Index 7 follows the relay header of one id byte, four address bytes and two port bytes, so
    // at least 8 bytes are needed to read the inner id.
    ASSERT_GE(out->length, 8u);
    EXPECT_EQ(out->data[7], kClientInit);
}

TEST_F(NetworkFixture, PingOfLoopbackAndRefusedAddresses)
{
    // Host names and incomplete addresses yield no request. These checks come before the skip so
    // that they run even where ICMP sockets are not allowed.
    EXPECT_EQ(manager->QueuePing("localhost"), nullptr);
    EXPECT_EQ(manager->QueuePing("1.2.3"), nullptr);
    if (!CanOpenICMPDatagramSocket())
        GTEST_SKIP() << "this kernel does not let the process open ICMP datagram sockets (ping_group_range)";
    std::shared_ptr<PingTime> request = manager->QueuePing("127.0.0.1");
    ASSERT_NE(request, nullptr);
    // Real time bounds the wait, so a lost reply fails the check below instead of hanging the
    // test.
    const uint64_t end = NetKit::GetTimeMS() + 5000;
    while (!request->IsDone() && NetKit::GetTimeMS() < end)
    {
        manager->NetworkUpdate();
        NetKit::SleepMS(1);
    }
    EXPECT_TRUE(request->IsDone());
    // Zero is allowed, since a loopback round trip can take less than a millisecond.
    EXPECT_GE(request->GetTime(), 0);
}

TEST(NetworkPing, ChecksumAndAddressForms)
{
    uint8_t echo[64] = {};
    echo[0] = 8;
    std::memset(echo + 8, 'X', 56);
    // The checksum field is still zero while summing, as the algorithm requires. The 16-bit words
    // are 0x0800 and 28 times 0x5858, which add up to 0x9B1A0, fold to 0xB1A9 and complement to
    // 0x4E56.
    const uint16_t sum = InternetChecksum(echo, sizeof(echo));
    // Stored high byte first, matching the order in which the words are summed.
    echo[2] = (uint8_t)(sum >> 8);
    echo[3] = (uint8_t)sum;
    // A packet with its checksum in place sums to zero.
    EXPECT_EQ(InternetChecksum(echo, sizeof(echo)), 0);
    EXPECT_TRUE(IsDottedIPv4("10.1.2.3"));
    // Four parts are not enough: each must also fit in a byte, and 300 does not.
    EXPECT_FALSE(IsDottedIPv4("10.1.2.300"));
    EXPECT_FALSE(IsDottedIPv4("::1"));
    EXPECT_FALSE(IsDottedIPv4(""));
}

TEST_F(NetworkFixture, DestroyingTheManagerWithoutTheQuitFlagJoinsThePingWorker)
{
    // The worker runs whether or not the kernel lets it open its socket; the manager must not go
    // while it does.
    ASSERT_NE(manager->QueuePing("127.0.0.1"), nullptr);
    // Lets the manager process the queued ping, so that destruction meets a worker already put to
    // use.
    manager->NetworkUpdate();
    // Under the address sanitizer a worker outliving the manager is a use after free.
    SetManagerInContext(kManagerNetworkManager, nullptr);
    DestroyObjectChecked(manager, true);
    // The object is gone, so the fixture must not be left with a dangling pointer.
    manager = nullptr;
    EXPECT_EQ(GetNetworkManagerPtr(), nullptr);
}

TEST_F(NetworkFixture, TheKitsNatTypeDetectorOnLoopbackFindsNoTranslation)
{
    // The tester peer answers with the kit's own detector; a request cut short gets no answer.
    NetKit::Peer tester;
    const NetKit::StartupResult started = tester.Startup(4, 0, true);
    ASSERT_TRUE(started.ok);
    ASSERT_TRUE(manager->StartConnectionTest("127.0.0.1", started.port, 1));
    bool refusedShort = false;
    Pump(
        [&]
        {
            while (NetKit::Packet* p = tester.Receive())
            {
                if (p->length > 0 && p->data[0] == NetKit::ID_NAT_TYPE_DETECTION_RESULT)
                {
                    // Only the copy is shortened; the original keeps its full length for the
                    // proper answer that follows.
                    NetKit::Packet cut = *p;
                    cut.length = 3;
                    // The short request is tried first, while the manager is still waiting for its
                    // result.
                    refusedShort = !NetKit::AnswerNatTypeRequest(tester, cut);
                    EXPECT_TRUE(NetKit::AnswerNatTypeRequest(tester, *p));
                }
                tester.DeallocatePacket(p);
            }
            // Draining goes on until the status leaves -1, as the detector may need more than one
            // packet handled.
            return manager->GetConnectionStatus() != -1;
        });
    EXPECT_TRUE(refusedShort);
    // NAT type 0 (none) is status 2.
    EXPECT_EQ(manager->GetConnectionStatus(), 2);
    EXPECT_EQ(manager->GetConnectionTester()->GetTestType(), 0);
}
