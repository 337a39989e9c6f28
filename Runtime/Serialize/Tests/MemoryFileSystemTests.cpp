// The "mem:/" file system and its file data.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileCopyMove.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/MultiBlocksMemoryFileData.h"
#include "Runtime/Serialize/FileSystem/SingleBlockMemoryFileData.h"
#include "Runtime/Serialize/Tests/FileSystemTestsFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Runs the tests on "mem:/" paths, mostly through the general file functions. Memory() gives
// direct access to the file system for calls those functions do not cover, and some tests build
// the file data objects by themselves.
class MemoryFileSystemTest : public FileSystemFixture
{
protected:
    // The base fixture is set up first, and Memory() is then called before any test body uses a
    // "mem:/" path.
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Memory();
    }

    // The length is passed explicitly, so empty contents are fine. A failed ASSERT leaves only
    // this helper, and the calling test carries on.
    static void Write(const char* path, const std::string& contents)
    {
        ASSERT_TRUE(WriteBytesToFile(contents.data(), contents.size(), path)) << path;
    }

    // The string is built from pointer and size, so zero bytes inside the contents are kept.
    static std::string Read(const char* path)
    {
        core::string text;
        EXPECT_TRUE(ReadStringFromFile(&text, path)) << path;
        return std::string(text.c_str(), text.size());
    }

    // Names stay in the order Enumerate returned them, so comparing with an expected vector checks
    // the order as well as the set.
    static std::vector<std::string> List(const char* path, bool recursive, uint32_t filter = 0)
    {
        dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
        EXPECT_TRUE(GetFileSystem()->Enumerate(path, entries, recursive, filter)) << path;
        std::vector<std::string> names;
        for (const FileEntryInfo& info : entries)
            names.push_back(info.m_Path);
        return names;
    }
};

TEST_F(MemoryFileSystemTest, PathsAreCaseInsensitiveAndPrefixAnywhere)
{
    Write("mem:/Folder/File.TXT", "contents");
    // Case, a doubled slash, a trailing slash and text in front of "mem:" make no difference to
    // which file is found.
    EXPECT_EQ(Read("mem:/folder/file.txt"), "contents");
    EXPECT_EQ(Read("mem://FOLDER/file.txt/"), "contents");
    EXPECT_EQ(Read("/downloads/mem:/folder/file.txt"), "contents");
    EXPECT_EQ(Memory()->GetPrefix(), "mem:");
    // The prefix itself has no slash; ToAbsolutePath puts one between it and the relative path.
    EXPECT_EQ(Memory()->ToAbsolutePath("x/y"), "mem:/x/y");
}

TEST_F(MemoryFileSystemTest, OpenMissingFiles)
{
    FileAccessor file;
    // A failed open leaves its reason on the accessor's entry, and the accessor can be used again.
    // A missing file gives kFileErrorNotFound, while a folder or an unknown mode gives
    // kFileErrorOther.
    EXPECT_FALSE(file.Open(FileEntry("mem:/missing"), kFileModeRead));
    EXPECT_EQ(file.GetEntry().GetError(), kFileErrorNotFound);
    // A new file needs no folder.
    ASSERT_TRUE(file.Open(FileEntry("mem:/no/folder/here"), kFileModeWrite));
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(FileExists("mem:/no/folder/here"));
    // Writing a file does not create the folders in its path; a folder exists only after
    // CreateDirectory.
    EXPECT_FALSE(DirectoryExists("mem:/no/folder"));

    FileEntry folder("mem:/folder");
    ASSERT_TRUE(folder.CreateDirectory());
    EXPECT_FALSE(file.Open(folder, kFileModeRead));
    EXPECT_EQ(file.GetEntry().GetError(), kFileErrorOther);
    EXPECT_FALSE(file.Open(folder, kFileModeWrite));
    EXPECT_FALSE(file.Open(FileEntry("mem:/x"), 9));
    EXPECT_EQ(file.GetEntry().GetError(), kFileErrorOther);
}

// The exclusion has a direction. While a writer is open, later opens are denied, but a reader that
// is already open does not stop an append writer, as ReaderAndWriterShareDataAcrossThreads relies
// on.
TEST_F(MemoryFileSystemTest, WriterExcludesEveryOtherOpen)
{
    FileAccessor writer;
    ASSERT_TRUE(writer.Open(FileEntry("mem:/busy"), kFileModeWrite));
    FileEntry entry("mem:/busy");
    EXPECT_TRUE(entry.IsLocked());

    FileAccessor other;
    EXPECT_FALSE(other.Open(entry, kFileModeReadWrite));
    EXPECT_EQ(other.GetEntry().GetError(), kFileErrorAccessDenied);
    EXPECT_FALSE(other.Open(entry, kFileModeRead));

    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(entry.IsLocked());
    ASSERT_TRUE(other.Open(entry, kFileModeRead));
    FileAccessor secondReader;
    EXPECT_TRUE(secondReader.Open(entry, kFileModeRead));
    // Two readers can share the file, and they do not count as a lock; IsLocked reports a writer.
    EXPECT_FALSE(entry.IsLocked());
    EXPECT_TRUE(other.Close());
    EXPECT_TRUE(secondReader.Close());
    EXPECT_TRUE(writer.Open(entry, kFileModeAppend));
}

TEST_F(MemoryFileSystemTest, ModesLimitReadsAndWrites)
{
    Write("mem:/f", "abc");
    uint64_t count = 0;
    char buffer[4] = {};
    FileAccessor reader;
    ASSERT_TRUE(reader.Open(FileEntry("mem:/f"), kFileModeRead));
    EXPECT_FALSE(reader.Write(1, "x", &count));
    EXPECT_TRUE(reader.Close());

    FileAccessor appender;
    ASSERT_TRUE(appender.Open(FileEntry("mem:/f"), kFileModeAppend));
    // Append mode starts at the end of the existing three bytes, so "d" lands after "abc". Reading
    // is refused in this mode.
    EXPECT_EQ(appender.Position(), 3u);
    EXPECT_TRUE(appender.Write(1, "d", &count));
    EXPECT_FALSE(appender.Read(1, buffer, &count));
    EXPECT_TRUE(appender.Close());
    EXPECT_EQ(Read("mem:/f"), "abcd");

    FileAccessor both;
    ASSERT_TRUE(both.Open(FileEntry("mem:/f"), kFileModeReadWrite));
    // Reads and writes share one position. Reading two bytes moves it to 2, so the "X" replaces
    // the "c" and the rest of the file stays, giving "abXd".
    EXPECT_TRUE(both.Read(2, buffer, &count));
    EXPECT_TRUE(both.Write(1, "X", &count));
    EXPECT_TRUE(both.Close());
    EXPECT_EQ(Read("mem:/f"), "abXd");
}

TEST_F(MemoryFileSystemTest, BlocksAndReadsAtTheEnd)
{
    // The data object is used here without a file, so the test holds the reference itself and
    // gives it up with Release.
    MultiBlocksMemoryFileData* data = VexelNew<MultiBlocksMemoryFileData>(kMemFile, kMemFile);
    const std::vector<char> bytes(10000, 'q');
    EXPECT_EQ(data->Write(0, bytes.size(), bytes.data()), 10000u);
    EXPECT_EQ(data->Size(), 10000u);
    // Two blocks mean that the single write above crossed a block boundary.
    EXPECT_EQ(data->GetAllocatedBlockCount(), 2u);

    std::vector<char> out(5000, 0);
    // Bytes 9000 to 9999 are all that is left, so a request for 5000 returns 1000. From the end
    // onwards the result is 0.
    EXPECT_EQ(data->Read(9000, 5000, out.data()), 1000u);
    EXPECT_EQ(data->Read(10000, 5000, out.data()), 0u);
    EXPECT_EQ(data->Read(20000, 5000, out.data()), 0u);
    data->Release();
}

TEST_F(MemoryFileSystemTest, WriteFarPastTheEndLeavesZerosBefore)
{
    FileAccessor file;
    ASSERT_TRUE(file.Open(FileEntry("mem:/sparse"), kFileModeReadWrite));
    uint64_t count = 0;
    // Writing one byte at offset 20000 makes the file 20001 bytes long, and the gap before it must
    // read as zeros.
    ASSERT_TRUE(file.WriteAt(20000, 1, "!", &count));
    EXPECT_EQ(file.Size(), 20001u);
    // The buffer starts filled with 'x', so the zeros counted below must come from the file and
    // not from the buffer.
    std::vector<char> out(20001, 'x');
    ASSERT_TRUE(file.ReadAt(0, out.size(), out.data(), &count));
    EXPECT_EQ(count, 20001u);
    EXPECT_EQ(std::count(out.begin(), out.end() - 1, '\0'), 20000);
    EXPECT_EQ(out.back(), '!');
    // At or past the end a read succeeds with nothing.
    EXPECT_TRUE(file.ReadAt(20001, 10, out.data(), &count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(file.ReadAt(1u << 30, 10, out.data(), &count));
    EXPECT_EQ(count, 0u);
}

TEST_F(MemoryFileSystemTest, ShrunkAndRegrownDataReadsZerosNotOldBytes)
{
    MultiBlocksMemoryFileData* blocks = VexelNew<MultiBlocksMemoryFileData>(kMemFile, kMemFile);
    SingleBlockMemoryFileData* single = VexelNew<SingleBlockMemoryFileData>(kMemFile, kMemFile);
    // Both storage classes are driven through their common base, because they must treat
    // shrinking, growing and gaps alike.
    MemoryFileData* all[] = {blocks, single};
    for (MemoryFileData* data : all)
    {
        const std::vector<char> bytes(9000, 'A');
        ASSERT_EQ(data->Write(0, bytes.size(), bytes.data()), 9000u);
        // Shrinking to 100 and growing back must not bring old bytes into view: 100 times 'A'
        // remain, and the other 8900 bytes read as zero.
        data->SetLength(100);
        data->SetLength(9000);
        std::vector<char> out(9000, 'x');
        ASSERT_EQ(data->Read(0, out.size(), out.data()), 9000u);
        EXPECT_EQ(std::count(out.begin(), out.begin() + 100, 'A'), 100);
        EXPECT_EQ(std::count(out.begin() + 100, out.end(), '\0'), 8900);

        // A write past the end leaves a gap of zeros.
        data->SetLength(10);
        // Bytes 10 to 49 held 'A' before the length was cut to 10. Writing at 50 brings them back
        // inside the file, so they have to be cleared.
        ASSERT_EQ(data->Write(50, 1, "B"), 1u);
        ASSERT_EQ(data->Read(0, 51, out.data()), 51u);
        EXPECT_EQ(std::count(out.begin() + 10, out.begin() + 50, '\0'), 40);
        data->Release();
    }
}

TEST_F(MemoryFileSystemTest, AbsurdOffsetsAndLengthsAreRefused)
{
    struct Case
    {
        const char* name;
        // Selects SetLength instead of Write. The offset then serves as the new length and the
        // size is ignored.
        bool setLength;
        uint64_t offset;
        uint64_t size;
        // Past the block table's bound, which one buffer does not have.
        bool blocksOnly;
    };
    // The longest length the block table can describe. A one-byte write at exactly this offset
    // would end one past it and is refused.
    const uint64_t maxLength =
        MultiBlocksMemoryFileData::kDefaultBlockSize * MultiBlocksMemoryFileData::kMaxBlockCount;
    // Offset UINT64_MAX plus size 2 wraps round to 1 in 64 bits, so a bound check on the plain sum
    // would let that write through.
    const Case cases[] = {
        {"write at 2^44", false, 1ull << 44, 1, false},
        {"write ending past 2^64", false, UINT64_MAX, 2, false},
        {"write one past the longest file", false, maxLength, 1, true},
        {"length one past the longest file", true, maxLength + 1, 0, true},
        {"length 2^44", true, 1ull << 44, 0, false},
        {"length 2^64-1", true, UINT64_MAX, 0, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // New objects are made for each case, so nothing carries over from the case before.
        MultiBlocksMemoryFileData* blocks = VexelNew<MultiBlocksMemoryFileData>(kMemFile, kMemFile);
        SingleBlockMemoryFileData* single = VexelNew<SingleBlockMemoryFileData>(kMemFile, kMemFile);
        MemoryFileData* all[] = {blocks, single};
        for (MemoryFileData* data : all)
        {
            if (test.blocksOnly && data == single)
            {
                // The skipped object was already created at the top of the loop, so it still has
                // to be released here.
                data->Release();
                continue;
            }
            // These five bytes show that a refused call changes neither the size nor the contents.
            ASSERT_EQ(data->Write(0, 5, "kept!"), 5u);
            if (test.setLength)
                EXPECT_FALSE(data->SetLength(test.offset));
            else
                EXPECT_EQ(data->Write(test.offset, test.size, "xx"), 0u);
            EXPECT_EQ(data->Size(), 5u);
            char out[5] = {};
            ASSERT_EQ(data->Read(0, 5, out), 5u);
            EXPECT_EQ(std::string(out, 5), "kept!");
            data->Release();
        }
    }
    // The same through a file of the memory file system.
    FileAccessor file;
    ASSERT_TRUE(file.Open(FileEntry("mem:/absurd"), kFileModeReadWrite));
    // Starting from 7 shows that the failed write itself sets the count to 0.
    uint64_t count = 7;
    EXPECT_FALSE(file.WriteAt(1ull << 44, 1, "!", &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(file.Size(), 0u);
    // The longest file is still allowed its last byte.
    MultiBlocksMemoryFileData* last = VexelNew<MultiBlocksMemoryFileData>(kMemFile, kMemFile, 16);
    EXPECT_EQ(last->Write(last->GetMaxLength() - 1, 1, "z"), 1u);
    EXPECT_EQ(last->Size(), last->GetMaxLength());
    // The gap in front costs no blocks: only the one holding the last byte is allocated.
    EXPECT_EQ(last->GetAllocatedBlockCount(), 1u);
    last->Release();
}

TEST_F(MemoryFileSystemTest, LockGivesTheContentsInOneBlock)
{
    MultiBlocksMemoryFileData* data = VexelNew<MultiBlocksMemoryFileData>(kMemFile, kMemFile);
    // The pointer starts as a non-null value, so the null seen below must have been stored by
    // Lock. Locking empty data succeeds and gives null, so callers must check the length or the
    // pointer before reading.
    void* pointer = reinterpret_cast<void*>(1);
    EXPECT_TRUE(data->Lock(&pointer));
    EXPECT_EQ(pointer, nullptr);
    data->Unlock(pointer);

    // This length spans several blocks, so Lock has to hand out the contents as one continuous run
    // for the memcmp to match.
    std::string bytes(20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (char)(i * 7);
    data->Write(0, bytes.size(), bytes.data());
    EXPECT_TRUE(data->Lock(&pointer));
    EXPECT_EQ(memcmp(pointer, bytes.data(), bytes.size()), 0);
    data->Unlock(pointer);

    // Dropping to zero and growing to 10 must give zeros again, although bytes 1 to 9 held 7 to 63
    // before.
    data->SetLength(0);
    data->SetLength(10); // nothing written: the first block is made on demand
    EXPECT_TRUE(data->Lock(&pointer));
    // ASSERT stops the test here if there is no block, since memcmp would otherwise read through
    // null.
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(memcmp(pointer, std::string(10, '\0').data(), 10), 0);
    data->Unlock(pointer);
    data->Release();
}

TEST_F(MemoryFileSystemTest, SeekFromTheEndMatchesTheLocalFileSystem)
{
    Write("mem:/digits", "0123456789abcdefghij");
    FileAccessor file;
    ASSERT_TRUE(file.Open(FileEntry("mem:/digits"), kFileModeRead));
    // The offset is added to the file length: 20 - 10 = 10. Position 20, the end itself, is
    // allowed, while 21 and -1 are refused.
    EXPECT_TRUE(file.Seek(-10, kFileSeekEnd));
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_TRUE(file.Seek(0, kFileSeekEnd));
    EXPECT_EQ(file.Position(), 20u);
    EXPECT_FALSE(file.Seek(1, kFileSeekEnd));
    EXPECT_FALSE(file.Seek(-21, kFileSeekEnd));
    // Ends at 15 only because the two refused seeks before it left the position at 20.
    EXPECT_TRUE(file.Seek(-5, kFileSeekCurrent));
    EXPECT_EQ(file.Position(), 15u);
    // From position 15 these extreme offsets would go below zero or overflow a signed 64-bit sum.
    // Both must fail and leave the position alone.
    EXPECT_FALSE(file.Seek(INT64_MIN, kFileSeekCurrent));
    EXPECT_FALSE(file.Seek(INT64_MAX, kFileSeekCurrent));
    EXPECT_FALSE(file.Seek(21, kFileSeekBegin));
    EXPECT_EQ(file.Position(), 15u);
}

TEST_F(MemoryFileSystemTest, DeleteDirectories)
{
    Write("mem:/dir/a", "1");
    Write("mem:/dir/sub/b", "2");
    // This path begins with the same letters as "mem:/dir" but lies outside it, so deleting the
    // folder must compare whole path parts and keep this file.
    Write("mem:/dirx/keep", "3");
    FileEntry dir("mem:/dir");
    // The folder can still be created after files exist beneath its path, but not a second time.
    ASSERT_TRUE(dir.CreateDirectory());
    EXPECT_FALSE(dir.CreateDirectory()); // exists

    // Without the recursive flag a folder that has contents is refused and nothing in it is
    // touched.
    EXPECT_FALSE(dir.Delete(false));
    EXPECT_TRUE(FileExists("mem:/dir/a"));
    EXPECT_TRUE(dir.Delete(true));
    EXPECT_FALSE(FileExists("mem:/dir/a"));
    EXPECT_FALSE(FileExists("mem:/dir/sub/b"));
    EXPECT_FALSE(dir.Exists());
    EXPECT_EQ(Read("mem:/dirx/keep"), "3");

    FileEntry root("mem:/");
    // The root cannot be deleted, a folder that is already gone reports failure, and DeleteTree
    // refuses a plain file.
    EXPECT_FALSE(root.Delete(true));
    EXPECT_FALSE(dir.Delete(true));
    FileEntry keep("mem:/dirx/keep");
    EXPECT_FALSE(Memory()->DeleteTree(keep));
    EXPECT_TRUE(keep.Exists());
}

TEST_F(MemoryFileSystemTest, OpenFileSurvivesDeletion)
{
    Write("mem:/gone", "still here");
    FileAccessor reader;
    ASSERT_TRUE(reader.Open(FileEntry("mem:/gone"), kFileModeRead));
    // Deleting removes the name at once, but the open reader keeps the data alive until it is
    // closed.
    ASSERT_TRUE(DeleteFileOrDirectory("mem:/gone"));
    char buffer[16] = {};
    uint64_t count = 0;
    // Asking for 16 bytes of a 10-byte file succeeds with a count of 10, so the string is built
    // from the count and not from the buffer size.
    EXPECT_TRUE(reader.Read(sizeof(buffer), buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "still here");
    EXPECT_TRUE(reader.Close());
}

TEST_F(MemoryFileSystemTest, MoveFiles)
{
    Write("mem:/a", "first");
    Write("mem:/b", "second");
    FileEntry a("mem:/a");
    FileEntry b("mem:/b");
    FileAccessor reader;
    ASSERT_TRUE(reader.Open(a, kFileModeRead));

    // Moving replaces an existing destination. The reader opened under the old name does not block
    // the move and goes on reading the same data.
    EXPECT_TRUE(Memory()->Move(a, b));
    EXPECT_EQ(Read("mem:/b"), "first");
    EXPECT_FALSE(a.Exists());
    char buffer[8] = {};
    uint64_t count = 0;
    EXPECT_TRUE(reader.Read(sizeof(buffer), buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "first");
    EXPECT_TRUE(reader.Close());

    FileEntry folder("mem:/folder");
    ASSERT_TRUE(folder.CreateDirectory());
    // Refused in turn: a file onto a folder, a folder onto a file, a file onto itself, and a
    // source that no longer exists. None of them may alter the destination.
    EXPECT_FALSE(Memory()->Move(b, folder));
    EXPECT_FALSE(Memory()->Move(folder, b));
    EXPECT_FALSE(Memory()->Move(b, b));
    EXPECT_FALSE(Memory()->Move(a, b));
    EXPECT_EQ(Read("mem:/b"), "first");

    FileAccessor writer;
    FileEntry c("mem:/c");
    ASSERT_TRUE(writer.Open(c, kFileModeWrite));
    EXPECT_FALSE(Memory()->Move(b, c)); // busy destination
    EXPECT_TRUE(writer.Close());
}

TEST_F(MemoryFileSystemTest, Listings)
{
    Write("mem:/b.txt", "");
    Write("mem:/a/one", "");
    Write("mem:/a/two/three", "");
    Write("mem:/a/.hidden", "");
    // Files need no folder, but only an existing folder can be listed.
    dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
    // Three files lie under this path, but the folder itself has not been created yet, so the
    // listing fails.
    EXPECT_FALSE(GetFileSystem()->Enumerate("mem:/a", entries, false, 0));
    FileEntry folder("mem:/a/two");
    // The inner folder is created before its parent, which need not exist.
    ASSERT_TRUE(folder.CreateDirectory());
    FileEntry top("mem:/a");
    ASSERT_TRUE(top.CreateDirectory());

    // Only direct children are listed, in sorted order, so files deeper under "mem:/a" do not
    // appear here.
    EXPECT_EQ(List("mem:/", false), (std::vector<std::string>{"mem:/a", "mem:/b.txt"}));
    EXPECT_EQ(List("mem:/a", false),
              (std::vector<std::string>{"mem:/a/.hidden", "mem:/a/one", "mem:/a/two"}));
    EXPECT_EQ(List("mem:/a/", true),
              (std::vector<std::string>{"mem:/a/.hidden", "mem:/a/one", "mem:/a/two", "mem:/a/two/three"}));
    // The filter flags take entries out of the result: skipping directories drops "two", skipping
    // files leaves only "two", and skipping dot names drops ".hidden".
    EXPECT_EQ(List("mem:/a", false, kEnumerateSkipDirectories),
              (std::vector<std::string>{"mem:/a/.hidden", "mem:/a/one"}));
    EXPECT_EQ(List("mem:/a", false, kEnumerateSkipFiles), (std::vector<std::string>{"mem:/a/two"}));
    EXPECT_EQ(List("mem:/a", false, kEnumerateSkipDotNames),
              (std::vector<std::string>{"mem:/a/one", "mem:/a/two"}));
    // Nothing is hidden here.
    EXPECT_EQ(List("mem:/a", false, kEnumerateSkipHiddenFiles).size(), 3u);
    // Without the prefix in front, the listing gives the keys.
    EXPECT_EQ(List("/cache/mem:/a/two", false), (std::vector<std::string>{"a/two/three"}));

    EXPECT_FALSE(GetFileSystem()->Enumerate("mem:/missing", entries, false, 0));
    EXPECT_FALSE(GetFileSystem()->Enumerate("mem:/b.txt", entries, false, 0));
    // This array was passed only to the calls that failed, and none of them may add entries to it.
    EXPECT_TRUE(entries.empty());

    FilePathSet contents;
    EXPECT_TRUE(GetFolderContentsAtPath("mem:/a/two", contents));
    EXPECT_EQ(contents.size(), 1u);
}

TEST_F(MemoryFileSystemTest, EntryQueries)
{
    Write("mem:/dir/file", "abc");
    FileEntry file("mem:/dir/file");
    FileEntry missing("mem:/none");
    core::string parent;
    // The return value does not mean success: it is false here although the parent is filled in,
    // and true for "mem:/top", whose parent is the bare prefix.
    EXPECT_FALSE(Memory()->GetParentDirectory("mem:/dir/file", parent));
    EXPECT_EQ(parent, "mem:/dir");
    EXPECT_TRUE(Memory()->GetParentDirectory("mem:/top", parent));
    EXPECT_EQ(parent, "mem:");
    EXPECT_STREQ(Memory()->GetFileName("mem:/dir/file"), "file");
    EXPECT_EQ(file.Size(), 3u);
    // A missing file reports size 0, the same as an empty one, so Size cannot be used to test for
    // existence.
    EXPECT_EQ(missing.Size(), 0u);
    // No modification times are kept, so the result equals a default DateTime. Symbolic links and
    // file flags are not supported either.
    EXPECT_EQ(Memory()->GetModificationTime(file), DateTime());
    EXPECT_FALSE(Memory()->IsSymbolicLink(file));
    EXPECT_FALSE(file.SetFileFlags(11, 3));
    FileEntry target;
    EXPECT_FALSE(Memory()->ReadLink(file, target));

    FileEntry created("mem:/created");
    EXPECT_TRUE(Memory()->CreateFile(created));
    // CreateFile refuses a path that already exists, so it cannot empty a file by accident.
    EXPECT_FALSE(Memory()->CreateFile(created));
    EXPECT_TRUE(FileExists("mem:/created"));
}

TEST_F(MemoryFileSystemTest, WrappedBuffers)
{
    // Not owned: read in place, never written past its end.
    char wrapped[8] = {'w', 'r', 'a', 'p', 'p', 'e', 'd', '!'};
    ASSERT_TRUE(Memory()->SetFileData("mem:/wrapped", wrapped, sizeof(wrapped), false));
    EXPECT_EQ(Read("mem:/wrapped"), "wrapped!");
    FileAccessor file;
    ASSERT_TRUE(file.Open(FileEntry("mem:/wrapped"), kFileModeReadWrite));
    uint64_t count = 0;
    // Only two of the four bytes fit between offset 6 and the end at 8. They are written and
    // counted, but the call reports failure because the write was cut short.
    EXPECT_FALSE(file.WriteAt(6, 4, "XYZW", &count));
    EXPECT_EQ(count, 2u);
    // The write goes straight into the caller's array, so that array must outlive the file's use
    // of it.
    EXPECT_EQ(std::string(wrapped, 8), "wrappeXY");
    EXPECT_EQ(file.Size(), 8u);
    EXPECT_TRUE(file.Close());

    // Owned: freed with the file.
    char* owned = static_cast<char*>(VEXEL_MALLOC(kMemFile, 5));
    memcpy(owned, "owned", 5);
    // With the last argument true the file takes over the buffer, so the test must not free it.
    ASSERT_TRUE(Memory()->SetFileData("mem:/owned", owned, 5, true));
    EXPECT_EQ(Read("mem:/owned"), "owned");
    // The new contents are longer than the five-byte buffer and must replace it completely.
    Write("mem:/owned", "replaced and longer");
    EXPECT_EQ(Read("mem:/owned"), "replaced and longer");

    // No data: an empty file with room reserved, that then grows.
    ASSERT_TRUE(Memory()->SetFileData("mem:/stream", nullptr, 64, false));
    // The 64 is only reserved room, not length, so the file starts empty. The 100 bytes appended
    // below go past that room and must make it grow.
    EXPECT_EQ(GetFileLength("mem:/stream"), 0u);
    ASSERT_TRUE(file.Open(FileEntry("mem:/stream"), kFileModeAppend));
    const std::string big(100, 's');
    EXPECT_TRUE(file.Write(big.size(), big.data(), &count));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(Read("mem:/stream"), big);

    // The name alone has kFileEntryPathSize characters, so with the prefix it cannot fit an entry.
    // SetFileData must refuse it and log the reason.
    const std::string tooLong = "mem:/" + std::string(kFileEntryPathSize, 'l');
    char* refused = static_cast<char*>(VEXEL_MALLOC(kMemFile, 4));
    LogCapture log;
    EXPECT_FALSE(Memory()->SetFileData(tooLong.c_str(), refused, 4, true));
    EXPECT_TRUE(log.Contains("longer than"));
}

TEST_F(MemoryFileSystemTest, ReaderAndWriterShareDataAcrossThreads)
{
    Write("mem:/shared", "");
    FileAccessor reader;
    // The reader has to be opened first, because an open writer would refuse it.
    ASSERT_TRUE(reader.Open(FileEntry("mem:/shared"), kFileModeRead));
    FileAccessor writer;
    ASSERT_TRUE(writer.Open(FileEntry("mem:/shared"), kFileModeAppend));

    std::atomic<bool> done{false};
    // Starts as true and is only ever set to false, so a single bad read during the run is
    // remembered until the check after the join.
    std::atomic<bool> sawOnlyWrittenBytes{true};
    std::thread readerThread(
        [&]
        {
            std::vector<char> buffer(20000);
            while (!done.load())
            {
                uint64_t count = 0;
                if (!reader.ReadAt(0, buffer.size(), buffer.data(), &count))
                    sawOnlyWrittenBytes.store(false);
                // Only the first count bytes are checked, since the rest of the buffer may not
                // have been filled. Any other byte among them would mean the size grew before the
                // data was in place.
                if (std::count(buffer.begin(), buffer.begin() + (long)count, 'c') != (long)count)
                    sawOnlyWrittenBytes.store(false);
            }
        });
    const std::string chunk(1000, 'c');
    uint64_t count = 0;
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(writer.Write(chunk.size(), chunk.data(), &count));
    // The reader loops until this flag is set, so it must be stored before the join or the join
    // would never return.
    done.store(true);
    readerThread.join();
    EXPECT_TRUE(sawOnlyWrittenBytes.load());
    // The reader was opened on an empty file, yet it sees all 500 * 1000 appended bytes, because
    // both accessors use the same data.
    EXPECT_EQ(reader.Size(), 500000u);
}
} // namespace
