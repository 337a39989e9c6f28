#include "Assets/Generators/LightVolumeMeshes.h"

#include <cmath>
#include <map>
#include <utility>

namespace LightVolumeMeshes
{
namespace
{
struct Vec3
{
    double x, y, z;
};
Vec3 Sub(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Normalized(Vec3 a)
{
    const double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
Vec3 VertexAt(const VolumeMesh& mesh, uint32_t i)
{
    return {mesh.vertices[3 * i], mesh.vertices[3 * i + 1], mesh.vertices[3 * i + 2]};
}

// Unit-radius icosahedron.
void Icosahedron(std::vector<Vec3>& points, std::vector<uint32_t>& triangles)
{
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const Vec3 raw[12] = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                          {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    points.clear();
    for (const Vec3& p : raw)
        points.push_back(Normalized(p));
    const uint32_t faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                   {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                   {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                   {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    triangles.assign(&faces[0][0], &faces[0][0] + 60);
}

// Each triangle split into four, the new points pushed out to the unit sphere.
void Subdivide(std::vector<Vec3>& points, std::vector<uint32_t>& triangles)
{
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> middles;
    auto middle = [&](uint32_t a, uint32_t b)
    {
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        const auto found = middles.find(key);
        if (found != middles.end())
            return found->second;
        const Vec3 p = Normalized({(points[a].x + points[b].x) / 2, (points[a].y + points[b].y) / 2,
                                   (points[a].z + points[b].z) / 2});
        points.push_back(p);
        const uint32_t index = (uint32_t)points.size() - 1;
        middles[key] = index;
        return index;
    };
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
    {
        const uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        const uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
        const uint32_t split[12] = {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca};
        out.insert(out.end(), split, split + 12);
    }
    triangles = std::move(out);
}

// A sphere whose points lie on the unit sphere, scaled so that its nearest face plane lies at 1.
VolumeMesh SphereMesh(const char* name, int64_t localID, const std::vector<Vec3>& points,
                      const std::vector<uint32_t>& triangles)
{
    VolumeMesh mesh;
    mesh.name = name;
    mesh.localID = localID;
    for (const Vec3& p : points)
    {
        mesh.vertices.push_back((float)p.x);
        mesh.vertices.push_back((float)p.y);
        mesh.vertices.push_back((float)p.z);
    }
    // Each face turned to face away from the centre (the shape is convex around it).
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
    {
        const Vec3 a = points[triangles[i]], b = points[triangles[i + 1]], c = points[triangles[i + 2]];
        const bool outward = Dot(Cross(Sub(b, a), Sub(c, a)), a) > 0.0;
        mesh.triangles.push_back(triangles[i]);
        mesh.triangles.push_back(triangles[outward ? i + 1 : i + 2]);
        mesh.triangles.push_back(triangles[outward ? i + 2 : i + 1]);
    }
    // A little past the inscribed radius: float rounding of the vertices must not bring a plane
    // below 1.
    const double scale = 1.0 / SmallestFacePlaneDistance(mesh) * (1.0 + 1e-5);
    for (float& v : mesh.vertices)
        v = (float)(v * scale);
    return mesh;
}

VolumeMesh Pyramid()
{
    VolumeMesh mesh;
    mesh.name = "pyramid.fbx";
    mesh.localID = 10213;
    mesh.vertices = {0, 0, 0, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
    // Clockwise seen from outside: the four sides, then the base (seen from +z).
    mesh.triangles = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 1, 2, 3, 1, 3, 4};
    return mesh;
}

VolumeMesh Cube()
{
    VolumeMesh mesh;
    mesh.name = "Cube.fbx";
    mesh.localID = 10202;
    for (int i = 0; i < 8; ++i)
    {
        mesh.vertices.push_back((i & 1) ? 0.5f : -0.5f);
        mesh.vertices.push_back((i & 2) ? 0.5f : -0.5f);
        mesh.vertices.push_back((i & 4) ? 0.5f : -0.5f);
    }
    // Per face two triangles, clockwise seen from outside.
    mesh.triangles = {0, 2, 3, 0, 3, 1,  // -z
                      4, 5, 7, 4, 7, 6,  // +z
                      0, 4, 6, 0, 6, 2,  // -x
                      1, 3, 7, 1, 7, 5,  // +x
                      0, 1, 5, 0, 5, 4,  // -y
                      2, 6, 7, 2, 7, 3}; // +y
    return mesh;
}

// Distance from the origin to the face's plane, signed by the face's outward (clockwise) normal.
double FacePlaneDistance(const VolumeMesh& mesh, size_t face)
{
    const Vec3 a = VertexAt(mesh, mesh.triangles[3 * face]), b = VertexAt(mesh, mesh.triangles[3 * face + 1]),
               c = VertexAt(mesh, mesh.triangles[3 * face + 2]);
    // Clockwise from outside in the engine's left-handed axes: (b - a) x (c - a) points outwards.
    const Vec3 n = Normalized(Cross(Sub(b, a), Sub(c, a)));
    return Dot(n, a);
}

bool Check(const VolumeMesh& mesh, double minimumDistance, std::string& error)
{
    if (!IsClosed(mesh))
    {
        error = mesh.name + ": the mesh is not closed";
        return false;
    }
    const double d = SmallestFacePlaneDistance(mesh);
    if (!(d >= minimumDistance))
    {
        error = mesh.name + ": a face plane lies " + std::to_string(d) + " from the centre, below " +
                std::to_string(minimumDistance);
        return false;
    }
    return true;
}
} // namespace

double SmallestFacePlaneDistance(const VolumeMesh& mesh)
{
    double smallest = INFINITY;
    for (size_t f = 0; f < mesh.triangles.size() / 3; ++f)
        smallest = std::min(smallest, FacePlaneDistance(mesh, f));
    return smallest;
}

bool IsClosed(const VolumeMesh& mesh)
{
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    const size_t count = mesh.vertices.size() / 3;
    if (mesh.triangles.empty() || mesh.triangles.size() % 3 != 0)
        return false;
    for (size_t i = 0; i < mesh.triangles.size(); i += 3)
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t a = mesh.triangles[i + k], b = mesh.triangles[i + (k + 1) % 3];
            if (a >= count || b >= count)
                return false;
            ++edges[{a, b}];
        }
    for (const auto& [edge, uses] : edges)
    {
        const auto back = edges.find({edge.second, edge.first});
        if (uses != 1 || back == edges.end() || back->second != 1)
            return false;
    }
    return true;
}

bool Generate(std::vector<VolumeMesh>& out, std::string& error)
{
    out.clear();
    std::vector<Vec3> points;
    std::vector<uint32_t> triangles;
    Icosahedron(points, triangles);
    std::vector<VolumeMesh> meshes;
    meshes.push_back(SphereMesh("icosahedron.fbx", 10212, points, triangles));
    Subdivide(points, triangles);
    meshes.push_back(SphereMesh("icosphere.fbx", 10211, points, triangles));
    meshes.push_back(Pyramid());
    meshes.push_back(Cube());
    // The spheres must enclose the unit sphere; the pyramid and the cube only be closed and
    // outward-facing (their planes pass through the apex and lie 0.5 from the centre).
    const double minimum[4] = {1.0, 1.0, 0.0, 0.5};
    for (size_t i = 0; i < meshes.size(); ++i)
        if (!Check(meshes[i], minimum[i], error))
            return false;
    out = std::move(meshes);
    return true;
}
} // namespace LightVolumeMeshes
