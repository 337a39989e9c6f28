// clang-format off
// libFuzzer entry for VexelFuzzWebStream; not part of the CMake build. From the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. \
//     Runtime/Serialize/Tests/Fuzz/WebStreamFuzzEntry.cc Runtime/Serialize/Tests/Fuzz/WebStreamFuzz.cpp \
//     $(find Runtime/Core Runtime/GfxDevice Runtime/Objects Runtime/Serialize -name '*.cpp' -not -path '*/Tests/*') \
//     -llzma -lnettle -o build/web-stream-fuzz && build/web-stream-fuzz -max_total_time=60
// Seeds: give an empty corpus folder as the first argument; it is filled with our writer's streams.
// clang-format on

#include "Tests/Support/FuzzEntry.h"
#include "Runtime/Serialize/Tests/Fuzz/WebStreamFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzentry::StartEngineForFuzzing();
    SetUpWebStreamFuzzEnvironment();
    fuzzentry::SeedEmptyCorpusFolder(argc, argv, &MakeWebStreamFuzzCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VexelFuzzWebStream(data, size);
}
