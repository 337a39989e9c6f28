/*
 * Runs one shader text through the scanner and grammar and returns the tree they build.
 * ParseShaderSource resets the shared context, pushes the initial pass state, runs ParseShaderText
 * and then tears all of it down, so the context's pointers to the error list and the tree hold
 * only while a parse runs. The current shader name is kept outside that context and survives the
 * parse, which lets later building steps name the shader in their messages.
 */
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"

#include <cstring>

#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderDesc/ShaderScanner.h"

namespace ShaderDesc
{
namespace
{
ParseContext gContext;
ShaderString gCurrentShaderName;
} // namespace

ParseContext& GetParseContext()
{
    return gContext;
}

void ClearProgramSlots()
{
    for (ParserSubProgramList*& slot : gContext.programSlots)
    {
        DeleteSubProgramList(slot);
        slot = nullptr;
    }
}

void ReportParseError(const char* message)
{
    // Outside a parse the context has no error list, and the message is dropped.
    if (gContext.errors != nullptr)
        gContext.errors->AddError(FormatString("Parse error: %s", message).c_str(), ScanCurrentLine(), false);
}

const char* GetCurrentShaderName()
{
    return gCurrentShaderName.c_str();
}

void SetCurrentShaderName(const char* name)
{
    gCurrentShaderName = name != nullptr ? name : "";
}

bool IsProgramBlockForOtherAPI(int32_t renderer, const char* apiText)
{
    // A block that names no API is kept for every renderer.
    if (apiText == nullptr)
        return false;
    const char* word = nullptr;
    switch (renderer)
    {
        case kGfxRendererOpenGL: word = "opengl"; break;
        case kGfxRendererD3D9: word = "d3d9"; break;
        case kGfxRendererD3D11: word = "d3d11"; break;
        case kGfxRendererPS3: word = "ps3"; break;
        case kGfxRendererXbox360: word = "xbox360"; break;
        case kGfxRendererPSP2: word = "psp2"; break;
        case kGfxRendererPS4: word = "ps4"; break;
        case kGfxRendererXboxOne: word = "xboxone"; break;
        case kGfxRendererOpenGLES20:
        case kGfxRendererOpenGLES3x:
        case kGfxRendererOpenGLCore:
        {
            const GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
            int32_t count = gles.shaderRequirementTagCount;
            if (count > kMaxShaderRequirementTags)
                count = kMaxShaderRequirementTags;
            // One non-empty device tag found in the text is enough to keep the block. With no tags
            // at all, every block that names an API is dropped.
            for (int32_t i = 0; i < count; ++i)
                if (!gles.shaderRequirementTags[i].empty() &&
                    std::strstr(apiText, gles.shaderRequirementTags[i].c_str()) != nullptr)
                    return false;
            return true;
        }
        default: return false;
    }
    // This is a case-sensitive substring test: for the D3D11 renderer "d3d11" is kept, while
    // "d3d9" does not contain the word and is dropped.
    return std::strstr(apiText, word) == nullptr;
}

ParserShader* ParseShaderSource(const char* text, size_t length, int32_t renderer, ShaderErrors& errors)
{
    if (text == nullptr)
        length = 0;
    // A UTF-8 byte-order mark is skipped.
    if (length > 2 && (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB &&
        (unsigned char)text[2] == 0xBF)
    {
        text += 3;
        length -= 3;
    }

    // The slots own their lists, so they are freed before the context is overwritten and the
    // pointers are lost.
    ClearProgramSlots();
    gContext = ParseContext();
    gContext.renderer = renderer;
    gContext.errors = &errors;
    gCurrentShaderName.clear();
    ClearParserStates();
    PushParserState(VexelNew<ParserState>(kMemShader));

    ParserShader* shader = VexelNew<ParserShader>(kMemShader);
    gContext.shader = shader;
    StackAllocator* strings = VexelNew<StackAllocator>(kMemShader, 32 * 1024, "ALLOC_TEMP_STRINGS");
    SetScannerStringAllocator(strings);

    int result = 1;
    if (ScanBegin(text != nullptr ? text : "", length))
        result = ParseShaderText();

    ScanEnd();
    ClearProgramSlots();
    // The scanner is detached from the string allocator before the allocator is destroyed.
    SetScannerStringAllocator(nullptr);
    VexelDelete(strings, kMemShader);
    // Blocks an aborted parse left open, then the initial state.
    while (ParserStateDepth() > 0)
        VexelDelete(PopParserState(), kMemShader);
    gContext = ParseContext();

    if (result != 0)
    {
        VexelDelete(shader, kMemShader);
        return nullptr;
    }
    return shader;
}
} // namespace ShaderDesc
