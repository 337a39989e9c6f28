#pragma once
// The pieces the picture tests build their scenes from: the GLES programs of the unlit test shaders
// (one text per API level in the vertex block, the fragment block only the marker), a mesh renderer
// object as scene text, and a scene built by the test data builder, run headless by the test player
// and its last capture read back.
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace PictureScene
{
// The vertex-block subprograms of a textured unlit pass: _MainTex through _MainTex_ST.
inline const char* const kUnlitTextureGLES = R"(     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_FragColor = texture2D(_MainTex, xlv_TEXCOORD0);
}
#endif
"
     }
)";
inline const char* const kUnlitTextureGLES3 = R"(     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
in highp vec2 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = texture(_MainTex, xlv_TEXCOORD0);
}
#endif
"
     }
)";
// The vertex-block subprograms of a pass that draws the vertex colour alone.
inline const char* const kVertexColourGLES = R"(     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "color" Color
      Matrix 0 [glstate_matrix_mvp]
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesColor;
uniform highp mat4 glstate_matrix_mvp;
varying lowp vec4 xlv_COLOR;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
}
#endif
#ifdef FRAGMENT
precision mediump float;
varying lowp vec4 xlv_COLOR;
void main() {
  gl_FragColor = xlv_COLOR;
}
#endif
"
     }
)";
inline const char* const kVertexColourGLES3 = R"(     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "color" Color
      Matrix 0 [glstate_matrix_mvp]
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesColor;
uniform highp mat4 glstate_matrix_mvp;
out lowp vec4 xlv_COLOR;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
in lowp vec4 xlv_COLOR;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = xlv_COLOR;
}
#endif
"
     }
)";
// The fragment block's subprograms of both levels: the marker only.
inline const char* const kFragmentMarkers = R"(     SubProgram "gles " {
      "!!GLES"
     }
     SubProgram "gles3 " {
      "!!GLES3"
     }
)";

// A game object drawing `mesh` with `material` (references as the scene writes them, "&3@file" or
// "&105"): transform id + 1 with its fields, mesh filter id + 2, mesh renderer id + 3 with its fields
// after the material.
inline std::string MeshRendererObject(int id, const std::string& name, const std::string& mesh,
                                      const std::string& material, const std::string& transformFields = "",
                                      const std::string& rendererFields = "")
{
    return SceneText::Object(
        id, name,
        {SceneText::Transform(id + 1, transformFields),
         {33, "MeshFilter", id + 2, "m_Mesh = " + mesh + "\n"},
         {23, "MeshRenderer", id + 3, "m_Materials[0] = " + material + "\n" + rendererFields}});
}

struct Options
{
    TestSceneRun::Scene scene;
    int frames = 3;
    // The window's side; the capture must have it.
    int size = 64;
    // Also read the capture of the frame before the last.
    bool keepEarlierFrame = false;
    // Changes to the built data folder before the run; a failure is returned.
    std::function<std::string(const std::string& data)> editData;
    // For looking at the pictures: the environment variable naming a folder that keeps a copy of each
    // last capture, as <keepName><n>.png.
    std::string keepVariable;
    std::string keepName = "scene";
};

struct Result
{
    std::string failure;
    std::string output;
    Picture picture;
    Picture earlier;
};

// Builds the scene, plays it and reads the last capture (and the one before it when asked).
inline Result RunOnce(const Options& options)
{
    Result result;
    TempFolder temp;
    if (!TestSceneRun::Build(temp.Path(), options.scene, result.failure))
        return result;
    if (options.editData)
    {
        result.failure = options.editData(temp.Join("Data"));
        if (!result.failure.empty())
            return result;
    }
    const std::string captures = temp.Join("captures");
    const std::string side = std::to_string(options.size);
    std::vector<std::string> arguments = {
        "-frames", std::to_string(options.frames), "-window", side + "x" + side, "-capture", captures};
    if (options.keepEarlierFrame)
        arguments.insert(arguments.end(), {"-capture-every", "1"});
    const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), arguments);
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
    {
        result.failure = "the test player failed:\n" + result.output;
        return result;
    }
    const std::string last = TestSceneRun::CapturePath(captures, options.frames);
    if (const char* keep = options.keepVariable.empty() ? nullptr : std::getenv(options.keepVariable.c_str()))
    {
        static std::map<std::string, int> copies;
        const std::string copy =
            std::string(keep) + "/" + options.keepName + std::to_string(copies[options.keepName]++) + ".png";
        if (std::system(("cp " + TestSceneRun::Quoted(last) + " " + TestSceneRun::Quoted(copy)).c_str()) != 0)
            result.failure = "cannot keep the capture";
    }
    if (!ReadPNG(last, result.picture) || result.picture.width != options.size ||
        result.picture.height != options.size)
        result.failure = "no " + side + " x " + side + " capture";
    if (options.keepEarlierFrame && result.failure.empty() &&
        (!ReadPNG(TestSceneRun::CapturePath(captures, options.frames - 1), result.earlier) ||
         result.earlier.width != options.size))
        result.failure = "no capture of frame " + std::to_string(options.frames - 1);
    return result;
}

// Runs twice; the pictures must be the same.
inline Result RunTwice(const Options& options)
{
    Result first = RunOnce(options);
    if (!first.failure.empty())
        return first;
    const Result second = RunOnce(options);
    if (!second.failure.empty())
        return second;
    if (first.picture.rgb != second.picture.rgb)
        first.failure = "two runs of the same scene gave different pictures";
    return first;
}
} // namespace PictureScene
