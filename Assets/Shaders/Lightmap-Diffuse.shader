// Lightmap-Diffuse.shader: the diffuse surface with its baked light: LIGHTMAP_ON draws albedo times
// the renderer's lightmap (vexel_Lightmap at its second coordinates scaled by vexel_LightmapST);
// LIGHTMAP_OFF lights it by the SH ambient and the main directional light; DYNAMICLIGHTMAP_ON adds
// the realtime GI output (vexel_DynamicLightmap, RGBM). The META pass draws albedo and emission into
// the GI system's space for the realtime GI inputs.
Shader "Legacy Shaders/Lightmapped/Diffuse" {
Properties {
  _Color ("Main Color", Color) = (1,1,1,1)
  _MainTex ("Base (RGB)", 2D) = "white" {}
  _EmissionColor ("Emission", Color) = (0,0,0,0)
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry" }
  Pass {
    Name "FORWARD"
    Tags { "LightMode"="ForwardBase" }
    Program "vp" {
     SubProgram "gles " {
      Keywords { "LIGHTMAP_OFF" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
#define LIGHTMAP_OFF 1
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
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = vec2(0.0);
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  xlv_LIGHT = ShadeSH(n) + _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define LIGHTMAP_OFF 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 light = xlv_LIGHT;
  gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_OFF" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define LIGHTMAP_OFF 1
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
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
out highp vec2 xlv_TEXCOORD0;
out highp vec2 xlv_TEXCOORD1;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = vec2(0.0);
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  xlv_LIGHT = ShadeSH(n) + _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define LIGHTMAP_OFF 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in highp vec2 xlv_TEXCOORD1;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 light = xlv_LIGHT;
  _glesFragData = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "LIGHTMAP_OFF" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 288
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_World2Object]
      Vector 128 [_MainTex_ST]
      Vector 144 [vexel_SHAr]
      Vector 160 [vexel_SHAg]
      Vector 176 [vexel_SHAb]
      Vector 192 [vexel_SHBr]
      Vector 208 [vexel_SHBg]
      Vector 224 [vexel_SHBb]
      Vector 240 [vexel_SHC]
      Vector 256 [_WorldSpaceLightPos0]
      Vector 272 [_LightColor0]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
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
      Keywords { "LIGHTMAP_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      "!!GLES
#ifdef VERTEX
#define LIGHTMAP_ON 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
attribute vec4 _glesMultiTexCoord1;
uniform highp vec4 vexel_LightmapST;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = _glesMultiTexCoord1.xy * vexel_LightmapST.xy + vexel_LightmapST.zw;
  xlv_LIGHT = vec3(1.0);
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define LIGHTMAP_ON 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform sampler2D vexel_Lightmap;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  // The baked light as stored: albedo times the lightmap's colour.
  mediump vec3 light = texture2D(vexel_Lightmap, xlv_TEXCOORD1).rgb;
  gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define LIGHTMAP_ON 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
in vec4 _glesMultiTexCoord1;
uniform highp vec4 vexel_LightmapST;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec2 xlv_TEXCOORD1;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = _glesMultiTexCoord1.xy * vexel_LightmapST.xy + vexel_LightmapST.zw;
  xlv_LIGHT = vec3(1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define LIGHTMAP_ON 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform sampler2D vexel_Lightmap;
in highp vec2 xlv_TEXCOORD0;
in highp vec2 xlv_TEXCOORD1;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  // The baked light as stored: albedo times the lightmap's colour.
  mediump vec3 light = texture(vexel_Lightmap, xlv_TEXCOORD1).rgb;
  _glesFragData = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "LIGHTMAP_ON" }
      Bind "vertex" ATTR0
      Bind "texcoord" ATTR3
      Bind "texcoord1" ATTR4
      ConstBuffer "VGlobals" 96
      Matrix 0 [glstate_matrix_mvp]
      Vector 64 [_MainTex_ST]
      Vector 80 [vexel_LightmapST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4 _MainTex_ST;
    float4 vexel_LightmapST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float4 texcoord [[attribute(3)]];
    float4 texcoord1 [[attribute(4)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float2 texcoord1;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   input.texcoord1.xy * globals.vexel_LightmapST.xy + globals.vexel_LightmapST.zw };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "LIGHTMAP_OFF" "DYNAMICLIGHTMAP_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      "!!GLES
#ifdef VERTEX
#define LIGHTMAP_OFF 1
#define DYNAMICLIGHTMAP_ON 1
attribute vec4 _glesVertex;
attribute vec4 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
attribute vec4 _glesMultiTexCoord1;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform highp vec4 vexel_DynamicLightmapST;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = _glesMultiTexCoord1.xy * vexel_DynamicLightmapST.xy + vexel_DynamicLightmapST.zw;
  mediump vec3 n = normalize((vec4(_glesNormal.xyz, 0.0) * _World2Object).xyz);
  // The ambient reaches a realtime-GI surface through its GI output, not through the SH.
  xlv_LIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define LIGHTMAP_OFF 1
#define DYNAMICLIGHTMAP_ON 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform sampler2D vexel_DynamicLightmap;
uniform mediump vec4 vexel_DynamicLightmap_HDR;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  // The realtime GI output is RGBM: (range x a) x rgb, raised to the colour space's exponent.
  highp vec4 gi = texture2D(vexel_DynamicLightmap, xlv_TEXCOORD1);
  highp vec3 indirect = pow(max((vexel_DynamicLightmap_HDR.x * gi.a) * gi.rgb, vec3(0.0)), vec3(vexel_DynamicLightmap_HDR.y));
  gl_FragColor = vec4(albedo.rgb * (xlv_LIGHT + indirect), albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_OFF" "DYNAMICLIGHTMAP_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define LIGHTMAP_OFF 1
#define DYNAMICLIGHTMAP_ON 1
in vec4 _glesVertex;
in vec4 _glesNormal;
in vec4 _glesMultiTexCoord0;
in vec4 _glesMultiTexCoord1;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform highp vec4 vexel_DynamicLightmapST;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
out highp vec2 xlv_TEXCOORD0;
out highp vec2 xlv_TEXCOORD1;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = _glesMultiTexCoord1.xy * vexel_DynamicLightmapST.xy + vexel_DynamicLightmapST.zw;
  mediump vec3 n = normalize((vec4(_glesNormal.xyz, 0.0) * _World2Object).xyz);
  // The ambient reaches a realtime-GI surface through its GI output, not through the SH.
  xlv_LIGHT = _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define LIGHTMAP_OFF 1
#define DYNAMICLIGHTMAP_ON 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform sampler2D vexel_DynamicLightmap;
uniform mediump vec4 vexel_DynamicLightmap_HDR;
in highp vec2 xlv_TEXCOORD0;
in highp vec2 xlv_TEXCOORD1;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  // The realtime GI output is RGBM: (range x a) x rgb, raised to the colour space's exponent.
  highp vec4 gi = texture(vexel_DynamicLightmap, xlv_TEXCOORD1);
  highp vec3 indirect = pow(max((vexel_DynamicLightmap_HDR.x * gi.a) * gi.rgb, vec3(0.0)), vec3(vexel_DynamicLightmap_HDR.y));
  _glesFragData = vec4(albedo.rgb * (xlv_LIGHT + indirect), albedo.a);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "LIGHTMAP_OFF" "DYNAMICLIGHTMAP_ON" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      Bind "texcoord" ATTR3
      Bind "texcoord1" ATTR4
      ConstBuffer "VGlobals" 192
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_World2Object]
      Vector 128 [_MainTex_ST]
      Vector 144 [vexel_DynamicLightmapST]
      Vector 160 [_WorldSpaceLightPos0]
      Vector 176 [_LightColor0]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _World2Object;
    float4 _MainTex_ST;
    float4 vexel_DynamicLightmapST;
    float4 _WorldSpaceLightPos0;
    float4 _LightColor0;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float4 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
    float4 texcoord1 [[attribute(4)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float2 texcoord1;
    float3 light;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float3 n = normalize((float4(input.normal.xyz, 0.0) * globals._World2Object).xyz);
    // The ambient reaches a realtime-GI surface through its GI output, not through the SH.
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   input.texcoord1.xy * globals.vexel_DynamicLightmapST.xy + globals.vexel_DynamicLightmapST.zw,
                   globals._LightColor0.rgb * max(0.0, dot(n, globals._WorldSpaceLightPos0.xyz)) };
    return out;
}
"
     }
    }
    Program "fp" {
     SubProgram "gles " {
      Keywords { "LIGHTMAP_OFF" "DYNAMICLIGHTMAP_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_OFF" "DYNAMICLIGHTMAP_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "LIGHTMAP_OFF" "DYNAMICLIGHTMAP_ON" }
      ConstBuffer "FGlobals" 32
      Vector 0 [_Color]
      Vector 16 [vexel_DynamicLightmap_HDR]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [vexel_DynamicLightmap] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
    float4 vexel_DynamicLightmap_HDR;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float2 texcoord1;
    float3 light;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<float> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            texture2d<float> vexel_DynamicLightmap [[texture(1)]], sampler vexel_DynamicLightmapSampler [[sampler(1)]])
{
    float4 albedo = _MainTex.sample(_MainTexSampler, input.texcoord) * globals._Color;
    // The realtime GI output is RGBM: (range x a) x rgb, raised to the colour space's exponent.
    float4 gi = vexel_DynamicLightmap.sample(vexel_DynamicLightmapSampler, input.texcoord1);
    float3 indirect = pow(max((globals.vexel_DynamicLightmap_HDR.x * gi.a) * gi.rgb, float3(0.0)),
                          float3(globals.vexel_DynamicLightmap_HDR.y));
    Output out = { half4(float4(albedo.rgb * (input.light + indirect), albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "LIGHTMAP_OFF" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_OFF" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "LIGHTMAP_OFF" }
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
                            texture2d<float> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    float4 albedo = _MainTex.sample(_MainTexSampler, input.texcoord) * globals._Color;
    Output out = { half4(float4(albedo.rgb * input.light, albedo.a)) };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "LIGHTMAP_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "LIGHTMAP_ON" }
      ConstBuffer "FGlobals" 16
      Vector 0 [_Color]
      BindCB "FGlobals" 0
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [vexel_Lightmap] 2D 1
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
    float2 texcoord1;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<float> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]],
                            texture2d<float> vexel_Lightmap [[texture(1)]], sampler vexel_LightmapSampler [[sampler(1)]])
{
    float4 albedo = _MainTex.sample(_MainTexSampler, input.texcoord) * globals._Color;
    // The baked light as stored: albedo times the lightmap's colour.
    float3 light = vexel_Lightmap.sample(vexel_LightmapSampler, input.texcoord1).rgb;
    Output out = { half4(float4(albedo.rgb * light, albedo.a)) };
    return out;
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
