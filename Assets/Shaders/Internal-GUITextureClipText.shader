// Internal-GUITextureClipText.shader: one of the engine's built-in shaders.
// GUI text: the vertex colour times _Color, the glyph coverage of the font texture as alpha, cut by the GUI clip texture.
Shader "Hidden/Internal-GUITextureClipText" {
Properties {
  _MainTex ("Font Texture", 2D) = "white" {}
  _Color ("Text Color", Color) = (1, 1, 1, 1)
}
SubShader {
  Tags { "ForceSupported"="True" }
  Pass {
    Blend SrcAlpha OneMinusSrcAlpha
    Cull Off ZWrite Off ZTest Always
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Matrix 4 [_Object2World]
      Matrix 8 [_GUIClipTextureMatrix]
      Vector 12 [_MainTex_ST]
      Vector 13 [_Color]
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_GUIClipTexture] 2D 1
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesColor;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _GUIClipTextureMatrix;
uniform highp vec4 _MainTex_ST;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = (_GUIClipTextureMatrix * (_Object2World * _glesVertex)).xy;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
uniform sampler2D _GUIClipTexture;
uniform lowp vec4 _Color;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
void main() {
  lowp vec4 color = xlv_COLOR * _Color;
  color.a *= texture2D(_MainTex, xlv_TEXCOORD0).a * texture2D(_GUIClipTexture, xlv_TEXCOORD1).a;
  gl_FragColor = color;
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Matrix 4 [_Object2World]
      Matrix 8 [_GUIClipTextureMatrix]
      Vector 12 [_MainTex_ST]
      Vector 13 [_Color]
      SetTexture 0 [_MainTex] 2D 0
      SetTexture 1 [_GUIClipTexture] 2D 1
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesColor;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _GUIClipTextureMatrix;
uniform highp vec4 _MainTex_ST;
out lowp vec4 xlv_COLOR;
out highp vec2 xlv_TEXCOORD0;
out highp vec2 xlv_TEXCOORD1;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = (_GUIClipTextureMatrix * (_Object2World * _glesVertex)).xy;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
uniform sampler2D _GUIClipTexture;
uniform lowp vec4 _Color;
in lowp vec4 xlv_COLOR;
in highp vec2 xlv_TEXCOORD0;
in highp vec2 xlv_TEXCOORD1;
out mediump vec4 _glesFragData;
void main() {
  lowp vec4 color = xlv_COLOR * _Color;
  color.a *= texture(_MainTex, xlv_TEXCOORD0).a * texture(_GUIClipTexture, xlv_TEXCOORD1).a;
  _glesFragData = color;
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "color" ATTR2
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 208
      Matrix 0 [glstate_matrix_mvp]
      Matrix 64 [_Object2World]
      Matrix 128 [_GUIClipTextureMatrix]
      Vector 192 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4x4 _Object2World;
    float4x4 _GUIClipTextureMatrix;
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
    float2 clipcoord;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex, input.color,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw,
                   (globals._GUIClipTextureMatrix * (globals._Object2World * input.vertex)).xy };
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
      SetTexture 1 [_GUIClipTexture] 2D 1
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
    float2 clipcoord;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]], texture2d<half> _MainTex [[texture(0)]], sampler _MainTexSampler [[sampler(0)]], texture2d<half> _GUIClipTexture [[texture(1)]], sampler _GUIClipTextureSampler [[sampler(1)]])
{
    half4 color = half4(input.color * globals._Color);
    color.a = color.a * _MainTex.sample(_MainTexSampler, input.texcoord).a * _GUIClipTexture.sample(_GUIClipTextureSampler, input.clipcoord).a;
    Output out = { color };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
