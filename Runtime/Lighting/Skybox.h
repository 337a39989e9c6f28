#pragma once
// The sky around a camera: six separately drawn cube faces for an unlit six-pass sky shader, else a
// generated sphere, denser towards the horizon, once per eligible pass. Both geometries sit in static
// vertex buffers made on first use and kept until ReleaseSkyboxBuffers (engine shutdown). The sky
// is drawn far at infinity, so nothing the camera drew is covered. Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Math/Matrix4x4.h"

class Camera;
class GfxDevice;
namespace Vexel
{
class Material;
}

struct SkyCubeVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SkyCubeVertex) == 24, "a sky cube vertex is 24 bytes");

struct SkyVertex
{
    float x, y, z;
    uint32_t color;
    float u, v, w;
};
static_assert(sizeof(SkyVertex) == 28, "a sky sphere vertex is 28 bytes");

// Six faces of two triangles, face i drawn with pass i: +z, -z, +x, -x, +y, -y.
extern const SkyCubeVertex kSkyCubeVertices[36];

// Draws the material around the camera; nothing for a null material. The device's matrices are
// restored on every path.
void DrawSkybox(Vexel::Material* material, Camera& camera);
// Vertices face x 6 to face x 6 + 5 of the cube with pass `face` of the active subshader.
void DrawSkyboxFace(Vexel::Material& material, int32_t face);
// The sphere once for each pass of light mode ALWAYS, VERTEX or FORWARDBASE.
void DrawSkySphere(Vexel::Material& material);
// The main-light position and colour the sky sees (the sun, or (0, 0, -1) and black), no vertex
// lights and a zero ambient.
void SetupSkyboxLighting(GfxDevice& device);
// Deletes both buffers when a device exists; the next draw builds them again.
void ReleaseSkyboxBuffers();

// Whether the material is drawn as six faces (exactly six passes, a shader without lit passes).
bool SkyboxDrawsSixFaces(Vexel::Material& material);
// The sphere's vertex list: the octahedron, three halvings and two horizon passes.
void GenerateSkySphere(std::vector<SkyVertex>& out);
// The sky's projection for a camera: far at infinity, near at 1/100 of the camera's.
void ComputeSkyboxMatrices(const Camera& camera, Matrix4x4f& world, Matrix4x4f& projection);
