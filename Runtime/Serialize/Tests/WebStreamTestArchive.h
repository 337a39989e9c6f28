#pragma once
// Our own writer of web streams for the tests, the fuzz corpus and the benchmark: the archive
// (directory and entries), the stream header with its level table, and LZMA bodies through
// liblzma's LZMA-alone encoder.
#include <lzma.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace WebStreamTestArchive
{
typedef std::vector<uint8_t> Bytes;

struct ArchiveFile
{
    std::string name;
    Bytes data;
};

inline void PutUInt32(Bytes& out, uint32_t value)
{
    out.push_back((uint8_t)(value >> 24));
    out.push_back((uint8_t)(value >> 16));
    out.push_back((uint8_t)(value >> 8));
    out.push_back((uint8_t)value);
}

inline void PutText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

inline size_t DirectorySize(const std::vector<ArchiveFile>& files)
{
    size_t size = 4;
    for (const ArchiveFile& file : files)
        size += file.name.size() + 1 + 8;
    return size;
}

// The directory, then the entries back to back in directory order.
inline Bytes MakeArchive(const std::vector<ArchiveFile>& files)
{
    Bytes out;
    PutUInt32(out, (uint32_t)files.size());
    uint32_t offset = (uint32_t)DirectorySize(files);
    for (const ArchiveFile& file : files)
    {
        PutText(out, file.name);
        PutUInt32(out, offset);
        PutUInt32(out, (uint32_t)file.data.size());
        offset += (uint32_t)file.data.size();
    }
    for (const ArchiveFile& file : files)
        out.insert(out.end(), file.data.begin(), file.data.end());
    return out;
}

// A directory as given: names, offsets and sizes need not match any data (crafted archives).
struct DirectoryEntry
{
    std::string name;
    uint32_t offset;
    uint32_t size;
};

inline Bytes MakeDirectory(const std::vector<DirectoryEntry>& entries)
{
    Bytes out;
    PutUInt32(out, (uint32_t)entries.size());
    for (const DirectoryEntry& entry : entries)
    {
        PutText(out, entry.name);
        PutUInt32(out, entry.offset);
        PutUInt32(out, entry.size);
    }
    return out;
}

// The archive offset at which each entry ends: the natural level boundaries.
inline std::vector<uint32_t> EntryEnds(const std::vector<ArchiveFile>& files)
{
    std::vector<uint32_t> ends;
    uint32_t offset = (uint32_t)DirectorySize(files);
    for (const ArchiveFile& file : files)
    {
        offset += (uint32_t)file.data.size();
        ends.push_back(offset);
    }
    return ends;
}

// 5 property bytes, the size as 8 little-endian bytes, the compressed data (ending with the end
// marker, which the decoder never needs to reach).
inline Bytes CompressLzma(const Bytes& data, uint32_t dictionarySize = 1u << 20, uint32_t preset = 1)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, preset);
    options.dict_size = dictionarySize;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        return Bytes();
    Bytes out(data.size() + data.size() / 2 + 4096);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK)
    {
        result = lzma_code(&stream, LZMA_FINISH);
        if (result == LZMA_OK && stream.avail_out == 0)
        {
            const size_t used = out.size();
            out.resize(out.size() * 2);
            stream.next_out = out.data() + used;
            stream.avail_out = out.size() - used;
        }
    }
    out.resize(stream.total_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        return Bytes();
    const uint64_t size = data.size();
    for (int i = 0; i < 8; ++i)
        out[5 + i] = (uint8_t)(size >> (8 * i));
    return out;
}

struct StreamOptions
{
    bool compressed = false;
    uint32_t version = 3;
    uint32_t levelsNeeded = 1;
    // Per level: processed body bytes after which it is available.
    std::vector<uint32_t> levels;
    uint32_t dictionarySize = 1u << 20;
};

inline Bytes MakeHeader(const StreamOptions& options, uint32_t bodySize)
{
    Bytes fields;
    PutUInt32(fields, options.levelsNeeded);
    PutUInt32(fields, (uint32_t)options.levels.size());
    for (uint32_t level : options.levels)
    {
        PutUInt32(fields, 0);
        PutUInt32(fields, level);
    }
    Bytes start;
    PutText(start, options.compressed ? "VexelWeb" : "VexelRaw");
    PutUInt32(start, options.version);
    PutText(start, "1.0");
    PutText(start, "vexel-test");
    PutUInt32(start, 0);
    const uint32_t headerSize = (uint32_t)(start.size() + 4 + fields.size() + (options.version >= 2 ? 4 : 0) +
                                           (options.version >= 3 ? 4 : 0));
    Bytes out = start;
    PutUInt32(out, headerSize);
    out.insert(out.end(), fields.begin(), fields.end());
    if (options.version >= 2)
        PutUInt32(out, headerSize + bodySize);
    if (options.version >= 3)
        PutUInt32(out, 0);
    return out;
}

inline Bytes MakeStream(const Bytes& archive, const StreamOptions& options)
{
    const Bytes body = options.compressed ? CompressLzma(archive, options.dictionarySize) : archive;
    Bytes out = MakeHeader(options, (uint32_t)body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// An LZMA body whose header declares `declared` uncompressed bytes while the data holds only the
// first bytes of them (the rest would come from a few more compressed bytes): a decompression bomb
// as its first piece shows it.
inline Bytes CompressLzmaDeclaring(const Bytes& start, uint64_t declared)
{
    Bytes body = CompressLzma(start);
    for (int i = 0; i < 8; ++i)
        body[5 + i] = (uint8_t)(declared >> (8 * i));
    return body;
}

// Deterministic bytes that compress somewhat, as real asset data does.
inline Bytes MakeContent(size_t size, uint32_t seed)
{
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1664525u + 1013904223u;
        out[i] = (uint8_t)((i % 64 < 40) ? (state >> 24) : (uint8_t)(i / 64));
    }
    return out;
}
} // namespace WebStreamTestArchive
