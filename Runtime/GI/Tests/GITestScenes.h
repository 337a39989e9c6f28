#pragma once
// The realtime-GI test scenes as the data builder reads them, shared by the picture runs through the
// test player and the in-process runs through the scene loader: a white floor beside a wall, lit by
// a spot light on the wall, in one GI system; light probes around them.
#include <string>

#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Tests/Support/TestSceneRun.h"

namespace GITestScenes
{
// Black flat ambient: only the realtime GI lights what no light reaches directly.
inline bool BlackAmbient(const std::string& assets)
{
    const std::string main = assets + "/Data/mainData.txt";
    return TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.r = 0.2", "m_AmbientSkyColor.r = 0") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.g = 0.2", "m_AmbientSkyColor.g = 0") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.b = 0.25", "m_AmbientSkyColor.b = 0");
}

// A unit plane (facing -z before its rotation) with uv2 equal to its uv, drawn with the lightmapped
// diffuse shader; ids id to id + 6, its renderer id + 3.
inline std::string Panel(int id, const std::string& name, const std::string& transform,
                         const std::string& material)
{
    std::string text = TestSceneRun::QuadObject(
        id, name, transform, "shader = \"Legacy Shaders/Lightmapped/Diffuse\"\n" + material);
    const std::string mesh = "generate = \"plane 1\"\n";
    const size_t at = text.find(mesh);
    text.insert(at + mesh.size(), "uv2 = 0 0, 1 0, 0 1, 1 1\n");
    return text;
}

// The floor faces +y at y = -0.5 over x -1..1, z -0.5..1.5; the wall faces +x at x = -1.
inline std::string Floor(int id = 100)
{
    return Panel(id, "Floor",
                 "m_LocalPosition.y = -0.5\nm_LocalPosition.z = 0.5\nm_LocalRotation.x = 0.70710678\n"
                 "m_LocalRotation.w = 0.70710678\nm_LocalScale.x = 2\nm_LocalScale.y = 2\n",
                 "property _Color = (1, 1, 1, 1)\n");
}
inline std::string Wall(const std::string& color, int id = 110)
{
    return Panel(id, "Wall",
                 "m_LocalPosition.x = -1\nm_LocalPosition.y = 0.5\nm_LocalPosition.z = 0.5\n"
                 "m_LocalRotation.y = -0.70710678\nm_LocalRotation.w = 0.70710678\nm_LocalScale.x = 2\n"
                 "m_LocalScale.y = 2\n",
                 "property _Color = " + color + "\n");
}

// A spot light on the wall: at (0, 0.5, 0.5) towards -x, its 40 degree cone missing the floor.
inline std::string SpotOnTheWall()
{
    return LightTestScenes::LightObject(70,
                                        "m_LocalPosition.y = 0.5\nm_LocalPosition.z = 0.5\n"
                                        "m_LocalRotation.y = -0.70710678\nm_LocalRotation.w = 0.70710678\n",
                                        "m_Type = 0\nm_Range = 3\nm_SpotAngle = 40\nm_Intensity = 2\n");
}

// Lightmap settings `id` with one system "Room" of 16 texels over the renderers in an atlas of 32.
inline std::string Settings(const std::string& renderers, const std::string& lines = "", int id = 90)
{
    return "\nobject LightmapSettings " + std::to_string(id) + "\ngiAtlasSize = 32\ngiSystem = \"Room 16 " +
           renderers + "\"\n" + lines;
}

// Black baked probes `id` on a 4 x 4 x 4 grid 0.6 apart around the origin: only their realtime part
// lights. The layer nearest the wall stands 0.1 in front of it (a layer in the wall's own plane would
// see none of the wall).
inline std::string BlackProbes(int id = 91)
{
    return "\nobject LightProbes " + std::to_string(id) +
           "\nm_Name = \"Grid\"\ngenerate = \"probegrid 4 4 4 0.6\"\n"
           "probeColors = \"000000ff 000000ff 000000ff 000000ff 000000ff 000000ff 000000ff 000000ff\"\n";
}
} // namespace GITestScenes
