#pragma once
// Frame records per draw, to compare what two devices were asked to draw: the render state, the
// textures by engine id, every shader constant by property name and the vertices as fetched. The
// OpenGL ES device records around its GL entry points, the Metal device from the Metal layer's command
// buffers; each writes its native values (its viewport origin, its projection) in one vocabulary, and
// the comparison undoes the documented differences.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct DrawRecordStencilFace
{
    std::string compare = "always", fail = "keep", depthFail = "keep", pass = "keep";
    uint32_t readMask = 0xFF, writeMask = 0xFF;
    bool operator==(const DrawRecordStencilFace&) const = default;
};

struct DrawRecordAttribute
{
    int32_t components = 0;
    // components values per drawn vertex.
    std::vector<float> values;
};

struct DrawRecord
{
    long frame = 0;
    // The engine texture id of the target (colour 0, else depth); 0 for the screen.
    int32_t target = 0;
    int32_t targetWidth = 0, targetHeight = 0;
    // points, lines, line-strip, triangles, triangle-strip.
    std::string primitive = "triangles";
    uint32_t count = 0;
    int32_t viewport[4] = {};
    // The scissor box; the whole target when the test is off.
    int32_t scissor[4] = {};
    // none, front or back; the winding of front faces in the device's own window coordinates.
    std::string cull = "none";
    bool frontCounterClockwise = true;
    bool blend = false;
    // Source, destination, operation.
    std::string blendRGB[3] = {"one", "zero", "add"};
    std::string blendAlpha[3] = {"one", "zero", "add"};
    // Red 1, green 2, blue 4, alpha 8.
    uint32_t colorMask = 15;
    bool depthTarget = false;
    std::string depthCompare = "always";
    bool depthWrite = false;
    bool stencilTarget = false;
    bool stencil = false;
    uint32_t stencilReference = 0;
    DrawRecordStencilFace front, back;
    float depthBias = 0, slopeDepthBias = 0;
    // By property name: the engine texture id (0 for one the engine does not know).
    std::map<std::string, int32_t> textures;
    std::map<std::string, std::vector<float>> constants;
    // By channel name (vertex, normal, color, texcoord0 to texcoord3, tangent).
    std::map<std::string, DrawRecordAttribute> attributes;
};

// What -record-draws asks for: the file, and which frames (those whose number, from the callback, is a
// multiple of every).
struct DrawRecordSettings
{
    std::string path;
    long every = 1;
    long (*currentFrame)() = nullptr;
};
void SetDrawRecordSettings(const DrawRecordSettings& settings);
bool IsDrawRecordingEnabled();
// The frame being drawn when it is one to record, else 0.
long CurrentDrawRecordFrame();
// Appends the record to the file, opened on the first one with the backend's line. False (logged
// once) when the file cannot be written.
bool WriteDrawRecord(const char* backend, const DrawRecord& record);
// Writes out what is buffered (the player's exit does it too).
void FlushDrawRecords();

// The records of a file: false, with the line, on anything malformed.
bool ParseDrawRecords(const std::string& text, std::string& backend, std::vector<DrawRecord>& records,
                      std::string& error);

// Vocabulary shared by both recorders.
const char* DrawRecordChannelName(int32_t channel);
// Compare functions: never, less, equal, lequal, greater, notequal, gequal, always (Metal's order).
const char* DrawRecordCompareName(uint32_t metalCompare);
// Stencil operations: keep, zero, replace, incr, decr, invert, incr-wrap, decr-wrap (Metal's order).
const char* DrawRecordStencilOpName(uint32_t metalOperation);
// Blend factors in Metal's order (zero, one, src-color ... src-alpha-saturate) and operations (add,
// subtract, reverse-subtract, min, max).
const char* DrawRecordBlendFactorName(uint32_t metalFactor);
const char* DrawRecordBlendOpName(uint32_t metalOperation);
