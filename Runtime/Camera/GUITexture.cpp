#include "Runtime/Camera/GUITexture.h"

VertexFormat* CachedVertexFormat::Get() { return format; }
void DrawGUITexture(const Rectf&, Texture*, const Rectf&, int32_t, int32_t, int32_t, int32_t,
                    const PackedColorRGBA&, Vexel::Material*)
{
}
void DrawGUITexture(const Rectf&, Texture*, const PackedColorRGBA&, Vexel::Material*) {}
void DrawGUITexture(const Rectf&, Texture*, int32_t, int32_t, int32_t, int32_t, const PackedColorRGBA&,
                    Vexel::Material*)
{
}
Vexel::Material* GetGUITextureMaterial() { return nullptr; }
