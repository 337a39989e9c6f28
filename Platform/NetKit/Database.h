#pragma once
// The kit's small table database protocol, as the master server speaks it: row updates, row
// removal and table queries from a client, tables back from the server. Framing in FORMAT.md.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NetKit/NetKit.h"

namespace NetKit
{
namespace Database
{
enum MessageID : uint8_t
{
    ID_DATABASE_QUERY_REPLY = 78,
    ID_DATABASE_UNKNOWN_TABLE = 79,
    ID_DATABASE_INCORRECT_PASSWORD = 80,
    ID_DATABASE_UPDATE_ROW = 210,
    ID_DATABASE_REMOVE_ROW = 211,
    ID_DATABASE_QUERY_TABLE = 212,
};

struct Cell
{
    enum Type : uint8_t
    {
        kNone = 0,
        kNumeric = 1,
        kString = 2,
        kBinary = 3,
    };
    Type type = kNone;
    double number = 0;
    std::string bytes; // string or binary contents

    static Cell Numeric(double value)
    {
        Cell cell;
        cell.type = kNumeric;
        cell.number = value;
        return cell;
    }
    static Cell Text(const std::string& value, Type type = kString)
    {
        Cell cell;
        cell.type = type;
        cell.bytes = value;
        return cell;
    }
    bool operator==(const Cell& other) const
    {
        return type == other.type && number == other.number && bytes == other.bytes;
    }
};

struct NamedCell
{
    std::string column;
    Cell cell;
};

using Row = std::vector<Cell>;
using Table = std::vector<Row>;

// At most this many rows, cells and bytes per cell are accepted from a peer.
constexpr uint32_t kMaxRows = 4096;
constexpr uint32_t kMaxCells = 64;
constexpr uint32_t kMaxCellBytes = 65536;

void WriteCell(BitStream& out, const Cell& cell);
// False when the stream is short or a length is beyond what it holds.
bool ReadCell(BitStream& in, Cell& cell);

void WriteUpdateRow(BitStream& out, const uint8_t version[3], const std::string& table, bool hasRowID,
                    uint32_t rowID, const std::vector<NamedCell>& cells);
void WriteRemoveRow(BitStream& out, const std::string& table, uint32_t rowID);
void WriteQueryTable(BitStream& out, const uint8_t version[3], const std::string& table);

struct UpdateRowRequest
{
    uint8_t version[3] = {};
    std::string table;
    bool hasRowID = false;
    uint32_t rowID = 0;
    std::vector<NamedCell> cells;
};
// Reads a request after its identifier byte.
bool ReadUpdateRow(BitStream& in, UpdateRowRequest& request);

// The table of a query reply, after its identifier byte: uint32 rows, per row uint32 cells and the
// cells. Nothing is published unless the whole table reads.
void WriteTable(BitStream& out, const Table& table);
bool ReadTable(BitStream& in, Table& table, std::string& error);
} // namespace Database
} // namespace NetKit
