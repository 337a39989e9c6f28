#pragma once
// The project's colour space as rendering, textures and light probes see it.

enum ColorSpace
{
    kUninitializedColorSpace = -1,
    kGammaColorSpace = 0,
    kLinearColorSpace = 1,
};

// The player settings install their colour-space query when they are created and remove it (null)
// when they go away; Core cannot reach them directly.
typedef int (*ActiveColorSpaceQuery)();
void SetActiveColorSpaceQuery(ActiveColorSpaceQuery query);

// The installed query's answer, or -1 while no player settings exist.
int GetActiveColorSpace();
