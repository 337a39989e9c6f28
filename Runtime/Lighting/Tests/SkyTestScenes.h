#pragma once
// Test shaders and scenes of the sky, halo and flare picture runs: small unlit shaders written here
// (each pass a flat or computed colour), a camera at the origin, and the edits that put them into a
// copy of the game's assets.
#include <fstream>
#include <string>
#include <vector>

#include "Tests/Support/TestSceneRun.h"

namespace SkyTestScenes
{
// One pass of an unlit shader: render-state lines, and the fragment colour as a GLSL expression over
// `d` (the normalised object-space position: the sky direction) and the uniforms.
struct TestPass
{
    std::string state;
    std::string color;
    std::string uniforms;
};

inline std::string Program(const TestPass& pass, bool es3)
{
    const std::string in = es3 ? "in" : "attribute", out = es3 ? "out" : "varying";
    const std::string header = es3 ? "#version 300 es\n" : "";
    std::string text =
        std::string("      Bind \"vertex\" Vertex\n      Bind \"color\" Color\n") +
        "      Bind \"texcoord\" TexCoord0\n      \"" + (es3 ? "!!GLES3" : "!!GLES") + "\n#ifdef VERTEX\n" +
        header + in + " vec4 _glesVertex;\n" + in + " vec4 _glesColor;\n" + in +
        " vec4 _glesMultiTexCoord0;\nuniform highp mat4 glstate_matrix_mvp;\n" + out +
        " highp vec3 xlv_DIR;\nvoid main() {\n  gl_Position = glstate_matrix_mvp * _glesVertex;\n"
        "  xlv_DIR = _glesVertex.xyz;\n}\n#endif\n#ifdef FRAGMENT\n" +
        header + "precision highp float;\n" + pass.uniforms + "\n" + (es3 ? "in" : "varying") +
        " highp vec3 xlv_DIR;\n" + (es3 ? "out mediump vec4 _glesFragData;\n" : "") +
        "void main() {\n  highp vec3 d = normalize(xlv_DIR);\n  " + (es3 ? "_glesFragData" : "gl_FragColor") +
        " = " + pass.color + ";\n}\n#endif\n\"\n";
    return text;
}

// A shader of the given passes; `tags` are the subshader's tags.
inline std::string UnlitShader(const std::string& name, const std::string& tags,
                               const std::vector<TestPass>& passes, const std::string& properties = "")
{
    std::string text = "Shader \"" + name + "\" {\nProperties {\n" + properties +
                       "}\nSubShader {\n  Tags { " + tags + " }\n";
    for (const TestPass& pass : passes)
    {
        text += "  Pass {\n    " + pass.state + "\n    Program \"vp\" {\n     SubProgram \"gles \" {\n" +
                Program(pass, false) + "     }\n     SubProgram \"gles3 \" {\n" + Program(pass, true) +
                "     }\n    }\n    Program \"fp\" {\n     SubProgram \"gles \" {\n      \"!!GLES\"\n     }\n"
                "     SubProgram \"gles3 \" {\n      \"!!GLES3\"\n     }\n    }\n  }\n";
    }
    return text + "}\nFallback Off\n}\n";
}

inline const char* const kFaceColors[6] = {"vec4(1.0, 0.0, 0.0, 1.0)", "vec4(0.0, 1.0, 0.0, 1.0)",
                                           "vec4(0.0, 0.0, 1.0, 1.0)", "vec4(1.0, 1.0, 0.0, 1.0)",
                                           "vec4(1.0, 0.0, 1.0, 1.0)", "vec4(0.0, 1.0, 1.0, 1.0)"};
inline const int kFaceRGB[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                   {255, 255, 0}, {255, 0, 255}, {0, 255, 255}};

// Six unlit passes of flat colours: a six-faced sky.
inline std::string SixFlatSky(const std::string& extraState = "")
{
    std::vector<TestPass> passes;
    for (const char* color : kFaceColors)
        passes.push_back({"ZWrite Off Cull Off " + extraState, color, ""});
    return UnlitShader("Test/SixFlatSky", "\"Queue\"=\"Background\"", passes);
}

// One pass: grey from 0 at the bottom to 1 at the top.
inline std::string GradientSky()
{
    return UnlitShader("Test/GradientSky", "\"Queue\"=\"Background\"",
                       {{"ZWrite Off Cull Off", "vec4(vec3(0.5 + 0.5 * d.y), 1.0)", ""}});
}

// The main light's colour within about 18 degrees of its direction, black elsewhere.
inline std::string SunSky()
{
    return UnlitShader("Test/SunSky", "\"Queue\"=\"Background\"",
                       {{"ZWrite Off Cull Off",
                         "dot(d, normalize(_WorldSpaceLightPos0.xyz + vec3(0.0, 0.0, 1e-6))) > 0.95 ? "
                         "vec4(_LightColor0.rgb, 1.0) : vec4(0.0, 0.0, 0.0, 1.0)",
                         "uniform highp vec4 _WorldSpaceLightPos0;\nuniform highp vec4 _LightColor0;\n"}});
}

// Flat _Color quads: opaque, or blended by alpha in the transparent queue.
inline std::string OpaqueColorShader()
{
    return UnlitShader("Test/OpaqueColor", "\"Queue\"=\"Geometry\"",
                       {{"Cull Off", "_Color", "uniform lowp vec4 _Color;\n"}},
                       "  _Color (\"Color\", Color) = (1,1,1,1)\n");
}
inline std::string TransparentColorShader()
{
    return UnlitShader(
        "Test/TransparentColor", "\"Queue\"=\"Transparent\"",
        {{"Cull Off ZWrite Off Blend SrcAlpha OneMinusSrcAlpha", "_Color", "uniform lowp vec4 _Color;\n"}},
        "  _Color (\"Color\", Color) = (1,1,1,1)\n");
}

// Writes a shader file into the copied assets.
inline bool AddShader(const std::string& assets, const std::string& file, const std::string& text)
{
    std::ofstream out(assets + "/Shaders/" + file, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
}

// The render settings' sky material (its local ID in the main data).
inline bool SetSkyboxMaterial(const std::string& assets, int materialID)
{
    return TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "object RenderSettings 17\n",
                                       "object RenderSettings 17\nm_SkyboxMaterial = &" +
                                           std::to_string(materialID) + "\n");
}

inline std::string MaterialObject(int id, const std::string& shader, const std::string& lines = "")
{
    return "\nobject Material " + std::to_string(id) + "\nm_Name = \"Material" + std::to_string(id) +
           "\"\nshader = \"" + shader + "\"\n" + lines;
}

// A 90-degree camera at the origin (objects 60 to 62) with the rotation lines and camera fields.
inline std::string SkyCamera(const std::string& rotation, const std::string& fields = "m_ClearFlags = 1\n")
{
    return SceneText::Object(
        60, "Camera",
        {SceneText::Transform(61, rotation),
         SceneText::Camera(62, fields + "m_BackGroundColor.r = 0.5\nm_BackGroundColor.g = 0.5\n"
                                        "m_BackGroundColor.b = 0.5\nm_BackGroundColor.a = 1\n"
                                        "near clip plane = 0.3\nfar clip plane = 1000\n"
                                        "field of view = 90\nm_CullingMask.m_Bits = 0xFFFFFFFF\n")});
}

// Rotations of the camera: looking along +z, yaw +90 (+x), yaw -90 (-x), up (+y).
inline const char* const kLookForward = "";
inline const char* const kLookRight = "m_LocalRotation.y = 0.70710678\nm_LocalRotation.w = 0.70710678\n";
inline const char* const kLookLeft = "m_LocalRotation.y = -0.70710678\nm_LocalRotation.w = 0.70710678\n";
inline const char* const kLookUp = "m_LocalRotation.x = -0.70710678\nm_LocalRotation.w = 0.70710678\n";

// A black 90-degree camera at the origin looking along +z (objects 60 to 63), with a flare layer
// when asked.
inline std::string FlareCamera(bool flareLayer)
{
    std::vector<SceneText::Component> components = {
        SceneText::Transform(61),
        SceneText::Camera(62,
                          "m_ClearFlags = 2\nm_BackGroundColor.r = 0\nm_BackGroundColor.g = 0\n"
                          "m_BackGroundColor.b = 0\nm_BackGroundColor.a = 1\nnear clip plane = 0.3\n"
                          "far clip plane = 100\nfield of view = 90\nm_CullingMask.m_Bits = 0xFFFFFFFF\n")};
    if (flareLayer)
        components.push_back({124, "FlareLayer", 63, ""});
    return SceneText::Object(60, "Camera", components);
}

// A point light at (4, 0, 5) (objects 70 to 72) whose flare (81, over the glow texture 85) has three
// white elements of size 10 at 0, 0.5 and 1 along the flare line: at pixels 57.6, 44.8 and 32 of row
// 32 in a 64-pixel frame, each about 3 pixels in radius.
inline std::string FlareLight(const std::string& flareFields = "")
{
    std::string flare = "\nobject Texture2D 85\nm_Name = \"Glow\"\ngenerate = \"glow 32 32\"\n"
                        "\nobject Flare 81\nm_Name = \"Three\"\nm_FlareTexture = &85\nm_TextureLayout = 2\n"
                        "m_UseFog = false\n";
    const char* positions[3] = {"0", "0.5", "1"};
    for (int i = 0; i < 3; ++i)
    {
        const std::string e = "m_Elements[" + std::to_string(i) + "].";
        flare += e + "m_Position = " + positions[i] + "\n" + e + "m_Size = 10\n" + e +
                 "m_UseLightColor = false\n" + e + "m_Zoom = false\n";
    }
    return SceneText::Object(
               70, "Lamp",
               {SceneText::Transform(71, "m_LocalPosition.x = 4\nm_LocalPosition.z = 5\n"),
                {108, "Light", 72, "m_Type = 2\nm_Range = 1\nm_Intensity = 1\nm_Flare = &81\n"}}) +
           flare + flareFields;
}
} // namespace SkyTestScenes
