#pragma once
// The reflection-probe test scenes as the data builder reads them: a realtime probe among four
// coloured walls with a reflective sphere at its centre, and a baked probe with its own faces.
#include <string>

#include "Tests/Support/TestSceneRun.h"

namespace ProbeTestScenes
{
// Realtime probes on at the first quality level, and a white flat ambient, so that the diffuse walls
// show their colours as they are.
inline bool RealtimeProbeAssets(const std::string& assets)
{
    const std::string main = assets + "/Data/mainData.txt";
    return TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.r = 0.2", "m_AmbientSkyColor.r = 1") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.g = 0.2", "m_AmbientSkyColor.g = 1") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.b = 0.25", "m_AmbientSkyColor.b = 1") &&
           TestSceneRun::ReplaceInFile(main, "m_QualitySettings[0].pixelLightCount = 1",
                                       "m_QualitySettings[0].pixelLightCount = 1\n"
                                       "m_QualitySettings[0].realtimeReflectionProbes = true");
}

// A 4 x 4 diffuse wall two units from the origin, turned to face it.
inline std::string Wall(int id, const std::string& name, const std::string& placement,
                        const std::string& color)
{
    return TestSceneRun::QuadObject(id, name, placement + "m_LocalScale.x = 4\nm_LocalScale.y = 4\n",
                                    "shader = \"Legacy Shaders/Diffuse\"\nproperty _Color = " + color + "\n");
}

inline std::string Walls()
{
    const std::string half = "0.70710678";
    return Wall(200, "Red",
                "m_LocalPosition.x = -2\nm_LocalRotation.y = -" + half + "\nm_LocalRotation.w = " + half +
                    "\n",
                "(1, 0, 0, 1)") +
           Wall(210, "Green",
                "m_LocalPosition.x = 2\nm_LocalRotation.y = " + half + "\nm_LocalRotation.w = " + half + "\n",
                "(0, 1, 0, 1)") +
           Wall(220, "Blue",
                "m_LocalPosition.y = 2\nm_LocalRotation.x = -" + half + "\nm_LocalRotation.w = " + half +
                    "\n",
                "(0, 0, 1, 1)") +
           Wall(230, "Yellow",
                "m_LocalPosition.y = -2\nm_LocalRotation.x = " + half + "\nm_LocalRotation.w = " + half +
                    "\n",
                "(1, 1, 0, 1)");
}

// The reflective sphere of radius 0.8 at the origin, the realtime probe there (8 texels a face,
// clearing to grey, every frame, the time slicing given) and a narrow camera ten units before it, so
// that the sphere's normals turn towards the walls well inside its outline, over a dark blue.
inline std::string RealtimeProbeScene(int timeSlicing)
{
    return R"(
object GameObject 100
m_Name = "Shiny"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &101
m_Component[1].first = 33
m_Component[1].second = &102
m_Component[2].first = 23
m_Component[2].second = &103

object Transform 101
m_GameObject = &100
m_LocalScale.x = 1.6
m_LocalScale.y = 1.6
m_LocalScale.z = 1.6

object MeshFilter 102
m_GameObject = &100
m_Mesh = &105

object MeshRenderer 103
m_GameObject = &100
m_Materials[0] = &106
m_UseLightProbes = false

object Mesh 105
m_Name = "Shiny"
generate = "sphere 32 16"

object Material 106
m_Name = "Shiny"
shader = "Legacy Shaders/Reflective/Probe"
property _Color = (1, 1, 1, 1)

object GameObject 150
m_Name = "Probe"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &151
m_Component[1].first = 215
m_Component[1].second = &152

object Transform 151
m_GameObject = &150

object ReflectionProbe 152
m_GameObject = &150
m_Enabled = 1
m_Mode = 1
m_RefreshMode = 1
m_TimeSlicing = )" +
           std::to_string(timeSlicing) +
           R"(
m_Resolution = 8
m_HDR = false
m_BoxSize.x = 6
m_BoxSize.y = 6
m_BoxSize.z = 6
m_ClearFlags = 2
m_BackgroundColor.r = 0.5
m_BackgroundColor.g = 0.5
m_BackgroundColor.b = 0.5
m_BackgroundColor.a = 1
m_CullingMask = 0xFFFFFFFF
m_NearClip = 0.3
m_FarClip = 100

)" +
           SceneText::Object(
               60, "Camera",
               {SceneText::Transform(61, "m_LocalPosition.z = -10\n"),
                SceneText::Camera(62, "m_ClearFlags = 2\nm_BackGroundColor.r = 0\nm_BackGroundColor.g = 0\n"
                                      "m_BackGroundColor.b = 0.5\nm_BackGroundColor.a = 1\n"
                                      "near clip plane = 0.1\nfar clip plane = 100\n"
                                      "field of view = 20\nm_CullingMask.m_Bits = 0xFFFFFFFF\n")}) +
           Walls();
}

// A baked probe at the origin (game object 150) with a 1.6 box and six faces of their own colours
// (cube map 160), and a grey cube map 161 for the default reflection.
inline std::string BakedProbe()
{
    return "\nobject GameObject 150\nm_Name = \"Probe\"\nm_IsActive = true\n"
           "m_Component[0].first = 4\nm_Component[0].second = &151\n"
           "m_Component[1].first = 215\nm_Component[1].second = &152\n"
           "\nobject Transform 151\nm_GameObject = &150\n"
           "\nobject ReflectionProbe 152\nm_GameObject = &150\nm_Enabled = 1\n"
           "m_BoxSize.x = 1.6\nm_BoxSize.y = 1.6\nm_BoxSize.z = 1.6\nm_BakedTexture = &160\n"
           "\nobject Cubemap 160\nm_Name = \"Faces\"\n"
           "generate = \"cubefaces 4 ff0000ff 00ff00ff 0000ffff ffff00ff ff00ffff 00ffffff\"\n"
           "\nobject Cubemap 161\nm_Name = \"Grey\"\n"
           "generate = \"cubefaces 4 808080ff 808080ff 808080ff 808080ff 808080ff 808080ff\"\n";
}

// The grey cube map 161 as the render settings' custom reflection; after LightTestScenes::EditAssets,
// whose ambient line it extends.
inline bool GreyDefaultReflection(const std::string& assets)
{
    return TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "m_AmbientSkyColor.b = 0.2\n",
                                       "m_AmbientSkyColor.b = 0.2\nm_DefaultReflectionMode = 1\n"
                                       "m_CustomReflection = &161\n");
}
} // namespace ProbeTestScenes
