/*
 * Turns the shader files of a project's Shaders folder into checked texts, then into objects of
 * the data files. LoadBuiltinShaders reads or expands a file, parses it for both OpenGL ES
 * renderers and compiles its Metal programs, and a source that passes gets its local ID. The two
 * Add functions run later on that list: one writes the texts as Shader objects, the other a table
 * from those objects to their declared names. Both depend on the local IDs set at loading, so the
 * same list must go to both.
 */
#include "Tools/DataBuild/BuiltinShaders.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Assets/Generators/ShaderVariants.h"
#include "Platform/Metal/MetalShaderCompiler.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Tools/DataBuild/MetalProgramLayout.h"

namespace fs = std::filesystem;

namespace
{
// Shaders the resource table does not list sit above its range.
constexpr int64_t kFirstUnlistedShaderID = 20000;

// The line of the file read that a line of the shader text comes from.
int32_t SourceLine(const BuiltinShaderSource& source, int32_t textLine)
{
    // An empty table means the text is the file itself, so the line is already right. Zero and
    // below are no line of the text and pass through unchanged.
    if (source.sourceLines.empty() || textLine <= 0)
        return textLine;
    // SourceLineOf takes a whole Expansion but here gets one with just the line table filled. The
    // table is copied, which happens only while an error is being reported.
    ShaderVariants::Expansion lines;
    lines.sourceLines = source.sourceLines;
    return ShaderVariants::SourceLineOf(lines, textLine);
}

// Parses for one renderer with its program-block tag; appends the errors.
bool ParseFor(const BuiltinShaderSource& source, int32_t renderer, const char* tag, DescriptionErrors& errors,
              std::string& declaredName)
{
    // The program-block tag reaches the parser through the global graphics caps, not as an
    // argument. They are copied before the change and put back right after the parse, so the
    // second renderer's parse and other users of the caps do not see this tag.
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    const GraphicsCapsGLES saved = gles;
    gles.shaderRequirementTags[0] = tag;
    gles.shaderRequirementTagCount = 1;
    ShaderDesc::ShaderErrors shaderErrors;
    ShaderDesc::ParserShader* tree =
        ShaderDesc::ParseShaderSource(source.text.data(), source.text.size(), renderer, shaderErrors);
    gles = saved;
    // Success needs both a tree and an error-free parse; a tree can come back together with
    // errors, which is why it is still read and deleted below.
    bool ok = tree != nullptr && !shaderErrors.HasErrors();
    for (const ShaderDesc::ShaderError& error : shaderErrors.GetErrors())
    {
        // Warnings are left out of the list, because one entry in it makes the build fail.
        if (error.warning)
            continue;
        errors.push_back(
            FormatDescriptionError(source.path, SourceLine(source, error.line), error.message.c_str()));
    }
    if (tree == nullptr && ok)
        errors.push_back(FormatDescriptionError(source.path, 0, "does not parse"));
    if (tree != nullptr)
    {
        // The name is copied out here because the tree that holds it is deleted below.
        declaredName = tree->name.c_str();
        if (declaredName.empty())
        {
            // The script mapper enters a shader under its declared name, so one without a name is
            // refused.
            errors.push_back(FormatDescriptionError(source.path, 1, "declares no shader name"));
            ok = false;
        }
        VexelDelete(tree, kMemShader);
    }
    return ok;
}

// The Metal SubPrograms of a parse tree.
void CollectMetalSubPrograms(const ShaderDesc::ParserShader& tree,
                             std::vector<const ShaderDesc::ParserSubProgram*>& out)
{
    // The pointers put into out belong to the tree and are valid only until it is deleted.
    for (const ShaderDesc::ParserSubShader* subShader : tree.subShaders)
        for (const ShaderDesc::ParserBasePass* base : subShader->passes)
        {
            // Only a ParserPass carries programs; the other kinds of pass are stepped over.
            const auto* pass = dynamic_cast<const ShaderDesc::ParserPass*>(base);
            if (pass == nullptr)
                continue;
            for (const ShaderDesc::ParserSubProgramList* list : pass->programs)
                if (list != nullptr)
                    for (const ShaderDesc::ParserSubProgram* sub : *list)
                        if (sub != nullptr && std::strncmp(sub->programText.c_str(), "metal_", 6) == 0)
                            out.push_back(sub);
        }
}

// Every Metal program text of the shader goes through the Metal layer's compiler, and its SubProgram's
// ConstBuffer, Vector, Matrix, SetTexture and Bind lines are held against what the source declares; an
// error is reported at its line in the shader file.
bool CheckMetalPrograms(const BuiltinShaderSource& source, DescriptionErrors& errors)
{
    bool ok = true;
    const std::string& text = source.text;
    ShaderDesc::ShaderErrors parseErrors;
    // A third parse, now for Metal, gives the SubPrograms with their binding lines. Without a tree
    // the list stays empty, and the program texts are still compiled and checked for their entry
    // function.
    ShaderDesc::ParserShader* tree =
        ShaderDesc::ParseShaderSource(text.data(), text.size(), kGfxRendererMetal, parseErrors);
    std::vector<const ShaderDesc::ParserSubProgram*> subPrograms;
    if (tree != nullptr)
        CollectMetalSubPrograms(*tree, subPrograms);
    // The search runs over the raw shader text for an opening quote followed by metal_, so a
    // program's position, and from it its line, is known.
    for (size_t at = text.find("\"metal_"); at != std::string::npos; at = text.find("\"metal_", at + 1))
    {
        const size_t start = at + 1;
        // The text up to the next quote is the program. When it is just the eight-character
        // marker, start + 9 lies past end, and the clamp below makes the source empty instead of
        // reading beyond the quote.
        const size_t end = text.find('"', start);
        if (end == std::string::npos ||
            (text.compare(start, 8, "metal_vs") != 0 && text.compare(start, 8, "metal_fs") != 0))
            continue;
        // The marker, one separator, then the source.
        const std::string program =
            text.substr(start + 9 < end ? start + 9 : end, end - (start + 9 < end ? start + 9 : end));
        const int32_t markerLine =
            1 + (int32_t)std::count(text.begin(), text.begin() + (std::ptrdiff_t)start, '\n');
        std::vector<std::shared_ptr<mtl::ShaderReflection>> functions;
        mtl::ShaderCompileError error;
        if (!mtl::CompileMetalShaderSource(program, functions, error))
        {
            errors.push_back(FormatDescriptionError(source.path, SourceLine(source, markerLine + error.line),
                                                    error.reason.c_str()));
            ok = false;
            continue;
        }
        // Tested before the find_if below, whose result is dereferenced without a check of its
        // own.
        const bool hasEntry = std::any_of(functions.begin(), functions.end(),
                                          [](const auto& f) { return f->name == "xlatMtlMain"; });
        if (!hasEntry)
        {
            errors.push_back(FormatDescriptionError(source.path, SourceLine(source, markerLine),
                                                    "Metal program without xlatMtlMain"));
            ok = false;
            at = end;
            continue;
        }
        const mtl::ShaderReflection& entry = **std::find_if(
            functions.begin(), functions.end(), [](const auto& f) { return f->name == "xlatMtlMain"; });
        // Marker included, since programText holds it too; the two are compared whole.
        const std::string quoted = text.substr(start, end - start);
        for (const ShaderDesc::ParserSubProgram* sub : subPrograms)
        {
            // Several SubPrograms may share one program text and bind it differently, so the loop
            // goes on after a match that has no problem. The first problem ends it, giving one
            // error per place in the text.
            if (quoted != sub->programText.c_str())
                continue;
            const std::string problem = CheckMetalProgramLayout(*sub, entry);
            if (!problem.empty())
            {
                errors.push_back(FormatDescriptionError(source.path, SourceLine(source, markerLine),
                                                        "Metal program: " + problem));
                ok = false;
                break;
            }
        }
        // Continues from the closing quote, so the body just checked is not searched again.
        at = end;
    }
    // The SubProgram pointers point into this tree, so it is deleted after the last of them is
    // used.
    if (tree != nullptr)
        VexelDelete(tree, kMemShader);
    return ok;
}

// Writes a text as a quoted string value of a description. Quotes, backslashes, line breaks and
// tabs are escaped, so a shader of many lines becomes one field value on one line. Carriage
// returns are dropped, so a file with CR LF line ends gives the same value as one with LF.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            break;
        default:
            out += c;
            break;
        }
    }
    return out + "\"";
}
} // namespace

bool LoadBuiltinShaders(const std::string& assetsFolder, std::vector<BuiltinShaderSource>& out,
                        DescriptionErrors& errors)
{
    // The caller's list may already hold errors, so success is judged by whether it grew here.
    const size_t errorsBefore = errors.size();
    const fs::path folder = fs::path(assetsFolder) / "Shaders";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return true;
    // {shader file name, file read}, in the order of the shader file names.
    std::vector<std::pair<std::string, fs::path>> paths;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const fs::path& path = it->path();
        if (!it->is_regular_file())
            continue;
        // Both kinds of file are listed under the name of the shader they give: Water.shader and
        // Water.shadergen both become Water.shader.
        if (path.extension() == ".shader")
            paths.push_back({path.filename().string(), path});
        else if (path.extension() == ".shadergen")
            paths.push_back({path.stem().string() + ".shader", path});
    }
    // Sorting makes the order independent of the directory listing and puts two files that give
    // the same shader name next to each other, which the check below relies on.
    std::sort(paths.begin(), paths.end());
    int64_t nextUnlisted = kFirstUnlistedShaderID;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        const fs::path& path = paths[i].second;
        BuiltinShaderSource source;
        source.path = path.string();
        source.fileName = paths[i].first;
        if (i + 1 < paths.size() && paths[i + 1].first == source.fileName)
        {
            errors.push_back(source.path + ": " + paths[i + 1].second.filename().string() + " gives " +
                             source.fileName + " too");
            // Skips the second file of the pair as well, so neither of them is taken.
            ++i;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in && !in.eof())
        {
            errors.push_back(source.path + ": cannot be read");
            continue;
        }
        source.text = text.str();
        if (path.extension() == ".shadergen")
        {
            ShaderVariants::Expansion expansion;
            std::vector<ShaderVariants::SourceError> expandErrors;
            if (!ShaderVariants::Expand(source.text, expansion, expandErrors))
            {
                // These lines already count in the .shadergen, so they do not go through
                // SourceLine.
                for (const ShaderVariants::SourceError& e : expandErrors)
                    errors.push_back(FormatDescriptionError(source.path, e.line, e.message));
                continue;
            }
            // From here the text is the expanded one while path still names the .shadergen;
            // sourceLines links the two for later errors.
            source.text = std::move(expansion.text);
            source.sourceLines = std::move(expansion.sourceLines);
        }
        std::string nameES2, nameES3;
        // Both parses run before either result is looked at, so one build reports the errors of
        // both renderers.
        const bool es2 = ParseFor(source, kGfxRendererOpenGLES20, "gles ", errors, nameES2);
        const bool es3 = ParseFor(source, kGfxRendererOpenGLES3x, "gles3 ", errors, nameES3);
        if (!es2 || !es3)
            continue;
        if (!CheckMetalPrograms(source, errors))
            continue;
        source.declaredName = nameES2;
        source.localID = FindBuiltinResourceLocalID(ClassID::Shader, source.fileName.c_str());
        // Zero means the resource table does not list the name. Such shaders are numbered from
        // 20000 in file-name order: with A and C unlisted, C gets 20001, and adding an unlisted B
        // moves it to 20002. A rejected shader uses up no number.
        if (source.localID == 0)
            source.localID = nextUnlisted++;
        out.push_back(std::move(source));
    }
    return errors.size() == errorsBefore;
}

void AddBuiltinShaderObjects(const std::vector<BuiltinShaderSource>& shaders, DataFileDescription& resources)
{
    for (const BuiltinShaderSource& shader : shaders)
    {
        ObjectDescription object;
        object.className = "Shader";
        object.localID = shader.localID;
        object.line = 1;
        object.fields.push_back({"m_Name", Quote(shader.fileName), 1});
        object.fields.push_back({"m_Script", Quote(shader.text), 1});
        object.fields.push_back({"m_PathName", Quote("Assets/Shaders/" + shader.fileName), 1});
        resources.objects.push_back(std::move(object));
    }
}

void AddScriptMapperObject(const std::vector<BuiltinShaderSource>& shaders, const std::string& resourcesFile,
                           DataFileDescription& mainData)
{
    // One above the highest local ID present, so it collides with none: 1, 5 and 7 give 8, and a
    // description without objects gives 1.
    int64_t localID = 1;
    for (const ObjectDescription& object : mainData.objects)
        localID = std::max(localID, object.localID + 1);
    ObjectDescription mapper;
    mapper.className = "ScriptMapper";
    mapper.localID = localID;
    mapper.line = 1;
    for (size_t i = 0; i < shaders.size(); ++i)
    {
        // The first shader gives m_Shaders.m_ObjectToName[0].first with a value such as &20000@
        // and the resource file's name, which the reference resolver later turns into an external
        // reference, and .second with the quoted name.
        const std::string entry = "m_Shaders.m_ObjectToName[" + std::to_string(i) + "]";
        mapper.fields.push_back(
            {entry + ".first", "&" + std::to_string(shaders[i].localID) + "@" + resourcesFile, 1});
        mapper.fields.push_back({entry + ".second", Quote(shaders[i].declaredName), 1});
    }
    mainData.objects.push_back(std::move(mapper));
}
