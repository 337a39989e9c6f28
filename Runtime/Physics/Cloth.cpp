#include "Runtime/Physics/Cloth.h"

#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Physics/PhysicsCallbacks.h"

Cloth::Cloth(MemoryLabel label) : Component(label)
{
}

Cloth::~Cloth() = default;

void Cloth::Update(const Vector3f*, const Vector3f*, int32_t, int32_t)
{
}

void Cloth::ReadBack()
{
}

void StepClothScene(PhysicsKit::Scene& scene)
{
    TimeManager* time = GetTimeManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    if (dt > 0.0f)
        SimulateAndWait(scene, GetClothSceneCompletionTask(), dt);
    else
        scene.fetchResults(true);
}
