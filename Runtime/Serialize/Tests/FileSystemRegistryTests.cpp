// Entries, handler resolution, mounts and the current directory.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Runtime/Serialize/FileSystem/File.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/LocalFileSystemPosix.h"
#include "Runtime/Serialize/Tests/FileSystemTestsFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class FileSystemRegistryTest : public FileSystemFixture
{
};

TEST_F(FileSystemRegistryTest, PathThatFitsIsKeptWhole)
{
    // The slash counts too: 1 + (kFileEntryMaxPathLength - 1) characters is exactly the longest
    // path an entry accepts.
    const std::string path = "/" + std::string(kFileEntryMaxPathLength - 1, 'a');
    FileEntry entry(path.c_str());
    EXPECT_EQ(std::string(entry.GetPath()), path);
    EXPECT_EQ(entry.GetHandler(), GetFileSystem()->GetLocalFileSystem());
    EXPECT_EQ(entry.GetError(), kFileErrorNone);
}

TEST_F(FileSystemRegistryTest, PathTooLongForTheEntryIsRefusedNotCut)
{
    // One character more than in the test above, so this is the shortest path that is refused.
    const std::string path = "/" + std::string(kFileEntryMaxPathLength, 'a');
    LogCapture log;
    FileEntry entry(path.c_str());
    EXPECT_STREQ(entry.GetPath(), "");
    EXPECT_EQ(entry.GetHandler(), nullptr);
    EXPECT_EQ(entry.GetError(), kFileErrorOther);
    EXPECT_TRUE(log.Contains("too long"));
    // Every operation on it fails instead of touching the cut-off path.
    EXPECT_FALSE(entry.Exists());
    EXPECT_FALSE(entry.CreateDirectory());
    EXPECT_FALSE(FileExists(path.c_str()));
    File file;
    EXPECT_FALSE(file.Open(path.c_str(), kFileModeWrite));
}

TEST_F(FileSystemRegistryTest, BackslashesAreStoredAsSlashes)
{
    FileEntry entry("C:\\data\\level0");
    EXPECT_STREQ(entry.GetPath(), "C:/data/level0");
    EXPECT_STREQ(entry.GetFileName(), "level0");
}

TEST_F(FileSystemRegistryTest, FileNameOfPath)
{
    // A forward slash takes precedence: "a\b/c\d" is split at the slash and keeps its backslash in
    // the name "c\d". A backslash separates only when there is no slash, and a path that ends in a
    // separator has an empty name.
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"plain", "plain"}, {"a/b", "b"}, {"a\\b", "b"}, {"a\\b/c\\d", "c\\d"}, {"folder/", ""}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetFileNameOfPath(c.path), c.name) << c.path;
}

TEST_F(FileSystemRegistryTest, CopiedEntryKeepsHandlerButNotOpenFile)
{
    const std::string path = Temp("file.bin");
    WriteLocal(path, "abc");
    FileEntry entry(path.c_str());
    // Opened through the handler, so that the original holds an open file the copy could wrongly
    // share.
    ASSERT_TRUE(entry.GetHandler()->Open(entry, kFileModeRead, 0));
    // Set without a real failure, to show that the copy starts with no error.
    entry.SetError(kFileErrorNotFound);
    FileEntry copy(entry);
    EXPECT_STREQ(copy.GetPath(), path.c_str());
    EXPECT_EQ(copy.GetHandler(), entry.GetHandler());
    EXPECT_EQ(copy.GetTarget(), entry.GetTarget());
    EXPECT_EQ(copy.GetOpenFile(), nullptr);
    EXPECT_EQ(copy.GetError(), kFileErrorNone);
    // The copy never held the open file, so closing through the original is the one close needed.
    EXPECT_TRUE(entry.GetHandler()->Close(entry));
}

TEST_F(FileSystemRegistryTest, MemoryPathsBelongToMemoryOnlyWhileAcquired)
{
    FileSystem* fileSystem = GetFileSystem();
    FileSystemHandler* local = fileSystem->GetLocalFileSystem();
    // Before anyone acquires the memory file system, the prefix means nothing and the path goes to
    // the local handler.
    EXPECT_EQ(fileSystem->HandlerForPath("mem:/a"), local);

    MemoryFileSystem* memory = fileSystem->AcquireMemoryFileSystem();
    // Acquiring is counted: two users now, so the first release below must leave the handler in
    // place.
    fileSystem->AcquireMemoryFileSystem();
    EXPECT_EQ(fileSystem->HandlerForPath("mem:/a"), memory);
    EXPECT_EQ(fileSystem->HandlerForPath("/cache/mem:/a"), memory); // the prefix anywhere
    EXPECT_EQ(fileSystem->HandlerForPath("/tmp/a"), local);
    EXPECT_STREQ(memory->Name(), "Memory");
    EXPECT_STREQ(local->Name(), "Local");

    fileSystem->ReleaseMemoryFileSystem();
    EXPECT_EQ(fileSystem->HandlerForPath("mem:/a"), memory); // one user left
    fileSystem->ReleaseMemoryFileSystem();
    EXPECT_EQ(fileSystem->HandlerForPath("mem:/a"), local);

    LogCapture log;
    // A third release after two acquires is logged and otherwise ignored. Had it taken the count
    // to -1, the next acquire would reach only 0 and "mem:/a" would still resolve to the local
    // handler.
    fileSystem->ReleaseMemoryFileSystem();
    EXPECT_TRUE(log.Contains("released more often"));
    EXPECT_EQ(fileSystem->HandlerForPath("mem:/a"), local);
    fileSystem->AcquireMemoryFileSystem();
    EXPECT_EQ(fileSystem->HandlerForPath("mem:/a"), memory);
    fileSystem->ReleaseMemoryFileSystem();
}

TEST_F(FileSystemRegistryTest, LaterMountWinsAndUnmountRemovesEveryOccurrence)
{
    FileSystem* fileSystem = GetFileSystem();
    // Both handlers claim the same prefix, so the order of mounting alone decides which one is
    // found.
    MemoryFileSystem first("bundle:/");
    MemoryFileSystem second("bundle:/");
    fileSystem->Mount(&first);
    fileSystem->Mount(&second);
    fileSystem->Mount(&first);
    // Mounting null is ignored: the lookup below still finds the handler mounted before it.
    fileSystem->Mount(nullptr);
    EXPECT_EQ(fileSystem->HandlerForPath("bundle:/x"), &first);
    // The mounts are first, second, first. Removing only the latest would leave second in front of
    // an older first, which would resurface after the next Unmount; the last check rules that out.
    fileSystem->Unmount(&first);
    EXPECT_EQ(fileSystem->HandlerForPath("bundle:/x"), &second);
    // The handlers are local variables and the registry outlives them, so both must be unmounted
    // before the test ends.
    fileSystem->Unmount(&second);
    EXPECT_EQ(fileSystem->HandlerForPath("bundle:/x"), fileSystem->GetLocalFileSystem());
}

TEST_F(FileSystemRegistryTest, AbsolutePaths)
{
    FileSystem* fileSystem = GetFileSystem();
    EXPECT_FALSE(fileSystem->IsAbsolutePath("mem:/x"));
    // Acquires the memory file system, which is what turns "mem:/x" into an absolute path;
    // TearDown releases it.
    Memory();
    EXPECT_TRUE(fileSystem->IsAbsolutePath("mem:/x"));
    EXPECT_TRUE(fileSystem->IsAbsolutePath("/x"));
    EXPECT_FALSE(fileSystem->IsAbsolutePath("x"));
    EXPECT_FALSE(fileSystem->IsAbsolutePath(nullptr));
    EXPECT_TRUE(IsAbsoluteFilePath("/x"));

    EXPECT_EQ(ResolveFilePath("mem:/x"), "mem:/x");
    EXPECT_EQ(ResolveFilePath("/data/x"), "/data/x");
    // Absolute paths come back unchanged; only a relative one is joined to this directory, with a
    // slash between.
    FileSystem::SetCurrentDirectory("/data");
    EXPECT_EQ(ResolveFilePath("mainData"), "/data/mainData");
}

TEST_F(FileSystemRegistryTest, CurrentDirectory)
{
    // The directory is static and outlives the registry, so this holds only because TearDown of
    // the shared fixture empties it.
    EXPECT_EQ(FileSystem::GetCurrentDirectory(), "");
    EXPECT_EQ(FileSystem::SetCurrentDirectory("/first"), "");
    EXPECT_EQ(FileSystem::SetCurrentDirectory("/second"), "/first");
    EXPECT_EQ(FileSystem::GetCurrentDirectory(), "/second");

    const std::string tooLong = "/" + std::string(kFileEntryPathSize, 'd');
    LogCapture log;
    // The setter returns the previous directory. A refused path changes nothing, so here that is
    // also the directory still in force.
    EXPECT_EQ(FileSystem::SetCurrentDirectory(tooLong.c_str()), "/second");
    EXPECT_TRUE(log.Contains("too long"));
    EXPECT_EQ(FileSystem::GetCurrentDirectory(), "/second");
}

TEST_F(FileSystemRegistryTest, EntriesWithoutRegistryHaveNoHandler)
{
    DestroyFileSystem();
    FileEntry entry("/tmp");
    EXPECT_EQ(entry.GetHandler(), nullptr);
    EXPECT_FALSE(entry.Exists());
    EXPECT_FALSE(FileExists("/tmp"));
    // Puts a registry back for TearDown, which destroys one after each test.
    CreateFileSystem();
}

TEST_F(FileSystemRegistryTest, LookupsAreSafeWhileAnotherThreadMounts)
{
    FileSystem* fileSystem = GetFileSystem();
    MemoryFileSystem other("other:/");
    std::atomic<bool> stop{false};
    std::thread mounter(
        [&]
        {
            // Each pass undoes its own mount and acquire, so whenever the loop stops, both
            // prefixes are back with the local handler.
            while (!stop.load())
            {
                fileSystem->Mount(&other);
                fileSystem->AcquireMemoryFileSystem();
                fileSystem->Unmount(&other);
                fileSystem->ReleaseMemoryFileSystem();
            }
        });
    FileSystemHandler* local = fileSystem->GetLocalFileSystem();
    bool allValid = true;
    for (int i = 0; i < 20000; ++i)
    {
        FileSystemHandler* handler = fileSystem->HandlerForPath("other:/x");
        // Either handler is a right answer, depending on whether the lookup falls between Mount
        // and Unmount; any other pointer is an error.
        allValid = allValid && (handler == &other || handler == local);
        FileEntry entry("mem:/y");
        // The entry may get the memory or the local handler, but the registry exists throughout,
        // so it must get one.
        allValid = allValid && entry.GetHandler() != nullptr;
    }
    stop.store(true);
    // The thread uses other and stop by reference, so it must end before they go out of scope, and
    // before the final lookup expects a settled registry.
    mounter.join();
    EXPECT_TRUE(allValid);
    EXPECT_EQ(fileSystem->HandlerForPath("other:/x"), local);
}
} // namespace
