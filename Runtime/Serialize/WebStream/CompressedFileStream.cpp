// The LZMA stage of the compressed file streams, over liblzma's LZMA-alone decoder, and the raw
// file streams.
#include <lzma.h>

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/FileSystem/MemoryFileSystem.h"
#include "Runtime/Serialize/WebStream/FileStream.h"

namespace
{
// One property byte, four bytes of dictionary size and eight bytes of uncompressed size.
constexpr size_t kLzmaHeaderSize = 13;

// One dictionary block that decoders take in turn instead of allocating it anew. The mutex guards
// both other fields, and inUse is set only while block is non-null. The block stays allocated
// between uses until FreeSharedLzmaDictionary.
struct SharedDictionary
{
    Mutex mutex;
    void* block = nullptr;
    bool inUse = false;
};

SharedDictionary& GetSharedDictionary()
{
    static SharedDictionary dictionary;
    return dictionary;
}

void* LzmaAllocate(void*, size_t count, size_t size)
{
    // count * size must not wrap into a small block; liblzma takes the null as out of memory.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    const size_t bytes = count * size;
    // Only a request of exactly this size can get the shared block. If another decoder holds it,
    // or it cannot be allocated, the request goes on to an ordinary allocation.
    if (bytes == kSharedLzmaDictionarySize)
    {
        SharedDictionary& shared = GetSharedDictionary();
        ScopedMutexLock lock(shared.mutex);
        if (!shared.inUse)
        {
            if (shared.block == nullptr)
                shared.block = VEXEL_MALLOC_NULL(kMemFile, kSharedLzmaDictionarySize);
            if (shared.block != nullptr)
            {
                shared.inUse = true;
                return shared.block;
            }
        }
    }
    // Zero bytes are asked for as one, so that a null result means failure and nothing else.
    return VEXEL_MALLOC_NULL(kMemFile, bytes != 0 ? bytes : 1);
}

void LzmaFree(void*, void* block)
{
    if (block == nullptr)
        return;
    // The address alone tells the shared block from an ordinary one. The shared block is only
    // marked as unused; the lock is dropped before an ordinary block is freed.
    SharedDictionary& shared = GetSharedDictionary();
    {
        ScopedMutexLock lock(shared.mutex);
        if (block == shared.block)
        {
            shared.inUse = false;
            return;
        }
    }
    VEXEL_FREE(kMemFile, block);
}

const lzma_allocator kLzmaAllocator = {&LzmaAllocate, &LzmaFree, nullptr};

lzma_stream* GetStream(void* decoder)
{
    return static_cast<lzma_stream*>(decoder);
}
} // namespace

// The answer can be outdated as soon as the lock is released, so it does not reserve anything.
bool IsSharedLzmaDictionaryInUse()
{
    SharedDictionary& shared = GetSharedDictionary();
    ScopedMutexLock lock(shared.mutex);
    return shared.inUse;
}

// Does nothing while a decoder holds the block. The cleared pointer makes the next matching
// request allocate a new one.
void FreeSharedLzmaDictionary()
{
    SharedDictionary& shared = GetSharedDictionary();
    ScopedMutexLock lock(shared.mutex);
    if (shared.inUse || shared.block == nullptr)
        return;
    VEXEL_FREE(kMemFile, shared.block);
    shared.block = nullptr;
}

// ---------------------------------------------------------------------------------------------
// CompressedFileStream

CompressedFileStream::CompressedFileStream()
    : m_DecoderInitialized(false), m_Aborted(false), m_Decoder(nullptr), m_UncompressedSize(0), m_Produced(0),
      m_Output(nullptr)
{
}

CompressedFileStream::~CompressedFileStream()
{
    FreeDecoder();
}

// Finish, Abort and the destructor can all come here for one stream, so each pointer is cleared
// once its memory is freed.
void CompressedFileStream::FreeDecoder()
{
    ReturnDictionaryMemory();
    if (m_Output != nullptr)
    {
        VEXEL_FREE(kMemFile, m_Output);
        m_Output = nullptr;
    }
    if (m_Decoder != nullptr)
    {
        // lzma_end gives the decoder's memory back through kLzmaAllocator, including the shared
        // dictionary if it holds it, so it must run before the stream object is deleted.
        lzma_end(GetStream(m_Decoder));
        VexelDelete(GetStream(m_Decoder), kMemFile);
        m_Decoder = nullptr;
    }
}

// The first non-empty piece must hold the whole 13-byte header; later pieces may have any size.
// Each piece is decoded completely before the call returns, one output buffer at a time, and every
// filled part goes to ProcessDecompressed.
void CompressedFileStream::FeedData(const uint8_t* data, size_t size)
{
    if (m_Aborted || HasError() || size == 0)
        return;

    if (!m_DecoderInitialized)
    {
        // A header split over two calls is an error, because its bytes are not collected between
        // calls.
        if (size < kLzmaHeaderSize)
        {
            SetError(FormatString("Invalid Vexel Web File (LZMA header to short, got %d, needed %d).",
                                  (int)size, (int)kLzmaHeaderSize));
            return;
        }
        // Little-endian: the bytes 00 00 10 00 give 0x00100000, or 1048576 bytes.
        const uint32_t storedSize = (uint32_t)data[5] | ((uint32_t)data[6] << 8) | ((uint32_t)data[7] << 16) |
                                    ((uint32_t)data[8] << 24);
        // The decoder reads the property bytes and the size itself; the high half of the size is
        // not used. A dictionary larger than the data never fills, so it is cut to what the data
        // can use (but not below the shared dictionary): the stream cannot make us allocate more
        // than its declared size.
        uint8_t header[kLzmaHeaderSize];
        memcpy(header, data, kLzmaHeaderSize);
        // Makes the decoder see the same 32-bit size as storedSize. Without it, eight ff bytes
        // would mean an unknown size to liblzma instead of 4294967295.
        memset(header + 9, 0, 4);
        uint32_t dictionary = (uint32_t)header[1] | ((uint32_t)header[2] << 8) | ((uint32_t)header[3] << 16) |
                              ((uint32_t)header[4] << 24);
        if (dictionary > kSharedLzmaDictionarySize && dictionary > storedSize)
        {
            // With a shared size of S, a declared dictionary of 4S over 2S of data becomes 2S;
            // over less than S of data it becomes S.
            dictionary =
                storedSize > kSharedLzmaDictionarySize ? storedSize : (uint32_t)kSharedLzmaDictionarySize;
            // The cut size is written back into the header copy, since the decoder takes its
            // dictionary size from there.
            for (int i = 0; i < 4; ++i)
                header[1 + i] = (uint8_t)(dictionary >> (8 * i));
        }
        // The declared size is checked before the decoder or any file takes memory: a small download
        // may declare gigabytes.
        const uint64_t memoryLimit = GetWebStreamMemoryLimit();
        if (dictionary > kSharedLzmaDictionarySize && dictionary > memoryLimit)
        {
            SetError(FormatString("Invalid Vexel Web File (LZMA dictionary of %u bytes is larger than the "
                                  "%llu-byte web stream memory limit).",
                                  dictionary, (unsigned long long)memoryLimit));
            return;
        }
        // The decoder's dictionary is held as long as the files are being written, by every kind of
        // stream: it counts with the files (which the disk-cached streams keep on disk).
        const uint64_t files = KeepsFilesInMemory() ? storedSize : 0;
        if (!ReserveMemory(files + dictionary, dictionary))
            return;

        // Decoded only to test the five property bytes before a stream is set up. The options are
        // thrown away, as the decoder parses the header itself.
        lzma_filter filter = {LZMA_FILTER_LZMA1, nullptr};
        lzma_ret result = lzma_properties_decode(&filter, &kLzmaAllocator, header, 5);
        if (filter.options != nullptr)
            kLzmaAllocator.free(nullptr, filter.options);
        lzma_stream* stream = nullptr;
        if (result == LZMA_OK)
        {
            stream = VexelNew<lzma_stream>(kMemFile);
            *stream = LZMA_STREAM_INIT;
            stream->allocator = &kLzmaAllocator;
            // UINT64_MAX turns off liblzma's own memory limit; the dictionary has been bounded
            // above.
            result = lzma_alone_decoder(stream, UINT64_MAX);
            if (result == LZMA_OK)
            {
                // The header alone makes no output; the decoder is set up (and its dictionary
                // allocated) here.
                uint8_t ignored[16];
                // The copy is fed, not the caller's data, because only the copy carries the cut
                // dictionary and the cleared size half.
                stream->next_in = header;
                stream->avail_in = kLzmaHeaderSize;
                stream->next_out = ignored;
                stream->avail_out = sizeof(ignored);
                result = lzma_code(stream, LZMA_RUN);
                // The header must be used up completely without giving output; anything else
                // counts as a failed setup.
                if (result == LZMA_OK && (stream->avail_in != 0 || stream->avail_out != sizeof(ignored)))
                    result = LZMA_PROG_ERROR;
            }
        }
        if (result != LZMA_OK)
        {
            // The stream is still null when the property bytes were refused. Otherwise lzma_end
            // must first release what the decoder had allocated.
            if (stream != nullptr)
            {
                lzma_end(stream);
                VexelDelete(stream, kMemFile);
            }
            SetError(FormatString(
                "Invalid Vexel Web File (Couldn't Decode LZMA Header, Error %d, props: %02x%02x%02x%02x%02x)",
                (int)result, data[0], data[1], data[2], data[3], data[4]));
            return;
        }
        // The members are set only after the whole setup has worked, so FreeDecoder never meets a
        // half-made decoder.
        m_Decoder = stream;
        m_DecoderInitialized = true;
        m_UncompressedSize = storedSize;
        m_Output = static_cast<uint8_t*>(VEXEL_MALLOC(kMemFile, kFileStreamBufferSize));
        // The rest of this piece is compressed data for the loop below; after a piece of exactly
        // 13 bytes nothing is left.
        data += kLzmaHeaderSize;
        size -= kLzmaHeaderSize;
    }

    lzma_stream* stream = GetStream(m_Decoder);
    stream->next_in = data;
    stream->avail_in = size;
    while (!HasError() && !m_Aborted)
    {
        const uint64_t produced = m_Produced.load(std::memory_order_relaxed);
        // Cannot wrap below zero, because the output of each round is capped at what remains.
        const uint64_t remaining = m_UncompressedSize - produced;
        if (remaining == 0)
            break; // the rest of the input lies after the declared size
        const size_t capacity = remaining < kFileStreamBufferSize ? (size_t)remaining : kFileStreamBufferSize;
        stream->next_out = m_Output;
        stream->avail_out = capacity;
        const lzma_ret result = lzma_code(stream, LZMA_RUN);
        const size_t got = capacity - stream->avail_out;
        // No progress only means that the input is used up.
        if (result != LZMA_OK && result != LZMA_STREAM_END && result != LZMA_BUF_ERROR)
        {
            SetError("Invalid Vexel Web File (Decompression Failure).");
            break;
        }
        // With room for output but none produced, the decoder needs the next piece; its state is
        // kept for the next call.
        if (got == 0)
            break;
        ProcessDecompressed(got);
        // Stored after the piece was processed, so a thread that reads the count with acquire
        // order also sees that work done.
        m_Produced.store(produced + got, std::memory_order_release);
        if (result == LZMA_STREAM_END)
            break;
    }
    // The input belongs to the caller and may be gone after this call, so the decoder must not
    // keep a pointer to it.
    stream->next_in = nullptr;
    stream->avail_in = 0;
}

void CompressedFileStream::Finish()
{
    if (m_Aborted)
        return;
    if (!HasError() && !m_DirectoryRead)
        SetError("Invalid Vexel Web File (Can't read Directory).");
    // The checks run in this order and stop at the first failure. Only full success frees the
    // decoder here; otherwise it stays until Abort or the destructor.
    if (!HasError() && CheckAllEntriesWritten() && CheckCrc() && CompleteCache())
        FreeDecoder();
}

void CompressedFileStream::Abort()
{
    if (m_Aborted)
        return;
    // Set first, so that later calls of FeedData and Finish return at once and do not touch the
    // freed decoder.
    m_Aborted = true;
    FreeDecoder();
    // Nothing of a stopped or failed stream stays behind.
    RemoveFolder();
}

// ---------------------------------------------------------------------------------------------
// CompressedFileStreamMemory and its disk-cache form

CompressedFileStreamMemory::CompressedFileStreamMemory() {}

CompressedFileStreamMemory::~CompressedFileStreamMemory() {}

void CompressedFileStreamMemory::ProcessDecompressed(size_t count)
{
    ProcessArchivePiece(m_Output, count);
}

CompressedFileStreamDiskCache::CompressedFileStreamDiskCache(const core::string& address, const Hash128& hash)
    : m_Address(address), m_Hash(hash)
{
}

// ---------------------------------------------------------------------------------------------
// UncompressedFileStream and its disk-cache form

UncompressedFileStream::UncompressedFileStream()
    : m_Staging(nullptr), m_ExpectedLength(0), m_Processed(0), m_Aborted(false)
{
}

UncompressedFileStream::~UncompressedFileStream()
{
    if (m_Staging != nullptr)
        VEXEL_FREE(kMemFile, m_Staging);
}

void UncompressedFileStream::FeedData(const uint8_t* data, size_t size)
{
    if (m_Aborted || HasError())
        return;
    // The staging buffer also marks the first call: once it exists, the memory is not reserved
    // again.
    if (m_Staging == nullptr)
    {
        // The expected length is declared by the header: checked before any file takes memory.
        if (KeepsFilesInMemory() && !ReserveMemory(m_ExpectedLength))
            return;
        m_Staging = static_cast<uint8_t*>(VEXEL_MALLOC(kMemFile, kFileStreamBufferSize));
    }
    const uint64_t processed = m_Processed.load(std::memory_order_relaxed);
    if (processed > m_ExpectedLength)
    {
        ErrorString(
            FormatString("Processing more than expected, %d < %d", (int)processed, (int)m_ExpectedLength)
                .c_str());
        return;
    }
    uint64_t done = processed;
    while (size > 0)
    {
        // With a buffer of B bytes, a piece of 2.5 B goes through as B, B and B/2.
        const size_t portion = size < kFileStreamBufferSize ? size : kFileStreamBufferSize;
        memcpy(m_Staging, data, portion);
        ProcessData(m_Staging, portion);
        done += portion;
        // Updated after each portion, so a reader can follow the progress inside one large piece.
        m_Processed.store(done, std::memory_order_release);
        data += portion;
        size -= portion;
    }
}

void UncompressedFileStream::ProcessData(const uint8_t* data, size_t size)
{
    // The loop in FeedData goes on after an error, so the remaining portions are dropped here
    // while the processed count still rises.
    if (HasError())
        return;
    ProcessArchivePiece(data, size);
}

void UncompressedFileStream::Finish()
{
    if (m_Aborted)
        return;
    if (!HasError() && !m_DirectoryRead)
        SetError("Invalid Vexel Web File (Can't read Directory).");
    // CompleteCache is reached only when the entries and the checksum have passed. The staging
    // buffer stays until the destructor.
    if (!HasError() && CheckAllEntriesWritten() && CheckCrc())
        CompleteCache();
}

void UncompressedFileStream::Abort()
{
    if (m_Aborted)
        return;
    m_Aborted = true;
    RemoveFolder();
}

// Fails when no memory file system is set.
bool UncompressedFileStream::CreateEntryFile(const core::string& path, uint64_t size)
{
    return m_MemoryFileSystem != nullptr &&
           m_MemoryFileSystem->SetFileData(path.c_str(), nullptr, size, false);
}

UncompressedFileStreamDiskCache::UncompressedFileStreamDiskCache(const core::string& address,
                                                                 const Hash128& hash)
    : m_Address(address), m_Hash(hash)
{
}
