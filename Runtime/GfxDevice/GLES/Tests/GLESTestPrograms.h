#pragma once
// Program texts of the built-in shaders for the running API level. A GLES variant is one text of
// "#ifdef VERTEX" and "#ifdef FRAGMENT" blocks in the vertex program block; the fragment block holds
// only the marker.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Tests/Support/BuildPaths.h"

// The backend's objects work through the process's current API; when a device has started after
// the test API, tests use the device's.
inline void UseCurrentGLESApi(GLESApi*& api)
{
    if (api == nullptr)
        return;
    if (GLESApi* current = GetCurrentGLESApi(); current != nullptr && current != api)
    {
        api = current;
        api->InvalidateState(GetCurrentGLESContext());
    }
}

// Every pass's program text as stored (marker removed), in subshader and pass order; empty when the
// file cannot be read or parsed. A pass whose fragment variant is more than the marker is left out.
inline std::vector<std::string> LoadBuiltinProgramTexts(const char* shaderFile, int32_t level)
{
    std::vector<std::string> texts;
    std::ifstream in(std::string(std::string(BuildPaths::kSourceDir) + "/Assets/Shaders/") + shaderFile +
                         ".shader",
                     std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string source = buffer.str();
    if (source.empty())
        return texts;
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    const GraphicsCapsGLES saved = gles;
    gles.shaderRequirementTags[0] = level == 1 ? "gles " : "gles3 ";
    gles.shaderRequirementTagCount = 1;
    ShaderDesc::ShaderErrors errors;
    ShaderDesc::ParserShader* tree = ShaderDesc::ParseShaderSource(
        source.data(), source.size(), level == 1 ? kGfxRendererOpenGLES20 : kGfxRendererOpenGLES3x, errors);
    gles = saved;
    if (tree == nullptr)
        return texts;
    const char* marker = level == 1 ? "!!GLES" : "!!GLES3";
    const size_t markerLength = level == 1 ? 6 : 7;
    for (const ShaderDesc::ParserSubShader* subShader : tree->subShaders)
        for (const ShaderDesc::ParserBasePass* basePass : subShader->passes)
        {
            if (basePass->kind != ShaderDesc::kParserPassNormal)
                continue;
            const auto* pass = static_cast<const ShaderDesc::ParserPass*>(basePass);
            const ShaderDesc::ParserSubProgramList* vertex = pass->programs[1];
            const ShaderDesc::ParserSubProgramList* fragment = pass->programs[2];
            if (vertex == nullptr || fragment == nullptr)
                continue;
            for (size_t i = 0; i < vertex->size() && i < fragment->size(); ++i)
            {
                const std::string vp((*vertex)[i]->programText.c_str());
                const std::string fp((*fragment)[i]->programText.c_str());
                if (vp.compare(0, markerLength, marker) != 0 || fp != marker)
                    continue;
                texts.push_back(vp.substr(markerLength));
            }
        }
    VexelDelete(tree, kMemShader);
    return texts;
}
