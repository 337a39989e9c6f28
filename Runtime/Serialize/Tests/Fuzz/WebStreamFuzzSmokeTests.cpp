// Runs the web stream fuzz target over our writer's streams and a fixed set of mutations of them.
#include <gtest/gtest.h>

#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Tests/Fuzz/FuzzMutator.h"
#include "Runtime/Serialize/Tests/Fuzz/WebStreamFuzz.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The first byte is the piece size: kept, and changed only on its own.
class StreamMutator : public FuzzMutator
{
public:
    explicit StreamMutator(uint64_t seed) : FuzzMutator(seed, 1, true) {}

protected:
    void MutateOther(std::vector<uint8_t>& input) override
    {
        if (Next() % 2 == 0)
            input[0] = (uint8_t)Next();
        else if (input.size() > 6)
            input[6] = input[6] == 'R' ? 'W' : 'R'; // the other format for the same body
    }
};

class WebStreamFuzzSmoke : public testing::Test
{
protected:
    void SetUp() override { SetUpWebStreamFuzzEnvironment(); }
    void TearDown() override { TearDownWebStreamFuzzEnvironment(); }
};
} // namespace

TEST_F(WebStreamFuzzSmoke, CorpusAndMutationsUnpackWithoutFault)
{
    const std::vector<std::vector<uint8_t>> corpus = MakeWebStreamFuzzCorpus();
    ASSERT_EQ(corpus.size(), 4u);
    LogCapture log;
    for (const std::vector<uint8_t>& input : corpus)
    {
        VexelFuzzWebStream(input.data(), input.size());
        EXPECT_TRUE(log.Lines().empty()) << log.Text();
        for (size_t length = 0; length < input.size(); ++length)
            VexelFuzzWebStream(input.data(), length);
    }
    StreamMutator mutator(0x9e3779b97f4a7c15ull);
    RunMutatedCorpus(corpus, mutator, 3000, &VexelFuzzWebStream, log);
    VexelFuzzWebStream(nullptr, 0);
    EXPECT_EQ(WebStream::GetLiveStreamCount(), 0u);
    EXPECT_EQ(GetWebStreamMemoryInUse(), 0u);
    // Nothing is left behind in memory, nothing lands outside the archive folders.
    FilePathSet left;
    EXPECT_TRUE(GetFolderContentsAtPath("mem:/", left));
    EXPECT_TRUE(left.empty()) << left.begin()->c_str();
}
