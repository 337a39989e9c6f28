#pragma once
// The physic material (class 134) as the colliders and the manager refer to it. The class is not
// registered in this engine, so references to it never resolve and every shape takes the kit's
// default material; the record is here so those references have their type.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"

class PhysicMaterial : public NamedObject
{
public:
    static constexpr int32_t kClassID = 134;
    explicit PhysicMaterial(MemoryLabel label) : NamedObject(label) {}
    int32_t GetClassID() const override { return kClassID; }

    float GetDynamicFriction() const { return m_DynamicFriction; }
    float GetStaticFriction() const { return m_StaticFriction; }
    float GetBounciness() const { return m_Bounciness; }
    int32_t GetFrictionCombine() const { return m_FrictionCombine; }
    int32_t GetBounceCombine() const { return m_BounceCombine; }
    PhysicsKit::Material* GetKitMaterial() const { return m_KitMaterial; }
    // Its kit material goes (the scene is rebuilt); its wake-up makes it again.
    void ReleaseKitMaterial()
    {
        if (m_KitMaterial != nullptr)
            m_KitMaterial->release();
        m_KitMaterial = nullptr;
    }

private:
    float m_DynamicFriction = 0.6f;
    float m_StaticFriction = 0.6f;
    float m_Bounciness = 0.0f;
    int32_t m_FrictionCombine = 0;
    int32_t m_BounceCombine = 0;
    PhysicsKit::Material* m_KitMaterial = nullptr;
};
