// Camera-DepthNormalTexture.shader: one of the engine's built-in shaders.
Shader "Hidden/Camera-DepthNormalTexture" {
SubShader {
  Tags { "RenderType"="Opaque" }
  Pass {
    ZWrite On ZTest LEqual
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesColor;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
precision mediump float;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_FragColor = vec4(0.5, 0.5, xlv_TEXCOORD0.x, xlv_TEXCOORD0.y);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesColor;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 _MainTex_ST;
out lowp vec4 xlv_COLOR;
out highp vec2 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_COLOR = _glesColor;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
in lowp vec4 xlv_COLOR;
in highp vec2 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = vec4(0.5, 0.5, xlv_TEXCOORD0.x, xlv_TEXCOORD0.y);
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
