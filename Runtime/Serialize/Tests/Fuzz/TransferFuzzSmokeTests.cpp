// Runs the transfer fuzz target over our own writers' output and a fixed set of mutations of it.
#include <gtest/gtest.h>

#include "Runtime/Serialize/Tests/Fuzz/FuzzMutator.h"
#include "Runtime/Serialize/Tests/Fuzz/TransferFuzz.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The first byte picks the reader and form: it is kept, and changed only on its own.
class Mutator : public FuzzMutator
{
public:
    explicit Mutator(uint64_t seed) : FuzzMutator(seed, 1, false) {}

protected:
    void MutateOther(std::vector<uint8_t>& input) override
    {
        // another reader and form for the same bytes
        input[0] = (uint8_t)Next();
    }
};
} // namespace

TEST(TransferFuzzSmoke, CorpusAndMutationsReadWithoutFault)
{
    const std::vector<std::vector<uint8_t>> corpus = MakeTransferFuzzCorpus();
    ASSERT_FALSE(corpus.empty());
    LogCapture log;
    for (const std::vector<uint8_t>& input : corpus)
    {
        // Every form, order and mode, the stored-tree mode included; a stored-tree input keeps its mode.
        for (int selector = 0; selector < 64; ++selector)
        {
            std::vector<uint8_t> variant = input;
            variant[0] = (uint8_t)(selector | (input[0] & 0x20));
            VexelFuzzTransfer(variant.data(), variant.size());
        }
    }
    Mutator mutator(0x9e3779b97f4a7c15ull);
    RunMutatedCorpus(corpus, mutator, 4000, &VexelFuzzTransfer, log);
    VexelFuzzTransfer(nullptr, 0);
}
