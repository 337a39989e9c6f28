/*
 * Sets up and takes down the world that camera tests run in, and gives them static helpers to fill
 * it. The base fixture comes up first and also goes down first, so the screen manager is still
 * there while the base tears down. Tests make their cameras after SetUp and then place and
 * configure them.
 */
#pragma once
// The renderer fixture plus cameras, a 64 x 48 screen and helpers to place objects.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Lighting/LODGroupManager.h"
#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Textures/RenderTexture.h"

namespace CameraTests
{
using RendererTests::RendererFixture;

class CameraFixture : public RendererFixture
{
protected:
    void RegisterExtraClassCallbacks() override { Camera::RegisterClassCallbacksEntry(); }
    // For fixtures whose loops or targets make render textures.
    static void RegisterTextureClasses()
    {
        RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                               &Texture::CleanupClass);
        RegisterClassCallbacks(ClassID::RenderTexture, &RenderTexture::RegisterClass,
                               &RenderTexture::InitializeClass, nullptr, &RenderTexture::CleanupClass);
    }

    void SetUp() override
    {
        RendererFixture::SetUp();
        CreateScreenManager();
        // A 4:3 screen with small numbers: a full viewport has aspect 64 / 48 = 1.333.
        SetHostScreenSize(64, 48);
    }
    void TearDown() override
    {
        RendererFixture::TearDown();
        SetHostScreenSize(1280, 720);
        DeleteScreenManager();
    }

    static Camera* MakeCamera(const char* name, float depth = 0.0f, bool listener = true)
    {
        // The nullptr ends the variable-length list of component names.
        GameObject* go = listener ? CreateGameObjectWithComponents(name, "Transform", "Camera",
                                                                   "RendererMessageListener", nullptr)
                                  : CreateGameObjectWithComponents(name, "Transform", "Camera", nullptr);
        // EXPECT, because ASSERT returns without a value and can't be used in a function that
        // returns one.
        EXPECT_NE(go, nullptr);
        Camera* camera = go->QueryComponent<Camera>();
        camera->SetDepth(depth);
        // Re-sorted by its new depth.
        camera->SetEnabled(false);
        camera->SetEnabled(true);
        return camera;
    }
    static void Place(Component* component, const Vector3f& position)
    {
        // Set in world space, so a parent's transform doesn't shift the result.
        component->GetGameObject()->GetTransform()->SetWorldPosition(position);
    }
};
} // namespace CameraTests
