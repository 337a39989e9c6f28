// libFuzzer entry for VexelFuzzImage; not part of the CMake build. From the repository root, after a
// dev build (for the generated shader grammar):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. -Ibuild/dev/generated \
//     Runtime/Textures/Tests/Fuzz/ImageFuzzEntry.cc Runtime/Textures/Tests/Fuzz/ImageFuzz.cpp \
//     build/dev/generated/Runtime/Shaders/ShaderDesc/ShaderParserGrammar.cpp \
//     $(find Runtime/Core Runtime/Objects Runtime/Serialize Runtime/GfxDevice Runtime/Shaders Runtime/Textures
//     Runtime/Mesh Runtime/Lighting Runtime/Scripting Platform/Zeptoc -name '*.cpp' -not -path '*/Tests/*'
//     -not -path '*/GLES/*' -not -path '*/Metal/*') \
//     -lpng -ljpeg -lz -llzma -lnettle -o build/image-fuzz && build/image-fuzz -max_total_time=60 -timeout=5
// The target aborts an input whose texture data or decode time is beyond its budget (ImageFuzz.h).
// The engine's operator new replacement stays off: VEXEL_REPLACE_NEW_DELETE is not defined.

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
