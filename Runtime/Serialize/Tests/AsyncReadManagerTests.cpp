// The read thread over real files in a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace AsyncReadManagerTesting
{
namespace
{
// Byte i is (i * 31 + seed) mod 256, so with seed 1 a file starts 1, 32, 63. As 31 is odd, 256
// bytes in a row all differ, and then the pattern repeats. A test gets its expected bytes by
// calling this again with the size and seed the file was made with.
std::vector<uint8_t> FileBytes(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)(i * 31 + seed);
    return bytes;
}

// Replaces a file of the same name. The stream closes as it goes out of scope, so the bytes are in
// the file before a test queues its first read.
void WriteReadFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// Waits at most a few seconds before the (unbounded) WaitForRequest, so that a lost request fails
// the test instead of hanging it.
bool WaitBounded(AsyncReadManager& manager, AsyncReadRequest& request)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (request.IsInFlight() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (request.IsInFlight())
        return false;
    // Leaving the in-flight state is not enough by itself: true is returned only once
    // WaitForRequest has returned as well.
    manager.WaitForRequest(request);
    return true;
}

// Each test gets its own folder, file system and manager. The folder is a member, so it exists
// before SetUp and outlives TearDown, and the files stay in place for as long as a manager may
// read them.
class AsyncReadManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        m_Manager = std::make_unique<AsyncReadManager>();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the manager goes while the file system its thread reads through
        // still exists. A test may have reset the manager already, and then this does nothing.
        m_Manager.reset();
        DestroyFileSystem();
    }

    std::string MakeFile(const std::string& name, size_t size, uint8_t seed = 1)
    {
        const std::string path = m_Folder.Join(name);
        WriteReadFile(path, FileBytes(size, seed));
        return path;
    }
    // Gives the index of the slot that holds the path, or -1 when no slot does. Call it only after
    // the queued requests were waited for, as a request being served may change the slots.
    int32_t SlotOf(const std::string& path) const
    {
        for (int32_t i = 0; i < AsyncReadManager::kOpenFileCount; ++i)
        {
            if (m_Manager->GetOpenFilePath(i) == path.c_str())
                return i;
        }
        return -1;
    }

    TempFolder m_Folder;
    std::unique_ptr<AsyncReadManager> m_Manager;
};
} // namespace

TEST_F(AsyncReadManagerTest, WaitingForARequestThatIsNotQueuedReturnsAtOnce)
{
    AsyncReadRequest idle;
    EXPECT_EQ(kAsyncReadIdle, idle.GetStatus());
    // Returning at all is the check: nothing will ever serve this request, so a wait for it to
    // finish would hang.
    m_Manager->WaitForRequest(idle);

    AsyncReadRequest done;
    // The status is set by hand, without queueing, so no thread touches this request. The wait
    // must leave both the status and m_Waiting as they were.
    done.m_Status.store(kAsyncReadDone);
    m_Manager->WaitForRequest(done);
    EXPECT_EQ(kAsyncReadDone, done.GetStatus());
    EXPECT_FALSE(done.m_Waiting);
}

TEST_F(AsyncReadManagerTest, ServesRequestsInOrderWithOneOpenPerFile)
{
    const std::string path = MakeFile("blocks.bin", 4000);
    const std::vector<uint8_t> expected = FileBytes(4000, 1);
    const size_t kCount = 8;
    AsyncReadRequest requests[kCount];
    std::vector<std::vector<uint8_t>> buffers(kCount, std::vector<uint8_t>(500));
    for (size_t i = 0; i < kCount; ++i)
    {
        // Eight reads of 500 bytes cover the 4000 bytes exactly. Each has its own buffer, as all
        // of them can be in the queue at once.
        requests[i].SetRead(path.c_str(), buffers[i].data(), 500, i * 500);
        m_Manager->Request(requests[i]);
    }
    // In order: once the last is served every earlier one is.
    ASSERT_TRUE(WaitBounded(*m_Manager, requests[kCount - 1]));
    for (size_t i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(kAsyncReadDone, requests[i].GetStatus()) << i;
        ASSERT_TRUE(WaitBounded(*m_Manager, requests[i]));
        EXPECT_EQ(0, memcmp(buffers[i].data(), expected.data() + i * 500, 500)) << i;
    }
    // The file stays open between reads, so eight requests cost one open.
    EXPECT_EQ(1u, m_Manager->GetOpenCount());
}

TEST_F(AsyncReadManagerTest, CloseBetweenReadsIsServedInItsPlace)
{
    const std::string path = MakeFile("close.bin", 100);
    uint8_t first[10];
    uint8_t second[10];
    AsyncReadRequest readA;
    AsyncReadRequest close;
    AsyncReadRequest readB;
    readA.SetRead(path.c_str(), first, 10, 0);
    // A close needs only the path and the kind, so the fields are set directly instead of through
    // SetRead, which would also want a buffer.
    close.m_Path = path.c_str();
    close.m_Kind = kAsyncReadCloseFile;
    readB.SetRead(path.c_str(), second, 10, 50);
    m_Manager->Request(readA);
    m_Manager->Request(close);
    m_Manager->Request(readB);
    ASSERT_TRUE(WaitBounded(*m_Manager, readB));
    ASSERT_TRUE(WaitBounded(*m_Manager, readA));
    ASSERT_TRUE(WaitBounded(*m_Manager, close));
    EXPECT_EQ(kAsyncReadDone, readA.GetStatus());
    EXPECT_EQ(kAsyncReadDone, close.GetStatus());
    EXPECT_EQ(kAsyncReadDone, readB.GetStatus());
    // The close came between the reads, so the second read opened the file again.
    EXPECT_EQ(2u, m_Manager->GetOpenCount());
}

TEST_F(AsyncReadManagerTest, SixFilesKeepFiveOpenAndCloseTheLeastRecentlyUsed)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(MakeFile("file" + std::to_string(i) + ".bin", 64, (uint8_t)i));
    uint8_t buffer[8];
    // Waits for each read before returning, so the local request and the shared buffer are free
    // again, and the files are used in exactly the order of the calls.
    auto read = [&](const std::string& path)
    {
        AsyncReadRequest request;
        request.SetRead(path.c_str(), buffer, sizeof(buffer), 0);
        m_Manager->Request(request);
        EXPECT_TRUE(WaitBounded(*m_Manager, request));
        EXPECT_EQ(kAsyncReadDone, request.GetStatus());
    };
    for (int i = 0; i < 5; ++i)
        read(paths[i]);
    // File 0 is used again, so file 1 is now the least recently used.
    read(paths[0]);
    const int32_t slotOfFile1 = SlotOf(paths[1]);
    ASSERT_GE(slotOfFile1, 0);
    read(paths[5]);
    // Five opens for files 0 to 4 and one for file 5. Reading file 0 a second time found it still
    // open and added none.
    EXPECT_EQ(6u, m_Manager->GetOpenCount());
    EXPECT_EQ(-1, SlotOf(paths[1]));
    // File 5 took over the slot that file 1 had to give up; the loop below checks that the other
    // four were left alone.
    EXPECT_EQ(slotOfFile1, SlotOf(paths[5]));
    for (int i : {0, 2, 3, 4})
        EXPECT_GE(SlotOf(paths[i]), 0) << i;
}

TEST_F(AsyncReadManagerTest, RequestKindsAndFailures)
{
    const std::string path = MakeFile("short.bin", 1000);
    struct Case
    {
        const char* name;
        int32_t kind;
        std::string path;
        uint64_t offset;
        uint64_t size;
        int32_t status;
        const char* message;
    };
    // The order counts. The two closes run before any read, so nothing is open and they must still
    // end as done. The whole-file read comes last, to show that the thread goes on serving after
    // the failures.
    const Case cases[] = {
        {"closing a path that is not open", kAsyncReadCloseFile, m_Folder.Join("never.bin"), 0, 0,
         kAsyncReadDone, nullptr},
        {"closing every file", kAsyncReadCloseAllFiles, "", 0, 0, kAsyncReadDone, nullptr},
        {"a read that ends past the end of the file", kAsyncReadFile, path, 950, 100, kAsyncReadFailed,
         nullptr},
        {"a read that starts past the end of the file", kAsyncReadFile, path, 5000, 10, kAsyncReadFailed,
         nullptr},
        {"a file that does not exist", kAsyncReadFile, m_Folder.Join("missing.bin"), 0, 10, kAsyncReadFailed,
         "Could not open file "},
        {"an unknown kind", 7, path, 0, 10, kAsyncReadFailed, nullptr},
        {"a read of the whole file", kAsyncReadFile, path, 0, 1000, kAsyncReadDone, nullptr},
    };
    std::vector<uint8_t> buffer(1000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        AsyncReadRequest request;
        request.SetRead(c.path.c_str(), buffer.data(), c.size, c.offset);
        // Set after SetRead, so that the case's kind is the one that is queued.
        request.m_Kind = c.kind;
        m_Manager->Request(request);
        ASSERT_TRUE(WaitBounded(*m_Manager, request));
        EXPECT_EQ(c.status, request.GetStatus());
        // A null message means that the log is not looked at, not that it must be empty.
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(std::string(c.message) + c.path + " for read"));
        }
    }
}

TEST_F(AsyncReadManagerTest, ARequestQueuedTwiceIsRefused)
{
    const std::string path = MakeFile("twice.bin", 16);
    uint8_t buffer[16];
    AsyncReadRequest request;
    request.SetRead(path.c_str(), buffer, 16, 0);
    // Queued by hand so that the thread cannot have served it yet.
    request.m_Status.store(kAsyncReadQueued);
    LogCapture log;
    m_Manager->Request(request);
    EXPECT_TRUE(log.Contains("is already queued"));
    // The refused request never entered the queue, so nothing would change its status. Without
    // going back to idle the next Request would be refused in the same way.
    request.m_Status.store(kAsyncReadIdle);
    m_Manager->Request(request);
    ASSERT_TRUE(WaitBounded(*m_Manager, request));
    EXPECT_EQ(kAsyncReadDone, request.GetStatus());
}

TEST_F(AsyncReadManagerTest, IssuersOnSeveralThreadsEachGetTheirOwnBytes)
{
    const std::string path = MakeFile("shared.bin", 64 * 1024);
    const std::vector<uint8_t> expected = FileBytes(64 * 1024, 1);
    // The issuing threads only count what goes wrong; the counts are compared on the test's own
    // thread after the joins.
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> issuers;
    for (int t = 0; t < 4; ++t)
    {
        issuers.emplace_back(
            [&, t]
            {
                AsyncReadRequest request;
                std::vector<uint8_t> buffer(1024);
                for (int i = 0; i < 50; ++i)
                {
                    // The offset is one of 63 multiples of 1024. For t = 3 and i = 49 it is 199 %
                    // 63 = 10, so 10240. The highest is 62 * 1024 = 63488, whose read ends at
                    // 64512, inside the 65536 bytes. The request and buffer are used again only
                    // after WaitBounded returned true.
                    const uint64_t offset = (uint64_t)((t * 50 + i) % 63) * 1024;
                    request.SetRead(path.c_str(), buffer.data(), 1024, offset);
                    m_Manager->Request(request);
                    if (!WaitBounded(*m_Manager, request) || request.GetStatus() != kAsyncReadDone)
                    {
                        ++failures;
                        return;
                    }
                    if (memcmp(buffer.data(), expected.data() + offset, 1024) != 0)
                        ++mismatches;
                }
            });
    }
    // The threads hold references to locals of this test, so they must all have ended before it
    // returns.
    for (std::thread& issuer : issuers)
        issuer.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, mismatches.load());
}

TEST_F(AsyncReadManagerTest, StopsCleanly)
{
    const std::string path = MakeFile("stop.bin", 256);
    // Starting and stopping again and again, with and without work in between.
    for (int i = 0; i < 20; ++i)
    {
        // The new manager is built before the assignment destroys the old one, so for a moment two
        // of them are running.
        m_Manager = std::make_unique<AsyncReadManager>();
        if (i % 2 == 0)
        {
            uint8_t buffer[16];
            AsyncReadRequest request;
            request.SetRead(path.c_str(), buffer, 16, 0);
            m_Manager->Request(request);
            ASSERT_TRUE(WaitBounded(*m_Manager, request));
        }
    }
    // A request still queued when the manager goes away fails instead of being left queued.
    AsyncReadRequest late;
    uint8_t buffer[16];
    late.SetRead(path.c_str(), buffer, 16, 0);
    m_Manager->Request(late);
    // There is no wait between Request and this reset, so the read may or may not have been served
    // by now. That is why the check below accepts any status except queued. The request and its
    // buffer outlive the manager.
    m_Manager.reset();
    EXPECT_NE(kAsyncReadQueued, late.GetStatus());
}

TEST(AsyncReadManagerGlobal, CreateKeepsOneInstanceAndDestroyClearsIt)
{
    // The fixture above holds its managers itself, so the global one must still be unset when this
    // test starts.
    EXPECT_EQ(nullptr, GetAsyncReadManager());
    CreateAsyncReadManager();
    AsyncReadManager* first = GetAsyncReadManager();
    ASSERT_NE(nullptr, first);
    CreateAsyncReadManager();
    EXPECT_EQ(first, GetAsyncReadManager());
    DestroyAsyncReadManager();
    EXPECT_EQ(nullptr, GetAsyncReadManager());
    // Destroying with no instance left must do nothing; other fixtures rely on it when a test has
    // already destroyed the manager.
    DestroyAsyncReadManager();
}
} // namespace AsyncReadManagerTesting
