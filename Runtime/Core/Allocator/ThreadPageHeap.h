#pragma once
// Small blocks of the general heap (up to kMaxSize bytes, alignments that divide 16) in size-class
// pages that threads own, so that the common allocation and release take no lock and no atomic
// read-modify-write:
// - A page is 64 KiB, aligned to 64 KiB, carved out of 1 MiB segments obtained from below. A page map
//   (one bit per page, three table levels) says which pages are this heap's, so ownership of any
//   pointer is decided without reading memory that is not the heap's own.
// - Each page holds one size class. A slot is an 8-byte header word (the heap block header: size << 1,
//   no gap) followed by the user block. The word of a free slot is kFreeWord, so a slot is live exactly
//   when its word is something else; slots past the page's bump mark were never handed out.
// - Each thread has a record (found through one thread-local load) that owns pages. The owner
//   allocates from its pages and releases into them with plain loads and stores. A release from
//   another thread swaps the word to kFreeWord with a compare-and-swap (so of two releases of one block
//   only one wins) and pushes the slot on the page's atomic list, which the owner collects when it runs
//   out. Empty pages go back to the heap's pool (under a short lock) and may take another size class.
// - A thread that exits hands its record back; the next new thread takes it over with its pages, so
//   blocks still live there stay valid and countable, and releases into them work from any thread.
//
// Counters: the allocation count is the sum of the records' counts (each written by its thread only)
// and of a shared count for threads without a record. Bytes use headroom: bytes released that lie
// below the peak. Each record keeps its thread's headroom (up to kKeptHeadroom; beyond that it goes to
// the shared pool), an allocation spends its own headroom, then the pool, and only what it still lacks
// raises the peak. So used = peak - pool - all records' headroom, exactly, whenever no thread is in the
// middle of an operation. The peak is exact while one thread allocates; headroom that another thread
// keeps is not lent, so with several threads the peak may read up to kKeptHeadroom per thread high,
// never low.
//
// Limits: a block released twice at the same moment by its owner thread and by another thread is not
// caught (either release alone, or one after the other, is); page memory stays with the heap for
// reuse until it is destroyed; the pages of a thread that exited wait for the next thread.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Allocator/AllocatorUtility.h"
#include "Runtime/Core/Allocator/ThreadRecordRegistry.h"

namespace ThreadPageClasses
{
constexpr int kCount = 24;
// Slot strides (header word included); each a multiple of 16, so every user block is 16-aligned.
constexpr uint32_t kStrides[kCount] = {16,  32,  48,  64,  80,  96,  112, 128,  160,  192,  224,  256,
                                       320, 384, 448, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048};

struct Table
{
    uint8_t byGranules[129]; // class by (size + 8 + 15) / 16
    uint32_t reciprocal[kCount];
};
constexpr Table MakeTable()
{
    Table table{};
    int cls = 0;
    for (uint32_t granules = 0; granules <= 128; ++granules)
    {
        while (kStrides[cls] < granules * 16)
            ++cls;
        table.byGranules[granules] = (uint8_t)cls;
    }
    for (int i = 0; i < kCount; ++i)
        table.reciprocal[i] = (uint32_t)((((uint64_t)1 << 32) + kStrides[i] - 1) / kStrides[i]);
    return table;
}
inline constexpr Table kTable = MakeTable();
} // namespace ThreadPageClasses

template <class LLAlloc> class ThreadPageHeap final : public ThreadRecordOwner
{
public:
    static constexpr uint64_t kMaxSize = 2048 - 8;
    static constexpr uint64_t kPageBytes = 65536;
    static constexpr uint64_t kPagesPerSegment = 16;
    static constexpr uint64_t kFreeWord = ~(uint64_t)0;
    static constexpr uint64_t kKeptHeadroom = 65536;
    // Table sizes, counted as overhead like the address bitmap's tables.
    static constexpr uint64_t kMapLevel2Bytes = 4096 * 8;
    static constexpr uint64_t kMapLevel3Bytes = 64 * 8;

    ThreadPageHeap(std::atomic<uint64_t>& peak) : m_Peak(peak), m_Identity(ThreadRecordRegistry::NewIdentity())
    {
        for (std::atomic<void*>& entry : m_MapTop)
            entry.store(nullptr, std::memory_order_relaxed);
        m_Slot = ThreadRecordRegistry::Register(this, m_Identity);
    }
    ~ThreadPageHeap() { Destroy(); }
    ThreadPageHeap(const ThreadPageHeap&) = delete;
    ThreadPageHeap& operator=(const ThreadPageHeap&) = delete;

    static bool Serves(uint64_t size, int32_t align) { return size <= kMaxSize && align > 0 && 16 % align == 0; }

    // A block of `size` (Serves answered true) with its header written and counted; null when the
    // calling thread has no record (the caller serves the block elsewhere) or no page can be had.
    void* Allocate(uint64_t size)
    {
        Record* record = CurrentRecord();
        if (record == nullptr) [[unlikely]]
            return nullptr;
        int cls = ThreadPageClasses::kTable.byGranules[(size + 8 + 15) >> 4];
        Page* page = record->pages[cls];
        void* user = page != nullptr ? TakeSlot(page) : nullptr;
        if (user == nullptr) [[unlikely]]
        {
            page = PageWithRoom(record, cls);
            if (page == nullptr)
                return nullptr;
            user = TakeSlot(page);
        }
        page->live++;
        Word(user).store(size << 1, std::memory_order_relaxed);
        if (page->bumpPending) [[unlikely]]
        {
            page->bumpPending = false;
            page->bumped.store(page->bumped.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
        Charge(record, size);
        record->count.store(record->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return user;
    }

    // True when the block lies in one of this heap's pages, live or not.
    bool InPages(const void* block) const
    {
        uint64_t a = (uint64_t)(uintptr_t)block;
        if ((a >> 48) != 0)
            return false;
        const std::atomic<uint64_t>* level2 = static_cast<const std::atomic<uint64_t>*>(
            m_MapTop[(a >> 40) & 0xFF].load(std::memory_order_acquire));
        if (level2 == nullptr)
            return false;
        const uint64_t* level3 = (const uint64_t*)(uintptr_t)level2[(a >> 28) & 0xFFF].load(std::memory_order_acquire);
        if (level3 == nullptr)
            return false;
        uint64_t index = (a >> 16) & 0xFFF;
        return (std::atomic_ref<uint64_t>(const_cast<uint64_t&>(level3[index >> 6])).load(std::memory_order_acquire) >>
                (index & 63)) &
               1;
    }

    // Whether a block in the pages (InPages answered true) is a live block start.
    bool IsLive(const void* block) const
    {
        const Page* page = PageOf(block);
        for (;;)
        {
            uint32_t generation = page->generation.load(std::memory_order_acquire);
            if ((generation & 1) != 0)
                return false; // being given a size class: nothing in it is live
            bool live = SlotIsHandedOut(page, block) &&
                        Word(const_cast<void*>(block)).load(std::memory_order_relaxed) != kFreeWord;
            std::atomic_thread_fence(std::memory_order_acquire);
            if (page->generation.load(std::memory_order_relaxed) == generation)
                return live;
        }
    }

    // Releases a block in the pages (InPages answered true); false, with nothing changed, when it is
    // not a live block start. `refund` false: its bytes were refunded already (a block that moves).
    bool Release(void* block, bool refund = true)
    {
        Page* page = PageOf(block);
        if (!SlotIsHandedOut(page, block))
            return false;
        Record* record = CurrentRecord();
        uint64_t word;
        if (record != nullptr && page->owner.load(std::memory_order_relaxed) == record)
        {
            // The owner: nobody else changes this page's lists or its size class.
            word = Word(block).load(std::memory_order_relaxed);
            if (word == kFreeWord)
                return false;
            Word(block).store(kFreeWord, std::memory_order_relaxed);
            FreeSlot* slot = static_cast<FreeSlot*>(block);
            slot->next = page->localFree;
            page->localFree = slot;
            if (--page->live == 0 || page->full) [[unlikely]]
                AfterOwnerRelease(record, page);
        }
        else if (!ReleaseFromOtherThread(page, block, word))
            return false;
        uint64_t size = refund ? word >> 1 : 0;
        if (record != nullptr)
        {
            if (size != 0)
                Refund(record, size);
            record->count.store(record->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        }
        else
        {
            m_Pool.fetch_add(size, std::memory_order_relaxed);
            m_LooseCount.fetch_sub(1, std::memory_order_relaxed);
        }
        return true;
    }

    // Changes the size of a live block in place when it stays in its slot; false otherwise.
    bool Resize(void* block, uint64_t size, int32_t align)
    {
        if (!Serves(size, align) || size + 8 > ThreadPageClasses::kStrides[PageOf(block)->sizeClass.load(std::memory_order_relaxed)])
            return false;
        uint64_t old = Word(block).load(std::memory_order_relaxed) >> 1;
        Word(block).store(size << 1, std::memory_order_relaxed);
        Record* record = CurrentRecord();
        if (size > old)
            Charge(record, size - old);
        else if (old > size)
        {
            if (record != nullptr)
                Refund(record, old - size);
            else
                m_Pool.fetch_add(old - size, std::memory_order_relaxed);
        }
        return true;
    }

    // Accounting for the blocks that the owner serves elsewhere, so that one peak covers both. These
    // use the calling thread's record when it has one, and make none.
    void ChargeCurrentThread(uint64_t bytes) { Charge(ExistingRecord(), bytes); }
    void RefundCurrentThread(uint64_t bytes)
    {
        Record* record = ExistingRecord();
        if (record != nullptr)
            Refund(record, bytes);
        else
            m_Pool.fetch_add(bytes, std::memory_order_relaxed);
    }

    // Sums over the records, read without locks: exact when no thread is in the middle of an operation.
    uint64_t GetHeadroom() const
    {
        uint64_t total = m_Pool.load(std::memory_order_relaxed);
        for (const Record* r = m_Records.load(std::memory_order_acquire); r != nullptr; r = r->nextAll)
            total += r->headroom.load(std::memory_order_relaxed);
        return total;
    }
    int64_t GetBlockCount() const
    {
        int64_t total = m_LooseCount.load(std::memory_order_relaxed);
        for (const Record* r = m_Records.load(std::memory_order_acquire); r != nullptr; r = r->nextAll)
            total += r->count.load(std::memory_order_relaxed);
        return total;
    }
    uint64_t GetTableBytes() const { return m_TableBytes.load(std::memory_order_relaxed); }

    void ReleaseThreadRecord(void* opaque) override
    {
        Record* record = static_cast<Record*>(opaque);
        uint64_t headroom = record->headroom.load(std::memory_order_relaxed);
        record->headroom.store(0, std::memory_order_relaxed);
        if (headroom != 0)
            m_Pool.fetch_add(headroom, std::memory_order_relaxed);
        AllocatorSpinLockScope lock(m_RecordLock);
        record->nextFree = m_FreeRecords;
        m_FreeRecords = record;
    }

private:
    struct FreeSlot
    {
        FreeSlot* next;
    };
    struct Record;

    // At the start of every page. Fields that other threads read are atomic.
    struct Page
    {
        // Odd while the page is being given a size class; the readers above retry around it.
        std::atomic<uint32_t> generation;
        std::atomic<uint32_t> sizeClass;
        std::atomic<uint32_t> bumped; // slots handed out at least once since then
        std::atomic<Record*> owner;   // null while in the pool
        // Owner only.
        FreeSlot* localFree;
        uint32_t live; // slots handed out less those released locally or collected
        bool full;     // on the record's full list
        bool bumpPending;
        Page* next;
        Page* prev;
        // Pushed by other threads: kept off the line that the owner works on.
        alignas(64) std::atomic<FreeSlot*> remoteFree;
        // Pool and segment bookkeeping, under the pool lock.
        Page* nextInPool;
        void* segmentRaw; // in the first page of a segment: what came from below
        Page* nextSegment;
    };
    static constexpr uint64_t kSlotsOffset = 136; // 8 mod 16: the user block after the word is 16-aligned
    static_assert(sizeof(Page) <= kSlotsOffset);

    struct Record
    {
        Page* pages[ThreadPageClasses::kCount]; // pages with room; the first serves
        Page* fullPages[ThreadPageClasses::kCount];
        std::atomic<uint64_t> headroom; // written by the record's thread only
        std::atomic<int64_t> count;     // blocks allocated less blocks released by its thread
        Record* nextAll;                // every record, newest first; set before publication
        Record* nextFree;               // under the record lock
    };

    static std::atomic_ref<uint64_t> Word(void* user)
    {
        return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(static_cast<char*>(user) - 8));
    }
    static Page* PageOf(const void* block) { return (Page*)((uintptr_t)block & ~(uintptr_t)(kPageBytes - 1)); }
    static char* SlotsOf(const Page* page) { return (char*)page + kSlotsOffset; }

    // Whether the block is the user pointer of a slot of the page's class below its bump mark.
    static bool SlotIsHandedOut(const Page* page, const void* block)
    {
        uint32_t cls = page->sizeClass.load(std::memory_order_relaxed);
        uint64_t offset = (uint64_t)((const char*)block - 8 - SlotsOf(page));
        if (offset >= kPageBytes || cls >= ThreadPageClasses::kCount)
            return false;
        uint64_t index = (offset * ThreadPageClasses::kTable.reciprocal[cls]) >> 32;
        return index * ThreadPageClasses::kStrides[cls] == offset &&
               index < page->bumped.load(std::memory_order_acquire);
    }

    // A free slot of the page (its user pointer), or null. A slot taken from the bump mark is only
    // published (bumpPending) once its word is written.
    static void* TakeSlot(Page* page)
    {
        FreeSlot* slot = page->localFree;
        if (slot != nullptr) [[likely]]
        {
            page->localFree = slot->next;
            return slot;
        }
        uint32_t bumped = page->bumped.load(std::memory_order_relaxed);
        uint32_t cls = page->sizeClass.load(std::memory_order_relaxed);
        uint32_t stride = ThreadPageClasses::kStrides[cls];
        if (kSlotsOffset + (uint64_t)(bumped + 1) * stride > kPageBytes)
            return nullptr;
        page->bumpPending = true;
        return SlotsOf(page) + (uint64_t)bumped * stride + 8;
    }

    // Moves the slots released by other threads to the owner's list.
    static void Collect(Page* page)
    {
        FreeSlot* slot = page->remoteFree.exchange(nullptr, std::memory_order_acquire);
        while (slot != nullptr)
        {
            FreeSlot* next = slot->next;
            slot->next = page->localFree;
            page->localFree = slot;
            page->live--;
            slot = next;
        }
    }

    bool ReleaseFromOtherThread(Page* page, void* block, uint64_t& word)
    {
        std::atomic_ref<uint64_t> ref = Word(block);
        word = ref.load(std::memory_order_relaxed);
        do
        {
            if (word == kFreeWord)
                return false;
        } while (!ref.compare_exchange_weak(word, kFreeWord, std::memory_order_relaxed));
        FreeSlot* slot = static_cast<FreeSlot*>(block);
        FreeSlot* head = page->remoteFree.load(std::memory_order_relaxed);
        do
            slot->next = head;
        while (!page->remoteFree.compare_exchange_weak(head, slot, std::memory_order_release,
                                                       std::memory_order_relaxed));
        return true;
    }

    static void Unlink(Page*& head, Page* page)
    {
        if (page->prev != nullptr)
            page->prev->next = page->next;
        else
            head = page->next;
        if (page->next != nullptr)
            page->next->prev = page->prev;
        page->next = page->prev = nullptr;
    }
    static void PushFront(Page*& head, Page* page)
    {
        page->prev = nullptr;
        page->next = head;
        if (head != nullptr)
            head->prev = page;
        head = page;
    }
    // Behind the serving page, so that a page with one slot back does not become the one that serves.
    static void PushSecond(Page*& head, Page* page)
    {
        if (head == nullptr)
            return PushFront(head, page);
        page->prev = head;
        page->next = head->next;
        if (head->next != nullptr)
            head->next->prev = page;
        head->next = page;
    }

    // After a release by the owner that emptied the page or gave a full page room again.
    void AfterOwnerRelease(Record* record, Page* page)
    {
        uint32_t cls = page->sizeClass.load(std::memory_order_relaxed);
        if (page->full)
        {
            Unlink(record->fullPages[cls], page);
            page->full = false;
            PushSecond(record->pages[cls], page);
        }
        if (page->live == 0 && record->pages[cls] != page)
        {
            Unlink(record->pages[cls], page);
            ReturnToPool(page);
        }
    }

    // The slow path of Allocate: a page of the class with a free slot, made the serving one.
    Page* PageWithRoom(Record* record, int cls)
    {
        Page*& pages = record->pages[cls];
        while (Page* page = pages)
        {
            Collect(page);
            if (page->localFree != nullptr ||
                kSlotsOffset + (uint64_t)(page->bumped.load(std::memory_order_relaxed) + 1) *
                                       ThreadPageClasses::kStrides[cls] <=
                    kPageBytes)
                return page;
            Unlink(pages, page);
            page->full = true;
            PushFront(record->fullPages[cls], page);
        }
        // Full pages may have had blocks released by other threads since.
        for (Page* page = record->fullPages[cls]; page != nullptr;)
        {
            Page* next = page->next;
            if (page->remoteFree.load(std::memory_order_relaxed) != nullptr)
            {
                Collect(page);
                Unlink(record->fullPages[cls], page);
                page->full = false;
                if (page->live == 0 && pages != nullptr)
                    ReturnToPool(page);
                else
                    PushFront(pages, page);
            }
            page = next;
        }
        if (pages != nullptr)
            return pages;
        Page* page = TakeFromPool();
        if (page == nullptr)
            return nullptr;
        Format(page, record, (uint32_t)cls);
        PushFront(pages, page);
        return page;
    }

    // Gives an empty page (fresh, or from the pool) a size class and an owner.
    static void Format(Page* page, Record* owner, uint32_t cls)
    {
        uint32_t generation = page->generation.load(std::memory_order_relaxed);
        page->generation.store(generation + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        page->sizeClass.store(cls, std::memory_order_relaxed);
        page->bumped.store(0, std::memory_order_relaxed);
        page->owner.store(owner, std::memory_order_relaxed);
        page->remoteFree.store(nullptr, std::memory_order_relaxed);
        page->localFree = nullptr;
        page->live = 0;
        page->full = false;
        page->bumpPending = false;
        page->next = page->prev = nullptr;
        page->generation.store(generation + 2, std::memory_order_release);
    }

    void ReturnToPool(Page* page)
    {
        page->owner.store(nullptr, std::memory_order_relaxed);
        AllocatorSpinLockScope lock(m_PoolLock);
        page->nextInPool = m_PagePool;
        m_PagePool = page;
    }

    Page* TakeFromPool()
    {
        AllocatorSpinLockScope lock(m_PoolLock);
        if (m_PagePool == nullptr && !AddSegment())
            return nullptr;
        Page* page = m_PagePool;
        m_PagePool = page->nextInPool;
        return page;
    }

    // Under the pool lock: a segment of fresh pages into the pool and the page map.
    bool AddSegment()
    {
        void* raw = LLAlloc::Malloc(kPagesPerSegment * kPageBytes + kPageBytes);
        if (raw == nullptr)
            return false;
        uint64_t base = ((uint64_t)(uintptr_t)raw + kPageBytes - 1) & ~(kPageBytes - 1);
        if ((base >> 48) != 0 || ((base + kPagesPerSegment * kPageBytes - 1) >> 48) != 0)
        {
            LLAlloc::Free(raw);
            return false;
        }
        for (uint64_t i = 0; i < kPagesPerSegment; ++i)
        {
            uint64_t* level3 = MapLevel3(base + i * kPageBytes);
            if (level3 == nullptr)
            {
                LLAlloc::Free(raw);
                return false;
            }
        }
        Page* first = (Page*)(uintptr_t)base;
        for (uint64_t i = 0; i < kPagesPerSegment; ++i)
        {
            Page* page = (Page*)(uintptr_t)(base + i * kPageBytes);
            memset((void*)page, 0, sizeof(Page));
            page->sizeClass.store(ThreadPageClasses::kCount, std::memory_order_relaxed); // none yet
            page->nextInPool = m_PagePool;
            m_PagePool = page;
        }
        first->segmentRaw = raw;
        first->nextSegment = m_Segments;
        m_Segments = first;
        // Published last: a reader that sees a page's bit sees its header.
        for (uint64_t i = 0; i < kPagesPerSegment; ++i)
        {
            uint64_t a = base + i * kPageBytes;
            uint64_t index = (a >> 16) & 0xFFF;
            std::atomic_ref<uint64_t>(MapLevel3(a)[index >> 6]).fetch_or((uint64_t)1 << (index & 63),
                                                                         std::memory_order_release);
        }
        return true;
    }

    // Under the pool lock: the level-3 map table of an address, made when missing.
    uint64_t* MapLevel3(uint64_t a)
    {
        std::atomic<void*>& top = m_MapTop[(a >> 40) & 0xFF];
        if (top.load(std::memory_order_relaxed) == nullptr)
        {
            void* table = LLAlloc::Calloc(1, kMapLevel2Bytes);
            if (table == nullptr)
                return nullptr;
            m_TableBytes.fetch_add(kMapLevel2Bytes, std::memory_order_relaxed);
            top.store(table, std::memory_order_release);
        }
        std::atomic<uint64_t>* level2 = static_cast<std::atomic<uint64_t>*>(top.load(std::memory_order_relaxed));
        std::atomic<uint64_t>& slot = level2[(a >> 28) & 0xFFF];
        if (slot.load(std::memory_order_relaxed) == 0)
        {
            void* table = LLAlloc::Calloc(1, kMapLevel3Bytes);
            if (table == nullptr)
                return nullptr;
            m_TableBytes.fetch_add(kMapLevel3Bytes, std::memory_order_relaxed);
            slot.store((uint64_t)(uintptr_t)table, std::memory_order_release);
        }
        return (uint64_t*)(uintptr_t)slot.load(std::memory_order_relaxed);
    }

    Record* ExistingRecord() const
    {
        if (m_Slot < 0)
            return nullptr;
        const ThreadRecordRegistry::CachedRecord& cached = ThreadRecordRegistry::t_Records[m_Slot];
        return cached.identity == m_Identity ? static_cast<Record*>(cached.record) : nullptr;
    }

    Record* CurrentRecord()
    {
        if (m_Slot < 0) [[unlikely]]
            return nullptr;
        const ThreadRecordRegistry::CachedRecord& cached = ThreadRecordRegistry::t_Records[m_Slot];
        if (cached.identity == m_Identity) [[likely]]
            return static_cast<Record*>(cached.record);
        return AdoptRecord();
    }

    // A released record (with its pages) or a new one for the calling thread; null while it exits.
    Record* AdoptRecord()
    {
        Record* record;
        {
            AllocatorSpinLockScope lock(m_RecordLock);
            record = m_FreeRecords;
            if (record != nullptr)
                m_FreeRecords = record->nextFree;
        }
        if (record == nullptr)
        {
            record = static_cast<Record*>(LLAlloc::Calloc(1, sizeof(Record)));
            if (record == nullptr)
                return nullptr;
            m_TableBytes.fetch_add(sizeof(Record), std::memory_order_relaxed);
            AllocatorSpinLockScope lock(m_RecordLock);
            record->nextAll = m_Records.load(std::memory_order_relaxed);
            m_Records.store(record, std::memory_order_release);
        }
        if (!ThreadRecordRegistry::Remember(m_Slot, m_Identity, record))
        {
            ReleaseThreadRecord(record);
            return nullptr;
        }
        return record;
    }

    void Charge(Record* record, uint64_t bytes)
    {
        if (record != nullptr)
        {
            uint64_t have = record->headroom.load(std::memory_order_relaxed);
            if (have >= bytes) [[likely]]
            {
                record->headroom.store(have - bytes, std::memory_order_relaxed);
                return;
            }
            record->headroom.store(0, std::memory_order_relaxed);
            bytes -= have;
        }
        uint64_t pooled = m_Pool.load(std::memory_order_relaxed);
        while (pooled != 0)
        {
            uint64_t take = pooled < bytes ? pooled : bytes;
            if (m_Pool.compare_exchange_weak(pooled, pooled - take, std::memory_order_relaxed))
            {
                bytes -= take;
                break;
            }
        }
        if (bytes != 0)
            m_Peak.fetch_add(bytes, std::memory_order_relaxed);
    }
    void Refund(Record* record, uint64_t bytes)
    {
        uint64_t have = record->headroom.load(std::memory_order_relaxed) + bytes;
        if (have <= kKeptHeadroom) [[likely]]
        {
            record->headroom.store(have, std::memory_order_relaxed);
            return;
        }
        // Half is kept, so that a thread working near the limit does not reach the pool every time.
        record->headroom.store(kKeptHeadroom / 2, std::memory_order_relaxed);
        m_Pool.fetch_add(have - kKeptHeadroom / 2, std::memory_order_relaxed);
    }

    // No other thread uses the heap any more.
    void Destroy()
    {
        ThreadRecordRegistry::Unregister(m_Slot);
        m_Slot = -1;
        while (m_Segments != nullptr)
        {
            Page* first = m_Segments;
            m_Segments = first->nextSegment;
            LLAlloc::Free(first->segmentRaw);
        }
        m_PagePool = nullptr;
        for (std::atomic<void*>& top : m_MapTop)
        {
            std::atomic<uint64_t>* level2 = static_cast<std::atomic<uint64_t>*>(top.load(std::memory_order_relaxed));
            if (level2 == nullptr)
                continue;
            for (int i = 0; i < 4096; ++i)
                LLAlloc::Free((void*)(uintptr_t)level2[i].load(std::memory_order_relaxed));
            LLAlloc::Free(level2);
            top.store(nullptr, std::memory_order_relaxed);
        }
        Record* record = m_Records.load(std::memory_order_relaxed);
        while (record != nullptr)
        {
            Record* next = record->nextAll;
            LLAlloc::Free(record);
            record = next;
        }
        m_Records.store(nullptr, std::memory_order_relaxed);
        m_FreeRecords = nullptr;
        m_TableBytes.store(0, std::memory_order_relaxed);
    }

    std::atomic<uint64_t>& m_Peak;
    uint64_t m_Identity;
    int m_Slot;
    std::atomic<void*> m_MapTop[256];
    std::atomic<Record*> m_Records{nullptr};
    std::atomic<uint64_t> m_TableBytes{0};
    AllocatorSpinLock m_RecordLock;
    Record* m_FreeRecords = nullptr;
    alignas(64) AllocatorSpinLock m_PoolLock;
    Page* m_PagePool = nullptr;
    Page* m_Segments = nullptr;
    alignas(64) std::atomic<uint64_t> m_Pool{0};
    std::atomic<int64_t> m_LooseCount{0};
};
