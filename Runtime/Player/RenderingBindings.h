#pragma once
// The natives of the managed rendering and asset classes: meshes and mesh filters, immediate texture
// drawing, the GUI layer's hit test, textures, cameras, culling groups, gradients, materials,
// spherical-harmonics values, resources and text assets.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Math/Color.h"

namespace zeptoc
{
struct Object;
}

// The managed argument record of Graphics.DrawTexture as the native reads it, field for field.
struct DrawTextureArguments
{
    Rectf m_ScreenRect;
    zeptoc::Object* m_Texture;
    Rectf m_SourceRect;
    int32_t m_LeftBorder;
    int32_t m_RightBorder;
    int32_t m_TopBorder;
    int32_t m_BottomBorder;
    PackedColorRGBA m_Color;
    zeptoc::Object* m_Material;
};

void RegisterRenderingBindings();
