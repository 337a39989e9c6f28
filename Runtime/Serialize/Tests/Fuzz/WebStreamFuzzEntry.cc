// clang-format off
// libFuzzer entry for VexelFuzzWebStream; not part of the CMake build. From the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address -I. \
//     Runtime/Serialize/Tests/Fuzz/WebStreamFuzzEntry.cc Runtime/Serialize/Tests/Fuzz/WebStreamFuzz.cpp \
//     $(find Runtime/Core Runtime/GfxDevice Runtime/Objects Runtime/Serialize -name '*.cpp' -not -path '*/Tests/*') \
//     -llzma -lnettle -o build/web-stream-fuzz && build/web-stream-fuzz -max_total_time=60
// Seeds: give an empty corpus folder as the first argument; it is filled with our writer's streams.
// clang-format on
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Serialize/Tests/Fuzz/WebStreamFuzz.h"

namespace
{
int32_t DropConsoleText(int32_t, const char*, va_list)
{
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    SetConsolePrinterHook(&DropConsoleText);
    SetUpWebStreamFuzzEnvironment();
    for (int i = 1; argc != nullptr && argv != nullptr && i < *argc; ++i)
    {
        const std::filesystem::path folder((*argv)[i]);
        std::error_code error;
        if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(folder, error))
            continue;
        if (std::filesystem::is_empty(folder, error))
        {
            int index = 0;
            for (const std::vector<uint8_t>& seed : MakeWebStreamFuzzCorpus())
            {
                std::ofstream out(folder / ("seed" + std::to_string(index++)), std::ios::binary);
                out.write(reinterpret_cast<const char*>(seed.data()), (std::streamsize)seed.size());
            }
        }
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return VexelFuzzWebStream(data, size);
}
