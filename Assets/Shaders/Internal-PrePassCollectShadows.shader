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
    }
    Program "fp" {
     SubProgram "gles " {
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      "!!GLES3"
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
    }
    Program "fp" {
     SubProgram "gles " {
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" }
      "!!GLES3"
     }
     SubProgram "gles3 " {
      Keywords { "SHADOWS_DEPTH" "SHADOWS_NATIVE" "SHADOWS_SPLIT_SPHERES" }
      "!!GLES3"
     }
    }
  }
}
Fallback Off
}
