#pragma once
// System.String operations, number formatting and parsing, and composite formatting, in the
// invariant culture (the only culture here: "." decimals, "," groups, "NaN", "Infinity"; the
// formats write no groups).
//
// Default texts: int types in decimal; float in the general format with 7 significant digits;
// double as the shortest text that reads back to the same value; bool "True" / "False".
// Specifiers: G[n], F[n], D[n], X[n] / x[n], R; another raises FormatException.
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/String.h"

namespace zeptoc
{
struct Image;

// Number texts (ASCII). A bad specifier raises FormatException.
std::string FormatInteger(int64_t value, std::u16string_view format, int32_t bits);
std::string FormatUnsigned(uint64_t value, std::u16string_view format, int32_t bits);
std::string FormatFloatingPoint(double value, std::u16string_view format, bool single);

// The text of any value as String.Format gives it: null is "", strings themselves, boxed
// numbers and enumerations formatted with the specifier, other objects their ToString().
Ref<String> FormatObject(Object* value, std::u16string_view format);
// String.Format with the composite-format rules: "{index[,alignment][:format]}", "{{" and "}}"
// for braces. A malformed format or an index past the arguments raises FormatException.
Ref<String> FormatComposite(const String* format, Object* const* arguments, int32_t count);
// The same with C++ arguments, each boxed first.
template <class... A> Ref<String> Format(const String* format, const A&... arguments);

// Parsing: leading and trailing white space and a leading sign are allowed. No digits (or
// other characters) raise FormatException, a value out of range OverflowException, null
// ArgumentNullException.
int32_t ParseInt32(const String* text);
int64_t ParseInt64(const String* text);
uint32_t ParseUInt32(const String* text);
float ParseSingle(const String* text);
bool ParseBoolean(const String* text);
// The managed number styles of a floating-point parse (System.Globalization.NumberStyles).
enum : int32_t
{
    kNumberAllowLeadingWhite = 0x1,
    kNumberAllowTrailingWhite = 0x2,
    kNumberAllowLeadingSign = 0x4,
    kNumberAllowTrailingSign = 0x8,
    kNumberAllowParentheses = 0x10,
    kNumberAllowDecimalPoint = 0x20,
    kNumberAllowThousands = 0x40,
    kNumberAllowExponent = 0x80,
    kNumberAllowCurrencySymbol = 0x100,
    kNumberStyleFloat = 0xA7,
    kNumberStyleAny = 0x1FF,
};
// Double.Parse: white space, a leading sign, a decimal point and an exponent, no groups; the
// styles overloads allow what they name (kNumberStyleAny: groups, signs at either end,
// parentheses, the currency sign).
double ParseDouble(const String* text);
double ParseDouble(const String* text, int32_t styles);
// The TryParse forms: false instead of raising, value unchanged.
bool TryParseInt32(const String* text, int32_t* value);
bool TryParseDouble(const String* text, double* value);
bool TryParseDouble(const String* text, int32_t styles, double* value);

// String operations. Null arguments where the managed method refuses them raise
// ArgumentNullException; indices out of range ArgumentOutOfRangeException.
Ref<String> Concat(const String* a, const String* b);
Ref<String> Concat(std::initializer_list<const String*> parts);
int32_t CompareOrdinal(const String* a, const String* b);
// Culture-invariant comparison: letters compare by their case-folded form first, then a
// lower-case letter sorts before its upper-case form.
int32_t CompareInvariant(const String* a, const String* b, bool ignoreCase = false);
bool EqualsIgnoreCase(const String* a, const String* b);
Ref<String> Substring(const String* text, int32_t start, int32_t length = -1);
int32_t IndexOf(const String* text, char16_t c, int32_t start = 0);
int32_t IndexOf(const String* text, const String* value, int32_t start = 0);
int32_t LastIndexOf(const String* text, char16_t c);
bool StartsWith(const String* text, const String* value);
bool EndsWith(const String* text, const String* value);
bool Contains(const String* text, const String* value);
Ref<String> Replace(const String* text, const String* oldValue, const String* newValue);
Ref<String> Replace(const String* text, char16_t oldChar, char16_t newChar);
Ref<String> Trim(const String* text);
Ref<String> TrimStart(const String* text);
Ref<String> TrimEnd(const String* text);
Ref<String> ToUpperInvariant(const String* text);
Ref<String> ToLowerInvariant(const String* text);
char16_t ToUpperInvariant(char16_t c);
char16_t ToLowerInvariant(char16_t c);
bool IsWhiteSpace(char16_t c);
bool IsNullOrEmpty(const String* text);
// Split at any of the separators (white space when none); with removeEmpty, empty parts are
// dropped, else kept.
Ref<TypedArray<Ref<String>>> Split(const String* text, std::u16string_view separators, bool removeEmpty = false);
// Split at every occurrence of the separator text, left to right; a null or empty separator
// gives the whole text as one part.
Ref<TypedArray<Ref<String>>> Split(const String* text, const String* separator, bool removeEmpty = false);
Ref<String> Join(const String* separator, const TypedArray<Ref<String>>* parts);

// Boxed primitives and enumerations: their System.Object overrides (text, value equality, hash).
void RegisterValueOverrides(Image* corlib);
} // namespace zeptoc

#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/ClassBuilder.h"

namespace zeptoc
{
template <class... A> Ref<String> Format(const String* format, const A&... arguments)
{
    auto box = [](const auto& value) -> Ref<Object>
    {
        using D = std::remove_cvref_t<decltype(value)>;
        if constexpr (detail::IsRef<D>::value)
            return Ref<Object>(value.Get());
        else if constexpr (std::is_pointer_v<D>)
            return Ref<Object>(static_cast<Object*>(value));
        else
            return BoxValue(detail::ClassOfType<D>(), &value);
    };
    Ref<Object> boxed[sizeof...(A) > 0 ? sizeof...(A) : 1] = {box(arguments)...};
    Object* pointers[sizeof...(A) > 0 ? sizeof...(A) : 1] = {};
    for (size_t i = 0; i < sizeof...(A); ++i)
        pointers[i] = boxed[i].Get();
    return FormatComposite(format, pointers, (int32_t)sizeof...(A));
}
} // namespace zeptoc
