// Web stream file streams fed directly: the directory phase across pieces, entries written at
// their positions, the archive folder's name, the CRC switch and the raw stream's length guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Tests/Support/LogCapture.h"

using WebStreamTestArchive::ArchiveFile;
using WebStreamTestArchive::Bytes;
using WebStreamTestArchive::MakeArchive;
using WebStreamTestArchive::MakeContent;
using WebStreamTestArchive::PutText;
using WebStreamTestArchive::PutUInt32;

namespace
{
// The file system is made anew for each test, so "mem:/" starts empty and the folder names that
// streams choose can be predicted.
class FileStreamFixture : public ::testing::Test
{
protected:
    void SetUp() override { CreateFileSystem(); }
    void TearDown() override { DestroyFileSystem(); }

    // The caller owns the stream and gives it back with VexelDelete and the same label. That has
    // to happen before TearDown, because deleting a stream removes its folder from the file
    // system.
    static UncompressedFileStream* NewRawStream(const Bytes& archive)
    {
        UncompressedFileStream* stream = VexelNew<UncompressedFileStream>(kMemFile);
        stream->SetExpectedLength(archive.size());
        return stream;
    }

    // Built from pointer and size so that zero bytes in the contents survive. A failed read is not
    // reported here; it shows as text that differs from the expected one.
    static std::string Read(const core::string& path)
    {
        core::string text;
        ReadStringFromFile(&text, path.c_str());
        return std::string(text.c_str(), text.size());
    }
};
} // namespace

TEST_F(FileStreamFixture, DirectoryThenEntriesAcrossPieces)
{
    // 24 bytes of directory, "a" at 24 (10 bytes), "b" at 34 (5 bytes): 39 bytes in all.
    const std::vector<ArchiveFile> files = {{"a", Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
                                            {"b", Bytes{'v', 'w', 'x', 'y', 'z'}}};
    const Bytes archive = MakeArchive(files);
    ASSERT_EQ(archive.size(), 39u);
    UncompressedFileStream* stream = NewRawStream(archive);
    dynamic_array<FileStreamEntry> entries(kMemTempAlloc);

    // The directory is a 4-byte count, then per entry the name with one extra byte, a 4-byte start
    // and a 4-byte size. That makes 4 + 10 + 10 = 24 bytes here, so 16 end two bytes into the
    // record of "b".
    stream->FeedData(archive.data(), 16);
    EXPECT_FALSE(stream->IsDirectoryRead());
    EXPECT_FALSE(stream->HasError()) << "an incomplete directory is no error";

    // Bytes 16 to 31: the first 8 complete the directory, the other 8 already belong to "a". One
    // piece can therefore finish the directory and start an entry.
    stream->FeedData(archive.data() + 16, 16);
    ASSERT_TRUE(stream->IsDirectoryRead());
    stream->GetEntries(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].m_Start, 24u);
    EXPECT_EQ(entries[0].m_End, 34u);
    EXPECT_TRUE(entries[0].m_Path.empty()) << "8 of a's 10 bytes are written";

    // The last 7 bytes are 2 for "a" and 5 for "b", so the border between two entries falls inside
    // a piece.
    stream->FeedData(archive.data() + 32, 7);
    EXPECT_FALSE(stream->HasError()) << stream->GetError().c_str();
    stream->GetEntries(entries);
    ASSERT_FALSE(entries[0].m_Path.empty());
    ASSERT_FALSE(entries[1].m_Path.empty());
    EXPECT_EQ(Read(entries[0].m_Path), "0123456789");
    EXPECT_EQ(Read(entries[1].m_Path), "vwxyz");
    EXPECT_EQ(stream->GetProcessedSize(), 39u);
    stream->Finish();
    EXPECT_FALSE(stream->HasError());
    // Copied now, as the stream cannot be asked once it is deleted.
    const core::string folder = stream->GetFolder();
    VexelDelete(stream, kMemFile);
    EXPECT_FALSE(DirectoryExists(folder.c_str()));
}

TEST_F(FileStreamFixture, ArchiveFolderIsNamedAfterTheFirstEntry)
{
    const Bytes cab = MakeArchive({{"CAB-feed", Bytes(4, 1)}});
    const Bytes plain = MakeArchive({{"data.bin", Bytes(4, 1)}});
    // The three streams stay alive together: a folder goes with its stream, and its name would be
    // free again.
    UncompressedFileStream* first = NewRawStream(cab);
    first->FeedData(cab.data(), cab.size());
    EXPECT_EQ(std::string(first->GetFolder().c_str()), "mem:/CAB-feed");
    // Taken: the first free numbered folder.
    UncompressedFileStream* second = NewRawStream(cab);
    second->FeedData(cab.data(), cab.size());
    // The name "CAB-feed" is in use, so the stream falls back to a number instead of sharing the
    // folder or failing.
    EXPECT_EQ(std::string(second->GetFolder().c_str()), "mem:/VexelWebStream-1");
    UncompressedFileStream* third = NewRawStream(plain);
    third->FeedData(plain.data(), plain.size());
    // "data.bin" does not give its name to a folder even though that name is free; such archives
    // go straight to the numbers.
    EXPECT_EQ(std::string(third->GetFolder().c_str()), "mem:/VexelWebStream-2");
    for (UncompressedFileStream* stream : {first, second, third})
    {
        EXPECT_FALSE(stream->HasError()) << stream->GetError().c_str();
        VexelDelete(stream, kMemFile);
    }
}

TEST_F(FileStreamFixture, CrcOfZeroSkipsTheCheck)
{
    const Bytes archive = MakeArchive({{"a.bin", MakeContent(100, 1)}});
    // 0 turns the check off, while 1 is an ordinary expected value that this archive does not
    // match.
    for (uint32_t expected : {0u, 1u})
    {
        UncompressedFileStream* stream = NewRawStream(archive);
        stream->SetExpectedCrc(expected);
        stream->FeedData(archive.data(), archive.size());
        // The verdict is read after Finish, when the stream has been told that no more data will
        // come.
        stream->Finish();
        EXPECT_EQ(stream->HasError(), expected != 0) << expected;
        VexelDelete(stream, kMemFile);
    }
}

TEST_F(FileStreamFixture, RawStreamIgnoresPiecesBeyondItsLength)
{
    const Bytes archive = MakeArchive({{"a.bin", MakeContent(30, 1)}});
    UncompressedFileStream* stream = NewRawStream(archive);
    stream->FeedData(archive.data(), archive.size());
    const Bytes extra(5, 7);
    // At the length: still taken.
    stream->FeedData(extra.data(), extra.size());
    // The guard looks at what was processed before the piece. The archive has 18 + 30 = 48 bytes;
    // 48 is not beyond 48, so the 5 extra bytes are taken and make 53.
    EXPECT_EQ(stream->GetProcessedSize(), archive.size() + 5);
    LogCapture log;
    stream->FeedData(extra.data(), extra.size());
    stream->FeedData(extra.data(), extra.size());
    // From 53 on each piece is dropped with a message, here "53 < 48", and the processed size
    // stays put.
    const std::string expected = "Processing more than expected, " + std::to_string(archive.size() + 5) +
                                 " < " + std::to_string(archive.size());
    EXPECT_EQ(CountOccurrences(log.Text(), expected), 2u) << log.Text();
    EXPECT_EQ(stream->GetProcessedSize(), archive.size() + 5);
    VexelDelete(stream, kMemFile);
}

TEST_F(FileStreamFixture, ReadDirectoryRefusesWhatDoesNotFit)
{
    // The first 7 bytes hold the count, the name "a" and one byte of its start, so the record is
    // cut inside a number. The second directory is nothing but a count, refused for its size
    // before an entry is looked at.
    struct Case
    {
        const char* name;
        Bytes directory;
        const char* error;
    };
    const Bytes hugeCount = {0xff, 0xff, 0xff, 0xff};
    const Bytes whole = MakeArchive({{"a", Bytes(3, 1)}});
    const Case cases[] = {
        {"cut", Bytes(whole.begin(), whole.begin() + 7), "Invalid Vexel Web File (Can't read Directory)."},
        {"count larger than any directory", hugeCount,
         "Invalid Vexel Web File (Directory of 4294967295 entries"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the expected length of 1000 comes from these bytes; they are not fed, and
        // ReadDirectory gets its input directly.
        UncompressedFileStream* stream = NewRawStream(Bytes(1000));
        EXPECT_FALSE(stream->ReadDirectory(c.directory.data(), c.directory.size()));
        // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
        EXPECT_EQ(std::string(stream->GetError().c_str()).rfind(c.error, 0), 0u)
            << stream->GetError().c_str();
        VexelDelete(stream, kMemFile);
    }
}

TEST_F(FileStreamFixture, EntryInsideAnotherEntryFailsTheStreamNamingBoth)
{
    // "inner" lies inside "outer": one file is written at a time, so one of the two would lose its
    // bytes. The stream fails naming both, and nothing it wrote is left.
    Bytes archive;
    PutUInt32(archive, 2);
    PutText(archive, "outer");
    // The first number is the start, counted from the beginning of the archive, and the second the
    // size: "outer" covers bytes 32 to 51, "inner" 37 to 41.
    PutUInt32(archive, 32);
    PutUInt32(archive, 20);
    PutText(archive, "inner");
    PutUInt32(archive, 37);
    PutUInt32(archive, 5);
    ASSERT_EQ(archive.size(), 32u);
    for (uint8_t i = 0; i < 20; ++i)
        archive.push_back((uint8_t)('a' + i));
    UncompressedFileStream* stream = NewRawStream(archive);
    // This piece ends at 42, where "inner" is complete and "outer" has 10 of its 20 bytes.
    stream->FeedData(archive.data(), 42);
    stream->FeedData(archive.data() + 42, archive.size() - 42);
    stream->Finish();
    EXPECT_EQ(std::string(stream->GetError().c_str()),
              "Invalid Vexel Web File (Entry 'inner' overlaps entry 'outer').");
    dynamic_array<FileStreamEntry> entries(kMemTempAlloc);
    stream->GetEntries(entries);
    for (const FileStreamEntry& entry : entries)
        EXPECT_TRUE(entry.m_Path.empty()) << entry.m_Name.c_str();
    // The folder made for the archive has to go as well, not just the files in it.
    FilePathSet left;
    GetFolderContentsAtPath("mem:/", left);
    EXPECT_TRUE(left.empty());
    VexelDelete(stream, kMemFile);
}

TEST_F(FileStreamFixture, EveryEntryIsWrittenWhereverItLies)
{
    // Empty entries anywhere (even inside another entry's bytes) and entries out of directory order
    // are all written, whatever the pieces.
    Bytes archive;
    // After the 58-byte directory come "early" at 58 to 63 and "late" at 64 to 67. "empty" points
    // at 60, inside "early", and "tail" at 68, the very end, where no byte follows that could
    // trigger it.
    PutUInt32(archive, 4);
    PutText(archive, "late");
    PutUInt32(archive, 64);
    PutUInt32(archive, 4);
    PutText(archive, "early");
    PutUInt32(archive, 58);
    PutUInt32(archive, 6);
    PutText(archive, "empty");
    PutUInt32(archive, 60);
    PutUInt32(archive, 0);
    PutText(archive, "tail");
    PutUInt32(archive, 68);
    PutUInt32(archive, 0);
    ASSERT_EQ(archive.size(), 58u);
    for (const char* text : {"012345", "wxyz"})
        archive.insert(archive.end(), text, text + strlen(text));
    // Pieces of 1 byte split every number and name of the directory, pieces of 5 cross the borders
    // unevenly, and the last size feeds all 68 bytes at once.
    for (size_t piece : {(size_t)1, (size_t)5, archive.size()})
    {
        SCOPED_TRACE(piece);
        UncompressedFileStream* stream = NewRawStream(archive);
        // The last piece may be shorter: in steps of 5 the final one starts at 65 and has 3 bytes.
        for (size_t at = 0; at < archive.size(); at += piece)
            stream->FeedData(archive.data() + at, std::min(piece, archive.size() - at));
        stream->Finish();
        EXPECT_FALSE(stream->HasError()) << stream->GetError().c_str();
        dynamic_array<FileStreamEntry> entries(kMemTempAlloc);
        stream->GetEntries(entries);
        ASSERT_EQ(entries.size(), 4u);
        // Entries are listed in directory order, not by position, so "late" comes first although
        // its bytes arrive last.
        EXPECT_EQ(Read(entries[0].m_Path), "wxyz");
        EXPECT_EQ(Read(entries[1].m_Path), "012345");
        for (size_t i : {2u, 3u})
        {
            // A path is set once the entry's file is complete. For an empty entry that means a
            // file must be created without a byte being written to it.
            EXPECT_FALSE(entries[i].m_Path.empty());
            EXPECT_TRUE(FileExists(entries[i].m_Path.c_str()));
        }
        VexelDelete(stream, kMemFile);
    }
}
