/*
 * Reads an object's old values from baseline bytes and replaces those for which a description
 * gives a text. While the object's fields run, m_Path holds the path of the current one, and Take
 * looks it up among the assignments and marks it used. Errors are gathered with their lines;
 * Finish turns them into messages and adds one for each assignment left unused. The object's
 * transfer therefore has to run between construction and Finish.
 */
#include "Tools/DataBuild/TextFieldAssigner.h"

#include <charconv>
#include <cmath>

TextFieldAssigner::TextFieldAssigner(const dynamic_array<uint8_t>& baseline,
                                     const std::vector<FieldAssignment>& fields,
                                     TextReferenceResolver* resolver, MemoryLabel label)
    : ReadTransferBase(kTransferNoFlags, label), m_Resolver(resolver), m_BaselineCache(baseline),
      m_Baseline(kTransferNoFlags, label), m_BaselineSize(baseline.size()), m_NoBaselineDepth(0)
{
    // emplace does not replace, so a repeated path would keep its first value;
    // ParseDataFileDescription already refuses such a repeat.
    for (const FieldAssignment& field : fields)
        m_Fields.emplace(field.path, Entry{field.value, field.line, false});
    m_Baseline.GetCursor().InitRead(m_BaselineCache, 0, baseline.size());
}

TextFieldAssigner::~TextFieldAssigner()
{
    m_Baseline.GetCursor().EndRead();
}

// Returns the length of the path before the name, which the caller hands to PopTo once the field
// is done. The dot is added only after an existing path: origin, then origin.y.
size_t TextFieldAssigner::PushName(const char* name)
{
    const size_t mark = m_Path.size();
    if (!m_Path.empty())
        m_Path.push_back('.');
    m_Path.append(name);
    return mark;
}

// No dot goes before the bracket: points becomes points[2], and a member pushed next gives
// points[2].x.
size_t TextFieldAssigner::PushIndex(size_t index)
{
    const size_t mark = m_Path.size();
    m_Path.push_back('[');
    m_Path.append(std::to_string(index));
    m_Path.push_back(']');
    return mark;
}

// An entry counts as used once its field is reached, even if its value is then refused. Otherwise
// Finish would report it a second time as unknown.
TextFieldAssigner::Entry* TextFieldAssigner::Take()
{
    auto found = m_Fields.find(m_Path);
    if (found == m_Fields.end())
        return nullptr;
    found->second.used = true;
    return &found->second;
}

// For a field that takes no single value: origin = 1 is an error, while origin.y = 1 has a
// different path and is left for the member.
void TextFieldAssigner::RefuseCompound()
{
    if (Entry* entry = Take())
        Fail(*entry, "field '" + m_Path + "' holds several values; assign its parts by their paths");
}

void TextFieldAssigner::Fail(const Entry& entry, const std::string& message)
{
    m_LineErrors.emplace_back(entry.line, message);
}

// Finds how far the assignments reach into the array at m_Path: the largest index they name, or -1
// if they name none. With m_Path at points, the path points[2].x gives 2.
int64_t TextFieldAssigner::LargestIndex()
{
    const std::string prefix = m_Path + "[";
    int64_t largest = -1;
    // The paths are sorted, so those that begin with the array's path and a bracket stand together
    // from lower_bound on, and the first different one ends the search.
    for (auto it = m_Fields.lower_bound(prefix); it != m_Fields.end(); ++it)
    {
        const std::string& path = it->first;
        if (path.compare(0, prefix.size(), prefix) != 0)
            break;
        const char* first = path.data() + prefix.size();
        const char* last = path.data() + path.size();
        int64_t index = -1;
        // An index too large for int64_t is replaced by one just above the limit, so it gets the
        // same error as 65536. A minus sign needs its own check, because from_chars accepts it for
        // a signed type.
        const auto result = std::from_chars(first, last, index);
        // Only "[digits]" followed by the end, a member or another index names an element here.
        if (result.ec == std::errc::result_out_of_range)
            index = kMaxArrayIndex + 1;
        else if (result.ec != std::errc() || result.ptr == first || *first == '-' || result.ptr == last ||
                 *result.ptr != ']')
            continue;
        // An entry skipped for its form stays unused, so Finish reports number list[x] as an
        // unknown field.
        const char next = result.ptr + 1 < last ? result.ptr[1] : '\0';
        if (next != '\0' && next != '.' && next != '[')
            continue;
        if (index > kMaxArrayIndex)
        {
            // Marked here so that Finish does not add an unknown field error to the one about the
            // index. The index is not counted either, so it cannot make the array grow.
            it->second.used = true;
            Fail(it->second, "array index in '" + path + "' is above " + std::to_string(kMaxArrayIndex));
            continue;
        }
        if (index > largest)
            largest = index;
    }
    return largest;
}

void TextFieldAssigner::TransferPPtr(int32_t& instanceID, int32_t classID)
{
    // The old reference is read even when it is about to be replaced: the baseline is read in
    // sequence, and the next field starts after it.
    if (HasBaseline())
        m_Baseline.TransferPPtr(instanceID, classID);
    Entry* entry = Take();
    if (entry == nullptr)
        return;
    std::string error;
    int32_t resolved = 0;
    if (m_Resolver == nullptr)
        error = "references cannot be resolved here";
    else if (m_Resolver->Resolve(entry->value, classID, resolved, error))
    {
        instanceID = resolved;
        return;
    }
    // instanceID is not touched on this path, so it keeps the value it had after the baseline was
    // read.
    Fail(*entry, "field '" + m_Path + "': " + error);
}

void TextFieldAssigner::TransferTypeless(uint32_t* size, const char* name, uint32_t)
{
    const size_t mark = PushName(name);
    // A block of raw bytes cannot be given as text. An assignment to it is an error, and its size
    // and contents come from the baseline alone.
    RefuseCompound();
    if (HasBaseline())
        m_Baseline.TransferTypeless(size, name);
    PopTo(mark);
}

void TextFieldAssigner::TransferTypelessData(uint32_t size, void* data)
{
    if (HasBaseline())
        m_Baseline.TransferTypelessData(size, data);
}

// Appends the gathered errors in the order they were found, then the unknown fields in the order
// of their paths, so the messages need not follow the lines. True means that nothing was added by
// this call.
bool TextFieldAssigner::Finish(const std::string& sourcePath, const std::string& className,
                               DescriptionErrors& errors)
{
    const size_t before = errors.size();
    for (const auto& lineError : m_LineErrors)
        errors.push_back(FormatDescriptionError(sourcePath, lineError.first, lineError.second));
    for (const auto& field : m_Fields)
    {
        if (!field.second.used)
            errors.push_back(FormatDescriptionError(sourcePath, field.second.line,
                                                    "unknown field '" + field.first + "' of " + className));
    }
    // The baseline is our own writer's output: reading it back short or long is a fault of the class.
    if (m_Baseline.HasFailed() || m_Baseline.GetCursor().GetPosition() != m_BaselineSize)
        errors.push_back(FormatDescriptionError(
            sourcePath, 0, "the stored form of " + className + " does not read back as it was written"));
    return errors.size() == before;
}

bool TextFieldAssigner::ParseBool(const std::string& text, bool& out)
{
    if (text == "true" || text == "false")
    {
        out = text == "true";
        return true;
    }
    return false;
}

namespace
{
// Decimal, or hexadecimal after "0x"; the whole text must be the number.
template <class T> bool ParseInteger(const std::string& text, T& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    bool negative = false;
    // The sign is taken off before the base is chosen, so -0x10 is read as -16 for a signed type.
    if (first != last && *first == '-')
    {
        negative = true;
        ++first;
    }
    int base = 10;
    // A bare 0x is too short for this branch; it is read as decimal, stops at the x and is
    // refused.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))
    {
        base = 16;
        first += 2;
    }
    // Refuses an empty text, a lone minus and a second sign.
    if (first == last || *first == '-' || *first == '+')
        return false;
    uint64_t magnitude = 0;
    const auto result = std::from_chars(first, last, magnitude, base);
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    if constexpr (std::is_signed_v<T>)
    {
        // The negative side reaches one further. For -9223372036854775808 the magnitude is 2^63; 0
        // - magnitude wraps to the same bits, which as an int64_t are the smallest value.
        const uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
        if (magnitude > limit)
            return false;
        out = negative ? (T)(0 - magnitude) : (T)magnitude;
    }
    else
    {
        // A minus sign is refused for unsigned types even before a zero, so -1 does not wrap to a
        // huge number.
        if (negative)
            return false;
        out = magnitude;
    }
    return true;
}

template <class T> bool ParseFloating(const std::string& text, T& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    const auto result = std::from_chars(first, last, out, std::chars_format::general);
    // from_chars reads nan and inf as numbers, so isfinite is what refuses them, while 1e999
    // already fails through result.ec. out may have been written even when the result is false.
    return result.ec == std::errc() && result.ptr == last && std::isfinite(out);
}
} // namespace

bool TextFieldAssigner::ParseSigned(const std::string& text, int64_t minimum, int64_t maximum, int64_t& out)
{
    // The text is read at 64 bits and then held against the limits, so 40000 with the limits of
    // int16_t is refused and not cut down to fit.
    return ParseInteger(text, out) && out >= minimum && out <= maximum;
}

bool TextFieldAssigner::ParseUnsigned(const std::string& text, uint64_t maximum, uint64_t& out)
{
    return ParseInteger(text, out) && out <= maximum;
}

bool TextFieldAssigner::ParseFloat(const std::string& text, float& out)
{
    return ParseFloating(text, out);
}

bool TextFieldAssigner::ParseDouble(const std::string& text, double& out)
{
    return ParseFloating(text, out);
}
