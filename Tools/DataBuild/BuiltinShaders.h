#pragma once
// The built-in shaders: every Assets/Shaders/*.shader, and the shader text each *.shadergen expands
// to (Assets/Generators/ShaderVariants.h; X.shadergen gives X.shader), is parsed with the engine's own
// parser for both OpenGL ES renderers (the player discards parse messages, so a broken shader must
// stop the build here), then written into the built-in resource file and entered in mainData's shader
// map.
#include <cstdint>
#include <string>
#include <vector>

#include "Tools/DataBuild/TextDescription.h"

struct BuiltinShaderSource
{
    // The file read: the .shader, or the .shadergen it was expanded from.
    std::string path;
    // The shader's file name (a .shadergen's gives its stem with ".shader").
    std::string fileName;
    std::string declaredName;
    std::string text;
    int64_t localID = 0;
    // For an expanded source, the line of `path` each line of `text` comes from; empty otherwise.
    std::vector<int32_t> sourceLines;
};

// No Shaders folder gives no shaders. False, with "<path>:<line>: <message>" per parse error.
bool LoadBuiltinShaders(const std::string& assetsFolder, std::vector<BuiltinShaderSource>& out,
                        DescriptionErrors& errors);
// The built-in resource file gets one Shader object per source at its local ID.
void AddBuiltinShaderObjects(const std::vector<BuiltinShaderSource>& shaders, DataFileDescription& resources);
// mainData gets the ScriptMapper whose table names every shader by its declared name.
void AddScriptMapperObject(const std::vector<BuiltinShaderSource>& shaders, const std::string& resourcesFile,
                           DataFileDescription& mainData);
