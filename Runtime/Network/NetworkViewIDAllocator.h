#pragma once
// View-ID batches: the server records which player owns each batch it handed out; a client keeps
// the batches it was given and the IDs in them not yet used.
#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/Network/NetworkViewID.h"

class NetworkViewIDAllocator
{
public:
    // No player holds more batches than this; no peer grows the server's table without end.
    static constexpr int32_t kMaxBatchesPerPlayer = 1000;

    void Initialize(uint32_t batchSize, uint32_t minimumAllocatable, int32_t serverPlayer, int32_t ownPlayer);
    // Server: a new batch for the player, or -1 (with the reason in `error`) when its last ID would
    // not be encodable or the player already holds the most batches allowed.
    int32_t AllocateBatch(int32_t player, const char** error = nullptr);
    // Client: the batch's IDs become available; false when its IDs are not encodable or too many
    // batches were fed already.
    bool FeedAvailableBatch(uint32_t batch);
    // Client: the next free ID, or the zero ID when none is left.
    NetworkViewID AllocateViewID();
    int32_t FindOwner(const NetworkViewID& id) const;

    uint32_t GetBatchSize() const { return m_BatchSize; }
    uint32_t GetMinimumAllocatable() const { return m_MinimumAllocatable; }
    int32_t GetOwnPlayer() const { return m_OwnPlayer; }
    int32_t GetServerPlayer() const { return m_ServerPlayer; }
    const std::vector<uint32_t>& GetOwnBatches() const { return m_OwnBatches; }
    const std::vector<int32_t>& GetBatchOwners() const { return m_BatchOwners; }
    uint32_t AvailableCount() const;
    int32_t& PendingRequests() { return m_PendingRequests; }
    // Whether the batch's last ID stays within the encoding.
    bool BatchEncodable(uint64_t batch) const;

private:
    std::vector<int32_t> m_BatchOwners;
    std::vector<uint32_t> m_OwnBatches;
    std::vector<std::pair<uint32_t, uint32_t>> m_AvailableRanges;
    uint32_t m_BatchSize = 50;
    uint32_t m_MinimumAllocatable = 100;
    int32_t m_PendingRequests = 0;
    int32_t m_OwnPlayer = -1;
    int32_t m_ServerPlayer = 0;
};
