// What every libFuzzer entry of ours does before its first input: the engine's thread set-up, a
// quiet console (damaged input is logged on nearly every run), and the first empty corpus folder on
// the command line filled with our own generated inputs. Header-only: the entries are built by hand
// with clang, outside the CMake build.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace fuzzentry
{
inline int32_t DropConsoleText(int32_t, const char*, va_list)
{
    return 0;
}

inline void StartEngineForFuzzing()
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    SetConsolePrinterHook(&DropConsoleText);
}

// Seeds the first folder argument when it is empty; options ("-...") are passed over.
template <class MakeCorpus>
void SeedEmptyCorpusFolder(int* argc, char*** argv, MakeCorpus makeCorpus)
{
    for (int i = 1; argc != nullptr && argv != nullptr && i < *argc; ++i)
    {
        const std::filesystem::path folder((*argv)[i]);
        std::error_code error;
        if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(folder, error))
            continue;
        if (std::filesystem::is_empty(folder, error))
        {
            int index = 0;
            for (const std::vector<uint8_t>& seed : makeCorpus())
            {
                std::ofstream out(folder / ("seed" + std::to_string(index++)), std::ios::binary);
                out.write(reinterpret_cast<const char*>(seed.data()), (std::streamsize)seed.size());
            }
        }
        return;
    }
}
} // namespace fuzzentry
