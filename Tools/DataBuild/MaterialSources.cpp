/*
 * Rewrites the short form of material descriptions into stored fields, and adds graphics settings
 * to the main data. TranslateMaterialSources sorts a material's fields into shader, numbers,
 * colours and textures while checking them, then writes them out as numbered entries of the saved
 * property arrays. AddGraphicsSettingsObjects builds a settings object listing the given shaders,
 * with a variant collection when Sprites/Default is among them. Both refer to shaders as "&<local
 * ID>@<resources file>", so the shaders' local IDs must be settled before either runs.
 */
#include "Tools/DataBuild/MaterialSources.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace
{
bool IsPropertyName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!(std::isalnum((unsigned char)c) || c == '_'))
            return false;
    return true;
}

// A finite decimal number, the whole text.
bool ParseNumber(const std::string& text, double& out)
{
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    if (begin == std::string::npos)
        return false;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    // from_chars takes neither leading blanks nor a plus sign, hence the trimming above, and "+1"
    // fails. Stopping short of last means trailing text, as in "1.5f". It does accept "inf" and
    // "nan", which isfinite then rejects.
    const auto result = std::from_chars(first, last, out);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(out);
}

// "(a, b, ...)" with exactly count finite numbers.
bool ParseTuple(const std::string& value, size_t count, std::vector<std::string>& out)
{
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        return false;
    out.clear();
    const std::string inner = value.substr(1, value.size() - 2);
    size_t start = 0;
    while (true)
    {
        const size_t comma = inner.find(',', start);
        const std::string part = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double number = 0.0;
        if (!ParseNumber(part, number))
            return false;
        // Keeps the number's text rather than the parsed double, so the stored field carries the
        // digits as they were written. "(1, 0.50)" yields "1" and "0.50".
        out.push_back(part.substr(part.find_first_not_of(' ')));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out.size() == count;
}

// Escapes quotes and backslashes so that the text cannot end the quoted value early: a"b becomes
// "a\"b".
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// One texture property, gathered from up to three lines (reference, scale, offset) in any order.
// An empty member means its line was not given, and `line` is that of the last one read.
struct TextureSource
{
    std::string texture;
    std::vector<std::string> scale, offset;
    int32_t line = 0;
};
} // namespace

bool TranslateMaterialSources(const std::vector<BuiltinShaderSource>& shaders, const std::string& resourcesFile,
                              DataFileDescription& description, DescriptionErrors& errors)
{
    // The list may already hold errors from earlier work, so success is judged by whether it grew
    // during this call.
    const size_t errorsBefore = errors.size();
    const std::string& source = description.sourcePath;
    for (ObjectDescription& object : description.objects)
    {
        if (object.className != "Material" && object.className != "ProceduralMaterial")
            continue;
        const size_t objectErrorsBefore = errors.size();
        std::vector<FieldAssignment> fields;
        std::vector<std::pair<std::string, FieldAssignment>> floats, colors;
        std::map<std::string, TextureSource> textures;
        std::set<std::string> seen;
        for (const FieldAssignment& field : object.fields)
        {
            if (field.path == "shader")
            {
                std::string name;
                const BuiltinShaderSource* found = nullptr;
                // A value that is not quoted text skips the search and ends in the same error as
                // an unknown name.
                if (ParseQuotedText(field.value, name))
                    for (const BuiltinShaderSource& shader : shaders)
                        if (shader.declaredName == name)
                            found = &shader;
                if (found == nullptr)
                {
                    errors.push_back(FormatDescriptionError(
                        source, field.line, "shader " + field.value + " is not a shader of Assets/Shaders"));
                    continue;
                }
                fields.push_back({"m_Shader", "&" + std::to_string(found->localID) + "@" + resourcesFile, field.line});
                continue;
            }
            if (field.path.rfind("property ", 0) != 0)
            {
                // Fields outside the short form pass through unchanged, so stored fields can be
                // mixed with it.
                fields.push_back(field);
                continue;
            }
            // Nine is the length of "property ". The path "property _MainTex.scale" gives the name
            // _MainTex and the part scale.
            std::string name = field.path.substr(9);
            std::string part;
            const size_t dot = name.find('.');
            if (dot != std::string::npos)
            {
                part = name.substr(dot + 1);
                name = name.substr(0, dot);
            }
            if (!IsPropertyName(name) || (!part.empty() && part != "scale" && part != "offset"))
            {
                errors.push_back(FormatDescriptionError(source, field.line, "'" + field.path +
                                                                                "' is not 'property <name>' or "
                                                                                "'property <name>.scale/.offset'"));
                continue;
            }
            // The whole path is the key, so a texture's reference, scale and offset may stand side
            // by side, but none of them twice.
            if (!seen.insert(field.path).second)
            {
                errors.push_back(FormatDescriptionError(source, field.line, "'" + field.path + "' is given twice"));
                continue;
            }
            std::vector<std::string> numbers;
            double number = 0.0;
            // A part is only valid for textures. Without one, the value's first character decides:
            // '&' is a texture reference, '(' a colour, and anything else must be a number. The
            // text of a reference is not examined here.
            if (!part.empty())
            {
                if (!ParseTuple(field.value, 2, numbers))
                {
                    errors.push_back(FormatDescriptionError(source, field.line, "a texture " + part +
                                                                                    " is two numbers: (x, y)"));
                    continue;
                }
                // The lookup creates the entry, so a scale or offset alone still produces a
                // texture entry, just without a reference.
                TextureSource& texture = textures[name];
                (part == "scale" ? texture.scale : texture.offset) = numbers;
                texture.line = field.line;
            }
            else if (!field.value.empty() && field.value[0] == '&')
            {
                textures[name].texture = field.value;
                textures[name].line = field.line;
            }
            else if (!field.value.empty() && field.value[0] == '(')
            {
                if (!ParseTuple(field.value, 4, numbers))
                {
                    errors.push_back(FormatDescriptionError(source, field.line, "a colour is four numbers: (r, g, b, a)"));
                    continue;
                }
                colors.push_back({name, field});
            }
            else if (ParseNumber(field.value, number))
                floats.push_back({name, field});
            else
                errors.push_back(FormatDescriptionError(source, field.line, "'" + field.value +
                                                                                "' is not a number, a colour or a "
                                                                                "texture reference"));
        }
        // A material with an error keeps its original fields, and the loop goes on so that faults
        // in later materials are reported in the same run.
        if (errors.size() != objectErrorsBefore)
            continue;
        // Numbers and colours keep the order of the description. A first number "property _Cutoff
        // = 0.5" becomes m_Floats[0].first.name = "_Cutoff" and m_Floats[0].second = 0.5.
        for (size_t i = 0; i < floats.size(); ++i)
        {
            const std::string entry = "m_SavedProperties.m_Floats[" + std::to_string(i) + "]";
            const int32_t line = floats[i].second.line;
            fields.push_back({entry + ".first.name", Quote(floats[i].first), line});
            fields.push_back({entry + ".second", floats[i].second.value, line});
        }
        for (size_t i = 0; i < colors.size(); ++i)
        {
            const std::string entry = "m_SavedProperties.m_Colors[" + std::to_string(i) + "]";
            const int32_t line = colors[i].second.line;
            std::vector<std::string> c;
            // The result needs no check, since this same value passed the same parse when it was
            // collected.
            ParseTuple(colors[i].second.value, 4, c);
            fields.push_back({entry + ".first.name", Quote(colors[i].first), line});
            const char* components[] = {"r", "g", "b", "a"};
            for (size_t k = 0; k < 4; ++k)
                fields.push_back({entry + ".second." + components[k], c[k], line});
        }
        size_t index = 0;
        // The map iterates in name order, so texture entries come out sorted by name rather than
        // in the order of the description.
        for (const auto& texture : textures)
        {
            const std::string entry = "m_SavedProperties.m_TexEnvs[" + std::to_string(index++) + "]";
            const int32_t line = texture.second.line;
            fields.push_back({entry + ".first.name", Quote(texture.first), line});
            if (!texture.second.texture.empty())
                fields.push_back({entry + ".second.m_Texture", texture.second.texture, line});
            // Scale and offset are written even when not given, with defaults of scale 1 and
            // offset 0 that leave texture coordinates unchanged.
            const std::vector<std::string> scale =
                texture.second.scale.empty() ? std::vector<std::string>{"1", "1"} : texture.second.scale;
            // The conditional yields a temporary vector, whose life is extended to that of this
            // reference.
            const std::vector<std::string>& offset =
                texture.second.offset.empty() ? std::vector<std::string>{"0", "0"} : texture.second.offset;
            fields.push_back({entry + ".second.m_Scale.x", scale[0], line});
            fields.push_back({entry + ".second.m_Scale.y", scale[1], line});
            fields.push_back({entry + ".second.m_Offset.x", offset[0], line});
            fields.push_back({entry + ".second.m_Offset.y", offset[1], line});
        }
        object.fields = std::move(fields);
    }
    return errors.size() == errorsBefore;
}

void AddGraphicsSettingsObjects(const std::vector<BuiltinShaderSource>& shaders, const std::string& resourcesFile,
                                DataFileDescription& mainData)
{
    // Ends as the first ID above those in use. With a highest ID of 7 the settings get 8 and the
    // collection 9; an empty file gives 1 and 2. Meeting an existing GraphicsSettings object
    // returns before anything is added, so a description that has its own keeps it.
    int64_t localID = 1;
    for (const ObjectDescription& object : mainData.objects)
    {
        if (object.className == "GraphicsSettings")
            return;
        localID = std::max(localID, object.localID + 1);
    }
    ObjectDescription collection;
    collection.className = "ShaderVariantCollection";
    collection.localID = localID + 1;
    collection.line = 1;
    collection.fields.push_back({"m_Name", Quote("Preloaded"), 1});
    // Counts the entries written, which keeps the m_Shaders indexes contiguous and later tells
    // whether the collection is worth adding.
    size_t listed = 0;
    for (const BuiltinShaderSource& shader : shaders)
    {
        if (shader.declaredName != "Sprites/Default")
            continue;
        const std::string entry = "m_Shaders[" + std::to_string(listed++) + "]";
        collection.fields.push_back({entry + ".first", "&" + std::to_string(shader.localID) + "@" + resourcesFile, 1});
        collection.fields.push_back({entry + ".second[0].passType", "0", 1});
    }

    ObjectDescription settings;
    settings.className = "GraphicsSettings";
    settings.localID = localID;
    settings.line = 1;
    for (size_t i = 0; i < shaders.size(); ++i)
        settings.fields.push_back({"m_AlwaysIncludedShaders[" + std::to_string(i) + "]",
                                   "&" + std::to_string(shaders[i].localID) + "@" + resourcesFile, 1});
    if (listed > 0)
        settings.fields.push_back({"m_PreloadedShaders[0]", "&" + std::to_string(collection.localID), 1});
    // The render-path shaders the deferred loops draw their lights and reflections with.
    const std::pair<const char*, const char*> renderPaths[] = {
        {"m_Deferred", "Hidden/Internal-DeferredShading"},
        {"m_DeferredReflections", "Hidden/Internal-DeferredReflections"},
        {"m_LegacyDeferred", "Hidden/Internal-PrePassLighting"}};
    // The shaders are matched by declared name. A path whose shader is not in the list simply gets
    // no field, and no error is raised.
    for (const auto& [entry, name] : renderPaths)
        for (const BuiltinShaderSource& shader : shaders)
            if (shader.declaredName == name)
                settings.fields.push_back({std::string(entry) + ".m_Shader",
                                           "&" + std::to_string(shader.localID) + "@" + resourcesFile, 1});
    mainData.objects.push_back(std::move(settings));
    if (listed > 0)
        mainData.objects.push_back(std::move(collection));
}
