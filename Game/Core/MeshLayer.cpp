/*
 * Builds a drawable mesh on the behaviour's own scene object and refills it from whole arrays.
 * Setup attaches the filter and renderer, applies the material and keeps a reference to the
 * filter's mesh; Upload then writes into that mesh. Setup therefore has to come before the first
 * Upload.
 */
#include "Game/Core/MeshLayer.h"

namespace Game
{
void MeshLayer::Setup(int32_t renderQueue)
{
    VexelEngine::Ref<VexelEngine::GameObject> object = get_gameObject();
    object->AddComponent<VexelEngine::MeshFilter>();
    object->AddComponent<VexelEngine::MeshRenderer>();
    meshFilter = object->GetComponent<VexelEngine::MeshFilter>();
    meshRenderer = object->GetComponent<VexelEngine::MeshRenderer>();
    // The material has to be set before the next step asks the renderer for its own instance, or
    // the queue would land on another material.
    meshRenderer->set_material(material);
    // The renderer's own instance of the material takes the queue; the shared one keeps its own.
    meshRenderer->get_material()->set_renderQueue(renderQueue);
    mesh = meshFilter->get_mesh();
}

void MeshLayer::Upload(VexelEngine::Ref<zeptoc::TypedArray<VexelEngine::Vector3>> vertices,
                       VexelEngine::Ref<zeptoc::TypedArray<VexelEngine::Vector2>> uvs,
                       VexelEngine::Ref<zeptoc::TypedArray<VexelEngine::Color>> colours,
                       VexelEngine::Ref<zeptoc::TypedArray<int32_t>> triangles)
{
    mesh->set_vertices(vertices);
    mesh->set_uv(uvs);
    mesh->set_colors(colours);
    mesh->set_triangles(triangles);
}

void RegisterMeshLayer(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<MeshLayer, VexelEngine::CodeBehaviour>(image, "Game", "MeshLayer")
        .Field("material", &MeshLayer::material)
        .Field("meshFilter", &MeshLayer::meshFilter)
        .Field("meshRenderer", &MeshLayer::meshRenderer)
        .Field("mesh", &MeshLayer::mesh)
        .Method<&MeshLayer::Setup>("Setup")
        .Method<&MeshLayer::Upload>("Upload")
        .Method<&MeshLayer::Start>("Start")
        .Method<&MeshLayer::Update>("Update");
}
} // namespace Game
