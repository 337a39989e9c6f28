// Internal-DeferredShading.shader: deferred shading's lights and composite. Pass 0 lights one
// light from the G-buffer (albedo in target 0, the world normal in target 2) and the depth, with the
// forward passes' diffuse and attenuation, blended by "_SrcBlend"/"_DstBlend": added in HDR,
// exp2(-light) multiplied into LDR target 3. Pass 1 turns LDR target 3 back into light, on the
// pixels that hold geometry.
Shader "Hidden/Internal-DeferredShading" {
Properties {
  _SrcBlend ("", Float) = 1
  _DstBlend ("", Float) = 1
}
SubShader {
  Pass {
    ZWrite Off
    Blend [_SrcBlend] [_DstBlend]
    Program "vp" {
     SubProgram "gles " {
      Keywords { "POINT" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define POINT 1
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
      Keywords { "SPOT" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SPOT" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define SPOT 1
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
      Keywords { "DIRECTIONAL" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define DIRECTIONAL 1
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
      Keywords { "POINT_COOKIE" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT_COOKIE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT_COOKIE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT_COOKIE" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define POINT_COOKIE 1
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
      Keywords { "DIRECTIONAL_COOKIE" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL_COOKIE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL_COOKIE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL_COOKIE" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define DIRECTIONAL_COOKIE 1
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
      Keywords { "POINT" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define POINT 1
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
     SubProgram "gles " {
      Keywords { "SPOT" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define SPOT 1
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
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define DIRECTIONAL 1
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
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT_COOKIE" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT_COOKIE 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT_COOKIE" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define POINT_COOKIE 1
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
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL_COOKIE" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL_COOKIE 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL_COOKIE" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define DIRECTIONAL_COOKIE 1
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
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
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
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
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
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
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
      Keywords { "POINT" "SHADOWS_CUBE" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
#define SHADOWS_CUBE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define POINT 1
#define SHADOWS_CUBE 1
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
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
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
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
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
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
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
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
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
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
#define SHADOWS_CUBE 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define POINT 1
#define SHADOWS_CUBE 1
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
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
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
  // No depth texture on OpenGL ES 2: the light adds nothing.
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _CameraClipToWorld;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
// The per-draw values reach the fragment stage as flat inputs: llvmpipe loads a fragment
// stage's uniform for every pixel, a flat input once per triangle.
flat out highp mat4 xlv_CameraClipToWorld;
flat out highp vec4 xlv_ScreenParams;
flat out highp vec4 xlv_LightPos;
flat out highp vec4 xlv_LightDir;
flat out mediump vec4 xlv_LightColor;
flat out highp mat4 xlv_LightMatrix0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_CameraClipToWorld = _CameraClipToWorld;
  xlv_ScreenParams = _ScreenParams;
  xlv_LightPos = _LightPos;
  xlv_LightDir = _LightDir;
  xlv_LightColor = _LightColor;
  xlv_LightMatrix0 = _LightMatrix0;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
flat in highp mat4 xlv_CameraClipToWorld;
#define _CameraClipToWorld xlv_CameraClipToWorld
uniform highp mat4 vexel_CameraInvProjection;
flat in highp vec4 xlv_ScreenParams;
#define _ScreenParams xlv_ScreenParams
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
flat in highp vec4 xlv_LightPos;
#define _LightPos xlv_LightPos
flat in highp vec4 xlv_LightDir;
#define _LightDir xlv_LightDir
flat in mediump vec4 xlv_LightColor;
#define _LightColor xlv_LightColor
flat in highp mat4 xlv_LightMatrix0;
#define _LightMatrix0 xlv_LightMatrix0
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
uniform lowp sampler2D _LightTexture0;
#endif
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin. The light loop sets _CameraClipToWorld: the device's y flip, the
// inverse projection and the camera-to-world matrix in one.
highp vec3 SceneWorldPosition(highp vec2 uv, out highp float viewDepth) {
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  viewDepth = -view.z / view.w;
  return world.xyz / world.w;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
uniform highp vec4 _LightShadowData;
uniform highp vec4 vexel_ShadowFadeCenterAndType;
#if defined(SHADOWS_SOFT)
uniform highp vec4 _ShadowOffsets0;
uniform highp vec4 _ShadowOffsets1;
uniform highp vec4 _ShadowOffsets2;
uniform highp vec4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
uniform highp vec4 _LightPositionRange;
uniform highp samplerCube _ShadowMapTexture;
#elif defined(SHADOWS_SCREEN)
uniform highp sampler2D _ShadowMapTexture;
#elif defined(SHADOWS_NATIVE)
uniform highp mat4 _World2Shadow;
uniform highp sampler2DShadow _ShadowMapTexture;
#else
uniform highp mat4 _World2Shadow;
uniform highp sampler2D _ShadowMapTexture;
#endif
// The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
// where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
// screen-space mask holds the strength already.
highp float ShadowAttenuation(highp vec3 worldPos, highp float viewDepth, highp vec2 uv) {
  highp float fadeDistance = mix(viewDepth, length(worldPos - vexel_ShadowFadeCenterAndType.xyz),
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
#elif defined(SHADOWS_SCREEN)
  highp float atten = texture(_ShadowMapTexture, uv).r;
#else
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
#endif
  return clamp(atten + fade, 0.0, 1.0);
}
#endif
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp float viewDepth;
  highp vec3 worldPos = SceneWorldPosition(uv, viewDepth);
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  lowp vec3 albedo = texture(_CameraGBufferTexture0, uv).rgb;
  highp float atten = 1.0;
  highp vec4 lc = _LightMatrix0 * vec4(worldPos, 1.0);
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  highp vec3 toLight = -_LightDir.xyz;
#else
  highp vec3 toLight = _LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE)
  atten = Attenuation(dot(lc.xyz, lc.xyz));
#endif
#if defined(POINT_COOKIE)
  atten *= texture(_LightTexture0, lc.xyz).w;
#endif
#if defined(SPOT)
  // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
          texture(_LightTexture0, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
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
      Keywords { "POINT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" }
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define POINT 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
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
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] 2D 2
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define SPOT 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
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
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define DIRECTIONAL 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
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
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] CUBE 2
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define POINT_COOKIE 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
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
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] 2D 2
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define DIRECTIONAL_COOKIE 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define POINT 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] 2D 2
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define SPOT 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define DIRECTIONAL 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT_COOKIE" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT_COOKIE" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] CUBE 2
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define POINT_COOKIE 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL_COOKIE" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL_COOKIE" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 272
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] 2D 2
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define DIRECTIONAL_COOKIE 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      ConstBuffer "FGlobals" 304
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      Vector 272 [_LightShadowData]
      Vector 288 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 3 [_ShadowMapTexture] 2D 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      ConstBuffer "FGlobals" 368
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Matrix 192 [_World2Shadow]
      Vector 256 [_ScreenParams]
      Vector 272 [_ProjectionParams]
      Vector 288 [_LightPos]
      Vector 304 [_LightDir]
      Vector 320 [_LightColor]
      Vector 336 [_LightShadowData]
      Vector 352 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] 2D 2
      SetTexture 3 [_ShadowMapTexture] 2D 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      ConstBuffer "FGlobals" 432
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Matrix 192 [_World2Shadow]
      Vector 256 [_ScreenParams]
      Vector 272 [_ProjectionParams]
      Vector 288 [_LightPos]
      Vector 304 [_LightDir]
      Vector 320 [_LightColor]
      Vector 336 [_LightShadowData]
      Vector 352 [vexel_ShadowFadeCenterAndType]
      Vector 368 [_ShadowOffsets0]
      Vector 384 [_ShadowOffsets1]
      Vector 400 [_ShadowOffsets2]
      Vector 416 [_ShadowOffsets3]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] 2D 2
      SetTexture 3 [_ShadowMapTexture] 2D 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      ConstBuffer "FGlobals" 320
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      Vector 272 [_LightShadowData]
      Vector 288 [vexel_ShadowFadeCenterAndType]
      Vector 304 [_LightPositionRange]
      BindCB "FGlobals" 0
      SetTexture 3 [_ShadowMapTexture] CUBE 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define POINT 1
#define SHADOWS_CUBE 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      ConstBuffer "FGlobals" 320
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      Vector 272 [_LightShadowData]
      Vector 288 [vexel_ShadowFadeCenterAndType]
      Vector 304 [_LightPositionRange]
      BindCB "FGlobals" 0
      SetTexture 3 [_ShadowMapTexture] CUBE 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 304
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      Vector 272 [_LightShadowData]
      Vector 288 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 3 [_ShadowMapTexture] 2D 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 368
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Matrix 192 [_World2Shadow]
      Vector 256 [_ScreenParams]
      Vector 272 [_ProjectionParams]
      Vector 288 [_LightPos]
      Vector 304 [_LightDir]
      Vector 320 [_LightColor]
      Vector 336 [_LightShadowData]
      Vector 352 [vexel_ShadowFadeCenterAndType]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] 2D 2
      SetTexture 3 [_ShadowMapTexture] 2D 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 432
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Matrix 192 [_World2Shadow]
      Vector 256 [_ScreenParams]
      Vector 272 [_ProjectionParams]
      Vector 288 [_LightPos]
      Vector 304 [_LightDir]
      Vector 320 [_LightColor]
      Vector 336 [_LightShadowData]
      Vector 352 [vexel_ShadowFadeCenterAndType]
      Vector 368 [_ShadowOffsets0]
      Vector 384 [_ShadowOffsets1]
      Vector 400 [_ShadowOffsets2]
      Vector 416 [_ShadowOffsets3]
      BindCB "FGlobals" 0
      SetTexture 2 [_LightTexture0] 2D 2
      SetTexture 3 [_ShadowMapTexture] 2D 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 320
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      Vector 272 [_LightShadowData]
      Vector 288 [vexel_ShadowFadeCenterAndType]
      Vector 304 [_LightPositionRange]
      BindCB "FGlobals" 0
      SetTexture 3 [_ShadowMapTexture] CUBE 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define POINT 1
#define SHADOWS_CUBE 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "metal " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" "VEXEL_HDR_ON" }
      ConstBuffer "FGlobals" 320
      Matrix 0 [_CameraClipToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Matrix 128 [_LightMatrix0]
      Vector 192 [_ScreenParams]
      Vector 208 [_ProjectionParams]
      Vector 224 [_LightPos]
      Vector 240 [_LightDir]
      Vector 256 [_LightColor]
      Vector 272 [_LightShadowData]
      Vector 288 [vexel_ShadowFadeCenterAndType]
      Vector 304 [_LightPositionRange]
      BindCB "FGlobals" 0
      SetTexture 3 [_ShadowMapTexture] CUBE 3
      SetTexture 4 [_CameraGBufferTexture0] 2D 4
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
#define VEXEL_HDR_ON 1
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraClipToWorld;
    float4x4 vexel_CameraInvProjection;
    float4x4 _LightMatrix0;
#if defined(SHADOWS_DEPTH) && !defined(SHADOWS_CUBE) && !defined(SHADOWS_SCREEN)
    float4x4 _World2Shadow;
#endif
    float4 _ScreenParams;
    float4 _ProjectionParams;
    float4 _LightPos;
    float4 _LightDir;
    float4 _LightColor;
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float4 _LightShadowData;
    float4 vexel_ShadowFadeCenterAndType;
#endif
#if defined(SHADOWS_SOFT) && defined(SHADOWS_NATIVE)
    float4 _ShadowOffsets0;
    float4 _ShadowOffsets1;
    float4 _ShadowOffsets2;
    float4 _ShadowOffsets3;
#endif
#if defined(SHADOWS_CUBE)
    float4 _LightPositionRange;
#endif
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
#if defined(POINT_COOKIE)
                            texturecube<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#elif defined(DIRECTIONAL_COOKIE) || defined(SPOT)
                            texture2d<float> _LightTexture0 [[texture(2)]], sampler _LightTexture0Sampler [[sampler(2)]],
#endif
#if defined(SHADOWS_CUBE)
                            texturecube<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_SCREEN)
                            texture2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#elif defined(SHADOWS_DEPTH)
                            depth2d<float> _ShadowMapTexture [[texture(3)]], sampler _ShadowMapTextureSampler [[sampler(3)]],
#endif
                            texture2d<float> _CameraGBufferTexture0 [[texture(4)]], sampler _CameraGBufferTexture0Sampler [[sampler(4)]],
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
#endif
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    // The buffers have the camera's size and the viewport starts at their origin. The depth texture
    // is read as it is (no comparison).
    float2 uv = input.position.xy / globals._ScreenParams.xy;
#if !defined(DIRECTIONAL) || defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Metal's rows run from the top: a pixel's clip-space y is 1 on the first row. The light loop sets
    // _CameraClipToWorld: the device's y flip, the inverse projection and the camera-to-world matrix
    // in one.
    float4 clip = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth * 2.0 - 1.0, 1.0);
    float4 world = globals._CameraClipToWorld * clip;
    float3 worldPos = world.xyz / world.w;
    float4 view = globals.vexel_CameraInvProjection * float4(clip.x, clip.y * globals._ProjectionParams.x, clip.zw);
    float viewDepth = -view.z / view.w;
#endif
    float3 n = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float3 albedo = _CameraGBufferTexture0.sample(_CameraGBufferTexture0Sampler, uv).rgb;
    float atten = 1.0;
#if !defined(DIRECTIONAL)
    float4 lc = globals._LightMatrix0 * float4(worldPos, 1.0);
#endif
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
    float3 toLight = -globals._LightDir.xyz;
#else
    float3 toLight = globals._LightPos.xyz - worldPos;
#endif
#if defined(POINT) || defined(POINT_COOKIE) || defined(SPOT)
    // The forward passes' attenuation of a squared distance over range squared.
    float x = dot(lc.xyz, lc.xyz);
    float a = 1.0 / (1.0 + 25.0 * x);
    float range = 0.0;
    if (x < 0.64)
    {
        range = a;
    }
    else if (x <= 1.0)
    {
        range = a * (1.0 - (x - 0.64) / 0.36);
    }
#endif
#if defined(POINT) || defined(POINT_COOKIE)
    atten = range;
#endif
#if defined(POINT_COOKIE)
    atten *= _LightTexture0.sample(_LightTexture0Sampler, lc.xyz).w;
#endif
#if defined(SPOT)
    // The cone, and the cookie across it: x/w and y/w run from -0.5 to 0.5.
    float2 cone = lc.w > 0.0 ? lc.xy / lc.w : float2(1.0);
    atten = range * (1.0 - smoothstep(0.4, 0.5, length(cone))) *
            _LightTexture0.sample(_LightTexture0Sampler, cone + 0.5).w;
#endif
#if defined(DIRECTIONAL_COOKIE)
    atten = _LightTexture0.sample(_LightTexture0Sampler, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
    // The forward passes' shadows: 1 where the light reaches the point, its shadow strength below 1
    // where it is hidden; the last fifth of the shadow distance fades back to 1. A directional light's
    // screen-space mask holds the strength already.
    float fadeDistance = mix(viewDepth, length(worldPos - globals.vexel_ShadowFadeCenterAndType.xyz),
                             globals.vexel_ShadowFadeCenterAndType.w);
    float fade = clamp(fadeDistance * globals._LightShadowData.z + globals._LightShadowData.w, 0.0, 1.0);
#if defined(SHADOWS_CUBE)
    float3 v = worldPos - globals._LightPositionRange.xyz;
    float d = length(v) * globals._LightPositionRange.w * 0.97;
#if defined(SHADOWS_SOFT)
    float z = 0.0078125;
    float4 s = float4(_ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, -z, z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(-z, z, -z)).r,
                      _ShadowMapTexture.sample(_ShadowMapTextureSampler, v + float3(z, -z, -z)).r);
    float lit = dot(step(float4(d), s), float4(0.25));
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, v).r < d ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#elif defined(SHADOWS_SCREEN)
    float hidden = _ShadowMapTexture.sample(_ShadowMapTextureSampler, uv).r;
#else
    float4 coord = globals._World2Shadow * float4(worldPos, 1.0);
    float3 c = coord.xyz / coord.w;
#if defined(SHADOWS_NATIVE) && defined(SHADOWS_SOFT)
    float3 c0 = c + globals._ShadowOffsets0.xyz;
    float3 c1 = c + globals._ShadowOffsets1.xyz;
    float3 c2 = c + globals._ShadowOffsets2.xyz;
    float3 c3 = c + globals._ShadowOffsets3.xyz;
    float lit = 0.25 * (_ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c0.xy, c0.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c1.xy, c1.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c2.xy, c2.z) +
                        _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c3.xy, c3.z));
#elif defined(SHADOWS_NATIVE)
    float lit = _ShadowMapTexture.sample_compare(_ShadowMapTextureSampler, c.xy, c.z);
#else
    float lit = _ShadowMapTexture.sample(_ShadowMapTextureSampler, c.xy) < c.z ? 0.0 : 1.0;
#endif
    float hidden = globals._LightShadowData.x + lit * (1.0 - globals._LightShadowData.x);
#endif
    atten *= clamp(hidden + fade, 0.0, 1.0);
#endif
    float ndl = max(0.0, dot(n, normalize(toLight)));
    float3 light = albedo * globals._LightColor.rgb * (ndl * atten);
#if defined(VEXEL_HDR_ON)
    Output out = { half4(float4(light, 0.0)) };
#else
    // LDR target 3 holds exp2(-light): the lights multiply into it.
    Output out = { half4(float4(exp2(-light), 1.0)) };
#endif
    return out;
}
"
     }
    }
  }
  Pass {
    ZTest Always Cull Off ZWrite Off
    Stencil { Ref [_StencilNonBackground] ReadMask [_StencilNonBackground] Comp Equal Pass Keep }
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _LightBuffer;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_FragColor = vec4(-log2(max(texture2D(_LightBuffer, xlv_TEXCOORD0).rgb, vec3(1.0 / 256.0))), 1.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
out highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
out mediump vec4 _glesFragData;
uniform highp sampler2D _LightBuffer;
in highp vec2 xlv_TEXCOORD0;
void main() {
  // Target 3 holds exp2(-light).
  _glesFragData = vec4(-log2(max(texture(_LightBuffer, xlv_TEXCOORD0).rgb, vec3(1.0 / 65536.0))), 1.0);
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
    float2 texcoord;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.texcoord.xy };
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
      SetTexture 0 [_LightBuffer] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct Input
{
    float4 position [[position]];
    float2 texcoord;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]],
                            texture2d<float> _LightBuffer [[texture(0)]], sampler _LightBufferSampler [[sampler(0)]])
{
    // Target 3 holds exp2(-light).
    Output out = { half4(float4(-log2(max(_LightBuffer.sample(_LightBufferSampler, input.texcoord).rgb,
                                          float3(1.0 / 65536.0))), 1.0)) };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
