#pragma once
// The lit test scenes as the data builder reads them, shared by the picture runs through the test
// player and the in-process runs on the same built folders.
#include <string>
#include <vector>

#include "Tests/Support/Picture.h"
#include "Tests/Support/TestSceneRun.h"

namespace LightTestScenes
{
// The grey flat ambient light of every lit scene, and the quality level's pixel light count.
inline bool EditAssets(const std::string& assets, int pixelLightCount)
{
    const std::string main = assets + "/Data/mainData.txt";
    return TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.b = 0.25", "m_AmbientSkyColor.b = 0.2") &&
           TestSceneRun::ReplaceInFile(main, "m_QualitySettings[0].pixelLightCount = 1",
                                       "m_QualitySettings[0].pixelLightCount = " +
                                           std::to_string(pixelLightCount));
}

// The camera on game object 60 with `extra` after its fields; `more` components follow it.
inline std::string Camera(const std::string& extra = "", const std::vector<SceneText::Component>& more = {})
{
    std::vector<SceneText::Component> parts = {
        SceneText::Transform(61, "m_LocalPosition.z = -2\n"),
        SceneText::Camera(62, std::string(SceneText::kBlackClear) +
                                  "near clip plane = 0.1\nfar clip plane = 100\nfield of view = "
                                  "90\nm_CullingMask.m_Bits = 0xFFFFFFFF\n" +
                                  extra)};
    parts.insert(parts.end(), more.begin(), more.end());
    return SceneText::Object(60, "Camera", parts);
}

// A 3 x 3 quad (a generated plane facing the camera, with second coordinates) with static lightmap
// index 0, drawn with the lightmapped diffuse shader in the colour given, and the camera.
inline std::string LightmappedQuad(const std::string& color)
{
    std::string quad = TestSceneRun::QuadObject(
        130, "Baked", "m_LocalScale.x = 3\nm_LocalScale.y = 3\n",
        "shader = \"Legacy Shaders/Lightmapped/Diffuse\"\nproperty _Color = " + color + "\n");
    const std::string mesh = "generate = \"plane 1\"\n";
    quad.insert(quad.find(mesh) + mesh.size(), "uv2 = 0 0  1 0  0 1  1 1\n");
    const std::string renderer = "\nobject MeshRenderer 133\nm_GameObject = &130\n";
    quad.insert(quad.find(renderer) + renderer.size(), "m_LightmapIndex = 0\n");
    return quad + Camera();
}

// A mesh object: game object 50, its transform, filter, renderer, the mesh and its material.
inline std::string MeshObject(const std::string& generate, const std::string& shader,
                              const std::string& transform, int layer = 0)
{
    return R"(
object GameObject 50
m_Name = "Lit"
m_IsActive = true
m_Layer = )" +
           std::to_string(layer) +
           R"(
m_Component[0].first = 4
m_Component[0].second = &51
m_Component[1].first = 33
m_Component[1].second = &52
m_Component[2].first = 23
m_Component[2].second = &53

object Transform 51
m_GameObject = &50
)" + transform +
           R"(
object MeshFilter 52
m_GameObject = &50
m_Mesh = &55

object MeshRenderer 53
m_GameObject = &50
m_Materials[0] = &56

object Mesh 55
m_Name = "Shape"
generate = ")" +
           generate + R"("

object Material 56
m_Name = "Lit"
shader = ")" +
           shader + R"("
property _Color = (1, 1, 1, 1)
)";
}

// A light on game object id, its transform with the given lines, its fields.
inline std::string LightObject(int id, const std::string& transform, const std::string& fields)
{
    const std::string go = std::to_string(id), tr = std::to_string(id + 1), light = std::to_string(id + 2);
    return "\nobject GameObject " + go + "\nm_Name = \"Light" + go +
           "\"\nm_IsActive = true\nm_Component[0].first = 4\nm_Component[0].second = &" + tr +
           "\nm_Component[1].first = 108\nm_Component[1].second = &" + light + "\n\nobject Transform " + tr +
           "\nm_GameObject = &" + go + "\n" + transform + "\nobject Light " + light + "\nm_GameObject = &" +
           go + "\n" + fields;
}

// Travelling towards +x: the light comes from the left of the picture.
inline const char* const kFromTheLeft = "m_LocalRotation.y = 0.70710678\nm_LocalRotation.w = 0.70710678\n";
inline const char* const kSphereTransform = "m_LocalScale.x = 2\nm_LocalScale.y = 2\nm_LocalScale.z = 2\n";
inline const char* const kPlaneTransform = "m_LocalScale.x = 4\nm_LocalScale.y = 4\n";

inline std::string TwoPointLights()
{
    return LightObject(70, "m_LocalPosition.x = -1\nm_LocalPosition.z = -0.5\n",
                       "m_Type = 2\nm_Range = 1.5\nm_Intensity = 2\nm_Color.g = 0\nm_Color.b = 0\n") +
           LightObject(80, "m_LocalPosition.x = 1\nm_LocalPosition.z = -0.5\n",
                       "m_Type = 2\nm_Range = 1.5\nm_Intensity = 2\nm_Color.r = 0\nm_Color.g = 0\n");
}

// The plane under a red point light on its left and a blue one on its right.
inline std::string TwoPointLightPlane()
{
    return MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() + TwoPointLights();
}
} // namespace LightTestScenes
