#pragma once
// Path helpers with "/" as the only separator. Results are new engine strings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Runtime/Core/Containers/String.h"

// Exactly one "/" between the parts when exactly one or neither has it; an empty part yields the other.
core::string JoinPath(std::string_view a, std::string_view b);
core::string AddPathExtension(std::string_view path, std::string_view extension);
// The text after the last "." of the last component; empty when the last component has none.
core::string GetPathExtension(std::string_view path);
core::string RemovePathExtension(std::string_view path);
core::string GetLastPathComponent(std::string_view path);
// The parent: trailing "/" dropped, then the text before the last run of "/" ("/" at the root).
core::string RemoveLastPathComponent(std::string_view path);
core::string StripLeadingSlash(std::string_view path);
// Some "/"-separated part of the path is exactly "..".
bool HasParentDirectoryPart(std::string_view path);
// In place.
void ConvertBackslashesToSlashes(char* path);

enum SkipPathPrefixMode
{
    kSkipPrefixAnywhere = 0, // up to the end of the first occurrence of the prefix
    kSkipPrefixAtStart = 1,  // only when the path starts with the prefix
};
// Skips the prefix, then every leading "/"; returns a pointer into path.
const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, int32_t mode);

// Removes drive letters, "\\?\", "\\.\" and network server/share prefixes; backslashes become "/".
core::string StripPathPrefixes(std::string_view path);

enum NormalizePathFlags
{
    kNormalizePathMakeRelative = 1,
};
// Resolves "." and ".." after StripPathPrefixes. ".." never climbs above the root of the result:
// with kNormalizePathMakeRelative, or for an absolute path, a ".." with nothing left to remove is
// dropped; only a relative path keeps its leading "..".
core::string NormalizePath(std::string_view path, int32_t flags);

bool CreateDirectoryRecursive(std::string_view path);
// Moves, replacing an existing file; refuses when the destination's folder is missing or the
// destination is an existing directory (unless only the letter case changes).
bool MoveFileOrDirectoryChecked(std::string_view source, std::string_view destination);
// The application's documents folder, created when missing; empty when unknown or not creatable.
core::string GetPersistentDataPath();
