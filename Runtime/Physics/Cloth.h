#pragma once
// Cloth: the vertices of a skinned mesh simulated as a kit cloth in the separate cloth scene.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/GameObject/Component.h"

class Cloth : public Component
{
public:
    static constexpr int32_t kClassID = 183;
    explicit Cloth(MemoryLabel label);
    ~Cloth() override;
    int32_t GetClassID() const override { return kClassID; }

    void Update(const Vector3f* positions, const Vector3f* normals, int32_t vertexCount, int32_t stride);
    void ReadBack();
};

// One frame's step of the cloth scene and the read-back of every cloth in it.
void StepClothScene(PhysicsKit::Scene& scene);
