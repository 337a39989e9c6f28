/*
 * Generates the light-volume meshes and appends them to the resource description as Mesh objects,
 * with their number arrays written out as text fields. When an object in the description already
 * has a mesh's local ID, that object is kept and the generated mesh is left out, whatever the
 * object's class.
 */
#include "Tools/DataBuild/LightVolumeMeshSources.h"

#include <cstdio>
#include <string>

#include "Assets/Generators/LightVolumeMeshes.h"

namespace
{
std::string NumberList(const std::vector<float>& values)
{
    std::string text;
    char buffer[32];
    for (float v : values)
    {
        // Nine significant digits are enough for a finite float to read back as exactly the same
        // value; fewer could shift vertices.
        std::snprintf(buffer, sizeof(buffer), "%.9g", (double)v);
        if (!text.empty())
            text += ' ';
        text += buffer;
    }
    return text;
}

std::string IndexList(const std::vector<uint32_t>& values)
{
    std::string text;
    for (uint32_t v : values)
    {
        if (!text.empty())
            text += ' ';
        text += std::to_string(v);
    }
    return text;
}
} // namespace

bool AddLightVolumeMeshObjects(DataFileDescription& resources, DescriptionErrors& errors)
{
    std::vector<LightVolumeMeshes::VolumeMesh> meshes;
    std::string reason;
    if (!LightVolumeMeshes::Generate(meshes, reason))
    {
        errors.push_back(resources.sourcePath + ": the light-volume meshes: " + reason);
        return false;
    }
    for (const LightVolumeMeshes::VolumeMesh& mesh : meshes)
    {
        bool described = false;
        for (const ObjectDescription& object : resources.objects)
            described = described || object.localID == mesh.localID;
        if (described)
            continue;
        ObjectDescription object;
        object.className = "Mesh";
        object.localID = mesh.localID;
        object.line = 1;
        object.fields.push_back({"m_Name", "\"" + mesh.name + "\"", 1});
        object.fields.push_back({"vertices", NumberList(mesh.vertices), 1});
        object.fields.push_back({"triangles", IndexList(mesh.triangles), 1});
        resources.objects.push_back(std::move(object));
    }
    return true;
}
