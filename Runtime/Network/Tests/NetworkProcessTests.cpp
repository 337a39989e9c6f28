// Peers in processes of their own, over loopback: this test binary started again in a role (an
// engine server, or a hostile peer speaking the kit directly), and the tests' master server as the
// facilitator. The role runs in the test "RunsTheRoleOfAnotherProcess", which does nothing unless
// the environment names a role; it writes report lines ("<key> <value>") the starting test waits on.
#include "Runtime/Network/Tests/NetworkTestFixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Runtime/Network/NetworkView.h"
#include "Tests/Support/TempFolder.h"

// POSIX leaves the declaration to the program. Child::Start copies these variables so that a
// started process inherits them.
extern char** environ;

namespace NetworkProcessTests
{
using NetKit::BitStream;
using NetKit::Packet;
using NetKit::SystemAddress;
using NetworkTests::NetworkFixture;

// StartRole sets these three and the role test reads them. The role and the report path are both
// required there, while missing arguments count as empty.
const char* const kRoleVariable = "VEXEL_NETWORK_ROLE";
const char* const kArgumentsVariable = "VEXEL_NETWORK_ROLE_ARGUMENTS";
const char* const kReportVariable = "VEXEL_NETWORK_ROLE_REPORT";
// Used on both sides: the starting test registers its prefab under it, and the other process
// writes its four words into the instantiate calls.
const GUID kPrefabGUID(0x51, 0x52, 0x53, 0x54);
// These counts drive the flood in one process and the expectations in the other. Since both run
// the same binary, a change here reaches both sides together.
constexpr int kMissingViewCalls = 20000;
constexpr int kExistingViewCalls = 300;
constexpr int kStrangerCalls = 100;
// Filler per call, not counting the view ID, the int32 and the mode byte before it. The 20000
// calls on the missing view thus carry about 20 MB.
constexpr size_t kCallBytes = 1000;

// ---- The starting side ----

// A started process, stopped (SIGTERM) and waited for when it goes.
class Child
{
public:
    // Not copyable, because two objects holding one process id would both signal it and both wait
    // for it.
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // Both output streams go to `log`.
    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
               const std::string& log)
    {
        // The caller's entries go ahead of the inherited ones. When a name occurs twice, glibc's
        // getenv returns the first, so the role's settings win over any the parent already had.
        std::vector<std::string> variables = environment;
        for (char** variable = environ; *variable != nullptr; ++variable)
            variables.push_back(*variable);
        // Both arrays point into the strings of `arguments` and `variables`, so those vectors must
        // be complete before this and stay unchanged until the spawn. The casts are there because
        // posix_spawn takes pointers to non-const char.
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& variable : variables)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions run in the order added: descriptor 1 is opened on the log first, then
        // duplicated to 2. The other way round, stderr would follow the parent's stdout.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // argv[0] has to be a usable path, since posix_spawn does not search PATH. A Child holds
        // one process id, so a second Start without a Stop between them would lose the first
        // process.
        const int result = posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // After a failed spawn the id is unspecified. Zero makes Stop, and with it the destructor,
        // do nothing.
        if (result != 0)
            m_Pid = 0;
        return result == 0;
    }

    void Stop()
    {
        // The guard matters for more than saving work: kill with an id of 0 would signal the
        // caller's whole process group.
        if (m_Pid <= 0)
            return;
        kill(m_Pid, SIGTERM);
        int status = 0;
        // Blocks until the process has ended, which also reaps it, so when Stop returns nothing is
        // writing to the report or the log any more.
        waitpid(m_Pid, &status, 0);
        m_Pid = 0;
    }

private:
    pid_t m_Pid = 0;
};

std::string ThisBinary()
{
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // failure gives an empty path, with which the spawn then fails.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, (size_t)length) : std::string();
}

// The filter leaves one test to run in the new process, and that test picks the role from the
// environment. True means that the process was spawned; readiness has to be awaited through the
// report.
bool StartRole(Child& child, const std::string& role, const std::string& arguments, const std::string& report)
{
    return child.Start({ThisBinary(), "--gtest_filter=NetworkFixture.RunsTheRoleOfAnotherProcess"},
                       {std::string(kRoleVariable) + "=" + role,
                        std::string(kArgumentsVariable) + "=" + arguments,
                        std::string(kReportVariable) + "=" + report},
                       report + ".log");
}

// True needs more than a started process: the server must also have written its port to the file.
// That is polled up to 500 times with 10 ms between, about five seconds.
bool StartMasterServer(Child& child, const std::string& portFile, uint16_t& port)
{
    if (!child.Start({VEXEL_TEST_MASTER_SERVER, portFile, "90"}, {}, portFile + ".log"))
        return false;
    port = 0;
    for (int i = 0; i < 500 && port == 0; ++i)
    {
        std::ifstream in(portFile);
        unsigned value = 0;
        // A file that is missing or still empty fails the extraction and leaves the port at 0, so
        // the loop tries again.
        if (in >> value)
            port = (uint16_t)value;
        else
            NetKit::SleepMS(10);
    }
    return port != 0;
}

// What follows "<key> " in the last complete line that starts so; empty when there is none.
std::string ReportValue(const std::string& report, const std::string& key)
{
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string found;
    size_t start = 0;
    // Text after the last newline is ignored, so a line caught half written is not taken for a
    // value.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        // The space belongs to the match, so a key that merely begins another is not confused with
        // it. For "ready 42" the value starts at 6 and is 8 - 5 - 1 = 2 characters long. Later
        // matches replace earlier ones, which lets a role report a growing counter under one key.
        if (text.compare(start, key.size() + 1, key + " ") == 0)
            found = text.substr(start + key.size() + 1, end - start - key.size() - 1);
        start = end + 1;
    }
    return found;
}

// Gives 0 while the key is absent. Where the value holds several numbers, the first is returned,
// because strtoul stops at the space.
unsigned long ReportNumber(const std::string& report, const std::string& key)
{
    return std::strtoul(ReportValue(report, key).c_str(), nullptr, 10);
}

// Waits, running no frame here, until the report names `key` (or the guard passes).
bool AwaitReport(const std::string& report, const std::string& key, uint32_t guardMS = 20000)
{
    // Suitable when the role can get that far without this process. If it needs answers from the
    // manager here, use Pump with ReportValue instead, or both sides wait until the guard passes.
    const uint64_t end = NetKit::GetTimeMS() + guardMS;
    while (ReportValue(report, key).empty())
    {
        if (NetKit::GetTimeMS() > end)
            return false;
        NetKit::SleepMS(2);
    }
    return true;
}

SystemAddress Loopback(uint16_t port, const char* ip = "127.0.0.1")
{
    SystemAddress address;
    address.FromString(ip);
    address.port = port;
    return address;
}

// Both processes build the same object. The view has no ID yet; callers give both sides Scene(0,
// 1) after starting or connecting, and that shared ID leads an update to the right transform.
GameObject* MakeMover(int32_t synchronisation)
{
    GameObject* go = CreateGameObjectWithComponents("Mover", "Transform", "NetworkView", nullptr);
    NetworkView* view = go->QueryComponent<NetworkView>();
    view->SetObserved(go->GetTransform());
    view->SetStateSynchronization(synchronisation);
    view->PostLoadAwake(0);
    return go;
}

// Counts lines, so text that occurs twice in one line counts once. The tests use it to show that
// repeated refusals are logged a single time.
int CountLines(const LogCapture& log, const char* text)
{
    int count = 0;
    for (const CapturedConsoleLine& line : log.Lines())
        count += line.text.find(text) != std::string::npos ? 1 : 0;
    return count;
}

bool IsStateFor(const Packet& packet, const NetworkViewID& id)
{
    // The length is tested first because offset 9 is read right after it. Ten bytes are the outer
    // id, eight bytes of time and the inner id.
    if (packet.length < 10 || packet.data[0] != NetKit::ID_TIMESTAMP ||
        (packet.data[9] != kStateUpdate && packet.data[9] != kStateInitial))
        return false;
    BitStream in(packet.data, packet.length);
    in.IgnoreBytes(10);
    NetworkViewID read;
    return read.Read(in) && read == id;
}

// Searches the raw bytes, zeros included, since the string is built with an explicit length. It
// matches the name anywhere in the packet, payload too.
bool Names(const Packet& packet, const char* name)
{
    return std::string((const char*)packet.data, packet.length).find(name) != std::string::npos;
}

// ---- The role side ----

class Report
{
public:
    explicit Report(const char* path) : m_File(fopen(path, "a")) {}
    ~Report()
    {
        if (m_File != nullptr)
            fclose(m_File);
    }
    void Line(const std::string& key, const std::string& value)
    {
        if (m_File == nullptr)
            return;
        fprintf(m_File, "%s %s\n", key.c_str(), value.c_str());
        // The starting test reads the file while the role runs, and the role is ended by SIGTERM,
        // which would discard anything still buffered.
        fflush(m_File);
    }

private:
    FILE* m_File;
};

// A role runs until the test that started it stops it, or that test's process is gone, or a
// minute and a half passed.
class RoleClock
{
public:
    // When the parent dies the process is given a new parent, so getppid no longer equals the id
    // noted at construction. This keeps a role from outliving a crashed test by more than one pass
    // of its loop.
    bool Running() const { return getppid() == m_Parent && NetKit::GetTimeMS() < m_End; }

private:
    pid_t m_Parent = getppid();
    uint64_t m_End = NetKit::GetTimeMS() + 90000;
};

// A kit peer that connects to the server on 127.0.0.1 and, asked to, has itself initialised as a
// player; every packet it gets is kept.
class RawClient
{
public:
    ~RawClient()
    {
        // Packets go back to the peer they came from. The destructor's body runs before the
        // members are destroyed, so the peer still exists here.
        for (Packet* p : packets)
            peer.DeallocatePacket(p);
    }
    // True means that the connect was started. `accepted` and `initialised` change later, and only
    // while Poll is being called.
    bool Start(uint16_t port, bool becomePlayer)
    {
        m_Player = becomePlayer;
        server = Loopback(port);
        return peer.Startup(1, 0, true).ok && peer.Connect("127.0.0.1", port, nullptr, 0);
    }
    void Poll()
    {
        while (Packet* p = peer.Receive())
        {
            if (p->data[0] == NetKit::ID_CONNECTION_REQUEST_ACCEPTED)
            {
                accepted = true;
                // A player asks at once on acceptance. A peer started without the flag stays
                // connected but no player until its owner calls AskForInit.
                if (m_Player)
                    AskForInit();
            }
            initialised |= p->data[0] == kClientInit;
            packets.push_back(p);
        }
    }
    void AskForInit()
    {
        BitStream request;
        request.Write((uint8_t)kClientInitRequest);
        request.Write((int32_t)1);
        peer.Send(request, NetKit::RELIABLE_ORDERED, server, false);
    }
    // Polls before testing, so `done` sees the packets that have just arrived. False means that
    // the clock ran out, never that the condition was refuted.
    bool Await(const std::function<bool()>& done, const RoleClock& clock)
    {
        while (clock.Running())
        {
            Poll();
            if (done())
                return true;
            NetKit::SleepMS(1);
        }
        return false;
    }
    // Looks through everything received so far, so once a name has turned up the answer stays true
    // for the life of the client.
    bool Has(const char* name) const
    {
        for (Packet* p : packets)
            if (Names(*p, name))
                return true;
        return false;
    }
    // The first view-ID batch the server's initialisation handed out.
    uint32_t FirstBatch(uint32_t& batchSize) const
    {
        // Returns 0 both for batch 0 and when no initialisation is found, and in the second case
        // may leave `batchSize` untouched. Callers therefore wait for `initialised` first.
        for (Packet* p : packets)
        {
            BitStream in(p->data, p->length);
            uint8_t id = 0;
            int32_t version = 0, serverPlayer = 0, ownPlayer = 0;
            uint32_t count = 0, batch = 0;
            if (in.Read(id) && id == kClientInit && in.Read(version) && in.Read(serverPlayer) &&
                in.Read(ownPlayer) && in.Read(batchSize) && in.Read(count) && count > 0 && in.Read(batch))
                return batch;
        }
        return 0;
    }
    void Call(const char* name, const BitStream& payload)
    {
        // Reliable and ordered on one connection: the server handles these calls in sending order,
        // which AwaitServerCaughtUp depends on.
        peer.RPC(name, payload.GetData(), (uint32_t)payload.GetNumberOfBitsUsed(), NetKit::RELIABLE_ORDERED,
                 server, false, true, NetKit::GetTimeMS());
    }

    NetKit::Peer peer;
    SystemAddress server;
    std::vector<Packet*> packets;
    bool accepted = false;
    bool initialised = false;

private:
    bool m_Player = false;
};

// A buffered call (mode 5: to the others, kept) on `view`, with 1,000 bytes of arguments.
BitStream ChatCall(const NetworkViewID& view)
{
    BitStream payload;
    view.Write(payload);
    payload.Write((int32_t)0);
    payload.Write((uint8_t)5);
    std::vector<uint8_t> text(kCallBytes, 'x');
    payload.WriteBytes(text.data(), text.size());
    return payload;
}

// The count is taken from the list itself, so the packet is well formed and the IDs are the one
// thing that can be wrong with it. The fixed part is 53 bytes, as in the payloads
// NetworkManagerTests.cpp writes by hand.
BitStream InstantiateCall(const std::vector<NetworkViewID>& ids)
{
    BitStream payload;
    payload.Write((int32_t)0);
    for (int i = 0; i < 4; ++i)
        payload.Write((int32_t)kPrefabGUID.m_Data[i]);
    payload.Write((uint8_t)255);
    const float place[7] = {1, 2, 3, 0, 0, 0, 1};
    for (float value : place)
        payload.Write(value);
    payload.Write((int32_t)ids.size());
    for (const NetworkViewID& id : ids)
        id.Write(payload);
    return payload;
}

// Asks for a view-ID batch and waits for the answer: everything sent before it has been handled.
bool AwaitServerCaughtUp(RawClient& client, const RoleClock& clock)
{
    // Works once per client, because Has also finds an answer from an earlier round and would then
    // return at once.
    client.Call("__RPCRequestViewIDBatch", BitStream());
    return client.Await([&] { return client.Has("__RPCReceiveViewIDBatch"); }, clock);
}

// An engine server with a scene view that moves every frame; with a facilitator port it registers
// there (for punch-throughs) and says so once the facilitator took it.
void ServeAMovingView(NetworkManager& manager, Report& report, int32_t synchronisation, uint16_t facilitator)
{
    const RoleClock clock;
    GameObject* mover = MakeMover(synchronisation);
    const uint16_t port = manager.InitializeServer(4, 0, true);
    if (port == 0)
        return;
    mover->QueryComponent<NetworkView>()->SetViewID(NetworkViewID::Scene(0, 1));
    manager.SetSendRate(100.0f);
    // Returning early writes no "ready" line, so the starting test sees the failure as AwaitReport
    // running into its guard.
    if (facilitator != 0 && !manager.RegisterWithFacilitator("127.0.0.1", facilitator))
        return;
    bool ready = false;
    float x = 0.0f;
    while (clock.Running())
    {
        manager.NetworkUpdate();
        // Without a facilitator the first pass reports ready. With one, the link to it must be up,
        // since a client asking for a punch-through before that would name a server the
        // facilitator does not know.
        if (!ready && (facilitator == 0 || manager.GetPeer().IsConnected(Loopback(facilitator))))
        {
            // One value with two numbers, the guid and then the port, which the starting tests
            // take apart with a string stream.
            report.Line("ready", std::to_string(manager.GetPeer().GetGuid().g) + " " + std::to_string(port));
            ready = true;
        }
        // x rises by 1 each pass and never falls, so a receiver can tell an old state from its
        // value alone. Ninety seconds at 2 ms a pass is at most about 45000 steps, which a float
        // holds exactly.
        x += 1.0f;
        mover->GetTransform()->SetLocalPosition(Vector3f(x, 0.0f, 0.0f));
        NetKit::SleepMS(2);
    }
}

// Forged punch datagrams, from 127.0.0.3, at a peer: the old twelve-byte form and the nonce form
// with a nonce of its own, both ways round.
void ForgePunches(Report& report, uint16_t port)
{
    const RoleClock clock;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{}, to{};
    // The port in `from` stays 0, so the system picks a free one and getsockname then writes it
    // back into `from` for the report.
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(port);
    socklen_t length = sizeof(from);
    if (fd < 0 || bind(fd, (sockaddr*)&from, sizeof(from)) != 0 ||
        getsockname(fd, (sockaddr*)&from, &length) != 0)
        return;
    bool ready = false;
    while (clock.Running())
    {
        uint8_t legacy[12] = {'V', 'X', 'P', 'U', 1};
        // Eight header bytes and then the nonce. Both arrays are built anew each pass, so the
        // fifth byte is 1 again and the nonce differs every time.
        uint8_t forged[8 + NetKit::kNatNonceSize] = {'V', 'X', 'P', 'U', 1};
        NetKit::GetRandomBytes(forged + 8, NetKit::kNatNonceSize);
        sendto(fd, legacy, sizeof(legacy), 0, (sockaddr*)&to, sizeof(to));
        sendto(fd, forged, sizeof(forged), 0, (sockaddr*)&to, sizeof(to));
        // The fifth byte tells the two directions apart. Changing it from 1 to 0 sends the other
        // direction with the same nonce.
        forged[4] = 0;
        sendto(fd, forged, sizeof(forged), 0, (sockaddr*)&to, sizeof(to));
        // Reported after the first three datagrams have gone out, so a test that has seen "ready"
        // knows some were already sent. The port is converted to host order, which Loopback
        // expects.
        if (!ready)
        {
            report.Line("ready", std::to_string(ntohs(from.sin_port)));
            ready = true;
        }
        NetKit::SleepMS(1);
    }
    close(fd);
}

// Bare ENet connects from 127.0.0.2 that never answer the kit's challenge, as fast as four hosts
// of 64 links each can start them.
void FloodConnects(Report& report, uint16_t port)
{
    const RoleClock clock;
    // The port stays 0, so each of the four hosts gets one of its own while sharing the address
    // 127.0.0.2.
    ENetAddress bindTo{}, target{};
    enet_address_set_host_ip(&bindTo, "127.0.0.2");
    enet_address_set_host_ip(&target, "127.0.0.1");
    target.port = port;
    std::vector<ENetHost*> hosts;
    for (int i = 0; i < 4; ++i)
        if (ENetHost* host = enet_host_create(&bindTo, 64, 2, 0, 0))
            hosts.push_back(host);
    unsigned long attempts = 0, linked = 0, reported = 0;
    while (clock.Running() && !hosts.empty())
    {
        for (ENetHost* host : hosts)
        {
            // enet_host_connect returns null when the host has no free slot, which ends this loop.
            // At most 4 * 64 = 256 attempts are open at once, and later passes refill the slots
            // that have lapsed.
            while (ENetPeer* peer = enet_host_connect(host, &target, 2, 0))
            {
                // Gives up on an unanswered link after 200 to 400 ms instead of ENet's much longer
                // default, so slots come free quickly and the flood keeps going.
                enet_peer_timeout(peer, 0, 200, 400);
                ++attempts;
            }
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0)
            {
                // Counts links made at ENet's level, which comes before the kit's own challenge.
                // Received packets are destroyed unread, so that challenge stays unanswered.
                linked += event.type == ENET_EVENT_TYPE_CONNECT ? 1 : 0;
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
            }
        }
        // Writes at steps of at least 100 and not on each pass. If the first pass starts 256
        // attempts, 256 is reported, and the next report comes at 356 or later.
        if (attempts >= reported + 100)
        {
            report.Line("attempts", std::to_string(attempts));
            report.Line("linked", std::to_string(linked));
            reported = attempts;
        }
        NetKit::SleepMS(1);
    }
    for (ENetHost* host : hosts)
        enet_host_destroy(host);
}

// A player that buffers 20,000 calls of a kilobyte on a view that does not exist and some hundreds
// on one that does, and a peer that never became a player buffering calls too.
void FloodBufferedCalls(Report& report, uint16_t port)
{
    const RoleClock clock;
    RawClient player, stranger;
    // The conditions run left to right: both peers start, then the player waits for its
    // initialisation and the stranger just for its acceptance. If one fails, no "done" is written.
    if (!player.Start(port, true) || !stranger.Start(port, false) ||
        !player.Await([&] { return player.initialised; }, clock) ||
        !stranger.Await([&] { return stranger.accepted; }, clock))
        return;
    const BitStream missing = ChatCall(NetworkViewID::Allocated(4000));
    const BitStream existing = ChatCall(NetworkViewID::Scene(0, 1));
    for (int i = 0; i < kStrangerCalls; ++i)
        stranger.Call("Chat", existing);
    // Its initialisation comes after its calls on the same channel: the answer says they were handled.
    stranger.AskForInit();
    // The 20000 calls on the missing view come first and the 300 on the existing one after them,
    // so the valid calls have to get through behind the refused ones.
    for (int i = 0; i < kMissingViewCalls + kExistingViewCalls && clock.Running(); ++i)
    {
        player.Call("Chat", i < kMissingViewCalls ? missing : existing);
        // Takes in what has arrived for both peers every 100 calls, 203 times in all, so neither
        // connection goes unattended during the long send.
        if (i % 100 == 0)
        {
            player.Poll();
            stranger.Poll();
        }
    }
    // "done" needs both answers, because the two peers have separate connections and the order on
    // one says nothing about the other.
    if (AwaitServerCaughtUp(player, clock) && stranger.Await([&] { return stranger.initialised; }, clock))
        report.Line("done", "1");
    // Stays connected after reporting: a player that leaves is dropped from the server's list, and
    // the starting test still looks it up there.
    while (clock.Running())
    {
        player.Poll();
        stranger.Poll();
        NetKit::SleepMS(2);
    }
}

// A player that instantiates with no view IDs, with its own IDs twice, and with one ID named twice.
void InstantiateWithBadIDs(Report& report, uint16_t port)
{
    const RoleClock clock;
    RawClient player;
    if (!player.Start(port, true) || !player.Await([&] { return player.initialised; }, clock))
        return;
    uint32_t batchSize = 0;
    // IDs are numbered from 1, so batch 0 starts at 1 and, with 50 to a batch, batch 2 starts at
    // 101. All three IDs lie in the player's own batch and cannot be refused as another's.
    const uint32_t first = player.FirstBatch(batchSize) * batchSize + 1;
    const NetworkViewID a = NetworkViewID::Allocated(first), b = NetworkViewID::Allocated(first + 1),
                        c = NetworkViewID::Allocated(first + 2);
    // The order matters. No IDs fails against the prefab's two views, {a, b} is the one good call,
    // its repeat then finds both in use, and {c, c} uses a fresh ID so that the duplicate itself
    // is the reason.
    player.Call("__RPCNetworkInstantiate", InstantiateCall({}));
    player.Call("__RPCNetworkInstantiate", InstantiateCall({a, b}));
    player.Call("__RPCNetworkInstantiate", InstantiateCall({a, b}));
    player.Call("__RPCNetworkInstantiate", InstantiateCall({c, c}));
    if (AwaitServerCaughtUp(player, clock))
        report.Line("done", "1");
    while (clock.Running())
    {
        player.Poll();
        NetKit::SleepMS(2);
    }
}

// ---- The tests ----

TEST_F(NetworkFixture, RunsTheRoleOfAnotherProcess)
{
    const char* role = getenv(kRoleVariable);
    const char* reportPath = getenv(kReportVariable);
    // In an ordinary run the variables are not set and the test is skipped. They are set by
    // StartRole alone.
    if (role == nullptr || reportPath == nullptr)
        GTEST_SKIP() << "only the other process of a process test plays a role";
    std::istringstream arguments(getenv(kArgumentsVariable) != nullptr ? getenv(kArgumentsVariable) : "");
    unsigned port = 0;
    // Missing or unreadable arguments leave the port at 0. Its meaning depends on the role: for
    // "nat-server" it is the facilitator's port, for the hostile roles that of the server or
    // client to aim at.
    arguments >> port;
    Report report(reportPath);
    const std::string name = role;
    // A name that matches no branch ends the test without a report, and the starting test then
    // waits until its guard passes.
    if (name == "nat-server")
        ServeAMovingView(*manager, report, kNetworkSyncReliableDeltaCompressed, (uint16_t)port);
    else if (name == "unreliable-server")
        ServeAMovingView(*manager, report, kNetworkSyncUnreliable, 0);
    else if (name == "forged-punches")
        ForgePunches(report, (uint16_t)port);
    else if (name == "connect-flood")
        FloodConnects(report, (uint16_t)port);
    else if (name == "buffered-call-flood")
        FloodBufferedCalls(report, (uint16_t)port);
    else if (name == "bad-instantiates")
        InstantiateWithBadIDs(report, (uint16_t)port);
}

TEST_F(NetworkFixture, AForgedPunchFromAnotherProcessCatchesNeitherAWaitingNorAConnectedClient)
{
    TempFolder temp;
    // Declared after `temp`, so they are destroyed before it: the processes have stopped writing
    // by the time the folder goes.
    Child master, server, hostile;
    uint16_t facilitator = 0;
    ASSERT_TRUE(StartMasterServer(master, temp.Join("master.port"), facilitator));
    const std::string serverReport = temp.Join("server"), hostileReport = temp.Join("hostile");
    ASSERT_TRUE(StartRole(server, "nat-server", std::to_string(facilitator), serverReport));
    ASSERT_TRUE(AwaitReport(serverReport, "ready"));
    std::istringstream ready(ReportValue(serverReport, "ready"));
    NetKit::Guid serverGuid;
    unsigned serverPort = 0;
    ready >> serverGuid.g >> serverPort;

    GameObject* mover = MakeMover(kNetworkSyncReliableDeltaCompressed);
    manager->SetDebugLevel(1);
    LogCapture log;
    ASSERT_EQ(manager->ConnectWithNat("127.0.0.1", facilitator, serverGuid, ""), 0);
    mover->QueryComponent<NetworkView>()->SetViewID(NetworkViewID::Scene(0, 1));
    // The stranger punches before this client has run a frame: its first datagrams are handled
    // while the client waits for the facilitator's answer.
    ASSERT_TRUE(
        StartRole(hostile, "forged-punches", std::to_string(manager->GetExternalPort()), hostileReport));
    // No frame runs during this wait, so the forged datagrams are already on their way when the
    // client handles its first one.
    ASSERT_TRUE(AwaitReport(hostileReport, "ready"));
    const SystemAddress stranger = Loopback((uint16_t)ReportNumber(hostileReport, "ready"), "127.0.0.3");
    bool strangerWasServer = false;
    auto x = [&] { return mover->GetTransform()->GetLocalPosition().x; };
    ASSERT_TRUE(Pump(
        [&]
        {
            // Sampled on each check and kept with |=, so even a brief switch to the stranger is
            // remembered after the address has changed back.
            strangerWasServer |= manager->GetServerAddress() == stranger;
            // x above 0 shows that state from the real server is being applied, which is more than
            // being initialised.
            return manager->IsClient() && x() > 0.0f;
        },
        20000))
        << log.Text();
    EXPECT_FALSE(strangerWasServer);
    EXPECT_EQ(manager->GetServerAddress(), Loopback((uint16_t)serverPort));
    // Refused while it waited, before the real punch took it to its server.
    size_t refused = SIZE_MAX, joined = SIZE_MAX;
    // Notes the first index of each of the two messages, with SIZE_MAX for not found. Comparing
    // the indexes then proves the order of events, because lines are stored as they were logged.
    for (size_t i = 0; i < log.Lines().size(); ++i)
    {
        if (refused == SIZE_MAX &&
            log.Lines()[i].text.find("which no facilitator named") != std::string::npos)
            refused = i;
        if (joined == SIZE_MAX &&
            log.Lines()[i].text.find("Successfully performed NAT punchthrough") != std::string::npos)
            joined = i;
    }
    ASSERT_NE(refused, SIZE_MAX) << log.Text();
    ASSERT_NE(joined, SIZE_MAX) << log.Text();
    EXPECT_LT(refused, joined);

    // Connected: the forged punches go on, the server's updates keep arriving, nothing moves it.
    const uint64_t quiet = manager->GetQuietRefusalCount();
    const float before = x();
    ASSERT_TRUE(Pump(
        [&]
        {
            strangerWasServer |= manager->GetServerAddress() == stranger;
            // Both must hold together: over 100 further refusals and more than 10 units of
            // movement since the snapshots, so the updates got through while the forged punches
            // were arriving.
            return manager->GetQuietRefusalCount() > quiet + 100 && x() > before + 10.0f;
        },
        20000));
    EXPECT_FALSE(strangerWasServer);
    EXPECT_TRUE(manager->IsClient());
    EXPECT_EQ(manager->GetServerAddress(), Loopback((uint16_t)serverPort));
    EXPECT_EQ(CountLines(log, "NAT punch from 127.0.0.3"), 1)
        << "one line for the stranger, not one a datagram";
}

TEST_F(NetworkFixture, ARealClientConnectsWhileAnotherProcessFloodsBareConnectsFromOneAddress)
{
    TempFolder temp;
    Child hostile;
    const std::string report = temp.Join("hostile");
    const uint16_t port = manager->InitializeServer(4, 0, true);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(StartRole(hostile, "connect-flood", std::to_string(port), report));
    // The highest number seen at any check. Each pump below calls `watch`, so a peak between two
    // waits is not lost to a single reading at the end.
    size_t mostUnproved = 0;
    auto watch = [&]
    { mostUnproved = std::max<size_t>(mostUnproved, manager->GetPeer().NumberOfUnprovedLinks()); };
    // In full flow: hundreds of connects started, and the server has taken as many as it takes.
    ASSERT_TRUE(Pump(
        [&]
        {
            watch();
            // The flood's hosts can hold 256 attempts at once, so 1000 means that slots have been
            // refilled several times. A link count above 0 shows that the server is answering
            // them.
            return ReportNumber(report, "attempts") >= 1000 && ReportNumber(report, "linked") > 0;
        },
        30000));
    // Taken before the real client starts. A higher count later proves that the flood did not stop
    // while that client was connecting.
    const unsigned long attemptsBefore = ReportNumber(report, "attempts");
    const uint64_t start = NetKit::GetTimeMS();
    ASSERT_TRUE(raw.Startup(1, 0, true).ok);
    ASSERT_TRUE(raw.Connect("127.0.0.1", port, nullptr, 0));
    ASSERT_TRUE(Pump(
        [&]
        {
            watch();
            return !received.empty();
        },
        10000));
    const uint64_t took = NetKit::GetTimeMS() - start;
    // The first packet is either the acceptance or the reason for a refusal, so its id is printed
    // when the check fails.
    ASSERT_EQ(received.back()->data[0], NetKit::ID_CONNECTION_REQUEST_ACCEPTED)
        << (int)received.back()->data[0];
    EXPECT_NE(RequestInit(Loopback(port)), nullptr);
    EXPECT_EQ(manager->GetPlayers().size(), 1u);
    // The flood went on all the while, and one address never held more than its share.
    EXPECT_TRUE(Pump(
        [&]
        {
            watch();
            return ReportNumber(report, "attempts") > attemptsBefore;
        },
        10000));
    // The flood comes from one address and may hold that address's full share. The extra 1 allows
    // for the real client, which is unproved for a moment itself and connects from another
    // address.
    EXPECT_LE(mostUnproved, NetKit::Peer::kMaxHalfOpenPerAddress + 1);
    RecordProperty("connect_ms_during_flood", (int)took);
    printf("a real client connected %llu ms after it started, during a flood of %lu connects\n",
           (unsigned long long)took, ReportNumber(report, "attempts"));
}

TEST_F(NetworkFixture, BufferedCallsFromAnotherProcessAreBoundedAndALaterPlayerGetsItsStateAtOnce)
{
    TempFolder temp;
    Child hostile;
    const std::string report = temp.Join("hostile");
    GameObject* mover = MakeMover(kNetworkSyncReliableDeltaCompressed);
    manager->RegisterScriptRPC("Chat");
    const uint16_t port = manager->InitializeServer(8, 0, true);
    ASSERT_NE(port, 0);
    mover->QueryComponent<NetworkView>()->SetViewID(NetworkViewID::Scene(0, 1));
    LogCapture log;
    ASSERT_TRUE(StartRole(hostile, "buffered-call-flood", std::to_string(port), report));
    // Pump and not AwaitReport: the server is the manager in this process, and it has to run
    // frames for the flood to be handled at all.
    ASSERT_TRUE(Pump([&] { return !ReportValue(report, "done").empty(); }, 120000));

    // Only calls on the view that exists, from the player, within its share.
    EXPECT_GT(manager->GetRPCBuffer().size(), 0u);
    EXPECT_LE(manager->GetRPCBuffer().size(), NetworkManager::kMaxBufferedCallsPerPlayer);
    EXPECT_LE(manager->GetRPCBufferBytes(), NetworkManager::kMaxBufferedBytesPerPlayer);
    // By now the stranger is a player too, but it asked for that after its calls, when the
    // flooding player had long been initialised. The first entry is therefore the flooding player.
    const int32_t player = manager->GetPlayers().front().playerIndex;
    size_t strays = 0;
    for (const RPCBufferEntry& entry : manager->GetRPCBuffer())
        strays += entry.viewID != NetworkViewID::Scene(0, 1) || entry.playerID != player ? 1 : 0;
    EXPECT_EQ(strays, 0u) << "calls on the missing view or from the peer that was not a player";
    // One line a sender and refusal, not one a call.
    EXPECT_EQ(CountLines(log, "names view 'AllocatedID: 4000'"), 1) << log.Text().substr(0, 2000);
    EXPECT_EQ(CountLines(log, "Buffered call 'Chat' from player"), 1);
    EXPECT_EQ(CountLines(log, "which is not a player, was refused"), 1);
    // Of the 20000 calls on the missing view one is logged and the other 19999 are only counted.
    // Refusals for other reasons can add to that.
    EXPECT_GE(manager->GetQuietRefusalCount(), (uint64_t)kMissingViewCalls - 1);

    // A later player: the buffer's replay, then the view's state.
    ASSERT_TRUE(raw.Startup(1, 0, true).ok);
    ASSERT_TRUE(raw.Connect("127.0.0.1", port, nullptr, 0));
    ASSERT_TRUE(Pump([&] { return LastWithID(NetKit::ID_CONNECTION_REQUEST_ACCEPTED) != nullptr; }));
    ASSERT_NE(RequestInit(Loopback(port)), nullptr);
    int callsBefore = 0;
    ASSERT_TRUE(Pump(
        [&]
        {
            // Each check scans `received` from the start, so the count starts over. The scan stops
            // at the view's first state packet, leaving the number of calls that arrived ahead of
            // it.
            callsBefore = 0;
            for (Packet* p : received)
            {
                if (IsStateFor(*p, NetworkViewID::Scene(0, 1)))
                    return true;
                callsBefore += Names(*p, "Chat") ? 1 : 0;
            }
            return false;
        },
        20000));
    // Equal to the buffer's size, so the complete replay came before the state and none of it
    // after.
    EXPECT_EQ(callsBefore, (int)manager->GetRPCBuffer().size());
}

TEST_F(NetworkFixture, InstantiatesFromAnotherProcessWithNoOrDuplicateViewIDsAreRefused)
{
    // A prefab with two views; the raw peer is another player, who sees what is relayed.
    GameObject* prefab = CreateGameObjectWithComponents("Prefab", "Transform", "NetworkView", nullptr);
    GameObject* child = CreateGameObjectWithComponents("Child", "Transform", "NetworkView", nullptr);
    // The hierarchy is linked by hand in both directions, parent to child and child to parent.
    // With one half missing, a walk down from the prefab would not find the second view.
    child->GetTransform()->SetParentInternal(prefab->GetTransform());
    prefab->GetTransform()->GetChildrenInternal().push_back(child->GetTransform());
    manager->AddPrefab(kPrefabGUID, prefab);
    const SystemAddress server = StartServerAndConnectRaw();
    ASSERT_NE(RequestInit(server), nullptr);
    TempFolder temp;
    Child hostile;
    const std::string report = temp.Join("hostile");
    LogCapture log;
    ASSERT_TRUE(StartRole(hostile, "bad-instantiates", std::to_string(server.port), report));
    ASSERT_TRUE(Pump([&] { return !ReportValue(report, "done").empty(); }, 30000));
    // "done" says that the server handled the calls, not that the relayed ones have reached the
    // raw peer, so a little more time is given before counting them.
    Settle();

    EXPECT_TRUE(log.Contains("received non-matching number of view id's as contained in prefab"))
        << log.Text();
    EXPECT_TRUE(log.Contains("is already in use, was refused")) << log.Text();
    EXPECT_TRUE(log.Contains("is named twice, was refused")) << log.Text();
    // Four calls were sent and one was good. One clone, one buffered call and one relayed packet
    // show that the refused calls left nothing in any of the three places.
    int clones = 0;
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(ClassID::GameObject, objects, true);
    for (Object* object : objects)
        clones += std::strcmp(static_cast<GameObject*>(object)->GetName(), "Prefab(Clone)") == 0 ? 1 : 0;
    EXPECT_EQ(clones, 1);
    int buffered = 0;
    for (const RPCBufferEntry& entry : manager->GetRPCBuffer())
        buffered += entry.name == "__RPCNetworkInstantiate" ? 1 : 0;
    EXPECT_EQ(buffered, 1);
    int relayed = 0;
    for (Packet* p : received)
        relayed += Names(*p, "__RPCNetworkInstantiate") ? 1 : 0;
    EXPECT_EQ(relayed, 1);
    // Every view ID in use names one view.
    std::set<std::string> ids;
    for (NetworkView* view : manager->GetAllSources())
    {
        // Views without an ID, such as those of the prefab itself, all hold zero and would count
        // as duplicates of one another.
        if (!view->GetViewID().IsZero())
        {
            // insert reports false in `second` when the ID is already in the set, so a second view
            // with the same ID fails here and is named.
            EXPECT_TRUE(ids.insert(view->GetViewID().ToString()).second) << view->GetViewID().ToString();
        }
    }
}

TEST_F(NetworkFixture, UnreliableStateFromAServerInAnotherProcessKeepsItsOrder)
{
    TempFolder temp;
    Child server;
    const std::string report = temp.Join("server");
    ASSERT_TRUE(StartRole(server, "unreliable-server", "0", report));
    ASSERT_TRUE(AwaitReport(report, "ready"));
    std::istringstream ready(ReportValue(report, "ready"));
    uint64_t guid = 0;
    unsigned port = 0;
    ready >> guid >> port;
    GameObject* mover = MakeMover(kNetworkSyncUnreliable);
    ASSERT_EQ(manager->Connect("127.0.0.1", (uint16_t)port, ""), 0);
    mover->QueryComponent<NetworkView>()->SetViewID(NetworkViewID::Scene(0, 1));
    std::vector<float> seen;
    ASSERT_TRUE(Pump(
        [&]
        {
            const float x = mover->GetTransform()->GetLocalPosition().x;
            // Skips the starting position and frames in which nothing new arrived, but records a
            // step backwards, since that differs from the last value too.
            if (x != 0.0f && (seen.empty() || x != seen.back()))
                seen.push_back(x);
            return seen.size() >= 30;
        },
        20000));
    // The server only ever raises x, so a lower value after a higher one would mean that a late
    // packet was applied over a newer state.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // The server moves x alone, so the other fields of each state must arrive with their initial
    // values.
    EXPECT_EQ(mover->GetTransform()->GetLocalPosition().y, 0.0f);
    EXPECT_EQ(mover->GetTransform()->GetLocalScale().x, 1.0f);
}
} // namespace NetworkProcessTests
