/*
 * Builds a box of light probes whose colours blend between eight corners, and the tetrahedral mesh
 * over them. ApplyLightProbeSources reads the two description fields and passes the parsed values
 * to BuildLightProbeGrid, which works in a fixed order: probes, inner tetrahedra, neighbours
 * across shared faces, outer cells on the hull, hull rays, then the outer cells' polynomials and
 * links. The rays must be complete before a polynomial is computed, since a ray sums the normals
 * of the hull triangles around its probe. The probes object is written only once the whole grid
 * has succeeded.
 */
#include "Tools/DataBuild/LightProbeSources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "Runtime/Lighting/LightProbes.h"

namespace
{
constexpr int kMinGridSide = 2;
constexpr int kMaxGridSide = 16;

using Face = std::array<int32_t, 3>;
using Edge = std::array<int32_t, 2>;

// Sorting gives a face the same key whichever tetrahedron names it and in whatever order, which is
// what lets the face map pair neighbours.
Face SortedFace(int32_t a, int32_t b, int32_t c)
{
    Face f = {a, b, c};
    std::sort(f.begin(), f.end());
    return f;
}

Edge SortedEdge(int32_t a, int32_t b)
{
    return a < b ? Edge{a, b} : Edge{b, a};
}

bool Invert3x3(const Vector3f& c0, const Vector3f& c1, const Vector3f& c2, float out[9])
{
    // Columns c0, c1, c2; the rows of the inverse are the cross products over the determinant.
    const Vector3f r0 = Cross(c1, c2), r1 = Cross(c2, c0), r2 = Cross(c0, c1);
    const float det = Dot(c0, r0);
    // The negated comparison makes a NaN determinant fail too. The limit is absolute: a grid
    // tetrahedron's determinant has the size of the spacing cubed, so a spacing of 0.00001 gives
    // about 1e-15 and is refused here.
    if (!(std::fabs(det) > 1e-12f))
        return false;
    const Vector3f rows[3] = {r0 / det, r1 / det, r2 / det};
    // Column-major: element (row r, column c) at c * 3 + r.
    for (int r = 0; r < 3; ++r)
    {
        out[0 * 3 + r] = rows[r].x;
        out[1 * 3 + r] = rows[r].y;
        out[2 * 3 + r] = rows[r].z;
    }
    return true;
}

// The outer cell's polynomial in t, whose root puts x in the plane of the triangle P_i + t R_i:
// det(E1 + t D1, E2 + t D2, q - t R0) with q = x - P0, each coefficient g . x + h.
void SetOuterCellCoefficients(Tetrahedron& cell, const Vector3f p[3], const Vector3f r[3])
{
    const Vector3f E1 = p[1] - p[0], E2 = p[2] - p[0], D1 = r[1] - r[0], D2 = r[2] - r[0], R0 = r[0];
    Vector3f g[4];
    float h[4];
    g[0] = Cross(E1, E2);
    h[0] = -Dot(g[0], p[0]);
    g[1] = Cross(E1, D2) + Cross(D1, E2);
    h[1] = -Dot(g[1], p[0]) - Dot(E1, Cross(E2, R0));
    g[2] = Cross(D1, D2);
    h[2] = -Dot(g[2], p[0]) - Dot(E1, Cross(D2, R0)) - Dot(D1, Cross(E2, R0));
    g[3] = Vector3f(0.0f, 0.0f, 0.0f);
    h[3] = -Dot(D1, Cross(D2, R0));
    const float scale = std::max(Magnitude(g[0]), 1e-12f);
    float divide = scale;
    // h[3] is minus the triple product of the three rays, so it vanishes when they lie in one
    // plane, as in the middle of a flat hull side where the rays are parallel. Otherwise dividing
    // by it makes the cubic coefficient 1, which then needs no storage. Index 3 records the case:
    // -1 for a cubic, -2 for a polynomial of lower degree, which is divided by the length of E1 x
    // E2 instead.
    if (std::fabs(h[3] / scale) > 1e-4f)
    {
        cell.indices[3] = -1;
        divide = h[3];
    }
    else
        cell.indices[3] = -2;
    // A = m9 + (m0, m3, m6) . x from the t^2 term, B from t, C from the constant.
    for (int k = 0; k < 3; ++k)
    {
        const Vector3f& v = g[2 - k];
        cell.matrix[0 + k] = v.x / divide;
        cell.matrix[3 + k] = v.y / divide;
        cell.matrix[6 + k] = v.z / divide;
        cell.matrix[9 + k] = h[2 - k] / divide;
    }
}

bool ParseProbeHexColor(const char* text, float out[3])
{
    // The length and digit checks come first because %x alone would also take short text, a sign
    // or a 0x prefix. The alpha digits must be present but are dropped: "FF800040" gives about 1,
    // 0.502, 0.
    if (std::strlen(text) != 8)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!std::isxdigit((unsigned char)text[i]))
            return false;
    unsigned value = 0;
    std::sscanf(text, "%8x", &value);
    out[0] = (float)((value >> 24) & 0xFF) / 255.0f;
    out[1] = (float)((value >> 16) & 0xFF) / 255.0f;
    out[2] = (float)((value >> 8) & 0xFF) / 255.0f;
    return true;
}
} // namespace

bool BuildLightProbeGrid(LightProbes& probes, int nx, int ny, int nz, float spacing,
                         const float cornerColors[8][3])
{
    // Two probes per axis is the least that works, since the blend weights below divide by the
    // count minus one. The isfinite test turns away NaN and infinity.
    if (nx < kMinGridSide || ny < kMinGridSide || nz < kMinGridSide || nx > kMaxGridSide ||
        ny > kMaxGridSide || nz > kMaxGridSide || !std::isfinite(spacing) || !(spacing > 0.0f) ||
        spacing > 10000.0f)
        return false;
    const int n[3] = {nx, ny, nz};
    // x runs fastest, then y, then z, and the loops below must push probes in this same order. In
    // a 3 x 4 x 5 grid the probe (1, 2, 3) has index 1 + 3 * (2 + 4 * 3) = 43.
    auto index = [&](int i, int j, int k) { return (int32_t)(i + nx * (j + ny * k)); };
    std::vector<Vector3f> positions;
    std::vector<SphericalHarmonicsL2> baked;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
            {
                // Subtracting half the index range centres the grid: three probes with a spacing
                // of 2 land at -2, 0 and 2.
                positions.push_back(Vector3f(((float)i - (float)(nx - 1) * 0.5f) * spacing,
                                             ((float)j - (float)(ny - 1) * 0.5f) * spacing,
                                             ((float)k - (float)(nz - 1) * 0.5f) * spacing));
                const float u[3] = {(float)i / (float)(nx - 1), (float)j / (float)(ny - 1),
                                    (float)k / (float)(nz - 1)};
                float colour[3] = {0.0f, 0.0f, 0.0f};
                // Trilinear blend. Bits 0, 1 and 2 of the corner number pick the high side in x, y
                // and z, so corner 5 (binary 101) weighs u[0] * (1 - u[1]) * u[2]. The eight
                // weights sum to 1, so equal corner colours give that colour throughout.
                for (int corner = 0; corner < 8; ++corner)
                {
                    float w = 1.0f;
                    for (int axis = 0; axis < 3; ++axis)
                        w *= (corner >> axis) & 1 ? u[axis] : 1.0f - u[axis];
                    for (int c = 0; c < 3; ++c)
                        colour[c] += w * cornerColors[corner][c];
                }
                SphericalHarmonicsL2 sh;
                sh.AddAmbient(colour[0], colour[1], colour[2]);
                baked.push_back(sh);
            }

    // Six tetrahedra per cell along its main diagonal, the same split in every cell so faces match.
    std::vector<Tetrahedron> cells;
    // An order is a walk from the cell's low corner to its high corner, one axis per step. {1, 0,
    // 2} visits (0,0,0), (0,1,0), (1,1,0) and (1,1,1), and those four become the tetrahedron's
    // corners.
    static const int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k + 1 < nz; ++k)
        for (int j = 0; j + 1 < ny; ++j)
            for (int i = 0; i + 1 < nx; ++i)
                for (const auto& order : kAxisOrders)
                {
                    int at[3] = {i, j, k};
                    Tetrahedron tet;
                    int32_t corners[4];
                    corners[0] = index(at[0], at[1], at[2]);
                    for (int step = 0; step < 3; ++step)
                    {
                        ++at[order[step]];
                        corners[step + 1] = index(at[0], at[1], at[2]);
                    }
                    // The matrix takes x - corner 3 to the first three weights.
                    const Vector3f& c3 = positions[(size_t)corners[3]];
                    if (!Invert3x3(positions[(size_t)corners[0]] - c3, positions[(size_t)corners[1]] - c3,
                                   positions[(size_t)corners[2]] - c3, tet.matrix))
                        return false;
                    std::copy(corners, corners + 4, tet.indices);
                    cells.push_back(tet);
                }
    (void)n;

    // Shared faces make neighbours; the rest are hull faces.
    std::map<Face, std::pair<int32_t, int32_t>> faces;
    const int32_t innerCount = (int32_t)cells.size();
    for (int32_t t = 0; t < innerCount; ++t)
        for (int c = 0; c < 4; ++c)
        {
            const int32_t* v = cells[(size_t)t].indices;
            // The face opposite corner c is formed by the other three corners, so neighbors[c] is
            // the cell reached by crossing the side that corner c does not touch.
            const Face face = SortedFace(v[(c + 1) % 4], v[(c + 2) % 4], v[(c + 3) % 4]);
            auto found = faces.find(face);
            if (found == faces.end())
                faces.emplace(face, std::make_pair(t, (int32_t)c));
            else
            {
                cells[(size_t)t].neighbors[c] = found->second.first;
                cells[(size_t)found->second.first].neighbors[found->second.second] = t;
                // A face has at most two owners. Removing it once both are linked leaves just the
                // hull faces in the map for the loop below.
                faces.erase(found);
            }
        }

    std::vector<Vector3f> rays(positions.size(), Vector3f(0.0f, 0.0f, 0.0f));
    std::vector<int32_t> outerCells;
    for (const auto& [face, owner] : faces)
    {
        // This reference points into cells, whose storage may move at the push_back below, so it
        // is read only before that.
        const Tetrahedron& inner = cells[(size_t)owner.first];
        const int32_t opposite = inner.indices[owner.second];
        int32_t a = face[0], b = face[1], c = face[2];
        // (P2 - P0) x (P1 - P0) points out of the hull.
        Vector3f normal =
            Cross(positions[(size_t)c] - positions[(size_t)a], positions[(size_t)b] - positions[(size_t)a]);
        // The tetrahedron's fourth corner lies on the inner side of the face. A normal that points
        // towards it is flipped, and b and c are swapped with it so that winding and normal still
        // agree.
        if (Dot(normal, positions[(size_t)opposite] - positions[(size_t)a]) > 0.0f)
        {
            std::swap(b, c);
            normal = -normal;
        }
        const Vector3f unit = Normalize(normal);
        // Triangles add unit normals whatever their area, so at a box edge or corner the ray leans
        // towards the side with more triangles touching the probe.
        for (int32_t v : {a, b, c})
            rays[(size_t)v] += unit;
        Tetrahedron outer;
        outer.indices[0] = a;
        outer.indices[1] = b;
        outer.indices[2] = c;
        outer.indices[3] = -1;
        outer.neighbors[3] = owner.first;
        // The current size is the index the outer cell is about to get, so the link back from the
        // inner cell is written before the push.
        cells[(size_t)owner.first].neighbors[owner.second] = (int32_t)cells.size();
        outerCells.push_back((int32_t)cells.size());
        cells.push_back(outer);
    }
    for (Vector3f& ray : rays)
        if (SqrMagnitude(ray) > 0.0f)
            ray = Normalize(ray);

    // Outer cells meet across hull edges: neighbour k is across the edge opposite corner k.
    std::map<Edge, std::pair<int32_t, int32_t>> edges;
    for (int32_t cellIndex : outerCells)
    {
        // cells no longer grows from here on, so references into it stay valid throughout this
        // loop.
        Tetrahedron& cell = cells[(size_t)cellIndex];
        const Vector3f p[3] = {positions[(size_t)cell.indices[0]], positions[(size_t)cell.indices[1]],
                               positions[(size_t)cell.indices[2]]};
        const Vector3f r[3] = {rays[(size_t)cell.indices[0]], rays[(size_t)cell.indices[1]],
                               rays[(size_t)cell.indices[2]]};
        SetOuterCellCoefficients(cell, p, r);
        for (int k = 0; k < 3; ++k)
        {
            // Same pairing as for the faces. The hull is closed, so an edge belongs to two
            // triangles and the second one to arrive links both.
            const Edge edge = SortedEdge(cell.indices[(k + 1) % 3], cell.indices[(k + 2) % 3]);
            auto found = edges.find(edge);
            if (found == edges.end())
                edges.emplace(edge, std::make_pair(cellIndex, (int32_t)k));
            else
            {
                cell.neighbors[k] = found->second.first;
                cells[(size_t)found->second.first].neighbors[found->second.second] = cellIndex;
                edges.erase(found);
            }
        }
    }

    probes.m_Positions.assign(positions.begin(), positions.end());
    probes.m_HullRays.assign(rays.begin(), rays.end());
    probes.m_BakedCoefficients.assign(baked.begin(), baked.end());
    probes.m_Tetrahedra.assign(cells.begin(), cells.end());
    probes.m_ProbeSets.clear();
    return true;
}

bool IsLightProbeSourceField(const std::string& path)
{
    return path == "generate" || path == "probeColors";
}

bool ApplyLightProbeSources(LightProbes& probes, const ObjectDescription& description,
                            const std::string& sourcePath, DescriptionErrors& errors)
{
    const FieldAssignment* generate = nullptr;
    const FieldAssignment* colours = nullptr;
    // Should a field be given twice, the last one is used.
    for (const FieldAssignment& field : description.fields)
    {
        if (field.path == "generate")
            generate = &field;
        else if (field.path == "probeColors")
            colours = &field;
    }
    float corners[8][3];
    for (auto& corner : corners)
        corner[0] = corner[1] = corner[2] = 1.0f;
    if (colours != nullptr)
    {
        std::string text;
        char names[8][16];
        char extra = 0;
        // The closing %c would convert a ninth word's first character and make the count 9, so
        // exactly eight names pass. The width 15 keeps a name and its terminator within 16 bytes;
        // the colour parser then checks the length of 8.
        bool ok = ParseQuotedText(colours->value, text) &&
                  std::sscanf(text.c_str(), "%15s %15s %15s %15s %15s %15s %15s %15s %c", names[0], names[1],
                              names[2], names[3], names[4], names[5], names[6], names[7], &extra) == 8;
        for (int i = 0; ok && i < 8; ++i)
            ok = ParseProbeHexColor(names[i], corners[i]);
        if (!ok)
        {
            errors.push_back(
                FormatDescriptionError(sourcePath, colours->line,
                                       "probeColors is \"C0 C1 C2 C3 C4 C5 C6 C7\", eight RRGGBBAA colours"));
            return false;
        }
        if (generate == nullptr)
        {
            errors.push_back(FormatDescriptionError(sourcePath, colours->line, "probeColors needs generate"));
            return false;
        }
    }
    // A description with neither field is valid, and its probes are left untouched.
    if (generate == nullptr)
        return true;
    std::string text;
    int nx = 0, ny = 0, nz = 0;
    float spacing = 0.0f;
    char extra = 0;
    // A blank in a sscanf format also matches no blank at all, so "probegrid4 4 4 1" would get
    // through; the rfind test demands the keyword and a space at the very start. Range faults come
    // back from BuildLightProbeGrid and share the same message.
    if (!ParseQuotedText(generate->value, text) ||
        std::sscanf(text.c_str(), "probegrid %d %d %d %f %c", &nx, &ny, &nz, &spacing, &extra) != 4 ||
        text.rfind("probegrid ", 0) != 0 || !BuildLightProbeGrid(probes, nx, ny, nz, spacing, corners))
    {
        errors.push_back(
            FormatDescriptionError(sourcePath, generate->line,
                                   "generate \"probegrid NX NY NZ SPACING\" takes 2 to 16 probes per "
                                   "axis and a spacing above 0 and at most 10000"));
        return false;
    }
    return true;
}
