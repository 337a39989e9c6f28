// Internal-PrePassCollectShadows.shader: the screen-space shadow mask of a directional light. Each
// pixel's world position is rebuilt from the camera's depth texture and its view ray, the cascade is
// picked by the split spheres (stable fit) or the split distances, and the map is compared there.
// The second subshader filters over 5 x 5 texels for soft shadows.
Shader "Hidden/Internal-PrePassCollectShadows" {
SubShader {
  Pass {
    ZWrite Off ZTest Always Cull Off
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
  // OpenGL ES 2 has no comparison samplers here: everything is lit.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_RAY;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
  // The view ray to the far plane, z towards the view.
  xlv_RAY = _glesNormal;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp sampler2DShadow _ShadowMapTexture;
uniform highp vec4 _ZBufferParams;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 _World2Shadow;
uniform highp mat4 _World2Shadow1;
uniform highp mat4 _World2Shadow2;
uniform highp mat4 _World2Shadow3;
uniform highp vec4 _LightSplitsNear;
uniform highp vec4 _LightSplitsFar;
uniform highp vec4 vexel_ShadowSplitSpheres0;
uniform highp vec4 vexel_ShadowSplitSpheres1;
uniform highp vec4 vexel_ShadowSplitSpheres2;
uniform highp vec4 vexel_ShadowSplitSpheres3;
uniform highp vec4 vexel_ShadowSplitSqRadii;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp vec4 _ShadowOffsets3;
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_RAY;
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
highp float Lit(highp vec3 c) {
  return texture(_ShadowMapTexture, c);
}
void main() {
  highp float depth = SceneDepth(xlv_TEXCOORD0);
  highp float linear01 = 1.0 / (_ZBufferParams.x * depth + _ZBufferParams.y);
  highp vec3 viewPos = xlv_RAY * linear01;
  highp vec4 worldPos = _CameraToWorld * vec4(viewPos, 1.0);
#if defined(SHADOWS_SPLIT_SPHERES)
  // The first sphere that holds the point.
  highp vec3 f0 = worldPos.xyz - vexel_ShadowSplitSpheres0.xyz;
  highp vec3 f1 = worldPos.xyz - vexel_ShadowSplitSpheres1.xyz;
  highp vec3 f2 = worldPos.xyz - vexel_ShadowSplitSpheres2.xyz;
  highp vec3 f3 = worldPos.xyz - vexel_ShadowSplitSpheres3.xyz;
  highp vec4 d2 = vec4(dot(f0, f0), dot(f1, f1), dot(f2, f2), dot(f3, f3));
  highp vec4 inside = vec4(lessThan(d2, vexel_ShadowSplitSqRadii));
  inside.yzw = clamp(inside.yzw - inside.xyz, 0.0, 1.0);
  highp float fadeDistance = length(worldPos.xyz - vexel_ShadowFadeCenterAndType.xyz);
#else
  // The split whose depth range holds the point.
  highp float z = viewPos.z;
  highp vec4 inside = vec4(greaterThanEqual(vec4(z), _LightSplitsNear)) * vec4(lessThan(vec4(z), _LightSplitsFar));
  highp float fadeDistance = z;
#endif
  highp vec4 coord = (_World2Shadow * worldPos) * inside.x + (_World2Shadow1 * worldPos) * inside.y +
                     (_World2Shadow2 * worldPos) * inside.z + (_World2Shadow3 * worldPos) * inside.w;
  highp float lit = dot(inside, vec4(1.0)) > 0.5 ? Lit(coord.xyz) : 1.0;
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
  _glesFragData = vec4(clamp(atten + fade, 0.0, 1.0));
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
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
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 ray;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    // The view ray to the far plane, z towards the view.
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.texcoord.xy, input.normal };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SPLIT_SPHERES 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_RAY;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
  // The view ray to the far plane, z towards the view.
  xlv_RAY = _glesNormal;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SPLIT_SPHERES 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp sampler2DShadow _ShadowMapTexture;
uniform highp vec4 _ZBufferParams;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 _World2Shadow;
uniform highp mat4 _World2Shadow1;
uniform highp mat4 _World2Shadow2;
uniform highp mat4 _World2Shadow3;
uniform highp vec4 _LightSplitsNear;
uniform highp vec4 _LightSplitsFar;
uniform highp vec4 vexel_ShadowSplitSpheres0;
uniform highp vec4 vexel_ShadowSplitSpheres1;
uniform highp vec4 vexel_ShadowSplitSpheres2;
uniform highp vec4 vexel_ShadowSplitSpheres3;
uniform highp vec4 vexel_ShadowSplitSqRadii;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp vec4 _ShadowOffsets3;
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_RAY;
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
highp float Lit(highp vec3 c) {
  return texture(_ShadowMapTexture, c);
}
void main() {
  highp float depth = SceneDepth(xlv_TEXCOORD0);
  highp float linear01 = 1.0 / (_ZBufferParams.x * depth + _ZBufferParams.y);
  highp vec3 viewPos = xlv_RAY * linear01;
  highp vec4 worldPos = _CameraToWorld * vec4(viewPos, 1.0);
#if defined(SHADOWS_SPLIT_SPHERES)
  // The first sphere that holds the point.
  highp vec3 f0 = worldPos.xyz - vexel_ShadowSplitSpheres0.xyz;
  highp vec3 f1 = worldPos.xyz - vexel_ShadowSplitSpheres1.xyz;
  highp vec3 f2 = worldPos.xyz - vexel_ShadowSplitSpheres2.xyz;
  highp vec3 f3 = worldPos.xyz - vexel_ShadowSplitSpheres3.xyz;
  highp vec4 d2 = vec4(dot(f0, f0), dot(f1, f1), dot(f2, f2), dot(f3, f3));
  highp vec4 inside = vec4(lessThan(d2, vexel_ShadowSplitSqRadii));
  inside.yzw = clamp(inside.yzw - inside.xyz, 0.0, 1.0);
  highp float fadeDistance = length(worldPos.xyz - vexel_ShadowFadeCenterAndType.xyz);
#else
  // The split whose depth range holds the point.
  highp float z = viewPos.z;
  highp vec4 inside = vec4(greaterThanEqual(vec4(z), _LightSplitsNear)) * vec4(lessThan(vec4(z), _LightSplitsFar));
  highp float fadeDistance = z;
#endif
  highp vec4 coord = (_World2Shadow * worldPos) * inside.x + (_World2Shadow1 * worldPos) * inside.y +
                     (_World2Shadow2 * worldPos) * inside.z + (_World2Shadow3 * worldPos) * inside.w;
  highp float lit = dot(inside, vec4(1.0)) > 0.5 ? Lit(coord.xyz) : 1.0;
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
  _glesFragData = vec4(clamp(atten + fade, 0.0, 1.0));
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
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
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 ray;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    // The view ray to the far plane, z towards the view.
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.texcoord.xy, input.normal };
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
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      ConstBuffer "FGlobals" 400
      Matrix 0 [_CameraToWorld]
      Matrix 64 [_World2Shadow]
      Matrix 128 [_World2Shadow1]
      Matrix 192 [_World2Shadow2]
      Matrix 256 [_World2Shadow3]
      Vector 320 [_ZBufferParams]
      Vector 336 [_LightSplitsNear]
      Vector 352 [_LightSplitsFar]
      Vector 368 [_LightShadowData]
      Vector 384 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraToWorld;
    float4x4 _World2Shadow;
    float4x4 _World2Shadow1;
    float4x4 _World2Shadow2;
    float4x4 _World2Shadow3;
    float4 _ZBufferParams;
    float4 _LightSplitsNear;
    float4 _LightSplitsFar;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 ray;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, input.texcoord);
    float linear01 = 1.0 / (globals._ZBufferParams.x * depth + globals._ZBufferParams.y);
    float3 viewPos = input.ray * linear01;
    float4 worldPos = globals._CameraToWorld * float4(viewPos, 1.0);
    // The split whose depth range holds the point.
    float z = viewPos.z;
    float4 inside = step(globals._LightSplitsNear, float4(z)) * (1.0 - step(globals._LightSplitsFar, float4(z)));
    float fadeDistance = z;
    float4 coord = (globals._World2Shadow * worldPos) * inside.x + (globals._World2Shadow1 * worldPos) * inside.y +
                   (globals._World2Shadow2 * worldPos) * inside.z + (globals._World2Shadow3 * worldPos) * inside.w;
    float lit = 1.0;
    if (dot(inside, float4(1.0)) > 0.5)
    {
        lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, coord.xy, coord.z);
    }
    float atten = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    Output out = { half4(clamp(atten + fade, 0.0, 1.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      ConstBuffer "FGlobals" 448
      Matrix 0 [_CameraToWorld]
      Matrix 64 [_World2Shadow]
      Matrix 128 [_World2Shadow1]
      Matrix 192 [_World2Shadow2]
      Matrix 256 [_World2Shadow3]
      Vector 320 [_ZBufferParams]
      Vector 336 [vexel_ShadowSplitSpheres0]
      Vector 352 [vexel_ShadowSplitSpheres1]
      Vector 368 [vexel_ShadowSplitSpheres2]
      Vector 384 [vexel_ShadowSplitSpheres3]
      Vector 400 [vexel_ShadowSplitSqRadii]
      Vector 416 [_LightShadowData]
      Vector 432 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraToWorld;
    float4x4 _World2Shadow;
    float4x4 _World2Shadow1;
    float4x4 _World2Shadow2;
    float4x4 _World2Shadow3;
    float4 _ZBufferParams;
    float4 vexel_ShadowSplitSpheres0;
    float4 vexel_ShadowSplitSpheres1;
    float4 vexel_ShadowSplitSpheres2;
    float4 vexel_ShadowSplitSpheres3;
    float4 vexel_ShadowSplitSqRadii;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 ray;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, input.texcoord);
    float linear01 = 1.0 / (globals._ZBufferParams.x * depth + globals._ZBufferParams.y);
    float3 viewPos = input.ray * linear01;
    float4 worldPos = globals._CameraToWorld * float4(viewPos, 1.0);
    // The first sphere that holds the point.
    float3 f0 = worldPos.xyz - globals.vexel_ShadowSplitSpheres0.xyz;
    float3 f1 = worldPos.xyz - globals.vexel_ShadowSplitSpheres1.xyz;
    float3 f2 = worldPos.xyz - globals.vexel_ShadowSplitSpheres2.xyz;
    float3 f3 = worldPos.xyz - globals.vexel_ShadowSplitSpheres3.xyz;
    float4 d2 = float4(dot(f0, f0), dot(f1, f1), dot(f2, f2), dot(f3, f3));
    float4 inside = 1.0 - step(globals.vexel_ShadowSplitSqRadii, d2);
    inside.yzw = clamp(inside.yzw - inside.xyz, 0.0, 1.0);
    float fadeDistance = length(worldPos.xyz - globals.vexel_ShadowFadeCenterAndType.xyz);
    float4 coord = (globals._World2Shadow * worldPos) * inside.x + (globals._World2Shadow1 * worldPos) * inside.y +
                   (globals._World2Shadow2 * worldPos) * inside.z + (globals._World2Shadow3 * worldPos) * inside.w;
    float lit = 1.0;
    if (dot(inside, float4(1.0)) > 0.5)
    {
        lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, coord.xy, coord.z);
    }
    float atten = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    Output out = { half4(clamp(atten + fade, 0.0, 1.0)) };
    return out;
}
"
     }
    }
  }
}
SubShader {
  Tags { "ShadowmapFilter"="PCF_5x5" }
  Pass {
    ZWrite Off ZTest Always Cull Off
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
  // OpenGL ES 2 has no comparison samplers here: everything is lit.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_RAY;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
  // The view ray to the far plane, z towards the view.
  xlv_RAY = _glesNormal;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp sampler2DShadow _ShadowMapTexture;
uniform highp vec4 _ZBufferParams;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 _World2Shadow;
uniform highp mat4 _World2Shadow1;
uniform highp mat4 _World2Shadow2;
uniform highp mat4 _World2Shadow3;
uniform highp vec4 _LightSplitsNear;
uniform highp vec4 _LightSplitsFar;
uniform highp vec4 vexel_ShadowSplitSpheres0;
uniform highp vec4 vexel_ShadowSplitSpheres1;
uniform highp vec4 vexel_ShadowSplitSpheres2;
uniform highp vec4 vexel_ShadowSplitSpheres3;
uniform highp vec4 vexel_ShadowSplitSqRadii;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp vec4 _ShadowOffsets3;
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_RAY;
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
highp float Lit(highp vec3 c) {
  // 5 x 5 taps one texel apart, each filtered by the comparison sampler.
  highp vec2 texel = 2.0 * _ShadowOffsets3.xy;
  highp float sum = 0.0;
  for (int y = -2; y <= 2; y++)
    for (int x = -2; x <= 2; x++)
      sum += texture(_ShadowMapTexture, vec3(c.xy + vec2(float(x), float(y)) * texel, c.z));
  return sum / 25.0;
}
void main() {
  highp float depth = SceneDepth(xlv_TEXCOORD0);
  highp float linear01 = 1.0 / (_ZBufferParams.x * depth + _ZBufferParams.y);
  highp vec3 viewPos = xlv_RAY * linear01;
  highp vec4 worldPos = _CameraToWorld * vec4(viewPos, 1.0);
#if defined(SHADOWS_SPLIT_SPHERES)
  // The first sphere that holds the point.
  highp vec3 f0 = worldPos.xyz - vexel_ShadowSplitSpheres0.xyz;
  highp vec3 f1 = worldPos.xyz - vexel_ShadowSplitSpheres1.xyz;
  highp vec3 f2 = worldPos.xyz - vexel_ShadowSplitSpheres2.xyz;
  highp vec3 f3 = worldPos.xyz - vexel_ShadowSplitSpheres3.xyz;
  highp vec4 d2 = vec4(dot(f0, f0), dot(f1, f1), dot(f2, f2), dot(f3, f3));
  highp vec4 inside = vec4(lessThan(d2, vexel_ShadowSplitSqRadii));
  inside.yzw = clamp(inside.yzw - inside.xyz, 0.0, 1.0);
  highp float fadeDistance = length(worldPos.xyz - vexel_ShadowFadeCenterAndType.xyz);
#else
  // The split whose depth range holds the point.
  highp float z = viewPos.z;
  highp vec4 inside = vec4(greaterThanEqual(vec4(z), _LightSplitsNear)) * vec4(lessThan(vec4(z), _LightSplitsFar));
  highp float fadeDistance = z;
#endif
  highp vec4 coord = (_World2Shadow * worldPos) * inside.x + (_World2Shadow1 * worldPos) * inside.y +
                     (_World2Shadow2 * worldPos) * inside.z + (_World2Shadow3 * worldPos) * inside.w;
  highp float lit = dot(inside, vec4(1.0)) > 0.5 ? Lit(coord.xyz) : 1.0;
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
  _glesFragData = vec4(clamp(atten + fade, 0.0, 1.0));
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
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
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 ray;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    // The view ray to the far plane, z towards the view.
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.texcoord.xy, input.normal };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SPLIT_SPHERES 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
out highp vec2 xlv_TEXCOORD0;
out highp vec3 xlv_RAY;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
  // The view ray to the far plane, z towards the view.
  xlv_RAY = _glesNormal;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SPLIT_SPHERES 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp sampler2DShadow _ShadowMapTexture;
uniform highp vec4 _ZBufferParams;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 _World2Shadow;
uniform highp mat4 _World2Shadow1;
uniform highp mat4 _World2Shadow2;
uniform highp mat4 _World2Shadow3;
uniform highp vec4 _LightSplitsNear;
uniform highp vec4 _LightSplitsFar;
uniform highp vec4 vexel_ShadowSplitSpheres0;
uniform highp vec4 vexel_ShadowSplitSpheres1;
uniform highp vec4 vexel_ShadowSplitSpheres2;
uniform highp vec4 vexel_ShadowSplitSpheres3;
uniform highp vec4 vexel_ShadowSplitSqRadii;
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
uniform highp vec4 _ShadowOffsets3;
in highp vec2 xlv_TEXCOORD0;
in highp vec3 xlv_RAY;
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
highp float Lit(highp vec3 c) {
  // 5 x 5 taps one texel apart, each filtered by the comparison sampler.
  highp vec2 texel = 2.0 * _ShadowOffsets3.xy;
  highp float sum = 0.0;
  for (int y = -2; y <= 2; y++)
    for (int x = -2; x <= 2; x++)
      sum += texture(_ShadowMapTexture, vec3(c.xy + vec2(float(x), float(y)) * texel, c.z));
  return sum / 25.0;
}
void main() {
  highp float depth = SceneDepth(xlv_TEXCOORD0);
  highp float linear01 = 1.0 / (_ZBufferParams.x * depth + _ZBufferParams.y);
  highp vec3 viewPos = xlv_RAY * linear01;
  highp vec4 worldPos = _CameraToWorld * vec4(viewPos, 1.0);
#if defined(SHADOWS_SPLIT_SPHERES)
  // The first sphere that holds the point.
  highp vec3 f0 = worldPos.xyz - vexel_ShadowSplitSpheres0.xyz;
  highp vec3 f1 = worldPos.xyz - vexel_ShadowSplitSpheres1.xyz;
  highp vec3 f2 = worldPos.xyz - vexel_ShadowSplitSpheres2.xyz;
  highp vec3 f3 = worldPos.xyz - vexel_ShadowSplitSpheres3.xyz;
  highp vec4 d2 = vec4(dot(f0, f0), dot(f1, f1), dot(f2, f2), dot(f3, f3));
  highp vec4 inside = vec4(lessThan(d2, vexel_ShadowSplitSqRadii));
  inside.yzw = clamp(inside.yzw - inside.xyz, 0.0, 1.0);
  highp float fadeDistance = length(worldPos.xyz - vexel_ShadowFadeCenterAndType.xyz);
#else
  // The split whose depth range holds the point.
  highp float z = viewPos.z;
  highp vec4 inside = vec4(greaterThanEqual(vec4(z), _LightSplitsNear)) * vec4(lessThan(vec4(z), _LightSplitsFar));
  highp float fadeDistance = z;
#endif
  highp vec4 coord = (_World2Shadow * worldPos) * inside.x + (_World2Shadow1 * worldPos) * inside.y +
                     (_World2Shadow2 * worldPos) * inside.z + (_World2Shadow3 * worldPos) * inside.w;
  highp float lit = dot(inside, vec4(1.0)) > 0.5 ? Lit(coord.xyz) : 1.0;
  highp float atten = _LightShadowData.x + lit * (1.0 - _LightShadowData.x);
  highp float fade = clamp(fadeDistance * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
  _glesFragData = vec4(clamp(atten + fade, 0.0, 1.0));
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      Bind "vertex" ATTR0
      Bind "normal" ATTR1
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
    float3 normal [[attribute(1)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
    float3 ray;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    // The view ray to the far plane, z towards the view.
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.texcoord.xy, input.normal };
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
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      ConstBuffer "FGlobals" 416
      Matrix 0 [_CameraToWorld]
      Matrix 64 [_World2Shadow]
      Matrix 128 [_World2Shadow1]
      Matrix 192 [_World2Shadow2]
      Matrix 256 [_World2Shadow3]
      Vector 320 [_ZBufferParams]
      Vector 336 [_LightSplitsNear]
      Vector 352 [_LightSplitsFar]
      Vector 368 [_LightShadowData]
      Vector 384 [vexel_ShadowFadeCenterAndType]
      Vector 400 [_ShadowOffsets3]
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraToWorld;
    float4x4 _World2Shadow;
    float4x4 _World2Shadow1;
    float4x4 _World2Shadow2;
    float4x4 _World2Shadow3;
    float4 _ZBufferParams;
    float4 _LightSplitsNear;
    float4 _LightSplitsFar;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
    float4 _ShadowOffsets3;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 ray;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, input.texcoord);
    float linear01 = 1.0 / (globals._ZBufferParams.x * depth + globals._ZBufferParams.y);
    float3 viewPos = input.ray * linear01;
    float4 worldPos = globals._CameraToWorld * float4(viewPos, 1.0);
    // The split whose depth range holds the point.
    float z = viewPos.z;
    float4 inside = step(globals._LightSplitsNear, float4(z)) * (1.0 - step(globals._LightSplitsFar, float4(z)));
    float fadeDistance = z;
    float4 coord = (globals._World2Shadow * worldPos) * inside.x + (globals._World2Shadow1 * worldPos) * inside.y +
                   (globals._World2Shadow2 * worldPos) * inside.z + (globals._World2Shadow3 * worldPos) * inside.w;
    float lit = 1.0;
    if (dot(inside, float4(1.0)) > 0.5)
    {
        // 5 x 5 taps one texel apart, each filtered by the comparison sampler.
        float2 texel = 2.0 * globals._ShadowOffsets3.xy;
        float sum = 0.0;
        for (int y = -2; y <= 2; y++)
            for (int x = -2; x <= 2; x++)
                sum += _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler,
                                                        coord.xy + float2(float(x), float(y)) * texel, coord.z);
        lit = sum / 25.0;
    }
    float atten = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    Output out = { half4(clamp(atten + fade, 0.0, 1.0)) };
    return out;
}
"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      ConstBuffer "FGlobals" 464
      Matrix 0 [_CameraToWorld]
      Matrix 64 [_World2Shadow]
      Matrix 128 [_World2Shadow1]
      Matrix 192 [_World2Shadow2]
      Matrix 256 [_World2Shadow3]
      Vector 320 [_ZBufferParams]
      Vector 336 [vexel_ShadowSplitSpheres0]
      Vector 352 [vexel_ShadowSplitSpheres1]
      Vector 368 [vexel_ShadowSplitSpheres2]
      Vector 384 [vexel_ShadowSplitSpheres3]
      Vector 400 [vexel_ShadowSplitSqRadii]
      Vector 416 [_LightShadowData]
      Vector 432 [vexel_ShadowFadeCenterAndType]
      Vector 448 [_ShadowOffsets3]
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_ShadowMapTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraToWorld;
    float4x4 _World2Shadow;
    float4x4 _World2Shadow1;
    float4x4 _World2Shadow2;
    float4x4 _World2Shadow3;
    float4 _ZBufferParams;
    float4 vexel_ShadowSplitSpheres0;
    float4 vexel_ShadowSplitSpheres1;
    float4 vexel_ShadowSplitSpheres2;
    float4 vexel_ShadowSplitSpheres3;
    float4 vexel_ShadowSplitSqRadii;
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
    float4 _ShadowOffsets3;
};
struct Input
{
    float4 position [[position]];
    float2 texcoord;
    float3 ray;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
                            depth2d<float> _ShadowMapTexture [[texture(1)]], sampler _ShadowMapTextureSampler [[sampler(1)]])
{
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, input.texcoord);
    float linear01 = 1.0 / (globals._ZBufferParams.x * depth + globals._ZBufferParams.y);
    float3 viewPos = input.ray * linear01;
    float4 worldPos = globals._CameraToWorld * float4(viewPos, 1.0);
    // The first sphere that holds the point.
    float3 f0 = worldPos.xyz - globals.vexel_ShadowSplitSpheres0.xyz;
    float3 f1 = worldPos.xyz - globals.vexel_ShadowSplitSpheres1.xyz;
    float3 f2 = worldPos.xyz - globals.vexel_ShadowSplitSpheres2.xyz;
    float3 f3 = worldPos.xyz - globals.vexel_ShadowSplitSpheres3.xyz;
    float4 d2 = float4(dot(f0, f0), dot(f1, f1), dot(f2, f2), dot(f3, f3));
    float4 inside = 1.0 - step(globals.vexel_ShadowSplitSqRadii, d2);
    inside.yzw = clamp(inside.yzw - inside.xyz, 0.0, 1.0);
    float fadeDistance = length(worldPos.xyz - globals.vexel_ShadowFadeCenterAndType.xyz);
    float4 coord = (globals._World2Shadow * worldPos) * inside.x + (globals._World2Shadow1 * worldPos) * inside.y +
                   (globals._World2Shadow2 * worldPos) * inside.z + (globals._World2Shadow3 * worldPos) * inside.w;
    float lit = 1.0;
    if (dot(inside, float4(1.0)) > 0.5)
    {
        // 5 x 5 taps one texel apart, each filtered by the comparison sampler.
        float2 texel = 2.0 * globals._ShadowOffsets3.xy;
        float sum = 0.0;
        for (int y = -2; y <= 2; y++)
            for (int x = -2; x <= 2; x++)
                sum += _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler,
                                                        coord.xy + float2(float(x), float(y)) * texel, coord.z);
        lit = sum / 25.0;
    }
    float atten = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
    Output out = { half4(clamp(atten + fade, 0.0, 1.0)) };
    return out;
}
"
     }
    }
  }
}
Fallback Off
}
