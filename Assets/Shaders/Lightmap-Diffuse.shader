// Lightmap-Diffuse.shader: the diffuse surface with its baked light: LIGHTMAP_ON draws albedo times
// the renderer's lightmap (vexel_Lightmap at its second coordinates scaled by vexel_LightmapST);
// LIGHTMAP_OFF lights it by the SH ambient and the main directional light.
Shader "Legacy Shaders/Lightmapped/Diffuse" {
Properties {
  _Color ("Main Color", Color) = (1,1,1,1)
  _MainTex ("Base (RGB)", 2D) = "white" {}
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry" }
  Pass {
    Name "FORWARD"
    Tags { "LightMode"="ForwardBase" }
    Program "vp" {
     SubProgram "gles " {
      Keywords { "LIGHTMAP_OFF" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
#define LIGHTMAP_OFF 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = vec2(0.0);
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  xlv_LIGHT = ShadeSH(n) + _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define LIGHTMAP_OFF 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 light = xlv_LIGHT;
  gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_OFF" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define LIGHTMAP_OFF 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform mediump vec4 vexel_SHAr;
uniform mediump vec4 vexel_SHAg;
uniform mediump vec4 vexel_SHAb;
uniform mediump vec4 vexel_SHBr;
uniform mediump vec4 vexel_SHBg;
uniform mediump vec4 vexel_SHBb;
uniform mediump vec4 vexel_SHC;
uniform highp vec4 _WorldSpaceLightPos0;
uniform mediump vec4 _LightColor0;
mediump vec3 ShadeSH(mediump vec3 n) {
  mediump vec4 n1 = vec4(n, 1.0);
  mediump vec3 c = vec3(dot(vexel_SHAr, n1), dot(vexel_SHAg, n1), dot(vexel_SHAb, n1));
  mediump vec4 b = n.xyzz * n.yzzx;
  c += vec3(dot(vexel_SHBr, b), dot(vexel_SHBg, b), dot(vexel_SHBb, b));
  c += vexel_SHC.rgb * (n.x * n.x - n.y * n.y);
  return max(c, vec3(0.0));
}
out highp vec2 xlv_TEXCOORD0;
out highp vec2 xlv_TEXCOORD1;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = vec2(0.0);
  mediump vec3 n = normalize((vec4(_glesNormal, 0.0) * _World2Object).xyz);
  xlv_LIGHT = ShadeSH(n) + _LightColor0.rgb * max(0.0, dot(n, _WorldSpaceLightPos0.xyz));
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define LIGHTMAP_OFF 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in highp vec2 xlv_TEXCOORD1;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  mediump vec3 light = xlv_LIGHT;
  _glesFragData = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
     }
     SubProgram "gles " {
      Keywords { "LIGHTMAP_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      "!!GLES
#ifdef VERTEX
#define LIGHTMAP_ON 1
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
attribute vec4 _glesMultiTexCoord1;
uniform highp vec4 vexel_LightmapST;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = _glesMultiTexCoord1.xy * vexel_LightmapST.xy + vexel_LightmapST.zw;
  xlv_LIGHT = vec3(1.0);
}
#endif
#ifdef FRAGMENT
precision mediump float;
#define LIGHTMAP_ON 1
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform sampler2D vexel_Lightmap;
varying highp vec2 xlv_TEXCOORD0;
varying highp vec2 xlv_TEXCOORD1;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  // The baked light as stored: albedo times the lightmap's colour.
  mediump vec3 light = texture2D(vexel_Lightmap, xlv_TEXCOORD1).rgb;
  gl_FragColor = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_ON" }
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      "!!GLES3
#ifdef VERTEX
#version 300 es
#define LIGHTMAP_ON 1
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
in vec4 _glesMultiTexCoord1;
uniform highp vec4 vexel_LightmapST;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
out highp vec2 xlv_TEXCOORD0;
out highp vec2 xlv_TEXCOORD1;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  xlv_TEXCOORD1 = _glesMultiTexCoord1.xy * vexel_LightmapST.xy + vexel_LightmapST.zw;
  xlv_LIGHT = vec3(1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
#define LIGHTMAP_ON 1
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
uniform sampler2D vexel_Lightmap;
in highp vec2 xlv_TEXCOORD0;
in highp vec2 xlv_TEXCOORD1;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  // The baked light as stored: albedo times the lightmap's colour.
  mediump vec3 light = texture(vexel_Lightmap, xlv_TEXCOORD1).rgb;
  _glesFragData = vec4(albedo.rgb * light, albedo.a);
}
#endif
"
     }
    }
    Program "fp" {
     SubProgram "gles " {
      Keywords { "LIGHTMAP_OFF" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_OFF" }
      "!!GLES3"
     }
     SubProgram "gles " {
      Keywords { "LIGHTMAP_ON" }
      "!!GLES"
     }
     SubProgram "gles3 " {
      Keywords { "LIGHTMAP_ON" }
      "!!GLES3"
     }
    }
  }
}
  Fallback Off
}
