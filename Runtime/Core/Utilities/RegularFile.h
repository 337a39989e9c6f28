#pragma once
// Files the player opens in its data, persistent and cache folders must be regular files: a named
// pipe, a device or a socket put in their place would hold an open or a read for ever (and a
// shutdown that waits for it). They are opened without blocking and checked on the open descriptor,
// so nothing can swap them between the check and the use.
#include <cstdint>
#include <cstdio>
#include <string>

// The failure of an open when the path names something other than a regular file.
constexpr int kNotARegularFile = -2;

// A descriptor opened with flags (plus close-on-exec, no controlling terminal, and without blocking
// until the check; O_TRUNC empties the file only once it is known to be regular), or -1 with failure
// set to the errno value or kNotARegularFile.
int OpenRegularFile(const char* path, int flags, int& failure, int mode = 0644);
// The same as a stream, for fopen's modes "rb", "wb", "ab", "r+b", "w+b" and "a+b"; null with failure set.
FILE* OpenRegularStream(const char* path, const char* mode, int& failure);
// strerror for an errno value; "not a regular file" for kNotARegularFile.
std::string FileFailureText(int failure);

enum class ReadFileResult
{
    kRead,
    // The path names nothing.
    kMissing,
    // Larger than the cap: nothing is read.
    kTooLarge,
    // Not a regular file, or it could not be read: failure says why.
    kFailed,
};
// The whole file, at most maxBytes of it; bytes is left empty unless it is read.
ReadFileResult ReadRegularFile(const char* path, uint64_t maxBytes, std::string& bytes, int& failure);
