/*
 * Keeps typed values in a map behind one mutex and moves them to and from a text file: a header
 * line, then one escaped line per key. The setters build a tagged value and pass it to Set, which
 * marks the map dirty; Synchronize writes the whole map and clears the mark once the write
 * succeeds. Rebind saves to the old path, then loads the new one through Read. Read takes no lock,
 * so it is called only from the constructor and from Rebind, which already holds the mutex.
 */
#include "Platform/Host/UserDefaults.h"

#include <cstdio>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Core/Utilities/RecordFileText.h"
#include "Runtime/Core/Utilities/RegularFile.h"

namespace host
{
namespace
{
constexpr const char* kHeader = "VexelPreferences 1";

// One line without its newline: "<type> <key>\t<value>".
bool ParseEntry(const std::string& line, std::string& key, DefaultsValue& value)
{
    if (line.size() < 3 || line[1] != ' ')
        return false;
    // The first tab ends the key, so a tab within a key has to be stored escaped. For "i volume",
    // a tab and "7", tab is 8, the key is the 6 characters from index 2 and the field is "7".
    const size_t tab = line.find('\t', 2);
    if (tab == std::string::npos || !UnescapeField(line.substr(2, tab - 2), key) || key.empty())
        return false;
    const std::string field = line.substr(tab + 1);
    // These letters must match kTypeLetters in Synchronize. An unknown letter makes the line a
    // damaged entry.
    switch (line[0])
    {
    case 'i':
        value.type = DefaultsValue::kInteger;
        return ParseWholeNumber(field, value.integer);
    case 'r':
        value.type = DefaultsValue::kReal;
        return ParseReal(field, value.real);
    case 's':
        value.type = DefaultsValue::kString;
        return UnescapeField(field, value.text);
    default:
        return false;
    }
}
} // namespace

UserDefaults::UserDefaults(std::string path) : m_Path(std::move(path))
{
    Read();
}

void UserDefaults::Read()
{
    // Clearing first keeps the values of an earlier path out of the new file's set, also when one
    // of the returns below ends the read.
    m_Values.clear();
    m_DamagedEntries = 0;
    if (m_Path.empty())
        return;
    std::string bytes;
    int failure = 0;
    switch (ReadRegularFile(m_Path.c_str(), kMaxPreferencesFileSize, bytes, failure))
    {
    case ReadFileResult::kRead:
        break;
    case ReadFileResult::kMissing:
        return;
    case ReadFileResult::kTooLarge:
        WarningString(
            FormatString("Preferences file %s is larger than %llu bytes: it is not read, defaults are used",
                         m_Path.c_str(), (unsigned long long)kMaxPreferencesFileSize)
                .c_str());
        return;
    case ReadFileResult::kFailed:
        WarningString(FormatString("Preferences file %s cannot be read (%s): defaults are used",
                                   m_Path.c_str(), FileFailureText(failure).c_str())
                          .c_str());
        return;
    }

    size_t start = 0;
    bool first = true;
    while (start < bytes.size())
    {
        const size_t end = bytes.find('\n', start);
        // A last line without its newline was cut short.
        if (end == std::string::npos)
        {
            ++m_DamagedEntries;
            break;
        }
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        // Only the first line can be the header. Any other first line is parsed as an entry, so a
        // file without a header keeps its first value, while a header with other text counts as
        // one damaged entry.
        if (first && line == kHeader)
        {
            first = false;
            continue;
        }
        first = false;
        // Declared anew for each line, because a failed parse can leave them partly filled. When a
        // key occurs twice, the later line wins.
        std::string key;
        DefaultsValue value;
        if (ParseEntry(line, key, value))
            m_Values[key] = std::move(value);
        else
            ++m_DamagedEntries;
    }
    if (m_DamagedEntries > 0)
        WarningString(
            FormatString("Preferences file %s is damaged: %d entries left out, defaults used for them",
                         m_Path.c_str(), m_DamagedEntries)
                .c_str());
}

void UserDefaults::Set(const std::string& key, DefaultsValue value)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Replaces the type along with the value, and marks the map dirty even when the value is the
    // same.
    m_Values[key] = std::move(value);
    m_Dirty = true;
}

void UserDefaults::SetString(const std::string& key, const std::string& value)
{
    DefaultsValue stored;
    stored.type = DefaultsValue::kString;
    stored.text = value;
    Set(key, std::move(stored));
}

void UserDefaults::SetInteger(const std::string& key, int64_t value)
{
    DefaultsValue stored;
    stored.type = DefaultsValue::kInteger;
    stored.integer = value;
    Set(key, std::move(stored));
}

void UserDefaults::SetReal(const std::string& key, double value)
{
    DefaultsValue stored;
    stored.type = DefaultsValue::kReal;
    stored.real = value;
    Set(key, std::move(stored));
}

bool UserDefaults::Get(const std::string& key, DefaultsValue& value) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Values.find(key);
    if (found == m_Values.end())
        return false;
    // Copied out under the lock; a missing key leaves the caller's value untouched.
    value = found->second;
    return true;
}

bool UserDefaults::Synchronize()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Dirty || m_Path.empty())
        return true;
    std::string bytes = std::string(kHeader) + "\n";
    for (const auto& [key, value] : m_Values)
    {
        // Indexed by DefaultsValue::Type, so the letters must stay in the order of that enum.
        static const char kTypeLetters[] = {'i', 'r', 's'};
        bytes += kTypeLetters[value.type];
        bytes += ' ';
        AppendEscapedField(bytes, key);
        bytes += '\t';
        switch (value.type)
        {
        case DefaultsValue::kInteger:
            bytes += FormatWholeNumber(value.integer);
            break;
        case DefaultsValue::kReal:
            bytes += FormatExactReal(value.real);
            break;
        case DefaultsValue::kString:
            AppendEscapedField(bytes, value.text);
            break;
        }
        bytes += '\n';
    }
    // The folder has to exist first, since the temporary file is made beside the target.
    const core::string folder = RemoveLastPathComponent(m_Path);
    if (!folder.empty())
        CreateDirectoryRecursive(std::string_view(folder.c_str(), folder.size()));
    int failure = 0;
    if (!ReplaceFileContents(m_Path, bytes, failure))
    {
        ErrorString(FormatString("Preferences could not be written to %s (%s)", m_Path.c_str(),
                                 FileFailureText(failure).c_str())
                        .c_str());
        // m_Dirty stays set here, so the next call tries the write again.
        return false;
    }
    m_Dirty = false;
    return true;
}

void UserDefaults::Rebind(const std::string& path)
{
    if (path == Path())
        return;
    // Must come before the lock: Synchronize takes the same mutex, which is not recursive.
    Synchronize();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Path = path;
    m_Dirty = false;
    Read();
}

std::string UserDefaults::Path() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Path;
}

UserDefaults& StandardUserDefaults()
{
    // Never destroyed: its values may still be written by the last shutdown, after static destruction.
    static UserDefaults& defaults = *new UserDefaults(std::string());
    // Looked up at each call to follow a changed folder; with an unchanged path Rebind returns at
    // once. Without a documents folder the path is empty and the values live in memory only.
    const core::string documents = GetDocumentsDirectoryString();
    defaults.Rebind(documents.empty() ? std::string()
                                      : std::string(JoinPath(documents, "Preferences").c_str()));
    return defaults;
}
} // namespace host
