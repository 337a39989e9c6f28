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
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Shaders/Tests/Fuzz/ShaderDescFuzz.h"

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
    StaticInitCleanupRegistry::RunInitialize();
    for (int i = 1; argc != nullptr && argv != nullptr && i < *argc; ++i)
    {
        const std::filesystem::path folder((*argv)[i]);
        std::error_code error;
        if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(folder, error))
            continue;
        if (std::filesystem::is_empty(folder, error))
        {
            int index = 0;
            for (const std::vector<uint8_t>& seed : MakeShaderDescFuzzCorpus())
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
    return VexelFuzzShaderDesc(data, size);
}
