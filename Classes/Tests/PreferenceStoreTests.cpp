// The preference store: typed values that survive a restart, the engine's accessors, damaged files
// and writes that fail or are killed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Classes/PreferenceStore.h"
#include "Platform/Host/UserDefaults.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/Watchdog.h"

// Checks the store by writing values through one instance and reading them through a second one on
// the same path, so what is compared comes from the file. Damaged input is written by hand, a
// failed write is forced by blocking the temporary file, and an interrupted write comes from
// killing a second copy of this test program. That copy is started with a changed environment,
// which is why the process environment is declared here. The last test goes through the engine's
// accessors, whose store follows the documents directory override.
extern char** environ;

namespace
{
// Binary mode keeps the bytes as they are on disk, so two results can be compared exactly. A file
// that cannot be opened gives an empty string.
std::string ReadStoreFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The nul is appended as a char because a string literal passed as a C string would end there.
// "back\\nslash" holds a backslash followed by the letter n, which a reader that undoes escapes in
// the wrong order would turn into a line break.
const std::string kOddText =
    std::string("tab\there\nnew line \\ back\\nslash \xc3\xa9 ") + '\0' + " after nul\r";
} // namespace

TEST(UserDefaultsTest, ValuesKeepTheirTypesAcrossARestart)
{
    TempFolder temp;
    // The test does not create "sub" itself; the store has to do so before it can write.
    const std::string path = temp.Join("sub/Preferences");
    {
        // The inner scope destroys the writing store before the second one opens the file, as a
        // restart would.
        host::UserDefaults defaults(path);
        // The value is -1099511627783, which does not fit in 32 bits, so a narrowing anywhere on
        // the way shows up.
        defaults.SetInteger("count", -(int64_t(1) << 40) - 7);
        defaults.SetReal("ratio", 0.1);
        defaults.SetString("text", kOddText);
        // In the file a tab ends the key and a line break ends the entry, so a key holding both
        // must be escaped just like a value. The empty text must also come back as present, not as
        // missing.
        defaults.SetString("key\twith\nodd\\chars", "");
        ASSERT_TRUE(defaults.Synchronize());
    }
    host::UserDefaults restarted(path);
    EXPECT_EQ(restarted.DamagedEntriesRead(), 0);
    host::DefaultsValue value;
    ASSERT_TRUE(restarted.Get("count", value));
    EXPECT_EQ(value.type, host::DefaultsValue::kInteger);
    EXPECT_EQ(value.integer, -(int64_t(1) << 40) - 7);
    ASSERT_TRUE(restarted.Get("ratio", value));
    EXPECT_EQ(value.type, host::DefaultsValue::kReal);
    // The comparison is exact on purpose: 0.1 has no finite binary form, so text with too few
    // digits would read back as a neighbouring double.
    EXPECT_EQ(value.real, 0.1);
    ASSERT_TRUE(restarted.Get("text", value));
    EXPECT_EQ(value.type, host::DefaultsValue::kString);
    EXPECT_EQ(value.text, kOddText);
    ASSERT_TRUE(restarted.Get("key\twith\nodd\\chars", value));
    EXPECT_EQ(value.text, "");
    EXPECT_FALSE(restarted.Get("missing", value));
}

// Every real reads back as itself, the tiny and the infinite ones included.
TEST(UserDefaultsTest, RealsReadBackExactly)
{
    TempFolder temp;
    const std::string path = temp.Join("Preferences");
    // NaN cannot join this list, because it compares unequal to itself and the check below would
    // fail even after a perfect round trip.
    const double reals[] = {0.0,
                            -0.0,
                            1e-320,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            0.1};
    {
        host::UserDefaults defaults(path);
        for (size_t i = 0; i < std::size(reals); ++i)
            defaults.SetReal("r" + std::to_string(i), reals[i]);
        // The lowest int64 has a magnitude one above the highest, so a parser that reads the
        // digits first and negates afterwards would overflow.
        defaults.SetInteger("low", std::numeric_limits<int64_t>::min());
        ASSERT_TRUE(defaults.Synchronize());
    }
    host::UserDefaults restarted(path);
    EXPECT_EQ(restarted.DamagedEntriesRead(), 0);
    host::DefaultsValue value;
    for (size_t i = 0; i < std::size(reals); ++i)
    {
        ASSERT_TRUE(restarted.Get("r" + std::to_string(i), value)) << i;
        EXPECT_EQ(value.real, reals[i]) << i;
        // 0.0 and -0.0 compare equal, so the sign bit needs its own check.
        EXPECT_EQ(std::signbit(value.real), std::signbit(reals[i])) << i;
    }
    ASSERT_TRUE(restarted.Get("low", value));
    EXPECT_EQ(value.integer, std::numeric_limits<int64_t>::min());
}

TEST(UserDefaultsTest, ADamagedFileKeepsEveryWholeEntry)
{
    TempFolder temp;
    const std::string path = temp.Join("Preferences");
    // An entry is a type letter, a space, the key, a tab, the value and a line break. 1e-400 lies
    // below the smallest double, unlike the 1e-320 that must be kept. The last entry lacks its
    // line break, so 99 may be the start of a longer number and cannot be trusted. The temporary
    // stream closes at the end of the statement, before the store reads the file.
    std::ofstream(path, std::ios::binary) << "VexelPreferences 1\n"
                                             "i kept\t42\n"
                                             "x unknown type\t1\n"
                                             "i bad number\t12abc\n"
                                             "i padded number\t 12\n"
                                             "r too small\t1e-400\n"
                                             "s bad escape\t\\q\n"
                                             "no tab at all\n"
                                             "s also kept\tyes\n"
                                             "i cut\t99";
    host::UserDefaults defaults(path);
    // Ten entry lines less the two good ones and the header: unknown type, bad number, padded
    // number, too small, bad escape, no tab and the cut one make 7.
    EXPECT_EQ(defaults.DamagedEntriesRead(), 7);
    host::DefaultsValue value;
    ASSERT_TRUE(defaults.Get("kept", value));
    EXPECT_EQ(value.integer, 42);
    ASSERT_TRUE(defaults.Get("also kept", value));
    EXPECT_EQ(value.text, "yes");
    // The line without a tab has no key to ask for, so it appears in the count alone.
    for (const char* lost : {"unknown type", "bad number", "padded number", "too small", "bad escape", "cut"})
        EXPECT_FALSE(defaults.Get(lost, value)) << lost;
}

TEST(UserDefaultsTest, AFailedWriteKeepsTheOldFile)
{
    TempFolder temp;
    const std::string path = temp.Join("Preferences");
    host::UserDefaults defaults(path);
    defaults.SetString("a", "old");
    ASSERT_TRUE(defaults.Synchronize());
    const std::string before = ReadStoreFile(path);
    // The temporary file's place is taken, so the write cannot happen.
    std::filesystem::create_directory(path + ".tmp");
    defaults.SetString("a", "new");
    EXPECT_FALSE(defaults.Synchronize());
    EXPECT_EQ(ReadStoreFile(path), before);
    std::filesystem::remove(path + ".tmp");
    // Nothing is set between the two calls, so success here must come from the change that the
    // failed call left pending.
    EXPECT_TRUE(defaults.Synchronize()) << "the values are still waiting to be written";
    host::DefaultsValue value;
    // A fresh store reads the file, while the one above could answer from memory.
    ASSERT_TRUE(host::UserDefaults(path).Get("a", value));
    EXPECT_EQ(value.text, "new");
}

// Run in a child process by the next test: rewrites every value with a new generation forever.
TEST(UserDefaultsTest, WriterForTheKillTest)
{
    const char* path = getenv("VEXEL_PREFERENCES_WRITER");
    // In a normal run the variable is unset and the test must skip, because the loop below has no
    // exit and ends only when the parent kills the process.
    if (path == nullptr)
        GTEST_SKIP() << "only run by KillDuringAWriteLeavesOneWholeGeneration";
    host::UserDefaults defaults(path);
    for (int64_t generation = 1;; ++generation)
    {
        // The 200 keys share one number within a generation, so a mix of two generations in the
        // file is visible as unequal values.
        for (int key = 0; key < 200; ++key)
            defaults.SetInteger("key" + std::to_string(key), generation);
        // 64 KiB of text lengthens the write and raises the chance that the kill lands inside it.
        defaults.SetString("padding", std::string(64 * 1024, char('a' + generation % 26)));
        defaults.Synchronize();
    }
}

TEST(UserDefaultsTest, KillDuringAWriteLeavesOneWholeGeneration)
{
    TempFolder temp;
    const std::string path = temp.Join("Preferences");
    for (int round = 0; round < 5; ++round)
    {
        // The environment list keeps a pointer into this string, so it has to stay alive until the
        // spawn.
        const std::string variable = "VEXEL_PREFERENCES_WRITER=" + path;
        std::vector<char*> environment;
        for (char** e = environ; *e != nullptr; ++e)
            environment.push_back(*e);
        environment.push_back(const_cast<char*>(variable.c_str()));
        // posix_spawn finds the end of the list by its null pointer.
        environment.push_back(nullptr);
        std::string filter = "--gtest_filter=UserDefaultsTest.WriterForTheKillTest";
        // /proc/self/exe is the running test program, so the child is the same binary narrowed to
        // the writer test.
        char* arguments[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
        pid_t child = 0;
        // posix_spawn returns the error number itself, with 0 for success.
        ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()), 0);
        // Let it write a few generations, then kill it wherever it is. A sanitizer build on a loaded
        // machine can take longer than 5 s just to start the child.
        const bool written = WaitUntil([&] { return std::filesystem::exists(path); }, 120.0, 0.01);
        // The child is stopped before the assertion, since a failed ASSERT leaves the test at once
        // and the writer would run on forever.
        if (!written)
        {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        ASSERT_TRUE(written) << "the writer wrote no file";
        // The delays are 37, 60, 83, 106 and 129 ms, so the rounds cut the writer at different
        // points.
        std::this_thread::sleep_for(std::chrono::milliseconds(37 + 23 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Ending by a signal shows that the writer was still looping and had not skipped or exited
        // by itself.
        ASSERT_TRUE(WIFSIGNALED(status));

        host::UserDefaults read(path);
        EXPECT_EQ(read.DamagedEntriesRead(), 0);
        host::DefaultsValue first;
        ASSERT_TRUE(read.Get("key0", first));
        // Which generation survived does not matter; key0 sets the number that the other 199 keys
        // must share.
        for (int key = 1; key < 200; ++key)
        {
            host::DefaultsValue value;
            ASSERT_TRUE(read.Get("key" + std::to_string(key), value));
            EXPECT_EQ(value.integer, first.integer) << "key" << key;
        }
    }
}

TEST(PreferenceStoreTest, EngineAccessorsOverTheStore)
{
    TempFolder temp;
    SetDocumentsDirectoryOverride(temp.Path());
    SetPreferenceString("player@name", "Ada");
    EXPECT_EQ(GetPreferenceString("player_name", "none"), "Ada") << "\"@\" and \"_\" address one value";
    // The mapping replaces both "@" signs, not just the first.
    EXPECT_EQ(PreferenceKeyToDefaultsKey("a@b@c"), "a_b_c");
    EXPECT_EQ(GetPreferenceInt("player_name", 7), 7) << "a text is no integer";

    host::StandardUserDefaults().SetReal("real", 2.5);
    // The low 32 bits of this value are 5, which is what the int accessor returns below instead of
    // the default.
    host::StandardUserDefaults().SetInteger("wide", (int64_t(1) << 40) + 5);
    host::StandardUserDefaults().SetInteger("level", 3);
    EXPECT_EQ(GetPreferenceInt("real", -1), -1);
    EXPECT_EQ(GetPreferenceInt("wide", -1), 5);
    EXPECT_EQ(GetPreferenceInt("level", -1), 3);
    EXPECT_EQ(GetPreferenceString("level", "default"), "default") << "a number is no text";
    EXPECT_EQ(GetPreferenceInt("missing", 11), 11);
    // The quality settings' query: only integers count.
    int32_t level = -1;
    EXPECT_TRUE(QueryPreferenceInt("level", level));
    EXPECT_EQ(level, 3);
    EXPECT_FALSE(QueryPreferenceInt("real", level));
    EXPECT_FALSE(QueryPreferenceInt("player@name", level));

    SetBoolPreference("StatsDone", true);
    SetStringPreference("other", "maybe");
    EXPECT_TRUE(GetBoolPreference("StatsDone", false));
    // "maybe" is neither yes nor no, so the caller's default decides, once true and once false.
    EXPECT_TRUE(GetBoolPreference("other", true));
    EXPECT_FALSE(GetBoolPreference("other", false));
    SetBoolPreference("StatsDone", false);
    EXPECT_FALSE(GetBoolPreference("StatsDone", true));
    EXPECT_EQ(GetStringPreference("StatsDone"), "no");

    // Written at the sync point only; a restart (another folder, then this one again) reads them back.
    EXPECT_FALSE(std::filesystem::exists(temp.Join("Preferences")));
    SyncPreferences();
    ASSERT_TRUE(std::filesystem::exists(temp.Join("Preferences")));
    TempFolder elsewhere;
    // Changing the folder makes the accessors leave the values held in memory, so the later return
    // to the first folder has to read its file.
    SetDocumentsDirectoryOverride(elsewhere.Path());
    EXPECT_EQ(GetPreferenceString("player_name", "none"), "none");
    SetDocumentsDirectoryOverride(temp.Path());
    EXPECT_EQ(GetPreferenceString("player@name", "none"), "Ada");
    EXPECT_EQ(GetPreferenceInt("wide", -1), 5);
    EXPECT_EQ(GetPreferenceInt("real", -1), -1);
    EXPECT_FALSE(GetBoolPreference("StatsDone", true));
    // The override outlasts this test's objects, so it is cleared before their folders go.
    SetDocumentsDirectoryOverride("");
}
