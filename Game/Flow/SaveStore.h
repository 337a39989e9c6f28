#pragma once
// The game's one persistent store: typed key/value entries kept in memory and written as one text
// file in the persistent data folder. The file is replaced whole through a temporary file, so a
// crash during a save leaves the previous file. A damaged file loads as far as its whole records
// go; the rest is dropped with one warning. Main thread only.
#include <cstdint>
#include <string>

#include "Platform/Zeptoc/Collections.h"
#include "Platform/Zeptoc/String.h"

namespace Game
{
enum class SaveKind : int32_t
{
    None = 0,
    String = 1,
    Int = 2,
    Long = 3,
    Float = 4,
    Bool = 5,
    Other = 6, // a value of a type the file cannot hold
};

struct SaveStore
{
    using Text = zeptoc::Ref<zeptoc::String>;
    using Value = zeptoc::Ref<zeptoc::Object>;

    // The texts of the file format, in the order of the text table's "saveFormat" list.
    enum TextRole : int32_t
    {
        kFileName,       // with its leading separator, appended to the persistent folder's path
        kLineSeparator,  // between records
        kFieldSeparator, // between the three fields of a record
        kEscapedField,   // the field separator inside a key
        kEscapedLine,    // the line separator inside a key
        kStringTag,
        kIntTag,
        kLongTag,
        kBoolTag,
        kFloatTag,
        kUnknownTag,
        kTrueText,
        kFalseText, // the same text as the float tag
        kUnknownKindPrefix,
        kFieldCountPrefix,
        kFieldCountSuffix,
        kDroppedPrefix, // the load warning around the number of records dropped
        kDroppedSuffix,
        kSaveFailedPrefix, // the save error before the file's path and the reason
        kLoadFailedPrefix, // the same for a file that exists but cannot be read
        kTextCount,
    };

    // The format's texts; the store reads them once, when it loads.
    static void SetTexts(const Text* texts, int32_t count);
    static Text GetFormatText(TextRole role);

    static void Initialise();
    static bool HasKey(const zeptoc::String* key);
    static void SetValue(const zeptoc::String* key, zeptoc::Object* value);
    static void SetInt(const zeptoc::String* key, int32_t value);
    static void SetLong(const zeptoc::String* key, int64_t value);
    static void SetFloat(const zeptoc::String* key, float value);
    static void SetBool(const zeptoc::String* key, bool value);
    // The stored value's text; null when absent or without a value.
    static Text GetText(const zeptoc::String* key);
    static Text GetTextOr(const zeptoc::String* key, const zeptoc::String* fallback);
    // The plain gets give 0 / false for an absent entry or one of another kind and add nothing; the
    // ...Or gets store the default in that case (the entry then has the asked kind), and note the key
    // of an entry they replaced.
    static int32_t GetInt(const zeptoc::String* key);
    static int32_t GetIntOr(const zeptoc::String* key, int32_t fallback);
    static int64_t GetLong(const zeptoc::String* key);
    static int64_t GetLongOr(const zeptoc::String* key, int64_t fallback);
    static float GetFloat(const zeptoc::String* key);
    static float GetFloatOr(const zeptoc::String* key, float fallback);
    static bool GetBool(const zeptoc::String* key);
    static bool GetBoolOr(const zeptoc::String* key, bool fallback);
    static void DeleteKey(const zeptoc::String* key);
    static void Clear();
    // Writes the table when anything was set since loading. Returns whether the file now holds it
    // (true also when nothing had to be written); a failure is logged and the old file stays.
    static bool Save();

    static Text BuildText();
    static Text ValueText(zeptoc::Object* value, SaveKind kind);
    static Text TypeTagOf(SaveKind kind);
    static SaveKind KindOf(zeptoc::Object* value);
    // Fills the table from the file's text; returns the number of records dropped as damaged.
    static int32_t ParseFile(const zeptoc::String* text);
    static Text EscapeKey(const zeptoc::String* key);
    static Text UnescapeKey(const zeptoc::String* key);
    // The typed value of a record; false for an unknown tag or a value that does not parse.
    static bool ParseEntry(const zeptoc::String* tag, const zeptoc::String* text, Value* value);

    // The keys of the entries of another kind that ...Or gets replaced since the last call, joined by
    // ", "; returns their number and forgets them.
    static int32_t TakeReplacedKeys(std::string* keys);

    static Text GetFilePath();
    static bool IsModified();

    // For tests: the next saves stop with a write error after this many bytes of the temporary file
    // (-1: no fault); and a fresh store, as at process start.
    static void SetWriteFaultForTesting(int64_t bytes);
    static void ResetForTesting();
    // Drops the references of a runtime that has shut down without releasing them; the next use
    // loads the file again.
    static void ForgetStatics();
};
} // namespace Game
