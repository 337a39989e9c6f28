#include "Platform/Zeptoc/FileMove.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"

namespace zeptoc
{
namespace
{
[[noreturn]] void RaiseFile(const char* className, const std::string& message)
{
    RaiseException(ClassFromName(GetCorlibImage(), "System.IO", className), message.c_str());
}

std::string PathText(const String* path, const char* name)
{
    if (path == nullptr)
        RaiseException(GetCoreClasses().argumentNullException,
                       (std::string("Value cannot be null.\nParameter name: ") + name).c_str());
    if (path->GetLength() == 0)
        RaiseArgumentException("Empty path name is not legal.");
    const core::string utf8 = StringToUtf8(path);
    if (utf8.find('\0') != core::string::npos)
        RaiseArgumentException("Illegal characters in path.");
    return std::string(utf8.c_str(), utf8.size());
}

bool SyncPath(const std::string& path, int flags)
{
    // Without blocking: what was checked as a regular file may have been swapped for a named pipe.
    const int descriptor = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    const bool synced = fsync(descriptor) == 0;
    close(descriptor);
    return synced;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

void FileMove(const String* source, const String* destination, bool overwrite)
{
    const std::string from = PathText(source, "sourceFileName");
    const std::string to = PathText(destination, "destFileName");
    struct stat info;
    if (stat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        RaiseFile("FileNotFoundException", "Could not find file \"" + from + "\".");
    if (!overwrite && lstat(to.c_str(), &info) == 0)
        RaiseFile("IOException", "Cannot create \"" + to + "\": the file already exists.");
    // The data must be on the disk before the name points at it, or a crash could leave an
    // empty file under the old name.
    if (!SyncPath(from, O_RDONLY))
        RaiseFile("IOException", "Could not flush \"" + from + "\".");
    if (rename(from.c_str(), to.c_str()) != 0)
        RaiseFile("IOException", "Could not move \"" + from + "\" to \"" + to + "\".");
    // The rename itself is kept only once the folder is flushed.
    if (!SyncPath(FolderOf(to), O_RDONLY | O_DIRECTORY))
        RaiseFile("IOException", "Could not flush the folder of \"" + to + "\".");
}

void FileDelete(const String* path)
{
    const std::string name = PathText(path, "path");
    if (unlink(name.c_str()) != 0 && errno != ENOENT)
        RaiseFile("IOException", "Could not delete \"" + name + "\".");
}

void RegisterFileMoveMethods(Image* corlib)
{
    Class* file = ClassFromName(corlib, "System.IO", "File");
    RegisterMethod<&FileMove>(file, "Move");
    RegisterMethod<&FileDelete>(file, "Delete");
}
} // namespace zeptoc
