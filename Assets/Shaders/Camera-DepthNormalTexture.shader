// Camera-DepthNormalTexture.shader: one of the engine's built-in shaders.
Shader "Hidden/Camera-DepthNormalTexture" {
SubShader {
  Tags { "RenderType"="Opaque" }
  Pass {
    ZWrite On ZTest LEqual
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 glstate_matrix_modelview0;
uniform highp mat4 glstate_matrix_invtrans_modelview0;
uniform highp vec4 _ProjectionParams;
varying highp vec4 xlv_DEPTHNORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_DEPTHNORMAL.xyz = mat3(glstate_matrix_invtrans_modelview0) * _glesNormal;
  // Linear depth from 0 at the camera to 1 at the far plane.
  xlv_DEPTHNORMAL.w = -(glstate_matrix_modelview0 * _glesVertex).z * _ProjectionParams.w;
}
#endif
#ifdef FRAGMENT
precision highp float;
varying highp vec4 xlv_DEPTHNORMAL;
void main() {
  // View normal in xy (a face turned to the camera gives 0.5, 0.5); depth in zw, 8 bits each.
  highp vec3 n = normalize(xlv_DEPTHNORMAL.xyz);
  highp vec2 enc = fract(vec2(1.0, 255.0) * clamp(xlv_DEPTHNORMAL.w, 0.0, 1.0));
  enc.x -= enc.y / 255.0;
  if (xlv_DEPTHNORMAL.w >= 1.0) enc = vec2(1.0, 1.0);
  gl_FragColor = vec4(n.xy * 0.5 + 0.5, enc);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec3 _glesNormal;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 glstate_matrix_modelview0;
uniform highp mat4 glstate_matrix_invtrans_modelview0;
uniform highp vec4 _ProjectionParams;
out highp vec4 xlv_DEPTHNORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_DEPTHNORMAL.xyz = mat3(glstate_matrix_invtrans_modelview0) * _glesNormal;
  // Linear depth from 0 at the camera to 1 at the far plane.
  xlv_DEPTHNORMAL.w = -(glstate_matrix_modelview0 * _glesVertex).z * _ProjectionParams.w;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
in highp vec4 xlv_DEPTHNORMAL;
out mediump vec4 _glesFragData;
void main() {
  // View normal in xy (a face turned to the camera gives 0.5, 0.5); depth in zw, 8 bits each.
  highp vec3 n = normalize(xlv_DEPTHNORMAL.xyz);
  highp vec2 enc = fract(vec2(1.0, 255.0) * clamp(xlv_DEPTHNORMAL.w, 0.0, 1.0));
  enc.x -= enc.y / 255.0;
  if (xlv_DEPTHNORMAL.w >= 1.0) enc = vec2(1.0, 1.0);
  _glesFragData = vec4(n.xy * 0.5 + 0.5, enc);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [glstate_matrix_modelview0]
      Matrix 128 [glstate_matrix_invtrans_modelview0]
      Vector 192 [_ProjectionParams]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 glstate_matrix_modelview0;
    float4x4 glstate_matrix_invtrans_modelview0;
    float4 _ProjectionParams;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
};
struct Output
{
    float4 position [[position]];
    float4 depthnormal;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float3x3 normalMatrix = float3x3(globals.glstate_matrix_invtrans_modelview0[0].xyz, globals.glstate_matrix_invtrans_modelview0[1].xyz, globals.glstate_matrix_invtrans_modelview0[2].xyz);
    // Linear depth from 0 at the camera to 1 at the far plane.
    float depth = -(globals.glstate_matrix_modelview0 * input.vertex).z * globals._ProjectionParams.w;
    Output out = { globals.glstate_matrix_mvp * input.vertex, float4(normalMatrix * input.normal, depth) };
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
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct Input
{
    float4 position [[position]];
    float4 depthnormal;
};
struct Output
{
    float4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]])
{
    // View normal in xy (a face turned to the camera gives 0.5, 0.5); depth in zw, 8 bits each.
    float3 n = normalize(input.depthnormal.xyz);
    float2 enc = fract(float2(1.0, 255.0) * clamp(input.depthnormal.w, 0.0, 1.0));
    enc.x -= enc.y / 255.0;
    if (input.depthnormal.w >= 1.0)
        enc = float2(1.0, 1.0);
    Output out = { float4(n.xy * 0.5 + 0.5, enc) };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
