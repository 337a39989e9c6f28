/*
 * Turns numbers and objects into text and text back into numbers, and supplies the managed string
 * operations, with one fixed culture. Formatting runs from FormatComposite through FormatObject,
 * which reads the boxed value by its type, to FormatInteger, FormatUnsigned or
 * FormatFloatingPoint, which parse the specifier themselves. Parsing keeps malformed text apart
 * from numbers out of range, as the two raise different exceptions. Strings are read through views
 * into their characters, so their owner must outlive the view, and no state is kept between calls.
 * RegisterValueOverrides ties the same formatting to the ToString of boxed values.
 */
#include "Platform/Zeptoc/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Reflection.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
const char* kBadFormat = "Input string was not in a correct format.";

// Never returns, which lets a function with a result end on this call without a return statement.
[[noreturn]] void RaiseFormat(const char* message = kBadFormat)
{
    RaiseException(GetCoreClasses().formatException, message);
}

[[noreturn]] void RaiseBadSpecifier()
{
    RaiseFormat("Format specifier was invalid.");
}

// An absent precision and zero have to stay apart: "F" means two decimals, "F0" none.
struct Specifier
{
    char letter; // 0 for none
    int32_t precision; // -1 for none
};

// Accepts one letter and at most two digits, so a given precision lies between 0 and 99. The
// letter isn't matched to a type here; each Format method rejects those it doesn't take. An empty
// format gives letter 0, which selects the default text. "D5" gives {'D', 5}, while "D100" has
// four characters and raises.
Specifier ParseSpecifier(std::u16string_view format)
{
    Specifier spec{0, -1};
    if (format.empty())
        return spec;
    const char16_t letter = format[0];
    if (!((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z')))
        RaiseBadSpecifier();
    spec.letter = (char)letter;
    if (format.size() > 1)
    {
        // This limit also bounds the buffers that are later sized from the precision.
        if (format.size() > 3)
            RaiseBadSpecifier();
        int32_t precision = 0;
        for (size_t i = 1; i < format.size(); ++i)
        {
            if (format[i] < u'0' || format[i] > u'9')
                RaiseBadSpecifier();
            precision = precision * 10 + (format[i] - u'0');
        }
        spec.precision = precision;
    }
    return spec;
}

// Never shortens: a text already at the minimum comes back as it is, and a minimum of -1, the mark
// for no precision, pads nothing. Callers add a sign afterwards, so it isn't counted.
std::string PadDigits(std::string digits, int32_t minimum)
{
    if ((int32_t)digits.size() < minimum)
        digits.insert(0, (size_t)(minimum - (int32_t)digits.size()), '0');
    return digits;
}

// Decimal digits and exponent of value (not zero, finite): value = 0.d1d2... * 10^(exponent+1),
// i.e. exponent is the scientific exponent. precision 0 asks for the shortest round trip.
// Room for "-d." and the digits of a scientific text, its exponent ("e+308") and a spare.
constexpr size_t kScientificExtra = 16;
// The largest double has 309 whole digits.
constexpr size_t kFixedExtra = 320;

// Lets std::to_chars round and write the scientific form, then takes that text apart. 100 with
// precision 7 is written 1.000000e+02: the exponent reads as 2 and the digits 1000000 shrink to 1.
// The caller passes the absolute value and adds the sign itself.
void Digits(double value, bool single, int32_t precision, std::string& digits, int32_t& exponent)
{
    // The shortest round trip has at most 17 digits; a precision asks for that many.
    std::string buffer((size_t)(precision > 17 ? precision : 17) + kScientificExtra, '\0');
    char* first = buffer.data();
    char* last = first + buffer.size();
    std::to_chars_result end;
    // The float overload matters for the shortest form: 0.1f is 0.1 as a float, but widened to a
    // double it takes 0.10000000149011612. With a precision the widened value gives the same
    // digits. to_chars counts the digits after the point, hence precision - 1.
    if (precision <= 0)
        end = single ? std::to_chars(first, last, (float)value, std::chars_format::scientific)
                     : std::to_chars(first, last, value, std::chars_format::scientific);
    else
        end = std::to_chars(first, last, value, std::chars_format::scientific, precision - 1);
    const char* e = end.ec == std::errc() ? std::find(first, end.ptr, 'e') : end.ptr;
    if (e == end.ptr)
    {
        // Sized for every precision the specifier allows; not reached.
        digits = "0";
        exponent = 0;
        return;
    }
    // atoi takes the sign along, so "+08" reads as 8 and "-05" as -5.
    exponent = atoi(std::string(e + 1, (const char*)end.ptr).c_str());
    digits.clear();
    for (const char* at = first; at < e; ++at)
    {
        if (*at >= '0' && *at <= '9')
            digits += *at;
    }
    // Trailing zeros carry no value here, as General puts back those it needs from the exponent.
    // One digit stays, because General reads digits[0].
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

// The general format: fixed when -5 < exponent < threshold, else d.dddE+XX.
std::string General(double value, bool single, int32_t precision, int32_t threshold, char e)
{
    // Digits requires a value other than zero. Negative zero compares equal to 0.0 too, so it also
    // prints as "0" without a sign.
    if (value == 0.0)
        return "0";
    std::string digits;
    int32_t exponent = 0;
    Digits(std::fabs(value), single, precision, digits, exponent);
    std::string text = value < 0 ? "-" : "";
    // Plain notation, with the point placed by the exponent. 0.0001 has digits 1 and exponent -4:
    // "0.", three zeros, then 1. 100 has digits 1 and exponent 2, so it needs three whole digits:
    // 1 and two zeros. 2.5 has digits 25 and exponent 0, so the point goes after the first digit.
    if (exponent > -5 && exponent < threshold)
    {
        if (exponent < 0)
        {
            text += "0.";
            text.append((size_t)(-exponent - 1), '0');
            text += digits;
        }
        else
        {
            const size_t whole = (size_t)exponent + 1;
            if (digits.size() <= whole)
            {
                text += digits;
                text.append(whole - digits.size(), '0');
            }
            else
            {
                text.append(digits, 0, whole);
                text += '.';
                text.append(digits, whole, std::string::npos);
            }
        }
        return text;
    }
    // Scientific notation: a single digit gets no point, and the exponent has a sign and at least
    // two digits, as in 1E+15 or 1E-05.
    text += digits[0];
    if (digits.size() > 1)
    {
        text += '.';
        text.append(digits, 1, std::string::npos);
    }
    text += e;
    text += exponent < 0 ? '-' : '+';
    text += PadDigits(std::to_string(exponent < 0 ? -exponent : exponent), 2);
    return text;
}

// Keeps trailing zeros, unlike General: 2.5 with two decimals is 2.50. kFixedExtra covers the
// sign, the whole digits and the point, so the buffer grows just with the decimals.
std::string Fixed(double value, bool single, int32_t decimals)
{
    std::string buffer((size_t)decimals + kFixedExtra, '\0');
    char* first = buffer.data();
    char* last = first + buffer.size();
    std::to_chars_result end =
        single ? std::to_chars(first, last, (float)value, std::chars_format::fixed, decimals)
               : std::to_chars(first, last, value, std::chars_format::fixed, decimals);
    std::string text(first, end.ec == std::errc() ? end.ptr : first);
    // A negative value that rounds to zero prints without its sign.
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

// Reads a sign and digits between optional white space. False means malformed text; overflow means
// well-formed digits out of range, and magnitude then isn't the number written. The two limits
// differ because a signed type reaches one further below zero than above.
bool ParseDecimal(std::u16string_view text, bool negativeAllowed, uint64_t limitPositive, uint64_t limitNegative,
                  bool& negative, uint64_t& magnitude, bool& overflow)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && IsWhiteSpace(text[end - 1]))
        --end;
    negative = false;
    overflow = false;
    if (begin < end && (text[begin] == u'-' || text[begin] == u'+'))
    {
        negative = text[begin] == u'-';
        ++begin;
    }
    if (begin == end)
        return false;
    magnitude = 0;
    const uint64_t limit = negative ? limitNegative : limitPositive;
    for (size_t i = begin; i < end; ++i)
    {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        const uint64_t digit = (uint64_t)(text[i] - u'0');
        // Asks before multiplying whether magnitude * 10 + digit would pass the limit. With limit
        // 2147483647 and magnitude 214748364, digit 7 allows up to 214748364 and fits, while digit
        // 8 allows up to 214748363 and overflows. The scan goes on after an overflow, so a stray
        // letter further on still makes the text malformed.
        if (magnitude > (limit - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    // For an unsigned type "-0" is accepted as zero, while "-1" is out of range.
    if (negative && !negativeAllowed && magnitude != 0)
        overflow = true;
    return true;
}

template <class T> T ParseInteger(const String* text, const char* typeName)
{
    if (text == nullptr)
        RaiseException(GetCoreClasses().argumentNullException, "Value cannot be null.\nParameter name: s");
    bool negative = false, overflow = false;
    uint64_t magnitude = 0;
    const uint64_t maxPositive = (uint64_t)std::numeric_limits<T>::max();
    // For int32_t this is 2147483648, the magnitude of the lowest value.
    const uint64_t maxNegative = std::is_signed_v<T> ? maxPositive + 1 : 0;
    if (!ParseDecimal(View(text), std::is_signed_v<T>, maxPositive, maxNegative, negative, magnitude, overflow))
        RaiseFormat();
    if (overflow)
        RaiseOverflowException(FormatString("Value was either too large or too small for %s.", typeName).c_str());
    // Negating in uint64_t and narrowing afterwards reaches the lowest value without signed
    // overflow: magnitude 2147483648 becomes 0xFFFFFFFF80000000, whose low 32 bits are INT32_MIN.
    if constexpr (std::is_signed_v<T>)
        return negative ? (T)(0 - magnitude) : (T)magnitude;
    else
        return (T)magnitude;
}

// Validates the invariant number grammar that the styles allow and converts; false for a
// malformed text. Group separators (",") may follow any integral digit, as the managed parser
// allows them.
bool ParseFloating(std::u16string_view view, int32_t styles, double& value)
{
    // The text is peeled from the outside in: white space, parentheses, currency symbol, sign,
    // then the symbol once more. What is left must be a special word or a number from end to end.
    // A number too large for a double comes out as infinity, which ParseDouble turns into an
    // exception.
    auto allows = [styles](int32_t style) { return (styles & style) != 0; };
    size_t begin = 0, end = view.size();
    if (allows(kNumberAllowLeadingWhite))
    {
        while (begin < end && IsWhiteSpace(view[begin]))
            ++begin;
    }
    if (allows(kNumberAllowTrailingWhite))
    {
        while (end > begin && IsWhiteSpace(view[end - 1]))
            --end;
    }
    std::u16string_view text = view.substr(begin, end - begin);
    bool negative = false;
    // Set once a sign has been found in some form, so that a second one isn't taken: in "(-1)" and
    // "--1" the extra minus stays in the text and fails at the digits.
    bool signed_ = false;
    if (allows(kNumberAllowParentheses) && text.size() >= 2 && text.front() == u'(' && text.back() == u')')
    {
        negative = signed_ = true;
        text = text.substr(1, text.size() - 2);
    }
    // Called before and after the sign is removed, so the symbol may stand on either side of it.
    auto skipCurrency = [&]
    {
        if (allows(kNumberAllowCurrencySymbol) && !text.empty() && text.front() == u'\u00A4')
            text.remove_prefix(1);
        if (allows(kNumberAllowCurrencySymbol) && !text.empty() && text.back() == u'\u00A4')
            text.remove_suffix(1);
    };
    skipCurrency();
    if (!signed_ && allows(kNumberAllowLeadingSign) && !text.empty() &&
        (text.front() == u'-' || text.front() == u'+'))
    {
        negative = text.front() == u'-';
        signed_ = true;
        text.remove_prefix(1);
    }
    if (!signed_ && allows(kNumberAllowTrailingSign) && !text.empty() &&
        (text.back() == u'-' || text.back() == u'+'))
    {
        negative = text.back() == u'-';
        signed_ = true;
        text.remove_suffix(1);
    }
    skipCurrency();
    if (text == u"Infinity")
    {
        value = negative ? -INFINITY : INFINITY;
        return true;
    }
    // The words are matched in this exact case, and NaN takes no sign.
    if (text == u"NaN" && !signed_)
    {
        value = NAN;
        return true;
    }
    // The digits, point and exponent that remain, for the C library's conversion.
    std::string ascii = negative ? "-" : "";
    size_t i = 0;
    // digits counts both sides of the point, so ".5" and "5." pass and a lone "." doesn't.
    // integral records a whole digit, which a comma needs somewhere before it.
    int32_t digits = 0;
    bool integral = false;
    for (; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        if (c >= u'0' && c <= u'9')
        {
            ascii += (char)c;
            ++digits;
            integral = true;
        }
        else if (c == u',' && integral && allows(kNumberAllowThousands))
            continue;
        else
            break;
    }
    if (i < text.size() && text[i] == u'.' && allows(kNumberAllowDecimalPoint))
    {
        ascii += '.';
        for (++i; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits)
            ascii += (char)text[i];
    }
    if (digits == 0)
        return false;
    // Once the e is taken, a digit must follow it and its optional sign, so "1e" and "1e+" are
    // malformed.
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E') && allows(kNumberAllowExponent))
    {
        ascii += 'e';
        ++i;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
            ascii += (char)text[i++];
        if (i >= text.size() || text[i] < u'0' || text[i] > u'9')
            return false;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            ascii += (char)text[i];
    }
    // Leftover characters make the text malformed: the second point of "1.2.3", or a comma that
    // the styles don't allow.
    if (i != text.size())
        return false;
    value = strtod(ascii.c_str(), nullptr);
    return true;
}

// The common form in which CompareInvariant compares. One unit maps to one unit, so positions in
// the two strings stay aligned.
int32_t Fold(char16_t c)
{
    return (int32_t)ToLowerInvariant(c);
}

Ref<String> FromAscii(const std::string& text)
{
    return NewStringFromUtf8(text.c_str(), text.size());
}

// name is the managed parameter name that the message shows, which may differ from the C++ one:
// "startIndex" for start.
void RaiseArgumentNull(const char* name)
{
    RaiseException(GetCoreClasses().argumentNullException,
                   FormatString("Value cannot be null.\nParameter name: %s", name).c_str());
}

void RaiseOutOfRange(const char* name)
{
    RaiseException(GetCoreClasses().argumentOutOfRangeException,
                   FormatString("Specified argument was out of the range of valid values.\nParameter name: %s", name)
                       .c_str());
}
} // namespace

namespace
{
// An integer's magnitude in the general format: its digits while they fit the precision, else
// d.ddE+XX rounded half away from zero to precision digits. Integer arithmetic only.
std::string GeneralInteger(bool negative, uint64_t magnitude, int32_t precision, char e)
{
    // Rounding works on the decimal text, since a double would lose digits of large 64-bit values.
    // 12355 with precision 3 keeps 123, sees a 5 next, rounds to 124 and prints 1.24E+04.
    std::string digits = std::to_string(magnitude);
    const std::string sign = negative ? "-" : "";
    if (precision <= 0 || (int32_t)digits.size() <= precision)
        return sign + digits;
    int32_t exponent = (int32_t)digits.size() - 1;
    // The first dropped digit decides alone: 5 or more is at least half, whatever follows it.
    const bool roundUp = digits[(size_t)precision] >= '5';
    digits.resize((size_t)precision);
    if (roundUp)
    {
        // Carries through trailing nines. 99999 at precision 3 becomes 000 with the carry left
        // over, so a 1 goes in front, one zero drops off the end to keep three digits, and the
        // exponent rises from 4 to 5.
        size_t at = digits.size();
        while (at > 0 && digits[at - 1] == '9')
            digits[--at] = '0';
        if (at == 0)
        {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
        else
            ++digits[at - 1];
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text = sign + digits[0];
    if (digits.size() > 1)
        text += "." + digits.substr(1);
    // The plus is fixed because a whole number's exponent is never negative.
    return text + e + '+' + PadDigits(std::to_string(exponent), 2);
}

// An integer in the fixed format: its digits and then zero decimals, never through floating point.
std::string FixedInteger(bool negative, uint64_t magnitude, int32_t decimals)
{
    std::string text = (negative ? "-" : "") + std::to_string(magnitude);
    if (decimals > 0)
        text += "." + std::string((size_t)decimals, '0');
    return text;
}
} // namespace

// Splits the value into sign and magnitude so that the helpers work on digits alone. bits is the
// width of the source type and matters for hex.
std::string FormatInteger(int64_t value, std::u16string_view format, int32_t bits)
{
    const Specifier spec = ParseSpecifier(format);
    const bool negative = value < 0;
    // Negating as unsigned gives 2^63 for INT64_MIN, which a signed negation could not represent.
    const uint64_t magnitude = negative ? 0 - (uint64_t)value : (uint64_t)value;
    switch (spec.letter)
    {
    case 0:
        return std::to_string(value);
    case 'G':
    case 'g':
        return GeneralInteger(negative, magnitude, spec.precision, spec.letter == 'g' ? 'e' : 'E');
    case 'D':
    case 'd':
    {
        std::string digits = PadDigits(std::to_string(magnitude), spec.precision);
        return negative ? "-" + digits : digits;
    }
    case 'X':
    case 'x':
    {
        // Widening to 64 bits has filled the upper bits of a negative value, so they are cut back
        // to the type's width: -7 from 32 bits gives FFFFFFF9, not sixteen digits. The 64-bit case
        // is separate because a shift by 64 is undefined.
        const uint64_t mask = bits >= 64 ? ~0ull : ((1ull << bits) - 1);
        return FormatUnsigned((uint64_t)value & mask, format, bits);
    }
    case 'F':
    case 'f':
        return FixedInteger(negative, magnitude, spec.precision < 0 ? 2 : spec.precision);
    default:
        RaiseBadSpecifier();
    }
}

// Also serves the hex case of FormatInteger, which hands over a value already masked to its width.
std::string FormatUnsigned(uint64_t value, std::u16string_view format, int32_t bits)
{
    const Specifier spec = ParseSpecifier(format);
    switch (spec.letter)
    {
    case 0:
        return std::to_string(value);
    case 'G':
    case 'g':
        return GeneralInteger(false, value, spec.precision, spec.letter == 'g' ? 'e' : 'E');
    case 'D':
    case 'd':
        return PadDigits(std::to_string(value), spec.precision);
    case 'X':
    case 'x':
    {
        char buffer[32];
        // A 64-bit value has at most sixteen hex digits, so the buffer holds it. The letter's case
        // sets the case of the digits.
        snprintf(buffer, sizeof(buffer), spec.letter == 'X' ? "%llX" : "%llx", (unsigned long long)value);
        (void)bits;
        return PadDigits(buffer, spec.precision);
    }
    case 'F':
    case 'f':
        return FixedInteger(false, value, spec.precision < 0 ? 2 : spec.precision);
    default:
        RaiseBadSpecifier();
    }
}

std::string FormatFloatingPoint(double value, std::u16string_view format, bool single)
{
    // The specifier is checked before NaN and infinity, so a letter that isn't allowed raises
    // whatever the value is.
    const Specifier spec = ParseSpecifier(format);
    if (spec.letter != 0 && strchr("GgFfRrEe", spec.letter) == nullptr)
        RaiseBadSpecifier();
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    const char e = spec.letter == 'g' || spec.letter == 'e' ? 'e' : 'E';
    switch (spec.letter)
    {
    case 0:
        // A float shows at most seven digits and may not read back exactly; a double passes
        // precision 0 for the shortest text that does. The limits 7 and 15 are the exponents from
        // which the text turns scientific.
        return single ? General(value, true, 7, 7, 'E') : General(value, false, 0, 15, 'E');
    case 'R':
    case 'r':
        // Asks for the shortest round trip for both widths, so a float can show more digits here
        // than in its default text.
        return General(value, single, 0, single ? 7 : 15, 'E');
    case 'G':
    case 'g':
    {
        // "G" and "G0" both use the type's default. The precision is also the limit for plain
        // notation: 12345 with G3 has exponent 4, not below 3, so it prints 1.23E+04.
        const int32_t precision = spec.precision > 0 ? spec.precision : (single ? 7 : 15);
        return General(value, single, precision, precision, e);
    }
    case 'E':
    case 'e':
    {
        // d.dddddde+XXX with six decimals by default.
        const int32_t decimals = spec.precision < 0 ? 6 : spec.precision;
        std::string buffer((size_t)decimals + kScientificExtra, '\0');
        std::to_chars_result end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                 std::chars_format::scientific, decimals);
        if (end.ec != std::errc())
            RaiseBadSpecifier(); // sized for every precision the specifier allows; not reached
        std::string text(buffer.data(), end.ptr);
        // The exponent's digits start two past the e, after its sign. Three digits are the minimum
        // here, so 1.5e+08 becomes 1.5E+008.
        const size_t at = text.find('e');
        std::string exponent = text.substr(at + 2);
        return text.substr(0, at) + e + text[at + 1] + PadDigits(exponent, 3);
    }
    default:
        return Fixed(value, single, spec.precision < 0 ? 2 : spec.precision);
    }
}

// Chooses the text by the object's class, for composite items as well as for the ToString of boxed
// numbers. Null gives empty text. Booleans and characters ignore the format, while numbers pass it
// on, integers together with their width in bits.
Ref<String> FormatObject(Object* value, std::u16string_view format)
{
    if (value == nullptr)
        return NewStringFromUtf8("");
    const Class* klass = value->m_Class;
    const CoreClasses& core = GetCoreClasses();
    // Comes before UnboxAddress, since a string isn't a boxed value. The same object is returned
    // and the format is ignored.
    if (klass == core.string)
        return Ref<String>(static_cast<String*>(value));
    const void* payload = UnboxAddress(value);
    if (klass->IsEnum())
    {
        int64_t number = 0;
        // The payload is read at the enumeration's own size, since a wider read would take in
        // bytes past the value.
        const int32_t size = klass->m_ValueSize;
        if (size == 1)
            number = *static_cast<const int8_t*>(payload);
        else if (size == 2)
            number = *static_cast<const int16_t*>(payload);
        else if (size == 4)
            number = *static_cast<const int32_t*>(payload);
        else
            number = *static_cast<const int64_t*>(payload);
        if (format.empty() || format == u"G" || format == u"g")
            return NewStringFromUtf8(GetEnumName(klass, number).c_str());
        // The width in bits cuts hex digits to the size of the enumeration.
        return FromAscii(FormatInteger(number, format, size * 8));
    }
    if ((klass->m_Traits & kClassPrimitive) == 0)
        return value->ToString();
    switch (klass->m_Type.m_Code)
    {
    case kTypeBoolean:
        return NewStringFromUtf8(*static_cast<const uint8_t*>(payload) != 0 ? "True" : "False");
    case kTypeChar:
        return NewString(static_cast<const char16_t*>(payload), 1);
    case kTypeInt8:
        return FromAscii(FormatInteger(*static_cast<const int8_t*>(payload), format, 8));
    case kTypeUInt8:
        return FromAscii(FormatUnsigned(*static_cast<const uint8_t*>(payload), format, 8));
    case kTypeInt16:
        return FromAscii(FormatInteger(*static_cast<const int16_t*>(payload), format, 16));
    case kTypeUInt16:
        return FromAscii(FormatUnsigned(*static_cast<const uint16_t*>(payload), format, 16));
    case kTypeInt32:
        return FromAscii(FormatInteger(*static_cast<const int32_t*>(payload), format, 32));
    case kTypeUInt32:
        return FromAscii(FormatUnsigned(*static_cast<const uint32_t*>(payload), format, 32));
    case kTypeInt64:
    case kTypeIntPtr:
        return FromAscii(FormatInteger(*static_cast<const int64_t*>(payload), format, 64));
    case kTypeUInt64:
    case kTypeUIntPtr:
        return FromAscii(FormatUnsigned(*static_cast<const uint64_t*>(payload), format, 64));
    case kTypeFloat32:
        return FromAscii(FormatFloatingPoint(*static_cast<const float*>(payload), format, true));
    case kTypeFloat64:
        return FromAscii(FormatFloatingPoint(*static_cast<const double*>(payload), format, false));
    default:
        return value->ToString();
    }
}

// Copies the text and expands {index,alignment:format} items in one pass from the left. An error
// raises where it is met, so no partial text is returned.
Ref<String> FormatComposite(const String* format, Object* const* arguments, int32_t count)
{
    if (format == nullptr)
        RaiseArgumentNull("format");
    const std::u16string_view text = View(format);
    std::u16string out;
    // A rough guess of 16 units per argument. A negative count is taken as zero, since the cast
    // would turn it into a huge size.
    out.reserve(text.size() + 16 * (size_t)(count > 0 ? count : 0));
    size_t i = 0;
    const size_t n = text.size();
    while (i < n)
    {
        const char16_t c = text[i];
        // Outside an item a closing brace has to be doubled.
        if (c == u'}')
        {
            if (i + 1 < n && text[i + 1] == u'}')
            {
                out += u'}';
                i += 2;
                continue;
            }
            RaiseFormat();
        }
        if (c != u'{')
        {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && text[i + 1] == u'{')
        {
            out += u'{';
            i += 2;
            continue;
        }
        // No spaces are skipped before the index, so "{ 0}" is malformed, while "{0 }" is
        // accepted.
        ++i;
        // Index.
        if (i >= n || text[i] < u'0' || text[i] > u'9')
            RaiseFormat();
        int64_t index = 0;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
        {
            index = index * 10 + (text[i] - u'0');
            // The cap keeps a long run of digits from overflowing the number; the alignment below
            // has the same one.
            if (index > 1000000)
                RaiseFormat();
            ++i;
        }
        while (i < n && text[i] == u' ')
            ++i;
        // Alignment.
        int64_t alignment = 0;
        // A minus selects left alignment; the width itself stays positive.
        bool left = false;
        if (i < n && text[i] == u',')
        {
            ++i;
            while (i < n && text[i] == u' ')
                ++i;
            if (i < n && text[i] == u'-')
            {
                left = true;
                ++i;
            }
            if (i >= n || text[i] < u'0' || text[i] > u'9')
                RaiseFormat();
            while (i < n && text[i] >= u'0' && text[i] <= u'9')
            {
                alignment = alignment * 10 + (text[i] - u'0');
                if (alignment > 1000000)
                    RaiseFormat();
                ++i;
            }
            while (i < n && text[i] == u' ')
                ++i;
        }
        // Format string: up to the closing brace; "}}" and "{{" stand for braces.
        std::u16string itemFormat;
        if (i < n && text[i] == u':')
        {
            ++i;
            // A doubled brace is taken as an escape before a closing brace is considered. In
            // "{0:X}}}" the format therefore becomes "X}" and the last brace closes the item.
            while (true)
            {
                if (i >= n)
                    RaiseFormat();
                if (text[i] == u'}')
                {
                    if (i + 1 < n && text[i + 1] == u'}')
                    {
                        itemFormat += u'}';
                        i += 2;
                        continue;
                    }
                    break;
                }
                if (text[i] == u'{')
                {
                    if (i + 1 < n && text[i + 1] == u'{')
                    {
                        itemFormat += u'{';
                        i += 2;
                        continue;
                    }
                    RaiseFormat();
                }
                itemFormat += text[i++];
            }
        }
        if (i >= n || text[i] != u'}')
            RaiseFormat();
        ++i;
        // Checked after the item's syntax, so a malformed item is reported as such even when its
        // index is too large as well. No lower check is needed, as a minus isn't accepted above.
        if (index >= count)
            RaiseFormat("Index (zero based) must be greater than or equal to zero and less than the size of the "
                        "argument list.");
        // item keeps the string alive while itemText points into it.
        Ref<String> item = FormatObject(arguments[index], itemFormat);
        const std::u16string_view itemText = View(item.Get());
        // The alignment is a minimum width: "ab" at 5 gets three spaces and a longer text is kept
        // whole. The comparison comes first because the unsigned subtraction would wrap.
        const size_t pad = (size_t)alignment > itemText.size() ? (size_t)alignment - itemText.size() : 0;
        if (!left)
            out.append(pad, u' ');
        out += itemText;
        if (left)
            out.append(pad, u' ');
    }
    return NewString(out);
}

int32_t ParseInt32(const String* text)
{
    return ParseInteger<int32_t>(text, "an Int32");
}

int64_t ParseInt64(const String* text)
{
    return ParseInteger<int64_t>(text, "an Int64");
}

uint32_t ParseUInt32(const String* text)
{
    return ParseInteger<uint32_t>(text, "a UInt32");
}

double ParseDouble(const String* text)
{
    return ParseDouble(text, kNumberStyleFloat);
}

double ParseDouble(const String* text, int32_t styles)
{
    if (text == nullptr)
        RaiseArgumentNull("s");
    double value = 0;
    if (!ParseFloating(View(text), styles, value))
        RaiseFormat();
    // Infinity from a text without that word comes from a number beyond the range, such as 1e400.
    if (std::isinf(value) && View(text).find(u"Infinity") == std::u16string_view::npos)
        RaiseOverflowException("Value was either too large or too small for a Double.");
    return value;
}

float ParseSingle(const String* text)
{
    // Parses as a double and then narrows. 1e39 passes the double check and is caught here, while
    // a written Infinity is infinite before the narrowing and is let through.
    const double value = ParseDouble(text);
    const float single = (float)value;
    if (std::isinf(single) && !std::isinf(value))
        RaiseOverflowException("Value was either too large or too small for a Single.");
    return single;
}

bool ParseBoolean(const String* text)
{
    if (text == nullptr)
        RaiseArgumentNull("value");
    // White space and case are removed before the comparison, so " true " passes, but "1" and
    // "yes" don't. The result stays in a local because view points into it.
    Ref<String> trimmed = Trim(text);
    Ref<String> upper = ToUpperInvariant(trimmed.Get());
    const std::u16string_view view = View(upper.Get());
    if (view == u"TRUE")
        return true;
    if (view == u"FALSE")
        return false;
    RaiseFormat("String was not recognized as a valid Boolean.");
}

// Uses the same grammar and limits as ParseInt32, but null, malformed and out-of-range texts give
// false and leave *value untouched.
bool TryParseInt32(const String* text, int32_t* value)
{
    if (text == nullptr)
        return false;
    bool negative = false, overflow = false;
    uint64_t magnitude = 0;
    if (!ParseDecimal(View(text), true, (uint64_t)INT32_MAX, (uint64_t)INT32_MAX + 1, negative, magnitude, overflow) ||
        overflow)
        return false;
    *value = negative ? (int32_t)(0 - magnitude) : (int32_t)magnitude;
    return true;
}

bool TryParseDouble(const String* text, double* value)
{
    return TryParseDouble(text, kNumberStyleFloat, value);
}

bool TryParseDouble(const String* text, int32_t styles, double* value)
{
    // Parsing goes into a local first, so *value changes on success alone.
    double parsed = 0;
    if (text == nullptr || !ParseFloating(View(text), styles, parsed))
        return false;
    *value = parsed;
    return true;
}

Ref<String> Concat(const String* a, const String* b)
{
    return Concat({a, b});
}

Ref<String> Concat(std::initializer_list<const String*> parts)
{
    // Summed in 64 bits, since a few long parts could overflow a 32-bit length before the check.
    // Null parts count as empty.
    uint64_t length = 0;
    for (const String* part : parts)
        length += part != nullptr ? (uint64_t)part->GetLength() : 0;
    if (length > (uint64_t)INT32_MAX)
        RaiseException(GetCoreClasses().outOfMemoryException, nullptr);
    std::u16string out;
    out.reserve((size_t)length);
    for (const String* part : parts)
        out += View(part);
    return NewString(out);
}

// Orders by UTF-16 code unit, with null before a string. The first test covers the same object
// given twice as well as two nulls.
int32_t CompareOrdinal(const String* a, const String* b)
{
    if (a == b)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    const int c = View(a).compare(View(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares in three steps of falling weight: folded characters, length, then case. "a" comes
// before "B" by folding, "ab" after "A" by length, and "a" before "A" by the last step, which
// ignoreCase leaves out.
int32_t CompareInvariant(const String* a, const String* b, bool ignoreCase)
{
    if (a == b)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    const std::u16string_view x = View(a), y = View(b);
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; ++i)
    {
        const int32_t fx = Fold(x[i]), fy = Fold(y[i]);
        if (fx != fy)
            return fx < fy ? -1 : 1;
    }
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    if (ignoreCase)
        return 0;
    for (size_t i = 0; i < n; ++i)
    {
        // ASCII lower-case letters have the larger codes, a (97) against A (65), so the larger
        // unit sorts first.
        if (x[i] != y[i])
            return x[i] > y[i] ? -1 : 1; // the lower-case form first
    }
    return 0;
}

bool EqualsIgnoreCase(const String* a, const String* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    // Folding keeps the number of units, so texts of different length can't be equal and the cheap
    // test goes first.
    return a->GetLength() == b->GetLength() && CompareInvariant(a, b, true) == 0;
}

// A length of -1 means up to the end. A start equal to the text's length is legal and gives an
// empty string.
Ref<String> Substring(const String* text, int32_t start, int32_t length)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    if (length < 0 && length != -1)
        RaiseOutOfRange("length");
    if (start < 0 || start > text->GetLength())
        RaiseOutOfRange("startIndex");
    if (length == -1)
        length = text->GetLength() - start;
    // Subtracting start from the length avoids the sum start + length, which could overflow.
    if (length > text->GetLength() - start)
        RaiseOutOfRange("length");
    return NewString(text->GetChars() + start, length);
}

int32_t IndexOf(const String* text, char16_t c, int32_t start)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    if (start < 0 || start > text->GetLength())
        RaiseOutOfRange("startIndex");
    const size_t at = View(text).find(c, (size_t)start);
    return at == std::u16string_view::npos ? -1 : (int32_t)at;
}

// An empty value is found at start itself, even when start equals the length.
int32_t IndexOf(const String* text, const String* value, int32_t start)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    if (value == nullptr)
        RaiseArgumentNull("value");
    if (start < 0 || start > text->GetLength())
        RaiseOutOfRange("startIndex");
    const size_t at = View(text).find(View(value), (size_t)start);
    return at == std::u16string_view::npos ? -1 : (int32_t)at;
}

int32_t LastIndexOf(const String* text, char16_t c)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    const size_t at = View(text).rfind(c);
    return at == std::u16string_view::npos ? -1 : (int32_t)at;
}

bool StartsWith(const String* text, const String* value)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    if (value == nullptr)
        RaiseArgumentNull("value");
    // substr clips the count to the text, so a value longer than the text simply compares unequal.
    return View(text).substr(0, (size_t)value->GetLength()) == View(value);
}

bool EndsWith(const String* text, const String* value)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    if (value == nullptr)
        RaiseArgumentNull("value");
    const std::u16string_view t = View(text), v = View(value);
    // The size test comes first because the unsigned subtraction would wrap for a value longer
    // than the text.
    return t.size() >= v.size() && t.substr(t.size() - v.size()) == v;
}

bool Contains(const String* text, const String* value)
{
    // Null arguments raise in IndexOf, so no checks are needed here.
    return IndexOf(text, value, 0) >= 0;
}

Ref<String> Replace(const String* text, const String* oldValue, const String* newValue)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    if (oldValue == nullptr)
        RaiseArgumentNull("oldValue");
    // An empty search text would match at the same place again and again, and the loop below would
    // not advance.
    if (oldValue->GetLength() == 0)
        RaiseArgumentException("String cannot be of zero length.\nParameter name: oldValue");
    const std::u16string_view t = View(text), o = View(oldValue), r = View(newValue);
    std::u16string out;
    size_t at = 0;
    while (true)
    {
        const size_t found = t.find(o, at);
        if (found == std::u16string_view::npos)
            break;
        out += t.substr(at, found - at);
        out += r;
        // Goes on after the match in the source, so inserted text isn't searched again: "aaa" with
        // "aa" replaced by "a" gives "aa".
        at = found + o.size();
    }
    out += t.substr(at);
    return NewString(out);
}

Ref<String> Replace(const String* text, char16_t oldChar, char16_t newChar)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    std::u16string out(View(text));
    for (char16_t& c : out)
    {
        if (c == oldChar)
            c = newChar;
    }
    return NewString(out);
}

// A fixed set, independent of the C locale, shared by trimming, number parsing and Split without
// separators.
bool IsWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace
{
// Moves the ends inward on a view and copies once. The second loop stops at a, so a text of white
// space alone gives an empty string instead of the ends crossing.
Ref<String> TrimWith(const String* text, bool start, bool end)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    const std::u16string_view t = View(text);
    size_t a = 0, b = t.size();
    while (start && a < b && IsWhiteSpace(t[a]))
        ++a;
    while (end && b > a && IsWhiteSpace(t[b - 1]))
        --b;
    return NewString(t.substr(a, b - a));
}
} // namespace

Ref<String> Trim(const String* text)
{
    return TrimWith(text, true, true);
}

Ref<String> TrimStart(const String* text)
{
    return TrimWith(text, true, false);
}

Ref<String> TrimEnd(const String* text)
{
    return TrimWith(text, false, true);
}

// Maps one unit to one unit, so a text keeps its length. Units outside the ranges below come back
// unchanged.
char16_t ToUpperInvariant(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return (char16_t)(c - 32);
    // In these ranges the capital lies 32 lower: U+00E0 gives U+00C0. U+00F7, the division sign,
    // sits among the letters but has no case, so it is left out.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return (char16_t)(c - 32);
    if (c >= 0x450 && c <= 0x45F)
        return (char16_t)(c - 80);
    // Its capital lies outside the block; a step of 32 would land on U+00DF, a different letter.
    if (c == 0xFF)
        return 0x178;
    return c;
}

// Mirrors ToUpperInvariant, with the gaps at the matching places: 0xD7 is 0xF7 - 32 and 0x3A2 is
// 0x3C2 - 32.
char16_t ToLowerInvariant(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return (char16_t)(c + 32);
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return (char16_t)(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return (char16_t)(c + 80);
    if (c == 0x178)
        return 0xFF;
    return c;
}

Ref<String> ToUpperInvariant(const String* text)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    std::u16string out(View(text));
    for (char16_t& c : out)
        c = ToUpperInvariant(c);
    return NewString(out);
}

Ref<String> ToLowerInvariant(const String* text)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    std::u16string out(View(text));
    for (char16_t& c : out)
        c = ToLowerInvariant(c);
    return NewString(out);
}

bool IsNullOrEmpty(const String* text)
{
    return text == nullptr || text->GetLength() == 0;
}

// Cuts at each unit contained in separators, or at white space when that set is empty. Offsets are
// gathered first because the array needs its length when it is created.
Ref<TypedArray<Ref<String>>> Split(const String* text, std::u16string_view separators, bool removeEmpty)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    const std::u16string_view t = View(text);
    dynamic_array<std::pair<size_t, size_t>> parts(kMemTempAlloc);
    size_t start = 0;
    // i runs one past the last unit so that the end acts as a cut and stores the last part. The
    // size test comes first and keeps t[i] from being read there. "a,,b," gives the start and
    // length pairs (0,1), (2,0), (3,1) and (5,0).
    for (size_t i = 0; i <= t.size(); ++i)
    {
        const bool cut = i == t.size() ||
                         (separators.empty() ? IsWhiteSpace(t[i]) : separators.find(t[i]) != std::u16string_view::npos);
        if (!cut)
            continue;
        if (!removeEmpty || i > start)
            parts.push_back({start, i - start});
        start = i + 1;
    }
    Ref<Array> array = NewArray(GetCoreClasses().string, (int64_t)parts.size());
    for (size_t i = 0; i < parts.size(); ++i)
        SetArrayReference(array.Get(), (uint32_t)i, NewString(t.substr(parts[i].first, parts[i].second)).Get());
    return StaticRefCast<TypedArray<Ref<String>>>(std::move(array));
}

// Here the separator is matched as a whole text, not as a set of characters.
Ref<TypedArray<Ref<String>>> Split(const String* text, const String* separator, bool removeEmpty)
{
    if (text == nullptr)
        RaiseNullReferenceException();
    const std::u16string_view t = View(text);
    const std::u16string_view cut = View(separator);
    dynamic_array<std::pair<size_t, size_t>> parts(kMemTempAlloc);
    size_t start = 0;
    // With a null or empty separator the search is skipped and the text stays in one piece, since
    // an empty match would never move start forward.
    if (!cut.empty())
    {
        for (size_t at = t.find(cut); at != std::u16string_view::npos; at = t.find(cut, start))
        {
            if (!removeEmpty || at > start)
                parts.push_back({start, at - start});
            start = at + cut.size();
        }
    }
    // The rest after the last separator, which is empty when the text ends with one.
    if (!removeEmpty || t.size() > start)
        parts.push_back({start, t.size() - start});
    Ref<TypedArray<Ref<String>>> array =
        StaticRefCast<TypedArray<Ref<String>>>(NewArray(GetCoreClasses().string, (int64_t)parts.size()));
    for (size_t i = 0; i < parts.size(); ++i)
        array.Get()->Data()[i] = NewString(t.substr(parts[i].first, parts[i].second));
    return array;
}

Ref<String> Join(const String* separator, const TypedArray<Ref<String>>* parts)
{
    if (parts == nullptr)
        RaiseArgumentNull("value");
    std::u16string out;
    // The separator goes between parts alone. A null part adds nothing, but the separators around
    // it stay.
    for (uint32_t i = 0; i < parts->GetLength(); ++i)
    {
        if (i != 0)
            out += View(separator);
        out += View(parts->Data()[i].Get());
    }
    return NewString(out);
}

namespace
{
// A boxed primitive, enumeration or value type: the value follows the header.
struct BoxedValue : Object
{
    Ref<String> ToStringImpl() { return FormatObject(this, std::u16string_view()); }
    // Values of different classes are never equal, so a boxed int32_t 1 differs from a boxed
    // int64_t 1. Past this test both payloads have the same layout.
    bool EqualsImpl(Object* other)
    {
        if (other == nullptr || other->m_Class != m_Class)
            return false;
        // Compared as numbers, with NaN taken as equal to NaN, which == alone would deny.
        if (m_Class->m_Type.m_Code == kTypeFloat32)
            return *static_cast<float*>(UnboxAddress(this)) == *static_cast<float*>(UnboxAddress(other)) ||
                   (std::isnan(*static_cast<float*>(UnboxAddress(this))) && std::isnan(*static_cast<float*>(UnboxAddress(other))));
        if (m_Class->m_Type.m_Code == kTypeFloat64)
            return *static_cast<double*>(UnboxAddress(this)) == *static_cast<double*>(UnboxAddress(other)) ||
                   (std::isnan(*static_cast<double*>(UnboxAddress(this))) && std::isnan(*static_cast<double*>(UnboxAddress(other))));
        if ((m_Class->m_Traits & kClassHasReferences) != 0)
        {
            // Field by field: references by their Equals.
            for (const Field* field : m_Class->m_Fields)
            {
                if (field->IsStatic())
                    continue;
                if (IsReferenceTypeCode(field->m_Type->m_Code))
                {
                    // m_Offset counts from the start of the object, header included, so it is
                    // added to this and not to the unboxed address.
                    Object* a = *reinterpret_cast<Object**>(reinterpret_cast<char*>(this) + field->m_Offset);
                    Object* b = *reinterpret_cast<Object**>(reinterpret_cast<char*>(other) + field->m_Offset);
                    if (a != b && (a == nullptr || !a->Equals(b)))
                        return false;
                }
                else if (memcmp(reinterpret_cast<char*>(this) + field->m_Offset, reinterpret_cast<char*>(other) + field->m_Offset,
                                (size_t)field->m_Type->m_Class->m_ValueSize) != 0)
                {
                    return false;
                }
            }
            return true;
        }
        return memcmp(UnboxAddress(this), UnboxAddress(other), (size_t)m_Class->m_ValueSize) == 0;
    }
    int32_t GetHashCodeImpl()
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(UnboxAddress(this));
        uint32_t hash = 2166136261u;
        // Equal values need equal hashes. EqualsImpl compares references through Equals, but their
        // bytes are addresses, which can differ for equal objects. Classes with references
        // therefore skip the loop and share one constant hash.
        const bool references = (m_Class->m_Traits & kClassHasReferences) != 0;
        for (int32_t i = 0; i < m_Class->m_ValueSize && !references; ++i)
        {
            hash ^= bytes[i];
            hash *= 16777619u;
        }
        return (int32_t)hash;
    }
};
} // namespace

void RegisterValueOverrides(Image* corlib)
{
    // ValueType's overrides serve every value class registered after it; the primitives and
    // Enum exist already and get them directly.
    const CoreClasses& core = GetCoreClasses();
    // One set of methods can serve these classes because the bodies read the type code, traits and
    // size from m_Class when they run.
    Class* classes[] = {core.valueType, core.enumClass, core.boolean, core.charClass, core.sbyte,  core.byte,
                        core.int16,     core.uint16,    core.int32,   core.uint32,    core.int64,  core.uint64,
                        core.single,    core.doubleClass, core.intPtr, core.uintPtr};
    for (Class* klass : classes)
    {
        RegisterMethod<&BoxedValue::ToStringImpl>(klass, "ToString", kMethodPublic | kMethodVirtual);
        RegisterMethod<&BoxedValue::EqualsImpl>(klass, "Equals", kMethodPublic | kMethodVirtual);
        RegisterMethod<&BoxedValue::GetHashCodeImpl>(klass, "GetHashCode", kMethodPublic | kMethodVirtual);
    }
    (void)corlib;
}
} // namespace zeptoc
