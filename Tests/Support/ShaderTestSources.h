#pragma once
// A shader description that uses every construct of the language: properties of each kind with
// attributes, categories, subshaders with tags and LOD, normal, grab and use passes, every render
// state command, legacy fog, material, stencil and texture stages, channel bindings, and program
// blocks with subprograms, parameters, keywords and constant buffers. Tests, the fuzz seeds and
// the parsing benchmark share it.
static const char kShaderWithEveryConstruct[] = R"SHADER(// Every construct of the description language.
Shader "Tests/Every Construct" {
Properties {
    _Color ("Main Color", Color) = (1, 0.5, 0.25, 1)
    [HideInInspector] [MyDrawer] _Tint ("Tint", Color) = (1, 0, 0)
    _Vec ("A vector", Vector) = (0, 1, 2, 3)
    _FloatVec ("Float vector", Float) = (4, 5, 6)
    [Gamma] _Shininess ("Shininess", Float) = 0.078125
    _Cutoff ("Alpha cutoff", Range(0, 1)) = 0.5
    [NoScaleOffset] [Normal] _BumpMap ("Normal map", 2D) = "bump" {}
    [HDR] _Cube ("Reflection", Cube) = "" { TexGen CubeReflect }
    [PerRendererData] _MainTex ("Base (RGB)", 2D) = "white" { TexGen SphereMap Matrix [_Rotation] LightmapMode 3D }
    _Volume ("Volume", 3D) = "gray"
    _Any ("Any", Any) = "black" {}
    _Rect ("Rect", Rect) = "white" {}
    [sRGB] _Mode ("Mode", Int) = 2
}
Category {
    ZWrite Off
    Tags { "Queue" = "Transparent" RenderType = Opaque }
    SubShader {
        LOD 200
        Tags { "LightMode" = "ForwardBase" "IgnoreProjector" = "True" }
        Name "subshader level"
        Pass {
            Name "Base"
            Tags { "LightMode" = "ForwardBase" RequireOptions = SoftVegetation }
            Cull Back Cull Front Cull Off Cull [_Cull]
            ZTest LEqual ZTest On ZTest Off ZTest [_ZTest] ZTest Always
            ZWrite On ZWrite [_ZWrite]
            AlphaTest Greater 0.5 AlphaTest [_AlphaFunc] [_Cutoff] AlphaTest On 0.25 AlphaTest Off
            AlphaToMask On AlphaToMask [_AlphaToMask] AlphaToMask Off
            Offset -1, -1 Offset [_Factor], [_Units]
            ColorMask RGBA ColorMask 0 ColorMask Off ColorMask [_ColorMask] ColorMask RGB
            Blend SrcAlpha OneMinusSrcAlpha Blend One One, Zero DstColor Blend [_Src] [_Dst] Blend Off
            Blend SrcColor OneMinusSrcColor, DstAlpha OneMinusDstAlpha
            Blend OneMinusDstColor SrcAlphaSaturate Blend ConstantColor ConstantAlpha, OneMinusConstantColor OneMinusConstantAlpha
            BlendOp Add BlendOp Sub, RevSub BlendOp [_BlendOp] BlendOp Min, Max BlendOp LogicalXor
            BlendOp Multiply, HSLLuminosity
            Stencil {
                Ref 2 ReadMask 255 WriteMask [_StencilWrite]
                Comp Always Pass Replace Fail Keep ZFail IncrSat
                CompFront Less PassFront DecrSat FailFront Invert ZFailFront IncrWrap
                CompBack [_StencilComp] PassBack DecrWrap FailBack Zero ZFailBack [_StencilOp]
            }
            Fog { Mode Exp2 Color (0.5, 0.5, 0.5, 1) Density 0.1 Range 0, 100 }
            Fog { Mode Off } Fog { Mode Linear Color [_FogColor] } Fog { Mode Exp Density [_Density] } Fog { Mode Global }
            Color (1, 1, 1, 1) Color [_Color] Color (0.5, 0.5, 0.5)
            Lighting On Lighting Off SeparateSpecular On SeparateSpecular Off
            Material { Ambient (0.2, 0.2, 0.2, 1) Diffuse [_Color] Specular (1, 1, 1) Emission (0, 0, 0, 0) Shininess [_Shininess] }
            ColorMaterial AmbientAndDiffuse ColorMaterial Emission
            BindChannels { Bind "vertex", vertex Bind "normal", normal Bind "color", color Bind "texcoord", texcoord0 Bind "texcoord1", texcoord1 Bind "tangent", ATTR14 }
            GpuProgramID 12345
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" "LIGHTMAP_OFF" }
                    Bind "vertex" Vertex
                    Bind "color" Color
                    Bind "texcoord" TexCoord0
                    Matrix 0 [glstate_matrix_mvp]
                    Matrix 4 [_Object2World] 3
                    MatrixHalf 8 [_World2Object]
                    MatrixHalf 12 [_Rotation] 2
                    Vector 16 [_MainTex_ST]
                    Vector 17 [_Color] 3
                    Float 18 [_Cutoff]
                    ScalarInt 19 [_Mode]
                    VectorInt 20 [_IntVec] 2
                    ScalarBool 21 [_Flag]
                    VectorBool 22 [_Flags] 4
                    ScalarHalf 23 [_Half]
                    VectorHalf 24 [_HalfVec] 3
                    ScalarShort 25 [_Short]
                    VectorShort 26 [_ShortVec] 2
                    ConstBuffer "UnityPerDraw" 352
                    Matrix 0 [glstate_matrix_mvp]
                    Vector 64 [vexel_LODFade]
                    BindCB "UnityPerDraw" 0
                    SetBuffer 1 [_Buffer]
                    "!!GLES
#ifdef VERTEX
void main() { gl_Position = vec4(0.0); }
#endif
"
                }
                SubProgram "gles3 " {
                    Keywords { "POINT" "SHADOWS_CUBE" }
                    "!!GLES3
#ifdef VERTEX
void main() {}
#endif
"
                }
                SubProgram "d3d11 " {
                    Keywords { "POINT" }
                    "skipped on the OpenGL ES renderers"
                }
                SubProgram {
                    "!!GLES
void main() {}
"
                }
            }
            Program "fp" {
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" "LIGHTMAP_OFF" }
                    SetTexture 0 [_MainTex] 2D 0
                    SetTexture 1 [_Cube] CUBE
                    SetTexture [_Volume] 3D
                    SetTexture 3 [_Any] ANY 4
                    "!!GLES
void main() { gl_FragColor = vec4(1.0); }
"
                }
            }
            SetTexture [_MainTex] { combine texture * primary double, texture * constant }
            SetTexture [_MainTex] { ConstantColor (1, 0, 0, 1) combine previous + texture quad }
            SetTexture [_BumpMap] { combine texture - previous, one - texture alpha }
            SetTexture [_BumpMap] { combine texture lerp(texture) previous, previous alpha * texture alpha }
            SetTexture [_Cube] { combine texture * previous + constant, texture * previous +- primary }
            SetTexture [_Cube] { combine texture * previous - constant Matrix [vexel_LightmapMatrix] Matrix [_Other] }
            SetTexture [_Cube] { combine texture +- previous, texture dot3 previous }
            SetTexture [_Cube] { combine texture dot3rgba previous ConstantColor [_Color] }
            SetTexture [_Volume]
        }
        ZWrite On
        GrabPass { }
        GrabPass { "_GrabTexture" Name "grab" Tags { "LightMode" = "Always" } }
        UsePass "Other/Shader/BASE"
        Pass {
            Tags { "LIGHTMODE" = "ShadowCaster" }
            Program "fp" { SubProgram "gles " { "!!GLES
void main() {}
" } }
        }
    }
}
SubShader {
    Tags { "Queue" = "Geometry+1" }
    Pass { }
}
/* A block comment /* nested */ inside the text */
#WARNING A warning from the text
#LINE 500
Fallback "Diffuse", 1
Fallback Off
Fallback "Legacy Shaders/Diffuse"
Dependency "BaseMapShader" = "Diffuse Base"
Dependency "AddPassShader" = "Hidden/AddPass"
CustomEditor "MyEditor"
}
)SHADER";
