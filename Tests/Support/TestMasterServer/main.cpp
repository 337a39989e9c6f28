// A small master server for the tests, in a process of its own: it keeps the rows that hosts
// register (per table, in memory), answers row updates with the row's identifier and table queries
// with the rows, the four cells it adds in front and the host's GUID after them. It is also the
// facilitator: a punch request for a connected GUID is arranged with both sides (65, one fresh
// nonce), one for any other GUID is answered with 69. It listens on 127.0.0.1 on an ephemeral port,
// writes that port to the file named on its command line, and stops after the given number of
// seconds.
//   vexel-testmasterserver <port file> <seconds>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "Platform/NetKit/Database.h"
#include "Platform/NetKit/NetKit.h"

using namespace NetKit;

namespace
{
struct HostRow
{
    SystemAddress owner;
    Guid guid;
    std::vector<Database::Cell> cells; // the host's eight
};

void Reply(Peer& peer, const BitStream& stream, const SystemAddress& to)
{
    peer.Send(stream, RELIABLE_ORDERED, to, false);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: vexel-testmasterserver <port file> <seconds>\n");
        return 2;
    }
    const long seconds = std::strtol(argv[2], nullptr, 10);
    if (seconds <= 0 || seconds > 600)
    {
        fprintf(stderr, "seconds must be 1 to 600\n");
        return 2;
    }
    Peer peer;
    const StartupResult started = peer.Startup(32, 0, true);
    if (!started.ok)
    {
        fprintf(stderr, "cannot open the master server's socket\n");
        return 1;
    }
    {
        const std::string temporary = std::string(argv[1]) + ".part";
        FILE* file = fopen(temporary.c_str(), "w");
        if (file == nullptr)
            return 1;
        fprintf(file, "%u\n", (unsigned)started.port);
        fclose(file);
        // Readers see the whole port or no file.
        if (rename(temporary.c_str(), argv[1]) != 0)
            return 1;
    }
    std::map<std::string, std::map<uint32_t, HostRow>> tables;
    std::map<uint64_t, SystemAddress> connected; // by GUID
    uint32_t nextID = 1;
    const uint64_t end = GetTimeMS() + (uint64_t)seconds * 1000;
    while (GetTimeMS() < end)
    {
        Packet* packet = peer.Receive();
        if (packet == nullptr)
        {
            SleepMS(1);
            continue;
        }
        BitStream in(packet->data, packet->length);
        uint8_t id = 0;
        in.Read(id);
        if (id == ID_NEW_INCOMING_CONNECTION)
        {
            connected[packet->guid.g] = packet->systemAddress;
        }
        else if (id == ID_DISCONNECTION_NOTIFICATION || id == ID_CONNECTION_LOST)
        {
            connected.erase(packet->guid.g);
        }
        else if (id == ID_NAT_PUNCHTHROUGH_REQUEST)
        {
            Guid target;
            if (in.Read(target.g))
            {
                auto found = connected.find(target.g);
                uint8_t nonce[kNatNonceSize];
                if (found == connected.end() || target == packet->guid ||
                    !GetRandomBytes(nonce, sizeof(nonce)))
                {
                    BitStream reply;
                    reply.Write((uint8_t)ID_NAT_TARGET_NOT_CONNECTED);
                    reply.Write(target.g);
                    Reply(peer, reply, packet->systemAddress);
                }
                else
                {
                    BitStream toAsker, toTarget;
                    Peer::WritePunchArranged(toAsker, target, found->second, true, nonce);
                    Peer::WritePunchArranged(toTarget, packet->guid, packet->systemAddress, false, nonce);
                    Reply(peer, toAsker, packet->systemAddress);
                    Reply(peer, toTarget, found->second);
                }
            }
        }
        else if (id == Database::ID_DATABASE_UPDATE_ROW)
        {
            Database::UpdateRowRequest request;
            if (Database::ReadUpdateRow(in, request) && request.cells.size() == 8)
            {
                std::map<uint32_t, HostRow>& table = tables[request.table];
                uint32_t rowID = request.hasRowID ? request.rowID : nextID++;
                HostRow& row = table[rowID];
                row.owner = packet->systemAddress;
                row.guid = packet->guid;
                row.cells.clear();
                for (const Database::NamedCell& cell : request.cells)
                    row.cells.push_back(cell.cell);
                BitStream reply;
                reply.Write((uint8_t)200);
                reply.Write(rowID);
                Reply(peer, reply, packet->systemAddress);
            }
        }
        else if (id == Database::ID_DATABASE_REMOVE_ROW)
        {
            std::string name;
            uint32_t rowID = 0;
            if (in.ReadString(name, 255) && in.Read(rowID))
            {
                auto table = tables.find(name);
                if (table != tables.end() && table->second.count(rowID) != 0 &&
                    table->second[rowID].owner == packet->systemAddress)
                    table->second.erase(rowID);
            }
        }
        else if (id == Database::ID_DATABASE_QUERY_TABLE)
        {
            uint8_t version[3];
            std::string name;
            if (in.ReadBytes(version, 3) && in.ReadString(name, 255))
            {
                BitStream reply;
                auto table = tables.find(name);
                if (table == tables.end())
                {
                    reply.Write((uint8_t)Database::ID_DATABASE_UNKNOWN_TABLE);
                }
                else
                {
                    Database::Table rows;
                    for (const auto& [rowID, host] : table->second)
                    {
                        Database::Row row = {Database::Cell::Numeric(rowID),
                                             Database::Cell::Text(host.owner.ToString()),
                                             Database::Cell::Numeric((double)GetTimeMS()), Database::Cell()};
                        row.insert(row.end(), host.cells.begin(), host.cells.end());
                        row.push_back(Database::Cell::Text(host.guid.ToString()));
                        rows.push_back(std::move(row));
                    }
                    reply.Write((uint8_t)Database::ID_DATABASE_QUERY_REPLY);
                    Database::WriteTable(reply, rows);
                }
                Reply(peer, reply, packet->systemAddress);
            }
        }
        peer.DeallocatePacket(packet);
    }
    peer.Shutdown(100);
    return 0;
}
