/*
 * Takes "/"-separated paths apart and puts them together as text, and creates or moves what they
 * name. StripPathPrefixes first brings a path to plain "/" form, and NormalizePath then resolves
 * the parts that remain. RemoveLastPathComponent finds the parent folder that
 * CreateDirectoryRecursive and MoveFileOrDirectoryChecked look for before they act. Those two
 * reach the disk through the table from GetFileOperations, while the text helpers work on their
 * arguments alone.
 */
#include "Runtime/Core/Utilities/PathNameUtility.h"

#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/FileOperations.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Core/Utilities/Word.h"

namespace
{
typedef std::string_view::size_type Index;
const Index kNone = std::string_view::npos;

core::string ToString(std::string_view text)
{
    return core::string(text.data(), text.size());
}

// From index start: find the first "/" at or after it, then move past further "/" until parts
// parts have been passed; the "/" reached, or kNone when there is none at all.
Index SkipParts(const core::string& text, Index start, int parts)
{
    // With too few "/" the last one found is used: for "//server/share", start 3 and two parts,
    // the result is 8, the "/" before "share".
    Index slash = text.find('/', start);
    if (slash == kNone)
        return kNone;
    for (int i = 1; i < parts; ++i)
    {
        Index next = text.find('/', slash + 1);
        if (next == kNone)
            break;
        slash = next;
    }
    return slash;
}

// The "/" at position stays, so what is left is rooted. kNone leaves the text whole, prefix
// included.
void KeepFrom(core::string& text, Index position)
{
    if (position != kNone)
        text.erase(0, position);
}
} // namespace

core::string JoinPath(std::string_view a, std::string_view b)
{
    if (a.empty())
        return ToString(b);
    if (b.empty())
        return ToString(a);
    const bool aSlash = a.back() == '/';
    const bool bSlash = b.front() == '/';
    core::string result = ToString(a);
    // Both sides bring a "/", so the one in b is left out: "a/" and "/b" give "a/b". Just one is
    // dropped, and longer runs stay as they are.
    if (aSlash && bSlash)
        result.append(b.data() + 1, b.size() - 1);
    else if (aSlash || bSlash)
        result.append(b.data(), b.size());
    else
    {
        result += '/';
        result.append(b.data(), b.size());
    }
    return result;
}

core::string AddPathExtension(std::string_view path, std::string_view extension)
{
    core::string result = ToString(path);
    if (!extension.empty())
    {
        result += '.';
        result.append(extension.data(), extension.size());
    }
    return result;
}

core::string GetPathExtension(std::string_view path)
{
    // One search for either character settles which comes last. In "a.b/c" it stops at the "/", so
    // the dot in the folder name is not taken for an extension.
    const Index mark = path.find_last_of("./");
    if (mark == kNone || path[mark] == '/')
        return core::string();
    return ToString(path.substr(mark + 1));
}

core::string RemovePathExtension(std::string_view path)
{
    // The same search as in GetPathExtension, so the two agree on where the name ends. The dot
    // goes too: "a/b.txt" becomes "a/b".
    const Index mark = path.find_last_of("./");
    if (mark == kNone || path[mark] == '/')
        return ToString(path);
    return ToString(path.substr(0, mark));
}

core::string GetLastPathComponent(std::string_view path)
{
    const Index slash = path.rfind('/');
    if (slash == kNone)
        return ToString(path);
    // A path that ends in "/" has an empty last component.
    return ToString(path.substr(slash + 1));
}

bool HasParentDirectoryPart(std::string_view path)
{
    size_t start = 0;
    // start may equal the size, as after the "/" in "a/", where substr still yields an empty part.
    // Setting start to end + 1 after the last part ends the loop.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        // Whole parts are compared, so "a/../b" matches while "a..b" and "..." do not.
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

core::string RemoveLastPathComponent(std::string_view path)
{
    // "a/b//" is trimmed to "a/b" and gives "a". A path of nothing but "/" has no parent and gives
    // the empty text.
    Index end = path.find_last_not_of('/');
    if (end == kNone)
        return core::string();
    std::string_view trimmed = path.substr(0, end + 1);
    const Index lastSlash = trimmed.rfind('/');
    if (lastSlash == kNone)
        return core::string();
    // Steps back over the whole run of "/", so "a//b" gives "a" and not "a/". When the run begins
    // the path, as in "/a", the parent is the root.
    const Index runStart = trimmed.find_last_not_of('/', lastSlash);
    if (runStart == kNone)
        return core::string("/");
    return ToString(trimmed.substr(0, runStart + 1));
}

core::string StripLeadingSlash(std::string_view path)
{
    // A lone "/" stays, and so does a path that starts with "//", the form of a network prefix.
    if (path.size() >= 2 && path[0] == '/' && path[1] != '/')
        return ToString(path.substr(1));
    return ToString(path);
}

void ConvertBackslashesToSlashes(char* path)
{
    if (path == nullptr)
        return;
    for (; *path != '\0'; ++path)
    {
        if (*path == '\\')
            *path = '/';
    }
}

const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, int32_t mode)
{
    if (path == nullptr)
        return nullptr;
    if (prefix != nullptr && prefixLength > 0)
    {
        if (mode == kSkipPrefixAtStart)
        {
            if (strncmp(path, prefix, prefixLength) == 0)
                path += prefixLength;
        }
        else
        {
            // strstr needs a terminated prefix, but the caller gives a length, hence the temporary
            // copy.
            const char* found = strstr(path, core::temp_string(prefix, prefixLength).c_str());
            if (found != nullptr)
                path = found + prefixLength;
        }
    }
    // Runs even when no prefix was given or found, so the result does not start with "/".
    while (*path == '/')
        ++path;
    return path;
}

core::string StripPathPrefixes(std::string_view path)
{
    core::string p = ToString(path);
    // Done first, because the prefix tests below look for "/" alone.
    for (char& c : p)
    {
        if (c == '\\')
            c = '/';
    }

    if (StartsWith(p, "//?/"))
    {
        // For "//?/UNC/server/share/dir" the search starts inside "server", passes the "/" at 14
        // and stops at the one at 20, leaving "/dir".
        if (p.compare(4, 4, "UNC/") == 0)
            KeepFrom(p, SkipParts(p, 9, 2)); // server and share
        else if (p.find(':', 5) != kNone)
            KeepFrom(p, SkipParts(p, 5, 1)); // the drive
        else
            KeepFrom(p, SkipParts(p, 5, 2));
    }
    if (StartsWith(p, "//./"))
        KeepFrom(p, SkipParts(p, 5, 1)); // the device
    // Starting at 3 skips the two leading "/" and one character of the server name:
    // "//server/share/dir" becomes "/dir".
    if (p.find("//") == 0)
        KeepFrom(p, SkipParts(p, 3, 2)); // network server and share

    // A plain drive goes with its colon: "C:/dir" becomes "/dir", and "C:dir" becomes "dir".
    const Index colon = p.find(':');
    if (colon != kNone)
        p.erase(0, colon + 1);
    return p;
}

core::string NormalizePath(std::string_view path, int32_t flags)
{
    core::string p = StripPathPrefixes(path);
    // The search resumes at the same index after each erase, so "a///b" shrinks to "a//b" and then
    // to "a/b".
    for (Index doubled = p.find("//"); doubled != kNone; doubled = p.find("//", doubled))
        p.erase(doubled, 1);
    if (p.empty())
        return core::string();

    const bool makeRelative = (flags & kNormalizePathMakeRelative) != 0;
    const bool startsWithSlash = p.front() == '/';
    const bool endsWithSlash = p.back() == '/';

    // The parts are views into p, so p must not change from here until the result is built.
    dynamic_array<std::string_view> parts(kMemTempAlloc);
    Index start = 0;
    while (start < p.size())
    {
        Index end = p.find('/', start);
        if (end == kNone)
            end = p.size();
        std::string_view part(p.data() + start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            // A ".." cancels the name before it but not a ".." that was kept: "a/../../b" becomes
            // "../b", and "/a/../../b" becomes "/b".
            if (!parts.empty() && parts.back() != "..")
            {
                parts.pop_back();
                continue;
            }
            // Nothing of the path left to remove: at the root of the result, which ".." must not
            // leave. Only a relative path that keeps its form keeps its leading "..".
            if (makeRelative || startsWithSlash)
                continue;
        }
        parts.push_back(part);
    }

    core::string result;
    // Without parts the result is empty, even for "/" or "a/..".
    if (parts.empty())
        return result;
    if (startsWithSlash && !makeRelative)
        result += '/';
    for (std::string_view part : parts)
    {
        result.append(part.data(), part.size());
        result += '/';
    }
    // Each part was given a "/" behind it; the last one stays when the input ended with one.
    if (!endsWithSlash)
        result.pop_back();
    return result;
}

bool CreateDirectoryRecursive(std::string_view path)
{
    const FileOperations& files = GetFileOperations();
    const core::string full = ToString(path);
    // The empty text counts as present, which also ends the recursion.
    if (full.empty() || files.directoryExists(full.c_str()))
        return true;

    const core::string parent = RemoveLastPathComponent(full);
    // A path without "/" lies in the current directory, which exists.
    const bool parentExists =
        parent.empty() ? full.find('/') == kNone : files.directoryExists(parent.c_str());
    if (!parentExists)
    {
        // There is a "/" to find here, since a path without one had its parent counted as
        // existing. Each step passes a shorter text, so the outermost missing folder is created
        // first.
        const Index lastSlash = full.rfind('/');
        if (!CreateDirectoryRecursive(std::string_view(full).substr(0, lastSlash)))
            return false;
    }
    if (files.fileExists(full.c_str()))
        return false;
    return files.createDirectory(full.c_str());
}

bool MoveFileOrDirectoryChecked(std::string_view source, std::string_view destination)
{
    const FileOperations& files = GetFileOperations();
    const core::string from = ToString(source);
    const core::string to = ToString(destination);
    const core::string parent = RemoveLastPathComponent(to);
    // An empty parent, as for a bare file name, is not looked up.
    if (!parent.empty() && !files.directoryExists(parent.c_str()))
        return false;
    // A rename that only changes the letter case moves onto "itself" on case-blind file systems.
    if (ToLower(from) != ToLower(to) && files.directoryExists(to.c_str()))
        return false;
    return files.moveWithBackup(from.c_str(), to.c_str());
}

core::string GetPersistentDataPath()
{
    core::string documents = GetDocumentsDirectoryString();
    if (documents.empty() || !CreateDirectoryRecursive(documents))
        return core::string();
    return documents;
}
