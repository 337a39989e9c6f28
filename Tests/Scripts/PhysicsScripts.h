#pragma once
// The test player's physics scripts ("TestScripts.dll", namespace "Tests"): RayProbe tests rays
// against the scene's box and drops a body onto it; CollisionProbe, on the box, reports the
// collisions it receives.
namespace zeptoc
{
struct Image;
}

namespace TestScripts
{
void RegisterPhysicsTestScriptClasses(zeptoc::Image* image);
// The shipping player registers no rigid-body class; the test player does, before start-up, so
// that RayProbe can make a body in code.
void RegisterPhysicsTestClasses();
} // namespace TestScripts
