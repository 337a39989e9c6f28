#pragma once
// Path-level file functions over the handler registry; each builds its own entry for the call.
// FileExists, DirectoryExists and CreateDirectory resolve the path first (ResolveFilePath); the
// others use it as given.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"

class FileEntry;

typedef core::set<core::string, kMemDynamicArray> FilePathSet;

bool FileExists(const char* path);
bool DirectoryExists(const char* path);
// The entry has a handler that reports it as an existing directory.
bool DirectoryEntryExists(FileEntry& entry);
bool IsAbsoluteFilePath(const char* path);
core::string ResolveFilePath(const char* path);

// True when the directory exists afterwards; a failure is printed to the console.
bool CreateDirectory(const char* path);
bool DeleteFileOrDirectory(const char* path);

uint64_t GetFileLength(const char* path);
bool SetFileFlags(const char* path, uint32_t mask, uint32_t flags);
bool IsFileLocked(const char* path);

// Inserts the full path of every entry of the folder (not recursive); false when it cannot be listed.
bool GetFolderContentsAtPath(const char* path, FilePathSet& paths);

// The whole file; false (and an empty text) when it cannot be read completely.
bool ReadStringFromFile(core::string* text, const char* path);
bool WriteBytesToFile(const void* data, uint64_t length, const char* path);
// Where a file is written before it is renamed over path: beside it, path with ".tmp" added.
core::string TemporaryPathFor(const char* path);
// Moves the written temporary over path (a rename inside one file system); the temporary is removed
// when that fails.
bool ReplaceFileWith(const char* temporaryPath, const char* path);
// Writes the bytes to the temporary beside path, then renames it over path: a reader sees the old
// file or the new one, never half of it. Nothing is left behind on failure.
bool WriteBytesToFileAtomically(const void* data, uint64_t length, const char* path);
bool ReadFromFile(const char* path, void* buffer, uint64_t position, uint64_t length);
