// Standard.shader: one of the engine's built-in shaders.
Shader "Standard" {
Properties {
  _Color ("Color", Color) = (1,1,1,1)
  _MainTex ("Albedo", 2D) = "white" {}
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry" }
  Pass {
    Tags { "LightMode"="ForwardBase" }
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Matrix 0 [glstate_matrix_mvp]
      Vector 4 [_MainTex_ST]
      Vector 5 [_Color]
      SetTexture 0 [_MainTex] 2D 0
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
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying lowp vec4 xlv_COLOR;
varying highp vec2 xlv_TEXCOORD0;
void main() {
  gl_FragColor = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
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
      Vector 5 [_Color]
      SetTexture 0 [_MainTex] 2D 0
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
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in lowp vec4 xlv_COLOR;
in highp vec2 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = texture(_MainTex, xlv_TEXCOORD0) * _Color;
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
  Pass {
    Name "ShadowCaster"
    Tags { "LightMode"="ShadowCaster" }
    ZWrite On ZTest LEqual
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 vexel_LightShadowBias;
void main() {
  highp vec4 clip = glstate_matrix_mvp * _glesVertex;
  // The caster bias pushes depth away from the light, kept inside the clip volume.
  clip.z = min(clip.z + vexel_LightShadowBias.x * clip.w, clip.w);
  gl_Position = clip;
}
#endif
#ifdef FRAGMENT
precision mediump float;
void main() {
  gl_FragColor = vec4(0.0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
uniform highp vec4 vexel_LightShadowBias;
void main() {
  highp vec4 clip = glstate_matrix_mvp * _glesVertex;
  // The caster bias pushes depth away from the light, kept inside the clip volume.
  clip.z = min(clip.z + vexel_LightShadowBias.x * clip.w, clip.w);
  gl_Position = clip;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = vec4(0.0);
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
