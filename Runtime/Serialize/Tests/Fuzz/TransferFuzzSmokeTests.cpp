// Runs the transfer fuzz target over our own writers' output and a fixed set of mutations of it.
#include <gtest/gtest.h>

#include "Runtime/Serialize/Tests/Fuzz/TransferFuzz.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Deterministic, so a failure reproduces.
class Mutator
{
public:
    explicit Mutator(uint64_t seed) : m_State(seed) {}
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
        if (input.size() < 2)
            return input;
        switch (Next() % 4)
        {
        case 0: // flip a few bits
            for (uint32_t i = 0, n = 1 + Next() % 3; i < n; ++i)
                input[1 + Below(input.size() - 1)] ^= (uint8_t)(1u << (Next() % 8));
            break;
        case 1: // cut the end off
            input.resize(1 + Below(input.size() - 1));
            break;
        case 2: // a count that cannot be right
        {
            const uint32_t counts[] = {0x7fffffffu, 0xffffffffu, 0x40000000u, (uint32_t)input.size(),
                                       0x10000u};
            const size_t at = 1 + Below(input.size() - 1) / 4 * 4;
            const uint32_t value = counts[Next() % 5];
            for (size_t i = 0; i < 4 && at + i < input.size(); ++i)
                input[at + i] = (uint8_t)(value >> (8 * i));
            break;
        }
        default: // another reader and form for the same bytes
            input[0] = (uint8_t)Next();
            break;
        }
        return input;
    }

private:
    uint64_t m_State;
};
} // namespace

TEST(TransferFuzzSmoke, CorpusAndMutationsReadWithoutFault)
{
    const std::vector<std::vector<uint8_t>> corpus = MakeTransferFuzzCorpus();
    ASSERT_FALSE(corpus.empty());
    LogCapture log;
    for (const std::vector<uint8_t>& input : corpus)
    {
        for (int selector = 0; selector < 32; ++selector)
        {
            std::vector<uint8_t> variant = input;
            variant[0] = (uint8_t)selector;
            VexelFuzzTransfer(variant.data(), variant.size());
        }
    }
    Mutator mutator(0x9e3779b97f4a7c15ull);
    for (int run = 0; run < 4000; ++run)
    {
        std::vector<uint8_t> input = corpus[(size_t)run % corpus.size()];
        for (int depth = 0, n = 1 + run % 3; depth < n; ++depth)
            input = mutator.Mutate(input);
        VexelFuzzTransfer(input.data(), input.size());
        log.Clear();
    }
    VexelFuzzTransfer(nullptr, 0);
}
