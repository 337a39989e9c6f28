// Standard.shader: one of the engine's built-in shaders.
Shader "Standard" {
Properties {
  _Color ("Color", Color) = (1,1,1,1)
  _MainTex ("Albedo", 2D) = "white" {}
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry" }
  Pass {
    Tags { "LightMode"="ForwardBase" }
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      Vector 5 [_Color]
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesColor;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_FragColor = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      Vector 5 [_Color]
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesColor;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
out lowp vec4 xlv_COLOR;
out highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in lowp vec4 xlv_COLOR;
in highp vec2 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = texture(_MainTex, xlv_TEXCOORD0) * _Color;
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "color" ATTR2
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 80
      Matrix 0 [glstate_matrix_mvp]
      Vector 64 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float4 color [[attribute(2)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float4 color;
    float2 texcoord;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.color,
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
    float4 color;
    float2 texcoord;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]])
{
    Output out = { half4(float4(_MainTex.sample(_MainTexSampler, input.texcoord)) * globals._Color) };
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
