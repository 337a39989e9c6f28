#pragma once
// A scene behaviour that turns its object into one drawable mesh of whole vertex arrays.
#include <cstdint>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Vectors.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace Game
{
struct MeshLayer : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::Material> material;
    Ref<VexelEngine::MeshFilter> meshFilter;
    Ref<VexelEngine::Renderer> meshRenderer;
    Ref<VexelEngine::Mesh> mesh;

    void Setup(int32_t renderQueue);
    void Upload(ArrayRef<VexelEngine::Vector3> vertices, ArrayRef<VexelEngine::Vector2> uvs,
                ArrayRef<VexelEngine::Color> colours, ArrayRef<int32_t> triangles);
};

void RegisterMeshLayer(zeptoc::Image* image);
} // namespace Game
