#pragma once
// The closed meshes the deferred paths draw lights and reflection probes with, made by our own code:
// a coarse sphere (icosahedron, 20 faces) and a fine sphere (the icosahedron subdivided once, 80
// faces), both scaled so that every face plane lies at least 1 from the centre and the unit sphere
// fits inside; a spot pyramid with its apex at the origin and its base at z = 1 over -1..1 in x and
// y; a unit cube centred at the origin. Front faces wind clockwise seen from outside.
#include <cstdint>
#include <string>
#include <vector>

namespace LightVolumeMeshes
{
struct VolumeMesh
{
    // The built-in resource name and local ID the resource table gives it.
    std::string name;
    int64_t localID = 0;
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
};

// The four meshes. False, with the reason, when a mesh fails its own check (a face plane nearer
// than 1 to the centre, an open edge, an inward face); `out` is then left empty.
bool Generate(std::vector<VolumeMesh>& out, std::string& error);

// The smallest distance from the origin to the plane of any face; negative when a face turns
// towards the origin.
double SmallestFacePlaneDistance(const VolumeMesh& mesh);
// Every edge is shared by exactly two faces that run it in opposite directions.
bool IsClosed(const VolumeMesh& mesh);
} // namespace LightVolumeMeshes
