#include "Tools/DataBuild/DataBuilder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Tools/DataBuild/BuiltinShaders.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace fs = std::filesystem;

namespace
{
struct BuiltObject
{
    const ObjectDescription* description;
    Object* object;
};

// "&<local ID>" names an object of the file being built, "&<local ID>@<file>" one of another data file.
class FileReferenceResolver : public TextReferenceResolver
{
public:
    FileReferenceResolver(const std::vector<BuiltObject>& objects, SerializedFileWriter& writer)
        : m_Objects(objects), m_Writer(writer)
    {
    }

    bool Resolve(const std::string& value, int32_t targetClassID, int32_t& outInstanceID,
                 std::string& error) override
    {
        const size_t at = value.find('@');
        const std::string idText =
            value.substr(value.empty() ? 0 : 1, at == std::string::npos ? std::string::npos : at - 1);
        int64_t localID = 0;
        const auto parsed = std::from_chars(idText.data(), idText.data() + idText.size(), localID);
        if (value.empty() || value[0] != '&' || parsed.ec != std::errc() ||
            parsed.ptr != idText.data() + idText.size() || localID <= 0)
        {
            error = "'" + value + "' is not a reference (&<local ID> or &<local ID>@<file>)";
            return false;
        }
        if (at == std::string::npos)
            return ResolveLocal(localID, targetClassID, outInstanceID, error);

        const std::string file = value.substr(at + 1);
        if (!IsPlainDataFileName(file))
        {
            error = "'" + value + "' does not name a data file";
            return false;
        }
        auto index = m_ExternalIndices.find(file);
        if (index == m_ExternalIndices.end())
        {
            FileIdentifier external;
            external.pathName = file.c_str();
            index = m_ExternalIndices.emplace(file, m_Writer.AddExternal(external)).first;
        }
        const auto key = std::make_pair(index->second, localID);
        auto known = m_ExternalIDs.find(key);
        if (known == m_ExternalIDs.end())
        {
            // Stand-in IDs for objects of other files; the writer maps them to {file index, path ID}.
            const int32_t id = m_NextExternalID;
            m_NextExternalID += 2;
            m_Writer.MapExternalObject(id, index->second, localID);
            known = m_ExternalIDs.emplace(key, id).first;
        }
        outInstanceID = known->second;
        return true;
    }

private:
    bool ResolveLocal(int64_t localID, int32_t targetClassID, int32_t& outInstanceID, std::string& error)
    {
        for (const BuiltObject& built : m_Objects)
        {
            if (built.description->localID != localID || built.object == nullptr)
                continue;
            if (!built.object->IsDerivedFromClassID(targetClassID))
            {
                // The target class may be one the builder does not register.
                const std::string target = *ClassIDToString(targetClassID) != '\0'
                                               ? std::string(ClassIDToString(targetClassID))
                                               : "class " + std::to_string(targetClassID);
                error = "object &" + std::to_string(localID) + " is a " + built.object->GetClassName() +
                        ", not a " + target;
                return false;
            }
            outInstanceID = built.object->GetInstanceID();
            return true;
        }
        error = "no object has local ID " + std::to_string(localID) + " in this file";
        return false;
    }

    const std::vector<BuiltObject>& m_Objects;
    SerializedFileWriter& m_Writer;
    std::map<std::string, int32_t> m_ExternalIndices;
    std::map<std::pair<int32_t, int64_t>, int32_t> m_ExternalIDs;
    int32_t m_NextExternalID = 2;
};

bool ReadWholeFile(const fs::path& path, std::string& out)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return false;
    std::ostringstream text;
    text << stream.rdbuf();
    out = text.str();
    return !stream.bad();
}

bool SameContent(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::string existing;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !ReadWholeFile(path, existing))
        return false;
    return existing.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), existing.begin(),
                                                         [](uint8_t a, char b) { return a == (uint8_t)b; });
}

// Beside the target, then renamed over it: the player never sees half a file.
bool WriteAtomically(const fs::path& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    const std::string temporary = path.string() + ".tmp" + std::to_string((long)getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
    {
        error = "cannot create " + temporary;
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

dynamic_array<uint8_t> WriteBaseline(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemSerialization);
    MemoryCacheWriter cache(bytes);
    SequentialBinaryWriter writer(kTransferNoFlags);
    writer.GetCursor().InitWrite(cache);
    object.TransferWrite(writer);
    writer.CompleteWriting();
    return bytes;
}
} // namespace

bool BuildDataFile(const DataFileDescription& description, std::vector<uint8_t>& bytes,
                   DescriptionErrors& errors)
{
    const size_t errorsBefore = errors.size();
    const std::string& source = description.sourcePath;
    std::vector<BuiltObject> built;
    std::map<int32_t, int32_t> lineOfGlobalManager;
    for (const ObjectDescription& object : description.objects)
    {
        const int32_t classID = StringToClassID(object.className.c_str());
        if (classID < 0 || FindDataBuildClass(classID) == nullptr)
        {
            errors.push_back(
                FormatDescriptionError(source, object.line, "unknown class '" + object.className + "'"));
            continue;
        }
        // The player takes exactly one object of each global manager class from a data file.
        if (IsDerivedFromClassID(classID, ClassID::GlobalGameManager))
        {
            const auto inserted = lineOfGlobalManager.emplace(classID, object.line);
            if (!inserted.second)
            {
                errors.push_back(FormatDescriptionError(source, object.line,
                                                        "a second " + object.className +
                                                            " (the first is on line " +
                                                            std::to_string(inserted.first->second) + ")"));
                continue;
            }
        }
        Object* produced = ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault);
        if (produced == nullptr)
        {
            errors.push_back(
                FormatDescriptionError(source, object.line, "cannot create a " + object.className));
            continue;
        }
        built.push_back(BuiltObject{&object, produced});
    }

    SerializedFileWriter writer(true);
    if (errors.size() == errorsBefore)
    {
        // Every object exists before any field is assigned, so references may point forward.
        FileReferenceResolver resolver(built, writer);
        for (const BuiltObject& entry : built)
        {
            const dynamic_array<uint8_t> baseline = WriteBaseline(*entry.object);
            TextFieldAssigner assigner(baseline, entry.description->fields, &resolver,
                                       entry.object->GetMemoryLabel());
            FindDataBuildClass(entry.object->GetCachedClassID())->assignFields(*entry.object, assigner);
            assigner.Finish(source, entry.description->className, errors);
        }
    }
    if (errors.size() == errorsBefore)
    {
        for (const BuiltObject& entry : built)
            writer.AddObject(*entry.object, entry.description->localID);
        dynamic_array<uint8_t> data(kMemSerialization);
        if (writer.WriteToMemory(data))
            bytes.assign(data.begin(), data.end());
        else
            errors.push_back(FormatDescriptionError(source, 0, "the data file could not be written"));
    }
    for (const BuiltObject& entry : built)
        DeleteObject(entry.object);
    return errors.size() == errorsBefore;
}

DataBuildResult BuildDataFolder(const std::string& assetsFolder, const std::string& outputFolder)
{
    DataBuildResult result;
    const fs::path descriptions = fs::path(assetsFolder) / "Data";
    std::error_code ec;
    std::vector<fs::path> sources;
    for (fs::directory_iterator it(descriptions, ec), end; !ec && it != end; it.increment(ec))
    {
        if (it->path().extension() == ".txt" && it->is_regular_file())
            sources.push_back(it->path());
    }
    if (ec)
    {
        result.errors.push_back(descriptions.string() + ": cannot list the descriptions: " + ec.message());
        return result;
    }
    if (sources.empty())
    {
        result.errors.push_back(descriptions.string() + ": holds no descriptions (*.txt)");
        return result;
    }
    std::sort(sources.begin(), sources.end());

    std::vector<BuiltinShaderSource> shaders;
    LoadBuiltinShaders(assetsFolder, shaders, result.errors);
    constexpr const char* kResourcesFile = "vexel default resources";

    struct Output
    {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Output> outputs;
    std::map<std::string, std::string> sourceOfOutput;
    for (const fs::path& path : sources)
    {
        std::string text;
        if (!ReadWholeFile(path, text))
        {
            result.errors.push_back(path.string() + ": cannot be read");
            continue;
        }
        DataFileDescription description;
        if (!ParseDataFileDescription(path.string(), text, description, result.errors))
            continue;
        const auto inserted = sourceOfOutput.emplace(description.outputName, path.string());
        if (!inserted.second)
        {
            result.errors.push_back(FormatDescriptionError(
                path.string(), 1,
                "data file '" + description.outputName + "' is also described by " + inserted.first->second));
            continue;
        }
        if (!shaders.empty() && description.outputName == kResourcesFile)
            AddBuiltinShaderObjects(shaders, description);
        if (!shaders.empty() && description.outputName == "mainData")
            AddScriptMapperObject(shaders, kResourcesFile, description);
        Output output{description.outputName, {}};
        if (BuildDataFile(description, output.bytes, result.errors))
            outputs.push_back(std::move(output));
    }
    if (!result.errors.empty())
        return result;

    const fs::path folder(outputFolder);
    // The managed runtime refuses to start without the "Managed" folder beside the data files.
    fs::create_directories(folder / "Managed", ec);
    if (ec)
    {
        result.errors.push_back(outputFolder + ": cannot create the folder: " + ec.message());
        return result;
    }
    std::sort(outputs.begin(), outputs.end(),
              [](const Output& a, const Output& b) { return a.name < b.name; });
    for (const Output& output : outputs)
    {
        result.files.push_back(output.name);
        const fs::path target = folder / output.name;
        if (SameContent(target, output.bytes))
            continue;
        std::string error;
        if (!WriteAtomically(target, output.bytes, error))
        {
            result.errors.push_back(error);
            return result;
        }
        result.written.push_back(output.name);
    }
    result.succeeded = true;
    return result;
}
