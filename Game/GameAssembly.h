#pragma once
// The game's assembly, "Game.dll" (namespace "Game"): its script behaviours, registered after the
// engine library at every runtime start.
namespace zeptoc
{
struct Image;
}

namespace Game
{
void RegisterGameAssembly(zeptoc::Image* image);
}
