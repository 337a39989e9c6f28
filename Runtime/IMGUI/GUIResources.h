#pragma once
// The GUI's built-in resources: the blit, blend and text materials over the built-in GUI shaders,
// the 16x16 clip texture "VexelGUIClip" (made in code), the default font and the default skin.
// Each is made once and found again by instance ID; one destroyed behind our back is made again.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Math/Matrix4x4.h"

class Object;
class Texture2D;
struct GUIClipEntry;
namespace Vexel
{
class Material;
}
namespace TextRenderingPrivate
{
class Font;
}

Vexel::Material* GetGUIBlitMaterial();
Vexel::Material* GetGUIBlendMaterial();
Vexel::Material* GetGUITextMaterial();
// Made on first use and set as the global "_GUIClipTexture".
Texture2D* GetGUIClipTexture();

// Maps the rectangle (GUI space of the current clip) onto texels 1..15 of the clip texture.
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
const Matrix4x4f& GetGUIClipMatrix();
// The repaint's device set-up for the current clip: pixel projection, GUI matrix, clip.
void SetupGUIClipDevice(const Matrix4x4f& guiMatrix, const GUIClipEntry& top, const Rectf& visibleRect);

// The script default font first (when alive), then "Arial.ttf".
TextRenderingPrivate::Font* GetBuiltinGUIFont();
void SetScriptDefaultFont(int32_t instanceID);
int32_t GetScriptDefaultFont();
// The built-in "GameSkin/GameSkin.guiskin"; null when the data has none.
Object* GetDefaultGUISkin();

// Forgets every cached instance ID (module clean-up).
void ForgetGUIResources();
