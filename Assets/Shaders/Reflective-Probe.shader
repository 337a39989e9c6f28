// Reflective-Probe.shader: a surface that shows the reflection probes around it, looked up along the
// view ray reflected about its normal and box-projected for a probe that asks for it, as the deferred
// reflections do: vexel_SpecCube0 and vexel_SpecCube1 with their decode values, blended by the weight
// of probe 0 (vexel_SpecCube0_BoxMin.w), times _Color. The deferred pass fills the G-buffer with no
// albedo and _Color as specular colour: the deferred reflections then lay the probes over it per pixel.
Shader "Legacy Shaders/Reflective/Probe" {
Properties {
  _Color ("Main Color", Color) = (1,1,1,1)
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry" }
  Pass {
    Name "FORWARD"
    Tags { "LightMode"="ForwardBase" }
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
uniform highp mat4 _World2Object;
varying mediump vec3 xlv_NORMAL;
varying highp vec3 xlv_WORLDPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform highp vec3 _WorldSpaceCameraPos;
uniform lowp vec4 _Color;
uniform lowp samplerCube vexel_SpecCube0;
uniform lowp samplerCube vexel_SpecCube1;
uniform mediump vec4 vexel_SpecCube0_HDR;
uniform mediump vec4 vexel_SpecCube1_HDR;
uniform highp vec4 vexel_SpecCube0_BoxMin;
uniform highp vec4 vexel_SpecCube0_BoxMax;
uniform highp vec4 vexel_SpecCube0_ProbePosition;
uniform highp vec4 vexel_SpecCube1_BoxMin;
uniform highp vec4 vexel_SpecCube1_BoxMax;
uniform highp vec4 vexel_SpecCube1_ProbePosition;
// The reflected direction towards the probe's box when it projects onto its box (w of the probe
// position), as the deferred reflections look it up.
highp vec3 BoxProjected(highp vec3 dir, highp vec3 worldPos, highp vec4 probePos, highp vec4 boxMin, highp vec4 boxMax) {
  if (probePos.w > 0.0) {
    highp vec3 far = max((boxMax.xyz - worldPos) / dir, (boxMin.xyz - worldPos) / dir);
    highp float t = min(min(far.x, far.y), far.z);
    return worldPos + dir * t - probePos.xyz;
  }
  return dir;
}
varying mediump vec3 xlv_NORMAL;
varying highp vec3 xlv_WORLDPOS;
void main() {
  highp vec3 n = normalize(xlv_NORMAL);
  highp vec3 r = reflect(normalize(xlv_WORLDPOS - _WorldSpaceCameraPos), n);
  highp vec3 d0 = BoxProjected(r, xlv_WORLDPOS, vexel_SpecCube0_ProbePosition, vexel_SpecCube0_BoxMin, vexel_SpecCube0_BoxMax);
  highp vec3 d1 = BoxProjected(r, xlv_WORLDPOS, vexel_SpecCube1_ProbePosition, vexel_SpecCube1_BoxMin, vexel_SpecCube1_BoxMax);
  mediump vec3 c0 = textureCube(vexel_SpecCube0, d0).rgb * vexel_SpecCube0_HDR.x;
  mediump vec3 c1 = textureCube(vexel_SpecCube1, d1).rgb * vexel_SpecCube1_HDR.x;
  // The blend factor is the weight of probe 0.
  gl_FragColor = vec4(mix(c1, c0, vexel_SpecCube0_BoxMin.w) * _Color.rgb, _Color.a);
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
uniform highp mat4 _World2Object;
out mediump vec3 xlv_NORMAL;
out highp vec3 xlv_WORLDPOS;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_NORMAL = (vec4(_glesNormal, 0.0) * _World2Object).xyz;
  xlv_WORLDPOS = (_Object2World * _glesVertex).xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
uniform highp vec3 _WorldSpaceCameraPos;
uniform lowp vec4 _Color;
uniform lowp samplerCube vexel_SpecCube0;
uniform lowp samplerCube vexel_SpecCube1;
uniform mediump vec4 vexel_SpecCube0_HDR;
uniform mediump vec4 vexel_SpecCube1_HDR;
uniform highp vec4 vexel_SpecCube0_BoxMin;
uniform highp vec4 vexel_SpecCube0_BoxMax;
uniform highp vec4 vexel_SpecCube0_ProbePosition;
uniform highp vec4 vexel_SpecCube1_BoxMin;
uniform highp vec4 vexel_SpecCube1_BoxMax;
uniform highp vec4 vexel_SpecCube1_ProbePosition;
// The reflected direction towards the probe's box when it projects onto its box (w of the probe
// position), as the deferred reflections look it up.
highp vec3 BoxProjected(highp vec3 dir, highp vec3 worldPos, highp vec4 probePos, highp vec4 boxMin, highp vec4 boxMax) {
  if (probePos.w > 0.0) {
    highp vec3 far = max((boxMax.xyz - worldPos) / dir, (boxMin.xyz - worldPos) / dir);
    highp float t = min(min(far.x, far.y), far.z);
    return worldPos + dir * t - probePos.xyz;
  }
  return dir;
}
in mediump vec3 xlv_NORMAL;
in highp vec3 xlv_WORLDPOS;
void main() {
  highp vec3 n = normalize(xlv_NORMAL);
  highp vec3 r = reflect(normalize(xlv_WORLDPOS - _WorldSpaceCameraPos), n);
  highp vec3 d0 = BoxProjected(r, xlv_WORLDPOS, vexel_SpecCube0_ProbePosition, vexel_SpecCube0_BoxMin, vexel_SpecCube0_BoxMax);
  highp vec3 d1 = BoxProjected(r, xlv_WORLDPOS, vexel_SpecCube1_ProbePosition, vexel_SpecCube1_BoxMin, vexel_SpecCube1_BoxMax);
  mediump vec3 c0 = texture(vexel_SpecCube0, d0).rgb * vexel_SpecCube0_HDR.x;
  mediump vec3 c1 = texture(vexel_SpecCube1, d1).rgb * vexel_SpecCube1_HDR.x;
  // The blend factor is the weight of probe 0.
  _glesFragData = vec4(mix(c1, c0, vexel_SpecCube0_BoxMin.w) * _Color.rgb, _Color.a);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      ConstBuffer "VGlobals" 192
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_World2Object]
      Matrix 128 [_Object2World]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _World2Object;
    float4x4 _Object2World;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
};
struct Output
{
    float4 position [[position]];
    float3 normal;
    float3 worldPos;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex, (float4(input.normal, 0.0) * globals._World2Object).xyz, (globals._Object2World * input.vertex).xyz };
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
      ConstBuffer "FGlobals" 160
      Vector 0 [_Color]
      Vector 16 [vexel_SpecCube0_HDR]
      Vector 32 [vexel_SpecCube1_HDR]
      Vector 48 [vexel_SpecCube0_BoxMin]
      Vector 64 [vexel_SpecCube0_BoxMax]
      Vector 80 [vexel_SpecCube0_ProbePosition]
      Vector 96 [vexel_SpecCube1_BoxMin]
      Vector 112 [vexel_SpecCube1_BoxMax]
      Vector 128 [vexel_SpecCube1_ProbePosition]
      Vector 144 [_WorldSpaceCameraPos] 3
      BindCB "FGlobals" 0
      SetTexture 0 [vexel_SpecCube0] CUBE 0
      SetTexture 1 [vexel_SpecCube1] CUBE 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
    float4 vexel_SpecCube0_HDR;
    float4 vexel_SpecCube1_HDR;
    float4 vexel_SpecCube0_BoxMin;
    float4 vexel_SpecCube0_BoxMax;
    float4 vexel_SpecCube0_ProbePosition;
    float4 vexel_SpecCube1_BoxMin;
    float4 vexel_SpecCube1_BoxMax;
    float4 vexel_SpecCube1_ProbePosition;
    float3 _WorldSpaceCameraPos;
};
struct Input
{
    float4 position [[position]];
    float3 normal;
    float3 worldPos;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texturecube<float> vexel_SpecCube0 [[texture(0)]], sampler vexel_SpecCube0Sampler [[sampler(0)]],
                            texturecube<float> vexel_SpecCube1 [[texture(1)]], sampler vexel_SpecCube1Sampler [[sampler(1)]])
{
    float3 n = normalize(input.normal);
    float3 r = reflect(normalize(input.worldPos - globals._WorldSpaceCameraPos), n);
    // Box projection as the deferred reflections do it, when the probe asks (w of its position).
    float3 d0 = r;
    if (globals.vexel_SpecCube0_ProbePosition.w > 0.0)
    {
        float3 far0 = max((globals.vexel_SpecCube0_BoxMax.xyz - input.worldPos) / r, (globals.vexel_SpecCube0_BoxMin.xyz - input.worldPos) / r);
        float t0 = min(min(far0.x, far0.y), far0.z);
        d0 = input.worldPos + r * t0 - globals.vexel_SpecCube0_ProbePosition.xyz;
    }
    float3 d1 = r;
    if (globals.vexel_SpecCube1_ProbePosition.w > 0.0)
    {
        float3 far1 = max((globals.vexel_SpecCube1_BoxMax.xyz - input.worldPos) / r, (globals.vexel_SpecCube1_BoxMin.xyz - input.worldPos) / r);
        float t1 = min(min(far1.x, far1.y), far1.z);
        d1 = input.worldPos + r * t1 - globals.vexel_SpecCube1_ProbePosition.xyz;
    }
    float3 c0 = vexel_SpecCube0.sample(vexel_SpecCube0Sampler, d0).rgb * globals.vexel_SpecCube0_HDR.x;
    float3 c1 = vexel_SpecCube1.sample(vexel_SpecCube1Sampler, d1).rgb * globals.vexel_SpecCube1_HDR.x;
    // The blend factor is the weight of probe 0.
    Output out = { half4(float4(mix(c1, c0, globals.vexel_SpecCube0_BoxMin.w) * globals._Color.rgb, globals._Color.a)) };
    return out;
}
"
     }
    }
  }
  Pass {
    Name "DEFERRED"
    Tags { "LightMode"="Deferred" }
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
precision mediump float;
void main() {
  // One target on OpenGL ES 2: the albedo only.
  gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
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
layout(location = 0) out mediump vec4 _glesFragData0;
layout(location = 1) out mediump vec4 _glesFragData1;
layout(location = 2) out mediump vec4 _glesFragData2;
layout(location = 3) out mediump vec4 _glesFragData3;
uniform lowp vec4 _Color;
in mediump vec3 xlv_NORMAL;
void main() {
  _glesFragData0 = vec4(0.0, 0.0, 0.0, 1.0);
  _glesFragData1 = vec4(_Color.rgb, 1.0);
  _glesFragData2 = vec4(normalize(xlv_NORMAL) * 0.5 + 0.5, 1.0);
  // No light of its own: LDR target 3 holds exp2(-0).
  _glesFragData3 = vec4(1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      ConstBuffer "VGlobals" 128
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_World2Object]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _World2Object;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
};
struct Output
{
    float4 position [[position]];
    float3 normal;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex, (float4(input.normal, 0.0) * globals._World2Object).xyz };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
precision mediump float;
void main() {
  // One target on OpenGL ES 2: the albedo only.
  gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define VEXEL_HDR_ON 1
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
#define VEXEL_HDR_ON 1
layout(location = 0) out mediump vec4 _glesFragData0;
layout(location = 1) out mediump vec4 _glesFragData1;
layout(location = 2) out mediump vec4 _glesFragData2;
layout(location = 3) out mediump vec4 _glesFragData3;
uniform lowp vec4 _Color;
in mediump vec3 xlv_NORMAL;
void main() {
  _glesFragData0 = vec4(0.0, 0.0, 0.0, 1.0);
  _glesFragData1 = vec4(_Color.rgb, 1.0);
  _glesFragData2 = vec4(normalize(xlv_NORMAL) * 0.5 + 0.5, 1.0);
  _glesFragData3 = vec4(0.0, 0.0, 0.0, 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
      ConstBuffer "VGlobals" 128
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_World2Object]
      BindCB "VGlobals" 0
      "metal_vs
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _World2Object;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float3 normal [[attribute(1)]];
};
struct Output
{
    float4 position [[position]];
    float3 normal;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex, (float4(input.normal, 0.0) * globals._World2Object).xyz };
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
    float3 normal;
};
struct Output
{
    half4 albedo [[color(0)]];
    half4 specular [[color(1)]];
    half4 normal [[color(2)]];
    half4 light [[color(3)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]])
{
#if defined(VEXEL_HDR_ON)
    float4 light = float4(0.0, 0.0, 0.0, 1.0);
#else
    // No light of its own: LDR target 3 holds exp2(-0).
    float4 light = float4(1.0);
#endif
    Output out = { half4(0.0, 0.0, 0.0, 1.0), half4(float4(globals._Color.rgb, 1.0)),
                   half4(float4(normalize(input.normal) * 0.5 + 0.5, 1.0)), half4(light) };
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 16
      Vector 0 [_Color]
      BindCB "FGlobals" 0
      "metal_fs
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _Color;
};
struct Input
{
    float4 position [[position]];
    float3 normal;
};
struct Output
{
    half4 albedo [[color(0)]];
    half4 specular [[color(1)]];
    half4 normal [[color(2)]];
    half4 light [[color(3)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]])
{
#if defined(VEXEL_HDR_ON)
    float4 light = float4(0.0, 0.0, 0.0, 1.0);
#else
    // No light of its own: LDR target 3 holds exp2(-0).
    float4 light = float4(1.0);
#endif
    Output out = { half4(0.0, 0.0, 0.0, 1.0), half4(float4(globals._Color.rgb, 1.0)),
                   half4(float4(normalize(input.normal) * 0.5 + 0.5, 1.0)), half4(light) };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
