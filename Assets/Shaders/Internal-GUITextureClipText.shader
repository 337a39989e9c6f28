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
