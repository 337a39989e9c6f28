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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT_COOKIE 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL_COOKIE 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  // LDR target 3 holds exp2(-light): the lights multiply into it.
  _glesFragData = vec4(exp2(-light), 1.0);
}
#endif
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define SPOT 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define POINT_COOKIE 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
  _glesFragData = vec4(light, 0.0);
}
#endif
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
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
#define DIRECTIONAL_COOKIE 1
#define VEXEL_HDR_ON 1
out mediump vec4 _glesFragData;
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ScreenParams;
uniform highp vec4 _ProjectionParams;
uniform lowp sampler2D _CameraGBufferTexture0;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp vec4 _LightPos;
uniform highp vec4 _LightDir;
uniform mediump vec4 _LightColor;
uniform highp mat4 _LightMatrix0;
#if defined(POINT_COOKIE)
uniform lowp samplerCube _LightTexture0;
#elif defined(DIRECTIONAL_COOKIE)
uniform lowp sampler2D _LightTexture0;
#endif
// The depth texture compares only: its depth is found by halving the range.
highp float SceneDepth(highp vec2 uv) {
  highp float lo = 0.0, hi = 1.0;
  for (int i = 0; i < 24; i++) {
    highp float mid = 0.5 * (lo + hi);
    if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
  }
  return hi;
}
// The world position of the scene at the pixel; the buffers have the camera's size and the
// viewport starts at their origin.
highp vec3 SceneWorldPosition(highp vec2 uv) {
  highp float depth = SceneDepth(uv);
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 view = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  view /= view.w;
  return (_CameraToWorld * vec4(view.x, view.y, -view.z, 1.0)).xyz;
}
// The forward passes' attenuation of a squared distance over range squared.
highp float Attenuation(highp float x) {
  highp float a = 1.0 / (1.0 + 25.0 * x);
  if (x < 0.64) return a;
  if (x <= 1.0) return a * (1.0 - (x - 0.64) / 0.36);
  return 0.0;
}
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  highp vec3 worldPos = SceneWorldPosition(uv);
  mediump vec3 n = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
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
  highp vec2 cone = lc.w > 0.0 ? lc.xy / lc.w : vec2(1.0);
  atten = Attenuation(dot(lc.xyz, lc.xyz)) * (1.0 - smoothstep(0.4, 0.5, length(cone)));
#endif
#if defined(DIRECTIONAL_COOKIE)
  atten = texture(_LightTexture0, lc.xy).w;
#endif
  mediump float ndl = max(0.0, dot(n, normalize(toLight)));
  mediump vec3 light = albedo * _LightColor.rgb * (ndl * atten);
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
      Keywords { "POINT" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "SPOT" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SPOT" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "POINT_COOKIE" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "POINT_COOKIE" "VEXEL_HDR_ON" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "DIRECTIONAL_COOKIE" "VEXEL_HDR_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "DIRECTIONAL_COOKIE" "VEXEL_HDR_ON" }
      "!!GLES3"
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
}
  Fallback Off
}
