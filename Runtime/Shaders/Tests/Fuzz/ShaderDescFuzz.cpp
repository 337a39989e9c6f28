/*
 * Parses arbitrary bytes as a shader description and builds the seed texts for doing so. The
 * target function deletes the tree it gets and ignores the messages, so a fault shows as a crash,
 * hang or leak and not as a return value. The seeds are the shader files on disk followed by a few
 * inline texts, in a repeatable order.
 */
#include "Runtime/Shaders/Tests/Fuzz/ShaderDescFuzz.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/ShaderTestSources.h"

// An odd size such as 5 selects OpenGL ES 3 and an even one the null renderer, so cutting one byte
// off an input switches the filter.
int VexelFuzzShaderDesc(const uint8_t* data, size_t size)
{
    ShaderDesc::ShaderErrors errors;
    // The low bit of the length picks the renderer, so the per-API subprogram filter runs too.
    int32_t renderer = (size & 1) != 0 ? kGfxRendererOpenGLES3x : kGfxRendererNull;
    ShaderDesc::ParserShader* shader =
        ShaderDesc::ParseShaderSource(reinterpret_cast<const char*>(data), size, renderer, errors);
    VexelDelete(shader, kMemShader);
    return 0;
}

std::vector<std::vector<uint8_t>> MakeShaderDescFuzzCorpus()
{
    std::vector<std::vector<uint8_t>> corpus;
    // The engine's own shader sources first, in name order.
    std::error_code ec;
    std::vector<std::filesystem::path> shaders;
    // A folder that cannot be opened sets ec, which ends the loop before its first pass and leaves
    // just the inline texts as seeds.
    for (std::filesystem::directory_iterator
             it(std::filesystem::path(BuildPaths::kSourceDir) / "Assets" / "Shaders", ec),
         end;
         !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".shader")
            shaders.push_back(it->path());
    // Directory order is unspecified; sorting keeps a seeded mutation run repeatable.
    std::sort(shaders.begin(), shaders.end());
    for (const std::filesystem::path& path : shaders)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty())
            corpus.push_back(std::move(bytes));
    }
    // The smoke test expects each seed to parse without errors, so a text added here must be
    // valid.
    const char* const texts[] = {
        kShaderWithEveryConstruct,
        "Shader \"a\" { }",
        "Shader \"b\" { SubShader { Pass { ZTest [_Z] Cull Off Blend One One } } Fallback Off }",
        "Shader \"c\" { Properties { _T (\"T\", 2D) = \"white\" { } } SubShader { Pass { SetTexture [_T] { "
        "combine texture * primary } } } }",
        "Shader \"d\" {\n#LINE 10\n/* x /* y */ */ Category { Stencil { Ref 1 Comp Always } SubShader { "
        "UsePass "
        "\"e/F\" GrabPass { } } } }",
    };
    for (const char* text : texts)
        corpus.emplace_back(reinterpret_cast<const uint8_t*>(text),
                            reinterpret_cast<const uint8_t*>(text) + std::strlen(text));
    return corpus;
}
