// Parsing a shader description (MB/s of shader text) against reading the same bytes as the string
// field a shader asset stores its text in, with the serialized-file stream reader. The text is the
// largest of the engine's built-in shader sources (Assets/Shaders; a .shadergen as the text it expands
// to).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Assets/Generators/ShaderVariants.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/ParserTree.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Support/BuildPaths.h"

namespace
{
// The largest built-in shader source; empty when none can be read.
std::string LargestBuiltinShaderSource()
{
    std::string largest;
    std::error_code ec;
    // The error_code forms do not throw: a missing folder or a failed step ends the loop, and the
    // largest text found so far is returned.
    for (std::filesystem::directory_iterator
             it(std::filesystem::path(BuildPaths::kSourceDir) / "Assets" / "Shaders", ec),
         end;
         !ec && it != end; it.increment(ec))
    {
        const bool generated = it->path().extension() == ".shadergen";
        if (it->path().extension() != ".shader" && !generated)
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (generated)
        {
            // A .shadergen competes with its expanded size, not its own: one of 2 KB that expands
            // to 90 KB beats a .shader of 60 KB. One that fails to expand is passed over.
            ShaderVariants::Expansion expansion;
            std::vector<ShaderVariants::SourceError> errors;
            if (!ShaderVariants::Expand(text, expansion, errors))
                continue;
            text = std::move(expansion.text);
        }
        // The comparison is strict, so among texts of equal size the first one visited is kept.
        if (text.size() > largest.size())
            largest = std::move(text);
    }
    return largest;
}

// Members are initialised in declaration order, so source must stay above text and length, which
// are taken from it. Since text points into source's buffer, the struct is kept in one place and
// not copied.
struct ShaderBenchData
{
    std::string source = LargestBuiltinShaderSource();
    const char* text = source.c_str();
    size_t length = source.size();
    dynamic_array<uint8_t> serialized{kMemSerialization};

    ShaderBenchData()
    {
        MemoryManager::Get().ThreadInitialize();
        InitPropertyNameTable();
        CreateShaderKeywordRegistry();
        ShaderDesc::InitShaderTags();
        ShaderDesc::CreateParserStateStack();

        core::string script(text, length);
        // The text is written once into serialized as a single string field, which gives the read
        // benchmark its input. CompleteWriting ends the write before anything reads that buffer.
        MemoryCacheWriter cache(serialized);
        SequentialBinaryWriter writer(0);
        writer.GetCursor().InitWrite(cache);
        writer.Transfer(script, "m_Script");
        writer.CompleteWriting();
    }
};

ShaderBenchData& Data()
{
    // The first benchmark to run pays for the set-up, before its timed loop begins; the other one
    // reuses the same data.
    static ShaderBenchData data;
    return data;
}

void BM_ParseShaderText(benchmark::State& state)
{
    ShaderBenchData& data = Data();
    // An empty text means no source could be read, so the run stops with an error instead of
    // timing an empty parse.
    if (data.length == 0)
    {
        state.SkipWithError("no built-in shader source under Assets/Shaders");
        return;
    }
    for (auto _ : state)
    {
        // Made anew each time, so errors from one parse do not pile up in the next.
        ShaderDesc::ShaderErrors errors;
        ShaderDesc::ParserShader* shader = ShaderDesc::ParseShaderSource(data.text, data.length, 4, errors);
        if (shader == nullptr)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(shader);
        // Deleting the parsed tree is inside the timed loop, so the figure covers building and
        // freeing it.
        VexelDelete(shader, kMemShader);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.length);
}
BENCHMARK(BM_ParseShaderText)->Unit(benchmark::kMicrosecond);

void BM_ReadShaderTextAsSerializedString(benchmark::State& state)
{
    ShaderBenchData& data = Data();
    core::string script;
    for (auto _ : state)
    {
        // A new cache and reader start from offset 0, so each iteration reads the whole field
        // again.
        MemoryCacheReader cache(data.serialized);
        SequentialBinaryReader reader(0, kMemSerialization);
        reader.GetCursor().InitRead(cache, 0, data.serialized.size());
        reader.Transfer(script, "m_Script");
        // The length check also catches a read that reports no failure but returns a text of
        // another size.
        if (reader.HasFailed() || script.size() != data.length)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(reader.GetCursor().EndRead());
        benchmark::DoNotOptimize(script.data());
    }
    // This counts the text's bytes rather than the serialized buffer's, so the rate has the same
    // basis as the parse benchmark's.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.length);
}
BENCHMARK(BM_ReadShaderTextAsSerializedString)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
