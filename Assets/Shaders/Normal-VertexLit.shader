// Normal-VertexLit.shader: a diffuse surface lit in the vertex program by up to eight lights.
Shader "Legacy Shaders/VertexLit" {
Properties {
  _Color ("Main Color", Color) = (1,1,1,1)
  _MainTex ("Base (RGB)", 2D) = "white" {}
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
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 vexel_LightShadowBias;
void main() {
  highp vec4 clip = glstate_matrix_mvp * _glesVertex;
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
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 vexel_LightShadowBias;
void main() {
  highp vec4 clip = glstate_matrix_mvp * _glesVertex;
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
      ConstBuffer "VGlobals" 80
      Matrix 0 [glstate_matrix_mvp]
      Vector 64 [vexel_LightShadowBias]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4 vexel_LightShadowBias;
};
struct Input
{
    float4 vertex [[attribute(0)]];
};
struct Output
{
    float4 position [[position]];
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    float4 clip = globals.glstate_matrix_mvp * input.vertex;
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
}
  Fallback Off
}
