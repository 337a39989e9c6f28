#pragma once
// What the game-frame benchmarks read of the running game: named objects, the game's core, and the
// bytes each of its two mesh layers drew in the last engine frame, in the raw side's vertex layout.
#include <cstdint>
#include <string>
#include <vector>

#include "Bench/QuadDrawBenchCommon.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// The device answers the game asks for at start-up, as a phone with 4 GB, no touches, landscape.
inline void RegisterBenchPlatformAnswers()
{
    RegisterInternalCall(
        "VexelEngine.SystemInfo::get_systemMemorySize", +[]() -> int32_t { return 4096; });
    RegisterInternalCall(
        "VexelEngine.iOS.Device::get_generation", +[]() -> int32_t { return 0; });
    RegisterInternalCall(
        "VexelEngine.Input::get_touchCount", +[]() -> int32_t { return 0; });
    RegisterInternalCall(
        "VexelEngine.Input::get_deviceOrientation", +[]() -> int32_t { return 3; });
}

template <class T> inline T* FindNamed(int32_t classID, const char* name)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(classID, objects, false);
    for (Object* object : objects)
        if (T* found = dynamic_cast<T*>(object); found != nullptr && std::string(found->GetName()) == name)
            return found;
    return nullptr;
}

inline Game::GameCore* FindGameCore()
{
    dynamic_array<Object*> behaviours(kMemTempAlloc);
    FindObjectsOfType(ClassID::CodeBehaviour, behaviours, false);
    for (Object* object : behaviours)
    {
        CodeBehaviour* behaviour = dynamic_cast<CodeBehaviour*>(object);
        if (behaviour == nullptr || behaviour->GetScriptClassName() != "GameHost")
            continue;
        auto* host = reinterpret_cast<Game::GameHost*>(ToManaged(behaviour->GetInstance()));
        return host != nullptr ? host->core.Get() : nullptr;
    }
    return nullptr;
}

// One of the game's two mesh layers as the raw side draws it: the bytes of the last engine frame.
struct LayerMesh
{
    const char* name = nullptr;
    GameObject* object = nullptr;
    std::vector<QuadBenchVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<Vector3f> positions;
    std::vector<float> colours, uvs;
    Matrix4x4f mvp;

    Mesh* CurrentMesh() const
    {
        MeshFilter* filter = object != nullptr ? object->QueryComponent<MeshFilter>() : nullptr;
        return filter != nullptr ? filter->GetSharedMesh() : nullptr;
    }

    // Empty, and false, when the layer or its mesh does not exist yet (the first frames).
    bool Capture(const Camera* camera)
    {
        vertices.clear();
        indices.clear();
        if (object == nullptr)
            object = FindNamed<GameObject>(ClassID::GameObject, name);
        Mesh* mesh = CurrentMesh();
        if (mesh == nullptr || camera == nullptr || mesh->GetSubMeshCount() < 1)
            return false;
        const uint32_t count = mesh->GetVertexCount();
        positions.resize(count);
        colours.resize((size_t)count * 4);
        uvs.resize((size_t)count * 2);
        if (count > 0)
        {
            mesh->GetVertices(positions.data());
            mesh->GetColors(colours.data());
            mesh->GetUvs(0, uvs.data(), 2);
        }
        vertices.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            QuadBenchVertex& v = vertices[i];
            v.position[0] = positions[i].x;
            v.position[1] = positions[i].y;
            v.position[2] = positions[i].z;
            for (int c = 0; c < 4; ++c)
                v.colour[c] = colours[(size_t)i * 4 + (size_t)c];
            v.uv[0] = uvs[(size_t)i * 2];
            v.uv[1] = uvs[(size_t)i * 2 + 1];
        }
        const uint16_t* source = mesh->GetSubMeshIndexData(0);
        const uint32_t indexCount = mesh->GetSubMesh(0).indexCount;
        if (source != nullptr)
            indices.assign(source, source + indexCount);
        Matrix4x4f view;
        MultiplyMatrices4x4(&camera->GetProjectionMatrix(), &camera->GetWorldToCameraMatrix(), &view);
        Transform* transform = object->QueryComponent<Transform>();
        const Matrix4x4f world = transform != nullptr ? transform->GetWorldMatrix() : Matrix4x4f();
        MultiplyMatrices4x4(&view, &world, &mvp);
        return true;
    }
};
