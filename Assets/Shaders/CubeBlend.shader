// CubeBlend.shader: one of the engine's built-in shaders. One mip of two cube maps mixed by _value,
// drawn face by face by the cube-map filters.
Shader "Hidden/CubeBlend" {
Properties {
  _TexA ("A", Cube) = "" {}
  _TexB ("B", Cube) = "" {}
  _value ("Blend", Float) = 0.5
  _Level ("Level", Float) = 0
}
SubShader {
  Pass {
    ZTest Always Cull Off ZWrite Off
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      SetTexture 0 [_TexA] CUBE 0
      SetTexture 1 [_TexB] CUBE 1
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
varying highp vec3 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xyz;
}
#endif
#ifdef FRAGMENT
#extension GL_OES_standard_derivatives : enable
precision highp float;
uniform lowp samplerCube _TexA;
uniform lowp samplerCube _TexB;
uniform highp vec4 _TexA_TexelSize;
uniform highp vec4 _TexB_TexelSize;
uniform highp float _value;
uniform highp float _Level;
varying highp vec3 xlv_TEXCOORD0;
// OpenGL ES 2 has no explicit level in a fragment shader: a cube map is read at the level that the
// derivatives of its face coordinates give. The bias moves that level to _Level: those derivatives
// are taken here the same way, from the direction's own derivatives projected onto the face each
// pixel reads (so taps on a neighbouring face get that face's level). A direction on an edge goes to
// z before x before y, as Mesa's sampler picks the face (the rule for ties is the driver's). Without
// derivatives the implicit level stays.
highp float FaceTexelStep(highp vec3 r, highp vec3 dr) {
  highp vec3 a = abs(r);
  highp float ma, dma;
  highp vec2 sc, dsc;
  if (a.z >= max(a.x, a.y)) {
    ma = r.z; dma = dr.z; sc = r.xy; dsc = dr.xy;
  } else if (a.x > a.y) {
    ma = r.x; dma = dr.x; sc = r.zy; dsc = dr.zy;
  } else {
    ma = r.y; dma = dr.y; sc = r.xz; dsc = dr.xz;
  }
  // d(sc / ma) = (dsc * ma - sc * dma) / ma^2, half of it per unit of the 0-to-1 face coordinate.
  return 0.5 * length((dsc * ma - sc * dma) / (ma * ma));
}
highp float LevelBias(highp vec3 r, highp float sourceSize) {
#ifdef GL_OES_standard_derivatives
  highp float perPixel = max(FaceTexelStep(r, dFdx(r)), FaceTexelStep(r, dFdy(r)));
  return _Level - log2(max(perPixel * sourceSize, 1.0e-6));
#else
  return 0.0;
#endif
}
void main() {
  gl_FragColor = mix(textureCube(_TexA, xlv_TEXCOORD0, LevelBias(xlv_TEXCOORD0, _TexA_TexelSize.z)),
                     textureCube(_TexB, xlv_TEXCOORD0, LevelBias(xlv_TEXCOORD0, _TexB_TexelSize.z)), _value);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      SetTexture 0 [_TexA] CUBE 0
      SetTexture 1 [_TexB] CUBE 1
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
out highp vec3 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform lowp samplerCube _TexA;
uniform lowp samplerCube _TexB;
uniform highp float _value;
uniform highp float _Level;
in highp vec3 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = mix(textureLod(_TexA, xlv_TEXCOORD0, _Level), textureLod(_TexB, xlv_TEXCOORD0, _Level), _value);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float3 texcoord;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.texcoord.xyz };
    return out;
}
"
     }
    }
    Program "fp" {
     SubProgram "gles " {
      "!!GLES"
     }
     SubProgram "gles3 " {
      "!!GLES3"
     }
     SubProgram "metal " {
      ConstBuffer "FGlobals" 16
      Vector 0 [_value] 1
      Vector 4 [_Level] 1
      BindCB "FGlobals" 0
      SetTexture 0 [_TexA] CUBE 0
      SetTexture 1 [_TexB] CUBE 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float _value;
    float _Level;
};
struct Input
{
    float4 position [[position]];
    float3 texcoord;
};
struct Output
{
    float4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texturecube<float> _TexA [[texture(0)]], sampler _TexASampler [[sampler(0)]],
                            texturecube<float> _TexB [[texture(1)]], sampler _TexBSampler [[sampler(1)]])
{
    float4 a = _TexA.sample(_TexASampler, input.texcoord, level(globals._Level));
    float4 b = _TexB.sample(_TexBSampler, input.texcoord, level(globals._Level));
    Output out = { mix(a, b, globals._value) };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
