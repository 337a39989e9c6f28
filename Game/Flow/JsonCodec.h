#pragma once
// A small JSON reader and writer over plain managed values: objects read as Hashtable, arrays as
// ArrayList, strings as text, numbers as boxed doubles, true/false as boxed booleans, null as
// null. It keeps no state. The reader is lenient where the game's old data relied on it (commas
// are optional and may repeat; anything after the first value is ignored) and never throws on
// bad input: it reports failure and gives null.
#include <cstdint>

#include "Platform/Zeptoc/Collections.h"
#include "Platform/Zeptoc/SystemLibrary.h"

namespace Game
{
enum class JsonToken : int32_t
{
    None = 0,
    ObjectOpen = 1,
    ObjectClose = 2,
    ArrayOpen = 3,
    ArrayClose = 4,
    Colon = 5,
    Comma = 6,
    String = 7,
    Number = 8,
    True = 9,
    False = 10,
    Null = 11,
};

struct JsonCodec
{
    // Objects and arrays nested deeper than this fail to read and write; it also ends a cycle.
    static constexpr int32_t kMaxDepth = 512;

    using Text = zeptoc::Ref<zeptoc::String>;
    using Value = zeptoc::Ref<zeptoc::Object>;

    static Value Decode(const zeptoc::String* text);
    // success is false on any error; the value is then null, or the empty text for an unreadable
    // \u escape in a top-level string.
    static Value DecodeWithResult(const zeptoc::String* text, bool* success);
    // Null when the tree holds a value of another type, a NaN or infinity, or nests too deep.
    static Text Encode(zeptoc::Object* value);

    // The reader's steps over the text's UTF-16 characters; index is the read position.
    struct Input
    {
        const char16_t* chars;
        int32_t length;
    };
    static Value ReadValue(const Input& json, int32_t& index, bool& success, int32_t depth);
    static Value ReadObject(const Input& json, int32_t& index, bool& success, int32_t depth);
    static Value ReadArray(const Input& json, int32_t& index, bool& success, int32_t depth);
    static Text ReadString(const Input& json, int32_t& index, bool& success);
    static double ReadNumber(const Input& json, int32_t& index, bool& success);
    static JsonToken NextToken(const Input& json, int32_t& index);
    static JsonToken PeekToken(const Input& json, int32_t index);
    static void SkipWhitespace(const Input& json, int32_t& index);
    static int32_t LastIndexOfNumber(const Input& json, int32_t start);

    static bool WriteValue(zeptoc::Object* value, zeptoc::StringBuilder* builder, int32_t depth);
    static bool WriteObject(zeptoc::Hashtable* table, zeptoc::StringBuilder* builder, int32_t depth);
    static bool WriteArray(zeptoc::ArrayList* list, zeptoc::StringBuilder* builder, int32_t depth);
    static bool WriteString(std::u16string_view text, zeptoc::StringBuilder* builder);
    static bool WriteNumber(double number, zeptoc::StringBuilder* builder);
    // Whether the value's text reads as a number; *number gets its value.
    static bool IsNumeric(zeptoc::Object* value, double* number);
};
} // namespace Game
