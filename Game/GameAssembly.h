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
// Drops the game's static references after a runtime stop (they are set again on use), so none is
// released into a stopped runtime when the process exits.
void ForgetGameStatics();
} // namespace Game
