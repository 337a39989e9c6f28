// CubeCopy.shader: one of the engine's built-in shaders. One mip (_Level, fractional levels blend
// two) of a cube map, drawn face by face by the cube-map filters.
Shader "Hidden/CubeCopy" {
Properties {
  _MainTex ("Cube", Cube) = "" {}
  _Level ("Level", Float) = 0
}
SubShader {
  Pass {
    ZTest Always Cull Off ZWrite Off
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] CUBE 0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
varying highp vec3 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xyz;
}
#endif
#ifdef FRAGMENT
precision highp float;
uniform lowp samplerCube _MainTex;
varying highp vec3 xlv_TEXCOORD0;
void main() {
  gl_FragColor = textureCube(_MainTex, xlv_TEXCOORD0);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      SetTexture 0 [_MainTex] CUBE 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
out highp vec3 xlv_TEXCOORD0;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xyz;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform lowp samplerCube _MainTex;
uniform highp float _Level;
in highp vec3 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = textureLod(_MainTex, xlv_TEXCOORD0, _Level);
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
