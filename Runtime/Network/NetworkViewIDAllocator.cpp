/*
 * Divides the allocated ID space into equal batches, so an ID's owner follows from a division
 * instead of a record per ID. AllocateBatch appends to the server's owner table, where the
 * position is the batch number; FeedAvailableBatch turns a granted number into a range that
 * AllocateViewID uses up. Initialize sets the batch size all of this rests on and drops earlier
 * batches.
 */
#include "Runtime/Network/NetworkViewIDAllocator.h"

#include <algorithm>

void NetworkViewIDAllocator::Initialize(uint32_t batchSize, uint32_t minimumAllocatable, int32_t serverPlayer,
                                        int32_t ownPlayer)
{
    m_BatchOwners.clear();
    m_OwnBatches.clear();
    m_AvailableRanges.clear();
    m_PendingRequests = 0;
    m_BatchSize = batchSize;
    m_MinimumAllocatable = minimumAllocatable;
    m_ServerPlayer = serverPlayer;
    m_OwnPlayer = ownPlayer;
}

bool NetworkViewIDAllocator::BatchEncodable(uint64_t batch) const
{
    // Computed in 64 bits so that a large batch number cannot wrap. With a size of 50, batch 2
    // covers IDs 100 to 149, and 149 is what gets compared.
    const uint64_t last = (batch + 1) * (uint64_t)m_BatchSize;
    return m_BatchSize > 0 && last >= 1 && last - 1 <= NetworkViewID::kMaxAllocatedID;
}

int32_t NetworkViewIDAllocator::AllocateBatch(int32_t player, const char** error)
{
    const uint64_t batch = m_BatchOwners.size();
    if (!BatchEncodable(batch))
    {
        if (error != nullptr)
            *error = "the view-ID space is used up";
        return -1;
    }
    if (std::count(m_BatchOwners.begin(), m_BatchOwners.end(), player) >= kMaxBatchesPerPlayer)
    {
        if (error != nullptr)
            *error = "the player holds the most view-ID batches allowed";
        return -1;
    }
    m_BatchOwners.push_back(player);
    return (int32_t)batch;
}

bool NetworkViewIDAllocator::FeedAvailableBatch(uint32_t batch)
{
    if (!BatchEncodable(batch) || m_OwnBatches.size() >= (size_t)kMaxBatchesPerPlayer)
        return false;
    m_OwnBatches.push_back(batch);
    // Each range is the next free ID and the count left.
    m_AvailableRanges.emplace_back(batch * m_BatchSize, m_BatchSize);
    return true;
}

NetworkViewID NetworkViewIDAllocator::AllocateViewID()
{
    while (!m_AvailableRanges.empty())
    {
        auto& range = m_AvailableRanges.front();
        if (range.second == 0)
        {
            m_AvailableRanges.erase(m_AvailableRanges.begin());
            continue;
        }
        // Taken from the front range, so batches are used in the order they were fed.
        const uint32_t id = range.first++;
        --range.second;
        // ID 0 is the zero ID that views without an ID hold: never handed out.
        if (id == 0)
            continue;
        return NetworkViewID::Allocated(id);
    }
    return NetworkViewID();
}

uint32_t NetworkViewIDAllocator::AvailableCount() const
{
    uint32_t count = 0;
    for (const auto& range : m_AvailableRanges)
        count += range.second;
    return count;
}

int32_t NetworkViewIDAllocator::FindOwner(const NetworkViewID& id) const
{
    if (id.isScene)
        return m_ServerPlayer;
    // With a batch size of 50, ID 120 belongs to batch 2; the zero test avoids a division by zero.
    const uint32_t batch = m_BatchSize == 0 ? 0 : id.id / m_BatchSize;
    // Having no batches of our own means the owner table decides, with -1 for a batch it does not
    // list.
    if (m_OwnBatches.empty())
        return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : -1;
    if (std::find(m_OwnBatches.begin(), m_OwnBatches.end(), batch) != m_OwnBatches.end())
        return m_OwnPlayer;
    return m_ServerPlayer;
}
