// Copy and move between entries (also across file systems), the path-level functions and File.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/FileSystem/File.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileCopyMove.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Tests/FileSystemTestsFixture.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace FileSystemCopyMoveTesting
{
namespace
{
// Paths from Temp are on the local disk and those starting with "mem:/" in memory, so the prefix
// alone decides whether a test stays within one file system or crosses between two.
class FileSystemCopyMoveTest : public FileSystemFixture
{
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Memory();
    }

    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    static std::string ReadAll(const std::string& path)
    {
        core::string text;
        EXPECT_TRUE(ReadStringFromFile(&text, path.c_str())) << path;
        return std::string(text.c_str(), text.size());
    }

    // A failed ASSERT leaves this helper, not the test that called it; the test goes on and fails
    // at its own checks.
    static void WriteAll(const std::string& path, const std::string& contents)
    {
        ASSERT_TRUE(WriteBytesToFile(contents.data(), contents.size(), path.c_str())) << path;
    }
};

// Bytes that look random but are the same on every run, so a block that is lost, repeated or
// swapped in a copy shows up in a comparison.
std::string PatternBytes(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes)
    {
        // Unsigned arithmetic wraps at 2^32 by definition. From 12345 the first state is 87628868.
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat after few steps. The
        // first byte is 87628868 >> 24 = 5.
        c = (char)(state >> 24);
    }
    return bytes;
}

TEST_F(FileSystemCopyMoveTest, LargeCopyToMemoryAndBackIsIdentical)
{
    const std::string original = PatternBytes(200000);
    const std::string source = Temp("big.bin");
    const std::string back = Temp("big-back.bin");
    WriteLocal(source, original);

    FileEntry local(source.c_str());
    // The folder "mem:/copies" has not been made; the copy works without it.
    FileEntry memory("mem:/copies/big.bin");
    ASSERT_TRUE(CopyEntry(local, memory, 0));
    EXPECT_EQ(GetFileLength("mem:/copies/big.bin"), 200000u);
    EXPECT_EQ(ReadAll("mem:/copies/big.bin"), original);

    FileEntry returned(back.c_str());
    ASSERT_TRUE(CopyEntry(memory, returned, 0));
    EXPECT_EQ(ReadLocal(back), original);
}

// There are no contents to carry over in either case, so a copy that merely moves bytes or
// children would leave no destination at all.
TEST_F(FileSystemCopyMoveTest, EmptyFileAndEmptyDirectoryAreCopied)
{
    WriteLocal(Temp("empty"), "");
    FileEntry emptyFile(Temp("empty").c_str());
    FileEntry fileCopy("mem:/empty");
    EXPECT_TRUE(CopyEntry(emptyFile, fileCopy, 0));
    EXPECT_TRUE(FileExists("mem:/empty"));
    EXPECT_EQ(GetFileLength("mem:/empty"), 0u);

    ASSERT_EQ(mkdir(Temp("folder").c_str(), 0755), 0);
    FileEntry emptyFolder(Temp("folder").c_str());
    FileEntry folderCopy("mem:/folder");
    EXPECT_TRUE(CopyEntry(emptyFolder, folderCopy, 0));
    EXPECT_TRUE(DirectoryExists("mem:/folder"));
}

TEST_F(FileSystemCopyMoveTest, DirectoryTreeIsCopiedAcrossFileSystems)
{
    ASSERT_EQ(mkdir(Temp("tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Temp("tree/inner").c_str(), 0755), 0);
    WriteLocal(Temp("tree/a.txt"), "alpha");
    WriteLocal(Temp("tree/inner/b.txt"), "beta");

    FileEntry source(Temp("tree").c_str());
    FileEntry destination("mem:/tree");
    ASSERT_TRUE(CopyEntry(source, destination, 0));
    EXPECT_EQ(ReadAll("mem:/tree/a.txt"), "alpha");
    EXPECT_EQ(ReadAll("mem:/tree/inner/b.txt"), "beta");

    // The copy in memory now serves as the source, so listing children and creating folders are
    // tested in both directions.
    FileEntry back(Temp("tree-back").c_str());
    ASSERT_TRUE(CopyEntry(destination, back, 0));
    EXPECT_EQ(ReadLocal(Temp("tree-back/inner/b.txt")), "beta");
}

TEST_F(FileSystemCopyMoveTest, CopyOptions)
{
    WriteLocal(Temp("new.txt"), "new");
    WriteAll("mem:/kept.txt", "old");
    FileEntry source(Temp("new.txt").c_str());
    FileEntry kept("mem:/kept.txt");
    // Keeping an existing destination counts as success, so true does not mean that the source's
    // contents arrived.
    EXPECT_TRUE(CopyEntry(source, kept, kCopyKeepExistingDestination));
    EXPECT_EQ(ReadAll("mem:/kept.txt"), "old");

    // Deleting the destination first replaces a directory by a file.
    FileEntry folder("mem:/was-folder");
    ASSERT_TRUE(folder.CreateDirectory());
    EXPECT_TRUE(CopyEntry(source, folder, kCopyDeleteDestination));
    EXPECT_EQ(ReadAll("mem:/was-folder"), "new");

    // Two memory paths share a handler whose Copy is not supported.
    FileEntry memorySource("mem:/kept.txt");
    FileEntry memoryDestination("mem:/other.txt");
    // Between two file systems the contents are read and written, but here the shared handler is
    // asked to copy by itself. A caller has to expect false for a copy within memory.
    EXPECT_FALSE(CopyEntry(memorySource, memoryDestination, 0));
}

TEST_F(FileSystemCopyMoveTest, CopyWithoutHandlerFails)
{
    // An entry made without a path has no handler; both operations must report that rather than
    // use it.
    FileEntry none;
    FileEntry destination("mem:/x");
    EXPECT_FALSE(CopyEntry(none, destination, 0));
    EXPECT_FALSE(MoveEntry(none, destination, 0));
}

TEST_F(FileSystemCopyMoveTest, MoveWithBackupOntoExistingFileLeavesNoBackup)
{
    WriteLocal(Temp("source.txt"), "fresh");
    WriteAll("mem:/target.txt", "stale");
    FileEntry source(Temp("source.txt").c_str());
    FileEntry destination("mem:/target.txt");
    // With this flag the old destination is kept as "<path>.bak" while the move runs. Success has
    // to remove it again, along with the source.
    ASSERT_TRUE(MoveEntry(source, destination, kMoveBackupDestination));
    EXPECT_EQ(ReadAll("mem:/target.txt"), "fresh");
    EXPECT_FALSE(FileExists("mem:/target.txt.bak"));
    EXPECT_FALSE(FileExists(Temp("source.txt").c_str()));
}

TEST_F(FileSystemCopyMoveTest, FailedMoveWithBackupRestoresTheDestination)
{
    // A child whose destination path cannot fit an entry makes the copy fail half-way.
    ASSERT_EQ(mkdir(Temp("source").c_str(), 0755), 0);
    const std::string longName(200, 'b');
    WriteLocal(Temp("source/" + longName), "child");
    // The path has 5 + 900 = 905 characters. It fits, as does the backup at 909, but the child's
    // path of 905 + 1 + 200 = 1106 does not. A change of the path limit has to keep it between
    // these lengths.
    const std::string destinationPath = "mem:/" + std::string(900, 'a');
    WriteAll(destinationPath, "precious");

    LogCapture log;
    FileEntry source(Temp("source").c_str());
    FileEntry destination(destinationPath.c_str());
    // By the time the child fails, the destination has been set aside and a folder may stand in
    // its place. The move must clear that away and bring the backup back under its old name.
    EXPECT_FALSE(MoveEntry(source, destination, kMoveBackupDestination));
    EXPECT_TRUE(FileExists(destinationPath.c_str()));
    EXPECT_EQ(ReadAll(destinationPath), "precious");
    EXPECT_FALSE(FileExists((destinationPath + ".bak").c_str()));
    // The source is removed only after a complete copy, so a move that fails loses nothing on
    // either side.
    EXPECT_EQ(ReadLocal(Temp("source/" + longName)), "child");
    EXPECT_TRUE(log.Contains("too long"));
}

TEST_F(FileSystemCopyMoveTest, MoveOfMissingSourceLeavesDestinationAlone)
{
    WriteAll("mem:/target.txt", "keep me");
    FileEntry source(Temp("missing.txt").c_str());
    FileEntry destination("mem:/target.txt");
    // No backup is asked for, so the destination survives only because the source is checked
    // before anything is deleted.
    EXPECT_FALSE(MoveEntry(source, destination, 0));
    // The reason is left on the source entry, the one that caused the failure.
    EXPECT_EQ(source.GetError(), kFileErrorNotFound);
    EXPECT_EQ(ReadAll("mem:/target.txt"), "keep me");
}

TEST_F(FileSystemCopyMoveTest, MoveWithinOneFileSystemRenames)
{
    WriteLocal(Temp("a.txt"), "moved");
    WriteLocal(Temp("b.txt"), "replaced");
    FileEntry source(Temp("a.txt").c_str());
    FileEntry destination(Temp("b.txt").c_str());
    // The existing "b.txt" is replaced, and the backup made for it is gone afterwards just as in a
    // move between file systems.
    ASSERT_TRUE(MoveEntry(source, destination, kMoveBackupDestination));
    EXPECT_EQ(ReadLocal(Temp("b.txt")), "moved");
    EXPECT_FALSE(FileExists(Temp("a.txt").c_str()));
    EXPECT_FALSE(FileExists(Temp("b.txt.bak").c_str()));

    WriteAll("mem:/one", "1");
    FileEntry memorySource("mem:/one");
    FileEntry memoryDestination("mem:/two");
    // Memory supports moving within itself although it does not support copying there.
    EXPECT_TRUE(MoveEntry(memorySource, memoryDestination, 0));
    EXPECT_EQ(ReadAll("mem:/two"), "1");
    EXPECT_FALSE(FileExists("mem:/one"));
}

TEST_F(FileSystemCopyMoveTest, FileMovesFromMemoryToLocal)
{
    WriteAll("mem:/download.bin", "payload");
    FileEntry source("mem:/download.bin");
    FileEntry destination(Temp("download.bin").c_str());
    // Crossing file systems, a move is a copy followed by deleting the source, hence the check of
    // both ends.
    ASSERT_TRUE(MoveEntry(source, destination, kMoveBackupDestination));
    EXPECT_EQ(ReadLocal(Temp("download.bin")), "payload");
    EXPECT_FALSE(FileExists("mem:/download.bin"));
}

TEST_F(FileSystemCopyMoveTest, CorePathUtilitiesGoThroughTheHandlers)
{
    WriteLocal(Temp("level0"), "scene");
    EXPECT_TRUE(MoveFileOrDirectoryChecked(Temp("level0"), "mem:/level0"));
    EXPECT_EQ(ReadAll("mem:/level0"), "scene");
    // The parent folder does not exist on the local disk and is not created by the move, so it
    // fails.
    EXPECT_FALSE(MoveFileOrDirectoryChecked("mem:/level0", Temp("no/such/folder/level0")));

    EXPECT_TRUE(::CreateDirectoryRecursive("mem:/a/b/c"));
    // Looking at the middle folder shows that the parents were made as real directories.
    EXPECT_TRUE(DirectoryExists("mem:/a/b"));
}

TEST_F(FileSystemCopyMoveTest, CreateDirectoryRecursive)
{
    FileSystem* fileSystem = GetFileSystem();
    EXPECT_TRUE(fileSystem->CreateDirectoryRecursive(Temp("x/y/z").c_str()));
    EXPECT_TRUE(DirectoryExists(Temp("x/y/z").c_str()));
    // A path that is already there in full is a success, so callers need not check first.
    EXPECT_TRUE(fileSystem->CreateDirectoryRecursive(Temp("x/y/z").c_str()));
    EXPECT_TRUE(fileSystem->CreateDirectoryRecursive("mem:/deep/er/est"));
    EXPECT_TRUE(DirectoryExists("mem:/deep/er"));

    // Below a file nothing can be created, and that is reported.
    WriteLocal(Temp("file"), "");
    LogCapture log;
    EXPECT_FALSE(fileSystem->CreateDirectoryRecursive(Temp("file/sub/dir").c_str()));
    // Here the file is the last part of the path itself: existing is not enough, it has to be a
    // directory.
    EXPECT_FALSE(fileSystem->CreateDirectoryRecursive(Temp("file").c_str()));
    EXPECT_FALSE(fileSystem->CreateDirectoryRecursive(nullptr));
}

TEST_F(FileSystemCopyMoveTest, ExistenceOfFilesAndDirectories)
{
    WriteLocal(Temp("file"), "x");
    const struct
    {
        std::string path;
        bool file;
        bool directory;
    } cases[] = {
        {Temp("file"), true, false},
        {m_Temp.Path(), false, true},
        {Temp("missing"), false, false},
    };
    // No path is both a file and a directory, and a missing one is neither.
    for (const auto& c : cases)
    {
        EXPECT_EQ(FileExists(c.path.c_str()), c.file) << c.path;
        EXPECT_EQ(DirectoryExists(c.path.c_str()), c.directory) << c.path;
    }
    WriteAll("mem:/f", "x");
    EXPECT_TRUE(FileExists("mem:/f"));
    EXPECT_FALSE(DirectoryExists("mem:/f"));
    // The root of the memory file system counts as a directory without having been created.
    EXPECT_TRUE(DirectoryExists("mem:/"));
    EXPECT_FALSE(FileExists("mem:/"));
}

TEST_F(FileSystemCopyMoveTest, CreateDirectoryReportsFailure)
{
    WriteLocal(Temp("file"), "");
    EXPECT_TRUE(CreateDirectory(Temp("made").c_str()));
    // Making a directory that exists succeeds, whereas a file of that name, as in the next check,
    // is a failure.
    EXPECT_TRUE(CreateDirectory(Temp("made").c_str()));
    EXPECT_FALSE(CreateDirectory(Temp("file").c_str()));

    LogCapture log;
    // Unlike CreateDirectoryRecursive this makes one level only, so a missing parent is an error
    // and is logged.
    EXPECT_FALSE(CreateDirectory(Temp("missing/child").c_str()));
    // The text is compared up to the colon; the reason behind it is left open.
    EXPECT_TRUE(log.Contains("CreateDirectory '" + Temp("missing/child") + "' failed: "));
}

TEST_F(FileSystemCopyMoveTest, ReadAndWriteWholeFiles)
{
    // Filled beforehand to show that a failed read empties the string instead of leaving old
    // contents that a caller could take for the file's.
    core::string text = "left over";
    EXPECT_FALSE(ReadStringFromFile(&text, Temp("missing").c_str()));
    EXPECT_TRUE(text.empty());

    WriteLocal(Temp("empty"), "");
    EXPECT_TRUE(ReadStringFromFile(&text, Temp("empty").c_str()));
    EXPECT_TRUE(text.empty());

    // The length is given because the zero byte would end a C string after 4 characters: 4 + 1 + 3
    // = 8.
    const std::string bytes("with\0nul", 8);
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), Temp("bytes").c_str()));
    EXPECT_EQ(ReadLocal(Temp("bytes")), bytes);
    EXPECT_EQ(GetFileLength(Temp("bytes").c_str()), 8u);
    char part[3] = {};
    // The arguments are offset and then length: bytes 5 to 7 are the ones after the zero byte at
    // 4.
    EXPECT_TRUE(ReadFromFile(Temp("bytes").c_str(), part, 5, 3));
    EXPECT_EQ(std::string(part, 3), "nul");
    EXPECT_FALSE(ReadFromFile(Temp("missing").c_str(), part, 0, 3));
    EXPECT_FALSE(WriteBytesToFile("x", 1, Temp("missing/file").c_str()));
}

TEST_F(FileSystemCopyMoveTest, FolderContentsAndDeletion)
{
    ASSERT_EQ(mkdir(Temp("folder").c_str(), 0755), 0);
    WriteLocal(Temp("folder/b"), "");
    WriteLocal(Temp("folder/a"), "");
    FilePathSet contents;
    EXPECT_TRUE(GetFolderContentsAtPath(Temp("folder").c_str(), contents));
    ASSERT_EQ(contents.size(), 2u);
    // "b" was written first, yet "a" comes first: the set is sorted. Its elements are full paths,
    // not bare names.
    EXPECT_EQ(std::string(contents.begin()->c_str()), Temp("folder/a"));

    FilePathSet none;
    EXPECT_FALSE(GetFolderContentsAtPath(Temp("missing").c_str(), none));
    EXPECT_TRUE(none.empty());

    EXPECT_TRUE(DeleteFileOrDirectory(Temp("folder").c_str()));
    EXPECT_FALSE(DirectoryExists(Temp("folder").c_str()));
    // Deleting what is no longer there returns false, so the result tells whether something was
    // deleted.
    EXPECT_FALSE(DeleteFileOrDirectory(Temp("folder").c_str()));
}

TEST_F(FileSystemCopyMoveTest, FileReadsAndWritesSequentially)
{
    File file;
    EXPECT_FALSE(file.Open(Temp("missing").c_str(), kFileModeRead));
    EXPECT_FALSE(file.IsOpen());
    // Reading from a file that is not open gives 0 bytes and does not touch the buffer, which is
    // null here.
    EXPECT_EQ(file.Read(nullptr, 0), 0u);

    ASSERT_TRUE(file.Open(Temp("file").c_str(), kFileModeWrite));
    EXPECT_STREQ(file.GetPath().c_str(), Temp("file").c_str());
    EXPECT_TRUE(file.Write("0123", 4));
    // Leaves a gap from 4 to 9 and moves the position to the end of what was written, 10 + 2 = 12.
    EXPECT_TRUE(file.WriteAt(10, "ab", 2));
    EXPECT_EQ(file.GetPosition(), 12u);
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.GetPath().empty());

    ASSERT_TRUE(file.Open(Temp("file").c_str(), kFileModeRead));
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 3), 3u);
    EXPECT_EQ(file.GetPosition(), 3u);
    // Asks for 8 bytes with only 2 left before the end at 12. A short read returns what there is
    // and moves the position by that much.
    EXPECT_EQ(file.ReadAt(10, buffer, 8), 2u);
    EXPECT_EQ(file.GetPosition(), 12u);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    file.SetState(7);
    EXPECT_TRUE(file.Close());
    // Close resets the state to 0, so a File that is opened again does not carry over the value of
    // its previous use.
    EXPECT_EQ(file.GetState(), 0u);
}

TEST_F(FileSystemCopyMoveTest, FailedOpenClosesQuietly)
{
    LogCapture log;
    File file;
    EXPECT_FALSE(file.Open("mem:/missing", kFileModeRead));
    // No file was opened, so cleaning up after the failed attempt must not log a close.
    EXPECT_FALSE(log.Contains("Closing file"));
}

TEST_F(FileSystemCopyMoveTest, OpenWithRetryTriesFiveTimes)
{
    File file;
    // The steady clock is not moved by changes of the system time, which could spoil the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(file.Open(Temp("never/there").c_str(), kFileModeRead, kFileOpenRetry));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The waits add up to 4 x 0.2 = 0.8 seconds, and 0.75 leaves room for timer rounding. There is
    // no upper bound, since a busy machine may take longer.
    EXPECT_GE(seconds, 0.75); // four waits of 0.2 s between five attempts
}
} // namespace
} // namespace FileSystemCopyMoveTesting
