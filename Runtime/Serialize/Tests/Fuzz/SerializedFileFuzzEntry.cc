// libFuzzer entry for VexelFuzzSerializedFile; not part of the CMake build. From the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. \
//     Runtime/Serialize/Tests/Fuzz/SerializedFileFuzzEntry.cc \
//     Runtime/Serialize/Tests/Fuzz/SerializedFileFuzz.cpp \
//     $(find Runtime/Core Runtime/GfxDevice Runtime/Objects Runtime/Serialize -name '*.cpp' -not -path '*/Tests/*') \
//     -o build/serialized-file-fuzz && build/serialized-file-fuzz -max_total_time=60
// Seeds: give an empty corpus folder as the first argument; it is filled with our writer's files.
// (the engine's operator new replacement stays off: VEXEL_REPLACE_NEW_DELETE is not defined).

#include "Tests/Support/FuzzEntry.h"
#include "Runtime/Serialize/Tests/Fuzz/SerializedFileFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzentry::StartEngineForFuzzing();
    SetUpSerializedFileFuzzEnvironment();
    fuzzentry::SeedEmptyCorpusFolder(argc, argv, &MakeSerializedFileFuzzCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VexelFuzzSerializedFile(data, size);
}
