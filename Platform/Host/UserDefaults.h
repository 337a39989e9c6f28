#pragma once
// The application kit's user defaults: typed values by key (integers, reals and texts keep their
// type), held in memory and kept in one file. Synchronize writes a temporary file beside it and
// renames it over the old one, so a failed or killed write leaves the previous file whole. A file
// cut short or damaged keeps every whole entry it still has; a file larger than
// kMaxPreferencesFileSize, or one that is not a regular file, is not read (defaults are used, with one
// log line). Safe from any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace host
{
// The same cap as the game service's file: preferences are a few short entries.
constexpr uint64_t kMaxPreferencesFileSize = 16u * 1024u * 1024u;

struct DefaultsValue
{
    enum Type
    {
        kInteger,
        kReal,
        kString,
    };
    Type type = kString;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
};

class UserDefaults
{
public:
    // Reads path when it exists; an empty path keeps everything in memory only.
    explicit UserDefaults(std::string path);

    void SetString(const std::string& key, const std::string& value);
    void SetInteger(const std::string& key, int64_t value);
    void SetReal(const std::string& key, double value);
    // False when the key holds nothing.
    bool Get(const std::string& key, DefaultsValue& value) const;

    // Writes the values when they changed since the last write; false (old file kept) when the
    // file cannot be written.
    bool Synchronize();

    std::string Path() const;
    // Writes unwritten values to the old file, then reads the new one.
    void Rebind(const std::string& path);
    // Entries of the last read that were damaged or cut short and so left out.
    int DamagedEntriesRead() const { return m_DamagedEntries; }

private:
    void Read();
    void Set(const std::string& key, DefaultsValue value);

    std::string m_Path;
    std::map<std::string, DefaultsValue> m_Values;
    bool m_Dirty = false;
    int m_DamagedEntries = 0;
    mutable std::mutex m_Mutex;
};

// The process's defaults, in "Preferences" of the documents folder as it is at the call; when that
// folder changes, they are rebound to the new file. The object lives for the whole process.
UserDefaults& StandardUserDefaults();
} // namespace host
