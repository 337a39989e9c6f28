/*
 * Numbers file objects by keeping two maps that mirror each other, one from instance ID to file
 * index and path ID and one back, plus at most one active block whose IDs are pure arithmetic.
 * Lookups in both directions try the block first and fall back to the maps. Single IDs and blocks
 * draw on the same counter, which never goes down, so an ID given out once is not given out again.
 */
#include "Runtime/Serialize/Remapper.h"

#include <limits>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
constexpr int64_t kMaxInstanceID = std::numeric_limits<int32_t>::max();
}

Remapper::Remapper() : m_HighestInstanceID(0), m_BlockBase(0), m_BlockLast(0), m_BlockFileIndex(-1) {}

bool Remapper::InstanceIDToSerializedObjectIdentifier(int32_t instanceID,
                                                      SerializedObjectIdentifier& out) const
{
    if (m_BlockFileIndex != -1 && instanceID >= m_BlockBase && instanceID <= m_BlockLast)
    {
        out.fileIndex = m_BlockFileIndex;
        // Inverse of GetBlockInstanceID: with base 10002, ID 10006 gives path ID 2.
        out.pathID = (int64_t)(instanceID - m_BlockBase) / 2;
        return true;
    }
    auto found = m_ByInstanceID.find(instanceID);
    if (found == m_ByInstanceID.end())
    {
        out = SerializedObjectIdentifier{-1, 0};
        return false;
    }
    out.fileIndex = found->second.fileIndex;
    out.pathID = found->second.pathID;
    return true;
}

int32_t Remapper::GetBlockInstanceID(int32_t fileIndex, int64_t pathID) const
{
    if (m_BlockFileIndex == -1 || fileIndex != m_BlockFileIndex || pathID < 0)
        return 0;
    // Compared before the multiplication: a damaged file's path ID may be near INT64_MAX.
    if (pathID > ((int64_t)m_BlockLast - (int64_t)m_BlockBase) / 2)
        return 0;
    // Never 0, so 0 can mean "no block ID": the counter starts at 0 and only rises, which makes
    // the base at least 2.
    return (int32_t)((int64_t)m_BlockBase + 2 * pathID);
}

int32_t Remapper::FindInstanceID(const SerializedObjectIdentifier& identifier) const
{
    if (identifier.fileIndex == -1)
        return 0;
    // While a block is active its ID wins over one the maps already hold for the same object; the
    // mapped ID still resolves to that object.
    if (int32_t blockID = GetBlockInstanceID(identifier.fileIndex, identifier.pathID))
        return blockID;
    auto found = m_ByIdentifier.find(Key{identifier.fileIndex, identifier.pathID});
    return found != m_ByIdentifier.end() ? found->second : 0;
}

int32_t Remapper::GetOrAllocateInstanceID(const SerializedObjectIdentifier& identifier)
{
    if (identifier.fileIndex == -1)
        return 0;
    if (int32_t existing = FindInstanceID(identifier))
        return existing;
    // Wrapping would hand out negative IDs that collide with runtime objects.
    if ((int64_t)m_HighestInstanceID + 2 > kMaxInstanceID)
    {
        ErrorString("The persistent manager has run out of instance IDs for file objects");
        return 0;
    }
    m_HighestInstanceID += 2;
    const int32_t id = m_HighestInstanceID;
    m_ByInstanceID[id] = Key{identifier.fileIndex, identifier.pathID};
    m_ByIdentifier[Key{identifier.fileIndex, identifier.pathID}] = id;
    return id;
}

bool Remapper::IsMapped(int32_t instanceID) const
{
    SerializedObjectIdentifier unused;
    return InstanceIDToSerializedObjectIdentifier(instanceID, unused);
}

void Remapper::Remove(int32_t instanceID)
{
    auto found = m_ByInstanceID.find(instanceID);
    if (found == m_ByInstanceID.end())
        return;
    // Must come first, because the key is read from the entry that the next line destroys. Block
    // IDs are not in the maps, so removing one does nothing.
    m_ByIdentifier.erase(found->second);
    m_ByInstanceID.erase(found);
}

bool Remapper::BeginBlock(int32_t fileIndex, int64_t largestPathID, int32_t& outBase)
{
    outBase = 0;
    const int64_t base = (int64_t)m_HighestInstanceID + 2;
    // Checked before multiplying: a path ID near INT64_MAX must not wrap the range.
    if (fileIndex < 0 || largestPathID < 0 || base > kMaxInstanceID ||
        largestPathID > (kMaxInstanceID - base) / 2)
    {
        ErrorString(
            FormatString("Cannot load the objects of file %d as a block: path ID %lld would need instance "
                         "IDs beyond the largest one",
                         fileIndex, (long long)largestPathID)
                .c_str());
        return false;
    }
    const int64_t last = base + 2 * largestPathID;
    m_BlockBase = (int32_t)base;
    m_BlockLast = (int32_t)last;
    m_BlockFileIndex = fileIndex;
    // Later allocations start behind the block. From a counter of 10000 and largest path ID 3, the
    // block is 10002 to 10008 and the next single ID is 10010.
    m_HighestInstanceID = (int32_t)last;
    outBase = (int32_t)base;
    return true;
}

void Remapper::EndBlock()
{
    // The counter stays at the block's end, so its IdDs are not reused, though they no longer
    // resolve through the block.
    m_BlockFileIndex = -1;
    m_BlockBase = 0;
    m_BlockLast = 0;
}

void Remapper::RaiseHighestInstanceID(int32_t minimum)
{
    // An even minimum keeps the IDs that follow even.
    if (m_HighestInstanceID < minimum)
        m_HighestInstanceID = minimum;
}
