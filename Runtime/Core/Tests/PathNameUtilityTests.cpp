/*
 * Tests the path text helpers, the directory and move operations built on them, and the choice of
 * the documents folder. The text tests are mostly tables of input and expected output, while the
 * file tests work in a temporary folder and look at the disk afterwards. Environment variables,
 * the working directory, the documents override and the file operation table belong to the whole
 * process. A test that changes one of them puts it back or clears it before it ends, or later
 * tests would run under the wrong settings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Utilities/FileOperations.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

namespace
{
struct UnaryCase
{
    const char* input;
    const char* expected;
};

struct BinaryCase
{
    const char* a;
    const char* b;
    const char* expected;
};

// Being a template, this accepts helpers with different parameter and string types; the result
// only needs c_str(). Copying it into a std::string makes the comparison one of contents, not of
// pointers.
template <class Function>
void CheckUnary(Function function, std::initializer_list<UnaryCase> cases, const char* name)
{
    for (const UnaryCase& c : cases)
        EXPECT_EQ(std::string(function(c.input).c_str()), c.expected) << name << "(\"" << c.input << "\")";
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    // The record is read only if stat succeeded, so a missing path simply counts as no directory.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void WriteFile(const std::string& path, const std::string& content)
{
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so callers compare with non-empty
    // content.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(PathNameUtility, JoinPath)
{
    // At most one slash is taken from each side of the joint and exactly one is put between. "a//"
    // and "//b" become "a/" + "/" + "/b" = "a///b", so further slashes survive. If one side is
    // empty the other is returned unchanged, without a slash.
    const BinaryCase cases[] = {
        {"a/", "/b", "a/b"}, {"a//", "//b", "a///b"}, {"", "b", "b"},     {"a", "", "a"},
        {"", "", ""},        {"a", "b", "a/b"},       {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
        {"/", "/", "/"},     {"/x/", "y/", "/x/y/"},
    };
    for (const BinaryCase& c : cases)
        EXPECT_EQ(JoinPath(c.a, c.b), c.expected) << "JoinPath(\"" << c.a << "\", \"" << c.b << "\")";
}

TEST(PathNameUtility, Extensions)
{
    // Only the last dot of the last component counts: the dot in "dir.x/file" belongs to the
    // folder, and "file.tar.gz" yields just "gz".
    CheckUnary(
        GetPathExtension,
        {{"dir.x/file", ""}, {"file.tar.gz", "gz"}, {"file", ""}, {"a/b.c", "c"}, {"file.", ""}, {"", ""}},
        "GetPathExtension");
    CheckUnary(
        RemovePathExtension,
        {{"dir.x/file", "dir.x/file"}, {"file.tar.gz", "file.tar"}, {"file", "file"}, {"a/b.c", "a/b"}},
        "RemovePathExtension");
    EXPECT_EQ(AddPathExtension("file", "bak"), "file.bak");
    // An empty extension adds no dot either.
    EXPECT_EQ(AddPathExtension("file", ""), "file");
}

TEST(PathNameUtility, Components)
{
    CheckUnary(GetLastPathComponent, {{"a/b/c", "c"}, {"abc", "abc"}, {"a/b/", ""}, {"/", ""}, {"", ""}},
               "GetLastPathComponent");
    // The slashes before the removed component go with it, so "a//b" gives "a", but a leading root
    // slash stays, so "/a" gives "/". A trailing slash does not count as a component of its own:
    // "a/b/" loses "b" as well.
    CheckUnary(RemoveLastPathComponent,
               {{"a/b/", "a"},
                {"/a", "/"},
                {"a", ""},
                {"a/b/c", "a/b"},
                {"a//b", "a"},
                {"//a", "/"},
                {"/", ""},
                {"", ""},
                {"a///", ""}},
               "RemoveLastPathComponent");
    // Just a single leading slash with something after it is removed; "//a" and a lone "/" stay as
    // they are.
    CheckUnary(StripLeadingSlash, {{"/a", "a"}, {"//a", "//a"}, {"/", "/"}, {"a", "a"}, {"", ""}},
               "StripLeadingSlash");
}

TEST(PathNameUtility, ConvertBackslashesAndSkipPrefix)
{
    // A writable array, because the conversion works in place. Each backslash becomes one slash,
    // so a doubled one stays doubled.
    char text[] = "a\\b\\\\c/d";
    ConvertBackslashesToSlashes(text);
    EXPECT_STREQ(text, "a/b//c/d");

    // 8 is the length of "archive:". The slashes after the prefix are skipped too.
    EXPECT_STREQ(SkipPathPrefix("archive://x/y", "archive:", 8, kSkipPrefixAtStart), "x/y");
    EXPECT_STREQ(SkipPathPrefix("a/archive:/x", "archive:", 8, kSkipPrefixAtStart), "a/archive:/x");
    EXPECT_STREQ(SkipPathPrefix("a/archive:/x", "archive:", 8, kSkipPrefixAnywhere), "x");
    // Leading slashes are skipped even when the prefix is not found.
    EXPECT_STREQ(SkipPathPrefix("//no/prefix", "zzz", 3, kSkipPrefixAnywhere), "no/prefix");
}

TEST(PathNameUtility, StripPathPrefixes)
{
    // Whatever names a drive, device or share is dropped and the rest starts with a slash. For
    // "//server/share/dir/f" both server and share go, leaving "/dir/f", whereas "//server" has no
    // share and stays whole. Backslash forms give the same results with forward slashes.
    CheckUnary(StripPathPrefixes,
               {
                   {"C:\\data\\x", "/data/x"},
                   {"//?/UNC/server/share/dir", "/dir"},
                   {"\\\\?\\UNC\\server\\share\\dir\\f", "/dir/f"},
                   {"//?/C:/data/x", "/data/x"},
                   {"//?/vol/part/x", "/x"},
                   {"//./device/x", "/x"},
                   {"//server/share/dir/f", "/dir/f"},
                   {"//server", "//server"},
                   {"archive:/CAB-1/file", "/CAB-1/file"},
                   {"plain/path", "plain/path"},
               },
               "StripPathPrefixes");
}

TEST(PathNameUtility, NormalizePath)
{
    struct Case
    {
        const char* input;
        int32_t flags;
        const char* expected;
    };
    // A ".." cancels the part before it. With nothing left to cancel, it is kept in a relative
    // path, dropped at the root of an absolute one, and dropped everywhere under
    // kNormalizePathMakeRelative. In "a/../../x" the first ".." removes "a" and the second
    // remains, giving "../x", or "x" with the flag. A trailing slash survives.
    const Case cases[] = {
        {"/a/./b/../c", 0, "/a/c"},
        {"../x", 0, "../x"},
        {"../x", kNormalizePathMakeRelative, "x"},
        {"/a/b/", kNormalizePathMakeRelative, "a/b/"},
        {"/a/b/", 0, "/a/b/"},
        {"a//b///c", 0, "a/b/c"},
        {"", 0, ""},
        {"./.", 0, ""},
        {"a/..", 0, ""},
        {"C:\\data\\.\\x", 0, "/data/x"},
        // ".." must never climb above the root of the result.
        {"../../x", 0, "../../x"},
        {"a/../../x", 0, "../x"},
        {"a/../../x", kNormalizePathMakeRelative, "x"},
        {"/../x", 0, "/x"},
        {"/a/../../../etc/passwd", 0, "/etc/passwd"},
        {"../../../etc/passwd", kNormalizePathMakeRelative, "etc/passwd"},
        {"a/b/../../../../c", kNormalizePathMakeRelative, "c"},
        {"..\\..\\evil", kNormalizePathMakeRelative, "evil"},
        {"C:/../../evil", kNormalizePathMakeRelative, "evil"},
        {"x/../..", kNormalizePathMakeRelative, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizePath(c.input, c.flags), c.expected)
            << "NormalizePath(\"" << c.input << "\", " << c.flags << ")";
}

TEST(PathNameUtility, CreateDirectoryRecursive)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // An empty path and a folder that already exists both count as success.
    EXPECT_TRUE(CreateDirectoryRecursive(""));
    EXPECT_TRUE(CreateDirectoryRecursive(folder.Path()));

    const std::string deep = folder.Join("a/b/c");
    EXPECT_TRUE(CreateDirectoryRecursive(deep));
    EXPECT_TRUE(IsDirectory(deep));
    // Here "a/b" already exists and the path ends in a slash; only "d" is left to create.
    EXPECT_TRUE(CreateDirectoryRecursive(folder.Join("a/b/d/")));
    EXPECT_TRUE(IsDirectory(folder.Join("a/b/d")));

    // A file in the way fails, whether it is the path itself or one of its parents.
    WriteFile(folder.Join("file"), "x");
    EXPECT_FALSE(CreateDirectoryRecursive(folder.Join("file")));
    {
        LogCapture capture;
        EXPECT_FALSE(CreateDirectoryRecursive(folder.Join("file/sub/deeper")));
    }
    EXPECT_EQ(ReadFile(folder.Join("file")), "x");
}

TEST(PathNameUtility, CreateDirectoryRecursiveWithoutSlashCreatesInCurrentDirectory)
{
    // Reporting success without creating anything would leave callers writing into nothing.
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    // The results are only stored here and checked once the old working directory is back, so that
    // no failed check can leave the process in the temporary folder.
    const bool created = CreateDirectoryRecursive("single");
    const bool exists = IsDirectory(folder.Join("single"));
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(exists);
}

TEST(PathNameUtility, MoveFileOrDirectoryChecked)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    WriteFile(folder.Join("source"), "new");
    WriteFile(folder.Join("target"), "old");

    // Missing destination folder.
    EXPECT_FALSE(MoveFileOrDirectoryChecked(folder.Join("source"), folder.Join("missing/target")));
    // An existing file is replaced and its backup removed.
    EXPECT_TRUE(MoveFileOrDirectoryChecked(folder.Join("source"), folder.Join("target")));
    EXPECT_EQ(ReadFile(folder.Join("target")), "new");
    // Opening the file for reading serves as the test for existence.
    EXPECT_FALSE(std::ifstream(folder.Join("source")).good());
    EXPECT_FALSE(std::ifstream(folder.Join("target.bak")).good());

    // An existing directory is refused and left alone.
    ASSERT_TRUE(CreateDirectoryRecursive(folder.Join("dir")));
    EXPECT_FALSE(MoveFileOrDirectoryChecked(folder.Join("target"), folder.Join("dir")));
    EXPECT_TRUE(IsDirectory(folder.Join("dir")));
    EXPECT_EQ(ReadFile(folder.Join("target")), "new");

    // A rename that only changes the letter case is allowed even for directories.
    EXPECT_TRUE(MoveFileOrDirectoryChecked(folder.Join("dir"), folder.Join("DIR")));
    EXPECT_TRUE(IsDirectory(folder.Join("DIR")));

    // A missing source fails and leaves the destination alone.
    EXPECT_FALSE(MoveFileOrDirectoryChecked(folder.Join("nothing"), folder.Join("target")));
    EXPECT_EQ(ReadFile(folder.Join("target")), "new");

    // A move that fails after the destination was moved aside puts it back: a folder cannot
    // move into itself.
    ASSERT_TRUE(CreateDirectoryRecursive(folder.Join("DIR/sub")));
    WriteFile(folder.Join("DIR/sub/x"), "keep");
    // The destination is an existing file, so it is first set aside as "x.bak". Renaming the
    // folder into its own subtree then fails, and the backup has to be renamed back.
    EXPECT_FALSE(MoveFileOrDirectoryChecked(folder.Join("DIR"), folder.Join("DIR/sub/x")));
    EXPECT_EQ(ReadFile(folder.Join("DIR/sub/x")), "keep");
    EXPECT_FALSE(std::ifstream(folder.Join("DIR/sub/x.bak")).good());
}

TEST(PlatformFolders, DocumentsDirectory)
{
    const char* savedXdg = getenv("XDG_DATA_HOME");
    const char* savedHome = getenv("HOME");
    // Copied at once, since setenv and unsetenv may invalidate what getenv returned. The pointers
    // are later only compared with null, to tell an unset variable from an empty one.
    const std::string xdg = savedXdg ? savedXdg : "";
    const std::string home = savedHome ? savedHome : "";

    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(GetDocumentsDirectoryString(), "/xdg/data/vexel");
    // Only an absolute XDG_DATA_HOME is used; a relative one falls back to .local/share under
    // HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(GetDocumentsDirectoryString(), "/home/player/.local/share/vexel");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(GetDocumentsDirectoryString(), "/home/player/.local/share/vexel");
    unsetenv("HOME");
    EXPECT_EQ(GetDocumentsDirectoryString(), "");

    SetDocumentsDirectoryOverride("/chosen/folder");
    EXPECT_EQ(GetDocumentsDirectoryString(), "/chosen/folder");
    SetDocumentsDirectoryOverride("");
    EXPECT_EQ(GetDocumentsDirectoryString(), "");

    // Both variables are unset by now, so one that was not set before needs no step.
    if (savedXdg)
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    if (savedHome)
        setenv("HOME", home.c_str(), 1);
}

TEST(PlatformFolders, PersistentDataPathIsCreated)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // Neither "docs" nor "inner" exists yet; asking for the path creates both.
    SetDocumentsDirectoryOverride(folder.Join("docs/inner"));
    EXPECT_EQ(std::string(GetPersistentDataPath().c_str()), folder.Join("docs/inner"));
    EXPECT_TRUE(IsDirectory(folder.Join("docs/inner")));

    WriteFile(folder.Join("blocked"), "x");
    // The parent is a regular file, so the folder cannot be created and the path comes back empty.
    SetDocumentsDirectoryOverride(folder.Join("blocked/docs"));
    {
        LogCapture capture;
        EXPECT_EQ(GetPersistentDataPath(), "");
    }
    SetDocumentsDirectoryOverride("");
}

namespace
{
int gMoves = 0;
bool AlwaysDirectory(const char*)
{
    return true;
}
bool NeverFile(const char*)
{
    return false;
}
// Fails on purpose: CreateDirectoryRecursive can succeed with this table only by accepting that
// the folder already exists.
bool CreateNothing(const char*)
{
    return false;
}
bool CountMove(const char*, const char*)
{
    ++gMoves;
    return true;
}
} // namespace

TEST(FileOperations, CanBeReplaced)
{
    gMoves = 0;
    const FileOperations custom = {&AlwaysDirectory, &NeverFile, &CreateNothing, &CountMove};
    SetFileOperations(&custom);
    EXPECT_TRUE(CreateDirectoryRecursive("mem:/anything"));
    // The names differ only in case, so the move goes ahead although the destination is reported
    // as a directory. A count of 1 shows that no extra move was made for a backup.
    EXPECT_TRUE(MoveFileOrDirectoryChecked("mem:/A", "mem:/a"));
    // Null selects the local operations again, which later tests need to reach the real disk.
    SetFileOperations(nullptr);
    EXPECT_EQ(gMoves, 1);
    EXPECT_EQ(&GetFileOperations(), &GetLocalFileOperations());
}

TEST(PathNameUtility, ParentDirectoryParts)
{
    // Two dots count only as a whole part between slashes. The check looks at the text alone, so
    // "a/.." counts even though it never leaves the starting folder.
    for (const char* path : {"..", "../x", "a/..", "a/../b", "/..", "a//../b"})
        EXPECT_TRUE(HasParentDirectoryPart(path)) << path;
    for (const char* path : {"", "a", "a..b", "..a/b", "a/b..", ".", "a/./b", "/a/b/"})
        EXPECT_FALSE(HasParentDirectoryPart(path)) << path;
}
