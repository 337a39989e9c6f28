/*
 * Builds a game's data folder from its text descriptions. BuildDataFolder parses the descriptions,
 * adds generated objects, and hands them one by one to BuildDataFile, which creates the objects,
 * fills their fields and serializes them into bytes. References between objects go through
 * FileReferenceResolver, which checks other files through the catalogue of parsed descriptions, so
 * parsing has to finish before the first build. Errors gather in one list, and while it holds any,
 * nothing is written to the output folder. Writing then touches just the files whose content
 * changed, by way of temporary files.
 */
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Tools/DataBuild/GIPrecompute.h"
#include "Tools/DataBuild/LightProbeSources.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/GameServiceCatalogue.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Lighting/BillboardBatchManager.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tools/DataBuild/AudioClipSources.h"
#include "Tools/DataBuild/BillboardSources.h"
#include "Tools/DataBuild/BuiltinShaders.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/FontSources.h"
#include "Tools/DataBuild/MaterialSources.h"
#include "Tools/DataBuild/LightVolumeMeshSources.h"
#include "Tools/DataBuild/MeshSources.h"
#include "Tools/DataBuild/ProceduralSources.h"
#include "Tools/DataBuild/ScriptFieldSources.h"
#include "Tools/DataBuild/TextAssetSources.h"
#include "Tools/DataBuild/TextFieldAssigner.h"
#include "Tools/DataBuild/TextureSources.h"
#include "Tools/DataBuild/WaveLayoutSources.h"

namespace fs = std::filesystem;

namespace
{
// The data file the built-in resources are described in.
constexpr const char* kBuiltinResourcesFile = "vexel default resources";

// Ties a created object to the description it came from. Neither pointer owns: the description
// must outlive the build, and BuildDataFile deletes the object at its end.
struct BuiltObject
{
    const ObjectDescription* description;
    Object* object;
};

// "&<local ID>" names an object of the file being built, "&<local ID>@<file>" one of another data file.
class FileReferenceResolver : public TextReferenceResolver
{
public:
    // The lookup keeps pointers to the elements of objects, so that vector must not grow or move
    // while the resolver is in use. The catalogue and the writer are held by reference and must
    // outlive it too.
    FileReferenceResolver(const std::vector<BuiltObject>& objects, const DataFileCatalog& catalog,
                          SerializedFileWriter& writer)
        : m_Catalog(catalog), m_Writer(writer)
    {
        // Looked up by local ID for every reference: a file of many objects must not scan them
        // all each time. The first object of a local ID is the one a reference names.
        m_ByLocalID.reserve(objects.size());
        for (const BuiltObject& built : objects)
        {
            if (built.object != nullptr)
                m_ByLocalID.emplace(built.description->localID, &built);
        }
    }

    bool Resolve(const std::string& value, int32_t targetClassID, int32_t& outInstanceID,
                 std::string& error) override
    {
        // For &12@mainData the @ is at 3, so two characters from position 1 give 12. Without an @
        // the rest of the text is taken. The tests on value.empty() keep substr from starting past
        // the end.
        const size_t at = value.find('@');
        const std::string idText =
            value.substr(value.empty() ? 0 : 1, at == std::string::npos ? std::string::npos : at - 1);
        int64_t localID = 0;
        const auto parsed = std::from_chars(idText.data(), idText.data() + idText.size(), localID);
        // The number must fill the whole text: 12x stops early and is refused, as is a number too
        // large for 64 bits. Zero and negative numbers name no object.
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
        // Checked before the external is added, so a reference that fails leaves no entry for its
        // file in the writer.
        if (!CheckExternal(file, localID, targetClassID, error))
            return false;
        // A file is added to the writer at its first reference, and its index is reused for later
        // ones.
        auto index = m_ExternalIndices.find(file);
        if (index == m_ExternalIndices.end())
        {
            FileIdentifier external;
            // The built-in resource file is named as every player maps it and as its resource
            // manager loads it: one path, so its objects load once.
            external.pathName =
                file == kBuiltinResourcesFile ? PersistentManager::kDefaultResourcesPath : file.c_str();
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
    static std::string ClassText(int32_t classID)
    {
        // The target class may be one the builder does not register.
        return *ClassIDToString(classID) != '\0' ? std::string(ClassIDToString(classID))
                                                 : "class " + std::to_string(classID);
    }

    // The other file must be built with this one and hold the object, of the field's class.
    bool CheckExternal(const std::string& file, int64_t localID, int32_t targetClassID, std::string& error)
    {
        // The catalogue holds parsed descriptions, not built files, so two files may refer to each
        // other whatever order they are built in.
        const auto described = m_Catalog.find(file);
        if (described == m_Catalog.end())
        {
            error = "no data file '" + file + "' is described";
            return false;
        }
        // Each other file's objects are indexed the first time a reference names the file.
        auto index = m_ExternalObjects.find(file);
        if (index == m_ExternalObjects.end())
        {
            std::unordered_map<int64_t, const ObjectDescription*> objects;
            objects.reserve(described->second->objects.size());
            // On a repeated local ID emplace keeps the first object, the same choice as for
            // references within a file.
            for (const ObjectDescription& object : described->second->objects)
                objects.emplace(object.localID, &object);
            index = m_ExternalObjects.emplace(file, std::move(objects)).first;
        }
        const auto found = index->second.find(localID);
        if (found == index->second.end())
        {
            error = "no object has local ID " + std::to_string(localID) + " in '" + file + "'";
            return false;
        }
        const ObjectDescription& object = *found->second;
        // A class name that is not known gives a negative ID and passes here, since the build of
        // the other file reports it at the object's own line.
        const int32_t classID = StringToClassID(object.className.c_str());
        if (classID >= 0 && !IsDerivedFromClassID(classID, targetClassID))
        {
            error = "object &" + std::to_string(localID) + "@" + file + " is a " + object.className +
                    ", not a " + ClassText(targetClassID);
            return false;
        }
        return true;
    }

    bool ResolveLocal(int64_t localID, int32_t targetClassID, int32_t& outInstanceID, std::string& error)
    {
        const auto found = m_ByLocalID.find(localID);
        if (found == m_ByLocalID.end())
        {
            error = "no object has local ID " + std::to_string(localID) + " in this file";
            return false;
        }
        // Here the live object is asked for its class, whereas CheckExternal has just the class
        // name in a description to go by.
        Object* object = found->second->object;
        if (!object->IsDerivedFromClassID(targetClassID))
        {
            error = "object &" + std::to_string(localID) + " is a " + object->GetClassName() + ", not a " +
                    ClassText(targetClassID);
            return false;
        }
        outInstanceID = object->GetInstanceID();
        return true;
    }

    std::unordered_map<int64_t, const BuiltObject*> m_ByLocalID;
    std::map<std::string, std::unordered_map<int64_t, const ObjectDescription*>> m_ExternalObjects;
    const DataFileCatalog& m_Catalog;
    SerializedFileWriter& m_Writer;
    std::map<std::string, int32_t> m_ExternalIndices;
    std::map<std::pair<int32_t, int64_t>, int32_t> m_ExternalIDs;
    int32_t m_NextExternalID = 2;
};

// Opened in binary so the bytes arrive unchanged. An empty file is a success with empty text: the
// insertion then fails on the string stream, not on the file stream tested at the end.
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

// A file that is missing or cannot be read counts as different, so it gets written.
bool SameContent(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::string existing;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !ReadWholeFile(path, existing))
        return false;
    // The size is compared first because std::equal reads existing for as many elements as bytes
    // has. The cast makes the comparison work for bytes from 128 up, which a signed char holds as
    // negative numbers.
    return existing.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), existing.begin(),
                                                         [](uint8_t a, char b) { return a == (uint8_t)b; });
}

// Serializes the object's present state for the text assigner to start from. It has to be taken
// after the source lists have been applied to the object, or their results would be missing from
// it.
dynamic_array<uint8_t> WriteBaseline(Object& object)
{
    dynamic_array<uint8_t> bytes(kMemSerialization);
    MemoryCacheWriter cache(bytes);
    SequentialBinaryWriter writer(kTransferNoFlags);
    writer.GetCursor().InitWrite(cache);
    object.TransferWrite(writer);
    // Must come before the bytes are returned, as the writer works through a cache and its last
    // part has to reach them.
    writer.CompleteWriting();
    return bytes;
}
} // namespace

bool BuildDataFile(const DataFileDescription& description, const DataFileCatalog& catalog,
                   std::vector<uint8_t>& bytes, DescriptionErrors& errors, ResourceFiles* resources)
{
    // Other files' errors may already be in the list, so this build compares with the count at its
    // start; a fault elsewhere does not stop it.
    const size_t errorsBefore = errors.size();
    const std::string& source = description.sourcePath;
    // A named local, so it lasts until the function returns, after the objects have been deleted.
    const ScriptFieldBuildScope scriptClasses;
    std::vector<BuiltObject> built;
    // Remembers per class the line of its first object, so the message about a second one can name
    // it.
    std::map<int32_t, int32_t> lineOfGlobalManager;
    for (const ObjectDescription& object : description.objects)
    {
        const int32_t classID = StringToClassID(object.className.c_str());
        // The class must be known by name and be one that descriptions may use. Both failures get
        // the same message, and the loop goes on to report further objects.
        if (classID < 0 || FindDataBuildClass(classID) == nullptr)
        {
            errors.push_back(
                FormatDescriptionError(source, object.line, "unknown class '" + object.className + "'"));
            continue;
        }
        // The player takes exactly one object of each global manager class from a data file.
        if (IsDerivedFromClassID(classID, ClassID::GlobalGameManager))
        {
            // emplace leaves an existing entry alone, so when it inserts nothing, the entry it
            // returns holds the first object's line.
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

    // Declared outside the block below because the resolver records externals in it there, while
    // the objects are added and written after the resolver is gone.
    SerializedFileWriter writer(true);
    if (errors.size() == errorsBefore)
    {
        // Every object exists before any field is assigned, so references may point forward.
        FileReferenceResolver resolver(built, catalog, writer);
        // Descriptions live in <Assets>/Data; image paths are relative to <Assets>.
        const std::string assetsFolder = fs::path(source).parent_path().parent_path().string();
        // A script component's lines for its script's fields wait until every object has its own.
        std::vector<std::vector<FieldAssignment>> scriptFields(built.size());
        // Each object goes through two steps: the part for its class reads fields that are not
        // stored as such, like image paths or number lists, then the remaining fields go to the
        // text assigner. Source fields have to be filtered out, since they name no serialized
        // field. An object whose sources fail is skipped after its errors are added, and the next
        // one is still checked.
        for (const BuiltObject& entry : built)
        {
            // Points at the description's own list until a branch below makes a filtered copy. An
            // object of a class without source fields uses the list as it is.
            const std::vector<FieldAssignment>* fields = &entry.description->fields;
            std::vector<FieldAssignment> storedFields;
            if (Texture2D* texture = dynamic_pptr_cast<Texture2D>(entry.object))
            {
                if (!ApplyTextureSources(*texture, *entry.description, assetsFolder, source, errors))
                    continue;
                for (const FieldAssignment& field : *fields)
                    if (!IsTextureSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (SubstanceArchive* archive = dynamic_pptr_cast<SubstanceArchive>(entry.object))
            {
                if (!ApplySubstanceArchiveSources(*archive, *entry.description, assetsFolder, source, errors))
                    continue;
                for (const FieldAssignment& field : *fields)
                    if (!IsSubstanceArchiveSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (dynamic_pptr_cast<ProceduralMaterial>(entry.object) != nullptr)
            {
                // Nothing is applied here, just filtered: the source fields of a procedural
                // material are read at the bake, after the objects it needs are filled.
                for (const FieldAssignment& field : *fields)
                    if (!IsProceduralMaterialSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (AudioClip* clip = dynamic_pptr_cast<AudioClip>(entry.object))
            {
                // Sound data may go to a resource file beside the data file, which is why this
                // call also gets the output name and resources.
                if (!ApplyAudioClipSources(*clip, *entry.description, description.outputName, resources,
                                           source, errors))
                    continue;
                for (const FieldAssignment& field : *fields)
                    if (!IsAudioClipSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (entry.object->GetCachedClassID() == ClassID::LightProbes)
            {
                if (!ApplyLightProbeSources(*static_cast<LightProbes*>(entry.object), *entry.description, source,
                                            errors))
                    continue;
                for (const FieldAssignment& field : *fields)
                    if (!IsLightProbeSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (BillboardAsset* billboard = dynamic_pptr_cast<BillboardAsset>(entry.object))
            {
                if (!ApplyBillboardSources(*billboard, *entry.description, source, errors))
                    continue;
                for (const FieldAssignment& field : *fields)
                    if (!IsBillboardSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (entry.object->GetCachedClassID() == ClassID::LightmapSettings)
            {
                // With a GI precompute the mapping is its output: mapping fields wait until after it.
                const bool precompute = HasGIPrecomputeFields(*entry.description);
                for (const FieldAssignment& field : *fields)
                    if (!IsGIPrecomputeField(field.path) &&
                        !(precompute && field.path.rfind("m_EnlightenSceneMapping", 0) == 0))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (Mesh* mesh = dynamic_pptr_cast<Mesh>(entry.object))
            {
                if (!ApplyMeshSources(*mesh, *entry.description, source, errors))
                    continue;
                for (const FieldAssignment& field : *fields)
                    if (!IsMeshSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (TextRenderingPrivate::Font* font =
                         dynamic_pptr_cast<TextRenderingPrivate::Font>(entry.object))
            {
                if (!ApplyFontSources(*font, *entry.description, assetsFolder, source, errors))
                    continue;
                for (const FieldAssignment& field : *fields)
                    if (!IsFontSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (entry.object->GetCachedClassID() == ClassID::TextAsset)
            {
                // Two kinds of source can fill a text asset, and the second runs only if the first
                // succeeded. Fields of both are filtered out below.
                if (!ApplyTextAssetSources(*static_cast<TextAsset*>(entry.object), *entry.description,
                                           assetsFolder, source, errors) ||
                    !ApplyWaveLayoutSources(*static_cast<TextAsset*>(entry.object), *entry.description,
                                            assetsFolder, source, errors))
                    continue;
                for (const FieldAssignment& field : *fields)
                    if (!IsTextAssetSourceField(field.path) && !IsWaveLayoutSourceField(field.path))
                        storedFields.push_back(field);
                fields = &storedFields;
            }
            else if (IsScriptComponent(*entry.object))
            {
                // Splits the component's fields in two: its own stored fields for the assigner
                // now, and the script's fields for the pass after this loop. The slot is the
                // entry's position in built, so scriptFields must keep the same length and order.
                SplitScriptFieldSources(*entry.object, *fields, storedFields,
                                        scriptFields[&entry - built.data()]);
                fields = &storedFields;
            }
            // Taken after the branches above, so what the sources wrote into the object is part of
            // it.
            const dynamic_array<uint8_t> baseline = WriteBaseline(*entry.object);
            TextFieldAssigner assigner(baseline, *fields, &resolver, entry.object->GetMemoryLabel());
            // The lookup is not tested for null because the object's class already passed it
            // before the object was created.
            FindDataBuildClass(entry.object->GetCachedClassID())->assignFields(*entry.object, assigner);
            assigner.Finish(source, entry.description->className, errors);
        }
        std::unordered_map<int32_t, const BuiltObject*> byInstanceID;
        byInstanceID.reserve(built.size());
        for (const BuiltObject& entry : built)
            byInstanceID.emplace(entry.object->GetInstanceID(), &entry);
        // Stops at the first error, since script fields are applied to objects that the loop above
        // must have filled completely.
        for (size_t i = 0; i < built.size() && errors.size() == errorsBefore; ++i)
        {
            if (!IsScriptComponent(*built[i].object))
                continue;
            // A script of another file has a stand-in ID here, which may equal a live object's.
            bool scriptInThisFile = true;
            for (const FieldAssignment& field : built[i].description->fields)
                if (field.path == "m_Script" && field.value.find('@') != std::string::npos)
                    scriptInThisFile = false;
            // The player reads a file in local-ID order and a component needs its script read first.
            // The built-in resources load one by one instead, their listed scripts before any component.
            const int32_t scriptID = scriptInThisFile ? ScriptInstanceIDOf(*built[i].object) : 0;
            const auto script = scriptID != 0 ? byInstanceID.find(scriptID) : byInstanceID.end();
            const bool loadedFirst = script != byInstanceID.end() &&
                                     description.outputName == kBuiltinResourcesFile &&
                                     IsBuiltinScriptLocalID(script->second->description->localID);
            // A component &5 with its script at &12 is refused, while a script at &3 passes. In
            // the built-in resource file a script with a listed local ID is exempt.
            if (script != byInstanceID.end() && !loadedFirst &&
                script->second->description->localID > built[i].description->localID)
                errors.push_back(FormatDescriptionError(
                    source, built[i].description->line,
                    "the script asset &" + std::to_string(script->second->description->localID) +
                        " of this script component needs a lower local ID than its component's " +
                        std::to_string(built[i].description->localID)));
            if (errors.size() == errorsBefore)
                ApplyScriptFieldSources(*built[i].object, scriptFields[i], scriptInThisFile, resolver, source,
                                        errors);
        }
        // The GI precompute reads the renderers' meshes and transforms, so it waits for every field;
        // stored mapping fields given beside it then apply over what it wrote.
        for (const BuiltObject& entry : built)
            if (errors.size() == errorsBefore && entry.object->GetCachedClassID() == ClassID::LightmapSettings &&
                HasGIPrecomputeFields(*entry.description))
            {
                std::map<std::string, std::vector<uint8_t>> giFiles;
                // Lets the precompute find objects of this file by local ID. The first match is
                // taken, and null means there is none.
                const auto findObject = [&built](int64_t localID) -> Object*
                {
                    for (const BuiltObject& other : built)
                        if (other.description->localID == localID)
                            return other.object;
                    return nullptr;
                };
                if (!BuildGIPrecompute(*static_cast<LightmapSettings*>(entry.object), *entry.description,
                                       description.outputName, findObject, giFiles, source, errors))
                    continue;
                // Moved into the caller's collection under their file names, to be written beside
                // the data file.
                if (resources != nullptr)
                    for (auto& file : giFiles)
                        (*resources)[file.first] = std::move(file.second);
                std::vector<FieldAssignment> mappingFields;
                for (const FieldAssignment& field : entry.description->fields)
                    if (field.path.rfind("m_EnlightenSceneMapping", 0) == 0)
                        mappingFields.push_back(field);
                // Without mapping fields the precompute's result stands as it is.
                if (mappingFields.empty())
                    continue;
                // A new baseline is needed, because the one from the first pass was taken before
                // the precompute changed the object.
                const dynamic_array<uint8_t> baseline = WriteBaseline(*entry.object);
                TextFieldAssigner assigner(baseline, mappingFields, &resolver, entry.object->GetMemoryLabel());
                FindDataBuildClass(entry.object->GetCachedClassID())->assignFields(*entry.object, assigner);
                assigner.Finish(source, entry.description->className, errors);
            }
    }
    // Baking reads the package, inputs and textures, so it waits until every field is assigned.
    for (const BuiltObject& entry : built)
        if (ProceduralMaterial* material = dynamic_pptr_cast<ProceduralMaterial>(entry.object);
            material != nullptr && errors.size() == errorsBefore &&
            WantsProceduralBake(*entry.description, source, errors))
            BakeProceduralMaterial(*material, *entry.description, source, errors);
    // Reached with errors too, in which case nothing is serialized and bytes stays untouched.
    if (errors.size() == errorsBefore)
    {
        // Objects enter the file under the local IDs of their descriptions, the numbers that
        // references from other files were checked against.
        for (const BuiltObject& entry : built)
            writer.AddObject(*entry.object, entry.description->localID);
        dynamic_array<uint8_t> data(kMemSerialization);
        if (writer.WriteToMemory(data))
            bytes.assign(data.begin(), data.end());
        else
            errors.push_back(FormatDescriptionError(source, 0, "the data file could not be written"));
    }
    // Runs whether the build succeeded or not, so the next file starts without this one's objects.
    // It comes after writing, which still reads them.
    for (const BuiltObject& entry : built)
        DeleteObject(entry.object);
    return errors.size() == errorsBefore;
}

// Runs in stages: parse, build, collect extra files, write. The stages before writing keep going
// after an error, so that one run reports as much as possible; any error then ends the run before
// the output folder is touched.
DataBuildResult BuildDataFolder(const std::string& assetsFolder, const std::string& outputFolder)
{
    constexpr const char* kDataAssetsFolder = "DataAssets";
    constexpr uintmax_t kMaxDataAssetSize = uintmax_t(1) << 30;
    DataBuildResult result;
    const fs::path descriptions = fs::path(assetsFolder) / "Data";
    std::error_code ec;
    std::vector<fs::path> sources;
    for (fs::directory_iterator it(descriptions, ec), end; !ec && it != end; it.increment(ec))
    {
        // Subfolders are not entered, and files without the .txt extension are ignored.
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
    // The order of the directory listing is not fixed; sorting keeps the order of errors and of
    // the build the same from run to run.
    std::sort(sources.begin(), sources.end());

    std::vector<BuiltinShaderSource> shaders;
    // The result is not tested because its errors are already in the shared list, which stops the
    // run before writing. The shaders that did load let the descriptions be checked meanwhile.
    LoadBuiltinShaders(assetsFolder, shaders, result.errors);
    constexpr const char* kResourcesFile = kBuiltinResourcesFile;

    struct Output
    {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // Every description is parsed before any is built: a file's references into another are checked
    // against that one's objects.
    std::vector<DataFileDescription> parsed;
    // Needed for correctness, not just speed: the catalogue keeps pointers to the elements of
    // parsed, and a reallocation would leave them dangling. At most one element is added per
    // source, so this capacity is enough.
    parsed.reserve(sources.size());
    DataFileCatalog catalog;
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
        // Two descriptions with the same output name would overwrite each other, so the second is
        // refused and the first stays in the catalogue.
        const auto known = catalog.find(description.outputName);
        if (known != catalog.end())
        {
            result.errors.push_back(FormatDescriptionError(path.string(), 1,
                                                           "data file '" + description.outputName +
                                                               "' is also described by " +
                                                               known->second->sourcePath));
            continue;
        }
        // Generated objects are added before the description enters the catalogue, so that
        // references from other files can find them like written ones. The shaders' local IDs must
        // be present in this file because the script mapper in mainData refers to them.
        if (!shaders.empty() && description.outputName == kResourcesFile)
            AddBuiltinShaderObjects(shaders, description);
        if (description.outputName == kResourcesFile)
            AddLightVolumeMeshObjects(description, result.errors);
        if (!shaders.empty() && description.outputName == "mainData")
            AddScriptMapperObject(shaders, kResourcesFile, description);
        // The player preloads the graphics settings with the other global managers.
        if (description.outputName == "mainData")
            AddGraphicsSettingsObjects(shaders, kResourcesFile, description);
        // Runs on each description, after the generated objects are in, and rewrites material
        // source fields before BuildDataFile sees the object list.
        TranslateMaterialSources(shaders, kResourcesFile, description, result.errors);
        parsed.push_back(std::move(description));
        // Points at the stored element and not at the local description, which has been moved
        // from.
        catalog[parsed.back().outputName] = &parsed.back();
    }
    std::vector<Output> outputs;
    ResourceFiles resources;
    for (const DataFileDescription& description : parsed)
    {
        Output output{description.outputName, {}};
        // A file that fails is left out of outputs, but the others are still built to collect
        // their errors.
        if (BuildDataFile(description, catalog, output.bytes, result.errors, &resources))
            outputs.push_back(std::move(output));
    }
    // Bulk data (sounds) goes into resource files beside the data files.
    for (auto& resource : resources)
    {
        // Both would be written to the same path in the output folder, so the clash is an error
        // instead of one replacing the other.
        if (catalog.count(resource.first) != 0)
            result.errors.push_back(resource.first + ": named as a resource file and as a data file");
        else
            outputs.push_back(Output{resource.first, std::move(resource.second)});
    }
    // Files of <assets>/DataAssets are copied as they are: the "res:" file system serves them.
    const fs::path dataAssets = fs::path(assetsFolder) / kDataAssetsFolder;
    if (fs::is_directory(dataAssets, ec))
    {
        for (fs::recursive_directory_iterator it(dataAssets, ec), end; !ec && it != end; it.increment(ec))
        {
            if (!it->is_regular_file(ec))
                continue;
            // The name keeps the path below the assets folder: DataAssets/ui/a.bin stays
            // DataAssets/ui/a.bin in the output.
            const std::string name =
                (fs::path(kDataAssetsFolder) / it->path().lexically_relative(dataAssets)).string();
            std::string bytes;
            // If the size cannot be read, file_size returns the largest uintmax_t, which is over
            // the limit, so that case is reported here as well. The size is tested first, so a
            // file over the limit is not loaded.
            if (it->file_size(ec) > kMaxDataAssetSize || !ReadWholeFile(it->path(), bytes))
            {
                result.errors.push_back(it->path().string() +
                                        ": cannot be read as a data asset (at most 1 GiB)");
                continue;
            }
            outputs.push_back(Output{name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
        }
        if (ec)
            result.errors.push_back(dataAssets.string() + ": cannot list the data assets: " + ec.message());
    }
    // The game's catalogue for the game service, from its texts; a data folder without them has none.
    const fs::path texts = fs::path(assetsFolder) / "Tables" / "GameTexts.txt";
    if (fs::is_regular_file(texts, ec))
    {
        std::string bytes, catalogue;
        if (!ReadWholeFile(texts, bytes))
            result.errors.push_back(texts.string() + ": cannot be read");
        else if (BuildGameServiceCatalogue(bytes, texts.string(), catalogue, result.errors))
            outputs.push_back(
                Output{kGameServiceCatalogueFile, std::vector<uint8_t>(catalogue.begin(), catalogue.end())});
    }
    // The last point at which errors from the stages above are tested; below it the output folder
    // is changed.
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
    // Has to come before pointers to the elements are collected in changed, since sorting moves
    // them. It also puts result.files in name order.
    std::sort(outputs.begin(), outputs.end(),
              [](const Output& a, const Output& b) { return a.name < b.name; });
    // Every changed file beside its target first; any failure removes them all again.
    std::vector<const Output*> changed;
    for (const Output& output : outputs)
    {
        // Lists each output, changed or not, while result.written later names just those replaced.
        result.files.push_back(output.name);
        // An unchanged file is not touched, so it keeps its modification time.
        if (!SameContent(folder / output.name, output.bytes))
            changed.push_back(&output);
    }
    std::vector<std::string> temporaries;
    for (const Output* output : changed)
    {
        const std::string target = (folder / output->name).string();
        // Names such as those of data assets contain folders, which must exist before the
        // temporary file beside the target can be written.
        fs::create_directories((folder / output->name).parent_path(), ec);
        const core::string temporary = TemporaryPathFor(target.c_str());
        if (!WriteBytesToFile(output->bytes.data(), output->bytes.size(), temporary.c_str()))
        {
            result.errors.push_back(target + ": cannot be written (" + temporary.c_str() + ")");
            // The failed file may be there in part, and it is not in temporaries yet, so it is
            // deleted separately. No target has been changed at this point.
            DeleteFileOrDirectory(temporary.c_str());
            for (const std::string& written : temporaries)
                DeleteFileOrDirectory(written.c_str());
            return result;
        }
        // Added in the order of changed, so the loop below can pair the two lists by index.
        temporaries.push_back(temporary.c_str());
    }
    // Then renamed over them, one by one.
    for (size_t i = 0; i < changed.size(); ++i)
    {
        const std::string target = (folder / changed[i]->name).string();
        if (!ReplaceFileWith(temporaries[i].c_str(), target.c_str()))
        {
            result.errors.push_back(target + ": cannot be replaced");
            // Removes the temporaries whose turn has not come. Files replaced before the failure
            // keep their new content and are the ones listed in result.written.
            for (size_t rest = i + 1; rest < temporaries.size(); ++rest)
                DeleteFileOrDirectory(temporaries[rest].c_str());
            return result;
        }
        result.written.push_back(changed[i]->name);
    }
    // Set in this one place, after the last replacement, or straight away when no file had
    // changed.
    result.succeeded = true;
    return result;
}
