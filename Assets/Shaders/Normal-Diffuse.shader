// Normal-Diffuse.shader: a diffuse surface lit per pixel by the main directional light and the
// additional per-pixel lights, with four vertex lights and SH in the base pass; per-vertex lit on
// the per-vertex path. The forward passes have variants that receive shadows (a map, a screen-space
// mask or a distance cube) and the caster pass one that writes the distance to a point light. The
// light pre-pass base pass writes the world normal; its final pass lights the surface with the
// light buffer and the SH, as the forward base pass does. The deferred pass fills the G-buffer:
// albedo, no specular colour, the world normal and the ambient light.
Shader "Legacy Shaders/Diffuse" {
Properties {
  _Color ("Main Color", Color) = (1,1,1,1)
  _MainTex ("Base (RGB)", 2D) = "white" {}
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry" }
  Pass {
    Name "FORWARD"
    Tags { "LightMode"="ForwardBase" }
    Program "vp" {
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
  light += _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define DIRECTIONAL 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  gl_FragColor = vec4(albedo.rgb * xlv_LIGHT, albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
  light += _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  _glesFragData = vec4(albedo.rgb * xlv_LIGHT, albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 352
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      Vector 208 [vexel_SHAr]
      Vector 224 [vexel_SHAg]
      Vector 240 [vexel_SHAb]
      Vector 256 [vexel_SHBr]
      Vector 272 [vexel_SHBg]
      Vector 288 [vexel_SHBb]
      Vector 304 [vexel_SHC]
      Vector 320 [_WorldSpaceLightPos0]
      Vector 336 [_LightColor0]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
    float4 vexel_SHAr;
    float4 vexel_SHAg;
    float4 vexel_SHAb;
    float4 vexel_SHBr;
    float4 vexel_SHBg;
    float4 vexel_SHBb;
    float4 vexel_SHC;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float3 worldPos = (globals._Object2World * input.vertex).xyz;
    float3 n = normalize((float4(input.normal, 0.0) * globals._World2Object).xyz);
    float4 n1 = float4(n, 1.0);
    float3 light = float3(dot(globals.vexel_SHAr, n1), dot(globals.vexel_SHAg, n1), dot(globals.vexel_SHAb, n1));
    float4 b = n.xyzz * n.yzzx;
    light += float3(dot(globals.vexel_SHBr, b), dot(globals.vexel_SHBg, b), dot(globals.vexel_SHBb, b));
    light += globals.vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
    light = max(light, float3(0.0));
    light += globals._LightColor0.rgb * max(0.0, dot(n, globals._WorldSpaceLightPos0.xyz));
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw, light };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
  light += _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  gl_FragColor = vec4(albedo.rgb * xlv_LIGHT, albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
  light += _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  _glesFragData = vec4(albedo.rgb * xlv_LIGHT, albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 480
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      Vector 208 [vexel_SHAr]
      Vector 224 [vexel_SHAg]
      Vector 240 [vexel_SHAb]
      Vector 256 [vexel_SHBr]
      Vector 272 [vexel_SHBg]
      Vector 288 [vexel_SHBb]
      Vector 304 [vexel_SHC]
      Vector 320 [_WorldSpaceLightPos0]
      Vector 336 [_LightColor0]
      Vector 352 [vexel_4LightPosX0]
      Vector 368 [vexel_4LightPosY0]
      Vector 384 [vexel_4LightPosZ0]
      Vector 400 [vexel_4LightAtten0]
      Vector 416 [vexel_LightColor0]
      Vector 432 [vexel_LightColor1]
      Vector 448 [vexel_LightColor2]
      Vector 464 [vexel_LightColor3]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
    float4 vexel_SHAr;
    float4 vexel_SHAg;
    float4 vexel_SHAb;
    float4 vexel_SHBr;
    float4 vexel_SHBg;
    float4 vexel_SHBb;
    float4 vexel_SHC;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 vexel_4LightPosX0;
    float4 vexel_4LightPosY0;
    float4 vexel_4LightPosZ0;
    float4 vexel_4LightAtten0;
    float4 vexel_LightColor[4];
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float3 worldPos = (globals._Object2World * input.vertex).xyz;
    float3 n = normalize((float4(input.normal, 0.0) * globals._World2Object).xyz);
    float4 n1 = float4(n, 1.0);
    float3 light = float3(dot(globals.vexel_SHAr, n1), dot(globals.vexel_SHAg, n1), dot(globals.vexel_SHAb, n1));
    float4 b = n.xyzz * n.yzzx;
    light += float3(dot(globals.vexel_SHBr, b), dot(globals.vexel_SHBg, b), dot(globals.vexel_SHBb, b));
    light += globals.vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
    light = max(light, float3(0.0));
    light += globals._LightColor0.rgb * max(0.0, dot(n, globals._WorldSpaceLightPos0.xyz));
    float4 dx = globals.vexel_4LightPosX0 - worldPos.x;
    float4 dy = globals.vexel_4LightPosY0 - worldPos.y;
    float4 dz = globals.vexel_4LightPosZ0 - worldPos.z;
    float4 d2 = max(dx * dx + dy * dy + dz * dz, float4(0.000001));
    float4 ndl = max(float4(0.0), (dx * n.x + dy * n.y + dz * n.z) * rsqrt(d2));
    float4 atten = ndl / (1.0 + d2 * globals.vexel_4LightAtten0);
    light += globals.vexel_LightColor[0].rgb * atten.x + globals.vexel_LightColor[1].rgb * atten.y +
             globals.vexel_LightColor[2].rgb * atten.z + globals.vexel_LightColor[3].rgb * atten.w;
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw, light };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 352
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      Vector 208 [vexel_SHAr]
      Vector 224 [vexel_SHAg]
      Vector 240 [vexel_SHAb]
      Vector 256 [vexel_SHBr]
      Vector 272 [vexel_SHBg]
      Vector 288 [vexel_SHBb]
      Vector 304 [vexel_SHC]
      Vector 320 [_WorldSpaceLightPos0]
      Vector 336 [_LightColor0]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
    float4 vexel_SHAr;
    float4 vexel_SHAg;
    float4 vexel_SHAb;
    float4 vexel_SHBr;
    float4 vexel_SHBg;
    float4 vexel_SHBb;
    float4 vexel_SHC;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float4 position = globals.glstate_matrix_mvp * input.vertex;
    float3 worldPos = (globals._Object2World * input.vertex).xyz;
    float3 n = normalize((float4(input.normal, 0.0) * globals._World2Object).xyz);
    float4 n1 = float4(n, 1.0);
    float3 light = float3(dot(globals.vexel_SHAr, n1), dot(globals.vexel_SHAg, n1), dot(globals.vexel_SHAb, n1));
    float4 b = n.xyzz * n.yzzx;
    light += float3(dot(globals.vexel_SHBr, b), dot(globals.vexel_SHBg, b), dot(globals.vexel_SHBb, b));
    light += globals.vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
    light = max(light, float3(0.0));
    // The main light apart, so that its shadow darkens it alone.
    float3 mainLight = globals._LightColor0.rgb * max(0.0, dot(n, globals._WorldSpaceLightPos0.xyz));
    Output out = { position, input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw, light, mainLight,
                   worldPos, position };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_DEPTH" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 352
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      Vector 208 [vexel_SHAr]
      Vector 224 [vexel_SHAg]
      Vector 240 [vexel_SHAb]
      Vector 256 [vexel_SHBr]
      Vector 272 [vexel_SHBg]
      Vector 288 [vexel_SHBb]
      Vector 304 [vexel_SHC]
      Vector 320 [_WorldSpaceLightPos0]
      Vector 336 [_LightColor0]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
    float4 vexel_SHAr;
    float4 vexel_SHAg;
    float4 vexel_SHAb;
    float4 vexel_SHBr;
    float4 vexel_SHBg;
    float4 vexel_SHBb;
    float4 vexel_SHC;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float4 position = globals.glstate_matrix_mvp * input.vertex;
    float3 worldPos = (globals._Object2World * input.vertex).xyz;
    float3 n = normalize((float4(input.normal, 0.0) * globals._World2Object).xyz);
    float4 n1 = float4(n, 1.0);
    float3 light = float3(dot(globals.vexel_SHAr, n1), dot(globals.vexel_SHAg, n1), dot(globals.vexel_SHAb, n1));
    float4 b = n.xyzz * n.yzzx;
    light += float3(dot(globals.vexel_SHBr, b), dot(globals.vexel_SHBg, b), dot(globals.vexel_SHBb, b));
    light += globals.vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
    light = max(light, float3(0.0));
    // The main light apart, so that its shadow darkens it alone.
    float3 mainLight = globals._LightColor0.rgb * max(0.0, dot(n, globals._WorldSpaceLightPos0.xyz));
    Output out = { position, input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw, light, mainLight,
                   worldPos, position };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_SCREEN" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_SCREEN 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_SCREEN 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_SCREEN" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 480
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      Vector 208 [vexel_SHAr]
      Vector 224 [vexel_SHAg]
      Vector 240 [vexel_SHAb]
      Vector 256 [vexel_SHBr]
      Vector 272 [vexel_SHBg]
      Vector 288 [vexel_SHBb]
      Vector 304 [vexel_SHC]
      Vector 320 [_WorldSpaceLightPos0]
      Vector 336 [_LightColor0]
      Vector 352 [vexel_4LightPosX0]
      Vector 368 [vexel_4LightPosY0]
      Vector 384 [vexel_4LightPosZ0]
      Vector 400 [vexel_4LightAtten0]
      Vector 416 [vexel_LightColor0]
      Vector 432 [vexel_LightColor1]
      Vector 448 [vexel_LightColor2]
      Vector 464 [vexel_LightColor3]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
    float4 vexel_SHAr;
    float4 vexel_SHAg;
    float4 vexel_SHAb;
    float4 vexel_SHBr;
    float4 vexel_SHBg;
    float4 vexel_SHBb;
    float4 vexel_SHC;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 vexel_4LightPosX0;
    float4 vexel_4LightPosY0;
    float4 vexel_4LightPosZ0;
    float4 vexel_4LightAtten0;
    float4 vexel_LightColor[4];
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float4 position = globals.glstate_matrix_mvp * input.vertex;
    float3 worldPos = (globals._Object2World * input.vertex).xyz;
    float3 n = normalize((float4(input.normal, 0.0) * globals._World2Object).xyz);
    float4 n1 = float4(n, 1.0);
    float3 light = float3(dot(globals.vexel_SHAr, n1), dot(globals.vexel_SHAg, n1), dot(globals.vexel_SHAb, n1));
    float4 b = n.xyzz * n.yzzx;
    light += float3(dot(globals.vexel_SHBr, b), dot(globals.vexel_SHBg, b), dot(globals.vexel_SHBb, b));
    light += globals.vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
    light = max(light, float3(0.0));
    float4 dx = globals.vexel_4LightPosX0 - worldPos.x;
    float4 dy = globals.vexel_4LightPosY0 - worldPos.y;
    float4 dz = globals.vexel_4LightPosZ0 - worldPos.z;
    float4 d2 = max(dx * dx + dy * dy + dz * dz, float4(0.000001));
    float4 ndl = max(float4(0.0), (dx * n.x + dy * n.y + dz * n.z) * rsqrt(d2));
    float4 atten = ndl / (1.0 + d2 * globals.vexel_4LightAtten0);
    light += globals.vexel_LightColor[0].rgb * atten.x + globals.vexel_LightColor[1].rgb * atten.y +
             globals.vexel_LightColor[2].rgb * atten.z + globals.vexel_LightColor[3].rgb * atten.w;
    // The main light apart, so that its shadow darkens it alone.
    float3 mainLight = globals._LightColor0.rgb * max(0.0, dot(n, globals._WorldSpaceLightPos0.xyz));
    Output out = { position, input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw, light, mainLight,
                   worldPos, position };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_SCREEN" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_SCREEN" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_DEPTH" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 480
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      Vector 208 [vexel_SHAr]
      Vector 224 [vexel_SHAg]
      Vector 240 [vexel_SHAb]
      Vector 256 [vexel_SHBr]
      Vector 272 [vexel_SHBg]
      Vector 288 [vexel_SHBb]
      Vector 304 [vexel_SHC]
      Vector 320 [_WorldSpaceLightPos0]
      Vector 336 [_LightColor0]
      Vector 352 [vexel_4LightPosX0]
      Vector 368 [vexel_4LightPosY0]
      Vector 384 [vexel_4LightPosZ0]
      Vector 400 [vexel_4LightAtten0]
      Vector 416 [vexel_LightColor0]
      Vector 432 [vexel_LightColor1]
      Vector 448 [vexel_LightColor2]
      Vector 464 [vexel_LightColor3]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
    float4 vexel_SHAr;
    float4 vexel_SHAg;
    float4 vexel_SHAb;
    float4 vexel_SHBr;
    float4 vexel_SHBg;
    float4 vexel_SHBb;
    float4 vexel_SHC;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 vexel_4LightPosX0;
    float4 vexel_4LightPosY0;
    float4 vexel_4LightPosZ0;
    float4 vexel_4LightAtten0;
    float4 vexel_LightColor[4];
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float4 position = globals.glstate_matrix_mvp * input.vertex;
    float3 worldPos = (globals._Object2World * input.vertex).xyz;
    float3 n = normalize((float4(input.normal, 0.0) * globals._World2Object).xyz);
    float4 n1 = float4(n, 1.0);
    float3 light = float3(dot(globals.vexel_SHAr, n1), dot(globals.vexel_SHAg, n1), dot(globals.vexel_SHAb, n1));
    float4 b = n.xyzz * n.yzzx;
    light += float3(dot(globals.vexel_SHBr, b), dot(globals.vexel_SHBg, b), dot(globals.vexel_SHBb, b));
    light += globals.vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
    light = max(light, float3(0.0));
    float4 dx = globals.vexel_4LightPosX0 - worldPos.x;
    float4 dy = globals.vexel_4LightPosY0 - worldPos.y;
    float4 dz = globals.vexel_4LightPosZ0 - worldPos.z;
    float4 d2 = max(dx * dx + dy * dy + dz * dz, float4(0.000001));
    float4 ndl = max(float4(0.0), (dx * n.x + dy * n.y + dz * n.z) * rsqrt(d2));
    float4 atten = ndl / (1.0 + d2 * globals.vexel_4LightAtten0);
    light += globals.vexel_LightColor[0].rgb * atten.x + globals.vexel_LightColor[1].rgb * atten.y +
             globals.vexel_LightColor[2].rgb * atten.z + globals.vexel_LightColor[3].rgb * atten.w;
    // The main light apart, so that its shadow darkens it alone.
    float3 mainLight = globals._LightColor0.rgb * max(0.0, dot(n, globals._WorldSpaceLightPos0.xyz));
    Output out = { position, input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw, light, mainLight,
                   worldPos, position };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
#ifdef VERTEXLIGHT_ON
uniform highp vec4 vexel_4LightPosX0;
uniform highp vec4 vexel_4LightPosY0;
uniform highp vec4 vexel_4LightPosZ0;
uniform highp vec4 vexel_4LightAtten0;
uniform mediump vec4 vexel_LightColor[4];
#endif
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
out mediump vec3 xlv_MAINLIGHT;
out highp vec3 xlv_WORLDPOS;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 worldPos = (_Object2World * _glesVertex).xyz;
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  mediump vec3 light = ShadeSH(n);
#ifdef VERTEXLIGHT_ON
  highp vec4 dx = vexel_4LightPosX0 - worldPos.x;
  highp vec4 dy = vexel_4LightPosY0 - worldPos.y;
  highp vec4 dz = vexel_4LightPosZ0 - worldPos.z;
  highp vec4 d2 = max(dx * dx + dy * dy + dz * dz, vec4(1e-6));
  highp vec4 ndl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(d2));
  highp vec4 atten = ndl / (1.0 + d2 * vexel_4LightAtten0);
  light += vexel_LightColor[0].rgb * atten.x + vexel_LightColor[1].rgb * atten.y +
           vexel_LightColor[2].rgb * atten.z + vexel_LightColor[3].rgb * atten.w;
#endif
  xlv_LIGHT = light;
  // The main light apart, so that its shadow darkens it alone.
  xlv_MAINLIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
  xlv_WORLDPOS = worldPos;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define VERTEXLIGHT_ON 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
in mediump vec3 xlv_MAINLIGHT;
in highp vec3 xlv_WORLDPOS;
in highp vec4 xlv_SCREENPOS;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  highp float shadow = ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + xlv_MAINLIGHT * shadow), albedo.a);
}
#endif
"
     }
    }
    Program "fp" {
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" }
      ConstBuffer "FGlobals" 16
      Vector 0 [_Color]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    Output out = { half4(float4(albedo.rgb * input.light, albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" }
      ConstBuffer "FGlobals" 16
      Vector 0 [_Color]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    Output out = { half4(float4(albedo.rgb * input.light, albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      ConstBuffer "FGlobals" 32
      Vector 0 [_Color]
      Vector 16 [_ProjectionParams]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
    float4 _ProjectionParams;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            texture2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    // The screen-space mask holds the attenuation, faded already; it is laid out as the view is, so
    // a flipped projection is turned back.
    float2 screen = float2(input.screenpos.x, input.screenpos.y * globals._ProjectionParams.x) / input.screenpos.w;
    float shadow = clamp(_ShadowMapTexture.sample(_ShadowMapTextureSampler, screen * 0.5 + 0.5).r, 0.0, 1.0);
    Output out = { half4(float4(albedo.rgb * (input.light + input.mainlight * shadow), albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" }
      ConstBuffer "FGlobals" 176
      Matrix 0 [vexel_MatrixV]
      Matrix 64 [_World2Shadow]
      Vector 128 [_Color]
      Vector 144 [_LightShadowData]
      Vector 160 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 vexel_MatrixV;
    float4x4 _World2Shadow;
    float4 _Color;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float4 coord = globals._World2Shadow * float4(input.worldpos, 1.0);
    float3 c = coord.xyz / coord.w;
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    Output out = { half4(float4(albedo.rgb * (input.light + input.mainlight * shadow), albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      ConstBuffer "FGlobals" 240
      Matrix 0 [vexel_MatrixV]
      Matrix 64 [_World2Shadow]
      Vector 128 [_Color]
      Vector 144 [_LightShadowData]
      Vector 160 [vexel_ShadowFadeCenterAndType]
      Vector 176 [_ShadowOffsets0]
      Vector 192 [_ShadowOffsets1]
      Vector 208 [_ShadowOffsets2]
      Vector 224 [_ShadowOffsets3]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 vexel_MatrixV;
    float4x4 _World2Shadow;
    float4 _Color;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float4 coord = globals._World2Shadow * float4(input.worldpos, 1.0);
    float3 c = coord.xyz / coord.w;
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    Output out = { half4(float4(albedo.rgb * (input.light + input.mainlight * shadow), albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      ConstBuffer "FGlobals" 176
      Matrix 0 [vexel_MatrixV]
      Matrix 64 [_World2Shadow]
      Vector 128 [_Color]
      Vector 144 [_LightShadowData]
      Vector 160 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 vexel_MatrixV;
    float4x4 _World2Shadow;
    float4 _Color;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float4 coord = globals._World2Shadow * float4(input.worldpos, 1.0);
    float3 c = coord.xyz / coord.w;
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    Output out = { half4(float4(albedo.rgb * (input.light + input.mainlight * shadow), albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      ConstBuffer "FGlobals" 240
      Matrix 0 [vexel_MatrixV]
      Matrix 64 [_World2Shadow]
      Vector 128 [_Color]
      Vector 144 [_LightShadowData]
      Vector 160 [vexel_ShadowFadeCenterAndType]
      Vector 176 [_ShadowOffsets0]
      Vector 192 [_ShadowOffsets1]
      Vector 208 [_ShadowOffsets2]
      Vector 224 [_ShadowOffsets3]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 vexel_MatrixV;
    float4x4 _World2Shadow;
    float4 _Color;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
    float3 mainlight;
    float3 worldpos;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float4 coord = globals._World2Shadow * float4(input.worldpos, 1.0);
    float3 c = coord.xyz / coord.w;
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    Output out = { half4(float4(albedo.rgb * (input.light + input.mainlight * shadow), albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_SCREEN" }
      "!!GLES3"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_SCREEN" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_SCREEN" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VERTEXLIGHT_ON" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
    }
  }
  Pass {
    Name "FORWARD_ADD"
    Tags { "LightMode"="ForwardAdd" }
    ZWrite Off
    Blend One One
    Program "vp" {
     SubProgram "gles " {
      Keywords { "POINT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES
#ifdef VERTEX
#define POINT 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define POINT 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= textureCube(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture2D(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define POINT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define POINT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._Object2World * input.vertex).xyz,
                   (float4(input.normal, 0.0) * globals._World2Object).xyz };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define DIRECTIONAL 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= textureCube(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture2D(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._Object2World * input.vertex).xyz,
                   (float4(input.normal, 0.0) * globals._World2Object).xyz };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES
#ifdef VERTEX
#define SPOT 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define SPOT 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= textureCube(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture2D(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SPOT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define SPOT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SPOT" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._Object2World * input.vertex).xyz,
                   (float4(input.normal, 0.0) * globals._World2Object).xyz };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES
#ifdef VERTEX
#define POINT_COOKIE 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define POINT_COOKIE 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= textureCube(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture2D(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT_COOKIE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define POINT_COOKIE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define POINT_COOKIE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT_COOKIE" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._Object2World * input.vertex).xyz,
                   (float4(input.normal, 0.0) * globals._World2Object).xyz };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL_COOKIE 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define DIRECTIONAL_COOKIE 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
varying highp vec2 xlv_TEXCOORD0;
varying highp vec3 xlv_WORLDPOS;
varying mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= textureCube(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture2D(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL_COOKIE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL_COOKIE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL_COOKIE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL_COOKIE" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._Object2World * input.vertex).xyz,
                   (float4(input.normal, 0.0) * globals._World2Object).xyz };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define POINT 1
#define SHADOWS_CUBE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define POINT 1
#define SHADOWS_CUBE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
in highp vec4 xlv_SCREENPOS;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  atten *= ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float4 position = globals.glstate_matrix_mvp * input.vertex;
    Output out = { position, input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._Object2World * input.vertex).xyz,
                   (float4(input.normal, 0.0) * globals._World2Object).xyz, position };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
in highp vec4 xlv_SCREENPOS;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  atten *= ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
in highp vec4 xlv_SCREENPOS;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  atten *= ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float4 position = globals.glstate_matrix_mvp * input.vertex;
    Output out = { position, input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._Object2World * input.vertex).xyz,
                   (float4(input.normal, 0.0) * globals._World2Object).xyz, position };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
in highp vec4 xlv_SCREENPOS;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  atten *= ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
in highp vec4 xlv_SCREENPOS;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  atten *= ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_World2Object]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _World2Object;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float4 position = globals.glstate_matrix_mvp * input.vertex;
    Output out = { position, input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._Object2World * input.vertex).xyz,
                   (float4(input.normal, 0.0) * globals._World2Object).xyz, position };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
in highp vec4 xlv_SCREENPOS;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  atten *= ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_WORLDPOS;
out mediump vec3 xlv_NORMAL;
out highp vec4 xlv_SCREENPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SCREENPOS = gl_Position;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_WORLDPOS;
in mediump vec3 xlv_NORMAL;
in highp vec4 xlv_SCREENPOS;
// The attenuation of a squared distance over range squared, fading to zero at the range.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp mat4 vexel_MatrixV;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#elif defined(SHADOWS_DEPTH)
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#else
uniform highp sampler2D _ShadowMapTexture;
#endif
// 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
// last fifth of the shadow distance fades back to 1.
highp float ShadowAttenuation(highp vec3 worldPos, highp vec4 screenPos) {
  highp float fadeDistance = mix(-(vexel_MatrixV * vec4(worldPos, 1.0)).z,
                                 length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
                                 vexel_ShadowFadeCenterAndType.w);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
  highp vec3 v = worldPos - _LightPositionRange.xyz;
  highp float d = length(v) * _LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
  highp float z = 0.0078125;
  highp vec4 s = vec4(texture(_ShadowMapTexture, v + vec3(z, z, z)).r, texture(_ShadowMapTexture, v + vec3(-z, -z, z)).r,
                      texture(_ShadowMapTexture, v + vec3(-z, z, -z)).r, texture(_ShadowMapTexture, v + vec3(z, -z, -z)).r);
  highp float lit = dot(step(vec4(d), s), vec4(0.25));
#else
  highp float lit = texture(_ShadowMapTexture, v).r < d ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#elif defined(SHADOWS_NATIVE) || defined(SHADOWS_DEPTH)
  highp vec4 coord = _World2Shadow * vec4(worldPos, 1.0);
  highp vec3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
  highp float lit = 0.25 * (texture(_ShadowMapTexture, c + _ShadowOffsets0.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets1.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets2.xyz) +
                            texture(_ShadowMapTexture, c + _ShadowOffsets3.xyz));
#elif defined(SHADOWS_NATIVE)
  highp float lit = texture(_ShadowMapTexture, c);
#else
  highp float lit = texture(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0;
#endif
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
#else
  // The screen-space mask holds the attenuation, faded already.
  highp float atten = texture(_ShadowMapTexture, screenPos.xy / screenPos.w * 0.5 + 0.5).r;
  fade = 0.0;
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 n = normalize(xlv_NORMAL);
  highp vec3 toLight = _WorldSpaceLightPos0.xyz - xlv_WORLDPOS * _WorldSpaceLightPos0.w;
  mediump vec3 l = normalize(toLight);
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(xlv_WORLDPOS, 1.0);
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  atten *= ShadowAttenuation(xlv_WORLDPOS, xlv_SCREENPOS);
  mediump float ndl = max(0.0, dot(n, l));
  _glesFragData = vec4(albedo.rgb * _LightColor0.rgb * (ndl * atten), 0.0);
}
#endif
"
     }
    }
    Program "fp" {
     SubProgram "gles " {
      Keywords { "POINT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" }
      ConstBuffer "FGlobals" 112
      Matrix 0 [_LightMatrix0]
      Vector 64 [_Color]
      Vector 80 [_WorldSpaceLightPos0]
      Vector 96 [_LightColor0]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    // The attenuation of a squared distance over range squared, fading to zero at the range.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    atten = 0.0;
    if (x < 0.64)
        atten = a;
    else if (x <= 1.0)
        atten = a * (1.0 - (x - 0.64) / 0.36);
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" }
      ConstBuffer "FGlobals" 112
      Matrix 0 [_LightMatrix0]
      Vector 64 [_Color]
      Vector 80 [_WorldSpaceLightPos0]
      Vector 96 [_LightColor0]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SPOT" }
      ConstBuffer "FGlobals" 112
      Matrix 0 [_LightMatrix0]
      Vector 64 [_Color]
      Vector 80 [_WorldSpaceLightPos0]
      Vector 96 [_LightColor0]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    // The attenuation of a squared distance over range squared, fading to zero at the range.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    atten = 0.0;
    if (x < 0.64)
        atten = a;
    else if (x <= 1.0)
        atten = a * (1.0 - (x - 0.64) / 0.36);
    float2 cone = float2(1.0);
    if (lc.w > 0.0)
        cone = lc.xy / lc.w;
    atten *= 1.0 - smoothstep(0.4, 0.5, length(cone));
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT_COOKIE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT_COOKIE" }
      ConstBuffer "FGlobals" 112
      Matrix 0 [_LightMatrix0]
      Vector 64 [_Color]
      Vector 80 [_WorldSpaceLightPos0]
      Vector 96 [_LightColor0]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_LightTexture0] CUBE 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            texturecube<half> _LightTexture0 [[texture(1)]], sampler _LightTexture0Sampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    // The attenuation of a squared distance over range squared, fading to zero at the range.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    atten = 0.0;
    if (x < 0.64)
        atten = a;
    else if (x <= 1.0)
        atten = a * (1.0 - (x - 0.64) / 0.36);
    atten *= float(_LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w);
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL_COOKIE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL_COOKIE" }
      ConstBuffer "FGlobals" 112
      Matrix 0 [_LightMatrix0]
      Vector 64 [_Color]
      Vector 80 [_WorldSpaceLightPos0]
      Vector 96 [_LightColor0]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_LightTexture0] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            texture2d<half> _LightTexture0 [[texture(1)]], sampler _LightTexture0Sampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    atten = float(_LightTexture0.sample(_LightTexture0Sampler, lc.xy).w);
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      ConstBuffer "FGlobals" 224
      Matrix 0 [_LightMatrix0]
      Matrix 64 [vexel_MatrixV]
      Vector 128 [_Color]
      Vector 144 [_WorldSpaceLightPos0]
      Vector 160 [_LightColor0]
      Vector 176 [_LightShadowData]
      Vector 192 [vexel_ShadowFadeCenterAndType]
      Vector 208 [_LightPositionRange]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] CUBE 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4x4 vexel_MatrixV;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
    float4 _LightPositionRange;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            texturecube<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    // The attenuation of a squared distance over range squared, fading to zero at the range.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
        range = a;
    else if (x <= 1.0)
        range = a * (1.0 - (x - 0.64) / 0.36);
    atten = range;
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float3 v = input.worldpos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    atten *= shadow;
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      ConstBuffer "FGlobals" 224
      Matrix 0 [_LightMatrix0]
      Matrix 64 [vexel_MatrixV]
      Vector 128 [_Color]
      Vector 144 [_WorldSpaceLightPos0]
      Vector 160 [_LightColor0]
      Vector 176 [_LightShadowData]
      Vector 192 [vexel_ShadowFadeCenterAndType]
      Vector 208 [_LightPositionRange]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] CUBE 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4x4 vexel_MatrixV;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
    float4 _LightPositionRange;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            texturecube<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    // The attenuation of a squared distance over range squared, fading to zero at the range.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
        range = a;
    else if (x <= 1.0)
        range = a * (1.0 - (x - 0.64) / 0.36);
    atten = range;
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float3 v = input.worldpos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    atten *= shadow;
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      ConstBuffer "FGlobals" 272
      Matrix 0 [_LightMatrix0]
      Matrix 64 [vexel_MatrixV]
      Matrix 128 [_World2Shadow]
      Vector 192 [_Color]
      Vector 208 [_WorldSpaceLightPos0]
      Vector 224 [_LightColor0]
      Vector 240 [_LightShadowData]
      Vector 256 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4x4 vexel_MatrixV;
    float4x4 _World2Shadow;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    // The attenuation of a squared distance over range squared, fading to zero at the range.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
        range = a;
    else if (x <= 1.0)
        range = a * (1.0 - (x - 0.64) / 0.36);
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone)));
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float4 coord = globals._World2Shadow * float4(input.worldpos, 1.0);
    float3 c = coord.xyz / coord.w;
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    atten *= shadow;
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      ConstBuffer "FGlobals" 336
      Matrix 0 [_LightMatrix0]
      Matrix 64 [vexel_MatrixV]
      Matrix 128 [_World2Shadow]
      Vector 192 [_Color]
      Vector 208 [_WorldSpaceLightPos0]
      Vector 224 [_LightColor0]
      Vector 240 [_LightShadowData]
      Vector 256 [vexel_ShadowFadeCenterAndType]
      Vector 272 [_ShadowOffsets0]
      Vector 288 [_ShadowOffsets1]
      Vector 304 [_ShadowOffsets2]
      Vector 320 [_ShadowOffsets3]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _LightMatrix0;
    float4x4 vexel_MatrixV;
    float4x4 _World2Shadow;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    float4 lc = globals._LightMatrix0 * float4(input.worldpos, 1.0);
    // The attenuation of a squared distance over range squared, fading to zero at the range.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
        range = a;
    else if (x <= 1.0)
        range = a * (1.0 - (x - 0.64) / 0.36);
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone)));
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float4 coord = globals._World2Shadow * float4(input.worldpos, 1.0);
    float3 c = coord.xyz / coord.w;
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    atten *= shadow;
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      ConstBuffer "FGlobals" 64
      Vector 0 [_Color]
      Vector 16 [_WorldSpaceLightPos0]
      Vector 32 [_LightColor0]
      Vector 48 [_ProjectionParams]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 _ProjectionParams;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            texture2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    // The screen-space mask holds the attenuation, faded already; it is laid out as the view is, so
    // a flipped projection is turned back.
    float2 screen = float2(input.screenpos.x, input.screenpos.y * globals._ProjectionParams.x) / input.screenpos.w;
    float shadow = clamp(_ShadowMapTexture.sample(_ShadowMapTextureSampler, screen * 0.5 + 0.5).r, 0.0, 1.0);
    atten *= shadow;
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" }
      ConstBuffer "FGlobals" 208
      Matrix 0 [vexel_MatrixV]
      Matrix 64 [_World2Shadow]
      Vector 128 [_Color]
      Vector 144 [_WorldSpaceLightPos0]
      Vector 160 [_LightColor0]
      Vector 176 [_LightShadowData]
      Vector 192 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 vexel_MatrixV;
    float4x4 _World2Shadow;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float4 coord = globals._World2Shadow * float4(input.worldpos, 1.0);
    float3 c = coord.xyz / coord.w;
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    atten *= shadow;
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      ConstBuffer "FGlobals" 272
      Matrix 0 [vexel_MatrixV]
      Matrix 64 [_World2Shadow]
      Vector 128 [_Color]
      Vector 144 [_WorldSpaceLightPos0]
      Vector 160 [_LightColor0]
      Vector 176 [_LightShadowData]
      Vector 192 [vexel_ShadowFadeCenterAndType]
      Vector 208 [_ShadowOffsets0]
      Vector 224 [_ShadowOffsets1]
      Vector 240 [_ShadowOffsets2]
      Vector 256 [_ShadowOffsets3]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 vexel_MatrixV;
    float4x4 _World2Shadow;
    float4 _Color;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 worldpos;
    float3 normal;
    float4 screenpos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    float3 n = normalize(input.normal);
    float3 l = normalize(globals._WorldSpaceLightPos0.xyz - input.worldpos * globals._WorldSpaceLightPos0.w);
    float atten = 1.0;
    // 1 where the light reaches the point, the light's shadow strength below 1 where it is hidden; the
    // last fifth of the shadow distance fades back to 1.
    float fadeDistance = mix(-(globals.vexel_MatrixV * float4(input.worldpos, 1.0)).z,
                             length(input.worldpos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    float4 coord = globals._World2Shadow * float4(input.worldpos, 1.0);
    float3 c = coord.xyz / coord.w;
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float shadow = clamp(hidden + fade, 0.0, 1.0);
    atten *= shadow;
    float ndl = max(0.0, dot(n, l));
    Output out = { half4(float4(albedo.rgb * globals._LightColor0.rgb * (ndl * atten), 0.0)) };
    return out;
}
"
     }
    }
  }
  Pass {
    Name "PREPASS"
    Tags { "LightMode"="PrePassBase" }
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
varying mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
precision mediump float;
varying mediump vec3 xlv_NORMAL;
void main() {
  gl_FragColor = vec4(normalize(xlv_NORMAL) * 0.5 + 0.5, 0.0);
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
uniform highp mat4 _World2Object;
out mediump vec3 xlv_NORMAL;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
in mediump vec3 xlv_NORMAL;
void main() {
  // The world normal, and no specular power: the surface is diffuse.
  _glesFragData = vec4(normalize(xlv_NORMAL) * 0.5 + 0.5, 0.0);
}
#endif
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
    }
  }
  Pass {
    Name "PREPASS"
    Tags { "LightMode"="PrePassFinal" }
    ZWrite Off
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_SH;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_SH = ShadeSH(normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz));
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform sampler2D _LightBuffer;
uniform highp vec4 _ScreenParams;
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_SH;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 light = texture2D(_LightBuffer, gl_FragCoord.xy / _ScreenParams.xy).rgb;
  // The LDR buffer holds exp2(-light).
  light = -log2(max(light, vec3(1.0 / 65536.0)));
  gl_FragColor = vec4(albedo.rgb * (light + xlv_SH), albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_SH;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_SH = ShadeSH(normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp sampler2D _LightBuffer;
uniform highp vec4 _ScreenParams;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_SH;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  // The light buffer has the camera's size and the viewport starts at its origin.
  highp vec3 light = texture(_LightBuffer, gl_FragCoord.xy / _ScreenParams.xy).rgb;
  // The LDR buffer holds exp2(-light); decoded at highp, as it is encoded (a mediump log2 costs
  // llvmpipe a library call per lane).
  light = -log2(max(light, vec3(1.0 / 65536.0)));
  _glesFragData = vec4(albedo.rgb * (light + xlv_SH), albedo.a);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
#define VEXEL_HDR_ON 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_SH;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_SH = ShadeSH(normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz));
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define VEXEL_HDR_ON 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform sampler2D _LightBuffer;
uniform highp vec4 _ScreenParams;
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_SH;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 light = texture2D(_LightBuffer, gl_FragCoord.xy / _ScreenParams.xy).rgb;
  gl_FragColor = vec4(albedo.rgb * (light + xlv_SH), albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define VEXEL_HDR_ON 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_SH;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_SH = ShadeSH(normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform highp sampler2D _LightBuffer;
uniform highp vec4 _ScreenParams;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_SH;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  // The light buffer has the camera's size and the viewport starts at its origin.
  mediump vec3 light = texture(_LightBuffer, gl_FragCoord.xy / _ScreenParams.xy).rgb;
  _glesFragData = vec4(albedo.rgb * (light + xlv_SH), albedo.a);
}
#endif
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
     SubProgram "gles " {
      Keywords { "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "VEXEL_HDR_ON" }
      "!!GLES3"
     }
    }
  }
  Pass {
    Name "DEFERRED"
    Tags { "LightMode"="Deferred" }
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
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
uniform lowp vec4 _Color;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  // One target on OpenGL ES 2: the albedo only.
  gl_FragColor = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_NORMAL;
out mediump vec3 xlv_SH;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SH = ShadeSH(normalize(xlv_NORMAL));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
layout(location = 0) out mediump vec4 _glesFragData0;
layout(location = 1) out mediump vec4 _glesFragData1;
layout(location = 2) out mediump vec4 _glesFragData2;
layout(location = 3) out mediump vec4 _glesFragData3;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_NORMAL;
in mediump vec3 xlv_SH;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  // Albedo and occlusion; no specular colour: the surface is diffuse; the world normal.
  _glesFragData0 = vec4(albedo.rgb, 1.0);
  _glesFragData1 = vec4(0.0);
  _glesFragData2 = vec4(normalize(xlv_NORMAL) * 0.5 + 0.5, 1.0);
  // LDR target 3 holds exp2(-light); the lights multiply into it. At highp: a mediump exp2 costs
  // llvmpipe a library call per lane.
  highp vec3 ambient = albedo.rgb * xlv_SH;
  _glesFragData3 = vec4(exp2(-ambient), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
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
uniform lowp vec4 _Color;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  // One target on OpenGL ES 2: the albedo only.
  gl_FragColor = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define VEXEL_HDR_ON 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_NORMAL;
out mediump vec3 xlv_SH;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_SH = ShadeSH(normalize(xlv_NORMAL));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define VEXEL_HDR_ON 1
layout(location = 0) out mediump vec4 _glesFragData0;
layout(location = 1) out mediump vec4 _glesFragData1;
layout(location = 2) out mediump vec4 _glesFragData2;
layout(location = 3) out mediump vec4 _glesFragData3;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_NORMAL;
in mediump vec3 xlv_SH;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  // Albedo and occlusion; no specular colour: the surface is diffuse; the world normal.
  _glesFragData0 = vec4(albedo.rgb, 1.0);
  _glesFragData1 = vec4(0.0);
  _glesFragData2 = vec4(normalize(xlv_NORMAL) * 0.5 + 0.5, 1.0);
  mediump vec3 ambient = albedo.rgb * xlv_SH;
  _glesFragData3 = vec4(ambient, 1.0);
}
#endif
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
     SubProgram "gles " {
      Keywords { "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "VEXEL_HDR_ON" }
      "!!GLES3"
     }
    }
  }
  Pass {
    Name "ShadowCaster"
    Tags { "LightMode"="ShadowCaster" }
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
uniform highp mat4 _Object2World;
uniform highp vec4 vexel_LightShadowBias;
void main() {
  // The normal bias (z, in world units) moves the caster inwards along its normal.
  highp vec3 n = normalize(_glesNormal);
  highp float scale = max(length(mat3(_Object2World) * n), 1e-6);
  highp vec4 v = vec4(_glesVertex.xyz - n * (vexel_LightShadowBias.z / scale), _glesVertex.w);
  highp vec4 clip = glstate_matrix_mvp * v;
  // The caster bias pushes depth away from the light, kept inside the clip volume.
  clip.z = min(clip.z + vexel_LightShadowBias.x * clip.w, clip.w);
  gl_Position = clip;
}
#endif
#ifdef FRAGMENT
precision mediump float;
void main() {
  gl_FragColor = vec4(0.0);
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
uniform highp mat4 _Object2World;
uniform highp vec4 vexel_LightShadowBias;
void main() {
  // The normal bias (z, in world units) moves the caster inwards along its normal.
  highp vec3 n = normalize(_glesNormal);
  highp float scale = max(length(mat3(_Object2World) * n), 1e-6);
  highp vec4 v = vec4(_glesVertex.xyz - n * (vexel_LightShadowBias.z / scale), _glesVertex.w);
  highp vec4 clip = glstate_matrix_mvp * v;
  // The caster bias pushes depth away from the light, kept inside the clip volume.
  clip.z = min(clip.z + vexel_LightShadowBias.x * clip.w, clip.w);
  gl_Position = clip;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = vec4(0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      ConstBuffer "VGlobals" 144
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Vector 128 [vexel_LightShadowBias]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4 vexel_LightShadowBias;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
};
struct Output
{
    float4 position [[position]];
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    // The normal bias (z, in world units) moves the caster inwards along its normal.
    float3 n = normalize(input.normal);
    float3x3 objectToWorld = float3x3(globals._Object2World[0].xyz, globals._Object2World[1].xyz, globals._Object2World[2].xyz);
    float scale = max(length(objectToWorld * n), 0.000001);
    float4 v = float4(input.vertex.xyz - n * (globals.vexel_LightShadowBias.z / scale), input.vertex.w);
    float4 clip = globals.glstate_matrix_mvp * v;
    // The caster bias pushes depth away from the light, kept inside the clip volume.
    clip.z = min(clip.z + globals.vexel_LightShadowBias.x * clip.w, clip.w);
    Output out = { clip };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_CUBE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SHADOWS_CUBE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
out highp vec3 xlv_WORLDPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SHADOWS_CUBE 1
out highp vec4 _glesFragData;
uniform highp vec4 _LightPositionRange;
in highp vec3 xlv_WORLDPOS;
void main() {
  // The distance to the light over its range: what a receiver compares its own distance with.
  highp float d = length(xlv_WORLDPOS - _LightPositionRange.xyz) * _LightPositionRange.w;
  _glesFragData = vec4(d, d, d, d);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_CUBE" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 128
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
};
struct Input
{
    float4 vertex [[attribute(0)]];
};
struct Output
{
    float4 position [[position]];
    float3 worldpos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex, (globals._Object2World * input.vertex).xyz };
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
};
// Depth only: the shadow map and the depth texture have no colour to write.
fragment void xlatMtlMain(Input input [[stage_in]])
{
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_CUBE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_CUBE" }
      ConstBuffer "FGlobals" 16
      Vector 0 [_LightPositionRange]
      BindCB "FGlobals" 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _LightPositionRange;
};
struct Input
{
    float4 position [[position]];
    float3 worldpos;
};
struct Output
{
    float4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]])
{
    // The distance to the light over its range: what a receiver compares its own distance with.
    float d = length(input.worldpos - globals._LightPositionRange.xyz) * globals._LightPositionRange.w;
    Output out = { float4(d, d, d, d) };
    return out;
}
"
     }
    }
  }
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry" }
  Pass {
    Tags { "LightMode"="Vertex" }
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform highp mat4 glstate_matrix_modelview0;
uniform highp mat4 glstate_matrix_invtrans_modelview0;
uniform mediump vec4 glstate_lightmodel_ambient;
uniform mediump vec4 vexel_LightColor[8];
uniform highp vec4 vexel_LightPosition[8];
uniform mediump vec4 vexel_SpotDirection[8];
uniform highp vec4 vexel_LightAtten[8];
uniform highp vec4 vexel_VertexLightParams;
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 viewPos = (glstate_matrix_modelview0 * _glesVertex).xyz;
  mediump vec3 n = normalize(mat3(glstate_matrix_invtrans_modelview0) * _glesNormal);
  mediump vec3 light = glstate_lightmodel_ambient.rgb * 2.0;
  int count = int(vexel_VertexLightParams.x);
  for (int i = 0; i < 8; i++) {
    if (i >= count) break;
    highp vec3 toLight = vexel_LightPosition[i].xyz - viewPos * vexel_LightPosition[i].w;
    highp float d2 = max(dot(toLight, toLight), 1e-6);
    toLight *= inversesqrt(d2);
    highp float atten = 1.0;
    if (vexel_LightPosition[i].w != 0.0) {
      atten = 1.0 / (1.0 + d2 * vexel_LightAtten[i].z);
      if (d2 > vexel_LightAtten[i].w) atten = 0.0;
      highp float rho = max(0.0, dot(toLight, vexel_SpotDirection[i].xyz));
      atten *= clamp((rho - vexel_LightAtten[i].x) * vexel_LightAtten[i].y, 0.0, 1.0);
    }
    light += vexel_LightColor[i].rgb * (max(0.0, dot(n, toLight)) * atten);
  }
  xlv_LIGHT = light;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  gl_FragColor = vec4(albedo.rgb * xlv_LIGHT, albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform highp mat4 glstate_matrix_modelview0;
uniform highp mat4 glstate_matrix_invtrans_modelview0;
uniform mediump vec4 glstate_lightmodel_ambient;
uniform mediump vec4 vexel_LightColor[8];
uniform highp vec4 vexel_LightPosition[8];
uniform mediump vec4 vexel_SpotDirection[8];
uniform highp vec4 vexel_LightAtten[8];
uniform highp vec4 vexel_VertexLightParams;
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 viewPos = (glstate_matrix_modelview0 * _glesVertex).xyz;
  mediump vec3 n = normalize(mat3(glstate_matrix_invtrans_modelview0) * _glesNormal);
  mediump vec3 light = glstate_lightmodel_ambient.rgb * 2.0;
  int count = int(vexel_VertexLightParams.x);
  for (int i = 0; i < 8; i++) {
    if (i >= count) break;
    highp vec3 toLight = vexel_LightPosition[i].xyz - viewPos * vexel_LightPosition[i].w;
    highp float d2 = max(dot(toLight, toLight), 1e-6);
    toLight *= inversesqrt(d2);
    highp float atten = 1.0;
    if (vexel_LightPosition[i].w != 0.0) {
      atten = 1.0 / (1.0 + d2 * vexel_LightAtten[i].z);
      if (d2 > vexel_LightAtten[i].w) atten = 0.0;
      highp float rho = max(0.0, dot(toLight, vexel_SpotDirection[i].xyz));
      atten *= clamp((rho - vexel_LightAtten[i].x) * vexel_LightAtten[i].y, 0.0, 1.0);
    }
    light += vexel_LightColor[i].rgb * (max(0.0, dot(n, toLight)) * atten);
  }
  xlv_LIGHT = light;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  _glesFragData = vec4(albedo.rgb * xlv_LIGHT, albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 752
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [glstate_matrix_modelview0]
      Matrix 128 [glstate_matrix_invtrans_modelview0]
      Vector 192 [_MainTex_ST]
      Vector 208 [glstate_lightmodel_ambient]
      Vector 224 [vexel_VertexLightParams]
      Vector 240 [vexel_LightColor0]
      Vector 256 [vexel_LightColor1]
      Vector 272 [vexel_LightColor2]
      Vector 288 [vexel_LightColor3]
      Vector 304 [vexel_LightColor4]
      Vector 320 [vexel_LightColor5]
      Vector 336 [vexel_LightColor6]
      Vector 352 [vexel_LightColor7]
      Vector 368 [vexel_LightPosition0]
      Vector 384 [vexel_LightPosition1]
      Vector 400 [vexel_LightPosition2]
      Vector 416 [vexel_LightPosition3]
      Vector 432 [vexel_LightPosition4]
      Vector 448 [vexel_LightPosition5]
      Vector 464 [vexel_LightPosition6]
      Vector 480 [vexel_LightPosition7]
      Vector 496 [vexel_SpotDirection0]
      Vector 512 [vexel_SpotDirection1]
      Vector 528 [vexel_SpotDirection2]
      Vector 544 [vexel_SpotDirection3]
      Vector 560 [vexel_SpotDirection4]
      Vector 576 [vexel_SpotDirection5]
      Vector 592 [vexel_SpotDirection6]
      Vector 608 [vexel_SpotDirection7]
      Vector 624 [vexel_LightAtten0]
      Vector 640 [vexel_LightAtten1]
      Vector 656 [vexel_LightAtten2]
      Vector 672 [vexel_LightAtten3]
      Vector 688 [vexel_LightAtten4]
      Vector 704 [vexel_LightAtten5]
      Vector 720 [vexel_LightAtten6]
      Vector 736 [vexel_LightAtten7]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 glstate_matrix_modelview0;
    float4x4 glstate_matrix_invtrans_modelview0;
    float4 _MainTex_ST;
    float4 glstate_lightmodel_ambient;
    float4 vexel_VertexLightParams;
    float4 vexel_LightColor[8];
    float4 vexel_LightPosition[8];
    float4 vexel_SpotDirection[8];
    float4 vexel_LightAtten[8];
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float3 viewPos = (globals.glstate_matrix_modelview0 * input.vertex).xyz;
    float3x3 normalMatrix = float3x3(globals.glstate_matrix_invtrans_modelview0[0].xyz, globals.glstate_matrix_invtrans_modelview0[1].xyz, globals.glstate_matrix_invtrans_modelview0[2].xyz);
    float3 n = normalize(normalMatrix * input.normal);
    float3 light = globals.glstate_lightmodel_ambient.rgb * 2.0;
    int count = int(globals.vexel_VertexLightParams.x);
    for (int i = 0; i < 8; i++)
    {
        if (i >= count)
            break;
        float3 toLight = globals.vexel_LightPosition[i].xyz - viewPos * globals.vexel_LightPosition[i].w;
        float d2 = max(dot(toLight, toLight), 0.000001);
        toLight *= rsqrt(d2);
        float atten = 1.0;
        if (globals.vexel_LightPosition[i].w != 0.0)
        {
            atten = 1.0 / (1.0 + d2 * globals.vexel_LightAtten[i].z);
            if (d2 > globals.vexel_LightAtten[i].w)
                atten = 0.0;
            float rho = max(0.0, dot(toLight, globals.vexel_SpotDirection[i].xyz));
            atten *= clamp((rho - globals.vexel_LightAtten[i].x) * globals.vexel_LightAtten[i].y, 0.0, 1.0);
        }
        light += globals.vexel_LightColor[i].rgb * (max(0.0, dot(n, toLight)) * atten);
    }
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw, light };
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
      Vector 0 [_Color]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 light;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float4 albedo = float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color;
    Output out = { half4(float4(albedo.rgb * input.light, albedo.a)) };
    return out;
}
"
     }
    }
  }
  Pass {
    Name "ShadowCaster"
    Tags { "LightMode"="ShadowCaster" }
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
uniform highp mat4 _Object2World;
uniform highp vec4 vexel_LightShadowBias;
void main() {
  // The normal bias (z, in world units) moves the caster inwards along its normal.
  highp vec3 n = normalize(_glesNormal);
  highp float scale = max(length(mat3(_Object2World) * n), 1e-6);
  highp vec4 v = vec4(_glesVertex.xyz - n * (vexel_LightShadowBias.z / scale), _glesVertex.w);
  highp vec4 clip = glstate_matrix_mvp * v;
  // The caster bias pushes depth away from the light, kept inside the clip volume.
  clip.z = min(clip.z + vexel_LightShadowBias.x * clip.w, clip.w);
  gl_Position = clip;
}
#endif
#ifdef FRAGMENT
precision mediump float;
void main() {
  gl_FragColor = vec4(0.0);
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
uniform highp mat4 _Object2World;
uniform highp vec4 vexel_LightShadowBias;
void main() {
  // The normal bias (z, in world units) moves the caster inwards along its normal.
  highp vec3 n = normalize(_glesNormal);
  highp float scale = max(length(mat3(_Object2World) * n), 1e-6);
  highp vec4 v = vec4(_glesVertex.xyz - n * (vexel_LightShadowBias.z / scale), _glesVertex.w);
  highp vec4 clip = glstate_matrix_mvp * v;
  // The caster bias pushes depth away from the light, kept inside the clip volume.
  clip.z = min(clip.z + vexel_LightShadowBias.x * clip.w, clip.w);
  gl_Position = clip;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = vec4(0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      ConstBuffer "VGlobals" 144
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Vector 128 [vexel_LightShadowBias]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4 vexel_LightShadowBias;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
};
struct Output
{
    float4 position [[position]];
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    // The normal bias (z, in world units) moves the caster inwards along its normal.
    float3 n = normalize(input.normal);
    float3x3 objectToWorld = float3x3(globals._Object2World[0].xyz, globals._Object2World[1].xyz, globals._Object2World[2].xyz);
    float scale = max(length(objectToWorld * n), 0.000001);
    float4 v = float4(input.vertex.xyz - n * (globals.vexel_LightShadowBias.z / scale), input.vertex.w);
    float4 clip = globals.glstate_matrix_mvp * v;
    // The caster bias pushes depth away from the light, kept inside the clip volume.
    clip.z = min(clip.z + globals.vexel_LightShadowBias.x * clip.w, clip.w);
    Output out = { clip };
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
};
// Depth only: the shadow map and the depth texture have no colour to write.
fragment void xlatMtlMain(Input input [[stage_in]])
{
}
"
     }
    }
  }
  Pass {
    Name "META"
    Tags { "LightMode"="META" }
    Cull Off
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
attribute vec4 _glesMultiTexCoord1;
uniform highp vec4 vexel_LightmapST;
uniform highp vec4 vexel_DynamicLightmapST;
uniform highp vec4 vexel_MetaVertexControl;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  // The surface is drawn at its second coordinates in the system's (or lightmap's) space.
  highp vec2 st = vexel_MetaVertexControl.x > 0.0
    ? _glesMultiTexCoord1.xy * vexel_LightmapST.xy + vexel_LightmapST.zw
    : _glesMultiTexCoord1.xy * vexel_DynamicLightmapST.xy + vexel_DynamicLightmapST.zw;
  gl_Position = glstate_matrix_mvp * vec4(st, 0.0, 1.0);
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform mediump vec4 _EmissionColor;
uniform highp vec4 vexel_MetaFragmentControl;
uniform highp float vexel_OneOverOutputBoost;
uniform highp float vexel_MaxOutputValue;
uniform highp float vexel_UseLinearSpace;
varying highp vec2 xlv_TEXCOORD0;
highp vec3 ToLinear(highp vec3 c) {
  return vexel_UseLinearSpace > 0.5 ? c : pow(max(c, vec3(0.0)), vec3(2.2));
}
void main() {
  highp vec4 res = vec4(0.0);
  if (vexel_MetaFragmentControl.x > 0.0) {
    // Albedo, boosted and kept below the limit so that no surface reflects all of its light.
    highp vec3 albedo = clamp((texture2D(_MainTex, xlv_TEXCOORD0) * _Color).rgb, 0.0, 1.0);
    albedo = pow(albedo, vec3(clamp(vexel_OneOverOutputBoost, 0.0, 1.0)));
    res = vec4(min(ToLinear(albedo), vec3(vexel_MaxOutputValue)), 1.0);
  }
  if (vexel_MetaFragmentControl.y > 0.0) {
    // Emission as RGBM of range 97: value = rgb x a x 97.
    highp vec3 e = ToLinear(max(_EmissionColor.rgb, vec3(0.0)));
    highp float m = clamp(max(max(e.r, e.g), max(e.b, 1e-6)) / 97.0, 0.0, 1.0);
    m = ceil(m * 255.0) / 255.0;
    res = vec4(clamp(e / (m * 97.0), 0.0, 1.0), m);
  }
  gl_FragColor = res;
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesMultiTexCoord0;
in vec4 _glesMultiTexCoord1;
uniform highp vec4 vexel_LightmapST;
uniform highp vec4 vexel_DynamicLightmapST;
uniform highp vec4 vexel_MetaVertexControl;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
void main() {
  // The surface is drawn at its second coordinates in the system's (or lightmap's) space.
  highp vec2 st = vexel_MetaVertexControl.x > 0.0
    ? _glesMultiTexCoord1.xy * vexel_LightmapST.xy + vexel_LightmapST.zw
    : _glesMultiTexCoord1.xy * vexel_DynamicLightmapST.xy + vexel_DynamicLightmapST.zw;
  gl_Position = glstate_matrix_mvp * vec4(st, 0.0, 1.0);
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform mediump vec4 _EmissionColor;
uniform highp vec4 vexel_MetaFragmentControl;
uniform highp float vexel_OneOverOutputBoost;
uniform highp float vexel_MaxOutputValue;
uniform highp float vexel_UseLinearSpace;
in highp vec2 xlv_TEXCOORD0;
highp vec3 ToLinear(highp vec3 c) {
  return vexel_UseLinearSpace > 0.5 ? c : pow(max(c, vec3(0.0)), vec3(2.2));
}
void main() {
  highp vec4 res = vec4(0.0);
  if (vexel_MetaFragmentControl.x > 0.0) {
    // Albedo, boosted and kept below the limit so that no surface reflects all of its light.
    highp vec3 albedo = clamp((texture(_MainTex, xlv_TEXCOORD0) * _Color).rgb, 0.0, 1.0);
    albedo = pow(albedo, vec3(clamp(vexel_OneOverOutputBoost, 0.0, 1.0)));
    res = vec4(min(ToLinear(albedo), vec3(vexel_MaxOutputValue)), 1.0);
  }
  if (vexel_MetaFragmentControl.y > 0.0) {
    // Emission as RGBM of range 97: value = rgb x a x 97.
    highp vec3 e = ToLinear(max(_EmissionColor.rgb, vec3(0.0)));
    highp float m = clamp(max(max(e.r, e.g), max(e.b, 1e-6)) / 97.0, 0.0, 1.0);
    m = ceil(m * 255.0) / 255.0;
    res = vec4(clamp(e / (m * 97.0), 0.0, 1.0), m);
  }
  _glesFragData = res;
}
#endif
"
     }
     SubProgram "metal " {
      Bind "texcoord" ATTR3
      Bind "texcoord1" ATTR4
      ConstBuffer "VGlobals" 128
      Matrix 0 [glstate_matrix_mvp]
      Vector 64 [vexel_LightmapST]
      Vector 80 [vexel_DynamicLightmapST]
      Vector 96 [vexel_MetaVertexControl]
      Vector 112 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4 vexel_LightmapST;
    float4 vexel_DynamicLightmapST;
    float4 vexel_MetaVertexControl;
    float4 _MainTex_ST;
};
struct Input
{
    float4 texcoord [[attribute(3)]];
    float4 texcoord1 [[attribute(4)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    // The surface is drawn at its second coordinates in the system's (or lightmap's) space.
    float2 st = input.texcoord1.xy * globals.vexel_DynamicLightmapST.xy + globals.vexel_DynamicLightmapST.zw;
    if (globals.vexel_MetaVertexControl.x > 0.0)
    {
        st = input.texcoord1.xy * globals.vexel_LightmapST.xy + globals.vexel_LightmapST.zw;
    }
    Output out = { globals.glstate_matrix_mvp * float4(st, 0.0, 1.0),
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw };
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
      ConstBuffer "FGlobals" 64
      Vector 0 [_Color]
      Vector 16 [_EmissionColor]
      Vector 32 [vexel_MetaFragmentControl]
      Vector 48 [vexel_OneOverOutputBoost] 1
      Vector 52 [vexel_MaxOutputValue] 1
      Vector 56 [vexel_UseLinearSpace] 1
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
    float4 _EmissionColor;
    float4 vexel_MetaFragmentControl;
    float vexel_OneOverOutputBoost;
    float vexel_MaxOutputValue;
    float vexel_UseLinearSpace;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<float> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float4 res = float4(0.0);
    if (globals.vexel_MetaFragmentControl.x > 0.0)
    {
        // Albedo, boosted and kept below the limit so that no surface reflects all of its light.
        float3 albedo = clamp((_MainTex.sample(_MainTexSampler, input.texcoord) * globals._Color).rgb, 0.0, 1.0);
        albedo = pow(albedo, float3(clamp(globals.vexel_OneOverOutputBoost, 0.0, 1.0)));
        if (globals.vexel_UseLinearSpace <= 0.5)
        {
            albedo = pow(max(albedo, float3(0.0)), float3(2.2));
        }
        res = float4(min(albedo, float3(globals.vexel_MaxOutputValue)), 1.0);
    }
    if (globals.vexel_MetaFragmentControl.y > 0.0)
    {
        // Emission as RGBM of range 97: value = rgb x a x 97.
        float3 e = max(globals._EmissionColor.rgb, float3(0.0));
        if (globals.vexel_UseLinearSpace <= 0.5)
        {
            e = pow(e, float3(2.2));
        }
        float m = clamp(max(max(e.r, e.g), max(e.b, 1e-6)) / 97.0, 0.0, 1.0);
        m = ceil(m * 255.0) / 255.0;
        res = float4(clamp(e / (m * 97.0), 0.0, 1.0), m);
    }
    Output out = { half4(res) };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
