// The local file system over POSIX calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileCopyMove.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/LocalFileSystemPosix.h"
#include "Runtime/Serialize/Tests/FileSystemTestsFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Tests run on real files in the fixture's temporary folder. Calls go through FileEntry and
// FileAccessor handles or straight to the POSIX layer, and a failed call leaves its error code in
// the entry it was made on, which is where the tests look for it.
class LocalFileSystemTest : public FileSystemFixture
{
protected:
    // Reaches the POSIX layer directly, for calls whose plain result matters, such as a Move
    // without the copy that MoveEntry falls back on.
    LocalFileSystemPosix& Local() { return *GetFileSystem()->GetLocalFileSystem(); }

    // Names of a listing relative to the temporary folder, in listing order.
    std::vector<std::string> Names(const dynamic_array<FileEntryInfo>& entries) const
    {
        std::vector<std::string> names;
        // The extra 1 drops the separator after the folder, so "<temp>/a/b" becomes "a/b". Each
        // listed path must therefore begin with the folder's path as it was passed in.
        for (const FileEntryInfo& info : entries)
            names.push_back(std::string(info.m_Path).substr(m_Temp.Path().size() + 1));
        return names;
    }

    // For listings of several entries in one folder, where the system promises no order.
    static bool Contains(const std::vector<std::string>& names, const std::string& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(LocalFileSystemTest, OpenModes)
{
    FileAccessor file;
    // Reading does not create the file. The error is found in the accessor's own entry, as the
    // FileEntry passed in is a temporary.
    EXPECT_FALSE(file.Open(FileEntry(Temp("missing").c_str()), kFileModeRead));
    EXPECT_EQ(file.GetEntry().GetError(), kFileErrorNotFound);

    // Read and write creates a missing file.
    ASSERT_TRUE(file.Open(FileEntry(Temp("created").c_str()), kFileModeReadWrite));
    uint64_t written = 0;
    EXPECT_TRUE(file.Write(5, "hello", &written));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadLocal(Temp("created")), "hello");

    // Append writes at the end whatever the position.
    ASSERT_TRUE(file.Open(FileEntry(Temp("created").c_str()), kFileModeAppend));
    // Opening for appending already places the position at the end, here after the 5 bytes of
    // "hello".
    EXPECT_EQ(file.Position(), 5u);
    EXPECT_TRUE(file.Write(6, " world", &written));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadLocal(Temp("created")), "hello world");

    // Write truncates.
    ASSERT_TRUE(file.Open(FileEntry(Temp("created").c_str()), kFileModeWrite));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadLocal(Temp("created")), "");

    // 7 is not an accepted mode, so the open fails even though the file exists.
    EXPECT_FALSE(file.Open(FileEntry(Temp("created").c_str()), 7));
    EXPECT_EQ(file.GetEntry().GetError(), kFileErrorOther);
    // A folder is no file to open.
    EXPECT_FALSE(file.Open(FileEntry(m_Temp.Path().c_str()), kFileModeRead));
    EXPECT_EQ(file.GetEntry().GetError(), kFileErrorOther);
}

TEST_F(LocalFileSystemTest, ErrorCodes)
{
    WriteLocal(Temp("file"), "data");

    // A failed stream read records "access denied".
    FileAccessor writeOnly;
    // The read below fails because the stream is open for writing only, not because the file is
    // missing or protected.
    ASSERT_TRUE(writeOnly.Open(FileEntry(Temp("file").c_str()), kFileModeWrite));
    char buffer[4];
    uint64_t count = 0;
    EXPECT_FALSE(writeOnly.Read(4, buffer, &count));
    EXPECT_EQ(writeOnly.GetEntry().GetError(), kFileErrorAccessDenied);
    writeOnly.Close();

    // Any other errno is "other".
    FileEntry underFile(Temp("file/child").c_str());
    EXPECT_FALSE(underFile.CreateDirectory());
    EXPECT_EQ(underFile.GetError(), kFileErrorOther);

    FileEntry missing(Temp("missing").c_str());
    FileEntry target(Temp("target").c_str());
    // Of the two entries, the source receives the error.
    EXPECT_FALSE(Local().Move(missing, target));
    EXPECT_EQ(missing.GetError(), kFileErrorNotFound);

    // Two errno values share "access denied", and ENOSPC stands for those that fall through to
    // "other".
    const struct
    {
        int error;
        int32_t code;
    } table[] = {{0, kFileErrorNone},
                 {EPERM, kFileErrorAccessDenied},
                 {EACCES, kFileErrorAccessDenied},
                 {ENOENT, kFileErrorNotFound},
                 {EXDEV, kFileErrorDifferentFileSystem},
                 {ENOSPC, kFileErrorOther}};
    for (const auto& row : table)
        EXPECT_EQ(LocalFileSystemPosix::ErrorFromErrno(row.error), row.code) << row.error;
}

// A rename cannot cross devices. Move only reports this, while MoveEntry takes that code as the
// sign to copy instead.
TEST_F(LocalFileSystemTest, RenameAcrossDevicesReportsDifferentFileSystem)
{
    struct stat tempInfo, shmInfo;
    // The device numbers are compared last, so they are read only when both stat calls have filled
    // their structures.
    if (stat("/dev/shm", &shmInfo) != 0 || stat(m_Temp.Path().c_str(), &tempInfo) != 0 ||
        shmInfo.st_dev == tempInfo.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another device than the temporary folder";
    WriteLocal(Temp("file"), "x");
    // The process ID keeps simultaneous runs from sharing the file. It lies outside the temporary
    // folder, so the test removes it itself at the end.
    const std::string other = "/dev/shm/vexel-local-test-" + std::to_string(getpid());
    FileEntry source(Temp("file").c_str());
    FileEntry destination(other.c_str());
    // The failed move must leave the source in place, since MoveEntry needs it next.
    EXPECT_FALSE(Local().Move(source, destination));
    EXPECT_EQ(source.GetError(), kFileErrorDifferentFileSystem);
    // MoveEntry goes on with a copy.
    EXPECT_TRUE(MoveEntry(source, destination, kMoveBackupDestination));
    EXPECT_EQ(ReadLocal(other), "x");
    unlink(other.c_str());
}

TEST_F(LocalFileSystemTest, SeekReadAndPositions)
{
    // 20 bytes: the digits at offsets 0 to 9, the letters a to j at 10 to 19.
    WriteLocal(Temp("digits"), "0123456789abcdefghij");
    FileAccessor file;
    ASSERT_TRUE(file.Open(FileEntry(Temp("digits").c_str()), kFileModeRead));
    char buffer[32] = {};
    uint64_t count = 0;

    // Ten back from the end of 20 is offset 10, the letter a. Reading three bytes leads to 13, and
    // the relative seek by 2 to 15.
    EXPECT_TRUE(file.Seek(-10, kFileSeekEnd));
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_TRUE(file.Read(3, buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "abc");
    EXPECT_TRUE(file.Seek(2, kFileSeekCurrent));
    EXPECT_EQ(file.Position(), 15u);
    EXPECT_TRUE(file.Seek(1, kFileSeekBegin));
    EXPECT_EQ(file.Position(), 1u);
    // A target before the start of the file is refused.
    EXPECT_FALSE(file.Seek(-1, kFileSeekBegin));

    // A short read at the end succeeds for ReadAt; reading at the end fails for Read.
    EXPECT_TRUE(file.ReadAt(18, 10, buffer, &count));
    EXPECT_EQ(count, 2u);
    // ReadAt has moved the position to the end, 20. Had it gone back to 1, this read would have
    // found data.
    EXPECT_FALSE(file.Read(10, buffer, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(file.Size(), 20u);
}

// C streams require a positioning call between a read and a following write, and the other way
// round. The test makes none, so the accessor has to see to it.
TEST_F(LocalFileSystemTest, ReadThenWriteWithoutSeekingIsConsistent)
{
    WriteLocal(Temp("mixed"), "0123456789");
    FileAccessor file;
    ASSERT_TRUE(file.Open(FileEntry(Temp("mixed").c_str()), kFileModeReadWrite));
    char buffer[4] = {};
    uint64_t count = 0;
    ASSERT_TRUE(file.Read(2, buffer, &count));
    // The read ended at offset 2, so XY replaces the bytes 2 and 3 and the next read starts at 4
    // with "45".
    ASSERT_TRUE(file.Write(2, "XY", &count));
    ASSERT_TRUE(file.Read(2, buffer, &count));
    EXPECT_EQ(std::string(buffer, 2), "45");
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadLocal(Temp("mixed")), "01XY456789");
}

TEST_F(LocalFileSystemTest, LengthAndSizeSeeBufferedWrites)
{
    FileAccessor file;
    ASSERT_TRUE(file.Open(FileEntry(Temp("grow").c_str()), kFileModeWrite));
    const std::string hundred(100, 'z');
    uint64_t count = 0;
    // Still in the stream's buffer: a cut must not be undone when the buffer is written out.
    ASSERT_TRUE(file.Write(hundred.size(), hundred.data(), &count));
    // The 100 bytes must reach the file before it is cut to 10; written out at the close, they
    // would make it grow again.
    ASSERT_TRUE(Local().SetLength(file.GetEntry(), 10));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadLocal(Temp("grow")), std::string(10, 'z'));

    ASSERT_TRUE(file.Open(FileEntry(Temp("grow").c_str()), kFileModeAppend));
    ASSERT_TRUE(file.Write(hundred.size(), hundred.data(), &count));
    // 10 bytes in the file plus 100 just appended: the size has to include what may still be in
    // the buffer.
    EXPECT_EQ(file.Size(), 110u);
    EXPECT_TRUE(file.Close());

    // A fresh entry without an open stream, so the cut works on the path alone.
    FileEntry closed(Temp("grow").c_str());
    EXPECT_TRUE(Local().SetLength(closed, 3));
    EXPECT_EQ(closed.Size(), 3u);
    FileEntry missing(Temp("missing").c_str());
    // Setting a length does not create the file, and the size of a missing file reads as 0.
    EXPECT_FALSE(Local().SetLength(missing, 3));
    EXPECT_EQ(missing.Size(), 0u);
}

TEST_F(LocalFileSystemTest, AbsolutePaths)
{
    // A fixed HOME makes the expected path independent of the account that runs the test.
    ScopedEnvironment home("HOME", "/home/tester");
    LocalFileSystemPosix local;
    EXPECT_EQ(local.ToAbsolutePath("/already"), "/already");
    EXPECT_EQ(local.ToAbsolutePath("~/saves/slot1"), "/home/tester/saves/slot1");
    // Relative paths are joined to the directory set here, which is kept by FileSystem itself and
    // not by the local object.
    FileSystem::SetCurrentDirectory("/data/folder");
    EXPECT_EQ(local.ToAbsolutePath("level0"), "/data/folder/level0");
    EXPECT_FALSE(local.IsAbsolutePath("relative"));
    // Null is answered like a relative path instead of being dereferenced.
    EXPECT_FALSE(local.IsAbsolutePath(nullptr));
    EXPECT_TRUE(local.CanHandlePath("anything:/at/all"));
}

// Trailing separators are dropped before the last part is cut off: "/a/b/c///" is treated as
// "/a/b/c" and gives "/a/b". A backslash separates too. "name/" shrinks to "name", which has no
// parent.
TEST_F(LocalFileSystemTest, ParentDirectory)
{
    const struct
    {
        const char* path;
        bool found;
        const char* parent;
    } cases[] = {
        {"/a/b/c", true, "/a/b"},     {"/a/b/c///", true, "/a/b"},   {"a\\b\\", true, "a"},
        {"name", false, "untouched"}, {"name/", false, "untouched"},
    };
    for (const auto& c : cases)
    {
        // The preset text shows that a failed call leaves the output string as it was.
        core::string parent = "untouched";
        EXPECT_EQ(Local().GetParentDirectory(c.path, parent), c.found) << c.path;
        EXPECT_EQ(parent, c.parent) << c.path;
    }
}

TEST_F(LocalFileSystemTest, DeleteDirectories)
{
    ASSERT_EQ(mkdir(Temp("tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Temp("tree/inner").c_str(), 0755), 0);
    WriteLocal(Temp("tree/inner/file"), "x");
    FileEntry tree(Temp("tree").c_str());
    // Without the recursive flag a folder that still has contents is kept, contents included.
    EXPECT_FALSE(tree.Delete(false));
    EXPECT_TRUE(DirectoryExists(Temp("tree/inner").c_str()));
    EXPECT_TRUE(Local().DeleteTree(tree));
    EXPECT_FALSE(tree.Exists());
    // A failed deletion is reported as one.
    EXPECT_FALSE(Local().DeleteTree(tree));
    EXPECT_EQ(tree.GetError(), kFileErrorNotFound);
}

// A link to a folder answers as a directory and as a link at once. A recursive delete must look at
// the link first, or it would descend and empty the real folder.
TEST_F(LocalFileSystemTest, DeletingALinkKeepsItsTarget)
{
    ASSERT_EQ(mkdir(Temp("real").c_str(), 0755), 0);
    WriteLocal(Temp("real/file"), "x");
    ASSERT_EQ(symlink(Temp("real").c_str(), Temp("link").c_str()), 0);
    FileEntry link(Temp("link").c_str());
    EXPECT_TRUE(link.IsDirectory());
    EXPECT_TRUE(Local().IsSymbolicLink(link));
    EXPECT_TRUE(link.Delete(true));
    EXPECT_EQ(ReadLocal(Temp("real/file")), "x");
}

TEST_F(LocalFileSystemTest, Links)
{
    WriteLocal(Temp("file"), "x");
    // The link stores the relative text "file", and ReadLink returns exactly that, not joined to
    // the link's folder.
    ASSERT_EQ(symlink("file", Temp("link").c_str()), 0);
    FileEntry link(Temp("link").c_str());
    FileEntry target;
    EXPECT_TRUE(Local().ReadLink(link, target));
    EXPECT_STREQ(target.GetPath(), "file");
    FileEntry plain(Temp("file").c_str());
    // For a path that is no link, ReadLink succeeds and gives back the path itself.
    EXPECT_TRUE(Local().ReadLink(plain, target));
    EXPECT_STREQ(target.GetPath(), Temp("file").c_str());
    EXPECT_FALSE(Local().IsSymbolicLink(plain));
    EXPECT_NE(Local().GetModificationTime(plain), DateTime());
    FileEntry missing(Temp("missing").c_str());
    // A default DateTime is the answer for a file that has no time to report.
    EXPECT_EQ(Local().GetModificationTime(missing), DateTime());
}

TEST_F(LocalFileSystemTest, LockedFiles)
{
    WriteLocal(Temp("file"), "x");
    ASSERT_EQ(mkdir(Temp("folder").c_str(), 0755), 0);
    WriteLocal(Temp("folder/held"), "x");
    FileEntry file(Temp("file").c_str());
    FileEntry folder(Temp("folder").c_str());
    EXPECT_FALSE(file.IsLocked());
    // A folder counts as locked when a file inside it is, so this first check shows that its
    // contents are still free.
    EXPECT_FALSE(folder.IsLocked());

    // flock locks belong to the open file description: another open of the file conflicts with it
    // just as another process would.
    const int held = open(Temp("folder/held").c_str(), O_RDONLY);
    // Guards the flock call and the close against an invalid descriptor.
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_TRUE(folder.IsLocked());
    EXPECT_TRUE(IsFileLocked(Temp("folder/held").c_str()));
    EXPECT_FALSE(file.IsLocked());
    // This is the only descriptor of that open file, so closing it also drops the lock.
    close(held);
    EXPECT_FALSE(folder.IsLocked());

    FileEntry missing(Temp("missing").c_str());
    EXPECT_FALSE(missing.IsLocked());
}

// The four entries combine hidden or visible with file or directory, so each filter bit can be
// seen to remove its own kind.
TEST_F(LocalFileSystemTest, EnumerateFilters)
{
    ASSERT_EQ(mkdir(Temp(".hiddenDir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Temp("dir").c_str(), 0755), 0);
    WriteLocal(Temp(".hiddenFile"), "");
    WriteLocal(Temp("file"), "");

    // The filters for files and directories remove only the visible ones: kEnumerateSkipFiles
    // keeps ".hiddenFile" and kEnumerateSkipDirectories keeps ".hiddenDir". Hidden entries have
    // their own bits, and kEnumerateSkipDotNames removes both.
    const struct
    {
        uint32_t filter;
        std::vector<std::string> kept;
    } cases[] = {
        {0, {".hiddenDir", "dir", ".hiddenFile", "file"}},
        {kEnumerateSkipHiddenFiles, {".hiddenDir", "dir", "file"}},
        {kEnumerateSkipHiddenDirectories, {"dir", ".hiddenFile", "file"}},
        {kEnumerateSkipFiles, {".hiddenDir", "dir", ".hiddenFile"}},
        {kEnumerateSkipDirectories, {".hiddenDir", ".hiddenFile", "file"}},
        {kEnumerateSkipDotNames, {"dir", "file"}},
    };
    for (const auto& c : cases)
    {
        dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
        ASSERT_TRUE(GetFileSystem()->Enumerate(m_Temp.Path().c_str(), entries, false, c.filter));
        const std::vector<std::string> names = Names(entries);
        // The order of a listing is not fixed. The same count together with each expected name
        // found means that nothing else was listed.
        EXPECT_EQ(names.size(), c.kept.size()) << c.filter;
        for (const std::string& name : c.kept)
            EXPECT_TRUE(Contains(names, name)) << c.filter << " " << name;
    }

    dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
    ASSERT_TRUE(GetFileSystem()->Enumerate(m_Temp.Path().c_str(), entries, false, 0));
    for (const FileEntryInfo& info : entries)
    {
        const std::string name = GetFileNameOfPath(info.m_Path);
        // Among these four names "ir" occurs only in "dir" and ".hiddenDir", which makes it a test
        // for the directories.
        EXPECT_EQ(info.m_IsDirectory, name.find("ir") != std::string::npos) << name;
        EXPECT_EQ(info.m_IsHidden, name[0] == '.') << name;
        EXPECT_NE(info.m_ModificationTime, DateTime()) << name;
    }
}

// Each level holds a single entry, so the whole order is fixed and can be compared directly.
TEST_F(LocalFileSystemTest, RecursiveEnumerationListsContentsAfterTheirDirectory)
{
    ASSERT_EQ(mkdir(Temp("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Temp("a/b").c_str(), 0755), 0);
    WriteLocal(Temp("a/b/leaf"), "");
    dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
    ASSERT_TRUE(GetFileSystem()->Enumerate(m_Temp.Path().c_str(), entries, true, 0));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"a", "a/b", "a/b/leaf"}));

    // A filtered directory is not entered.
    dynamic_array<FileEntryInfo> filtered(kMemDynamicArray);
    ASSERT_TRUE(GetFileSystem()->Enumerate(m_Temp.Path().c_str(), filtered, true, kEnumerateSkipDirectories));
    // The leaf is a file and would pass the filter, but it is never reached because "a" is dropped
    // and not entered.
    EXPECT_TRUE(filtered.empty());
}

// "up" leads back to the temporary folder and "self" to "a". Both are listed but not followed,
// which leaves four names: a, a/file, a/up and a/self. Followed links would repeat these names at
// ever longer paths.
TEST_F(LocalFileSystemTest, RecursiveEnumerationStopsAtLinkLoops)
{
    ASSERT_EQ(mkdir(Temp("a").c_str(), 0755), 0);
    WriteLocal(Temp("a/file"), "");
    ASSERT_EQ(symlink("..", Temp("a/up").c_str()), 0);
    ASSERT_EQ(symlink(".", Temp("a/self").c_str()), 0);
    dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
    ASSERT_TRUE(GetFileSystem()->Enumerate(m_Temp.Path().c_str(), entries, true, 0));
    const std::vector<std::string> names = Names(entries);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_TRUE(Contains(names, "a/up"));
    for (const FileEntryInfo& info : entries)
    {
        const std::string name = GetFileNameOfPath(info.m_Path);
        EXPECT_EQ(info.m_IsSymbolicLink, name == "up" || name == "self") << name;
    }
}

TEST_F(LocalFileSystemTest, ListingFailuresAreReported)
{
    dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
    EXPECT_FALSE(GetFileSystem()->Enumerate(Temp("missing").c_str(), entries, false, 0));

    // A folder whose entries would not fit an entry path.
    std::string deep = m_Temp.Path();
    // Adds 201 characters per level and stops with at least the maximum less 100. The separator
    // and the 120-character name below then take the path at least 21 characters beyond the
    // maximum.
    while (deep.size() < (size_t)kFileEntryMaxPathLength - 100)
    {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    const std::string name(120, 'n');
    WriteLocal(deep.substr(0, deep.size()) + "/" + name, "");
    // Starts after the folders are built, so the message it finds comes from the enumeration.
    LogCapture log;
    // An entry that does not fit makes the whole listing fail instead of being left out silently.
    EXPECT_FALSE(GetFileSystem()->Enumerate(m_Temp.Path().c_str(), entries, true, 0));
    EXPECT_TRUE(log.Contains("longer than"));
}

TEST_F(LocalFileSystemTest, CreateCopyAndExistence)
{
    FileEntry made(Temp("made").c_str());
    // An entry is only a path, so it can be made for a file that does not exist yet. The same
    // object sees the file once it is created.
    EXPECT_FALSE(made.Exists());
    EXPECT_TRUE(Local().CreateFile(made));
    EXPECT_TRUE(made.Exists());
    EXPECT_EQ(made.Size(), 0u);
    // The parent folder is missing and CreateFile does not create it, so the system's ENOENT comes
    // back as "not found".
    FileEntry impossible(Temp("missing/made").c_str());
    EXPECT_FALSE(Local().CreateFile(impossible));
    EXPECT_EQ(impossible.GetError(), kFileErrorNotFound);

    WriteLocal(Temp("source"), "copied bytes");
    FileEntry source(Temp("source").c_str());
    FileEntry destination(Temp("destination").c_str());
    EXPECT_TRUE(Local().Copy(source, destination));
    EXPECT_EQ(ReadLocal(Temp("destination")), "copied bytes");
    EXPECT_TRUE(Local().SetFileFlags(destination, 11, 3));
}
} // namespace
