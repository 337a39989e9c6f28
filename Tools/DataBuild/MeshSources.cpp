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
constexpr ListField kLists[] = {{"vertices", 3}, {"uv", 2}, {"colors", 4}, {"triangles", 3}};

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
    std::vector<double> values[4];
    int32_t lines[4] = {};
    bool given[4] = {};
    const size_t errorsBefore = errors.size();
    for (const FieldAssignment& field : description.fields)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            if (field.path != kLists[i].name)
                continue;
            given[i] = true;
            lines[i] = field.line;
            const std::string what = std::string(kLists[i].name) + " is a list of numbers, " +
                                     std::to_string(kLists[i].perVertex) +
                                     (i == 3 ? " indices per triangle" : " per vertex");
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
            errors.push_back(FormatDescriptionError(
                sourcePath, lines[i],
                std::string(kLists[i].name) + " lists " + std::to_string(values[i].size() / kLists[i].perVertex) +
                    " vertices, vertices lists " + std::to_string(vertexCount)));
    for (double index : values[3])
        if (index != std::floor(index) || index < 0 || index >= (double)vertexCount)
        {
            errors.push_back(FormatDescriptionError(sourcePath, lines[3],
                                                    "triangles index " + std::to_string((long long)index) +
                                                        " is not a vertex index below the vertex count " +
                                                        std::to_string(vertexCount)));
            break;
        }
    if (errors.size() != errorsBefore)
        return false;
    if (!given[0] && !given[3])
        return true;

    std::vector<Vector3f> vertices(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v)
        vertices[v] = Vector3f((float)values[0][v * 3], (float)values[0][v * 3 + 1], (float)values[0][v * 3 + 2]);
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
    std::vector<int32_t> triangles(values[3].begin(), values[3].end());
    if (!mesh.SetTriangles(triangles.data(), (uint32_t)triangles.size(), 0, kPrimitiveTriangles))
    {
        errors.push_back(FormatDescriptionError(sourcePath, lines[3], "the triangles cannot be set"));
        return false;
    }
    return true;
}
