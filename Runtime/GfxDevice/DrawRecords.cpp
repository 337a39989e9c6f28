/*
 * Turns draw records into a line-based text file and reads such a file back. SetDrawRecordSettings
 * comes first; a recorder then asks CurrentDrawRecordFrame whether the frame counts and hands each
 * draw to WriteDrawRecord, which appends one block from "draw" to "end". ParseDrawRecords reads
 * the same keys into the same structure, so a change to a line's fields has to be made on both
 * sides. The settings, the file handle and the failure flag are file-scope state with no locking,
 * so calls must not overlap.
 */
#include "Runtime/GfxDevice/DrawRecords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"

namespace
{
DrawRecordSettings gSettings;
FILE* gFile = nullptr;
// Set by the first open or write error and kept until SetDrawRecordSettings, so a bad path is not
// tried again for each draw.
bool gFailed = false;

// Runs at exit too, possibly with no file open; clearing the pointer keeps a second call from
// closing the same file twice.
void CloseDrawRecords()
{
    if (gFile != nullptr)
        std::fclose(gFile);
    gFile = nullptr;
}

// Each value brings its own leading space, so callers put none before the list.
void WriteFloats(std::string& line, const std::vector<float>& values)
{
    char number[32];
    for (float v : values)
    {
        // Nine significant digits let a float read back as the same value: 0.1f is written as
        // 0.100000001.
        std::snprintf(number, sizeof(number), " %.9g", (double)v);
        line += number;
    }
}

// Begins with a space so that both faces can follow the stencil reference on one line; ReadFace
// takes the six fields in this order.
void WriteFace(std::string& line, const DrawRecordStencilFace& f)
{
    line += " " + f.compare + " " + f.fail + " " + f.depthFail + " " + f.pass + " " +
            std::to_string(f.readMask) + " " + std::to_string(f.writeMask);
}

bool ReadFace(std::istringstream& in, DrawRecordStencilFace& f)
{
    return static_cast<bool>(in >> f.compare >> f.fail >> f.depthFail >> f.pass >> f.readMask >> f.writeMask);
}

// n floats; false unless exactly n follow.
bool ReadFloats(std::istringstream& in, size_t n, std::vector<float>& values)
{
    // Storage for n values is made before any is read, which is why callers cap a count that comes
    // from the file.
    values.resize(n);
    for (float& v : values)
    {
        std::string word;
        if (!(in >> word))
            return false;
        char* end = nullptr;
        // strtof also reads the inf and nan that snprintf can write. The end pointer must have
        // moved and reached the terminator, so "1.5" passes and "1.5x" fails.
        v = std::strtof(word.c_str(), &end);
        if (end == word.c_str() || *end != '\0')
            return false;
    }
    // A word left over fails as well, which catches a count smaller than its list.
    std::string rest;
    return !(in >> rest);
}
} // namespace

void SetDrawRecordSettings(const DrawRecordSettings& settings)
{
    // Closing first makes the next record open the new path; it opens for writing, so what an
    // existing file held is lost.
    CloseDrawRecords();
    gSettings = settings;
    // Keeps the modulo in CurrentDrawRecordFrame from dividing by zero.
    if (gSettings.every < 1)
        gSettings.every = 1;
    gFailed = false;
}

bool IsDrawRecordingEnabled()
{
    return !gSettings.path.empty();
}

// With every at 10, frame 20 gives 20 and frame 25 gives 0. Since 0 also means "do not record", a
// frame numbered 0 or below is not recorded.
long CurrentDrawRecordFrame()
{
    if (gSettings.path.empty() || gSettings.currentFrame == nullptr)
        return 0;
    const long frame = gSettings.currentFrame();
    return frame > 0 && frame % gSettings.every == 0 ? frame : 0;
}

bool WriteDrawRecord(const char* backend, const DrawRecord& r)
{
    if (gFailed)
        return false;
    if (gFile == nullptr)
    {
        // The backend name is used only when the file is opened; later records go into the same
        // file whatever name they pass.
        gFile = std::fopen(gSettings.path.c_str(), "w");
        if (gFile == nullptr || std::fprintf(gFile, "backend %s\n", backend) < 0)
        {
            ErrorString(("Draw records: '" + gSettings.path + "' cannot be written").c_str());
            gFailed = true;
            CloseDrawRecords();
            return false;
        }
        // A static initialiser runs once, so reopening the file after new settings does not
        // register the exit handler again.
        static const bool closedAtExit = std::atexit(&CloseDrawRecords) == 0;
        (void)closedAtExit;
    }
    // The block is built in memory and written with one call. Blanks separate the fields, so names
    // and state words must hold no whitespace if the parser is to read them back.
    std::string text = "draw " + std::to_string(r.frame) + "\n";
    text += "target " + std::to_string(r.target) + " " + std::to_string(r.targetWidth) + " " +
            std::to_string(r.targetHeight) + "\n";
    text += "primitive " + r.primitive + " " + std::to_string(r.count) + "\n";
    auto rect = [](const char* name, const int32_t* v)
    {
        return std::string(name) + " " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
               std::to_string(v[2]) + " " + std::to_string(v[3]) + "\n";
    };
    text += rect("viewport", r.viewport) + rect("scissor", r.scissor);
    // Flags are written as 1 or 0, the two forms that stream extraction into a bool accepts.
    text += "cull " + r.cull + " " + (r.frontCounterClockwise ? "1" : "0") + "\n";
    text += std::string("blend ") + (r.blend ? "1" : "0");
    for (const std::string& s : r.blendRGB)
        text += " " + s;
    for (const std::string& s : r.blendAlpha)
        text += " " + s;
    text += "\nmask " + std::to_string(r.colorMask) + "\n";
    text += std::string("depth ") + (r.depthTarget ? "1 " : "0 ") + r.depthCompare +
            (r.depthWrite ? " 1\n" : " 0\n");
    text += std::string("stencil ") + (r.stencilTarget ? "1 " : "0 ") + (r.stencil ? "1 " : "0 ") +
            std::to_string(r.stencilReference);
    WriteFace(text, r.front);
    WriteFace(text, r.back);
    text += "\nbias";
    WriteFloats(text, {r.depthBias, r.slopeDepthBias});
    text += "\n";
    // The maps iterate in key order, so equal draws give equal text whatever order their entries
    // were recorded in.
    for (const auto& [name, id] : r.textures)
        text += "texture " + name + " " + std::to_string(id) + "\n";
    for (const auto& [name, values] : r.constants)
    {
        // The count goes before the values so that the parser can hold the list to its length.
        text += "constant " + name + " " + std::to_string(values.size());
        WriteFloats(text, values);
        text += "\n";
    }
    for (const auto& [name, a] : r.attributes)
    {
        // The second number counts floats, not vertices: three vertices of two components give "2
        // 6".
        text +=
            "attribute " + name + " " + std::to_string(a.components) + " " + std::to_string(a.values.size());
        WriteFloats(text, a.values);
        text += "\n";
    }
    text += "end\n";
    if (std::fwrite(text.data(), 1, text.size(), gFile) != text.size())
    {
        ErrorString(("Draw records: '" + gSettings.path + "' cannot be written").c_str());
        gFailed = true;
        CloseDrawRecords();
        return false;
    }
    return true;
}

void FlushDrawRecords()
{
    if (gFile != nullptr)
        std::fflush(gFile);
}

bool ParseDrawRecords(const std::string& text, std::string& backend, std::vector<DrawRecord>& records,
                      std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int32_t number = 0;
    // Points into records, whose growth may move its elements; a record is added only while no
    // draw is open, so the pointer is not used after such a move.
    DrawRecord* open = nullptr;
    auto fail = [&](const std::string& what)
    {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line))
    {
        ++number;
        std::istringstream in(line);
        std::string key;
        // Blank lines are skipped but already counted, so an error names the line as an editor
        // shows it.
        if (!(in >> key))
            continue;
        if (number == 1)
        {
            if (key != "backend" || !(in >> backend))
                return fail("the file does not start with its backend");
            continue;
        }
        if (key == "draw")
        {
            if (open != nullptr)
                return fail("a draw inside a draw");
            records.emplace_back();
            open = &records.back();
            if (!(in >> open->frame))
                return fail("a draw without its frame");
            continue;
        }
        if (open == nullptr)
            return fail("'" + key + "' outside a draw");
        DrawRecord& r = *open;
        bool ok = true;
        if (key == "end")
            open = nullptr;
        else if (key == "target")
            ok = static_cast<bool>(in >> r.target >> r.targetWidth >> r.targetHeight);
        else if (key == "primitive")
            ok = static_cast<bool>(in >> r.primitive >> r.count);
        else if (key == "viewport" || key == "scissor")
        {
            int32_t* v = key == "viewport" ? r.viewport : r.scissor;
            ok = static_cast<bool>(in >> v[0] >> v[1] >> v[2] >> v[3]);
        }
        else if (key == "cull")
            ok = static_cast<bool>(in >> r.cull >> r.frontCounterClockwise);
        else if (key == "blend")
            ok = static_cast<bool>(in >> r.blend >> r.blendRGB[0] >> r.blendRGB[1] >> r.blendRGB[2] >>
                                   r.blendAlpha[0] >> r.blendAlpha[1] >> r.blendAlpha[2]);
        else if (key == "mask")
            ok = static_cast<bool>(in >> r.colorMask);
        else if (key == "depth")
            ok = static_cast<bool>(in >> r.depthTarget >> r.depthCompare >> r.depthWrite);
        else if (key == "stencil")
            ok = static_cast<bool>(in >> r.stencilTarget >> r.stencil >> r.stencilReference) &&
                 ReadFace(in, r.front) && ReadFace(in, r.back);
        else if (key == "bias")
        {
            std::vector<float> v;
            ok = ReadFloats(in, 2, v);
            if (ok)
            {
                r.depthBias = v[0];
                r.slopeDepthBias = v[1];
            }
        }
        else if (key == "texture")
        {
            std::string name;
            // The left side of >> is evaluated first (since C++17), so name is filled before it
            // serves as the map key.
            ok = static_cast<bool>(in >> name >> r.textures[name]);
        }
        else if (key == "constant")
        {
            std::string name;
            size_t n = 0;
            // The limit is tested before ReadFloats sizes the vector; a negative count wraps to a
            // huge size_t and fails it too.
            ok = in >> name >> n && n <= 4096 && ReadFloats(in, n, r.constants[name]);
        }
        else if (key == "attribute")
        {
            std::string name;
            int32_t components = 0;
            size_t n = 0;
            // The values must make whole vertices: 6 values of 3 components pass, 7 do not. The
            // map entry is made only after these tests.
            ok = in >> name >> components >> n && components >= 1 && components <= 4 && n <= (1u << 24) &&
                 n % (size_t)components == 0;
            if (ok)
            {
                DrawRecordAttribute& a = r.attributes[name];
                a.components = components;
                ok = ReadFloats(in, n, a.values);
            }
        }
        else
            return fail("unknown key '" + key + "'");
        if (!ok)
            return fail("malformed '" + key + "' line");
    }
    // Catches a file cut off in the middle of a draw.
    if (open != nullptr)
        return fail("the last draw has no end");
    // Without any line nothing has set the backend; the test relies on the caller passing an empty
    // string.
    if (backend.empty())
        return fail("the file is empty");
    return true;
}

// The table follows the channel index, which is also the mask bit: channel 7 is the tangent, as in
// kChannelMaskTangent.
const char* DrawRecordChannelName(int32_t channel)
{
    static const char* const kNames[kVertexChannelCount] = {
        "vertex", "normal", "color", "texcoord0", "texcoord1", "texcoord2", "texcoord3", "tangent"};
    return channel >= 0 && channel < kVertexChannelCount ? kNames[channel] : "unknown";
}

// Metal's raw enum value is the table index, so 3 gives "lequal"; being unsigned, it needs only
// the upper check.
const char* DrawRecordCompareName(uint32_t metalCompare)
{
    static const char* const kNames[] = {"never",   "less",     "equal",  "lequal",
                                         "greater", "notequal", "gequal", "always"};
    return metalCompare < 8 ? kNames[metalCompare] : "unknown";
}

const char* DrawRecordStencilOpName(uint32_t metalOperation)
{
    static const char* const kNames[] = {"keep", "zero",   "replace",   "incr",
                                         "decr", "invert", "incr-wrap", "decr-wrap"};
    return metalOperation < 8 ? kNames[metalOperation] : "unknown";
}

// Factor 4 gives "src-alpha". Values past the table, such as Metal's constant blend colour
// factors, give "unknown".
const char* DrawRecordBlendFactorName(uint32_t metalFactor)
{
    static const char* const kNames[] = {"zero",
                                         "one",
                                         "src-color",
                                         "one-minus-src-color",
                                         "src-alpha",
                                         "one-minus-src-alpha",
                                         "dst-color",
                                         "one-minus-dst-color",
                                         "dst-alpha",
                                         "one-minus-dst-alpha",
                                         "src-alpha-saturate"};
    return metalFactor < 11 ? kNames[metalFactor] : "unknown";
}

const char* DrawRecordBlendOpName(uint32_t metalOperation)
{
    static const char* const kNames[] = {"add", "subtract", "reverse-subtract", "min", "max"};
    return metalOperation < 5 ? kNames[metalOperation] : "unknown";
}
