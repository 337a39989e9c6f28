/*
 * Tests host registration and host list queries against a master server played by a raw peer. The
 * fixture points a real master-server interface at that peer; tests pump the network until a
 * packet or event arrives, then send hand-built replies back to the address the packet came from.
 * Time comes from a clock the tests move themselves, so the registration and update intervals pass
 * without waiting. Received packets and logged events pile up during a test, which is why counts
 * are cumulative and the log is cleared before a second event is awaited. The last test uses a
 * separate master server process instead.
 */
#include "Runtime/Network/Tests/NetworkTestFixture.h"

#include "Platform/NetKit/Database.h"

using NetKit::BitStream;
using NetKit::SystemAddress;
using NetKit::Database::Cell;
using NetworkTests::Find;
using NetworkTests::Log;
using NetworkTests::NetworkFixture;

namespace
{
// Shared by the whole file and set back to 1000 in SetUp, so one test's time steps do not reach
// the next.
double gMasterNow = 1000.0;
double MasterClock()
{
    return gMasterNow;
}

// The raw peer plays the master server; a master-server interface sits in its slot.
class MasterServerFixture : public NetworkFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the raw peer and the manager used below belong to it.
        NetworkFixture::SetUp();
        gMasterNow = 1000.0;
        NetworkManager::SetClock(&MasterClock);
        master = static_cast<MasterServerInterface*>(Object::AllocateAndRegisterInstanceID(
            VexelNew<MasterServerInterface>(kMemBaseObject, kMemBaseObject)));
        SetManagerInContext(kManagerMasterServerInterface, master);
        // Started on port 0, so the port actually in use is taken from the result and handed to
        // the interface.
        const NetKit::StartupResult started = raw.Startup(8, 0, true);
        ASSERT_TRUE(started.ok);
        masterPort = started.port;
        master->SetMasterServerAddress("127.0.0.1", masterPort);
    }
    void TearDown() override
    {
        // Removes the fake clock so that later fixtures do not run on a time that stands still.
        NetworkManager::SetClock(nullptr);
        NetworkFixture::TearDown();
    }

    int CountWithID(uint8_t id) const
    {
        // Counts everything received so far in the test: after a first registration, an update
        // shows as 2, not 1. The length check keeps an empty packet from being read.
        int count = 0;
        for (NetKit::Packet* p : received)
            count += p->length > 0 && p->data[0] == id ? 1 : 0;
        return count;
    }

    // Registers a running server and answers with identifier 7.
    NetKit::Database::UpdateRowRequest Register(const char* name)
    {
        // The server has to run first, as registering without one ends in event 2 and sends no
        // row.
        EXPECT_NE(manager->InitializeServer(4, 0, true), 0);
        master->RegisterHost("shooter", name, "a comment");
        EXPECT_TRUE(Pump([&] { return CountWithID(NetKit::Database::ID_DATABASE_UPDATE_ROW) == 1; }));
        NetKit::Packet* row = LastWithID(NetKit::Database::ID_DATABASE_UPDATE_ROW);
        NetKit::Database::UpdateRowRequest request;
        // The EXPECT above does not stop the function, so a missing packet must be handled before
        // it is read.
        if (row == nullptr)
            return request;
        BitStream in(row->data, row->length);
        // The first byte is the message ID, which the row reader does not expect.
        in.IgnoreBytes(1);
        EXPECT_TRUE(NetKit::Database::ReadUpdateRow(in, request));
        // The address the row came from is where the tests send their master server messages.
        hostAddress = row->systemAddress;
        BitStream reply;
        // The identifier message is one byte of ID and a 32-bit number. Waiting for the event
        // below ensures that the interface has taken the 7 before a test goes on.
        reply.Write((uint8_t)200);
        reply.Write((uint32_t)7);
        SendRaw(reply, hostAddress);
        EXPECT_TRUE(Pump([] { return Find("OnMasterServerEvent") != nullptr; }));
        return request;
    }

    static NetKit::Database::Row HostRow(const char* name, double port, const std::string& ips)
    {
        // The cells are found by position, so their order matters. Counting from 0, cell 5 is the
        // name, 6 the connected players, 7 the player limit, 8 the password flag, 9 the addresses,
        // 10 the port, 11 the comment and 12 the GUID.
        NetKit::Database::Row row = {Cell::Numeric(1),    Cell::Text("127.0.0.1:1"),
                                     Cell::Numeric(0),    Cell(),
                                     Cell::Numeric(0),    Cell::Text(name),
                                     Cell::Numeric(2),    Cell::Numeric(5),
                                     Cell::Numeric(1),    Cell::Text(ips, Cell::kBinary),
                                     Cell::Numeric(port), Cell::Text("hello"),
                                     Cell::Text("12345")};
        return row;
    }

    MasterServerInterface* master = nullptr;
    uint16_t masterPort = 0;
    SystemAddress hostAddress;
};

std::string PaddedIP(const char* ip)
{
    std::string cell(16, '\0');
    std::memcpy(cell.data(), ip, strlen(ip));
    return cell;
}
} // namespace

TEST_F(MasterServerFixture, RegistrationGivesEvent3AndTheHostRow)
{
    const NetKit::Database::UpdateRowRequest row = Register("Game one");
    EXPECT_EQ(Find("OnMasterServerEvent")->value, 3);
    EXPECT_EQ(master->GetHostIdentifier(), 7);
    EXPECT_TRUE(master->IsRegistered());
    EXPECT_EQ(row.table, "shooter");
    // The first row carries no ID because the master server has not given one yet; later updates
    // carry the 7.
    EXPECT_FALSE(row.hasRowID);
    // An ASSERT, since the lines below index the cells.
    ASSERT_EQ(row.cells.size(), 8u);
    EXPECT_EQ(row.cells[0].column, "NAT");
    EXPECT_EQ(row.cells[1].cell.bytes, "Game one");
    EXPECT_EQ(row.cells[2].cell.number, 1.0); // no players and the host itself
    EXPECT_EQ(row.cells[3].cell.number, 5.0); // four connections and the host
    EXPECT_EQ(row.cells[5].cell.type, Cell::kBinary);
    EXPECT_EQ(row.cells[6].cell.number, (double)manager->GetExternalPort());
    EXPECT_EQ(row.cells[7].cell.bytes, "a comment");
}

TEST_F(MasterServerFixture, RegistrationEdgeCases)
{
    Register("Game one");
    // A second registration within two seconds is ignored.
    gMasterNow += 1.0;
    master->RegisterHost("shooter", "Game two", "");
    // Nothing is expected to arrive, so there is no condition to pump for; the network just gets
    // time to deliver a wrong packet.
    Settle();
    EXPECT_EQ(CountWithID(NetKit::Database::ID_DATABASE_UPDATE_ROW), 1);
    // The row did not change: the interval passes without an update.
    gMasterNow += 11.0;
    Settle();
    EXPECT_EQ(CountWithID(NetKit::Database::ID_DATABASE_UPDATE_ROW), 1);
    // Refusals before anything is sent.
    struct Case
    {
        const char* type;
        const char* name;
        int32_t event;
    };
    // An empty game type gives event 0 and an empty game name gives event 1.
    for (Case c : {Case{"", "x", 0}, Case{"shooter", "", 1}})
    {
        // Without this, Find could return the event of the registration or of the previous case.
        Log().clear();
        // Three seconds get past the two-second limit, so the refusal comes from the empty field
        // and not from the timing.
        gMasterNow += 3.0;
        master->RegisterHost(c.type, c.name, "");
        ASSERT_NE(Find("OnMasterServerEvent"), nullptr) << c.event;
        EXPECT_EQ(Find("OnMasterServerEvent")->value, c.event);
    }
}

TEST_F(MasterServerFixture, NoServerRunningGivesEvent2)
{
    master->RegisterHost("shooter", "Game", "");
    // No pump is needed: the refusal is logged during the call itself.
    ASSERT_NE(Find("OnMasterServerEvent"), nullptr);
    EXPECT_EQ(Find("OnMasterServerEvent")->value, 2);
}

TEST_F(MasterServerFixture, AOneCharacterNameIsRegisteredButNeverUpdated)
{
    Register("G");
    EXPECT_EQ(master->GetHostIdentifier(), 7);
    // Well past the 11 seconds after which a changed row with a longer name is resent.
    gMasterNow += 30.0;
    // A player joining would change the row; the one-character name keeps it from being resent.
    manager->SetMaxConnections(9);
    Settle();
    EXPECT_EQ(CountWithID(NetKit::Database::ID_DATABASE_UPDATE_ROW), 1);
}

TEST_F(MasterServerFixture, AChangedRowIsUpdatedWithItsIdentifier)
{
    Register("Game one");
    // The row holds the player limit, so a new connection count makes it differ from the one sent.
    manager->SetMaxConnections(9);
    gMasterNow += 11.0;
    // The count is 2 because the packet of the first registration is still among those received.
    ASSERT_TRUE(Pump([&] { return CountWithID(NetKit::Database::ID_DATABASE_UPDATE_ROW) == 2; }));
    NetKit::Packet* row = LastWithID(NetKit::Database::ID_DATABASE_UPDATE_ROW);
    BitStream in(row->data, row->length);
    in.IgnoreBytes(1);
    NetKit::Database::UpdateRowRequest request;
    ASSERT_TRUE(NetKit::Database::ReadUpdateRow(in, request));
    EXPECT_TRUE(request.hasRowID);
    // The 7 from the reply comes back as the row ID, which ties the update to the existing row.
    EXPECT_EQ(request.rowID, 7u);
}

TEST_F(MasterServerFixture, HostListRowsAreCheckedAndEvent4Follows)
{
    master->QueryHostList("shooter");
    ASSERT_TRUE(Pump([&] { return LastWithID(NetKit::Database::ID_DATABASE_QUERY_TABLE) != nullptr; }));
    NetKit::Packet* query = LastWithID(NetKit::Database::ID_DATABASE_QUERY_TABLE);
    // The reply has to go to the interface that asked, and its address is only known from the
    // query.
    const SystemAddress client = query->systemAddress;
    NetKit::Database::Table table;
    // Four rows go in and three come out: the one with port 0 is dropped, while the one with a
    // 20-byte address cell stays without addresses, as 20 is not a multiple of 16.
    table.push_back(HostRow("Good", 2345, PaddedIP("10.0.0.2") + PaddedIP("10.0.0.3")));
    table.push_back(HostRow("No port", 0, PaddedIP("10.0.0.4")));
    table.push_back(HostRow("Twenty", 3456, std::string(20, 'a')));
    // An address cell without a NUL ends at its sixteenth byte.
    table.push_back(HostRow("Full", 4567, std::string("1234567890123456")));
    BitStream reply;
    reply.Write((uint8_t)NetKit::Database::ID_DATABASE_QUERY_REPLY);
    NetKit::Database::WriteTable(reply, table);
    // Capturing must begin before the reply is sent, or its messages could be missed.
    LogCapture log;
    SendRaw(reply, client);
    ASSERT_TRUE(Pump([] { return Find("OnMasterServerEvent") != nullptr; }));
    EXPECT_EQ(Find("OnMasterServerEvent")->value, 4);
    EXPECT_TRUE(log.Contains("Received malformed data in the host list from the master server"));
    EXPECT_TRUE(log.Contains("Malformed data inside IP information packet. Size was 20.000000"));
    const std::vector<HostData>& hosts = master->GetHostList();
    // Checked with ASSERT because the entries are indexed below.
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[0].gameName, "Good");
    EXPECT_EQ(hosts[0].ip, (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(hosts[0].port, 2345);
    EXPECT_EQ(hosts[0].connectedPlayers, 2);
    EXPECT_EQ(hosts[0].playerLimit, 5);
    EXPECT_TRUE(hosts[0].passwordProtected);
    EXPECT_EQ(hosts[0].comment, "hello");
    EXPECT_EQ(hosts[0].guid, "12345");
    // No cell of the row says "shooter"; the type comes from the query.
    EXPECT_EQ(hosts[0].gameType, "shooter");
    EXPECT_EQ(hosts[1].gameName, "Twenty");
    EXPECT_TRUE(hosts[1].ip.empty());
    EXPECT_EQ(hosts[2].ip, (std::vector<std::string>{"1234567890123456"}));
}

TEST_F(MasterServerFixture, MasterServerMessagesAndBadTables)
{
    // Gives the interface an identifier and a running server, so each case can check that a bad
    // message disturbs neither.
    Register("Game one");
    struct Case
    {
        const char* what;
        BitStream packet;
        const char* expected; // empty: nothing is logged
    };
    std::vector<Case> cases;
    {
        BitStream s;
        s.Write((uint8_t)202);
        // A length of 0 is valid and must pass without a log line.
        s.Write((int32_t)0);
        cases.push_back({"202 of length 0", s, ""});
    }
    {
        BitStream s;
        s.Write((uint8_t)202);
        // The claimed length exceeds the ten bytes that follow, so the message is to be ignored
        // and not read past its end.
        s.Write((int32_t)1000);
        s.WriteBytes("0123456789", 10);
        cases.push_back({"202 claiming 1,000 bytes in 10", s, "claims 1000 bytes but holds 10; ignored"});
    }
    {
        BitStream s;
        s.Write((uint8_t)202);
        s.Write((int32_t)6);
        // Six bytes: h, i, newline, escape, [ and m. The two control bytes are expected in the log
        // as the visible text \x0A and \x1B.
        s.WriteBytes("hi\n\x1b[m", 6);
        cases.push_back({"202 with control bytes", s, "Message from master server: hi\\x0A\\x1B[m"});
    }
    {
        BitStream s;
        s.Write((uint8_t)78);
        // This is 2,147,483,647 rows with no data behind them, so the count has to be checked
        // against the packet before rows are read.
        s.Write((uint32_t)0x7FFFFFFF);
        cases.push_back({"a table claiming 2^31 rows", s, "the row count does not fit the packet"});
    }
    {
        BitStream s;
        s.Write((uint8_t)200);
        // Two bytes where the identifier needs four.
        s.Write((uint16_t)1);
        cases.push_back({"a truncated identifier", s, "Malformed identifier message"});
    }
    {
        BitStream s;
        s.Write((uint8_t)79);
        cases.push_back({"79", s, "Unkown game type"});
    }
    for (Case& c : cases)
    {
        // A fresh capture for each case, so a message from an earlier one cannot satisfy it.
        LogCapture log;
        SendRaw(c.packet, hostAddress);
        if (*c.expected != '\0')
        {
            Pump([&] { return log.Contains(c.expected); }, 2000);
            EXPECT_TRUE(log.Contains(c.expected)) << c.what << ": " << log.Text();
        }
        else
        {
            // Silence cannot be waited for, so the network is given time before the log is
            // checked.
            Settle();
            EXPECT_TRUE(log.Lines().empty()) << c.what << ": " << log.Text();
        }
        EXPECT_EQ(master->GetHostIdentifier(), 7) << c.what;
        EXPECT_TRUE(manager->IsServer()) << c.what;
    }
}

TEST_F(MasterServerFixture, ARedirectionMovesTheMasterServerAndTheFacilitator)
{
    Register("Game one");
    NetKit::Peer newMaster;
    const NetKit::StartupResult started = newMaster.Startup(4, 0, true);
    ASSERT_TRUE(started.ok);
    SystemAddress moved;
    moved.FromString("127.0.0.1");
    BitStream s;
    // Two address and port pairs follow the ID: first the new master server, then the facilitator.
    // Addresses are written with their bits inverted, so the bytes 127, 0, 0, 1 go out as 128,
    // 255, 255, 254.
    s.Write((uint8_t)201);
    s.Write(~moved.binaryAddress);
    s.Write(started.port);
    s.Write(~moved.binaryAddress);
    s.Write((uint16_t)50123);
    SendRaw(s, hostAddress);
    bool connected = false;
    Pump(
        [&]
        {
            // The second peer is not part of the fixture, so its packets are drained and released
            // here. The |= keeps an earlier connection from being forgotten when another packet
            // follows.
            while (NetKit::Packet* p = newMaster.Receive())
            {
                connected |= p->data[0] == NetKit::ID_NEW_INCOMING_CONNECTION;
                newMaster.DeallocatePacket(p);
            }
            return connected;
        });
    EXPECT_TRUE(connected);
    EXPECT_EQ(master->GetMasterServerAddress().port, started.port);
    EXPECT_EQ(manager->GetFacilitatorAddress().port, 50123);
}

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it passes the test's environment on to the spawned
// process.
extern char** environ;

TEST_F(NetworkFixture, AHostRegisteredWithTheMasterServerProcessIsListedByAQuery)
{
    // A host row without addresses is not listed, so the host needs an interface besides loopback.
    if (GetIPs().empty())
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    // The process ID in the name keeps test runs at the same time from sharing a file.
    const std::string portFile = "/tmp/vexel-masterserver-" + std::to_string(getpid()) + ".port";
    // A file left by an earlier process with the same ID would give a stale port.
    unlink(portFile.c_str());
    const char* const args[] = {VEXEL_TEST_MASTER_SERVER, portFile.c_str(), "30", nullptr};
    pid_t server = 0;
    ASSERT_EQ(posix_spawn(&server, VEXEL_TEST_MASTER_SERVER, nullptr, nullptr, const_cast<char* const*>(args),
                          environ),
              0);
    uint16_t port = 0;
    // Tries for about 5 seconds, 500 times 10 ms. The read fails while the file is absent or
    // empty, and the port stays 0.
    for (int i = 0; i < 500 && port == 0; ++i)
    {
        std::ifstream in(portFile);
        unsigned value = 0;
        if (in >> value)
            port = (uint16_t)value;
        else
            NetKit::SleepMS(10);
    }
    ASSERT_NE(port, 0);
    // This test runs on the plain network fixture, so it installs its own interface, and the real
    // clock applies.
    MasterServerInterface* master = static_cast<MasterServerInterface*>(Object::AllocateAndRegisterInstanceID(
        VexelNew<MasterServerInterface>(kMemBaseObject, kMemBaseObject)));
    SetManagerInContext(kManagerMasterServerInterface, master);
    master->SetMasterServerAddress("127.0.0.1", port);
    const uint16_t gamePort = manager->InitializeServer(4, 0, true);
    ASSERT_NE(gamePort, 0);
    master->RegisterHost("shooter", "Process game", "from a test");
    ASSERT_TRUE(Pump([] { return Find("OnMasterServerEvent") != nullptr; }));
    EXPECT_EQ(Find("OnMasterServerEvent")->value, 3);
    // Clears event 3, which would otherwise end the next wait before the host list arrives.
    Log().clear();
    master->QueryHostList("shooter");
    ASSERT_TRUE(Pump([] { return Find("OnMasterServerEvent") != nullptr; }));
    EXPECT_EQ(Find("OnMasterServerEvent")->value, 4);
    ASSERT_EQ(master->GetHostList().size(), 1u);
    const HostData& host = master->GetHostList()[0];
    EXPECT_EQ(host.gameName, "Process game");
    EXPECT_EQ(host.comment, "from a test");
    EXPECT_EQ(host.port, gamePort);
    // Four connections and the host itself.
    EXPECT_EQ(host.playerLimit, 5);
    EXPECT_EQ(host.guid, manager->GetPeer().GetGuid().ToString());
    kill(server, SIGTERM);
    int status = 0;
    // Collects the ended child, which would otherwise remain as a zombie until the test program
    // exits.
    waitpid(server, &status, 0);
    unlink(portFile.c_str());
}
