/*
 * Sorts shader program texts by their leading marker and hands those the active device can run to
 * the maker registered for its backend. A caller first asks IsGpuProgramTextUnsupported whether to
 * skip a text, then passes the rest to CreateGpuProgramFromSource; both rely on the same marker
 * table and the same renderer lookup. The made program's parameters and channel bindings travel in
 * a GpuProgramOutput, which owns them. The remaining functions are helpers for GLSL sources,
 * uniform names and vertex channels, and keep no state outside the objects they are given.
 */
#include "Runtime/GfxDevice/GpuProgram.h"

#include <cctype>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// Both makers stay null until RegisterGpuProgramFactories runs; until then texts of their kinds
// yield a null program without a message.
GpuProgramFactory gGlslFactory = nullptr;
GpuProgramFactory gMetalProgramFactory = nullptr;

struct MarkerKind
{
    const char* marker;
    GpuProgramKind kind;
};

// Longer ES markers first: the shorter ones are their prefixes.
const MarkerKind kMarkers[] = {
    {"!!GLSL", kGpuProgramGLSL},
    {"!!GLES31AEP", kGpuProgramGLES31AEP},
    {"!!GLES31", kGpuProgramGLES31},
    {"!!GLES3", kGpuProgramGLES3},
    {"!!GLES", kGpuProgramGLES},
    {"!!GL3x", kGpuProgramGL3x},
    {"!!GL4x", kGpuProgramGL4x},
    {"vs_2_0", kGpuProgramDirect3D},
    {"vs_3_0", kGpuProgramDirect3D},
    {"ps_2_0", kGpuProgramDirect3D},
    {"ps_3_0", kGpuProgramDirect3D},
    {"vs_4_0_level_9", kGpuProgramDirect3D},
    {"ps_4_0_level_9", kGpuProgramDirect3D},
    {"vs_dx11", kGpuProgramDirect3D},
    {"vs_4_0", kGpuProgramDirect3D},
    {"vs_5_0", kGpuProgramDirect3D},
    {"ps_dx11", kGpuProgramDirect3D},
    {"ps_4_0", kGpuProgramDirect3D},
    {"ps_5_0", kGpuProgramDirect3D},
    {"gs_4_0", kGpuProgramDirect3D},
    {"gs_5_0", kGpuProgramDirect3D},
    {"hs_5_0", kGpuProgramDirect3D},
    {"ds_5_0", kGpuProgramDirect3D},
    {"!!ARBvp1.0", kGpuProgramARB},
    {"3.0-!!ARBvp1.0", kGpuProgramARB},
    {"!!ARBfp1.0", kGpuProgramARB},
    {"3.0-!!ARBfp1.0", kGpuProgramARB},
    {"metal_vs", kGpuProgramMetal},
    {"metal_fs", kGpuProgramMetal},
    {"agal_vs", kGpuProgramAGAL},
    {"agal_ps", kGpuProgramAGAL},
};

// Asks the real device, not the current one, because the current device may be a client standing
// in front of it. Having no device reads as the null renderer.
int32_t CurrentRenderer()
{
    GfxDevice* device = GetRealGfxDevicePtr();
    return device != nullptr ? device->GetRenderer() : kGfxRendererNull;
}

// Whether the current device takes a text of this kind.
bool IsKindAccepted(GpuProgramKind kind, int32_t renderer)
{
    // An ES text passes either on a matching ES level or through a compatibility flag. Level 2,
    // for example, takes GLES3 and GLES texts but needs hasES31Compatibility for GLES31, while
    // level 12 takes GL3x and GL4x texts and ES ones only by flag.
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t level = caps.gles.apiLevel;
    const bool gles = IsGfxRendererOpenGLES(renderer);
    switch (kind)
    {
    case kGpuProgramGLES31AEP:
        return gles && (level == 4 || caps.gles.hasES31Compatibility);
    case kGpuProgramGLES31:
        return gles && ((level >= 3 && level <= 4) || caps.gles.hasES31Compatibility);
    case kGpuProgramGLES3:
        return gles && ((level >= 2 && level <= 4) || caps.gles.hasES3Compatibility);
    case kGpuProgramGLES:
        return gles && ((level >= 1 && level <= 4) || caps.gles.hasES2Compatibility);
    case kGpuProgramGL3x:
        return gles && level >= 6 && level <= 13;
    case kGpuProgramGL4x:
        return gles && level >= 11 && level <= 13;
    case kGpuProgramMetal:
        return renderer == kGfxRendererMetal;
    case kGpuProgramAGAL:
    case kGpuProgramNone:
        // Unmarked text counts as accepted so that it reaches CreateGpuProgramFromSource, which
        // reports error markers, empty strings and unknown formats. Skipping it here would hide
        // those messages.
        return true;
    default:
        return false;
    }
}

bool IsSpaceChar(char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}
} // namespace

// Frees with the same kMemShader label the Create methods allocate with. m_UsedNames and m_Name
// belong to the caller and are left alone.
GpuProgramOutput::~GpuProgramOutput()
{
    VexelDelete(m_Params, kMemShader);
    VexelDelete(m_Channels, kMemShader);
}

// Allocates on first use and returns the same list on later calls, so a reference obtained earlier
// stays valid for the life of this output.
GpuProgramParameterList& GpuProgramOutput::CreateParams()
{
    if (m_Params == nullptr)
        m_Params = VexelNew<GpuProgramParameterList>(kMemShader);
    return *m_Params;
}

VertexChannelBindings& GpuProgramOutput::CreateChannels()
{
    if (m_Channels == nullptr)
        m_Channels = VexelNew<VertexChannelBindings>(kMemShader);
    return *m_Channels;
}

GpuProgramKind GetGpuProgramKind(const char* text, int32_t* markerLength)
{
    if (text == nullptr)
        return kGpuProgramNone;
    // The first matching prefix wins, so table order decides. "!!GLES31AEP" matches its own entry
    // with length 11; were "!!GLES" tested first, the text would be taken for plain GLES and
    // "31AEP" would be left at the head of the source.
    for (const MarkerKind& entry : kMarkers)
    {
        const size_t length = std::strlen(entry.marker);
        if (std::strncmp(text, entry.marker, length) == 0)
        {
            if (markerLength != nullptr)
                *markerLength = (int32_t)length;
            return entry.kind;
        }
    }
    if (markerLength != nullptr)
        *markerLength = 0;
    return kGpuProgramNone;
}

int32_t IsGpuProgramTextUnsupported(const char* text)
{
    const int32_t renderer = CurrentRenderer();
    if (renderer == kGfxRendererNull)
        return 0;
    return IsKindAccepted(GetGpuProgramKind(text, nullptr), renderer) ? 0 : 1;
}

// Replaces both makers at once, so a backend that registers only its own clears the other by
// passing null.
void RegisterGpuProgramFactories(GpuProgramFactory glsl, GpuProgramFactory metal)
{
    gGlslFactory = glsl;
    gMetalProgramFactory = metal;
}

GpuProgram* CreateGpuProgramFromSource(const char* text, GpuProgramOutput& output)
{
    if (text == nullptr)
        text = "";
    const int32_t renderer = CurrentRenderer();
    int32_t markerLength = 0;
    const GpuProgramKind kind = GetGpuProgramKind(text, &markerLength);
    switch (kind)
    {
    case kGpuProgramGLES31AEP:
    case kGpuProgramGLES31:
    case kGpuProgramGLES3:
    case kGpuProgramGLES:
    case kGpuProgramGL3x:
    case kGpuProgramGL4x:
        // The kind is checked again here, so a caller that did not ask IsGpuProgramTextUnsupported
        // gets null instead of a program for the wrong device.
        if (!IsKindAccepted(kind, renderer) || gGlslFactory == nullptr)
            return nullptr;
        return gGlslFactory(text + markerLength, output);
    case kGpuProgramMetal:
        if (renderer != kGfxRendererMetal || gMetalProgramFactory == nullptr)
            return nullptr;
        return gMetalProgramFactory(text, output);
    case kGpuProgramGLSL:
    case kGpuProgramDirect3D:
    case kGpuProgramARB:
    case kGpuProgramAGAL:
        return nullptr;
    case kGpuProgramNone:
        break;
    }
    if (std::strcmp(text, "!!error") == 0)
    {
        PrintToConsole("Shader had programs with errors, disabling subshader\n");
        return nullptr;
    }
    if (text[0] == '\0')
    {
        WarningString("GpuProgram creation error: empty shader string");
        return nullptr;
    }
    // The text is an argument, never the format: program texts contain '%' freely.
    char start[11] = {};
    // Copies at most 10 characters into a zeroed buffer of 11. strncpy adds no terminator when the
    // text is longer, so the untouched last byte has to end the string.
    std::strncpy(start, text, 10);
    WarningString(
        FormatString("Failed to create a shader variant (starts with '%s'). You probably have precompiled "
                     "shader asset from an old Vexel version.",
                     start)
            .c_str());
    return nullptr;
}

core::string ResolveGlslIfdefs(const char* name, const core::string& source, core::string* remainder)
{
    core::string result;
    const core::string opening = core::string("#ifdef ") + name;
    const size_t length = source.size();
    size_t searchFrom = 0;
    size_t remainderFrom = 0;
    bool foundBlock = false;
    while (searchFrom < length)
    {
        const size_t open = source.find(opening, searchFrom);
        if (open == core::string::npos)
            break;
        const size_t bodyStart = open + opening.size();
        // The name must end here: searching for "#ifdef FOO" also hits "#ifdef FOO_BAR", which is
        // passed over and stays in the remainder.
        if (bodyStart >= length || !IsSpaceChar(source[bodyStart]))
        {
            searchFrom = bodyStart;
            continue;
        }
        // The matching "#endif"; "#if" also matches "#ifdef" and "#ifndef".
        int32_t depth = 1;
        size_t scan = bodyStart;
        size_t close = core::string::npos;
        while (true)
        {
            const size_t nextEnd = source.find("#endif", scan);
            if (nextEnd == core::string::npos)
                break;
            const size_t nextIf = source.find("#if", scan);
            // Whichever directive comes first moves the depth. In "#ifdef A ... #if B ... #endif
            // ... #endif" it goes 1, 2, 1, 0, so the second "#endif" closes the block and the
            // inner pair stays in the body unresolved.
            if (nextIf != core::string::npos && nextIf < nextEnd)
            {
                ++depth;
                scan = nextIf + 3;
                continue;
            }
            --depth;
            if (depth == 0)
            {
                close = nextEnd;
                break;
            }
            scan = nextEnd + 6;
        }
        // An unterminated block contributes nothing, and ends the search.
        if (close == core::string::npos)
            break;
        // Bodies are joined in source order, each starting with the whitespace that followed the
        // name, which keeps neighbouring bodies from running together on one line.
        result.append(source, bodyStart, close - bodyStart);
        if (remainder != nullptr)
            remainder->append(source, remainderFrom, open - remainderFrom);
        foundBlock = true;
        // "#endif" and the character after it (the line break); at the very end there is nothing more.
        remainderFrom = close + 7 < length ? close + 7 : length;
        searchFrom = close + 6;
    }
    if (remainder != nullptr)
    {
        if (!foundBlock)
            *remainder = source;
        else
            remainder->append(source, remainderFrom, length - remainderFrom);
    }
    return result;
}

bool IsArrayUniformName(const char* name, int32_t length, int32_t arraySize, bool* hadSuffix)
{
    // The minimum of 4 demands at least one character before the suffix, and also keeps name +
    // length - 3 inside the string. "a[0]" qualifies and "[0]" does not. A name without the suffix
    // but with size 4 is still an array, with hadSuffix false.
    const bool suffix = name != nullptr && length >= 4 && std::strncmp(name + length - 3, "[0]", 3) == 0;
    if (hadSuffix != nullptr)
        *hadSuffix = suffix;
    return suffix || arraySize > 1;
}

ShaderChannel ShaderChannelFromName(const char* name)
{
    // The position in this table is the returned channel number, so the order must follow
    // ShaderChannel and there must be an entry for each of the kVertexChannelCount channels.
    static const char* const kNames[] = {"VERTEX",    "NORMAL",    "COLOR",     "TEXCOORD",
                                         "TEXCOORD1", "TEXCOORD2", "TEXCOORD3", "TANGENT"};
    if (name == nullptr)
        return kShaderChannelNone;
    core::string upper(name);
    // The cast to unsigned char is required: toupper is undefined for negative values other than
    // EOF, which plain char can produce for non-ASCII bytes.
    for (char& c : upper)
        c = (char)std::toupper((unsigned char)c);
    for (int32_t i = 0; i < kVertexChannelCount; ++i)
    {
        if (upper == kNames[i])
            return (ShaderChannel)i;
    }
    return kShaderChannelNone;
}

void VertexChannelBindings::Reset()
{
    m_SlotMask = 0;
    m_ChannelMask = 0;
    // memset fills byte by byte, so the unbound marker is right only while each entry is one byte
    // wide.
    std::memset(m_Channels, kUnboundAttributeSlot, sizeof(m_Channels));
}

void VertexChannelBindings::Bind(int32_t channel, int32_t slot)
{
    if (channel < 0 || channel >= kVertexChannelCount || slot < -1 || slot >= kVertexAttributeSlotCount)
    {
        ErrorString(
            FormatString("Vertex channel %d cannot be bound to attribute slot %d", channel, slot).c_str());
        return;
    }
    // Slot -1 records that the channel is used without giving it an attribute slot. Bind(3, 0)
    // stores 3 in entry 0 and sets bit 0 of the slot mask and bit 3 of the channel mask; Bind(3,
    // -1) sets only the latter.
    if (slot != -1)
    {
        m_Channels[slot] = (uint8_t)channel;
        m_SlotMask |= 1u << slot;
    }
    m_ChannelMask |= 1u << channel;
}
