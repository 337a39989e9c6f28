// Runs the serialized-file fuzz target over our writer's files and a fixed set of mutations of them.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Serialize/Tests/Fuzz/SerializedFileFuzz.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Deterministic, so a failure reproduces.
class FileMutator
{
public:
    explicit FileMutator(uint64_t seed) : m_State(seed) {}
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
        if (input.empty())
            return input;
        switch (Next() % 4)
        {
        case 0: // flip a few bits
            for (uint32_t i = 0, n = 1 + Next() % 3; i < n; ++i)
                input[Below(input.size())] ^= (uint8_t)(1u << (Next() % 8));
            break;
        case 1: // cut the end off
            input.resize(Below(input.size()));
            break;
        case 2: // a count or offset that cannot be right
        {
            const uint32_t values[] = {
                0x7fffffffu, 0xffffffffu, 0x40000000u, (uint32_t)input.size(), 0x10000u, 0};
            const size_t at = Below(input.size()) / 4 * 4;
            const uint32_t value = values[Next() % 6];
            for (size_t i = 0; i < 4 && at + i < input.size(); ++i)
                input[at + i] = (uint8_t)(value >> (8 * i));
            break;
        }
        default: // the big-endian marker
            if (input.size() > 16)
                input[16] ^= 1;
            break;
        }
        return input;
    }

private:
    uint64_t m_State;
};

class SerializedFileFuzzSmoke : public testing::Test
{
protected:
    void SetUp() override { SetUpSerializedFileFuzzEnvironment(); }
    void TearDown() override { TearDownSerializedFileFuzzEnvironment(); }
};
} // namespace

TEST_F(SerializedFileFuzzSmoke, CorpusAndMutationsOpenWithoutFault)
{
    const std::vector<std::vector<uint8_t>> corpus = MakeSerializedFileFuzzCorpus();
    ASSERT_EQ(2u, corpus.size());
    LogCapture log;
    for (const std::vector<uint8_t>& input : corpus)
    {
        VexelFuzzSerializedFile(input.data(), input.size());
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
        // Every truncation of the valid files.
        for (size_t length = 0; length < input.size(); ++length)
            VexelFuzzSerializedFile(input.data(), length);
    }
    FileMutator mutator(0x9e3779b97f4a7c15ull);
    for (int run = 0; run < 1500; ++run)
    {
        std::vector<uint8_t> input = corpus[(size_t)run % corpus.size()];
        for (int depth = 0, n = 1 + run % 3; depth < n; ++depth)
            input = mutator.Mutate(input);
        VexelFuzzSerializedFile(input.data(), input.size());
        log.Clear();
    }
    VexelFuzzSerializedFile(nullptr, 0);
}
