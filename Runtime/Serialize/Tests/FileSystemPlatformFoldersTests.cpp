// The application folders of this platform and the local handler's folder queries.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/FileSystem/LocalFileSystemLinux.h"
#include "Runtime/Serialize/Tests/FileSystemTestsFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The fixture for the folder queries. It adds a clean-up of the data folder, which is set through
// a free function, and an independent way to work out the expected bundle path.
class FileSystemPlatformFoldersTest : public FileSystemFixture
{
protected:
    void TearDown() override
    {
        // An empty folder brings back the default below the bundle, so a path set by one test does
        // not reach the next.
        SetDataFolder("");
        FileSystemFixture::TearDown();
    }

    // Finds the folder by resolving the link to the running executable: /opt/app/tests gives
    // /opt/app. A link that cannot be read gives an empty string, which the caller has to check
    // before comparing.
    static std::string ExecutableFolder()
    {
        char path[PATH_MAX];
        // readlink adds no terminating null, so the string below is built from the returned
        // length.
        const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length <= 0)
            return std::string();
        const std::string text(path, (size_t)length);
        return text.substr(0, text.rfind('/'));
    }
};

TEST_F(FileSystemPlatformFoldersTest, BundleAndDataFolder)
{
    const std::string bundle = ExecutableFolder();
    ASSERT_FALSE(bundle.empty());
    EXPECT_STREQ(GetBundlePath().c_str(), bundle.c_str());
    EXPECT_STREQ(GetDataFolder().c_str(), (bundle + "/Data").c_str());

    // An absolute folder is returned unchanged, while the relative one below is joined to the
    // working directory of the process.
    SetDataFolder("/games/vexel/Data");
    EXPECT_EQ(GetDataFolder(), "/games/vexel/Data");

    char workingDirectory[PATH_MAX];
    ASSERT_NE(getcwd(workingDirectory, sizeof(workingDirectory)), nullptr);
    SetDataFolder("relative/Data");
    EXPECT_STREQ(GetDataFolder().c_str(), (std::string(workingDirectory) + "/relative/Data").c_str());

    SetDataFolder("");
    EXPECT_STREQ(GetDataFolder().c_str(), (bundle + "/Data").c_str());
}

TEST_F(FileSystemPlatformFoldersTest, LibraryAndCachesFollowTheXdgFolders)
{
    // Each row pairs a variable with the query that reads it and the folder expected below HOME
    // when the variable gives none.
    const struct
    {
        const char* variable;
        core::string (*query)();
        const char* homeFolder;
    } folders[] = {
        {"XDG_STATE_HOME", &GetLibraryDirectory, "/home/player/.local/state/vexel"},
        {"XDG_CACHE_HOME", &GetCachesDirectory, "/home/player/.cache/vexel"},
    };
    for (const auto& folder : folders)
    {
        // HOME is fixed for the whole pass, so the expected fallback does not depend on the user
        // running the test.
        ScopedEnvironment home("HOME", "/home/player");
        {
            ScopedEnvironment xdg(folder.variable, "/xdg/place");
            EXPECT_EQ(folder.query(), "/xdg/place/vexel") << folder.variable;
        }
        {
            // A relative XDG folder is ignored.
            ScopedEnvironment xdg(folder.variable, "relative");
            EXPECT_EQ(folder.query(), folder.homeFolder) << folder.variable;
        }
        // Unlike the two scoped blocks above, this override lasts to the end of the pass, so the
        // last query sees neither variable.
        ScopedEnvironment noXdg(folder.variable, nullptr);
        EXPECT_EQ(folder.query(), folder.homeFolder) << folder.variable;
        // Destroyed before home: it first puts back /home/player, then home restores the value
        // from outside the test.
        ScopedEnvironment noHome("HOME", nullptr);
        EXPECT_EQ(folder.query(), "") << folder.variable;
    }
}

// The mark is a user extended attribute of one byte 1.
TEST_F(FileSystemPlatformFoldersTest, NoBackupFlagIsAUserAttribute)
{
    WriteLocal(Temp("file"), "x");
    const std::string path = Temp("file");
    const uint8_t probe = 1;
    // A probe under another name tells a file system without user attributes from a broken flag
    // function. If it cannot be written the test is skipped, as the checks below would fail for no
    // fault of the code.
    if (setxattr(path.c_str(), "user.vexel.probe", &probe, 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system has no user extended attributes";
    removexattr(path.c_str(), "user.vexel.probe");

    // Clearing a flag that was never set fails; setting twice succeeds both times.
    EXPECT_FALSE(SetFileNoBackupFlag(path.c_str(), false));
    EXPECT_TRUE(SetFileNoBackupFlag(path.c_str(), true));
    EXPECT_TRUE(SetFileNoBackupFlag(path.c_str(), true));
    uint8_t value = 0;
    // getxattr returns the size of the value, so 1 proves a single byte; a longer value would not
    // fit the buffer and would give -1.
    EXPECT_EQ(getxattr(path.c_str(), "user.com.apple.MobileBackup", &value, 1), 1);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(SetFileNoBackupFlag(path.c_str(), false));
    EXPECT_LT(getxattr(path.c_str(), "user.com.apple.MobileBackup", &value, 1), 0);
    EXPECT_FALSE(SetFileNoBackupFlag(Temp("missing").c_str(), true));
    EXPECT_FALSE(SetFileNoBackupFlag("", true));

    // Through the file system's flags: bits 0 and 3 of the mask select the mark, of the flags set it.
    EXPECT_TRUE(SetFileFlags(path.c_str(), 0, 0));
    // 10 is 8 + 2, so bit 3 is in both mask and flags and the mark is set.
    EXPECT_TRUE(SetFileFlags(path.c_str(), 10, 10));
    // Mask 1 with flags 0 clears through bit 0 the mark that was set through bit 3: both bits
    // stand for the same attribute.
    EXPECT_TRUE(SetFileFlags(path.c_str(), 1, 0));
    // The mark is already gone, so clearing it again fails, just as SetFileNoBackupFlag does
    // above.
    EXPECT_FALSE(SetFileFlags(path.c_str(), 1, 0));
}

TEST_F(FileSystemPlatformFoldersTest, LocalHandlerApplicationFolders)
{
    LocalFileSystemPosix* local = GetFileSystem()->GetLocalFileSystem();
    SetDataFolder("/games/vexel/Data");
    EXPECT_EQ(local->GetApplicationPath(), GetBundlePath());
    EXPECT_EQ(local->GetApplicationContentsPath(), GetBundlePath());
    EXPECT_EQ(local->GetDataPath(), "/games/vexel/Data");
    EXPECT_EQ(local->GetManagedPath(), "/games/vexel/Data/Managed");
    EXPECT_EQ(local->GetLastErrorText(), "");

    // The test does not create cache-home, so the check for the directory below shows that the
    // query made the missing folders itself.
    ScopedEnvironment caches("XDG_CACHE_HOME", Temp("cache-home").c_str());
    const core::string temporary = local->GetTemporaryCachePath();
    EXPECT_STREQ(temporary.c_str(), Temp("cache-home/vexel").c_str());
    EXPECT_TRUE(DirectoryExists(temporary.c_str()));
}

TEST_F(FileSystemPlatformFoldersTest, PosixHandlerFolders)
{
    // A handler constructed directly, not the one held by the registry: it knows no application
    // path and its data folder is the relative "Data".
    LocalFileSystemPosix posix;
    EXPECT_EQ(posix.GetApplicationPath(), "");
    EXPECT_EQ(posix.GetDataPath(), "Data");
    EXPECT_EQ(posix.GetManagedPath(), "Data/Managed");

    // Only the parent is made here; the vexel3d folder is left for the first query to create and
    // log.
    ASSERT_EQ(mkdir(Temp(".config").c_str(), 0755), 0);
    ScopedEnvironment home("HOME", m_Temp.Path().c_str());
    LogCapture log;
    EXPECT_STREQ(posix.GetUserConfigPath().c_str(), Temp(".config/vexel3d").c_str());
    EXPECT_TRUE(log.Contains("Creating user config folder: " + Temp(".config/vexel3d")));
    struct stat info;
    ASSERT_EQ(stat(Temp(".config/vexel3d").c_str(), &info), 0);
    // The mask drops the file type bits; what remains must grant access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_STREQ(posix.GetTemporaryCachePath().c_str(), Temp(".config/vexel3d/Caches").c_str());
    EXPECT_TRUE(DirectoryExists(Temp(".config/vexel3d/Caches").c_str()));

    // An empty HOME, not just an unset one, yields no folder, and the cache path built on it is
    // empty too.
    ScopedEnvironment noHome("HOME", "");
    EXPECT_EQ(posix.GetUserConfigPath(), "");
    EXPECT_EQ(posix.GetTemporaryCachePath(), "");
}
} // namespace
