// The test player's camera scripts: DepthTextureMode, on a camera, asks for the depth textures of
// its field m_Mode (bit 0 depth, bit 1 depth-normals). The mode has no stored form, so only a
// script can set it.
#include <cstdio>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
struct DepthTextureMode : VexelEngine::CodeBehaviour
{
    int32_t m_Mode;

    void Awake()
    {
        ::Component* self = dynamic_cast<::Component*>(::Object::IDToPointer(GetInstanceID()));
        ::GameObject* owner = self != nullptr ? self->GetGameObject() : nullptr;
        ::Camera* camera = owner != nullptr ? owner->QueryComponent<::Camera>() : nullptr;
        if (camera == nullptr)
        {
            printf("script: DepthTextureMode finds no camera\n");
            fflush(stdout);
            return;
        }
        camera->SetDepthTextureMode(m_Mode);
    }
};

void RegisterCameraTestScriptClasses(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<DepthTextureMode, VexelEngine::CodeBehaviour>(image, "Tests", "DepthTextureMode")
        .Field("m_Mode", &DepthTextureMode::m_Mode)
        .Method<&DepthTextureMode::Awake>("Awake");
}
} // namespace TestScripts
