// Runs the shader description fuzz target over our shader texts, their truncations and a fixed set
// of mutations of them, and over hostile texts of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Serialize/Tests/Fuzz/FuzzMutator.h"
#include "Runtime/Shaders/ShaderDesc/ParserTree.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Runtime/Shaders/Tests/Fuzz/ShaderDescFuzz.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class ShaderTextMutator : public FuzzMutator
{
public:
    explicit ShaderTextMutator(uint64_t seed) : FuzzMutator(seed, 0, true) {}

protected:
    // Splices in a piece of the language at a random place.
    void MutateOther(std::vector<uint8_t>& input) override
    {
        static const char* const kPieces[] = {
            "{", "}", "\"", "/*", "*/", "[", "]", "(", ")", ",", "=", "#LINE 99999999999999999999 ", "#ERROR x\n",
            "#WARNING", "Pass {", "SubShader {", "Category {", "Stencil {", "Fog {", "SetTexture [_T] {",
            "Program \"vp\" { SubProgram \"gles \" {", "Vector 1e30 [_V] 9", "LOD 1e20", "-.", "\r\n", "\n\r",
            "Bind \"nothing\", ATTR3", "ConstBuffer \"c\" 99999999", "ZTest", "ColorMask", "ColorMaterial"};
        const char* piece = kPieces[Below(sizeof(kPieces) / sizeof(kPieces[0]))];
        size_t at = Below(input.size() + 1);
        input.insert(input.begin() + (std::ptrdiff_t)at, piece, piece + std::strlen(piece));
    }
};
} // namespace

TEST(ShaderDescFuzzSmoke, CorpusTruncationsAndMutationsParseWithoutFault)
{
    const std::vector<std::vector<uint8_t>> corpus = MakeShaderDescFuzzCorpus();
    LogCapture log;
    for (const std::vector<uint8_t>& input : corpus)
    {
        ShaderDesc::ShaderErrors errors;
        ShaderDesc::ParserShader* shader = ShaderDesc::ParseShaderSource(
            reinterpret_cast<const char*>(input.data()), input.size(), 4, errors);
        EXPECT_NE(nullptr, shader);
        EXPECT_FALSE(errors.HasErrors());
        VexelDelete(shader, kMemShader);
        for (size_t length = 0; length < input.size(); length += 1 + length % 5)
            VexelFuzzShaderDesc(input.data(), length);
    }
    // The second run of the same inputs interns no new names, so every block it allocates under the
    // shader's labels must be freed again: the live block counts come back to where they were.
    auto liveBlocks = [] {
        int64_t count = 0;
        for (MemoryLabel label : {kMemShader, kMemSTL, kMemString, kMemDynamicArray, kMemTempJobAlloc})
            if (BaseAllocator* allocator = MemoryManager::Get().GetAllocator(label))
                count += allocator->GetAllocationCount();
        return count;
    };
    int64_t before = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
            before = liveBlocks();
        ShaderTextMutator mutator(0x9e3779b97f4a7c15ull);
        RunMutatedCorpus(corpus, mutator, 1500, &VexelFuzzShaderDesc, log);
    }
    EXPECT_EQ(before, liveBlocks());
    VexelFuzzShaderDesc(nullptr, 0);
    EXPECT_EQ(0, ShaderDesc::ParserStateDepth());
}

TEST(ShaderDescFuzzSmoke, HostileTexts)
{
    std::vector<std::string> texts = {
        std::string(100000, '{'),
        "Shader \"" + std::string(200000, 'x'),
        "Shader \"t\" { /*" + std::string(50000, '/') + std::string(50000, '*'),
        std::string(300000, 'a'),
        "[" + std::string(100000, 'a'),
        "Shader \"t\" { SubShader { Pass { Color (" + std::string(50000, '9') + ", 1, 1) } } }",
        "#LINE " + std::string(100000, '7'),
        std::string("\0\0\0Shader\0", 10),
    };
    LogCapture log;
    for (const std::string& text : texts)
        VexelFuzzShaderDesc(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(0, ShaderDesc::ParserStateDepth());
}
