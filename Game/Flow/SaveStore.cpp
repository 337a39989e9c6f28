/*
 * Keeps the game's saved values in memory as a table from string keys to boxed objects, loaded
 * from one text file at first use and written back whole by Save. SetTexts supplies the
 * separators, type tags and messages and must come before the first access, because Initialise
 * parses the file with them. ParseFile and BuildText mirror each other: a record is key, value and
 * type tag. Typed getters accept only an exact match of the stored class, and the forms with a
 * fallback also write that fallback into the table, so reading can change the store.
 */
#include "Game/Flow/SaveStore.h"

#include <cmath>
#include <string>

#include "Game/Core/ManagedText.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/FileMove.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/SystemLibrary.h"
#include "Platform/Zeptoc/Text.h"

namespace Game
{
using zeptoc::Object;
using zeptoc::Ref;
using zeptoc::String;

namespace
{
using Table = zeptoc::Dictionary<Ref<String>, Ref<Object>>;

// Held from the heap so that nothing managed is released after the runtime has stopped.
struct StoreState
{
    // Null until Initialise creates it, so each access path goes through Initialise first.
    Ref<Table> table;
    Ref<String> filePath;
    Ref<String> texts[SaveStore::kTextCount];
    // The keys whose entries an ...Or get found of another kind and replaced by its default, joined
    // for the load's one warning line.
    std::string replacedKeys;
    // Also tells whether replacedKeys needs a comma before the next key.
    int32_t replacedCount = 0;
    bool loaded = false;
    bool modified = false;
    // At -1 Save works normally. From 0 upwards it writes that many bytes and then fails on
    // purpose.
    int64_t faultAfterBytes = -1;
};

StoreState& State()
{
    static StoreState* state = new StoreState();
    return *state;
}

// Passes the length along, so a text with a zero byte in the middle is not cut there.
Ref<String> FromUtf8(const std::string& text)
{
    return zeptoc::NewStringFromUtf8(text.c_str(), text.size());
}

// A borrowed pointer: it is valid only while the text stays in the state, and null before SetTexts
// or Initialise has filled it.
const String* Txt(SaveStore::TextRole role)
{
    return State().texts[role].Get();
}

void LogSaveWarning(const std::string& line)
{
    VexelEngine::Debug::LogWarningObject(Ref<Object>(FromUtf8(line).Get()));
}

void LogError(const std::string& line)
{
    VexelEngine::Debug::LogErrorObject(Ref<Object>(FromUtf8(line).Get()));
}

// The class and T must describe the same type, since BoxValue receives only an address, and the
// getters later unbox by class alone.
template <class T> Ref<Object> Box(const zeptoc::Class* klass, T value)
{
    return zeptoc::BoxValue(klass, &value);
}

// The found flag separates a missing key from a key that holds null; the returned reference is
// null in both cases.
Ref<Object> Lookup(const String* key, bool* found)
{
    Ref<Object> value;
    *found = State().table->TryGetValue(Ref<String>(const_cast<String*>(key)), &value);
    return value;
}

// The setters and the fallback getters all store through here, which marks the store as modified.
// ParseFile writes to the table directly, so loading alone gives Save nothing to do.
void StoreValue(const String* key, Ref<Object> value)
{
    State().table->set_Item(Ref<String>(const_cast<String*>(key)), std::move(value));
    State().modified = true;
}

// The stored value when it is of the asked class, else null.
Object* StoredOfClass(const String* key, const zeptoc::Class* klass)
{
    SaveStore::Initialise();
    bool found = false;
    Ref<Object> value = Lookup(key, &found);
    // Compares the exact class and converts nothing: a value stored by SetInt and read by GetLong
    // counts as absent and yields 0. The pointer returned below lasts only until the entry is
    // replaced or removed, so callers unbox it at once.
    if (!found || value.Get() == nullptr || value->m_Class != klass)
        return nullptr;
    return value.Get(); // the table keeps it alive
}

// The stored value when it is of the asked class, else null; an entry of another kind is noted, for
// the caller stores its default over it.
Object* StoredOrReplaced(const String* key, const zeptoc::Class* klass)
{
    SaveStore::Initialise();
    bool found = false;
    Ref<Object> value = Lookup(key, &found);
    if (found && value.Get() != nullptr && value->m_Class == klass)
        return value.Get(); // the table keeps it alive
    // A stored null is treated like a missing key and is not reported as replaced, since no value
    // is lost.
    if (found && value.Get() != nullptr)
    {
        StoreState& state = State();
        if (state.replacedCount++ > 0)
            state.replacedKeys += ", ";
        state.replacedKeys += Utf8(key);
    }
    return nullptr;
}

// Bad UTF-8 reads as U+FFFD: a record holding one would load changed.
bool HasReplacement(const String* text)
{
    for (char16_t c : zeptoc::View(text))
    {
        if (c == u'\uFFFD')
            return true;
    }
    return false;
}
} // namespace

// Fills each role: one beyond count, or with a null entry, becomes an empty string. With count 3,
// roles 0 to 2 are taken and the rest are empty.
void SaveStore::SetTexts(const Text* texts, int32_t count)
{
    for (int32_t i = 0; i < kTextCount; ++i)
        State().texts[i] = i < count && texts[i] ? texts[i] : zeptoc::NewString(u"");
}

SaveStore::Text SaveStore::GetFormatText(TextRole role)
{
    return role >= 0 && role < kTextCount ? State().texts[role] : nullptr;
}

// Called at the start of nearly each public method; the first call loads the file and later ones
// return at once.
void SaveStore::Initialise()
{
    StoreState& state = State();
    if (state.loaded)
        return;
    // Set before the file is read, so an unreadable file is reported once and not again on each
    // access. The store then starts out empty.
    state.loaded = true;
    // Ordinal comparison keeps keys apart by their exact characters, whatever the player's
    // language or the letter case.
    state.table = Table::New(0, zeptoc::KeyComparison::kOrdinal);
    state.modified = false;
    // SetTexts may not have run; the null roles are filled so that Txt yields a real string from
    // here on.
    for (Ref<String>& text : state.texts)
    {
        if (!text)
            text = zeptoc::NewString(u"");
    }
    state.filePath = zeptoc::Concat(VexelEngine::Application::get_persistentDataPath().Get(), Txt(kFileName));
    if (!zeptoc::FileExists(state.filePath.Get()))
        return;
    Ref<String> text;
    try
    {
        text = zeptoc::FileReadAllText(state.filePath.Get());
    }
    catch (const zeptoc::ManagedException& failure)
    {
        LogError(Utf8(Txt(kLoadFailedPrefix)) + Utf8(state.filePath.Get()) + ": " +
                 Utf8(failure.Get()->GetMessage().Get()));
        return;
    }
    const int32_t dropped = ParseFile(text.Get());
    if (dropped > 0)
        LogSaveWarning(Utf8(Txt(kDroppedPrefix)) + std::to_string(dropped) + Utf8(Txt(kDroppedSuffix)));
}

// Fills the table from the file's text and returns how many records were dropped. One bad record
// costs only its own value, not the rest of the file.
int32_t SaveStore::ParseFile(const String* text)
{
    int32_t dropped = 0;
    Ref<zeptoc::TypedArray<Ref<String>>> records = zeptoc::Split(text, Txt(kLineSeparator));
    // A file cut inside the separator after its last record still holds that record whole.
    const std::u16string_view separator = zeptoc::View(Txt(kLineSeparator));
    // A separator of one character cannot be cut in the middle, so only longer ones need this
    // repair.
    if (records->GetLength() > 0 && separator.size() > 1)
    {
        Ref<String>& last = records->Data()[records->GetLength() - 1];
        const std::u16string_view piece = zeptoc::View(last.Get());
        // Tries the longest part first. With a separator "abc", a last piece that ends in "ab"
        // loses two characters and one that ends in "a" loses one. BuildText puts no separator
        // after the last record, so a whole file ends in a type tag, and no tag text may end with
        // the beginning of the separator.
        for (size_t part = separator.size() - 1; part > 0; --part)
        {
            if (piece.size() >= part && piece.substr(piece.size() - part) == separator.substr(0, part))
            {
                // The view in piece refers to the string that is replaced here, so it must not be
                // used afterwards; the break leaves the loop at once.
                last = zeptoc::NewString(piece.substr(0, piece.size() - part));
                break;
            }
        }
    }
    for (uint32_t r = 0; r < records->GetLength(); ++r)
    {
        const String* record = records->Data()[r].Get();
        // Empty pieces come from an empty file or a trailing separator: nothing was lost there.
        if (record->GetLength() == 0)
            continue;
        Ref<zeptoc::TypedArray<Ref<String>>> fields = zeptoc::Split(record, Txt(kFieldSeparator));
        const int32_t count = (int32_t)fields->GetLength();
        Value value;
        // A record cut short, with bad UTF-8, an unknown tag or a number that does not parse
        // would load as a wrong value: it is dropped and the game's default takes its place.
        if (count < 3 || HasReplacement(record) ||
            !ParseEntry(fields->Data()[2].Get(), fields->Data()[1].Get(), &value))
        {
            ++dropped;
            continue;
        }
        // The first three fields are still used; the surplus is only reported, and only in a debug
        // build.
        if (count > 3 && VexelEngine::Debug::get_isDebugBuild())
            LogSaveWarning(Utf8(Txt(kFieldCountPrefix)) + std::to_string(count) +
                           Utf8(Txt(kFieldCountSuffix)));
        // A later record of the same key replaces the earlier one.
        State().table->set_Item(UnescapeKey(fields->Data()[0].Get()), std::move(value));
    }
    return dropped;
}

// Chooses the value's type by its tag: string, int32, int64, bool or float. On false the output
// must not be used, and ParseFile counts the record as dropped.
bool SaveStore::ParseEntry(const String* tag, const String* text, Value* value)
{
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    if (zeptoc::StringEquals(tag, Txt(kStringTag)))
    {
        *value = Ref<Object>(const_cast<String*>(text));
        return true;
    }
    try
    {
        if (zeptoc::StringEquals(tag, Txt(kIntTag)))
        {
            *value = Box(core.int32, zeptoc::ParseInt32(text));
            return true;
        }
        if (zeptoc::StringEquals(tag, Txt(kLongTag)))
        {
            *value = Box(core.int64, zeptoc::ParseInt64(text));
            return true;
        }
        // Only the exact true text gives true. Any other text reads as false and is not counted as
        // a failure, unlike a number that does not parse.
        if (zeptoc::StringEquals(tag, Txt(kBoolTag)))
        {
            *value = Box(core.boolean, zeptoc::StringEquals(text, Txt(kTrueText)));
            return true;
        }
        if (zeptoc::StringEquals(tag, Txt(kFloatTag)))
        {
            const float parsed = zeptoc::ParseSingle(text);
            // A NaN or infinity would spread through every value computed from it.
            if (!std::isfinite(parsed))
                return false;
            *value = Box(core.single, parsed);
            return true;
        }
    }
    catch (const zeptoc::ManagedException&)
    {
        return false; // no number, or out of range
    }
    if (VexelEngine::Debug::get_isDebugBuild())
        LogError(Utf8(Txt(kUnknownKindPrefix)) + Utf8(tag));
    return false;
}

// A separator inside a key would split the record at the wrong place, so both separators are
// swapped for their escaped forms before writing, and UnescapeKey turns them back on loading.
SaveStore::Text SaveStore::EscapeKey(const String* key)
{
    Ref<String> escaped = zeptoc::Replace(key, Txt(kFieldSeparator), Txt(kEscapedField));
    return zeptoc::Replace(escaped.Get(), Txt(kLineSeparator), Txt(kEscapedLine));
}

SaveStore::Text SaveStore::UnescapeKey(const String* key)
{
    Ref<String> plain = zeptoc::Replace(key, Txt(kEscapedField), Txt(kFieldSeparator));
    return zeptoc::Replace(plain.Get(), Txt(kEscapedLine), Txt(kLineSeparator));
}

// Goes by exact class, and null is a kind of its own. BuildText uses the result for both the
// value's text and its tag, which keeps the two in agreement.
SaveKind SaveStore::KindOf(Object* value)
{
    if (value == nullptr)
        return SaveKind::None;
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    const zeptoc::Class* klass = value->m_Class;
    if (klass == core.string)
        return SaveKind::String;
    if (klass == core.int32)
        return SaveKind::Int;
    if (klass == core.int64)
        return SaveKind::Long;
    if (klass == core.single)
        return SaveKind::Float;
    if (klass == core.boolean)
        return SaveKind::Bool;
    return SaveKind::Other;
}

// The kind must be what KindOf gave for this same value, because the string and bool cases cast
// without checking. Bools use the stored true and false texts, the same true text ParseEntry
// compares with; numbers take the default format.
SaveStore::Text SaveStore::ValueText(Object* value, SaveKind kind)
{
    switch (kind)
    {
    case SaveKind::None:
        return zeptoc::NewString(u"");
    case SaveKind::String:
        return Ref<String>(static_cast<String*>(value));
    case SaveKind::Bool:
        return State().texts[zeptoc::Unbox<bool>(value) ? kTrueText : kFalseText];
    default:
        return zeptoc::FormatObject(value, std::u16string_view());
    }
}

SaveStore::Text SaveStore::TypeTagOf(SaveKind kind)
{
    switch (kind)
    {
    case SaveKind::String:
        return State().texts[kStringTag];
    case SaveKind::Int:
        return State().texts[kIntTag];
    case SaveKind::Long:
        return State().texts[kLongTag];
    case SaveKind::Bool:
        return State().texts[kBoolTag];
    case SaveKind::Float:
        return State().texts[kFloatTag];
    // Null values and classes outside the five known ones share this tag; the log line tells them
    // apart as "none" and "other".
    default:
        if (VexelEngine::Debug::get_isDebugBuild())
            LogError(Utf8(Txt(kUnknownKindPrefix)) + (kind == SaveKind::None ? "none" : "other"));
        return State().texts[kUnknownTag];
    }
}

// True also for a key whose value is null, although GetText returns null for it.
bool SaveStore::HasKey(const String* key)
{
    Initialise();
    bool found = false;
    Lookup(key, &found);
    return found;
}

// Takes an object of any class, but only the five kinds with a tag of their own can be written so
// that ParseEntry recreates them.
void SaveStore::SetValue(const String* key, Object* value)
{
    Initialise();
    StoreValue(key, Ref<Object>(value));
}

void SaveStore::SetInt(const String* key, int32_t value)
{
    Initialise();
    StoreValue(key, Box(zeptoc::GetCoreClasses().int32, value));
}

void SaveStore::SetLong(const String* key, int64_t value)
{
    Initialise();
    StoreValue(key, Box(zeptoc::GetCoreClasses().int64, value));
}

void SaveStore::SetFloat(const String* key, float value)
{
    Initialise();
    StoreValue(key, Box(zeptoc::GetCoreClasses().single, value));
}

void SaveStore::SetBool(const String* key, bool value)
{
    Initialise();
    StoreValue(key, Box(zeptoc::GetCoreClasses().boolean, value));
}

// Unlike the typed getters, this converts: a stored int32 of 42 comes back as "42" and a bool as
// its true or false text. Null means a missing key or a null value.
SaveStore::Text SaveStore::GetText(const String* key)
{
    Initialise();
    bool found = false;
    Ref<Object> value = Lookup(key, &found);
    if (!found || value.Get() == nullptr)
        return nullptr;
    return ValueText(value.Get(), KindOf(value.Get()));
}

// Since GetText converts, a number under this key is returned as text and left in place; the
// fallback is stored only for a missing key or a null value.
SaveStore::Text SaveStore::GetTextOr(const String* key, const String* fallback)
{
    Text text = GetText(key);
    if (text)
        return text;
    StoreValue(key, Ref<Object>(const_cast<String*>(fallback)));
    return Ref<String>(const_cast<String*>(fallback));
}

int32_t SaveStore::GetInt(const String* key)
{
    Object* value = StoredOfClass(key, zeptoc::GetCoreClasses().int32);
    return value != nullptr ? zeptoc::Unbox<int32_t>(value) : 0;
}

// On a missing key the fallback is stored as well as returned: after a call with 3, GetInt gives 3
// and the store is modified. A value of another class is overwritten, and its key is kept for
// TakeReplacedKeys.
int32_t SaveStore::GetIntOr(const String* key, int32_t fallback)
{
    Object* value = StoredOrReplaced(key, zeptoc::GetCoreClasses().int32);
    if (value != nullptr)
        return zeptoc::Unbox<int32_t>(value);
    SetInt(key, fallback);
    return fallback;
}

int64_t SaveStore::GetLong(const String* key)
{
    Object* value = StoredOfClass(key, zeptoc::GetCoreClasses().int64);
    return value != nullptr ? zeptoc::Unbox<int64_t>(value) : 0;
}

int64_t SaveStore::GetLongOr(const String* key, int64_t fallback)
{
    Object* value = StoredOrReplaced(key, zeptoc::GetCoreClasses().int64);
    if (value != nullptr)
        return zeptoc::Unbox<int64_t>(value);
    SetLong(key, fallback);
    return fallback;
}

float SaveStore::GetFloat(const String* key)
{
    Object* value = StoredOfClass(key, zeptoc::GetCoreClasses().single);
    return value != nullptr ? zeptoc::Unbox<float>(value) : 0.0f;
}

// A stored int32 does not satisfy this, even though it could be converted; it is noted as replaced
// and the fallback takes its place.
float SaveStore::GetFloatOr(const String* key, float fallback)
{
    Object* value = StoredOrReplaced(key, zeptoc::GetCoreClasses().single);
    if (value != nullptr)
        return zeptoc::Unbox<float>(value);
    SetFloat(key, fallback);
    return fallback;
}

bool SaveStore::GetBool(const String* key)
{
    Object* value = StoredOfClass(key, zeptoc::GetCoreClasses().boolean);
    return value != nullptr && zeptoc::Unbox<bool>(value);
}

bool SaveStore::GetBoolOr(const String* key, bool fallback)
{
    Object* value = StoredOrReplaced(key, zeptoc::GetCoreClasses().boolean);
    // Tests the object and not the bool inside it, so a stored false is returned as false and not
    // taken for a missing value.
    if (value != nullptr)
        return zeptoc::Unbox<bool>(value);
    SetBool(key, fallback);
    return fallback;
}

void SaveStore::DeleteKey(const String* key)
{
    Initialise();
    State().table->Remove(Ref<String>(const_cast<String*>(key)));
}

void SaveStore::Clear()
{
    Initialise();
    State().table->Clear();
}

SaveStore::Text SaveStore::BuildText()
{
    Initialise();
    Ref<zeptoc::StringBuilder> builder = zeptoc::StringBuilder::New(4096);
    State().table->ForEach(
        [&](const Ref<String>& key, const Ref<Object>& value)
        {
            // The separator goes in front of each record but the first, so the text never ends
            // with one.
            if (builder->get_Length() > 0)
                builder->Append(Txt(kLineSeparator));
            const SaveKind kind = KindOf(value.Get());
            builder->Append(EscapeKey(key.Get()).Get());
            builder->Append(Txt(kFieldSeparator));
            builder->Append(ValueText(value.Get(), kind).Get());
            builder->Append(Txt(kFieldSeparator));
            builder->Append(TypeTagOf(kind).Get());
        });
    return builder->ToStringImpl();
}

// Returns true when the file is up to date or nothing was modified. On false the table keeps its
// values and stays marked as modified, so a later call tries again.
bool SaveStore::Save()
{
    Initialise();
    StoreState& state = State();
    if (!state.modified)
        return true;
    Ref<String> text = BuildText();
    // The new text goes to a temporary file beside the old one, which is replaced only once the
    // new one is whole on the disk: a crash or a full disk mid-write keeps every saved value.
    Ref<String> temporary = zeptoc::Concat(state.filePath.Get(), zeptoc::NewString(u".tmp").Get());
    try
    {
        // The test path. With a fault at 10 and a text of 200 bytes, the temporary file gets the
        // first 10 bytes and the exception then skips the move, as an interrupted write would, so
        // the old file must survive.
        if (state.faultAfterBytes >= 0)
        {
            const std::string utf8 = Utf8(text.Get());
            const size_t cut =
                (size_t)state.faultAfterBytes < utf8.size() ? (size_t)state.faultAfterBytes : utf8.size();
            zeptoc::FileWriteAllText(temporary.Get(), FromUtf8(utf8.substr(0, cut)).Get());
            zeptoc::RaiseException("System.IO", "IOException", "write fault for testing");
        }
        zeptoc::FileWriteAllText(temporary.Get(), text.Get());
        zeptoc::FileMove(temporary.Get(), state.filePath.Get(), true);
    }
    catch (const zeptoc::ManagedException& failure)
    {
        LogError(Utf8(Txt(kSaveFailedPrefix)) + Utf8(state.filePath.Get()) + ": " +
                 Utf8(failure.Get()->GetMessage().Get()));
        // The original error has been logged already, so a failed delete is ignored. A leftover
        // temporary file does no harm, as the next write uses the same name.
        try
        {
            zeptoc::FileDelete(temporary.Get());
        }
        catch (const zeptoc::ManagedException&)
        {
        }
        return false;
    }
    return true;
}

// Hands over the notes once: a second call without new replacements returns 0 and an empty text.
// The pointer must not be null.
int32_t SaveStore::TakeReplacedKeys(std::string* keys)
{
    StoreState& state = State();
    const int32_t count = state.replacedCount;
    *keys = std::move(state.replacedKeys);
    // A moved-from string may hold anything, so it is emptied before new keys are appended.
    state.replacedKeys.clear();
    state.replacedCount = 0;
    return count;
}

SaveStore::Text SaveStore::GetFilePath()
{
    Initialise();
    return State().filePath;
}

// Does not load the store, so it is false before the first access.
bool SaveStore::IsModified()
{
    return State().modified;
}

void SaveStore::SetWriteFaultForTesting(int64_t bytes)
{
    State().faultAfterBytes = bytes;
}

// Releases the references while the runtime is still up. The file on disk stays, so the next
// access loads it again, and SetTexts has to be called first because the texts are gone too.
void SaveStore::ResetForTesting()
{
    StoreState& state = State();
    state.table = nullptr;
    state.filePath = nullptr;
    for (Ref<String>& text : state.texts)
        text = nullptr;
    state.loaded = false;
    state.modified = false;
    state.faultAfterBytes = -1;
    state.replacedKeys.clear();
    state.replacedCount = 0;
}

// Meant for a runtime that has ended: Detach drops the references without releasing them, where
// ResetForTesting would touch objects that no longer exist. The next access starts with a fresh
// load.
void SaveStore::ForgetStatics()
{
    StoreState& state = State();
    state.table.Detach();
    state.filePath.Detach();
    for (Ref<String>& text : state.texts)
        text.Detach();
    state.loaded = false;
    state.modified = false;
}
} // namespace Game
