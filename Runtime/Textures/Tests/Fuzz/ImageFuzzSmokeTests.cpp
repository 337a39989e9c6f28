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
// The picture size the input's header declares: PNG's IHDR, or a JPEG's first start-of-frame.
bool DeclaredSize(const std::vector<uint8_t>& input, int32_t& width, int32_t& height)
{
    auto word = [&input](size_t at) { return (int32_t)input[at] << 8 | input[at + 1]; };
    if (input.size() >= 24 && input[0] == 137)
    {
        width = word(16) << 16 | word(18);
        height = word(20) << 16 | word(22);
        return true;
    }
    for (size_t at = 2; at + 9 <= input.size() && input[at] == 0xFF; at += 2 + (size_t)word(at + 2))
    {
        if (input[at + 1] >= 0xC0 && input[at + 1] <= 0xC2)
        {
            height = word(at + 5);
            width = word(at + 7);
            return true;
        }
    }
    return false;
}
} // namespace

// Every input through the texture entry within its size and time budget; a break is reported with the
// input's number rather than ending the run.
int CheckedImageInput(const uint8_t* data, size_t size)
{
    static int index = 0;
    const ImageFuzzRun run = RunImageFuzzInput(data, size);
    EXPECT_LE(run.textureBytes, ImageFuzzByteBudget(data, size))
        << "input " << index << " of " << size << " bytes";
    EXPECT_LE(run.seconds, kImageFuzzSecondsBudget) << "input " << index << " of " << size << " bytes";
    ++index;
    return 0;
}

TEST(ImageFuzzSmoke, CorpusAndMutationsDecodeWithinBudgetThroughTheTextureEntry)
{
    const std::vector<std::vector<uint8_t>> corpus = MakeImageFuzzCorpus();
    ASSERT_GE(corpus.size(), 8u);
    LogCapture log;
    for (const std::vector<uint8_t>& input : corpus)
    {
        ASSERT_FALSE(input.empty());
        // Honest inputs decode to a texture of their own size, not the placeholder.
        int32_t width = 0, height = 0;
        ASSERT_TRUE(DeclaredSize(input, width, height));
        const ImageFuzzRun run = RunImageFuzzInput(input.data(), input.size());
        EXPECT_EQ(run.width, width);
        EXPECT_EQ(run.height, height);
        EXPECT_GE(run.textureBytes, (uint64_t)width * (uint64_t)height);
        CheckedImageInput(input.data(), input.size());
    }
    const std::vector<std::vector<uint8_t>> hostile = MakeImageFuzzBudgetCases();
    ASSERT_EQ(hostile.size(), 3u);
    for (const std::vector<uint8_t>& input : hostile)
    {
        ASSERT_FALSE(input.empty());
        CheckedImageInput(input.data(), input.size());
    }
    Mutator mutator(0x2545f4914f6cdd1dull);
    RunMutatedCorpus(corpus, mutator, 20000, &CheckedImageInput, log);
    CheckedImageInput(nullptr, 0);
}
