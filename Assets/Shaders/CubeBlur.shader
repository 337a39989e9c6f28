// CubeBlur.shader: one of the engine's built-in shaders. A fixed normalised kernel of _Radius taps
// on each side, _Texel x _Scale apart, over one mip of a cube map, drawn face by face by the
// cube-map filters.
Shader "Hidden/CubeBlur" {
Properties {
  _MainTex ("Cube", Cube) = "" {}
  _Texel ("Texel", Float) = 0.01
  _Scale ("Scale", Float) = 1
  _Radius ("Radius", Float) = 3
  _Level ("Level", Float) = 0
}
SubShader {
  Pass {
    ZTest Always Cull Off ZWrite Off
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] CUBE 0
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
uniform lowp samplerCube _MainTex;
uniform highp vec4 _MainTex_TexelSize;
uniform highp float _Texel;
uniform highp float _Scale;
uniform highp float _Radius;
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
  highp vec3 d = normalize(xlv_TEXCOORD0);
  // Two directions across the face: the taps step along them.
  highp vec3 up = abs(d.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
  highp vec3 t1 = normalize(cross(up, d));
  highp vec3 t2 = cross(d, t1);
  highp float stepSize = _Texel * _Scale;
  highp vec4 sum = vec4(0.0);
  highp float total = 0.0;
  for (int i = -3; i <= 3; ++i) {
    for (int j = -3; j <= 3; ++j) {
      if (abs(float(i)) > _Radius || abs(float(j)) > _Radius) continue;
      // A fixed binomial-like falloff, normalised by the sum of the weights used.
      highp float w = (4.0 - abs(float(i))) * (4.0 - abs(float(j)));
      highp vec3 tap = normalize(d + (float(i) * t1 + float(j) * t2) * stepSize);
      sum += w * textureCube(_MainTex, tap, LevelBias(tap, _MainTex_TexelSize.z));
      total += w;
    }
  }
  gl_FragColor = sum / total;
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] CUBE 0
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
uniform lowp samplerCube _MainTex;
uniform highp float _Texel;
uniform highp float _Scale;
uniform highp float _Radius;
uniform highp float _Level;
in highp vec3 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  highp vec3 d = normalize(xlv_TEXCOORD0);
  // Two directions across the face: the taps step along them.
  highp vec3 up = abs(d.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
  highp vec3 t1 = normalize(cross(up, d));
  highp vec3 t2 = cross(d, t1);
  highp float stepSize = _Texel * _Scale;
  highp vec4 sum = vec4(0.0);
  highp float total = 0.0;
  for (int i = -3; i <= 3; ++i) {
    for (int j = -3; j <= 3; ++j) {
      if (abs(float(i)) > _Radius || abs(float(j)) > _Radius) continue;
      // A fixed binomial-like falloff, normalised by the sum of the weights used.
      highp float w = (4.0 - abs(float(i))) * (4.0 - abs(float(j)));
      sum += w * textureLod(_MainTex, normalize(d + (float(i) * t1 + float(j) * t2) * stepSize), _Level);
      total += w;
    }
  }
  _glesFragData = sum / total;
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
      Vector 0 [_Texel] 1
      Vector 4 [_Scale] 1
      Vector 8 [_Radius] 1
      Vector 12 [_Level] 1
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] CUBE 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float _Texel;
    float _Scale;
    float _Radius;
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
                            texturecube<float> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float3 d = normalize(input.texcoord);
    // Two directions across the face: the taps step along them.
    float3 up = float3(1.0, 0.0, 0.0);
    if (abs(d.y) < 0.999)
    {
        up = float3(0.0, 1.0, 0.0);
    }
    float3 t1 = normalize(cross(up, d));
    float3 t2 = cross(d, t1);
    float stepSize = globals._Texel * globals._Scale;
    float4 sum = float4(0.0);
    float total = 0.0;
    for (int i = -3; i <= 3; ++i)
    {
        for (int j = -3; j <= 3; ++j)
        {
            if (abs(float(i)) > globals._Radius || abs(float(j)) > globals._Radius)
            {
                continue;
            }
            // A fixed binomial-like falloff, normalised by the sum of the weights used.
            float w = (4.0 - abs(float(i))) * (4.0 - abs(float(j)));
            sum += w * _MainTex.sample(_MainTexSampler, normalize(d + (float(i) * t1 + float(j) * t2) * stepSize),
                                       level(globals._Level));
            total += w;
        }
    }
    Output out = { sum / total };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
