/*
 * Opens a file through a heap-allocated entry and accessor and forwards reads and writes to the
 * accessor, tracking the offset they reach. A non-null m_Accessor is what marks the object as
 * open, so each transfer tests it first and gives 0 or false without one. Opening closes what was
 * open before, and closing ends in Release, which deletes both objects and clears the path and
 * state.
 */
#include "Runtime/Serialize/FileSystem/File.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"

namespace
{
const int32_t kRetryAttempts = 5;
const double kRetryInterval = 0.2;
} // namespace

File::File() : m_Entry(nullptr), m_Accessor(nullptr), m_Position(0), m_State(0) {}

File::~File()
{
    Close();
}

bool File::Open(const char* path, int32_t mode, int32_t options)
{
    FileEntry entry(path);
    return OpenEntry(entry, mode, options);
}

bool File::OpenEntry(const FileEntry& entry, int32_t mode, int32_t options)
{
    Close();
    m_Position = 0;
    m_Entry = VexelNew<FileEntry>(kMemResource, entry);
    m_Accessor = VexelNew<FileAccessor>(kMemResource);
    if (m_Entry == nullptr || m_Accessor == nullptr)
    {
        Release();
        return false;
    }
    m_Path = m_Entry->GetPath();

    // With the retry flag there is a pause after each attempt but the last, so a file that never
    // opens costs 4 x 0.2 = 0.8 s of sleep; without it there is one attempt and no pause.
    const int32_t attempts = (options & kFileOpenRetry) != 0 ? kRetryAttempts : 1;
    for (int32_t attempt = 1; attempt <= attempts; ++attempt)
    {
        if (m_Accessor->Open(*m_Entry, mode, options))
            return true;
        if (attempt < attempts)
            Thread::SleepSeconds(kRetryInterval);
    }
    Close();
    return false;
}

bool File::Close()
{
    bool closed = true;
    if (m_Accessor != nullptr && !m_Accessor->Close())
    {
        ReportLogMessage((core::string("Closing file ") + m_Entry->GetPath()).c_str(), 0, "", __LINE__,
                         kLogModeError, 0, 0, nullptr);
        closed = false;
    }
    Release();
    return closed;
}

// m_Position is left as it was, so GetPosition still gives the last offset after a close;
// OpenEntry sets it back to 0.
void File::Release()
{
    VexelDelete(m_Accessor, kMemResource);
    VexelDelete(m_Entry, kMemResource);
    m_Accessor = nullptr;
    m_Entry = nullptr;
    m_Path.clear();
    m_State = 0;
}

uint64_t File::Read(void* buffer, uint64_t size)
{
    if (m_Accessor == nullptr)
        return 0;
    // A failed read may still have delivered bytes; they count.
    uint64_t bytesRead = 0;
    m_Accessor->Read(size, buffer, &bytesRead);
    m_Position += bytesRead;
    return bytesRead;
}

uint64_t File::ReadAt(uint64_t position, void* buffer, uint64_t size)
{
    if (m_Accessor == nullptr)
        return 0;
    uint64_t bytesRead = 0;
    m_Accessor->ReadAt(position, size, buffer, &bytesRead);
    m_Position = position + bytesRead;
    return bytesRead;
}

bool File::Write(const void* data, uint64_t size)
{
    if (m_Accessor == nullptr)
        return false;
    uint64_t written = 0;
    // A short write still moves the position: if 60 of 100 bytes go out, it advances by 60 and the
    // result is false.
    const bool ok = m_Accessor->Write(size, data, &written);
    m_Position += written;
    return ok && written == size;
}

bool File::WriteAt(uint64_t position, const void* data, uint64_t size)
{
    if (m_Accessor == nullptr)
        return false;
    uint64_t written = 0;
    const bool ok = m_Accessor->WriteAt(position, size, data, &written);
    m_Position = position + written;
    return ok && written == size;
}
