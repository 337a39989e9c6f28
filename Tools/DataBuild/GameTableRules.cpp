/*
 * Scans a table description's text line by line for `envelopes` assignments and holds them to a
 * fixed shape: 45 finite numbers, read as five rows of nine. Other keys are passed over. Faults
 * are added to the error list and the scan goes on, so one run reports the broken rows together.
 */
#include "Tools/DataBuild/GameTableRules.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Tools/DataBuild/TextDescription.h"

namespace
{
constexpr int kEnvelopeRows = 5;
constexpr int kEnvelopeRowLength = 9;

bool ParseList(std::string_view list, std::vector<double>& values)
{
    // An empty item between two commas fails, but a comma at the very end is accepted, because the
    // loop stops once nothing follows it. The caller's count check settles whether the list is
    // complete.
    while (!list.empty())
    {
        const size_t comma = list.find(',');
        const std::string item(TrimBlanks(list.substr(0, comma)));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(item.c_str(), &end);
        if (item.empty() || end != item.c_str() + item.size() || errno != 0 || !std::isfinite(value))
            return false;
        values.push_back(value);
    }
    return true;
}

// A row: up to four (time, value) points, the first at time 0, times rising, then a negative time
// no later than column 8. Empty when the row holds.
std::string EnvelopeRowFault(const double* row)
{
    if (row[0] != 0.0)
        return "starts at time " + std::to_string(row[0]) + ", not 0";
    // Times sit in the even columns and values in the odd ones. A row starting 0, 1, 0.5, 2, -1
    // holds two points and passes at k = 2; the columns after the negative time are not looked at.
    for (int k = 1; 2 * k < kEnvelopeRowLength; k++)
    {
        const double time = row[2 * k];
        if (time < 0.0)
            return std::string();
        if (time <= row[2 * k - 2])
            return "point " + std::to_string(k) + " does not come after the one before it";
    }
    return "has no negative end time by column 8";
}

bool CheckEnvelopes(std::string_view value, const std::string& fileName, int line, DescriptionErrors& errors)
{
    std::vector<double> values;
    if (!ParseList(value, values) || values.size() != (size_t)(kEnvelopeRows * kEnvelopeRowLength))
    {
        errors.push_back(FormatDescriptionError(fileName, line, "envelopes holds 45 numbers (5 rows of 9)"));
        return false;
    }
    bool good = true;
    for (int row = 0; row < kEnvelopeRows; row++)
    {
        const std::string fault = EnvelopeRowFault(&values[(size_t)row * kEnvelopeRowLength]);
        if (fault.empty())
            continue;
        errors.push_back(
            FormatDescriptionError(fileName, line, "envelopes row " + std::to_string(row) + " " + fault));
        good = false;
    }
    return good;
}
} // namespace

bool CheckGameTableRules(const std::string& text, const std::string& fileName, DescriptionErrors& errors)
{
    bool good = true;
    std::string_view rest(text);
    int line = 0;
    while (!rest.empty())
    {
        line++;
        const size_t end = rest.find('\n');
        const std::string_view current = TrimBlanks(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (current.empty() || current.front() == '#')
            continue;
        const size_t equals = current.find('=');
        if (equals == std::string_view::npos || TrimBlanks(current.substr(0, equals)) != "envelopes")
            continue;
        // The call stands left of && so that it still runs, and reports, after an earlier table
        // has failed.
        good = CheckEnvelopes(TrimBlanks(current.substr(equals + 1)), fileName, line, errors) && good;
    }
    return good;
}
