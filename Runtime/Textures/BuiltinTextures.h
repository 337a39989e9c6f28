#pragma once
// The textures no asset provides: plain colours for unassigned texture properties, a flat normal map,
// lookup tables, random rotations, dither masks and the default texture of every dimension. Made once
// during graphics start-up and never destroyed here; main thread only.
#include <cstdint>

class Texture2D;
class Cubemap;

// Second and later calls do nothing.
void InitializeBuiltinTextures();
Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinBlackTexture();
Texture2D* GetBuiltinAttenuationTexture();
Texture2D* GetBuiltinHaloTexture();
Cubemap* GetBuiltinBlackCubeTexture();
int32_t GetBuiltinBlackTextureID();
int32_t GetBuiltinBlackCubeTextureID();
// The instance ID of a built-in texture by its name; 0 when it was not made.
int32_t GetBuiltinTextureInstanceID(const char* name);
// Forgets the made textures and the once-flag (engine clean-up and tests; the objects are the object
// system's to destroy).
void ResetBuiltinTextures();
