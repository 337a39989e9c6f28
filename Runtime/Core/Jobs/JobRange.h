#pragma once
// Splitting work into job ranges, and packing ranges of several sources into job blocks.
#include <cstdint>

struct JobRange
{
    uint64_t m_StartIndex;
    uint64_t m_ItemCount;
    uint64_t m_TotalRanges;
};

// Jobs for itemCount items of at least minimumItemsPerJob each: 1 without workers, else
// min(2 * workers + 2, ceil(items / minimum), 16). A minimum below 1 counts as 1.
int32_t CalculateJobCount(int32_t itemCount, int32_t minimumItemsPerJob);
int32_t CalculateJobCountForWorkers(int32_t workerCount, int32_t itemCount, int32_t minimumItemsPerJob);

// ranges must have room for CalculateJobCount (itemCount, minimumItemsPerJob) entries.
int32_t SplitIntoJobRanges(JobRange* ranges, int32_t itemCount, int32_t minimumItemsPerJob);
// Equal ranges of ceil(items / jobs) items, the last taking the remainder; returns the number of
// ranges, which may be smaller than jobCount. ranges must have room for jobCount entries.
int32_t SplitIntoJobRangesByCount(JobRange* ranges, int32_t itemCount, int32_t jobCount);

// A block of ranges that one job index processes; also the answer of JobBlockPacker::AddItems.
struct JobBlock
{
    uint32_t m_FirstRange;
    uint32_t m_RangeCount;
};

// Packs the items of consecutive sources into blocks of at most capacity items, splitting a source
// where a block fills up. A fill of 0xFFFFFFFF with current block -1 makes the first item open block 0.
class JobBlockPacker
{
public:
    JobBlockPacker(int32_t currentBlock, uint32_t fill, uint32_t sourceCounter, JobBlock* blocks,
                   uint32_t capacity)
        : m_CurrentBlock(currentBlock), m_Fill(fill), m_Capacity(capacity), m_Blocks(blocks),
          m_SourceCounter(sourceCounter)
    {
    }

    // Appends the ranges of the next source to ranges (JobRange elements) and its source number to
    // sources, once per range. Returns the first new range and the number added.
    template <class RangeArray, class SourceArray>
    JobBlock AddItems(uint32_t itemCount, RangeArray& ranges, SourceArray& sources)
    {
        JobBlock added = {(uint32_t)ranges.size(), 0};
        if (m_Capacity == 0 && itemCount != 0)
        {
            // Blocks that hold nothing would never take the items.
            ReportZeroCapacity();
            ++m_SourceCounter;
            return added;
        }
        uint32_t placed = 0;
        while (placed < itemCount)
        {
            if (m_Fill >= m_Capacity)
            {
                ++m_CurrentBlock;
                m_Blocks[m_CurrentBlock].m_FirstRange = (uint32_t)ranges.size();
                m_Blocks[m_CurrentBlock].m_RangeCount = 0;
                m_Fill = 0;
            }
            const uint32_t room = m_Capacity - m_Fill;
            const uint32_t length = itemCount - placed < room ? itemCount - placed : room;
            JobRange range = {placed, length, 0};
            ranges.push_back(range);
            sources.push_back(m_SourceCounter);
            ++m_Blocks[m_CurrentBlock].m_RangeCount;
            m_Fill += length;
            placed += length;
            ++added.m_RangeCount;
        }
        ++m_SourceCounter;
        return added;
    }

    int32_t GetCurrentBlock() const { return m_CurrentBlock; }
    uint32_t GetFill() const { return m_Fill; }
    uint32_t GetSourceCounter() const { return m_SourceCounter; }

private:
    static void ReportZeroCapacity();

    int32_t m_CurrentBlock;
    uint32_t m_Fill;
    uint32_t m_Capacity;
    JobBlock* m_Blocks;
    uint32_t m_SourceCounter;
};
