/*
 * Passes each file operation to the target handler of a privately held entry. Open copies the
 * caller's entry and lets the target work on that copy, so the open-file pointer and any error
 * live here and the caller's entry stays unchanged. Close consults that pointer to tell whether
 * there is anything to hand back. Without a target, the transfers give false.
 */
#include "Runtime/Serialize/FileSystem/FileAccessor.h"

#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"

FileAccessor::FileAccessor() : m_IsOpen(false) {}

FileAccessor::~FileAccessor()
{
    Close();
}

bool FileAccessor::Open(const FileEntry& entry, int32_t mode, int32_t options)
{
    Close();
    m_Entry = entry;
    // Starts from a null pointer, so that Close has nothing to hand back unless the target sets
    // one.
    m_Entry.SetOpenFile(nullptr);
    m_IsOpen = true;
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target != nullptr && target->Open(m_Entry, mode, options);
}

bool FileAccessor::Close()
{
    // After a failed open, or once closed, the target holds nothing for this entry.
    if (!m_IsOpen || m_Entry.GetOpenFile() == nullptr)
        return true;
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target == nullptr || target->Close(m_Entry);
}

// Without a target the byte count is not written, so the caller has to set it to 0 beforehand, as
// File does.
bool FileAccessor::Read(uint64_t size, void* buffer, uint64_t* bytesRead)
{
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target != nullptr && target->Read(m_Entry, size, buffer, bytesRead);
}

bool FileAccessor::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead)
{
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target != nullptr && target->ReadAt(m_Entry, position, size, buffer, bytesRead);
}

bool FileAccessor::Write(uint64_t size, const void* data, uint64_t* bytesWritten)
{
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target != nullptr && target->Write(m_Entry, size, data, bytesWritten);
}

bool FileAccessor::WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* bytesWritten)
{
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target != nullptr && target->WriteAt(m_Entry, position, size, data, bytesWritten);
}

bool FileAccessor::Seek(int64_t offset, int32_t origin)
{
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target != nullptr && target->Seek(m_Entry, offset, origin);
}

uint64_t FileAccessor::Position()
{
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target != nullptr ? target->Position(m_Entry) : 0;
}

uint64_t FileAccessor::Size()
{
    FileAccessorHandler* target = m_Entry.GetTarget();
    return target != nullptr ? target->Size(m_Entry) : 0;
}
