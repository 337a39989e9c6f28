// Internal-DeferredReflections.shader: deferred shading's reflections. Pass 0 draws one reflection
// probe (or the default reflection) from the G-buffer: the specular colour of target 1 times the
// probe's cube map in the reflected direction, box-projected when the probe asks, with its weight in
// alpha across the blend distance. Pass 1 composes the reflections into target 3: added in HDR,
// exp2(-reflection) multiplied in LDR.
Shader "Hidden/Internal-DeferredReflections" {
Properties {
  _SrcBlend ("", Float) = 1
  _DstBlend ("", Float) = 0
}
SubShader {
  Pass {
    ZWrite Off
    Blend [_SrcBlend] [_DstBlend]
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
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec3 _WorldSpaceCameraPos;
uniform highp vec4 vexel_SpecCube0_HDR;
uniform highp vec4 vexel_SpecCube0_BoxMax;
uniform highp vec4 vexel_SpecCube0_BoxMin;
uniform highp vec4 vexel_SpecCube0_ProbePosition;
uniform highp vec4 vexel_SpecCube1_ProbePosition;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec3 xlv_WorldSpaceCameraPos;
flat out highp vec4 xlv_vexel_SpecCube0_HDR;
flat out highp vec4 xlv_vexel_SpecCube0_BoxMax;
flat out highp vec4 xlv_vexel_SpecCube0_BoxMin;
flat out highp vec4 xlv_vexel_SpecCube0_ProbePosition;
flat out highp vec4 xlv_vexel_SpecCube1_ProbePosition;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_WorldSpaceCameraPos = _WorldSpaceCameraPos;
  xlv_vexel_SpecCube0_HDR = vexel_SpecCube0_HDR;
  xlv_vexel_SpecCube0_BoxMax = vexel_SpecCube0_BoxMax;
  xlv_vexel_SpecCube0_BoxMin = vexel_SpecCube0_BoxMin;
  xlv_vexel_SpecCube0_ProbePosition = vexel_SpecCube0_ProbePosition;
  xlv_vexel_SpecCube1_ProbePosition = vexel_SpecCube1_ProbePosition;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform lowp sampler2D _CameraGBufferTexture1;
uniform highp sampler2D _CameraGBufferTexture2;
flat in highp vec3 xlv_WorldSpaceCameraPos;
#define _WorldSpaceCameraPos xlv_WorldSpaceCameraPos
uniform lowp samplerCube vexel_SpecCube0;
flat in highp vec4 xlv_vexel_SpecCube0_HDR;
#define vexel_SpecCube0_HDR xlv_vexel_SpecCube0_HDR
flat in highp vec4 xlv_vexel_SpecCube0_BoxMax;
#define vexel_SpecCube0_BoxMax xlv_vexel_SpecCube0_BoxMax
flat in highp vec4 xlv_vexel_SpecCube0_BoxMin;
#define vexel_SpecCube0_BoxMin xlv_vexel_SpecCube0_BoxMin
flat in highp vec4 xlv_vexel_SpecCube0_ProbePosition;
#define vexel_SpecCube0_ProbePosition xlv_vexel_SpecCube0_ProbePosition
flat in highp vec4 xlv_vexel_SpecCube1_ProbePosition;
#define vexel_SpecCube1_ProbePosition xlv_vexel_SpecCube1_ProbePosition
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The reflections step sets _CameraClipToWorld: the device's y
// flip, the inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp vec4 world = _CameraClipToWorld * vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  return world.xyz / world.w;
}
// The reflected direction towards the probe's box when it projects onto its box.
highp vec3 BoxProjected(highp vec3 dir, highp vec3 worldPos) {
  if (vexel_SpecCube0_ProbePosition.w > 0.0) {
    highp vec3 toMax = (vexel_SpecCube0_BoxMax.xyz - worldPos) / dir;
    highp vec3 toMin = (vexel_SpecCube0_BoxMin.xyz - worldPos) / dir;
    highp vec3 far = max(toMax, toMin);
    highp float t = min(min(far.x, far.y), far.z);
    return worldPos + dir * t - vexel_SpecCube0_ProbePosition.xyz;
  }
  return dir;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraGBufferTexture2, uv).xyz * 2.0 - 1.0);
  lowp vec3 specular = texture(_CameraGBufferTexture1, uv).rgb;
  highp vec3 view = normalize(worldPos - _WorldSpaceCameraPos);
  highp vec3 dir = BoxProjected(reflect(view, n), worldPos);
  mediump vec4 cube = texture(vexel_SpecCube0, dir);
  mediump vec3 reflection = cube.rgb * vexel_SpecCube0_HDR.x * specular;
  // Full weight inside the box, fading to none across the blend distance outside it.
  highp vec3 outside = max(max(vexel_SpecCube0_BoxMin.xyz - worldPos, worldPos - vexel_SpecCube0_BoxMax.xyz), 0.0);
  highp float weight = clamp(1.0 - length(outside) / vexel_SpecCube1_ProbePosition.w, 0.0, 1.0);
  _glesFragData = vec4(reflection, weight);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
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
};
struct Output
{
    float4 position [[position]];
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex };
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
      ConstBuffer "FGlobals" 176
      Matrix 0 [_CameraClipToWorld]
      Vector 64 [_ScreenParams]
      Vector 80 [_WorldSpaceCameraPos] 3
      Vector 96 [vexel_SpecCube0_HDR]
      Vector 112 [vexel_SpecCube0_BoxMax]
      Vector 128 [vexel_SpecCube0_BoxMin]
      Vector 144 [vexel_SpecCube0_ProbePosition]
      Vector 160 [vexel_SpecCube1_ProbePosition]
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraGBufferTexture1] 2D 1
      SetTexture 2 [_CameraGBufferTexture2] 2D 2
      SetTexture 3 [vexel_SpecCube0] CUBE 3
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4 _ScreenParams;
    float3 _WorldSpaceCameraPos;
    float4 vexel_SpecCube0_HDR;
    float4 vexel_SpecCube0_BoxMax;
    float4 vexel_SpecCube0_BoxMin;
    float4 vexel_SpecCube0_ProbePosition;
    float4 vexel_SpecCube1_ProbePosition;
};
struct Input
{
    float4 position [[position]];
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
                            texture2d<float> _CameraGBufferTexture1 [[texture(1)]], sampler _CameraGBufferTexture1Sampler [[sampler(1)]],
                            texture2d<float> _CameraGBufferTexture2 [[texture(2)]], sampler _CameraGBufferTexture2Sampler [[sampler(2)]],
                            texturecube<float> vexel_SpecCube0 [[texture(3)]], sampler vexel_SpecCube0Sampler [[sampler(3)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The reflections
    // step sets _CameraClipToWorld: the device's y flip, the inverse projection and the
    // camera-to-world matrix in one.
    float4 world = globals._CameraClipToWorld * float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float3 worldPos = world.xyz / world.w;
    float3 n = normalize(_CameraGBufferTexture2.sample(_CameraGBufferTexture2Sampler, uv).xyz * 2.0 - 1.0);
    float3 specular = _CameraGBufferTexture1.sample(_CameraGBufferTexture1Sampler, uv).rgb;
    float3 view = normalize(worldPos - globals._WorldSpaceCameraPos.xyz);
    float3 dir = reflect(view, n);
    // The reflected direction towards the probe's box when it projects onto its box.
    if (globals.vexel_SpecCube0_ProbePosition.w > 0.0)
    {
        float3 toMax = (globals.vexel_SpecCube0_BoxMax.xyz - worldPos) / dir;
        float3 toMin = (globals.vexel_SpecCube0_BoxMin.xyz - worldPos) / dir;
        float3 far = max(toMax, toMin);
        float t = min(min(far.x, far.y), far.z);
        dir = worldPos + dir * t - globals.vexel_SpecCube0_ProbePosition.xyz;
    }
    float4 cube = vexel_SpecCube0.sample(vexel_SpecCube0Sampler, dir);
    float3 reflection = cube.rgb * globals.vexel_SpecCube0_HDR.x * specular;
    // Full weight inside the box, fading to none across the blend distance outside it.
    float3 outside = max(max(globals.vexel_SpecCube0_BoxMin.xyz - worldPos, worldPos - globals.vexel_SpecCube0_BoxMax.xyz), 0.0);
    float weight = clamp(1.0 - length(outside) / globals.vexel_SpecCube1_ProbePosition.w, 0.0, 1.0);
    Output out = { half4(float4(reflection, weight)) };
    return out;
}
"
     }
    }
  }
  Pass {
    ZTest Always Cull Off ZWrite Off
    Blend [_SrcBlend] [_DstBlend]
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
  gl_FragColor = vec4(1.0);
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
uniform highp vec4 _ScreenParams;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp vec4 xlv_ScreenParams;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_ScreenParams = _ScreenParams;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraReflectionsTexture;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
void main() {
  // Multiplied into LDR target 3, which holds exp2(-light); at highp, as every pass that writes it.
  highp vec3 r = texture(_CameraReflectionsTexture, gl_FragCoord.xy / _ScreenParams.xy).rgb;
  _glesFragData = vec4(exp2(-r), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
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
};
struct Output
{
    float4 position [[position]];
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex };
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
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _ScreenParams;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp vec4 xlv_ScreenParams;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_ScreenParams = _ScreenParams;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraReflectionsTexture;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
void main() {
  mediump vec3 r = texture(_CameraReflectionsTexture, gl_FragCoord.xy / _ScreenParams.xy).rgb;
  _glesFragData = vec4(r, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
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
    Output out = { globals.glstate_matrix_mvp * input.vertex };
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
      Vector 0 [_ScreenParams]
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraReflectionsTexture] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _ScreenParams;
};
struct Input
{
    float4 position [[position]];
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<float> _CameraReflectionsTexture [[texture(0)]], sampler _CameraReflectionsTextureSampler [[sampler(0)]])
{
    float3 r = _CameraReflectionsTexture.sample(_CameraReflectionsTextureSampler, input.position.xy / globals._ScreenParams.xy).rgb;
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(r, 0.0)) };
#else
    // Multiplied into LDR target 3, which holds exp2(-light).
    Output out = { half4(float4(exp2(-r), 1.0)) };
#endif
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
      Vector 0 [_ScreenParams]
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraReflectionsTexture] 2D 0
      "metal_fs
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _ScreenParams;
};
struct Input
{
    float4 position [[position]];
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<float> _CameraReflectionsTexture [[texture(0)]], sampler _CameraReflectionsTextureSampler [[sampler(0)]])
{
    float3 r = _CameraReflectionsTexture.sample(_CameraReflectionsTextureSampler, input.position.xy / globals._ScreenParams.xy).rgb;
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(r, 0.0)) };
#else
    // Multiplied into LDR target 3, which holds exp2(-light).
    Output out = { half4(float4(exp2(-r), 1.0)) };
#endif
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
