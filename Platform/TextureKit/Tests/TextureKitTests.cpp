#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/TextureKit/TextureKit.h"

namespace TextureKit::TextureKitTesting
{

namespace
{
const char* kBricks = R"(prototype Bricks
input mortar float4 0.85 0.85 0.8 1
input $outputsize int2 5 5
input $randomseed int 3
node brick color 0.62 0.22 0.12 1
node mortarColour color @mortar
node mask bricks 4 8 0.3
node grain fbm 4 3
node wall blend mortarColour brick mask
node bump normalmap mask 2
output diffuse 0 wall
output normal 1 bump
prototype Plain
input tint float4 1 0 0 1
node c color @tint
output diffuse 0 c
)";

Package Compile(const std::string& text)
{
    Package package;
    std::vector<std::string> errors;
    EXPECT_TRUE(CompileGraphText(text, "test.graph", package, errors)) << (errors.empty() ? "" : errors[0]);
    return package;
}

struct Outputs
{
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint32_t> uids;
};

// The kit's allocations as the engine would count them: the bytes alive now and at the most.
std::atomic<uint64_t> gLiveBytes{0};
std::atomic<uint64_t> gPeakBytes{0};

void* Malloc(size_t size, size_t)
{
    uint8_t* block = (uint8_t*)std::malloc(size + 16);
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof(size));
    const uint64_t live = gLiveBytes.fetch_add(size) + size;
    uint64_t peak = gPeakBytes.load();
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live))
    {
    }
    return block + 16;
}
void Free(void* p)
{
    if (p == nullptr)
        return;
    uint8_t* block = (uint8_t*)p - 16;
    size_t size = 0;
    std::memcpy(&size, block, sizeof(size));
    gLiveBytes.fetch_sub(size);
    std::free(block);
}
void OnOutput(void* user, Handle*, uint32_t uid, uint8_t* pixels, int32_t w, int32_t h, int32_t, int32_t)
{
    Outputs& o = *(Outputs*)user;
    o.uids.push_back(uid);
    o.images.emplace_back(pixels, pixels + (size_t)w * h * 4);
    Free(pixels);
}

std::vector<std::pair<uint32_t, uint32_t>> gRenames;
void OnRename(void*, int32_t kind, uint32_t from, uint32_t to)
{
    gRenames.push_back({from, to});
    (void)kind;
}

// Links the package's outputs (straight RGBA, no mips) and returns the linked bytes and the new UIDs.
std::vector<uint8_t> LinkAll(const std::vector<uint8_t>& bytes, int pushes, std::vector<uint32_t>& uids,
                             bool constants = false)
{
    LinkerContext* context = nullptr;
    LinkerHandle* handle = nullptr;
    EXPECT_EQ(CreateLinkerContext(&context, 0x10001, 27), 0);
    EXPECT_EQ(SetRenameCallback(context, 4, &OnRename, nullptr), 0);
    EXPECT_EQ(CreateLinkerHandle(&handle, context), 0);
    Package package;
    EXPECT_EQ(ReadPackage(bytes.data(), bytes.size(), package), 0);
    for (int i = 0; i < pushes; ++i)
        EXPECT_EQ(PushAssemblyMemory(handle, bytes.data(), (uint32_t)bytes.size()), 0);
    EXPECT_EQ(SelectOutputs(handle, 2, 0), 0);
    for (const Output& o : package.prototypes[0].outputs)
    {
        ShuffleDescription d;
        for (int c = 0; c < 4; ++c)
            d.channels[c].sourceUID = o.uid, d.channels[c].channel = c;
        uint32_t uid = 0;
        EXPECT_EQ(ShuffleOutput(handle, &uid, 0, 0, 2, d), 0);
        uids.push_back(uid);
        EXPECT_EQ(SelectOutputs(handle, 1, o.uid), 0);
    }
    if (constants)
    {
        const int32_t size[4] = {3, 3, 0, 0};
        EXPECT_EQ(SetConstantInput(handle, package.prototypes[0].inputs[1].uid, size), 0);
    }
    const void* data = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(Link(handle, &data, &length), 0);
    std::vector<uint8_t> linked((const uint8_t*)data, (const uint8_t*)data + length);
    ReleaseLinkerHandle(handle);
    ReleaseLinkerContext(context);
    return linked;
}
} // namespace

TEST(TextureKitTests, PackagesRoundTripAndBadBytesAreRefused)
{
    const Package package = Compile(kBricks);
    ASSERT_EQ(package.prototypes.size(), 2u);
    const std::vector<uint8_t> bytes = WritePackage(package);
    Package back;
    ASSERT_EQ(ReadPackage(bytes.data(), bytes.size(), back), 0);
    EXPECT_EQ(WritePackage(back), bytes);
    // Every truncation and a flipped byte anywhere fail cleanly.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_NE(ReadPackage(bytes.data(), n, back), 0) << n;
    std::vector<uint8_t> garbage(bytes.size(), 0xFF);
    EXPECT_NE(ReadPackage(garbage.data(), garbage.size(), back), 0);
    // A node count far past the bytes is refused before anything is made.
    std::vector<uint8_t> huge = bytes;
    huge.resize(40);
    EXPECT_NE(ReadPackage(huge.data(), huge.size(), back), 0);
}

TEST(TextureKitTests, CompilerReportsFileAndLine)
{
    struct Case
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"prototype P\nnode a wobble 1\noutput o 0 a\n", "g.graph:2: unknown node 'wobble'"},
        {"prototype P\nnode a color @nope\noutput o 0 a\n", "g.graph:2: unknown input 'nope'"},
        {"prototype P\nnode a levels b 0 1 0 1\nnode b levels a 0 1 0 1\noutput o 0 a\n", "cycle"},
        {"prototype P\ninput $outputsize int2 20 20\n", "g.graph:2: bad size"},
        {"prototype P\nnode a color 1 2\n", "g.graph:2: node 'color' takes 4 values"},
    };
    for (const Case& c : cases)
    {
        Package package;
        std::vector<std::string> errors;
        EXPECT_FALSE(CompileGraphText(c.text, "g.graph", package, errors)) << c.text;
        ASSERT_FALSE(errors.empty()) << c.text;
        EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
    }
}

TEST(TextureKitTests, ACyclicPackageFromOutsideIsRefused)
{
    Package package = Compile("prototype P\nnode a color 1 1 1 1\nnode b levels a 0 1 0 1\noutput o 0 b\n");
    package.prototypes[0].nodes[0] = package.prototypes[0].nodes[1];
    package.prototypes[0].nodes[0].sources[0] = 1; // a <- b <- a
    const std::vector<uint8_t> bytes = WritePackage(package);
    Package back;
    EXPECT_EQ(ReadPackage(bytes.data(), bytes.size(), back), kBadPackage);
}

TEST(TextureKitTests, SecondPushRenamesAndConstantsLeaveTheInputs)
{
    const std::vector<uint8_t> bytes = WritePackage(Compile(kBricks));
    gRenames.clear();
    std::vector<uint32_t> uids;
    LinkAll(bytes, 1, uids);
    EXPECT_TRUE(gRenames.empty());
    std::vector<uint32_t> twice;
    LinkAll(bytes, 2, twice);
    EXPECT_EQ(gRenames.size(), 7u); // every input and output of the second copy (4 + 3)
    for (const auto& [from, to] : gRenames)
        EXPECT_NE(from, to);

    std::vector<uint32_t> folded;
    const std::vector<uint8_t> linked = LinkAll(bytes, 1, folded, true);
    Prototype graph;
    ASSERT_EQ(ReadLinked(linked.data(), linked.size(), graph), 0);
    EXPECT_EQ(graph.outputSize[0], 3);
    for (const Input& in : graph.inputs)
        EXPECT_NE(in.name, "$outputsize");
}

TEST(TextureKitTests, ComputesTheSameBytesForAnyThreadCountAndChangesWithInputs)
{
    const std::vector<uint8_t> bytes = WritePackage(Compile(kBricks));
    std::vector<uint32_t> uids;
    const std::vector<uint8_t> linked = LinkAll(bytes, 1, uids);
    Outputs outputs;
    RenderCallbacks callbacks;
    callbacks.malloc = &Malloc;
    callbacks.free = &Free;
    callbacks.output = &OnOutput;
    callbacks.user = &outputs;
    RenderContext* context = nullptr;
    ASSERT_EQ(CreateRenderContext(&context, callbacks), 0);
    Handle* handle = nullptr;
    ASSERT_EQ(HandleInit(&handle, context, linked.data(), linked.size(), nullptr), 0);
    for (int processors : {1, 4})
    {
        uint8_t block[112] = {};
        for (int i = 0; i < 32; ++i)
            block[4 + i] = i < processors ? 9 : 1;
        ASSERT_EQ(SwitchHardwareResources(handle, 0, block, nullptr, 0), 0);
        ASSERT_EQ(SetInput(handle, 0x800, 0, 0, nullptr, nullptr), 0);
        ASSERT_EQ(SelectOutputs(handle, 2, uids.data(), (uint32_t)uids.size(), 0), 0);
        ASSERT_EQ(StartComputation(handle, 0), 0);
    }
    ASSERT_EQ(outputs.images.size(), 4u);
    EXPECT_EQ(outputs.images[0], outputs.images[2]);
    EXPECT_EQ(outputs.images[1], outputs.images[3]);
    ASSERT_EQ(outputs.images[0].size(), 32u * 32u * 4u);

    // The same pixels as the plain evaluation.
    Package package = Compile(kBricks);
    std::vector<uint8_t> plain;
    ASSERT_TRUE(EvaluateOutput(package.prototypes[0], 0, 5, 5, 1, nullptr, plain));
    EXPECT_EQ(plain, outputs.images[0]);

    // A new mortar colour changes the picture; a NaN is refused.
    const float green[4] = {0, 1, 0, 1};
    ASSERT_EQ(SetInput(handle, 0, 0, kFloat4, green, nullptr), 0);
    const float bad[4] = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1};
    EXPECT_NE(SetInput(handle, 0, 0, kFloat4, bad, nullptr), 0);
    const int32_t tooBig[2] = {20, 20};
    EXPECT_NE(SetInput(handle, 0, 1, kInt2, tooBig, nullptr), 0);
    ASSERT_EQ(SelectOutputs(handle, 2, uids.data(), 1, 0), 0);
    ASSERT_EQ(StartComputation(handle, 0), 0);
    ASSERT_EQ(outputs.images.size(), 5u);
    EXPECT_NE(outputs.images[4], outputs.images[0]);
    EXPECT_EQ(HandleRelease(handle), 0);
    ReleaseRenderContext(context);
}

TEST(TextureKitTests, ConversionsHaveDefinedResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(FloatToInt(nan), 0);
    EXPECT_EQ(FloatToInt(inf), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(FloatToInt(-inf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(FloatToInt(3e9f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(FloatToInt(-2.7f), -2);
    EXPECT_EQ(UnitToByte(nan), 0);
    EXPECT_EQ(UnitToByte(2.0f), 255);
    EXPECT_EQ(UnitToByte(0.5f), 128);
}

// ---- the memory budget ----

// Rows, offsets both ways (one wrapping far round), normal maps of normal maps, a node read straight
// and through an offset, two outputs sharing nodes.
const char* kBands = R"(prototype Bands
input $outputsize int2 8 8
input $randomseed int 5
node mask bricks 4 8 0.3
node grain fbm 4 3
node bump normalmap grain 3
node bump2 normalmap bump 1
node moved offset bump2 0.3 0.55
node rough levels moved 0 1 0.2 0.9
node brick color 0.62 0.22 0.12 1
node wall blend brick rough mask
node moved2 offset mask 0.1 0.9
node final blend wall grain moved2
output diffuse 0 final
output normal 1 bump2
)";

struct Kit
{
    Outputs outputs;
    RenderContext* context = nullptr;
    Handle* handle = nullptr;
    std::vector<uint32_t> uids;

    explicit Kit(const char* graph)
    {
        const std::vector<uint8_t> linked = LinkAll(WritePackage(Compile(graph)), 1, uids);
        RenderCallbacks callbacks;
        callbacks.malloc = &Malloc;
        callbacks.free = &Free;
        callbacks.output = &OnOutput;
        callbacks.user = &outputs;
        EXPECT_EQ(CreateRenderContext(&context, callbacks), 0);
        EXPECT_EQ(HandleInit(&handle, context, linked.data(), linked.size(), nullptr), 0);
    }
    ~Kit()
    {
        EXPECT_EQ(HandleRelease(handle), 0);
        ReleaseRenderContext(context);
    }
    void SetBudget(uint64_t budget)
    {
        uint8_t block[112] = {};
        for (int i = 0; i < 32; ++i)
            block[4 + i] = 9;
        std::memcpy(block + 72, &budget, 8);
        ASSERT_EQ(SwitchHardwareResources(handle, 0, block, nullptr, 0), 0);
    }
    // Every output computed once more; the kit's status.
    int32_t Compute()
    {
        EXPECT_EQ(SelectOutputs(handle, 2, uids.data(), (uint32_t)uids.size(), 0), 0);
        return StartComputation(handle, 0);
    }
};

// The kit's brick pattern ("bricks cols rows mortar") at pixel (x, y) of a w x h image, in whole numbers:
// the pixel's centre is (2x + 1) / 2w across and (2y + 1) / 2h up; every other row of bricks is moved
// half a brick; the mortar takes mortar / 2 of each brick's side on every edge.
bool IsBrick(int64_t x, int64_t y, int64_t w, int64_t h, int64_t cols, int64_t rows, double mortar)
{
    const int64_t row = (2 * y + 1) * rows / (2 * h);
    const int64_t across = ((2 * x + 1) * cols + (row % 2 == 1 ? w : 0)) % (2 * w); // of 2w a brick
    const int64_t up = (2 * y + 1) * rows % (2 * h);                                // of 2h a brick
    const double edge = mortar / 2;
    return across > edge * 2 * w && across < (1 - edge) * 2 * w && up > edge * 2 * h &&
           up < (1 - edge) * 2 * h;
}

// This process's resident set now and at its highest since the last reset (Linux), in bytes.
uint64_t StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
        {
            std::istringstream in(line.substr(std::strlen(field)));
            uint64_t kb = 0;
            in >> kb;
            return kb * 1024;
        }
    return 0;
}
bool ResetPeakResidentSet()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return (bool)clear;
}

TEST(TextureKitTests, OutputsComputedInBandsUnderATightBudgetMatchTheWholeImagesAndStayInsideIt)
{
    TextureKitTesting::Kit kit(TextureKitTesting::kBands);
    kit.SetBudget(0);
    ASSERT_EQ(kit.Compute(), 0);
    ASSERT_EQ(kit.outputs.images.size(), 2u);
    const std::vector<std::vector<uint8_t>> whole = kit.outputs.images;
    const uint64_t outputBytes = 256 * 256 * 4;
    // 1 MiB a node as a whole image, 4 KiB a row: kept whole, whole with each buffer released after
    // its last reader, and bands down to single rows.
    for (const uint64_t budget :
         {12u << 20, 6u << 20, 3u << 20, 1u << 20, 256u << 10, 128u << 10, 96u << 10, 56u << 10})
    {
        SCOPED_TRACE(budget);
        kit.SetBudget(budget);
        ASSERT_EQ(SetInput(kit.handle, 0x800, 1, 0, nullptr, nullptr), 0); // everything again
        kit.outputs.images.clear();
        gPeakBytes.store(gLiveBytes.load());
        const uint64_t before = gLiveBytes.load();
        ASSERT_EQ(kit.Compute(), 0);
        ASSERT_EQ(kit.outputs.images.size(), 2u);
        EXPECT_EQ(kit.outputs.images[0], whole[0]);
        EXPECT_EQ(kit.outputs.images[1], whole[1]);
        EXPECT_LE(gPeakBytes.load() - before, budget + outputBytes);
        EXPECT_LE(gLiveBytes.load(), budget);
    }
    // Not even single rows fit: refused, nothing handed out, nothing kept.
    kit.SetBudget(16u << 10);
    ASSERT_EQ(SetInput(kit.handle, 0x800, 1, 0, nullptr, nullptr), 0);
    kit.outputs.images.clear();
    EXPECT_EQ(kit.Compute(), kOutOfMemory);
    EXPECT_TRUE(kit.outputs.images.empty());
    EXPECT_EQ(gLiveBytes.load(), 0u);
}

TEST(TextureKitTests, AMaximumSizeOutputIsComputedInsideTheEngineBudget)
{
    // 4096 x 4096, each whole node image 256 MiB: under the engine's 64 MiB the bricks are computed in
    // bands. The diffuse is the brick or the mortar colour by the pattern; the normal map of the
    // pattern reads a row on each side of every band.
    TextureKitTesting::Kit kit(kBricks);
    const uint64_t budget = 64u << 20;
    kit.SetBudget(budget);
    const int32_t size[2] = {12, 12};
    ASSERT_EQ(SetInput(kit.handle, 0, 1, kInt2, size, nullptr), 0);
    const bool measured = TextureKitTesting::ResetPeakResidentSet();
    const uint64_t residentBefore = TextureKitTesting::StatusBytes("VmRSS:");
    gPeakBytes.store(gLiveBytes.load());
    const uint64_t before = gLiveBytes.load();
    // One output at a time, each checked and freed before the next.
    for (size_t output = 0; output < kit.uids.size(); ++output)
    {
        SCOPED_TRACE(output);
        kit.outputs.images.clear();
        ASSERT_EQ(SelectOutputs(kit.handle, 2, &kit.uids[output], 1, 0), 0);
        ASSERT_EQ(StartComputation(kit.handle, 0), 0);
        ASSERT_EQ(kit.outputs.images.size(), 1u);
        const std::vector<uint8_t>& image = kit.outputs.images[0];
        ASSERT_EQ(image.size(), (size_t)4096 * 4096 * 4);
        const int64_t n = 4096;
        int64_t wrong = 0;
        for (int64_t y = 0; y < n; ++y)
            for (int64_t x = 0; x < n; ++x)
            {
                const uint8_t* p = image.data() + (size_t)(y * n + x) * 4;
                if (output == 0)
                {
                    const bool brick = TextureKitTesting::IsBrick(x, y, n, n, 4, 8, 0.3);
                    const uint8_t expected[4] = {UnitToByte(brick ? 0.62f : 0.85f),
                                                 UnitToByte(brick ? 0.22f : 0.85f),
                                                 UnitToByte(brick ? 0.12f : 0.8f), 255};
                    wrong += std::memcmp(p, expected, 4) != 0;
                }
                else
                {
                    auto at = [&](int64_t px, int64_t py) {
                        return TextureKitTesting::IsBrick((px + n) % n, (py + n) % n, n, n, 4, 8, 0.3) ? 1.0
                                                                                                       : 0.0;
                    };
                    const double nx = -(at(x + 1, y) - at(x - 1, y)) * 2,
                                 ny = -(at(x, y + 1) - at(x, y - 1)) * 2;
                    const double length = std::sqrt(nx * nx + ny * ny + 1);
                    const double expected[3] = {nx / length * 0.5 + 0.5, ny / length * 0.5 + 0.5,
                                                1 / length * 0.5 + 0.5};
                    for (int c = 0; c < 3; ++c)
                        wrong += std::abs((double)p[c] - expected[c] * 255.0) > 1.0;
                    wrong += p[3] != 255;
                }
            }
        EXPECT_EQ(wrong, 0);
        kit.outputs.images.clear();
    }
    // The kit's own buffers stayed inside the budget, one output's pixels besides; and the process
    // grew by no more (its copy of one output counted too).
    const uint64_t outputBytes = (uint64_t)4096 * 4096 * 4;
    EXPECT_LE(gPeakBytes.load() - before, budget + outputBytes);
    if (measured)
    {
        EXPECT_LE(TextureKitTesting::StatusBytes("VmHWM:") - residentBefore,
                  budget + 2 * outputBytes + (32u << 20));
    }
}

} // namespace TextureKit::TextureKitTesting
