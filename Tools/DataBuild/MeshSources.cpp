#include "Tools/DataBuild/MeshSources.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Runtime/Mesh/Mesh.h"

namespace
{
struct ListField
{
    const char* name;
    size_t perVertex;
};
// The last two are the one submesh's indices: a triangle list or a triangle strip.
constexpr ListField kLists[] = {{"vertices", 3}, {"uv", 2}, {"colors", 4}, {"triangles", 3}, {"strip", 1}};
constexpr size_t kListCount = sizeof(kLists) / sizeof(kLists[0]);

// Finite numbers separated by spaces, tabs or commas; false at the first that is not one.
bool ParseNumbers(const std::string& text, std::vector<double>& out)
{
    const char* p = text.c_str();
    for (;;)
    {
        while (*p == ' ' || *p == '\t' || *p == ',')
            ++p;
        if (*p == '\0')
            return true;
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(p, &end);
        if (end == p || errno == ERANGE || !std::isfinite(value) ||
            (*end != '\0' && *end != ' ' && *end != '\t' && *end != ','))
            return false;
        out.push_back(value);
        p = end;
    }
}
} // namespace

bool IsMeshSourceField(const std::string& path)
{
    for (const ListField& list : kLists)
        if (path == list.name)
            return true;
    return false;
}

bool ApplyMeshSources(Mesh& mesh, const ObjectDescription& description, const std::string& sourcePath,
                      DescriptionErrors& errors)
{
    std::vector<double> values[kListCount];
    int32_t lines[kListCount] = {};
    bool given[kListCount] = {};
    const size_t errorsBefore = errors.size();
    for (const FieldAssignment& field : description.fields)
    {
        for (size_t i = 0; i < kListCount; ++i)
        {
            if (field.path != kLists[i].name)
                continue;
            given[i] = true;
            lines[i] = field.line;
            const std::string what = std::string(kLists[i].name) + " is a list of numbers, " +
                                     std::to_string(kLists[i].perVertex) +
                                     (i == 3   ? " indices per triangle"
                                      : i == 4 ? " index per entry"
                                               : " per vertex");
            if (!ParseNumbers(field.value, values[i]) || values[i].size() % kLists[i].perVertex != 0)
                errors.push_back(FormatDescriptionError(sourcePath, field.line, what));
        }
    }
    if (errors.size() != errorsBefore)
        return false;
    const size_t vertexCount = values[0].size() / 3;
    if (vertexCount > kMeshMaxVertexCount)
        errors.push_back(FormatDescriptionError(sourcePath, lines[0], "a mesh has at most 65535 vertices"));
    for (size_t i = 1; i < 3; ++i)
        if (given[i] && values[i].size() / kLists[i].perVertex != vertexCount)
            errors.push_back(
                FormatDescriptionError(sourcePath, lines[i],
                                       std::string(kLists[i].name) + " lists " +
                                           std::to_string(values[i].size() / kLists[i].perVertex) +
                                           " vertices, vertices lists " + std::to_string(vertexCount)));
    if (given[3] && given[4])
        errors.push_back(
            FormatDescriptionError(sourcePath, lines[4], "a mesh takes either triangles or strip, not both"));
    for (size_t list = 3; list < kListCount; ++list)
        for (double index : values[list])
            if (index != std::floor(index) || index < 0 || index >= (double)vertexCount)
            {
                errors.push_back(FormatDescriptionError(
                    sourcePath, lines[list],
                    std::string(kLists[list].name) + " index " + std::to_string((long long)index) +
                        " is not a vertex index below the vertex count " + std::to_string(vertexCount)));
                break;
            }
    if (errors.size() != errorsBefore)
        return false;
    if (!given[0] && !given[3] && !given[4])
        return true;

    std::vector<Vector3f> vertices(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v)
        vertices[v] =
            Vector3f((float)values[0][v * 3], (float)values[0][v * 3 + 1], (float)values[0][v * 3 + 2]);
    mesh.SetVertices(vertices.data(), (uint32_t)vertexCount);
    for (size_t i = 1; i < 3; ++i)
    {
        if (!given[i] || vertexCount == 0)
            continue;
        std::vector<float> floats(values[i].begin(), values[i].end());
        if (i == 1)
            mesh.SetUv(0, floats.data(), (uint32_t)vertexCount);
        else
            mesh.SetColors(floats.data(), (uint32_t)vertexCount);
    }
    const bool strip = given[4];
    const size_t list = strip ? 4 : 3;
    std::vector<int32_t> indices(values[list].begin(), values[list].end());
    if (!mesh.SetTriangles(indices.data(), (uint32_t)indices.size(), 0,
                           strip ? kPrimitiveTriangleStrip : kPrimitiveTriangles))
    {
        errors.push_back(FormatDescriptionError(
            sourcePath, lines[list], strip ? "the strip cannot be set" : "the triangles cannot be set"));
        return false;
    }
    return true;
}
