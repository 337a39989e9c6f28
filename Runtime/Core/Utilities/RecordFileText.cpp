/*
 * Encodes and decodes the fields and numbers of line-based text files, and replaces such a file as
 * a whole. The parsers return false for text they cannot take completely, and the number parsers
 * then leave the caller's value as it was. ReplaceFileContents keeps the first error it meets in
 * failure, and each later step runs on that condition.
 */
#include "Runtime/Core/Utilities/RecordFileText.h"

#include "Runtime/Core/Utilities/RegularFile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

// Appends without clearing out, so a line can be built field by field. A tab between "a" and "b"
// comes out as four characters.
void AppendEscapedField(std::string& out, std::string_view text)
{
    for (const char c : text)
    {
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
        }
    }
}

bool UnescapeField(std::string_view field, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] != '\\')
        {
            out += field[i];
            continue;
        }
        // Steps onto the character after the backslash. On a false return out holds what was
        // decoded so far.
        if (++i == field.size())
            return false;
        switch (field[i])
        {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '0':
            out += '\0';
            break;
        default:
            return false;
        }
    }
    return true;
}

std::string FormatWholeNumber(int64_t value)
{
    return std::to_string(value);
}

std::string FormatExactReal(double value)
{
    // The shortest form of a double needs at most 24 characters, so the buffer suffices. to_chars
    // writes no terminating zero, hence the end pointer below.
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, written.ptr);
}

bool ParseWholeNumber(std::string_view text, int64_t& value)
{
    int64_t parsed = 0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars stops at the first character that does not fit, so the pointer test is what
    // refuses "12x".
    if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

bool ParseReal(std::string_view text, double& value)
{
    double parsed = 0.0;
    // Unlike strtod, no locale, and a denormal is not an error.
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || read.ec != std::errc() || read.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes, int& failure)
{
    failure = 0;
    const std::string temporary = path + ".tmp";
    // The temporary's name is ours: something other than a regular file under it (a named pipe, which
    // would hold the write for ever) is taken away and the temporary made anew.
    int fd = OpenRegularFile(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, failure);
    // O_EXCL makes the second open fail if something has appeared under the name since the unlink.
    if (fd < 0 && failure == kNotARegularFile && unlink(temporary.c_str()) == 0)
        fd = OpenRegularFile(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, failure);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (failure == 0 && done < bytes.size())
    {
        // write may take fewer bytes than asked, so the loop goes on from done. A write of zero
        // bytes becomes EIO, as it would otherwise repeat without end.
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            failure = wrote < 0 ? errno : EIO;
        else
            done += (size_t)wrote;
    }
    // Flushed before the rename, so that the new name does not come to stand for data that is not
    // yet on the disk.
    if (failure == 0 && fsync(fd) != 0)
        failure = errno;
    // Closed after a failure too, so the descriptor does not leak; an earlier error is not
    // overwritten.
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0)
        unlink(temporary.c_str());
    return failure == 0;
}
