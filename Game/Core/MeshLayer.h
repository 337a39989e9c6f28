#pragma once
// A scene object that draws whole arrays as one mesh: the behaviour adds a mesh filter and a
// renderer to its object, gives the renderer the scene's material at a render queue, then takes
// vertex, uv, colour and triangle arrays as they come.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Rendering/MeshRendererClass.h"

namespace Game
{
struct MeshLayer : VexelEngine::CodeBehaviour
{
    VexelEngine::Ref<VexelEngine::Material> material;
    VexelEngine::Ref<VexelEngine::MeshFilter> meshFilter;
    VexelEngine::Ref<VexelEngine::MeshRenderer> meshRenderer;
    VexelEngine::Ref<VexelEngine::Mesh> mesh;

    void Setup(int32_t renderQueue);
    // Triangles go last: they must index vertices that are already there.
    void Upload(VexelEngine::Ref<zeptoc::TypedArray<VexelEngine::Vector3>> vertices,
                VexelEngine::Ref<zeptoc::TypedArray<VexelEngine::Vector2>> uvs,
                VexelEngine::Ref<zeptoc::TypedArray<VexelEngine::Color>> colours,
                VexelEngine::Ref<zeptoc::TypedArray<int32_t>> triangles);
    void Start() {}
    void Update() {}
};

void RegisterMeshLayer(zeptoc::Image* image);
} // namespace Game
