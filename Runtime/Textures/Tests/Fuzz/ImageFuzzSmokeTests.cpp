// Runs the image fuzz target over our own encoders' output and a fixed set of mutations of it.
#include <gtest/gtest.h>

#include "Runtime/Serialize/Tests/Fuzz/FuzzMutator.h"
#include "Runtime/Textures/Tests/Fuzz/ImageFuzz.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class Mutator : public FuzzMutator
{
public:
    explicit Mutator(uint64_t seed) : FuzzMutator(seed, 1, true) {}

protected:
    // A changed byte with the chunk checksums made right again, so the change reaches the decoder.
    void MutateOther(std::vector<uint8_t>& input) override
    {
        for (uint32_t i = 0, n = 1 + Next() % 4; i < n; ++i)
            input[1 + Below(input.size() - 1)] = (uint8_t)Next();
        if (input[0] == 137)
            RepairPngChunkCrcs(input);
    }
};
} // namespace

TEST(ImageFuzzSmoke, CorpusAndMutationsDecodeWithoutFault)
{
    const std::vector<std::vector<uint8_t>> corpus = MakeImageFuzzCorpus();
    ASSERT_GE(corpus.size(), 8u);
    LogCapture log;
    for (const std::vector<uint8_t>& input : corpus)
    {
        ASSERT_FALSE(input.empty());
        VexelFuzzImage(input.data(), input.size());
    }
    Mutator mutator(0x2545f4914f6cdd1dull);
    RunMutatedCorpus(corpus, mutator, 20000, &VexelFuzzImage, log);
    VexelFuzzImage(nullptr, 0);
}
