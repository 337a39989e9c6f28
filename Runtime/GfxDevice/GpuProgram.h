#pragma once
// Compiled GPU program texts and the programs made of them. A shader asset carries, per pass, texts for
// many graphics APIs; each starts with a marker naming its kind. Texts for other devices are skipped
// silently; texts for this device become a GpuProgram through the device.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

class GpuProgramParameterList;
struct VertexChannelBindings;
struct UsedPropertyNames;

// What creating a program fills: its parameter list and its channel bindings (owned by the pass).
struct GpuProgramOutput
{
    GpuProgramParameterList* m_Params = nullptr;
    VertexChannelBindings* m_Channels = nullptr;
    // Given by the caller: the pass's used-property set (may be null) and the name for messages.
    UsedPropertyNames* m_UsedNames = nullptr;
    const char* m_Name = nullptr;

    GpuProgramOutput() = default;
    ~GpuProgramOutput();
    GpuProgramOutput(const GpuProgramOutput&) = delete;
    GpuProgramOutput& operator=(const GpuProgramOutput&) = delete;

    GpuProgramParameterList& CreateParams();
    VertexChannelBindings& CreateChannels();
};

class GpuProgram
{
public:
    GpuProgram() = default;
    // Made and deleted with kMemShader.
    virtual ~GpuProgram() = default;
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    virtual void ApplyGpuProgram(const GpuProgramParameterList& params, const uint8_t* values) = 0;
    virtual bool IsSupported() const { return !m_NotSupported; }
    GpuProgram* GetProgram() { return this; }
    // Which backend's program this is (set by the backend's constructor; -1 for none).
    int32_t GetProgramKind() const { return m_ProgramID; }

protected:
    int32_t m_ProgramID = -1;
    bool m_NotSupported = false;
    bool m_SecondFlag = false;
    int32_t m_Reserved = 0;
};

enum GpuProgramKind : int32_t
{
    kGpuProgramNone = 0,
    kGpuProgramGLSL,
    kGpuProgramGLES31AEP,
    kGpuProgramGLES31,
    kGpuProgramGLES3,
    kGpuProgramGLES,
    kGpuProgramGL3x,
    kGpuProgramGL4x,
    kGpuProgramDirect3D,
    kGpuProgramARB,
    kGpuProgramMetal,
    kGpuProgramAGAL,
};

// The kind of a program text by its leading marker, and the marker's length.
GpuProgramKind GetGpuProgramKind(const char* text, int32_t* markerLength);

// 1: skip the text on the current device; 0: create a program from it. Every text answers 0 when no
// device is there (renderer 4).
int32_t IsGpuProgramTextUnsupported(const char* text);

// The base of CreateGpuProgram: one program for an accepted text, else null (see the messages there).
class GpuProgram* CreateGpuProgramFromSource(const char* text, GpuProgramOutput& output);

// The backends' program makers, registered at start-up with the device factories. The GLSL maker gets
// the text after its marker, the Metal maker the whole text. Null unregisters.
typedef GpuProgram* (*GpuProgramFactory)(const char* text, GpuProgramOutput& output);
void RegisterGpuProgramFactories(GpuProgramFactory glsl, GpuProgramFactory metal);

// The bodies of the "#ifdef <name>" blocks of a GLSL source, each up to its matching "#endif"; with a
// remainder, the text around the blocks without their "#ifdef" line and "#endif" line break.
core::string ResolveGlslIfdefs(const char* name, const core::string& source, core::string* remainder);

// A uniform is an array when its name ends in "[0]" (length at least 4) or its size is above 1.
bool IsArrayUniformName(const char* name, int32_t length, int32_t arraySize, bool* hadSuffix);
