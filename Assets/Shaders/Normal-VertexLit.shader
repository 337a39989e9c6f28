// Normal-VertexLit.shader: a diffuse surface lit in the vertex program by up to eight lights.
Shader "Legacy Shaders/VertexLit" {
Properties {
  _Color ("Main Color", Color) = (1,1,1,1)
  _MainTex ("Base (RGB)", 2D) = "white" {}
}
SubShader {
  Tags { "RenderType"="Opaque" "Queue"="Geometry" }
  Pass {
    Tags { "LightMode"="Vertex" }
    Program "vp" {
     SubProgram "gles " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
attribute vec3 _glesNormal;
attribute vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform highp mat4 glstate_matrix_modelview0;
uniform highp mat4 glstate_matrix_invtrans_modelview0;
uniform mediump vec4 glstate_lightmodel_ambient;
uniform mediump vec4 vexel_LightColor[8];
uniform highp vec4 vexel_LightPosition[8];
uniform mediump vec4 vexel_SpotDirection[8];
uniform highp vec4 vexel_LightAtten[8];
uniform highp vec4 vexel_VertexLightParams;
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 viewPos = (glstate_matrix_modelview0 * _glesVertex).xyz;
  mediump vec3 n = normalize(mat3(glstate_matrix_invtrans_modelview0) * _glesNormal);
  mediump vec3 light = glstate_lightmodel_ambient.rgb * 2.0;
  int count = int(vexel_VertexLightParams.x);
  for (int i = 0; i < 8; i++) {
    if (i >= count) break;
    highp vec3 toLight = vexel_LightPosition[i].xyz - viewPos * vexel_LightPosition[i].w;
    highp float d2 = max(dot(toLight, toLight), 1e-6);
    toLight *= inversesqrt(d2);
    highp float atten = 1.0;
    if (vexel_LightPosition[i].w != 0.0) {
      atten = 1.0 / (1.0 + d2 * vexel_LightAtten[i].z);
      if (d2 > vexel_LightAtten[i].w) atten = 0.0;
      highp float rho = max(0.0, dot(toLight, vexel_SpotDirection[i].xyz));
      atten *= clamp((rho - vexel_LightAtten[i].x) * vexel_LightAtten[i].y, 0.0, 1.0);
    }
    light += vexel_LightColor[i].rgb * (max(0.0, dot(n, toLight)) * atten);
  }
  xlv_LIGHT = light;
}
#endif
#ifdef FRAGMENT
precision mediump float;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
varying highp vec2 xlv_TEXCOORD0;
varying mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture2D(_MainTex, xlv_TEXCOORD0) * _Color;
  gl_FragColor = vec4(albedo.rgb * xlv_LIGHT, albedo.a);
}
#endif
"
     }
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "normal" Normal
      Bind "texcoord" TexCoord0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec3 _glesNormal;
in vec4 _glesMultiTexCoord0;
uniform highp mat4 glstate_matrix_mvp;
uniform highp mat4 _Object2World;
uniform highp mat4 _World2Object;
uniform highp vec4 _MainTex_ST;
uniform highp mat4 glstate_matrix_modelview0;
uniform highp mat4 glstate_matrix_invtrans_modelview0;
uniform mediump vec4 glstate_lightmodel_ambient;
uniform mediump vec4 vexel_LightColor[8];
uniform highp vec4 vexel_LightPosition[8];
uniform mediump vec4 vexel_SpotDirection[8];
uniform highp vec4 vexel_LightAtten[8];
uniform highp vec4 vexel_VertexLightParams;
out highp vec2 xlv_TEXCOORD0;
out mediump vec3 xlv_LIGHT;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
  highp vec3 viewPos = (glstate_matrix_modelview0 * _glesVertex).xyz;
  mediump vec3 n = normalize(mat3(glstate_matrix_invtrans_modelview0) * _glesNormal);
  mediump vec3 light = glstate_lightmodel_ambient.rgb * 2.0;
  int count = int(vexel_VertexLightParams.x);
  for (int i = 0; i < 8; i++) {
    if (i >= count) break;
    highp vec3 toLight = vexel_LightPosition[i].xyz - viewPos * vexel_LightPosition[i].w;
    highp float d2 = max(dot(toLight, toLight), 1e-6);
    toLight *= inversesqrt(d2);
    highp float atten = 1.0;
    if (vexel_LightPosition[i].w != 0.0) {
      atten = 1.0 / (1.0 + d2 * vexel_LightAtten[i].z);
      if (d2 > vexel_LightAtten[i].w) atten = 0.0;
      highp float rho = max(0.0, dot(toLight, vexel_SpotDirection[i].xyz));
      atten *= clamp((rho - vexel_LightAtten[i].x) * vexel_LightAtten[i].y, 0.0, 1.0);
    }
    light += vexel_LightColor[i].rgb * (max(0.0, dot(n, toLight)) * atten);
  }
  xlv_LIGHT = light;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out mediump vec4 _glesFragData;
uniform sampler2D _MainTex;
uniform lowp vec4 _Color;
in highp vec2 xlv_TEXCOORD0;
in mediump vec3 xlv_LIGHT;
void main() {
  lowp vec4 albedo = texture(_MainTex, xlv_TEXCOORD0) * _Color;
  _glesFragData = vec4(albedo.rgb * xlv_LIGHT, albedo.a);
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
