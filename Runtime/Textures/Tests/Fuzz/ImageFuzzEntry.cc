// libFuzzer entry for VexelFuzzImage; not part of the CMake build. From the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. \
//     Runtime/Textures/Tests/Fuzz/ImageFuzzEntry.cc Runtime/Textures/Tests/Fuzz/ImageFuzz.cpp \
//     $(find Runtime/Core Runtime/Objects Runtime/Serialize Runtime/Textures -name '*.cpp' -not -path
//     '*/Tests/*') \ -lpng -ljpeg -lz -o build/image-fuzz && build/image-fuzz -max_total_time=60
// (the engine's operator new replacement stays off: VEXEL_REPLACE_NEW_DELETE is not defined).
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Textures/Tests/Fuzz/ImageFuzz.h"

namespace
{
// Damaged input is logged on nearly every run; keep the console quiet.
int32_t DropConsoleText(int32_t, const char*, va_list)
{
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    SetConsolePrinterHook(&DropConsoleText);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VexelFuzzImage(data, size);
}
