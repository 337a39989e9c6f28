// Internal-PrePassLighting.shader: the light pre-pass lights. Each light reads the depth and the
// normals buffer and lights with the forward passes' diffuse and attenuation; pass 0 multiplies
// exp2(-light) into an LDR light buffer cleared to white, pass 1 adds the light into an HDR one.
Shader "Hidden/Internal-PrePassLighting" {
SubShader {
  Pass {
    ZWrite Off ZTest LEqual
    Blend DstColor Zero
    Program "vp" {
     SubProgram "gles " {
      Keywords { "POINT" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define POINT 1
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
#define POINT 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define SPOT 1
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
#define SPOT 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL 1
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
#define DIRECTIONAL 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define POINT_COOKIE 1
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
#define POINT_COOKIE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT_COOKIE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL_COOKIE 1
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
#define DIRECTIONAL_COOKIE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL_COOKIE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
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
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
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
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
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
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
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
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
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
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define POINT 1
#define SHADOWS_CUBE 1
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
#define POINT 1
#define SHADOWS_CUBE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
#define SHADOWS_CUBE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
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
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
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
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  // LDR lights multiply into a buffer cleared to white: exp2(-light) of the sum.
  _glesFragData = vec4(exp2(-light), 1.0);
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
     SubProgram "gles " {
      Keywords { "SPOT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT_COOKIE" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL_COOKIE" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
    }
  }
  Pass {
    ZWrite Off ZTest LEqual
    Blend One One
    Program "vp" {
     SubProgram "gles " {
      Keywords { "POINT" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define POINT 1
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
      Keywords { "POINT" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define POINT 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define SPOT 1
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
      Keywords { "SPOT" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SPOT 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL 1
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
      Keywords { "DIRECTIONAL" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define POINT_COOKIE 1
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
      Keywords { "POINT_COOKIE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define POINT_COOKIE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT_COOKIE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL_COOKIE 1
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
      Keywords { "DIRECTIONAL_COOKIE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL_COOKIE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL_COOKIE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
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
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
#define SHADOWS_SCREEN 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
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
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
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
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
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
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define SPOT 1
#define SHADOWS_DEPTH 1
#define SHADOWS_NATIVE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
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
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define POINT 1
#define SHADOWS_CUBE 1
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
      Keywords { "POINT" "SHADOWS_CUBE" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define POINT 1
#define SHADOWS_CUBE 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
#define SHADOWS_CUBE 1
out mediump vec4 _glesFragData;
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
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
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define POINT 1
#define SHADOWS_CUBE 1
#define SHADOWS_SOFT 1
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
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
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraClipToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _LightBufferRect;
uniform highp vec4 _ProjectionParams;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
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
  // The buffers have the camera's size in whole pixels and the viewport starts at their origin: the
  // loop sets _LightBufferRect to that origin and the inverse of that size (_ScreenParams holds the
  // camera's size unrounded). It sets _CameraClipToWorld: the device's y flip, the inverse
  // projection and the camera-to-world matrix in one.
  highp vec2 uv = (gl_FragCoord.xy - _LightBufferRect.xy) * _LightBufferRect.zw;
  highp vec4 clip = vec4(uv * 2.0 - 1.0, SceneDepth(uv) * 2.0 - 1.0, 1.0);
  highp vec4 world = _CameraClipToWorld * clip;
  highp vec3 worldPos = world.xyz / world.w;
  // Only the shadow fade reads the view depth; without shadows it is compiled out.
  highp vec4 view = vexel_CameraInvProjection * vec4(clip.x, clip.y * _ProjectionParams.x, clip.zw);
  highp float viewDepth = -view.z / view.w;
  highp vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
#if defined(SHADOWS_DEPTH) || defined(SHADOWS_SCREEN) || defined(SHADOWS_CUBE)
  atten *= ShadowAttenuation(worldPos, viewDepth, uv);
#endif
  highp float ndl = max(0.0, dot(n, normalize(toLight)));
  highp vec3 light = _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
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
     SubProgram "gles " {
      Keywords { "SPOT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT_COOKIE" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL_COOKIE" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "SHADOWS_SCREEN" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "SHADOWS_CUBE" "SHADOWS_SOFT" }
      "!!GLES3"
     }
    }
  }
}
  Fallback Off
}
