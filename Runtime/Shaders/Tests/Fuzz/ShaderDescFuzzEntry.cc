// libFuzzer entry for VexelFuzzShaderDesc; not part of the CMake build. From the repository root
// (the grammar is generated first with bison):
//   mkdir -p build/fuzz-gen/Runtime/Shaders/ShaderDesc && bison -o build/fuzz-gen/Runtime/Shaders/ShaderDesc/ShaderParserGrammar.cpp \
//     --header=build/fuzz-gen/Runtime/Shaders/ShaderDesc/ShaderParserGrammar.h Runtime/Shaders/ShaderDesc/ShaderParser.y
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. -Ibuild/fuzz-gen \
//     Runtime/Shaders/Tests/Fuzz/ShaderDescFuzzEntry.cc Runtime/Shaders/Tests/Fuzz/ShaderDescFuzz.cpp \
//     build/fuzz-gen/Runtime/Shaders/ShaderDesc/ShaderParserGrammar.cpp \
//     $(find Runtime/Core Runtime/Shaders -name '*.cpp' -not -path '*/Tests/*') \
//     -o build/shader-desc-fuzz && build/shader-desc-fuzz -max_total_time=60
// Seeds: give an empty corpus folder as the first argument; it is filled with our shader texts.

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Shaders/Tests/Fuzz/ShaderDescFuzz.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/FuzzEntry.h"

// This build runs from the repository root and has no generated build paths.
const char* const BuildPaths::kSourceDir = ".";

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzentry::StartEngineForFuzzing();
    StaticInitCleanupRegistry::RunInitialize();
    fuzzentry::SeedEmptyCorpusFolder(argc, argv, &MakeShaderDescFuzzCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VexelFuzzShaderDesc(data, size);
}
