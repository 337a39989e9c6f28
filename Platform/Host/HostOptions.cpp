/*
 * Reads the host's options from the argument vector into a HostOptions, and prepares the folders
 * that the run writes to. Parsing only looks at text; the disk is touched by PrepareCaptureFolder
 * and PreparePersistentFolder, which share PrepareFolder. Failures come back as false with a
 * message in error, and no state is kept between calls.
 */
#include "Platform/Host/HostOptions.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The -window message in ParseHostOptions spells this number out, so the two change together.
constexpr long kMaxWindowSide = 16384;

// A whole decimal number, nothing before or after it: no blanks and no "+" (strtol takes both).
bool ParseWholeNumber(const char* text, long& value)
{
    if (text == nullptr)
        return false;
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (*digits < '0' || *digits > '9')
        return false;
    char* end = nullptr;
    // strtol leaves errno alone on success, so an old value would look like an overflow. The
    // result is stored only when the whole text was taken: "12a" and "-" leave value as it was.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0)
        return false;
    value = parsed;
    return true;
}

// The value after the last occurrence of the option: a later option overrides an earlier one, so
// defaults can be put first and the caller's choice after them.
const char* FindValue(int argc, char** argv, const char* name)
{
    const char* value = nullptr;
    // The bound keeps argv[i + 1] inside the vector; an option that is the last word has no value
    // and is not found. Names are compared without regard to case.
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (argv[i][0] == '-' && strcasecmp(argv[i] + 1, name) == 0)
            value = argv[++i];
    }
    return value;
}

bool HasSwitch(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i][0] == '-' && strcasecmp(argv[i] + 1, name) == 0)
            return true;
    }
    return false;
}

// Splits at the first 'x', so "1280x720" gives 1280 and 720, while "1280x720x2" fails on "720x2".
// The text must not be null, and the sizes are written only when both sides pass.
bool ParseWindowSize(const char* text, int& width, int& height)
{
    const char* cross = std::strchr(text, 'x');
    if (cross == nullptr)
        return false;
    const std::string left(text, cross - text);
    long w = 0, h = 0;
    if (!ParseWholeNumber(left.c_str(), w) || !ParseWholeNumber(cross + 1, h))
        return false;
    if (w < 1 || w > kMaxWindowSide || h < 1 || h > kMaxWindowSide)
        return false;
    width = (int)w;
    height = (int)h;
    return true;
}

// Makes each leading part in turn: "/a/b" gives an empty part, which is skipped, then "/a", then
// "/a/b". On false the caller builds its message from errno.
bool MakeFolders(const std::string& folder)
{
    std::string path;
    size_t start = 0;
    while (start <= folder.size())
    {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos)
            slash = folder.size();
        path = folder.substr(0, slash);
        // EEXIST also comes back for a plain file of that name, which is why PrepareFolder checks
        // the result with stat.
        if (!path.empty() && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        start = slash + 1;
    }
    return true;
}
} // namespace

// Starts from the defaults, so an option that is not given keeps its default. After a false return
// options is only partly filled.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error)
{
    options = HostOptions();
    options.batchmode = HasSwitch(argc, argv, "batchmode");
    // A run of no frames is allowed: it starts and stops the application.
    if (const char* frames = FindValue(argc, argv, "frames"))
    {
        if (!ParseWholeNumber(frames, options.frames) || options.frames < 0)
        {
            error = std::string("-frames needs a whole number of frames: '") + frames +
                    "' is not a whole number >= 0";
            return false;
        }
    }
    if (const char* every = FindValue(argc, argv, "capture-every"))
    {
        if (!ParseWholeNumber(every, options.captureEvery) || options.captureEvery < 1)
        {
            error = std::string("-capture-every needs a whole number of frames of at least 1: '") + every +
                    "' is not a whole number >= 1";
            return false;
        }
    }
    if (const char* window = FindValue(argc, argv, "window"))
    {
        if (!ParseWindowSize(window, options.windowWidth, options.windowHeight))
        {
            error = std::string("-window needs WxH with both sides from 1 to 16384, not '") + window + "'";
            return false;
        }
    }
    if (const char* input = FindValue(argc, argv, "input"))
        options.inputFile = input;
    if (const char* capture = FindValue(argc, argv, "capture"))
        options.captureFolder = capture;
    if (const char* data = FindValue(argc, argv, "data"))
        options.dataFolder = data;
    if (const char* persistent = FindValue(argc, argv, "persistent"))
        options.persistentFolder = persistent;
    return true;
}

namespace
{
// "what" names the folder in the messages ("capture", "persistent").
bool PrepareFolder(const std::string& folder, const char* what, std::string& error)
{
    if (folder.empty())
    {
        error = std::string("the ") + what + " folder is empty";
        return false;
    }
    if (!MakeFolders(folder))
    {
        error =
            std::string("cannot create the ") + what + " folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        error = std::string("the ") + what + " folder '" + folder + "' is not a folder";
        return false;
    }
    // Creating a file in a folder takes both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
    {
        error = std::string("the ") + what + " folder '" + folder + "' is not writable";
        return false;
    }
    return true;
}
} // namespace

bool PrepareCaptureFolder(const std::string& folder, std::string& error)
{
    return PrepareFolder(folder, "capture", error);
}

bool PreparePersistentFolder(std::string& folder, std::string& error)
{
    // With a working folder of "/work", "saves" becomes "/work/saves". An empty name is left
    // empty, so that PrepareFolder refuses it instead of the working folder being used.
    if (!folder.empty() && folder[0] != '/')
    {
        char working[PATH_MAX];
        if (getcwd(working, sizeof(working)) == nullptr)
        {
            error = "cannot resolve the persistent folder '" + folder + "': " + std::strerror(errno);
            return false;
        }
        folder = std::string(working) + "/" + folder;
    }
    return PrepareFolder(folder, "persistent", error);
}

std::string CaptureFilePath(const std::string& folder, long frame)
{
    char name[32];
    // Five digits are a minimum, not a limit: 42 gives frame_00042.png and 123456 gives
    // frame_123456.png. The longest 64-bit number takes 20 characters, so the name needs at most
    // 31 bytes with its terminator.
    std::snprintf(name, sizeof(name), "frame_%05ld.png", frame);
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
