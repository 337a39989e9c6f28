/*
 * Reads and writes shared in-memory contents through a cursor that belongs to one open file.
 * Construction takes one counted reference on the data and Close gives it back; a null data
 * pointer means closed, and from then on reads, writes, seeks and length changes fail. The
 * positional calls also move the cursor, and the plain ones simply pass the cursor to them.
 */
#include "Runtime/Serialize/FileSystem/MemoryFile.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/MultiBlocksMemoryFileData.h"

MemoryFile::MemoryFile(MemoryFileData* data, int32_t mode, MemoryLabel label)
    : m_Data(data), m_Mode(mode), m_Label(label), m_Position(0)
{
    // Fresh data gets no AddRef, since the reference it is created with is the one Close releases.
    if (m_Data != nullptr)
        m_Data->AddRef();
    else
        m_Data = VexelNew<MultiBlocksMemoryFileData>(label, label);
}

MemoryFile::~MemoryFile()
{
    Close();
}

bool MemoryFile::Close()
{
    if (m_Data != nullptr)
    {
        // Clearing the pointer makes a second Close, such as the destructor's after an explicit
        // one, release nothing.
        m_Data->Release();
        m_Data = nullptr;
    }
    return true;
}

bool MemoryFile::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    if (m_Data == nullptr || m_Mode == kFileModeWrite || m_Mode == kFileModeAppend)
        return false;
    // The data checks the end again under its own lock: it may shrink meanwhile.
    const uint64_t count = m_Data->Read(position, size, buffer);
    // Reading 100 bytes at 10 from 50 bytes of data copies 40 and leaves the cursor at 50; a short
    // or empty read still returns true.
    m_Position = position + count;
    if (bytesRead != nullptr)
        *bytesRead = count;
    return true;
}

bool MemoryFile::Read(uint64_t size, void* buffer, uint64_t* bytesRead)
{
    return ReadAt(m_Position, size, buffer, bytesRead);
}

bool MemoryFile::WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    if (m_Data == nullptr || m_Mode == kFileModeRead)
        return false;
    const uint64_t count = m_Data->Write(position, size, data);
    m_Position = position + count;
    if (bytesWritten != nullptr)
        *bytesWritten = count;
    // A wrapped buffer that cannot hold everything takes what fits: that is a failed write.
    return count == size;
}

bool MemoryFile::Write(uint64_t size, const void* data, uint64_t* bytesWritten)
{
    return WriteAt(m_Position, size, data, bytesWritten);
}

bool MemoryFile::Seek(int64_t offset, int32_t origin)
{
    if (m_Data == nullptr)
        return false;
    const uint64_t size = m_Data->Size();
    const uint64_t base = origin == kFileSeekEnd ? size : origin == kFileSeekCurrent ? m_Position : 0;
    // Unsigned arithmetic with explicit range checks: no signed overflow for extreme offsets.
    uint64_t target;
    if (offset < 0)
    {
        // Adding 1 before negating keeps the lowest int64_t representable; -3 gives 2 + 1 = 3.
        const uint64_t back = (uint64_t)(-(offset + 1)) + 1;
        if (back > base)
            return false;
        target = base - back;
    }
    else
    {
        target = base + (uint64_t)offset;
        // A sum that wrapped around is smaller than its base.
        if (target < base)
            return false;
    }
    if (target > size)
        return false;
    m_Position = target;
    return true;
}

bool MemoryFile::SetLength(uint64_t length)
{
    if (m_Data == nullptr || m_Mode == kFileModeRead)
        return false;
    // The cursor stays put, so after a shrink it can lie past the end, where reads yield 0 bytes.
    return m_Data->SetLength(length);
}

uint64_t MemoryFile::Size()
{
    return m_Data != nullptr ? m_Data->Size() : 0;
}
