// The "res:" file system over the data folder's asset catalog, through the engine's file registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Classes/AssetCatalogFileSystem.h"
#include "Runtime/Serialize/FileSystem/File.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"

namespace
{
// Builds a small data folder on disk and mounts its catalog. Below DataAssets lie a 120-byte
// asset, an empty one and a folder without files; beside it lies a file that no "res:" path may
// reach.
class AssetCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_Temp.Join("DataAssets/music"));
        std::filesystem::create_directories(m_Temp.Join("DataAssets/folder"));
        // The letter at position i is known from i % 26, so a read from a wrong offset shows up.
        // Position 90 holds 'm', because 90 - 78 is 12.
        for (int i = 0; i < 120; ++i)
            m_Intro.push_back(char('a' + i % 26));
        Write("DataAssets/music/intro", m_Intro);
        Write("DataAssets/empty", "");
        // Placed directly above the catalog, where "res:../secret" would find it if parent steps
        // were followed.
        Write("secret", "outside the catalog");
        // The mount registers with the engine's file system, so that must exist first. TearDown
        // undoes the two in reverse order.
        CreateFileSystem();
        MountAssetCatalogFileSystem(m_Temp.Path().c_str());
    }

    void TearDown() override
    {
        UnmountAssetCatalogFileSystem();
        DestroyFileSystem();
    }

    void Write(const std::string& relative, const std::string& contents) const
    {
        // Replaces an existing file, and the temporary stream closes at the end of the statement,
        // so the contents are on disk when this returns. Binary mode keeps the bytes as given.
        std::ofstream(m_Temp.Join(relative), std::ios::binary) << contents;
    }

    static FileSystemHandler* Handler(const char* path) { return GetFileSystem()->HandlerForPath(path); }

    TempFolder m_Temp;
    std::string m_Intro;
};
} // namespace

TEST_F(AssetCatalogTest, PathsUnderThePrefixReadTheAssetThroughTheEngine)
{
    ASSERT_STREQ(Handler("res:music/intro")->Name(), "AssetCatalog");
    EXPECT_STREQ(Handler("music/intro")->Name(), "Local");
    // Leading slashes after the prefix do not count: three spellings name one asset.
    for (const char* path : {"res:/music/intro", "res:music/intro", "res:///music/intro"})
    {
        SCOPED_TRACE(path);
        core::string text;
        ASSERT_TRUE(ReadStringFromFile(&text, path));
        EXPECT_EQ(std::string(text.c_str(), text.size()), m_Intro);
        FileEntry entry(path);
        EXPECT_TRUE(entry.Exists());
        EXPECT_EQ(entry.Size(), 120u);
    }
    // Read-only: nothing is written or made.
    File file;
    EXPECT_FALSE(file.Open("res:music/intro", kFileModeWrite));
    EXPECT_FALSE(file.Open("res:new", kFileModeAppend));
    FileEntry folder("res:made");
    EXPECT_FALSE(folder.CreateDirectory());
    EXPECT_FALSE(folder.Exists());
    EXPECT_FALSE(FileEntry("res:music/intro").Delete(false));
    // Asks the disk directly, so a Delete that reports failure yet removes the file is caught.
    EXPECT_TRUE(std::filesystem::exists(m_Temp.Join("DataAssets/music/intro")));
}

TEST_F(AssetCatalogTest, ReadsAndSeeksStayInsideTheAsset)
{
    FileEntry entry("res:music/intro");
    // The handler is called directly, which puts its own answers under test without the File class
    // in between.
    FileSystemHandler* handler = entry.GetHandler();
    ASSERT_TRUE(handler->Open(entry, kFileModeRead, 0));
    EXPECT_FALSE(handler->Open(entry, kFileModeRead, 0)) << "an open entry is not opened twice";
    char buffer[128];
    // Starts at a number that none of the reads returns, so an untouched output is noticed.
    uint64_t read = 99;
    // Asks for 100 bytes with 30 left, since 120 - 90 is 30. A short read still succeeds and
    // reports what it got.
    ASSERT_TRUE(handler->ReadAt(entry, 90, 100, buffer, &read));
    EXPECT_EQ(read, 30u);
    EXPECT_EQ(std::string(buffer, 30), m_Intro.substr(90));
    EXPECT_EQ(handler->Position(entry), 120u);
    // Starting past the end is no error either: nothing is read, but the position moves to 130.
    // Seek, by contrast, refuses to go beyond 120.
    ASSERT_TRUE(handler->ReadAt(entry, 130, 10, buffer, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(handler->Position(entry), 130u);

    struct SeekCase
    {
        int64_t offset;
        int32_t origin;
        bool ok;
        uint64_t position; // afterwards
    };
    // The rows run in order on one open entry, so each starts where the last ended. An offset from
    // the end counts backwards: 10 gives 120 - 10 = 110, and -1 would give 121 and is refused.
    // From 105, -106 would give -1 and is refused. A refused seek leaves the position at 105. The
    // unknown origin 9 succeeds and goes to 0, ignoring its offset.
    const SeekCase cases[] = {
        {0, kFileSeekEnd, true, 120},    {10, kFileSeekEnd, true, 110},  {-5, kFileSeekCurrent, true, 105},
        {200, kFileSeekBegin, false, 105}, {-1, kFileSeekBegin, false, 105}, {121, kFileSeekEnd, false, 105},
        {-106, kFileSeekCurrent, false, 105}, {-1, kFileSeekEnd, false, 105}, {7, 9, true, 0},
    };
    for (const SeekCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
        EXPECT_EQ(handler->Seek(entry, c.offset, c.origin), c.ok);
        EXPECT_EQ(handler->Position(entry), c.position);
    }
    // Begins at position 0, where the last row of the table left the entry.
    ASSERT_TRUE(handler->Read(entry, 4, buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "abcd");
    EXPECT_FALSE(handler->WriteAt(entry, 0, 1, "x", nullptr));
    EXPECT_FALSE(handler->SetLength(entry, 1));
    ASSERT_TRUE(handler->Close(entry));
    EXPECT_FALSE(handler->Close(entry)) << "a second close";
    // Once closed, the entry refuses reads and seeks, and its position reads as 0.
    EXPECT_FALSE(handler->ReadAt(entry, 0, 1, buffer, &read));
    EXPECT_FALSE(handler->Seek(entry, 0, kFileSeekBegin));
    EXPECT_EQ(handler->Position(entry), 0u);

    // An empty asset opens and reads nothing.
    FileEntry empty("res:empty");
    ASSERT_TRUE(empty.GetHandler()->Open(empty, kFileModeRead, 0));
    ASSERT_TRUE(empty.GetHandler()->Read(empty, 4, buffer, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(empty.GetHandler()->Close(empty));
}

TEST_F(AssetCatalogTest, NamesThatLeaveTheCatalogOrNameNothingAreNoAsset)
{
    // Covers parent steps at the start and further in, names with nothing after the prefix, a
    // folder, a missing file and a file name with a trailing slash.
    for (const char* path : {"res:../secret", "res:/../secret", "res:music/../../secret", "res:..", "res:",
                             "res:///", "res:folder", "res:missing", "res:music/intro/"})
    {
        SCOPED_TRACE(path);
        FileEntry entry(path);
        EXPECT_FALSE(entry.Exists());
        EXPECT_EQ(entry.Size(), 0u);
        File file;
        EXPECT_FALSE(file.Open(path, kFileModeRead));
    }
    // ".." inside a longer name is an ordinary name.
    Write("DataAssets/a..b", "dots");
    // The check must therefore look at whole path parts; a plain search for two dots would reject
    // this name.
    EXPECT_TRUE(FileEntry("res:a..b").Exists());
}

TEST_F(AssetCatalogTest, SizeOfAClosedAssetAsksTheCatalogEachTime)
{
    FileEntry entry("res:music/intro");
    EXPECT_EQ(entry.Size(), 120u);
    Write("DataAssets/music/intro", "short");
    // The entry was never opened, so the new length of 5 must show without making a new FileEntry.
    EXPECT_EQ(entry.Size(), 5u);
}

TEST_F(AssetCatalogTest, UnmountingHandsThePrefixBackToTheLocalFileSystem)
{
    MountAssetCatalogFileSystem(m_Temp.Path().c_str()); // a second mount does nothing
    UnmountAssetCatalogFileSystem();
    // One unmount is enough after two mounts, so mounts are not counted. Unmounting again, below
    // and in TearDown, does nothing.
    EXPECT_STREQ(Handler("res:music/intro")->Name(), "Local");
    UnmountAssetCatalogFileSystem();
}

// The data builder writes the catalog that the "res:" file system reads.
TEST(AssetCatalogBuildTest, DataBuilderCopiesTheCatalogThatResReads)
{
    TempFolder temp;
    const std::string assets = temp.Join("Assets");
    const std::string data = temp.Join("Data");
    // The target does not exist yet, so cp makes it a copy of the assets folder itself. The level
    // is added to this copy, and the real assets stay untouched.
    ASSERT_EQ(system((std::string("cp -r '") + BuildPaths::kAssetsDir + "' '" + assets + "'").c_str()), 0);
    std::filesystem::create_directories(assets + "/DataAssets/levels");
    // The zero byte is added as a char because a string literal would end at it. With it and the
    // 0xff byte, the 20 bytes show that the contents pass through the builder and the reader
    // unchanged.
    const std::string level = std::string("wave 1\n") + '\0' + "binary tail\xff";
    std::ofstream(assets + "/DataAssets/levels/one.txt", std::ios::binary) << level;
    ASSERT_EQ(
        system((std::string("'") + BuildPaths::kDataBuild + "' '" + assets + "' '" + data + "' > /dev/null")
                   .c_str()),
        0);

    CreateFileSystem();
    MountAssetCatalogFileSystem(data.c_str());
    core::string text;
    // An EXPECT, not an ASSERT, so that a failure still reaches the unmount and the teardown of
    // the file system below.
    EXPECT_TRUE(ReadStringFromFile(&text, "res:levels/one.txt"));
    EXPECT_EQ(std::string(text.c_str(), text.size()), level);
    EXPECT_FALSE(FileEntry("res:mainData").Exists()) << "only the catalog is served";
    UnmountAssetCatalogFileSystem();
    DestroyFileSystem();
}
