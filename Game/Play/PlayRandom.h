#pragma once
// The random draw the play code scatters its particles and shots with.
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
// A value from the engine's random stream between a and b, as Random.Range gives it.
inline float R(float a, float b)
{
    return VexelEngine::Random::Range(a, b);
}
} // namespace Game
