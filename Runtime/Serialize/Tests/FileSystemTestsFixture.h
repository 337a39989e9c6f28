/*
 * Gives each file-system test a new registry and a temporary folder, and undoes changes to state
 * shared by the whole process. SetUp creates the registry; the memory file system is acquired only
 * when a test first asks for it, and TearDown releases it before the registry goes. Files on disk
 * are written and read with standard streams, so the expected contents do not rely on the code
 * under test. Environment overrides nest by scope and unwind in reverse order.
 */
#pragma once
// Shared set-up of the file-system tests: a fresh registry and a temporary folder per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/MemoryFileSystem.h"
#include "Tests/Support/TempFolder.h"

class FileSystemFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Temp.Path().empty());
        CreateFileSystem();
    }

    void TearDown() override
    {
        if (m_Memory != nullptr)
            GetFileSystem()->ReleaseMemoryFileSystem();
        DestroyFileSystem();
        // The current directory is static, so destroying the registry does not reset it.
        FileSystem::SetCurrentDirectory("");
    }

    MemoryFileSystem* Memory()
    {
        // Acquired at most once per test, so the single release in TearDown balances it.
        if (m_Memory == nullptr)
            m_Memory = GetFileSystem()->AcquireMemoryFileSystem();
        return m_Memory;
    }

    std::string Temp(const std::string& relative) const { return m_Temp.Join(relative); }

    static void WriteLocal(const std::string& path, const std::string& contents)
    {
        std::ofstream out(path, std::ios::binary);
        out << contents;
    }

    static std::string ReadLocal(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempFolder m_Temp;
    MemoryFileSystem* m_Memory = nullptr;
};

// Sets (or, with null, removes) an environment variable for the lifetime of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : m_Name(name)
    {
        // Copied before the change, since setenv and unsetenv may invalidate the pointer from
        // getenv.
        const char* previous = getenv(name);
        m_HadValue = previous != nullptr;
        if (m_HadValue)
            m_Previous = previous;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_HadValue)
            setenv(m_Name.c_str(), m_Previous.c_str(), 1);
        else
            unsetenv(m_Name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_Name;
    std::string m_Previous;
    // Tells a variable that was unset from one that was set but empty.
    bool m_HadValue;
};
