/*
 * mkdtemp makes the directory under a unique name; if that fails the path stays empty and the
 * destructor removes nothing.
 */
#include "Tests/Support/TempFolder.h"

#include <cstdlib>
#include <filesystem>

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vexel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        m_Path = pattern;
}

TempFolder::~TempFolder()
{
    if (!m_Path.empty())
    {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
}
