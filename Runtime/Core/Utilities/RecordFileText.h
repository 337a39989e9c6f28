#pragma once
// What the small line-per-entry text files kept beside the save file (the preferences, the local game
// service) share: fields escaped so that tabs and line breaks only ever separate, numbers written in a
// form that reads back as exactly the same value, and a whole-file replace that never leaves a half file.
#include <cstdint>
#include <string>
#include <string_view>

// Backslash, tab, line break, carriage return and the zero byte become two-character escapes.
void AppendEscapedField(std::string& out, std::string_view text);
// The reverse of AppendEscapedField; false on an unknown escape or a backslash at the end.
bool UnescapeField(std::string_view field, std::string& out);

std::string FormatWholeNumber(int64_t value);
// The shortest text that reads back as the same value, denormals and the extremes included.
std::string FormatExactReal(double value);
// A decimal integer and nothing else: no blanks, no "+", no other base.
bool ParseWholeNumber(std::string_view text, int64_t& value);
// A real in the forms FormatExactReal and printf's "%.17g" write, infinities and NaN included (callers
// that keep only finite values check). False for a value beyond the double range, one so small that
// it would read as 0, and any other text.
bool ParseReal(std::string_view text, double& value);

// Writes the bytes to "<path>.tmp", flushes them to the disk and renames that over the path, so a
// reader finds the old file or the new one; something other than a regular file under the
// temporary's name is removed first. False with the errno value (or kNotARegularFile) in failure when
// any step fails; the old file is then untouched and the temporary removed.
bool ReplaceFileContents(const std::string& path, std::string_view bytes, int& failure);
