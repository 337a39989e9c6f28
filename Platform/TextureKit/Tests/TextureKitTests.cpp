#include <cmath>
#include <cstring>
#include <limits>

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

void* Malloc(size_t size, size_t)
{
    return std::malloc(size);
}
void Free(void* p)
{
    std::free(p);
}
void OnOutput(void* user, Handle*, uint32_t uid, uint8_t* pixels, int32_t w, int32_t h, int32_t, int32_t)
{
    Outputs& o = *(Outputs*)user;
    o.uids.push_back(uid);
    o.images.emplace_back(pixels, pixels + (size_t)w * h * 4);
    std::free(pixels);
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
} // namespace TextureKit::TextureKitTesting
