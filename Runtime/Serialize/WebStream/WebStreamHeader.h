#pragma once
// The header at the start of a web stream download: "VexelWeb" (LZMA-compressed body) or
// "VexelRaw" (uncompressed body), then versions, the header size and the level table. Integers are
// big-endian uint32; texts end with a zero byte.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"

struct WebStreamLevel
{
    uint32_t m_Unused;
    // Processed body bytes after which the level is available.
    uint32_t m_AvailableAfter;
};

struct WebStreamHeader
{
    WebStreamHeader();

    bool m_Compressed;
    uint32_t m_StreamVersion;
    core::string m_FirstVersion;
    core::string m_SecondVersion;
    uint32_t m_MinimumStreamedBytes;
    uint32_t m_HeaderSize;
    uint32_t m_LevelsNeeded;
    dynamic_array<WebStreamLevel> m_Levels;
    // The whole download's size from stream version 2 on; 0 before.
    uint32_t m_CompleteSize;
    bool m_Parsed;
};

enum WebStreamHeaderResult : int32_t
{
    kWebStreamHeaderParsed = 0,
    kWebStreamHeaderNeedsMoreData = 1,
    kWebStreamHeaderInvalid = 2,
};

// Every field is checked against the bytes present and against the header size before use: the
// level table must fit inside the header (so its count never sizes an allocation beyond the bytes
// received), and a complete size, when given, must cover the header.
int32_t ParseWebStreamHeader(WebStreamHeader& header, const uint8_t* data, const uint8_t* end);
