// Internal-CombineDepthNormals.shader: one of the engine's built-in shaders. The light pre-pass and
// deferred loops make the camera's depth-normals texture from their normals and depth buffers, in
// the encoding of Camera-DepthNormalTexture: the view normal's x and y in red and green, the depth
// from the camera (0) to the far plane (1) in blue and alpha, 8 bits each.
Shader "Hidden/Internal-CombineDepthNormals" {
SubShader {
  Pass {
    ZTest Always Cull Off ZWrite Off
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
precision highp float;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraToWorld;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  // OpenGL ES 2 reads no depth texture here: the normals only, every depth at the far plane.
  highp vec4 stored = texture2D(_CameraNormalsTexture, xlv_TEXCOORD0);
  if (dot(stored.xyz, stored.xyz) == 0.0) {
    gl_FragColor = vec4(0.5, 0.5, 1.0, 1.0);
    return;
  }
  highp vec3 world = normalize(stored.xyz * 2.0 - 1.0);
  highp vec2 view = vec2(dot(_CameraToWorld[0].xyz, world), dot(_CameraToWorld[1].xyz, world));
  gl_FragColor = vec4(view * 0.5 + 0.5, 1.0, 1.0);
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
uniform highp sampler2D _CameraDepthTexture;
uniform highp sampler2D _CameraNormalsTexture;
uniform highp mat4 _CameraToWorld;
uniform highp mat4 vexel_CameraInvProjection;
uniform highp vec4 _ProjectionParams;
in highp vec2 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
// A plain sampler on the depth texture gets the device's sampler without comparison, so the
// depth is read as it is.
highp float SceneDepth(highp vec2 uv) {
  return texture(_CameraDepthTexture, uv).r;
}
void main() {
  highp vec2 uv = xlv_TEXCOORD0;
  highp float depth = SceneDepth(uv);
  // Nothing drawn: the value the forward texture is cleared to.
  if (depth >= 1.0) {
    _glesFragData = vec4(0.5, 0.5, 1.0, 1.0);
    return;
  }
  highp vec2 ndc = uv * 2.0 - 1.0;
  ndc.y *= _ProjectionParams.x;
  highp vec4 viewPos = vexel_CameraInvProjection * vec4(ndc, depth * 2.0 - 1.0, 1.0);
  highp float linear = clamp(-viewPos.z / viewPos.w * _ProjectionParams.w, 0.0, 1.0);
  // The normals buffers hold world normals; the camera's axes turn them into view normals (x and
  // y are the same with the view's z turned round).
  highp vec3 world = normalize(texture(_CameraNormalsTexture, uv).xyz * 2.0 - 1.0);
  highp vec2 view = vec2(dot(_CameraToWorld[0].xyz, world), dot(_CameraToWorld[1].xyz, world));
  highp vec2 enc = fract(vec2(1.0, 255.0) * linear);
  enc.x -= enc.y / 255.0;
  if (linear >= 1.0) enc = vec2(1.0, 1.0);
  _glesFragData = vec4(view * 0.5 + 0.5, enc);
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
      ConstBuffer "FGlobals" 144
      Matrix 0 [_CameraToWorld]
      Matrix 64 [vexel_CameraInvProjection]
      Vector 128 [_ProjectionParams]
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraNormalsTexture] 2D 1
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4x4 _CameraToWorld;
    float4x4 vexel_CameraInvProjection;
    float4 _ProjectionParams;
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
                            depth2d<float> _CameraDepthTexture [[texture(0)]], sampler _CameraDepthTextureSampler [[sampler(0)]],
                            texture2d<float> _CameraNormalsTexture [[texture(1)]], sampler _CameraNormalsTextureSampler [[sampler(1)]])
{
    float2 uv = input.texcoord;
    // The depth texture is read as it is (no comparison).
    float depth = _CameraDepthTexture.sample(_CameraDepthTextureSampler, uv);
    // Nothing drawn: the value the forward texture is cleared to.
    if (depth >= 1.0)
    {
        Output cleared = { half4(0.5, 0.5, 1.0, 1.0) };
        return cleared;
    }
    // The buffers are drawn the way up they are on OpenGL ES, so their coordinates are the camera's
    // normalized device coordinates as they are.
    float2 ndc = uv * 2.0 - 1.0;
    float4 viewPos = globals.vexel_CameraInvProjection * float4(ndc, depth * 2.0 - 1.0, 1.0);
    float linear = clamp(-viewPos.z / viewPos.w * globals._ProjectionParams.w, 0.0, 1.0);
    // The normals buffers hold world normals; the camera's axes turn them into view normals (x and
    // y are the same with the view's z turned round).
    float3 world = normalize(_CameraNormalsTexture.sample(_CameraNormalsTextureSampler, uv).xyz * 2.0 - 1.0);
    float2 view = float2(dot(globals._CameraToWorld[0].xyz, world), dot(globals._CameraToWorld[1].xyz, world));
    float2 enc = fract(float2(1.0, 255.0) * linear);
    enc.x -= enc.y / 255.0;
    if (linear >= 1.0)
    {
        enc = float2(1.0, 1.0);
    }
    Output out = { half4(float4(view * 0.5 + 0.5, enc)) };
    return out;
}
"
     }
    }
  }
}
Fallback Off
}
