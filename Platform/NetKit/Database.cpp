/*
 * Encodes and decodes the table protocol's messages on a BitStream. The request writers put the
 * identifier byte first, while the readers expect it to be consumed already. Readers build a local
 * value and move it to the caller only when complete, so a failure leaves the output as it was,
 * though the stream may have advanced. Counts are checked against fixed limits and the bits left
 * before the elements are read.
 */
#include "Platform/NetKit/Database.h"

namespace NetKit
{
namespace Database
{

void WriteCell(BitStream& out, const Cell& cell)
{
    // The type byte decides what follows: an empty cell is 8 bits in all, a numeric one 72, and a
    // string or binary one 40 plus its contents.
    out.Write((uint8_t)cell.type);
    if (cell.type == Cell::kNumeric)
        out.Write(cell.number);
    else if (cell.type == Cell::kString || cell.type == Cell::kBinary)
        out.WriteString(cell.bytes);
}

bool ReadCell(BitStream& in, Cell& cell)
{
    uint8_t type = 0;
    if (!in.Read(type))
        return false;
    Cell read;
    switch (type)
    {
    case Cell::kNone:
        break;
    case Cell::kNumeric:
        if (!in.Read(read.number))
            return false;
        break;
    case Cell::kString:
    case Cell::kBinary:
        if (!in.ReadString(read.bytes, kMaxCellBytes))
            return false;
        break;
    default:
        // An unknown type has no known length, so nothing after it could be located. This also
        // keeps the cast below to declared values.
        return false;
    }
    read.type = (Cell::Type)type;
    cell = std::move(read);
    return true;
}

void WriteUpdateRow(BitStream& out, const uint8_t version[3], const std::string& table, bool hasRowID,
                    uint32_t rowID, const std::vector<NamedCell>& cells)
{
    out.Write((uint8_t)ID_DATABASE_UPDATE_ROW);
    out.WriteBytes(version, 3);
    out.WriteString(table);
    // This flag is a single bit, so the fields after it are usually not byte-aligned, and the
    // reader must take it as a bool too.
    out.Write(hasRowID);
    if (hasRowID)
        out.Write(rowID);
    out.Write((uint32_t)cells.size());
    for (const NamedCell& cell : cells)
    {
        out.WriteString(cell.column);
        WriteCell(out, cell.cell);
    }
}

void WriteRemoveRow(BitStream& out, const std::string& table, uint32_t rowID)
{
    out.Write((uint8_t)ID_DATABASE_REMOVE_ROW);
    out.WriteString(table);
    out.Write(rowID);
}

void WriteQueryTable(BitStream& out, const uint8_t version[3], const std::string& table)
{
    out.Write((uint8_t)ID_DATABASE_QUERY_TABLE);
    out.WriteBytes(version, 3);
    out.WriteString(table);
}

bool ReadUpdateRow(BitStream& in, UpdateRowRequest& request)
{
    UpdateRowRequest read;
    uint32_t count = 0;
    if (!in.ReadBytes(read.version, 3) || !in.ReadString(read.table, 255) || !in.Read(read.hasRowID))
        return false;
    if (read.hasRowID && !in.Read(read.rowID))
        return false;
    // 40 bits is the smallest named cell: a 32-bit column length plus a type byte. A count of 3
    // therefore needs at least 120 bits left.
    if (!in.Read(count) || count > kMaxCells || (uint64_t)count * 40 > in.GetNumberOfUnreadBits())
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        NamedCell cell;
        if (!in.ReadString(cell.column, 255) || !ReadCell(in, cell.cell))
            return false;
        read.cells.push_back(std::move(cell));
    }
    request = std::move(read);
    return true;
}

void WriteTable(BitStream& out, const Table& table)
{
    // No limits are applied here; a table beyond kMaxRows or kMaxCells is written but refused by
    // ReadTable.
    out.Write((uint32_t)table.size());
    for (const Row& row : table)
    {
        out.Write((uint32_t)row.size());
        for (const Cell& cell : row)
            WriteCell(out, cell);
    }
}

bool ReadTable(BitStream& in, Table& table, std::string& error)
{
    uint32_t rows = 0;
    // Every row takes at least its 32-bit cell count: a larger row count cannot be real.
    if (!in.Read(rows) || rows > kMaxRows || (uint64_t)rows * 32 > in.GetNumberOfUnreadBits())
    {
        error = "the row count does not fit the packet";
        return false;
    }
    Table read;
    // The checks above cap this at kMaxRows, so the peer's count cannot make it reserve more.
    read.reserve(rows);
    for (uint32_t r = 0; r < rows; ++r)
    {
        uint32_t cells = 0;
        // Every cell takes at least its type byte.
        if (!in.Read(cells) || cells > kMaxCells || (uint64_t)cells * 8 > in.GetNumberOfUnreadBits())
        {
            error = "a cell count does not fit the packet";
            return false;
        }
        // Creates the cells as empty ones, which ReadCell then replaces in place.
        Row row(cells);
        for (Cell& cell : row)
        {
            if (!ReadCell(in, cell))
            {
                error = "a cell is cut short";
                return false;
            }
        }
        read.push_back(std::move(row));
    }
    table = std::move(read);
    return true;
}

} // namespace Database
} // namespace NetKit
