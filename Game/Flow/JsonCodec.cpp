/*
 * Turns JSON text into a tree of managed objects and such a tree back into text. Reading goes down
 * recursively with one index passed by reference: each reader expects it before its token and
 * leaves it after what it took. Objects become hashtables, arrays become lists, numbers become
 * boxed doubles and null becomes a null reference, so failure is told by the success flag and not
 * by the value. Writing appends to one builder and gives up on the first value without a JSON
 * form. Both directions count nesting and refuse anything deeper than kMaxDepth.
 */
#include "Game/Flow/JsonCodec.h"

#include <charconv>
#include <cmath>
#include <string>

#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/Text.h"

namespace Game
{
using zeptoc::Object;
using zeptoc::Ref;
using zeptoc::String;
using zeptoc::StringBuilder;

namespace
{
constexpr std::u16string_view kWhitespace = u" \t\n\r";
// These characters only mark how far a number's run reaches; whether the run is a number is
// decided by the parsers in ReadNumber.
constexpr std::u16string_view kNumberChars = u"0123456789+-.eE";

bool IsWhitespace(char16_t c)
{
    return kWhitespace.find(c) != std::u16string_view::npos;
}

bool IsNumberChar(char16_t c)
{
    return kNumberChars.find(c) != std::u16string_view::npos;
}

// The length is compared first, so the view never reaches past the end of the text. What follows
// the word is not looked at.
bool Matches(const JsonCodec::Input& json, int32_t index, std::u16string_view word)
{
    return json.length - index >= (int32_t)word.size() &&
           std::u16string_view(json.chars + index, word.size()) == word;
}

// The four characters of a \u escape as a hexadecimal number; blanks may stand before and after
// the digits, as the number parser of the class library allows.
bool ParseHex4(const char16_t* chars, int32_t* code)
{
    auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    int32_t i = 0;
    while (i < 4 && blank(chars[i]))
        ++i;
    // The value is built from the left: 00e9 gives 0, 0, 14, then 14 * 16 + 9 = 233.
    int32_t value = 0;
    int32_t digits = 0;
    for (; i < 4; ++i, ++digits)
    {
        const char16_t c = chars[i];
        int32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = value * 16 + digit;
    }
    while (i < 4 && blank(chars[i]))
        ++i;
    // All four characters must be used up and at least one must be a digit. A blank, 1, F and a
    // blank give 31, but a blank between two digits stops the scan early and fails, as do four
    // blanks.
    if (digits == 0 || i != 4)
        return false;
    *code = value;
    return true;
}

bool IsHighSurrogate(int32_t code)
{
    return code >= 0xD800 && code <= 0xDBFF;
}

bool IsLowSurrogate(int32_t code)
{
    return code >= 0xDC00 && code <= 0xDFFF;
}

// The box is filled from an address, so the C++ type here has to match the class passed.
Ref<Object> BoxDouble(double value)
{
    return zeptoc::BoxValue(zeptoc::GetCoreClasses().doubleClass, &value);
}

Ref<Object> BoxBool(bool value)
{
    return zeptoc::BoxValue(zeptoc::GetCoreClasses().boolean, &value);
}

// The class library's default text of a double (the shortest digits that read back, plain up to
// 15 integer digits, else d.dddE+XX), laid out without the heap: numbers are most of a document.
size_t ShortestText(double value, char16_t* out)
{
    if (value == 0.0)
    {
        out[0] = u'0';
        return 1;
    }
    char buffer[40];
    // Without a precision the result has the fewest digits that read back to the same double:
    // 1234.5 gives 1.2345e+03. The value must be finite, since the text of an infinity has no
    // exponent to find; WriteNumber checks that first. The sign is left out here and put in front
    // later.
    const std::to_chars_result end =
        std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value), std::chars_format::scientific);
    char digits[24];
    int32_t count = 0;
    const char* at = buffer;
    for (; at < end.ptr && *at != 'e'; ++at)
    {
        if (*at >= '0' && *at <= '9')
            digits[count++] = *at;
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;
    int32_t exponent = 0;
    // from_chars takes a minus sign but not a plus, so a plus after the e is stepped over.
    std::from_chars(at + 1 + (at[1] == '+'), end.ptr, exponent);
    size_t n = 0;
    if (value < 0)
        out[n++] = u'-';
    // The plain form covers exponents -4 to 14: 0.0001 is written plainly while 0.00001 becomes
    // 1E-05, and 1 followed by 15 zeros becomes 1E+15.
    if (exponent > -5 && exponent < 15)
    {
        if (exponent < 0)
        {
            out[n++] = u'0';
            out[n++] = u'.';
            // The exponent -3 of 0.00123 puts two zeros after the point, then the digits 123.
            for (int32_t i = 0; i < -exponent - 1; ++i)
                out[n++] = u'0';
            for (int32_t i = 0; i < count; ++i)
                out[n++] = (char16_t)digits[i];
            return n;
        }
        // The exponent is one less than the number of integer digits. 1234.5 has exponent 3, so
        // four digits go before the point and the 5 after it; 1200 has only the digits 12 and is
        // filled up with two zeros.
        const int32_t whole = exponent + 1;
        for (int32_t i = 0; i < whole; ++i)
            out[n++] = i < count ? (char16_t)digits[i] : u'0';
        if (count > whole)
        {
            out[n++] = u'.';
            for (int32_t i = whole; i < count; ++i)
                out[n++] = (char16_t)digits[i];
        }
        return n;
    }
    out[n++] = (char16_t)digits[0];
    if (count > 1)
    {
        out[n++] = u'.';
        for (int32_t i = 1; i < count; ++i)
            out[n++] = (char16_t)digits[i];
    }
    out[n++] = u'E';
    out[n++] = exponent < 0 ? u'-' : u'+';
    const int32_t magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits and a third only when needed: E-07, E+15, E+100.
    if (magnitude >= 100)
        out[n++] = (char16_t)(u'0' + magnitude / 100);
    out[n++] = (char16_t)(u'0' + magnitude / 10 % 10);
    out[n++] = (char16_t)(u'0' + magnitude % 10);
    return n;
}

// The reader's scratch text: one per thread, reused, so reading a string allocates only its result.
std::u16string& Scratch()
{
    // Each call clears the buffer, so its text lasts only until the next call on the same thread.
    // ReadString calls no other user of it while it holds the text.
    thread_local std::u16string scratch;
    scratch.clear();
    return scratch;
}
} // namespace

// The flag is dropped here, so a caller can't tell the JSON value null from a failed read;
// DecodeWithResult is for callers who need to know.
JsonCodec::Value JsonCodec::Decode(const String* text)
{
    bool success = true;
    return DecodeWithResult(text, &success);
}

JsonCodec::Value JsonCodec::DecodeWithResult(const String* text, bool* success)
{
    *success = true;
    // No text at all counts as success with a null value, whereas an empty text fails, because
    // ReadValue finds no token in it.
    if (text == nullptr)
        return nullptr;
    // The input only points into the string's characters, so the string has to stay alive until
    // the read is done.
    const Input json = {text->GetChars(), text->GetLength()};
    int32_t index = 0;
    bool ok = true;
    // One value is read, and text after it is not examined.
    Value value = ReadValue(json, index, ok, 0);
    *success = ok;
    return value;
}

JsonCodec::Text JsonCodec::Encode(Object* value)
{
    Ref<StringBuilder> builder = StringBuilder::New(2000);
    // A failure can leave half a document in the builder, so null is returned and none of the
    // builder's text gets out.
    if (!WriteValue(value, builder.Get(), 0))
        return nullptr;
    return builder->ToStringImpl();
}

void JsonCodec::SkipWhitespace(const Input& json, int32_t& index)
{
    while (index < json.length && IsWhitespace(json.chars[index]))
        ++index;
}

// Punctuation and the three words are taken whole, but for a string or a number only the first
// character is passed. ReadString and ReadNumber want the index before that character, so their
// callers peek first. None stands both for the end of the text and for a character that starts no
// token.
JsonToken JsonCodec::NextToken(const Input& json, int32_t& index)
{
    SkipWhitespace(json, index);
    if (index == json.length)
        return JsonToken::None;
    const char16_t c = json.chars[index];
    ++index;
    switch (c)
    {
    case u'"':
        return JsonToken::String;
    case u',':
        return JsonToken::Comma;
    case u':':
        return JsonToken::Colon;
    case u'[':
        return JsonToken::ArrayOpen;
    case u']':
        return JsonToken::ArrayClose;
    case u'{':
        return JsonToken::ObjectOpen;
    case u'}':
        return JsonToken::ObjectClose;
    default:
        break;
    }
    if (c == u'-' || (c >= u'0' && c <= u'9'))
        return JsonToken::Number;
    // The words are matched from their first letter, so the step past it is undone. On None the
    // index then rests on the unknown character.
    --index;
    if (Matches(json, index, u"false"))
    {
        index += 5;
        return JsonToken::False;
    }
    if (Matches(json, index, u"true"))
    {
        index += 4;
        return JsonToken::True;
    }
    if (Matches(json, index, u"null"))
    {
        index += 4;
        return JsonToken::Null;
    }
    return JsonToken::None;
}

// The index is a copy, so the caller's position doesn't move, not even over blanks.
JsonToken JsonCodec::PeekToken(const Input& json, int32_t index)
{
    return NextToken(json, index);
}

// The token is only peeked at, and each case then consumes its own. A null result can be a proper
// value, so callers must test success. Depth grows only on entering an object or array.
JsonCodec::Value JsonCodec::ReadValue(const Input& json, int32_t& index, bool& success, int32_t depth)
{
    switch (PeekToken(json, index))
    {
    case JsonToken::String:
        return ReadString(json, index, success);
    case JsonToken::Number:
    {
        const double number = ReadNumber(json, index, success);
        return success ? BoxDouble(number) : nullptr;
    }
    case JsonToken::ObjectOpen:
        return ReadObject(json, index, success, depth + 1);
    case JsonToken::ArrayOpen:
        return ReadArray(json, index, success, depth + 1);
    case JsonToken::True:
        NextToken(json, index);
        return BoxBool(true);
    case JsonToken::False:
        NextToken(json, index);
        return BoxBool(false);
    case JsonToken::Null:
        NextToken(json, index);
        return nullptr;
    default:
        success = false;
        return nullptr;
    }
}

JsonCodec::Value JsonCodec::ReadObject(const Input& json, int32_t& index, bool& success, int32_t depth)
{
    // The outermost object or array has depth 1, so exactly kMaxDepth levels are accepted. The
    // limit keeps deeply nested text from exhausting the stack through the recursion.
    if (depth > kMaxDepth)
    {
        success = false;
        return nullptr;
    }
    Ref<zeptoc::Hashtable> table = zeptoc::Hashtable::New();
    NextToken(json, index);
    for (;;)
    {
        switch (PeekToken(json, index))
        {
        // Commas are skipped wherever a key could stand, so doubled and trailing ones do no harm,
        // and two pairs with no comma between them are read as well.
        case JsonToken::Comma:
            NextToken(json, index);
            continue;
        case JsonToken::None:
            success = false;
            return nullptr;
        case JsonToken::ObjectClose:
            NextToken(json, index);
            return table;
        default:
            break;
        }
        Text key = ReadString(json, index, success);
        if (!success)
            return nullptr;
        if (NextToken(json, index) != JsonToken::Colon)
        {
            success = false;
            return nullptr;
        }
        Value value = ReadValue(json, index, success, depth);
        // The flag is tested and not the value, because a null member is stored like any other.
        if (!success)
            return nullptr;
        table->set_Item(Ref<Object>(key.Get()), std::move(value));
    }
}

JsonCodec::Value JsonCodec::ReadArray(const Input& json, int32_t& index, bool& success, int32_t depth)
{
    if (depth > kMaxDepth)
    {
        success = false;
        return nullptr;
    }
    Ref<zeptoc::ArrayList> list = zeptoc::ArrayList::New();
    NextToken(json, index);
    for (;;)
    {
        switch (PeekToken(json, index))
        {
        case JsonToken::None:
            success = false;
            return nullptr;
        // Commas only separate and never stand for an element: [1,,2] gives two elements, not
        // three.
        case JsonToken::Comma:
            NextToken(json, index);
            continue;
        case JsonToken::ArrayClose:
            NextToken(json, index);
            return list;
        default:
            break;
        }
        Value value = ReadValue(json, index, success, depth);
        if (!success)
            return nullptr;
        list->Add(std::move(value));
    }
}

// Returns the text between the quotes with its escapes resolved and leaves the index after the
// closing quote. The first scan handles strings without escapes; the scratch buffer comes in only
// at a backslash.
JsonCodec::Text JsonCodec::ReadString(const Input& json, int32_t& index, bool& success)
{
    SkipWhitespace(json, index);
    ++index; // the opening quote, whatever character stands there
    if (index >= json.length)
    {
        success = false;
        return nullptr;
    }
    // Most strings hold no escape: they are made straight from the text.
    const int32_t start = index;
    while (index < json.length && json.chars[index] != u'"' && json.chars[index] != u'\\')
        ++index;
    if (index < json.length && json.chars[index] == u'"')
    {
        ++index;
        // The index is already past the closing quote, hence the -1. With the opening quote at 0
        // and two characters, start is 1, the index is 4 and the length is 4 - 1 - 1 = 2.
        return zeptoc::NewString(json.chars + start, index - 1 - start);
    }
    std::u16string& text = Scratch();
    // The characters scanned so far are kept, and the loop goes on at the backslash. If the scan
    // ran to the end instead, the loop does nothing and the string fails as unclosed.
    text.assign(json.chars + start, (size_t)(index - start));
    while (index < json.length)
    {
        const char16_t c = json.chars[index++];
        if (c == u'"')
            return zeptoc::NewString(text);
        if (c != u'\\')
            text += c;
        else
        {
            // A backslash as the last character has nothing to escape, so this leaves for the
            // failure at the end.
            if (index == json.length)
                break;
            const char16_t e = json.chars[index++];
            switch (e)
            {
            case u'"':
            case u'\\':
            case u'/':
                text += e;
                break;
            case u'b':
                text += u'\b';
                break;
            case u'f':
                text += u'\f';
                break;
            case u'n':
                text += u'\n';
                break;
            case u'r':
                text += u'\r';
                break;
            case u't':
                text += u'\t';
                break;
            case u'u':
            {
                if (json.length - index < 4)
                {
                    success = false;
                    return nullptr;
                }
                int32_t code = 0;
                if (!ParseHex4(json.chars + index, &code))
                {
                    success = false;
                    // This failure gives an empty string and not null, one more reason for callers
                    // to go by the flag.
                    return zeptoc::NewString(u"");
                }
                index += 4;
                if (IsHighSurrogate(code))
                {
                    // Only a pair of escapes makes a character above U+FFFF; a lone half fails.
                    int32_t low = 0;
                    // The second escape needs six characters, and that is tested first so that the
                    // reads after it stay inside the text. D83D followed by DE00 passes and is
                    // stored as those two units, which together are U+1F600.
                    if (json.length - index < 6 || json.chars[index] != u'\\' ||
                        json.chars[index + 1] != u'u' || !ParseHex4(json.chars + index + 2, &low) ||
                        !IsLowSurrogate(low))
                    {
                        success = false;
                        return nullptr;
                    }
                    index += 6;
                    text += (char16_t)code;
                    text += (char16_t)low;
                }
                else if (IsLowSurrogate(code))
                {
                    success = false;
                    return nullptr;
                }
                else
                    text += (char16_t)code;
                break;
            }
            default:
                break; // an unknown escape drops both characters
            }
        }
    }
    // Only a text that ends before the closing quote gets here.
    success = false;
    return nullptr;
}

// The result is the last index that belongs to the run, or start - 1 when there is none, which
// makes the count in ReadNumber 0.
int32_t JsonCodec::LastIndexOfNumber(const Input& json, int32_t start)
{
    int32_t i = start;
    while (i < json.length && IsNumberChar(json.chars[i]))
        ++i;
    return i - 1;
}

// The flag is assigned here and not just cleared. That can't hide an earlier failure, because the
// object and array readers stop at the first one.
double JsonCodec::ReadNumber(const Input& json, int32_t& index, bool& success)
{
    SkipWhitespace(json, index);
    const int32_t last = LastIndexOfNumber(json, index);
    const int32_t count = last + 1 - index;
    double value = 0.0;
    bool parsed = false;
    // The plain forms go through the C library's conversion; the rest (signs at either end and
    // other forms the class library's parser allows) through that parser.
    char ascii[64];
    // The run holds only ASCII characters, so narrowing them to char loses nothing. A run of 64 or
    // more doesn't fit and goes to the other parser.
    if (count > 0 && count < (int32_t)sizeof(ascii))
    {
        for (int32_t i = 0; i < count; ++i)
            ascii[i] = (char)json.chars[index + i];
        const std::from_chars_result result = std::from_chars(ascii, ascii + count, value);
        // The whole run has to be used: for 12- the conversion stops after 12, so the run goes on
        // to the second parser.
        parsed = result.ec == std::errc() && result.ptr == ascii + count;
    }
    if (!parsed)
    {
        Ref<String> text = zeptoc::NewString(json.chars + index, count > 0 ? count : 0);
        // The first try may have stored the value of a leading part, so it is cleared before the
        // second.
        value = 0.0;
        parsed = zeptoc::TryParseDouble(text.Get(), zeptoc::kNumberStyleAny, &value);
    }
    // A number beyond the range of a double has no value to give: infinity would write back as
    // no number at all.
    success = parsed && std::isfinite(value);
    // The index moves past the run even when it was no number.
    index = last + 1;
    return success ? value : 0.0;
}

// Returns false for a value without a JSON form, and the callers pass that up to Encode. Strings
// and containers are sorted out before the numeric test, which may have to format the object to
// decide.
bool JsonCodec::WriteValue(Object* value, StringBuilder* builder, int32_t depth)
{
    if (value == nullptr)
    {
        builder->Append(std::u16string_view(u"null"));
        return true;
    }
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    if (value->m_Class == core.string)
        return WriteString(zeptoc::View(static_cast<String*>(value)), builder);
    if (zeptoc::Hashtable* table = zeptoc::CastAs<zeptoc::Hashtable>(value))
        return WriteObject(table, builder, depth + 1);
    if (zeptoc::ArrayList* list = zeptoc::CastAs<zeptoc::ArrayList>(value))
        return WriteArray(list, builder, depth + 1);
    double number = 0.0;
    if (IsNumeric(value, &number))
        return WriteNumber(number, builder);
    // IsNumeric refuses booleans, so they arrive here and are written as words and not as numbers.
    if (value->m_Class == core.boolean)
    {
        builder->Append(zeptoc::Unbox<bool>(value) ? std::u16string_view(u"true")
                                                   : std::u16string_view(u"false"));
        return true;
    }
    return false;
}

bool JsonCodec::WriteObject(zeptoc::Hashtable* table, StringBuilder* builder, int32_t depth)
{
    if (depth > kMaxDepth)
        return false;
    builder->Append(u'{');
    bool first = true;
    bool ok = true;
    table->ForEach(
        [&](const Ref<Object>& key, const Ref<Object>& value)
        {
            // Returning ends the callback for one entry only, so after a failure the remaining
            // entries are passed over by this test.
            if (!ok)
                return;
            if (!first)
                builder->Append(u',');
            first = false;
            if (key->m_Class == zeptoc::GetCoreClasses().string)
                WriteString(zeptoc::View(static_cast<String*>(key.Get())), builder);
            else
            {
                // JSON keys must be strings, so another key is written as its text: a boxed 5
                // becomes "5". The reference keeps that text alive while the view into it is used.
                Ref<String> text = key->ToString();
                WriteString(zeptoc::View(text.Get()), builder);
            }
            builder->Append(u':');
            // The depth is passed on unchanged, since WriteValue adds one itself when the value is
            // a container.
            ok = WriteValue(value.Get(), builder, depth);
        });
    if (!ok)
        return false;
    builder->Append(u'}');
    return true;
}

bool JsonCodec::WriteArray(zeptoc::ArrayList* list, StringBuilder* builder, int32_t depth)
{
    if (depth > kMaxDepth)
        return false;
    builder->Append(u'[');
    // The list is read by index each time: a value's text may run managed code.
    for (int32_t i = 0; i < list->get_Count(); ++i)
    {
        if (i > 0)
            builder->Append(u',');
        // The reference holds the element while it is being written, even if the list changes
        // meanwhile.
        Ref<Object> element = list->get_Item(i);
        if (!WriteValue(element.Get(), builder, depth))
            return false;
    }
    builder->Append(u']');
    return true;
}

bool JsonCodec::WriteString(std::u16string_view text, StringBuilder* builder)
{
    static const char16_t kHex[] = u"0123456789abcdef";
    builder->Append(u'"');
    // Plain characters are appended in runs and not one by one. In ab, line feed, cd the run ab is
    // written at index 2, the run then starts at 3, and cd follows after the loop.
    size_t run = 0; // start of the characters written as themselves
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        // Everything outside printable ASCII is escaped, so the output is pure ASCII whatever the
        // text holds.
        if (c >= 32 && c <= 126 && c != u'"' && c != u'\\')
            continue;
        builder->Append(text.substr(run, i - run));
        run = i + 1;
        char16_t escape[6] = {u'\\', 0, 0, 0, 0, 0};
        size_t length = 2;
        switch (c)
        {
        case u'\b':
            escape[1] = u'b';
            break;
        case u'\f':
            escape[1] = u'f';
            break;
        case u'\n':
            escape[1] = u'n';
            break;
        case u'\r':
            escape[1] = u'r';
            break;
        case u'\t':
            escape[1] = u't';
            break;
        case u'"':
        case u'\\':
            escape[1] = c;
            break;
        default:
        {
            // Characters above U+FFFF are two code units here, so they become a pair of escapes. A
            // half without its partner has no character to stand for; the reader refuses it, so it
            // is written as the replacement character.
            const bool paired = (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ||
                                (IsLowSurrogate(c) && i > 0 && IsHighSurrogate(text[i - 1]));
            const bool half = IsHighSurrogate(c) || IsLowSurrogate(c);
            const char16_t code = half && !paired ? u'\uFFFD' : c;
            escape[1] = u'u';
            // The code goes out as four hex digits from the highest down: U+00E9 gives 0, 0, e, 9.
            escape[2] = kHex[(code >> 12) & 15];
            escape[3] = kHex[(code >> 8) & 15];
            escape[4] = kHex[(code >> 4) & 15];
            escape[5] = kHex[code & 15];
            length = 6;
            break;
        }
        }
        builder->Append(std::u16string_view(escape, length));
    }
    // If the last character was escaped, run equals the size, which substr accepts and answers
    // with an empty view.
    builder->Append(text.substr(run));
    builder->Append(u'"');
    return true;
}

bool JsonCodec::WriteNumber(double number, StringBuilder* builder)
{
    // NaN and infinities have no JSON form; writing their text would give a document no reader takes.
    if (!std::isfinite(number))
        return false;
    // The class library's text drops the sign of zero; JSON keeps it, so -0 reads back as -0.
    if (number == 0.0 && std::signbit(number))
    {
        builder->Append(std::u16string_view(u"-0"));
        return true;
    }
    // The longest text takes 24 characters: a sign, 17 digits, a point, and an E with its sign and
    // three digits.
    char16_t text[40];
    const size_t length = ShortestText(number, text);
    builder->Append(std::u16string_view(text, length));
    return true;
}

// Gives the value of a boxed number as a double, or false when the object is not one. The number
// is written only on success.
bool JsonCodec::IsNumeric(Object* value, double* number)
{
    if (value == nullptr)
        return false;
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    const zeptoc::Class* klass = value->m_Class;
    // Boxed numbers always have a number's text: take their value without formatting it.
    const void* payload = zeptoc::UnboxAddress(value);
    // The class decides how the payload is read, so each branch must use the type that belongs to
    // its class. A single is widened exactly, so 0.1 comes out as 0.10000000149011612. A 64-bit
    // integer beyond 2 to the 53rd may be rounded: 9007199254740993 becomes 9007199254740992.
    if (klass == core.doubleClass)
        *number = *static_cast<const double*>(payload);
    else if (klass == core.single)
        *number = (double)*static_cast<const float*>(payload);
    else if (klass == core.int32)
        *number = (double)*static_cast<const int32_t*>(payload);
    else if (klass == core.int64)
        *number = (double)*static_cast<const int64_t*>(payload);
    else if (klass == core.uint32)
        *number = (double)*static_cast<const uint32_t*>(payload);
    else if (klass == core.uint64)
        *number = (double)*static_cast<const uint64_t*>(payload);
    else if (klass == core.int16)
        *number = (double)*static_cast<const int16_t*>(payload);
    else if (klass == core.uint16)
        *number = (double)*static_cast<const uint16_t*>(payload);
    else if (klass == core.sbyte)
        *number = (double)*static_cast<const int8_t*>(payload);
    else if (klass == core.byte)
        *number = (double)*static_cast<const uint8_t*>(payload);
    else if (klass == core.boolean || klass == core.string)
        return false;
    else
    {
        // An object of another class counts as a number if its text parses as one.
        Ref<String> text = zeptoc::FormatObject(value, std::u16string_view());
        double parsed = 0.0;
        if (!zeptoc::TryParseDouble(text.Get(), &parsed))
            return false;
        *number = parsed;
    }
    return true;
}
} // namespace Game
