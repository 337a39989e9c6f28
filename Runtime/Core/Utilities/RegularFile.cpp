/*
 * Opens files on condition that they are regular ones, and reads them whole up to a cap.
 * OpenRegularFile makes the check; OpenRegularStream and ReadRegularFile both go through it and
 * add a stdio stream or a read loop. The reason for a failed call travels in failure.
 */
#include "Runtime/Core/Utilities/RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFile(const char* path, int flags, int& failure, int mode)
{
    failure = 0;
    const bool truncate = (flags & O_TRUNC) != 0;
    // O_TRUNC is held back, so nothing is emptied before fstat has seen what was opened.
    const int descriptor = open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (descriptor < 0)
    {
        // A named pipe opened for writing without a reader.
        failure = errno == ENXIO ? kNotARegularFile : errno;
        return -1;
    }
    struct stat info = {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
    {
        failure = S_ISDIR(info.st_mode) ? EISDIR : kNotARegularFile;
        close(descriptor);
        return -1;
    }
    // Blocking again: for a regular file it changes nothing, but the callers expect plain reads.
    const int status = fcntl(descriptor, F_GETFL);
    // The truncation comes last, when the type is known; if it fails, the descriptor is closed
    // like after any other error here.
    if ((status >= 0 && fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0) ||
        (truncate && ftruncate(descriptor, 0) != 0))
    {
        failure = errno;
        close(descriptor);
        return -1;
    }
    return descriptor;
}

FILE* OpenRegularStream(const char* path, const char* mode, int& failure)
{
    failure = 0;
    // The first letter and a "+" decide the flags: "r+b" gives O_RDWR. The "b" has no effect on
    // them.
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0])
    {
    case 'r':
        flags = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        failure = EINVAL;
        return nullptr;
    }
    const int descriptor = OpenRegularFile(path, flags, failure);
    if (descriptor < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it. On failure it still belongs
    // to this function.
    FILE* stream = fdopen(descriptor, mode);
    if (stream == nullptr)
    {
        failure = errno;
        close(descriptor);
    }
    return stream;
}

std::string FileFailureText(int failure)
{
    // This value is no errno number, so strerror has no text for it.
    if (failure == kNotARegularFile)
        return "not a regular file";
    return std::strerror(failure);
}

ReadFileResult ReadRegularFile(const char* path, uint64_t maxBytes, std::string& bytes, int& failure)
{
    bytes.clear();
    const int descriptor = OpenRegularFile(path, O_RDONLY, failure);
    if (descriptor < 0)
        return failure == ENOENT ? ReadFileResult::kMissing : ReadFileResult::kFailed;
    // The size on the descriptor sets no allocation: the file may change while it is read, and
    // reading stops one byte past the cap either way.
    std::string read;
    char block[65536];
    ReadFileResult result = ReadFileResult::kRead;
    while (true)
    {
        const ssize_t got = ::read(descriptor, block, sizeof(block));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            failure = errno;
            result = ReadFileResult::kFailed;
            break;
        }
        if (got == 0)
            break;
        // A file of exactly maxBytes passes. With a cap of 100000, a first block of 65536 fits and
        // a second full one would make 131072, so reading stops with kTooLarge and failure still
        // 0.
        if (read.size() + (uint64_t)got > maxBytes)
        {
            result = ReadFileResult::kTooLarge;
            break;
        }
        read.append(block, (size_t)got);
    }
    close(descriptor);
    // Handed over after a complete read, so a partial one does not reach the caller.
    if (result == ReadFileResult::kRead)
        bytes = std::move(read);
    return result;
}
