// CubeBlend.shader: one of the engine's built-in shaders. One mip of two cube maps mixed by _value,
// drawn face by face by the cube-map filters.
Shader "Hidden/CubeBlend" {
Properties {
  _TexA ("A", Cube) = "" {}
  _TexB ("B", Cube) = "" {}
  _value ("Blend", Float) = 0.5
  _Level ("Level", Float) = 0
}
SubShader {
  Pass {
    ZTest Always Cull Off ZWrite Off
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      SetTexture 0 [_TexA] CUBE 0
      SetTexture 1 [_TexB] CUBE 1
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
uniform lowp samplerCube _TexA;
uniform lowp samplerCube _TexB;
uniform highp float _value;
varying highp vec3 xlv_TEXCOORD0;
void main() {
  gl_FragColor = mix(textureCube(_TexA, xlv_TEXCOORD0), textureCube(_TexB, xlv_TEXCOORD0), _value);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "texcoord" TexCoord0
      SetTexture 0 [_TexA] CUBE 0
      SetTexture 1 [_TexB] CUBE 1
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
uniform lowp samplerCube _TexA;
uniform lowp samplerCube _TexB;
uniform highp float _value;
uniform highp float _Level;
in highp vec3 xlv_TEXCOORD0;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = mix(textureLod(_TexA, xlv_TEXCOORD0, _Level), textureLod(_TexB, xlv_TEXCOORD0, _Level), _value);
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
