#pragma once
// The parsed form of one description in Assets/ (the format is described in Assets/FORMAT.md): the
// data file it describes, its objects, and each object's field assignments as written, still text.
// Values are parsed later, when the class's fields are run and their types are known.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text without the spaces, tabs and carriage returns at its ends.
std::string_view TrimBlanks(std::string_view text);

struct FieldAssignment
{
    std::string path;
    std::string value;
    int32_t line = 0;
};

struct ObjectDescription
{
    std::string className;
    int64_t localID = 0;
    int32_t line = 0;
    std::vector<FieldAssignment> fields;
};

struct DataFileDescription
{
    // The description's own path, for messages.
    std::string sourcePath;
    // The data file's name inside the output folder.
    std::string outputName;
    std::vector<ObjectDescription> objects;
};

// Every failure is one line "<source path>:<line>: <message>".
using DescriptionErrors = std::vector<std::string>;
std::string FormatDescriptionError(const std::string& sourcePath, int32_t line, const std::string& message);

// Parses the text of one description. False, with the reasons appended to errors, when it is not
// well formed (syntax, a missing or repeated "file" line, a repeated local ID or field).
bool ParseDataFileDescription(const std::string& sourcePath, const std::string& text,
                              DataFileDescription& out, DescriptionErrors& errors);

// One plain path component (no separator, not "." or "..", no control character): a data file
// name that stays inside the data folder.
bool IsPlainDataFileName(const std::string& name);

// Parses a quoted text value ("..." with the escapes \" \\ \n \t). False when it is not one.
bool ParseQuotedText(const std::string& value, std::string& out);
