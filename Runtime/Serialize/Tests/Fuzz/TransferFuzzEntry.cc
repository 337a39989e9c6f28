// libFuzzer entry for VexelFuzzTransfer; not part of the CMake build. From the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. \
//     Runtime/Serialize/Tests/Fuzz/TransferFuzzEntry.cc Runtime/Serialize/Tests/Fuzz/TransferFuzz.cpp \
//     $(find Runtime/Core Runtime/Objects Runtime/Serialize -name '*.cpp' -not -path '*/Tests/*') \
//     -o build/transfer-fuzz && build/transfer-fuzz -max_total_time=60
// (the engine's operator new replacement stays off: VEXEL_REPLACE_NEW_DELETE is not defined).

#include "Tests/Support/FuzzEntry.h"
#include "Runtime/Serialize/Tests/Fuzz/TransferFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzentry::StartEngineForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VexelFuzzTransfer(data, size);
}
