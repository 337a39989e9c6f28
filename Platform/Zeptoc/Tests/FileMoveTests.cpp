/*
 * Moves and deletes real files through the managed file calls and checks both what is raised and
 * what is left on disk. Each test writes small files with native streams, makes the call in a
 * lambda handed to Raised, and compares the class name that comes back with the expected one. It
 * then looks at the folder natively again, so a call that reports the right result but damages a
 * file still fails.
 */
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "Platform/Zeptoc/FileMove.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace
{
using zeptoc::ManagedException;
using zeptoc::Ref;

class FileMoveTest : public ZeptocFixture
{
protected:
    Ref<zeptoc::String> PathOf(const char* name)
    {
        return zeptoc::NewStringFromUtf8(m_Folder.Join(name).c_str());
    }
    void Write(const char* name, const char* bytes)
    {
        std::ofstream(m_Folder.Join(name), std::ios::binary) << bytes;
    }
    std::string Read(const char* name)
    {
        // A file that cannot be opened also reads as an empty string, so absence is tested with
        // Exists.
        std::ifstream in(m_Folder.Join(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    bool Exists(const char* name)
    {
        // stat succeeds for a folder too: this tells only that the name is taken.
        struct stat info;
        return stat(m_Folder.Join(name).c_str(), &info) == 0;
    }
    // The class name of what the call raised; empty when it raised nothing.
    template <class F> std::string Raised(F&& call)
    {
        try
        {
            call();
        }
        catch (const ManagedException& raised)
        {
            const zeptoc::Class* klass = raised.Get()->GetClass();
            return std::string(klass->m_Namespace.c_str()) + "." + klass->m_Name.c_str();
        }
        return "";
    }
};

TEST_F(FileMoveTest, MoveWithOverwriteReplacesTheFileWhole)
{
    Write("new", "new bytes");
    Write("old", "old");
    EXPECT_EQ(Raised([&] { zeptoc::FileMove(PathOf("new").Get(), PathOf("old").Get(), true); }), "");
    EXPECT_EQ(Read("old"), "new bytes");
    EXPECT_FALSE(Exists("new"));
}

TEST_F(FileMoveTest, RefusalsLeaveBothFiles)
{
    Write("a", "a");
    Write("b", "b");
    EXPECT_EQ(Raised([&] { zeptoc::FileMove(PathOf("a").Get(), PathOf("b").Get(), false); }),
              "System.IO.IOException");
    EXPECT_EQ(Read("a"), "a");
    EXPECT_EQ(Read("b"), "b");
    // Overwriting is allowed here, so a target deleted before the source was looked up would be
    // lost.
    EXPECT_EQ(Raised([&] { zeptoc::FileMove(PathOf("none").Get(), PathOf("b").Get(), true); }),
              "System.IO.FileNotFoundException");
    EXPECT_EQ(Read("b"), "b");
    EXPECT_EQ(Raised([&] { zeptoc::FileMove(nullptr, PathOf("b").Get(), true); }),
              "System.ArgumentNullException");
    // Into a folder that does not exist: the source stays.
    EXPECT_EQ(Raised([&] { zeptoc::FileMove(PathOf("a").Get(), PathOf("no/such").Get(), true); }),
              "System.IO.IOException");
    EXPECT_EQ(Read("a"), "a");
}

TEST_F(FileMoveTest, DeleteOfAMissingFileIsNoError)
{
    Write("a", "a");
    EXPECT_EQ(Raised([&] { zeptoc::FileDelete(PathOf("a").Get()); }), "");
    EXPECT_FALSE(Exists("a"));
    // The same path again, now that the file is gone.
    EXPECT_EQ(Raised([&] { zeptoc::FileDelete(PathOf("a").Get()); }), "");
}
} // namespace
