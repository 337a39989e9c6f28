/*
 * Turns the number lists or the generate field of a Mesh description into vertex and index data on
 * a Mesh. ApplyMeshSources collects the lists into one array per kLists entry, lets ParseGenerate
 * fill the same slots when a shape is asked for, checks them against each other and only then
 * touches the mesh. The generators produce lists of the same layout as typed ones, so both sources
 * pass through the same checks. Errors gather in the caller's list, and its growth since entry
 * decides whether the next stage runs.
 */
#include "Tools/DataBuild/MeshSources.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Runtime/Mesh/Mesh.h"

namespace
{
// One row of kLists: the field name in a description and how many numbers make up one entry. For
// triangles and strip an entry is a triangle or a single index, not a vertex.
struct ListField
{
    const char* name;
    size_t perVertex;
};
// The one submesh's indices are a triangle list or a triangle strip.
constexpr ListField kLists[] = {{"vertices", 3}, {"uv", 2},      {"colors", 4}, {"triangles", 3},
                                {"normals", 3},  {"strip", 1}, {"uv2", 2}};
// The constants below are positions in kLists, and values, lines, given and GeneratedMesh::lists
// are indexed the same way. Reordering the table means changing them as well as the literal 0, 1
// and 2 that stand for vertices, uv and colors.
constexpr size_t kListCount = sizeof(kLists) / sizeof(kLists[0]);
constexpr size_t kTriangles = 3;
constexpr size_t kNormals = 4;
constexpr size_t kStrip = 5;
// The second coordinates (lightmaps) may also come with a generated shape.
constexpr size_t kUv2 = 6;

// The generated shapes: numbers per vertex as the lists hold them.
struct GeneratedMesh
{
    // A list the shape does not fill stays empty, which ApplyMeshSources takes as not given.
    std::vector<double> lists[kListCount];
};

// A sphere of radius 0.5 around the origin: rings from the top, segments around the y axis.
void GenerateSphere(int segments, int rings, GeneratedMesh& out)
{
    const double pi = 3.14159265358979323846;
    for (int r = 0; r <= rings; ++r)
    {
        // theta runs from 0 at the top pole to pi at the bottom with both ends included, so there
        // are rings + 1 rows of vertices.
        const double theta = pi * r / rings;
        // The last column repeats the positions of the first but with u = 1 instead of 0, so the
        // texture does not run backwards across the seam. A row therefore has segments + 1
        // vertices; "sphere 128 128" gives 129 * 129 = 16641, well below the vertex limit.
        for (int s = 0; s <= segments; ++s)
        {
            const double phi = 2.0 * pi * s / segments;
            const double n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta),
                                 std::sin(theta) * std::sin(phi)};
            for (int k = 0; k < 3; ++k)
            {
                out.lists[0].push_back(0.5 * n[k]);
                out.lists[kNormals].push_back(n[k]);
            }
            out.lists[1].push_back((double)s / segments);
            out.lists[1].push_back(1.0 - (double)r / rings);
        }
    }
    // Clockwise seen from outside, as front faces are.
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            // a and d are neighbours in the upper row, b and c lie below them. With 4 segments, r
            // = 1 and s = 2 give a = 7, b = 12, c = 13 and d = 8. In the first and the last ring
            // one of the two triangles has no area, as two of its corners meet in the pole.
            const double a = r * (segments + 1) + s, b = (r + 1) * (segments + 1) + s, c = b + 1, d = a + 1;
            const double tris[6] = {a, c, b, a, d, c};
            out.lists[kTriangles].insert(out.lists[kTriangles].end(), tris, tris + 6);
        }
}

// N x N quads over the unit square around the origin in the xy plane, facing -z.
void GeneratePlane(int n, GeneratedMesh& out)
{
    // n quads per side need n + 1 vertices per side, and dividing by n puts the outer ones exactly
    // on -0.5 and 0.5.
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
        {
            const double p[3] = {(double)x / n - 0.5, (double)y / n - 0.5, 0.0};
            out.lists[0].insert(out.lists[0].end(), p, p + 3);
            const double normal[3] = {0.0, 0.0, -1.0};
            out.lists[kNormals].insert(out.lists[kNormals].end(), normal, normal + 3);
            out.lists[1].push_back((double)x / n);
            out.lists[1].push_back((double)y / n);
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // a is the lower left corner of the quad, b lies to its right, c above a and d above
            // b. For "plane 2", x = 1 and y = 0 give a = 1, b = 2, c = 4 and d = 5.
            const double a = y * (n + 1) + x, b = a + 1, c = a + (n + 1), d = c + 1;
            const double tris[6] = {a, c, d, a, d, b};
            out.lists[kTriangles].insert(out.lists[kTriangles].end(), tris, tris + 6);
        }
}

// A unit cube around the origin: four vertices per face with the face's normal, front faces
// clockwise seen from outside.
void GenerateBox(GeneratedMesh& out)
{
    // Per face: normal, then the two axes spanning it (their cross product is the normal).
    const double faces[6][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                   {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                   {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    for (int f = 0; f < 6; ++f)
    {
        const double* n = faces[f][0];
        const double* u = faces[f][1];
        const double* v = faces[f][2];
        // Faces share no vertices, since each needs its own normal and uv. base is the first
        // vertex of the face, so face 2 uses vertices 8 to 11.
        const double base = 4.0 * f;
        const double corners[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
        for (const auto& c : corners)
        {
            for (int k = 0; k < 3; ++k)
            {
                // Half the normal leads to the middle of the face, and the corner then moves along
                // both axes. The first corner of face 0 is (0.5, 0, 0) - 0.5 * (0, 1, 0) - 0.5 *
                // (0, 0, 1) = (0.5, -0.5, -0.5).
                out.lists[0].push_back(0.5 * n[k] + c[0] * u[k] + c[1] * v[k]);
                out.lists[kNormals].push_back(n[k]);
            }
            out.lists[1].push_back(c[0] + 0.5);
            out.lists[1].push_back(c[1] + 0.5);
        }
        // u x v = n in these left-handed axes: the corners run clockwise seen from outside.
        const double tris[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
        out.lists[kTriangles].insert(out.lists[kTriangles].end(), tris, tris + 6);
    }
}

// "sphere SEGMENTS RINGS", "plane N" or "box"; false with the reason.
bool ParseGenerate(const std::string& value, GeneratedMesh& out, std::string& reason)
{
    std::string text = value;
    // The shape may be written with or without quotes; error messages still show the value as it
    // was written.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    int a = 0, b = 0;
    char extra = 0;
    // The %c catches whatever follows the last number: "sphere 16 8 x" makes sscanf return 3 and
    // falls through to the general message. A space in the pattern also matches no space at all,
    // so the rfind test for the prefix turns away "sphere16 8".
    if (std::sscanf(text.c_str(), "sphere %d %d %c", &a, &b, &extra) == 2 && text.rfind("sphere ", 0) == 0)
    {
        if (a < 3 || a > 128 || b < 3 || b > 128)
        {
            reason = "generate \"sphere SEGMENTS RINGS\" takes 3 to 128 each, not " + value;
            return false;
        }
        GenerateSphere(a, b, out);
        return true;
    }
    if (std::sscanf(text.c_str(), "plane %d %c", &a, &extra) == 1 && text.rfind("plane ", 0) == 0)
    {
        if (a < 1 || a > 128)
        {
            reason = "generate \"plane N\" takes N from 1 to 128, not " + value;
            return false;
        }
        GeneratePlane(a, out);
        return true;
    }
    if (text == "box")
    {
        GenerateBox(out);
        return true;
    }
    reason = "generate needs \"sphere SEGMENTS RINGS\", \"plane N\" or \"box\", not " + value;
    return false;
}

} // namespace

// Text without numbers gives true and appends nothing, and repeated separators count as one. On
// failure the numbers read before the bad one remain in out.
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
        // strtod sets errno on a range error but does not clear it, so an old value would
        // otherwise fail a good number.
        errno = 0;
        const double value = std::strtod(p, &end);
        // strtod also accepts "inf" and "nan", which isfinite refuses. The character after the
        // number has to be a separator or the end, so "1.5abc" fails instead of being read as 1.5.
        if (end == p || errno == ERANGE || !std::isfinite(value) ||
            (*end != '\0' && *end != ' ' && *end != '\t' && *end != ','))
            return false;
        out.push_back(value);
        p = end;
    }
}

bool IsMeshSourceField(const std::string& path)
{
    if (path == "generate")
        return true;
    for (const ListField& list : kLists)
        if (path == list.name)
            return true;
    return false;
}

// A list field that occurs twice has its numbers joined, as ParseNumbers appends, and errors name
// its last line; of several generate fields the last one counts.
bool ApplyMeshSources(Mesh& mesh, const ObjectDescription& description, const std::string& sourcePath,
                      DescriptionErrors& errors)
{
    std::vector<double> values[kListCount];
    int32_t lines[kListCount] = {};
    bool given[kListCount] = {};
    // The caller's list may already hold errors, so success is judged by its growth and not by its
    // being empty.
    const size_t errorsBefore = errors.size();
    const FieldAssignment* generate = nullptr;
    for (const FieldAssignment& field : description.fields)
    {
        if (field.path == "generate")
            generate = &field;
        for (size_t i = 0; i < kListCount; ++i)
        {
            if (field.path != kLists[i].name)
                continue;
            given[i] = true;
            lines[i] = field.line;
            const std::string what = std::string(kLists[i].name) + " is a list of numbers, " +
                                     std::to_string(kLists[i].perVertex) +
                                     (i == kTriangles ? " indices per triangle"
                                      : i == kStrip   ? " index per entry"
                                                      : " per vertex");
            // Eight numbers for vertices leave a remainder of 2 and fail. An empty list passes and
            // still counts as given.
            if (!ParseNumbers(field.value, values[i]) || values[i].size() % kLists[i].perVertex != 0)
                errors.push_back(FormatDescriptionError(sourcePath, field.line, what));
        }
    }
    if (errors.size() != errorsBefore)
        return false;
    if (generate != nullptr)
    {
        // A shape brings its own lists, so a typed one beside it is reported at its own line. The
        // shape is not generated when there is such a clash.
        for (size_t i = 0; i < kListCount; ++i)
            if (given[i] && i != kUv2)
                errors.push_back(FormatDescriptionError(
                    sourcePath, lines[i], std::string("a generated mesh takes no ") + kLists[i].name));
        GeneratedMesh generated;
        std::string reason;
        if (errors.size() == errorsBefore && !ParseGenerate(generate->value, generated, reason))
            errors.push_back(FormatDescriptionError(sourcePath, generate->line, reason));
        if (errors.size() != errorsBefore)
            return false;
        for (size_t i = 0; i < kListCount; ++i)
        {
            if (i == kUv2)
                continue;
            // The shape takes over every slot but uv2, which keeps the typed numbers. Slots the
            // shape left empty count as not given, and later errors point to the generate line.
            values[i] = std::move(generated.lists[i]);
            given[i] = !values[i].empty();
            lines[i] = generate->line;
        }
    }
    // Without a vertices list the count is 0, so a uv list with numbers or any index is then an
    // error below.
    const size_t vertexCount = values[0].size() / 3;
    if (vertexCount > kMeshMaxVertexCount)
        errors.push_back(FormatDescriptionError(sourcePath, lines[0], "a mesh has at most 65535 vertices"));
    for (size_t i : {size_t(1), size_t(2), kNormals, kUv2})
        if (given[i] && values[i].size() / kLists[i].perVertex != vertexCount)
            errors.push_back(
                FormatDescriptionError(sourcePath, lines[i],
                                       std::string(kLists[i].name) + " lists " +
                                           std::to_string(values[i].size() / kLists[i].perVertex) +
                                           " vertices, vertices lists " + std::to_string(vertexCount)));
    if (given[kTriangles] && given[kStrip])
        errors.push_back(
            FormatDescriptionError(sourcePath, lines[kStrip], "a mesh takes either triangles or strip, not both"));
    // Indices were read as doubles, so fractions are refused here. With 4 vertices, 0 to 3 pass
    // and 4 fails. The break keeps one bad list from giving an error per index.
    for (size_t list : {kTriangles, kStrip})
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
    // No geometry was named, so the mesh keeps what it has and this counts as success.
    if (!given[0] && !given[kTriangles] && !given[kStrip])
        return true;

    std::vector<Vector3f> vertices(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v)
        vertices[v] =
            Vector3f((float)values[0][v * 3], (float)values[0][v * 3 + 1], (float)values[0][v * 3 + 2]);
    mesh.SetVertices(vertices.data(), (uint32_t)vertexCount);
    for (size_t i = 1; i < 3; ++i)
    {
        // Given lists have passed the length check, so a list beside zero vertices is empty and
        // there is nothing to set.
        if (!given[i] || vertexCount == 0)
            continue;
        std::vector<float> floats(values[i].begin(), values[i].end());
        if (i == 1)
            mesh.SetUv(0, floats.data(), (uint32_t)vertexCount);
        else
            mesh.SetColors(floats.data(), (uint32_t)vertexCount);
    }
    if (given[kUv2] && vertexCount != 0)
    {
        std::vector<float> floats(values[kUv2].begin(), values[kUv2].end());
        mesh.SetUv(1, floats.data(), (uint32_t)vertexCount);
    }
    if (given[kNormals] && vertexCount != 0)
    {
        std::vector<float> floats(values[kNormals].begin(), values[kNormals].end());
        mesh.SetNormals(floats.data(), (uint32_t)vertexCount);
    }
    const bool strip = given[kStrip];
    const size_t list = strip ? kStrip : kTriangles;
    // When neither list is given, this is the empty triangles slot, and submesh 0 gets zero
    // indices. The conversion loses nothing, as each index was found to be whole and below the
    // vertex count.
    std::vector<int32_t> indices(values[list].begin(), values[list].end());
    if (!mesh.SetTriangles(indices.data(), (uint32_t)indices.size(), 0,
                           strip ? kPrimitiveTriangleStrip : kPrimitiveTriangles))
    {
        errors.push_back(FormatDescriptionError(sourcePath, lines[list],
                                                strip ? "the strip cannot be set" : "the triangles cannot be set"));
        return false;
    }
    return true;
}
