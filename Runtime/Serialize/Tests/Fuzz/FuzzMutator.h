#pragma once
// The mutations the fuzz smoke tests run over their corpora: a fixed seed, so a failure reproduces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Tests/Support/LogCapture.h"

class FuzzMutator
{
public:
    // The first keptBytes of an input are never changed (a selector byte, say); writesZero adds zero to
    // the counts and offsets that cannot be right.
    FuzzMutator(uint64_t seed, size_t keptBytes, bool writesZero)
        : m_State(seed), m_KeptBytes(keptBytes), m_WrongValueCount(writesZero ? 6 : 5)
    {
    }
    virtual ~FuzzMutator() = default;

    // xorshift64.
    uint32_t Next()
    {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 7;
        m_State ^= m_State << 17;
        return (uint32_t)(m_State >> 11);
    }
    size_t Below(size_t n) { return n == 0 ? 0 : Next() % n; }

    std::vector<uint8_t> Mutate(std::vector<uint8_t> input)
    {
        if (input.size() <= m_KeptBytes)
            return input;
        const size_t kept = m_KeptBytes;
        switch (Next() % 4)
        {
        case 0: // flip a few bits
            for (uint32_t i = 0, n = 1 + Next() % 3; i < n; ++i)
                input[kept + Below(input.size() - kept)] ^= (uint8_t)(1u << (Next() % 8));
            break;
        case 1: // cut the end off
            input.resize(kept + Below(input.size() - kept));
            break;
        case 2: // a count or offset that cannot be right
        {
            const uint32_t values[] = {
                0x7fffffffu, 0xffffffffu, 0x40000000u, (uint32_t)input.size(), 0x10000u, 0};
            const size_t at = kept + Below(input.size() - kept) / 4 * 4;
            const uint32_t value = values[Next() % m_WrongValueCount];
            for (size_t i = 0; i < 4 && at + i < input.size(); ++i)
                input[at + i] = (uint8_t)(value >> (8 * i));
            break;
        }
        default:
            MutateOther(input);
            break;
        }
        return input;
    }

protected:
    // The fourth mutation, which depends on the format; the input is longer than the kept bytes.
    virtual void MutateOther(std::vector<uint8_t>& input) = 0;

private:
    uint64_t m_State;
    size_t m_KeptBytes;
    uint32_t m_WrongValueCount;
};

// Runs inputs through the target, each the next corpus entry mutated one to three times; the
// messages of each are dropped (bad input is meant to be reported).
inline void RunMutatedCorpus(const std::vector<std::vector<uint8_t>>& corpus, FuzzMutator& mutator, int runs,
                             int (*target)(const uint8_t*, size_t), LogCapture& log)
{
    for (int run = 0; run < runs; ++run)
    {
        std::vector<uint8_t> input = corpus[(size_t)run % corpus.size()];
        for (int depth = 0, n = 1 + run % 3; depth < n; ++depth)
            input = mutator.Mutate(input);
        target(input.data(), input.size());
        log.Clear();
    }
}
