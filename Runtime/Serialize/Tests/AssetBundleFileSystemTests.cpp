// "archive:/" redirects to the files of an unpacked archive, and the redirect map beneath them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/FileSystem/AssetBundleFileSystem.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/MemoryFileSystem.h"
#include "Tests/Support/TempFolder.h"

namespace
{
// Gives each test a fresh registry and two memory files of different length and content, so a read
// shows which target a redirect led to.
class AssetBundleFileSystemFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        // Acquired before the writes below, which go to "mem:/" paths; TearDown gives it back with
        // the matching release.
        m_Memory = GetFileSystem()->AcquireMemoryFileSystem();
        WriteBytesToFile("first", 5, "mem:/Bundle/first.resS");
        WriteBytesToFile("second", 6, "mem:/Bundle/second.resS");
    }

    void TearDown() override
    {
        // The archive handler goes first, while the registry it has to leave still exists; the
        // registry itself goes last.
        DestroyAssetBundleFileSystem();
        GetFileSystem()->ReleaseMemoryFileSystem();
        DestroyFileSystem();
    }

    static std::string Read(const char* path)
    {
        core::string text;
        // No test file holds this marker text, so a failed read can't be mistaken for content, not
        // even for an empty file.
        if (!ReadStringFromFile(&text, path))
            return "<unreadable>";
        return std::string(text.c_str(), text.size());
    }

    MemoryFileSystem* m_Memory = nullptr;
};
} // namespace

TEST_F(AssetBundleFileSystemFixture, RedirectedPathReadsTheTarget)
{
    AssetBundleFileSystem* archive = GetAssetBundleFileSystem();
    EXPECT_STREQ(archive->Name(), "ArchiveRedirect");
    archive->AddRedirect("archive:/CAB-1/first.resS", "mem:/Bundle/first.resS");
    EXPECT_TRUE(archive->IsMounted());
    EXPECT_EQ(Read("archive:/CAB-1/first.resS"), "first");
    FileEntry entry("archive:/CAB-1/first.resS");
    // The entry is resolved when it is constructed: it carries the target's path and handler, so
    // the size is that of "first", 5 bytes.
    EXPECT_STREQ(entry.GetPath(), "mem:/Bundle/first.resS");
    EXPECT_EQ(entry.GetHandler(), m_Memory);
    EXPECT_EQ(entry.Size(), 5u);
}

TEST_F(AssetBundleFileSystemFixture, KeysIgnoreThePrefixButNotTheCase)
{
    AssetBundleFileSystem* archive = GetAssetBundleFileSystem();
    // The key is added without the prefix, yet is found with one slash or two after "archive:".
    archive->AddRedirect("CAB-1/first.resS", "mem:/Bundle/first.resS");
    EXPECT_EQ(Read("archive:/CAB-1/first.resS"), "first");
    EXPECT_EQ(Read("archive://CAB-1/first.resS"), "first");
    // Another letter case is another name: the local fallback does not find it.
    FileEntry other("archive:/cab-1/first.resS");
    // With no redirect for it, the entry keeps the path it was given.
    EXPECT_STREQ(other.GetPath(), "archive:/cab-1/first.resS");
    EXPECT_EQ(Read("archive:/cab-1/first.resS"), "<unreadable>");
}

TEST_F(AssetBundleFileSystemFixture, SecondRedirectReplacesTheTarget)
{
    AssetBundleFileSystem* archive = GetAssetBundleFileSystem();
    archive->AddRedirect("archive:/data.resS", "mem:/Bundle/first.resS");
    archive->AddRedirect("archive:/data.resS", "mem:/Bundle/second.resS");
    EXPECT_EQ(Read("archive:/data.resS"), "second");
}

TEST_F(AssetBundleFileSystemFixture, ArchivePathsWithoutRedirectReadNothing)
{
    // A local file that "archive:/../outside.txt" would name as a relative path.
    TempFolder folder;
    char previous[4096];
    // The working directory belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    WriteBytesToFile("outside", 7, (folder.Path() + "/outside.txt").c_str());
    WriteBytesToFile("nested", 6, (folder.Path() + "/inside.txt").c_str());
    AssetBundleFileSystem* archive = GetAssetBundleFileSystem();
    // The first pass runs with an empty map, the second with one redirect in it: a redirect for
    // one path must not open up others.
    for (bool withRedirect : {false, true})
    {
        SCOPED_TRACE(withRedirect ? "after a redirect" : "before any redirect");
        if (withRedirect)
            archive->AddRedirect("archive:/CAB-1/first.resS", "mem:/Bundle/first.resS");
        EXPECT_TRUE(archive->IsMounted());
        for (const char* path : {"archive:/../outside.txt", "archive:/anything", "archive:/inside.txt"})
        {
            SCOPED_TRACE(path);
            FileEntry entry(path);
            // The archive handler keeps the unknown path itself. If the path fell through to the
            // local file system, the two files written above could be reached.
            EXPECT_EQ(entry.GetHandler(), (FileSystemHandler*)archive);
            EXPECT_FALSE(entry.Exists());
            EXPECT_EQ(Read(path), "<unreadable>");
            // Calling the handler directly shows that the open fails there too, and that the
            // reason is left on the entry.
            EXPECT_FALSE(archive->Open(entry, kFileModeRead, 0));
            EXPECT_EQ(entry.GetError(), kFileErrorNotFound);
        }
    }
    EXPECT_EQ(Read("archive:/CAB-1/first.resS"), "first");
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(AssetBundleFileSystemFixture, DestroyedFileSystemLeavesTheRegistry)
{
    GetAssetBundleFileSystem()->AddRedirect("archive:/a", "mem:/Bundle/first.resS");
    DestroyAssetBundleFileSystem();
    // The registry no longer asks the freed handler.
    FileEntry entry("archive:/a");
    // With the archive handler gone, the path falls to the local file system like one with no
    // special prefix.
    EXPECT_EQ(entry.GetHandler(), (FileSystemHandler*)GetFileSystem()->GetLocalFileSystem());
    // A registry made again later gets the redirects of a new instance mounted afresh.
    GetAssetBundleFileSystem()->AddRedirect("archive:/a", "mem:/Bundle/second.resS");
    // The old instance mapped the same key to "first", so reading "second" shows that its map did
    // not survive. TearDown destroys this new instance.
    EXPECT_EQ(Read("archive:/a"), "second");
}

TEST(RedirectMapTest, GrowsShrinksAndKeepsEveryKey)
{
    RedirectMap map;
    EXPECT_EQ(map.SlotCount(), 32u);
    EXPECT_EQ(RedirectMap::Hash(""), 5381u);
    // Each character multiplies the hash by 33 and is then XORed in, starting from 5381: for "a",
    // 177573 ^ 97 = 177604.
    EXPECT_EQ(RedirectMap::Hash("a"), (5381u * 33) ^ 'a');
    for (int i = 0; i < 200; ++i)
        map.Set(core::string(FormatString("key%d", i).c_str()), core::string(FormatString("t%d", i).c_str()));
    EXPECT_EQ(map.Size(), 200u);
    // At least two slots for each key, so 200 keys need 400 slots or more and the map must have
    // grown from its 32.
    EXPECT_GE(map.SlotCount(), 400u);
    for (int i = 0; i < 200; ++i)
    {
        core::string target;
        ASSERT_TRUE(map.Find(FormatString("key%d", i), target)) << i;
        EXPECT_EQ(target, FormatString("t%d", i));
    }
    const size_t grown = map.SlotCount();
    // Erases key0 to key189 and leaves key190 to key199, few enough for the map to shrink.
    for (int i = 0; i < 190; ++i)
        EXPECT_TRUE(map.Erase(FormatString("key%d", i)));
    EXPECT_LT(map.SlotCount(), grown);
    core::string target;
    // "key3" was erased, while "key195" has to be found again after the move to the smaller table.
    EXPECT_FALSE(map.Find("key3", target));
    EXPECT_TRUE(map.Find("key195", target));
    // The two marker texts are never keys.
    map.Set("", "x");
    map.Set("<>", "x");
    EXPECT_FALSE(map.Find("<>", target));
    // 200 keys less the 190 erased leave 10, so neither Set above added anything.
    EXPECT_EQ(map.Size(), 10u);
}
