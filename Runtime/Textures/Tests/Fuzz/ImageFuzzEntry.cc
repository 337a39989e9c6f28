// libFuzzer entry for VexelFuzzImage; not part of the CMake build. From the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. \
//     Runtime/Textures/Tests/Fuzz/ImageFuzzEntry.cc Runtime/Textures/Tests/Fuzz/ImageFuzz.cpp \
//     $(find Runtime/Core Runtime/Objects Runtime/Serialize Runtime/GfxDevice Runtime/Shaders Runtime/Textures
//     -name '*.cpp' -not -path '*/Tests/*' -not -path '*/GLES/*' -not -path '*/Metal/*') \
//     -lpng -ljpeg -lz -o build/image-fuzz && build/image-fuzz -max_total_time=60 -timeout=5
// (the target aborts an input whose texture data or decode time is beyond its budget, ImageFuzz.h).
// (the engine's operator new replacement stays off: VEXEL_REPLACE_NEW_DELETE is not defined).

#include "Tests/Support/FuzzEntry.h"
#include "Runtime/Textures/Tests/Fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzentry::StartEngineForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VexelFuzzImage(data, size);
}
