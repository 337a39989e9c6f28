// Internal-Halo.shader: one of the engine's built-in shaders. A halo's vertex colour times the
// falloff texture's alpha, added to the target without writing depth.
Shader "Hidden/Internal-Halo" {
Properties {
  _HaloFalloff ("Falloff", 2D) = "white" {}
}
SubShader {
  Pass {
    ZWrite Off Cull Off Blend One One
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      SetTexture 0 [_HaloFalloff] 2D 0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesColor;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _HaloFalloff;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_FragColor = xlv_COLOR * texture2D(_HaloFalloff, xlv_TEXCOORD0).a;
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      SetTexture 0 [_HaloFalloff] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesColor;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
out lowp vec4 xlv_COLOR;
out highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _HaloFalloff;
in lowp vec4 xlv_COLOR;
in highp vec2 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = xlv_COLOR * texture(_HaloFalloff, xlv_TEXCOORD0).a;
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "color" ATTR2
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
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.color, input.texcoord.xy };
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
      SetTexture 0 [_HaloFalloff] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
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
fragment Output xlatMtlMain(Input input [[stage_in]], texture2d<half> _HaloFalloff [[texture(0)]],
                            sampler _HaloFalloffSampler [[sampler(0)]])
{
    float4 sampled = float4(_HaloFalloff.sample(_HaloFalloffSampler, input.texcoord));
    Output out = { half4(input.color * sampled.a) };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
