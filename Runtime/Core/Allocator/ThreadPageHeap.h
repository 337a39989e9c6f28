#pragma once
// Small blocks of the general heap (up to kMaxSize bytes, alignments that divide 16) in size-class
// pages that threads own, so that the common allocation and release take no lock and no atomic
// read-modify-write:
// - A page is 64 KiB, aligned to 64 KiB, carved out of 1 MiB segments obtained from below. A page map
//   (three table levels) leads from an address to its page's descriptor, or to a shared empty one (no
//   owner, no slots) when the page is not this heap's, so ownership of any pointer is decided without
//   reading memory that is not the heap's own, and the walk needs no test on the way. Descriptors
//   live apart from the pages, and each page's slots start at a page-dependent offset, so the hot
//   lines of many pages do not fall into one cache set.
// - Each page holds one size class. A slot is an 8-byte header word (the heap block header: size << 1,
//   no gap) followed by the user block. The word of a free slot is kFreeWord, so a slot is live exactly
//   when its word is something else; every slot's word is written when the page takes its class.
// - Each thread has a record (found through one thread-local load) that owns pages. The owner
//   allocates from its pages and releases into them with plain loads and stores. A release from
//   another thread swaps the word to kFreeWord with a compare-and-swap (so of two releases of one block
//   only one wins) and pushes the slot on the page's atomic list, which the owner collects when it runs
//   out. Empty pages go back to the heap's pool (under a short lock) and may take another size class.
// - A thread that exits hands its record back; the next thread that needs one takes it over with its
//   pages, so blocks still live there stay valid and countable, and releases into them work from any
//   thread. When the heap itself goes, segments that still hold live blocks are kept (see KeepForever).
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
// Limits: a release of a block that is not live is refused, except when it races with a release of
// the same block by the page's owner thread, or with its emptied page taking another size class (a
// double release that runs at the same moment as the other operation); page memory stays with the
// heap for reuse until the heap is destroyed; the pages of a thread that exited wait for the next
// thread to take its record over.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "Runtime/Core/Allocator/AllocatorUtility.h"
#include "Runtime/Core/Allocator/ThreadRecordRegistry.h"

namespace ThreadPageClasses
{
constexpr int kCount = 24;
// Slot strides (header word included); each a multiple of 16, so every user block is 16-aligned.
constexpr uint32_t kStrides[kCount] = {16,  32,  48,  64,  80,  96,  112, 128,  160,  192,  224,  256,
                                       320, 384, 448, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048};

// A stride is odd << shift; `inverse` is the odd part's inverse modulo 2^32. For a 32-bit x,
// rotr(x * inverse, shift) is x / stride when the stride divides x, and above (2^32 - 1) / stride
// when it does not, so one compare against a slot count decides "a slot start within the count".
struct Table
{
    uint8_t byGranules[129]; // class by (size + 8 + 15) / 16
    uint32_t inverse[kCount];
    uint8_t shift[kCount];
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
    {
        uint32_t odd = kStrides[i];
        uint8_t shift = 0;
        while ((odd & 1) == 0)
        {
            odd >>= 1;
            ++shift;
        }
        uint32_t inverse = odd; // right to 3 bits; each step doubles that
        for (int step = 0; step < 4; ++step)
            inverse *= 2 - odd * inverse;
        table.inverse[i] = inverse;
        table.shift[i] = shift;
    }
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
    static constexpr uint64_t kMapLevel3Bytes = 4096 * 8;

    // What the pages say about a block: not theirs (ask elsewhere), or theirs and the answer.
    enum Answer
    {
        kNotInPages,
        kNo,
        kYes,
    };

    explicit ThreadPageHeap(std::atomic<uint64_t>& peak) : m_Peak(peak), m_Identity(ThreadRecordRegistry::NewIdentity())
    {
        for (std::atomic<void*>& entry : m_MapTop)
            entry.store(s_NoLevel2.data(), std::memory_order_relaxed);
        m_Slot = ThreadRecordRegistry::Register(this, m_Identity);
        if (m_Slot >= 0)
        {
            m_CacheOffset = (uintptr_t)m_Slot * sizeof(ThreadRecordRegistry::CachedRecord);
            m_CacheIdentity = m_Identity;
        }
    }
    ~ThreadPageHeap() { Destroy(); }
    ThreadPageHeap(const ThreadPageHeap&) = delete;
    ThreadPageHeap& operator=(const ThreadPageHeap&) = delete;

    static bool Serves(uint64_t size, int32_t align) { return size <= kMaxSize && align > 0 && 16 % align == 0; }

    // A block of `size` (Serves answered true) with its header written and counted; null when the
    // calling thread has no record (the caller serves the block elsewhere) or no page can be had.
    [[gnu::always_inline]] void* Allocate(uint64_t size)
    {
        if (void* block = AllocateCommon(size)) [[likely]]
            return block;
        return AllocateAnyway(size);
    }

    // Releases a block in the pages; kNo, with nothing changed, when it is not a live block start.
    // `refund` false: its bytes were refunded already (a block that moves).
    [[gnu::always_inline]] Answer Release(void* block, bool refund = true)
    {
        if (refund && ReleaseCommon(block)) [[likely]]
            return kYes;
        return ReleaseAnyway(block, refund);
    }


    // Whether the block is a live block start in the pages.
    Answer IsLive(const void* block) const
    {
        const Page* page = FindPage(block);
        if (page == nullptr)
            return kNotInPages;
        for (;;)
        {
            uint32_t generation = page->generation.load(std::memory_order_acquire);
            if ((generation & 1) != 0)
                return kNo; // being given a size class: nothing in it is live
            // Acquire loads, paired with release stores in Format, keep every read before the second
            // look at the generation and make a read of a new value imply seeing it changed.
            bool live = IsSlotStart(page, block) &&
                        Word(const_cast<void*>(block)).load(std::memory_order_acquire) != kFreeWord;
            if (page->generation.load(std::memory_order_relaxed) == generation)
                return live ? kYes : kNo;
        }
    }

    // The common case of Allocate, with no call: the thread's record, a free slot on the serving page
    // and enough headroom. Null when any of them is missing, with nothing changed.
    [[gnu::always_inline]] void* AllocateCommon(uint64_t size)
    {
        const ThreadRecordRegistry::CachedRecord& cached = CachedRecordOfThread();
        if (cached.identity != m_CacheIdentity) [[unlikely]]
            return nullptr;
        Record* record = static_cast<Record*>(cached.record);
        int cls = ThreadPageClasses::kTable.byGranules[(size + 8 + 15) >> 4];
        Page* page = record->pages[cls];
        if (page == nullptr) [[unlikely]]
            return nullptr;
        FreeSlot* slot = page->localFree;
        uint64_t headroom = record->headroom.load(std::memory_order_relaxed);
        if (slot == nullptr || headroom < size) [[unlikely]]
            return nullptr;
        page->localFree = slot->next;
        page->live++;
        Word(slot).store(size << 1, std::memory_order_relaxed);
        record->headroom.store(headroom - size, std::memory_order_relaxed);
        record->count.store(record->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return slot;
    }

    // The common case of Release, with no call: a live block of a page that the calling thread owns,
    // which neither empties a page that does not serve nor gives a full one room, and headroom that
    // stays within the kept amount. False when it is anything else, with nothing changed.
    [[gnu::always_inline]] bool ReleaseCommon(void* block)
    {
        // Outside the pages this is the empty descriptor, which no record owns.
        Page* page = MapEntry(block);
        const ThreadRecordRegistry::CachedRecord& cached = CachedRecordOfThread();
        if (cached.identity != m_CacheIdentity) [[unlikely]]
            return false;
        Record* record = static_cast<Record*>(cached.record);
        if (page->owner.load(std::memory_order_relaxed) != record || !IsSlotStart(page, block)) [[unlikely]]
            return false;
        uint64_t word = Word(block).load(std::memory_order_relaxed);
        uint64_t headroom = record->headroom.load(std::memory_order_relaxed) + (word >> 1);
        // A free slot's word counts as 2^63 - 1 bytes, beyond any kept headroom: the headroom test
        // refuses it too.
        static_assert((kFreeWord >> 1) > kKeptHeadroom && (kFreeWord >> 1) + kKeptHeadroom > (kFreeWord >> 1));
        if (headroom > kKeptHeadroom || page->live <= page->floor) [[unlikely]]
            return false;
        Word(block).store(kFreeWord, std::memory_order_relaxed);
        FreeSlot* slot = static_cast<FreeSlot*>(block);
        slot->next = page->localFree;
        page->localFree = slot;
        page->live--;
        record->headroom.store(headroom, std::memory_order_relaxed);
        record->count.store(record->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        return true;
    }

private:
    struct FreeSlot;
    struct Page;
    struct Record;

    [[gnu::noinline]] void* AllocateAnyway(uint64_t size)
    {
        Record* record = CurrentRecord();
        if (record == nullptr)
            return nullptr;
        int cls = ThreadPageClasses::kTable.byGranules[(size + 8 + 15) >> 4];
        Page* page = record->pages[cls];
        FreeSlot* slot = page != nullptr ? page->localFree : nullptr;
        if (slot == nullptr)
        {
            page = PageWithRoom(record, cls);
            if (page == nullptr)
                return nullptr;
            slot = page->localFree;
        }
        page->localFree = slot->next;
        page->live++;
        Word(slot).store(size << 1, std::memory_order_relaxed);
        Charge(record, size);
        record->count.store(record->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return slot;
    }

    [[gnu::noinline]] Answer ReleaseAnyway(void* block, bool refund)
    {
        Page* page = FindPage(block);
        if (page == nullptr)
            return kNotInPages;
        if (!IsSlotStart(page, block))
            return kNo;
        Record* record = CurrentRecord();
        uint64_t word;
        if (record != nullptr && page->owner.load(std::memory_order_relaxed) == record) [[likely]]
        {
            // The owner: nobody else changes this page's lists or its size class.
            word = Word(block).load(std::memory_order_relaxed);
            if (word == kFreeWord)
                return kNo;
            Word(block).store(kFreeWord, std::memory_order_relaxed);
            FreeSlot* slot = static_cast<FreeSlot*>(block);
            slot->next = page->localFree;
            page->localFree = slot;
            if (--page->live == 0 || page->full) [[unlikely]]
                AfterOwnerRelease(record, page);
        }
        else if (!ReleaseFromOtherThread(page, block, word))
            return kNo;
        uint64_t size = refund ? word >> 1 : 0;
        if (record != nullptr) [[likely]]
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
        return kYes;
    }

public:
    // Changes the size of a live block of the pages in place when it stays in its slot; false otherwise.
    bool Resize(void* block, uint64_t size, int32_t align)
    {
        const Page* page = FindPage(block);
        if (!Serves(size, align) || size + 8 > ThreadPageClasses::kStrides[page->sizeClass.load(std::memory_order_relaxed)])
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

    // A page's descriptor, apart from the page. Fields that other threads read are atomic.
    struct Page
    {
        // Odd while the page is being given a size class; the readers above retry around it.
        std::atomic<uint32_t> generation;
        std::atomic<uint32_t> sizeClass; // kCount: none yet
        uint32_t slotBytes;              // from `slots` to the page's end; fixed
        bool full;                       // owner only: on the record's full list
        // The slot-start test in one word: the class's inverse (bits 0-31), its slot count in the
        // page (bits 32-47; 0 without a class) and its shift (bits 48-55). See ThreadPageClasses.
        std::atomic<uint64_t> shape;
        char* slots;                     // the first slot's header word; fixed
        std::atomic<Record*> owner;      // null while in the pool
        // Owner only.
        FreeSlot* localFree;
        uint32_t live; // slots handed out less those released locally or collected
        // The owner's release takes the short path only while live stays above this: kFullFloor
        // for a full page (it must move to the list with room), 1 for a page that does not serve
        // (emptied, it goes back to the pool), 0 for the serving page. See Refloor.
        uint32_t floor;
        Page* next;
        // Pushed by other threads: kept off the line that the owner works on.
        alignas(64) std::atomic<FreeSlot*> remoteFree;
        Page* prev; // owner only, seldom
        // Pool and segment bookkeeping, under the pool lock.
        Page* nextInPool;
        // In the first descriptor of a segment: what came from below for the pages and the descriptors.
        void* segmentRaw;
        void* descriptorsRaw;
        Page* nextSegment;
    };
    // The slots of a page start 8 bytes (mod 16) in, so that each user block after its word is
    // 16-aligned, plus 64 bytes for each step of the page's colour.
    static constexpr uint64_t kColours = 16;
    // Obtained with room to align them to 64 bytes.
    static constexpr uint64_t kDescriptorBytes = kPagesPerSegment * sizeof(Page) + 64;
    static_assert(sizeof(Page) == 128, "a descriptor is one line for its owner and one for other threads");

    // Where the map has no page: a descriptor with no owner and no class (slot count 0), and tables
    // that lead only to it. Shared by every heap and never written.
    template <class T> static constexpr std::array<T, 4096> Filled(T value)
    {
        std::array<T, 4096> table{};
        for (T& entry : table)
            entry = value;
        return table;
    }
    static inline constinit Page s_NoPage{};
    static inline constinit std::array<Page*, 4096> s_NoLevel3 = Filled<Page*>(&s_NoPage);
    static inline constinit std::array<Page**, 4096> s_NoLevel2 = Filled<Page**>(s_NoLevel3.data());
    static_assert(sizeof(s_NoLevel2) == kMapLevel2Bytes && sizeof(s_NoLevel3) == kMapLevel3Bytes);

    struct Record
    {
        Page* pages[ThreadPageClasses::kCount]; // pages with room; the first serves
        Page* fullPages[ThreadPageClasses::kCount];
        std::atomic<uint64_t> headroom; // written by the record's thread only
        std::atomic<int64_t> count;     // blocks allocated less blocks released by its thread
        Record* nextAll;                // every record, newest first; set before publication
        Record* nextFree;               // under the record lock
        // Records come from below side by side: keeps the next one's fields off the line that this
        // record's thread keeps writing.
        char padding[64];
    };

    static std::atomic_ref<uint64_t> Word(void* user)
    {
        return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(static_cast<char*>(user) - 8));
    }
    // The descriptor of the block's page, or the empty one when the page is not this heap's.
    Page* MapEntry(const void* block) const
    {
        uint64_t a = (uint64_t)(uintptr_t)block;
        if ((a >> 48) != 0) [[unlikely]]
            return &s_NoPage;
        const std::atomic<Page**>* level2 =
            static_cast<const std::atomic<Page**>*>(m_MapTop[(a >> 40) & 0xFF].load(std::memory_order_acquire));
        Page** level3 = level2[(a >> 28) & 0xFFF].load(std::memory_order_acquire);
        return std::atomic_ref<Page*>(level3[(a >> 16) & 0xFFF]).load(std::memory_order_acquire);
    }
    // The descriptor of the block's page, or null when the page is not this heap's.
    Page* FindPage(const void* block) const
    {
        Page* page = MapEntry(block);
        return page != &s_NoPage ? page : nullptr;
    }

    // Whether the block is the user pointer of a slot of the page's class.
    static bool IsSlotStart(const Page* page, const void* block)
    {
        uint64_t shape = page->shape.load(std::memory_order_acquire);
        // The block lies in the page (the map said so), so the offset is within +-64 KiB and its
        // low 32 bits lose nothing: a negative one is 2^32 less a little, never below the count.
        uint32_t offset = (uint32_t)((uintptr_t)block - 8 - (uintptr_t)page->slots);
        uint32_t scaled = offset * (uint32_t)shape;
        uint32_t shift = (uint32_t)(shape >> 48) & 31;
        uint32_t index = (scaled >> shift) | (scaled << ((32 - shift) & 31));
        return index < (uint32_t)(shape >> 32 & 0xFFFF); // also false without a class: count 0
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

    [[gnu::noinline]] bool ReleaseFromOtherThread(Page* page, void* block, uint64_t& word)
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

    static constexpr uint32_t kFullFloor = ~(uint32_t)0;
    // After a change of the page's full flag or of its place in a list. A page with room is always
    // on its record's list with room, so the first of it (no prev) is the one that serves.
    static void Refloor(Page* page) { page->floor = page->full ? kFullFloor : page->prev != nullptr ? 1 : 0; }
    static void SetFull(Page* page, bool full)
    {
        page->full = full;
        Refloor(page);
    }

    static void Unlink(Page*& head, Page* page)
    {
        if (page->prev != nullptr)
            page->prev->next = page->next;
        else
            head = page->next;
        if (page->next != nullptr)
        {
            page->next->prev = page->prev;
            Refloor(page->next);
        }
        page->next = page->prev = nullptr;
        Refloor(page);
    }
    static void PushFront(Page*& head, Page* page)
    {
        page->prev = nullptr;
        page->next = head;
        if (head != nullptr)
        {
            head->prev = page;
            Refloor(head);
        }
        head = page;
        Refloor(page);
    }
    // Behind the serving page, so that a page with one slot back does not become the one that serves.
    static void PushSecond(Page*& head, Page* page)
    {
        if (head == nullptr)
            return PushFront(head, page);
        page->prev = head;
        page->next = head->next;
        if (head->next != nullptr)
            head->next->prev = page; // was not the first: its floor stays
        head->next = page;
        Refloor(page);
    }

    // After a release by the owner that emptied the page or gave a full page room again.
    [[gnu::noinline]] void AfterOwnerRelease(Record* record, Page* page)
    {
        uint32_t cls = page->sizeClass.load(std::memory_order_relaxed);
        if (page->full)
        {
            Unlink(record->fullPages[cls], page);
            SetFull(page, false);
            PushSecond(record->pages[cls], page);
        }
        if (page->live == 0 && record->pages[cls] != page)
        {
            Unlink(record->pages[cls], page);
            ReturnToPool(page);
        }
    }

    // The slow path of Allocate: a page of the class with a free slot, made the serving one.
    [[gnu::noinline]] Page* PageWithRoom(Record* record, int cls)
    {
        Page*& pages = record->pages[cls];
        while (Page* page = pages)
        {
            Collect(page);
            if (page->localFree != nullptr)
                return page;
            Unlink(pages, page);
            SetFull(page, true);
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
                SetFull(page, false);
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

    // Gives an empty page (fresh, or from the pool) a size class and an owner: every slot free and
    // on the owner's list, in address order. A page that keeps its class keeps its list as it is.
    static void Format(Page* page, Record* owner, uint32_t cls)
    {
        page->owner.store(owner, std::memory_order_relaxed);
        page->next = page->prev = nullptr;
        SetFull(page, false);
        if (page->sizeClass.load(std::memory_order_relaxed) == cls)
            return;
        // Odd while the fields change (the acquire keeps the stores below after it); the stores are
        // releases for the readers' check (see IsLive).
        uint32_t generation = page->generation.fetch_add(1, std::memory_order_acquire);
        uint64_t stride = ThreadPageClasses::kStrides[cls];
        uint64_t count = page->slotBytes / stride;
        page->sizeClass.store(cls, std::memory_order_release);
        page->shape.store(ThreadPageClasses::kTable.inverse[cls] | count << 32 |
                              (uint64_t)ThreadPageClasses::kTable.shift[cls] << 48,
                          std::memory_order_release);
        char* user = page->slots + 8 + (count - 1) * stride;
        FreeSlot* head = nullptr;
        for (uint64_t i = count; i != 0; --i, user -= stride)
        {
            Word(user).store(kFreeWord, std::memory_order_release);
            FreeSlot* slot = reinterpret_cast<FreeSlot*>(user);
            slot->next = head;
            head = slot;
        }
        page->localFree = head;
        page->live = 0;
        page->generation.store(generation + 2, std::memory_order_release);
    }

    // An empty page: all its slots are on its own list, none on the other threads' one.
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
        void* descriptors = LLAlloc::Calloc(1, kDescriptorBytes);
        Page* pages = (Page*)(((uintptr_t)descriptors + 63) & ~(uintptr_t)63);
        bool mapped = descriptors != nullptr && ((base + kPagesPerSegment * kPageBytes - 1) >> 48) == 0;
        for (uint64_t i = 0; mapped && i < kPagesPerSegment; ++i)
            mapped = MapSlot(base + i * kPageBytes) != nullptr;
        if (!mapped)
        {
            LLAlloc::Free(descriptors);
            LLAlloc::Free(raw);
            return false;
        }
        m_TableBytes.fetch_add(kDescriptorBytes, std::memory_order_relaxed);
        for (uint64_t i = 0; i < kPagesPerSegment; ++i)
        {
            Page* page = new (&pages[i]) Page();
            uint64_t pageBase = base + i * kPageBytes;
            uint64_t colour = (pageBase / kPageBytes) % kColours;
            page->slots = (char*)(uintptr_t)pageBase + 8 + colour * 64;
            page->slotBytes = (uint32_t)(kPageBytes - 8 - colour * 64);
            page->sizeClass.store(ThreadPageClasses::kCount, std::memory_order_relaxed);
            page->nextInPool = m_PagePool;
            m_PagePool = page;
        }
        pages[0].segmentRaw = raw;
        pages[0].descriptorsRaw = descriptors;
        pages[0].nextSegment = m_Segments;
        m_Segments = &pages[0];
        // Published last: a reader that finds a descriptor sees it filled in.
        for (uint64_t i = 0; i < kPagesPerSegment; ++i)
            std::atomic_ref<Page*>(*MapSlot(base + i * kPageBytes)).store(&pages[i], std::memory_order_release);
        return true;
    }

    // Under the pool lock: the page map's entry for an address, with the tables on the way made when
    // missing; null when they cannot be had.
    Page** MapSlot(uint64_t a)
    {
        std::atomic<void*>& top = m_MapTop[(a >> 40) & 0xFF];
        if (top.load(std::memory_order_relaxed) == s_NoLevel2.data())
        {
            void* table = LLAlloc::Calloc(1, kMapLevel2Bytes);
            if (table == nullptr)
                return nullptr;
            std::memcpy(table, s_NoLevel2.data(), kMapLevel2Bytes);
            m_TableBytes.fetch_add(kMapLevel2Bytes, std::memory_order_relaxed);
            top.store(table, std::memory_order_release);
        }
        std::atomic<Page**>* level2 = static_cast<std::atomic<Page**>*>(top.load(std::memory_order_relaxed));
        std::atomic<Page**>& entry = level2[(a >> 28) & 0xFFF];
        if (entry.load(std::memory_order_relaxed) == s_NoLevel3.data())
        {
            void* table = LLAlloc::Calloc(1, kMapLevel3Bytes);
            if (table == nullptr)
                return nullptr;
            std::memcpy(table, s_NoLevel3.data(), kMapLevel3Bytes);
            m_TableBytes.fetch_add(kMapLevel3Bytes, std::memory_order_relaxed);
            entry.store(static_cast<Page**>(table), std::memory_order_release);
        }
        return &entry.load(std::memory_order_relaxed)[(a >> 16) & 0xFFF];
    }

    // The calling thread's cache entry for this heap's slot (slot 0 for a heap without one, whose
    // m_CacheIdentity no entry carries). An entry that carries the identity holds a record.
    const ThreadRecordRegistry::CachedRecord& CachedRecordOfThread() const
    {
        return *reinterpret_cast<const ThreadRecordRegistry::CachedRecord*>(
            reinterpret_cast<const char*>(ThreadRecordRegistry::t_Records) + m_CacheOffset);
    }

    Record* ExistingRecord() const
    {
        const ThreadRecordRegistry::CachedRecord& cached = CachedRecordOfThread();
        return cached.identity == m_CacheIdentity ? static_cast<Record*>(cached.record) : nullptr;
    }

    Record* CurrentRecord()
    {
        const ThreadRecordRegistry::CachedRecord& cached = CachedRecordOfThread();
        if (cached.identity == m_CacheIdentity) [[likely]]
            return static_cast<Record*>(cached.record);
        if (m_Slot < 0) [[unlikely]]
            return nullptr;
        return AdoptRecord();
    }

    // A released record (with its pages) or a new one for the calling thread; null while it exits.
    [[gnu::noinline]] Record* AdoptRecord()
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
            void* memory = LLAlloc::Calloc(1, sizeof(Record));
            if (memory == nullptr)
                return nullptr;
            record = new (memory) Record();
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
        if (record != nullptr) [[likely]]
        {
            uint64_t have = record->headroom.load(std::memory_order_relaxed);
            if (have >= bytes) [[likely]]
            {
                record->headroom.store(have - bytes, std::memory_order_relaxed);
                return;
            }
        }
        ChargeBeyondHeadroom(record, bytes);
    }
    [[gnu::noinline]] void ChargeBeyondHeadroom(Record* record, uint64_t bytes)
    {
        if (record != nullptr)
        {
            bytes -= record->headroom.load(std::memory_order_relaxed);
            record->headroom.store(0, std::memory_order_relaxed);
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
        SpillHeadroom(record, have);
    }
    [[gnu::noinline]] void SpillHeadroom(Record* record, uint64_t have)
    {
        // Half is kept, so that a thread working near the limit does not reach the pool every time.
        record->headroom.store(kKeptHeadroom / 2, std::memory_order_relaxed);
        m_Pool.fetch_add(have - kKeptHeadroom / 2, std::memory_order_relaxed);
    }

    // No other thread uses the heap any more.
    void Destroy()
    {
        ThreadRecordRegistry::Unregister(m_Slot);
        m_Slot = -1;
        m_CacheOffset = 0;
        m_CacheIdentity = kNoCacheIdentity;
        while (m_Segments != nullptr)
        {
            Page* first = m_Segments;
            m_Segments = first->nextSegment;
            bool holdsLiveBlocks = false;
            for (uint64_t i = 0; i < kPagesPerSegment; ++i)
                holdsLiveBlocks |= first[i].owner.load(std::memory_order_relaxed) != nullptr && first[i].live != 0;
            if (holdsLiveBlocks)
                KeepForever(first->segmentRaw);
            else
                LLAlloc::Free(first->segmentRaw);
            LLAlloc::Free(first->descriptorsRaw);
        }
        m_PagePool = nullptr;
        for (std::atomic<void*>& top : m_MapTop)
        {
            std::atomic<Page**>* level2 = static_cast<std::atomic<Page**>*>(top.load(std::memory_order_relaxed));
            if ((void*)level2 == (void*)s_NoLevel2.data())
                continue;
            for (int i = 0; i < 4096; ++i)
            {
                Page** level3 = level2[i].load(std::memory_order_relaxed);
                if (level3 != s_NoLevel3.data())
                    LLAlloc::Free(level3);
            }
            LLAlloc::Free(level2);
            top.store(s_NoLevel2.data(), std::memory_order_relaxed);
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

    // Blocks still live when the heap goes (static objects that release theirs after the memory
    // manager's teardown, when releases are ignored) keep their memory: their segment is never given
    // back, and stays reachable from this list.
    struct KeptSegment
    {
        void* raw;
        KeptSegment* next;
    };
    static void KeepForever(void* raw)
    {
        static constinit AllocatorSpinLock lock;
        static constinit KeptSegment* kept = nullptr;
        KeptSegment* node = static_cast<KeptSegment*>(LLAlloc::Malloc(sizeof(KeptSegment)));
        if (node == nullptr)
            return; // still never given back, only no longer listed
        AllocatorSpinLockScope scope(lock);
        *node = {raw, kept};
        kept = node;
    }

    // No heap's identity (identities count up from 1).
    static constexpr uint64_t kNoCacheIdentity = ~(uint64_t)0;

    std::atomic<uint64_t>& m_Peak;
    uint64_t m_Identity;
    int m_Slot;
    // The fast paths' view of the slot: its entry's byte offset and the identity it must carry.
    uintptr_t m_CacheOffset = 0;
    uint64_t m_CacheIdentity = kNoCacheIdentity;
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
