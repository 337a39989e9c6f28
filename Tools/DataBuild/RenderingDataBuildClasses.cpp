/*
 * Lets the data builder fill camera, lighting, mesh and render settings objects from a
 * description. A constant table pairs a class ID with the AssignFieldsOf instantiation for that
 * class, and the lookup hands out rows of it. Registration is a separate step that puts the same
 * classes, and the two bases Behaviour and Renderer, into the class registry. The table and the
 * registration are kept in step by hand, so a new class needs an entry in both.
 */
#include "Tools/DataBuild/RenderingDataBuildClasses.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flares.h"
#include "Runtime/Lighting/BillboardBatchManager.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/TreeWind.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tools/DataBuild/AssignFieldsOf.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace
{
// One row per class that a description may give here. Behaviour and Renderer are registered below
// but have no row, so the lookup answers null for them.
const DataBuildClass kRenderingClasses[] = {
    DataBuildClass{Camera::kClassID, &AssignFieldsOf<Camera>},
    DataBuildClass{Light::kClassID, &AssignFieldsOf<Light>},
    DataBuildClass{LightmapSettings::kClassID, &AssignFieldsOf<LightmapSettings>},
    DataBuildClass{LightProbes::kClassID, &AssignFieldsOf<LightProbes>},
    DataBuildClass{ReflectionProbe::kClassID, &AssignFieldsOf<ReflectionProbe>},
    DataBuildClass{Flare::kClassID, &AssignFieldsOf<Flare>},
    DataBuildClass{FlareLayer::kClassID, &AssignFieldsOf<FlareLayer>},
    DataBuildClass{WindZone::kClassID, &AssignFieldsOf<WindZone>},
    DataBuildClass{BillboardAsset::kClassID, &AssignFieldsOf<BillboardAsset>},
    DataBuildClass{MeshFilter::kClassID, &AssignFieldsOf<MeshFilter>},
    DataBuildClass{MeshRenderer::kClassID, &AssignFieldsOf<MeshRenderer>},
    DataBuildClass{QualitySettings::kClassID, &AssignFieldsOf<QualitySettings>},
    DataBuildClass{RenderSettings::kClassID, &AssignFieldsOf<RenderSettings>},
};
} // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// must not free it.
const DataBuildClass* FindRenderingDataBuildClass(int32_t classID)
{
    // A linear scan in table order; if an ID stood in two rows, the first would be returned.
    for (const DataBuildClass& entry : kRenderingClasses)
        if (entry.classID == classID)
            return &entry;
    // Null says that the ID belongs to no class of this group, which is an answer and not an
    // error.
    return nullptr;
}

void RegisterRenderingDataBuildClasses()
{
    // Behaviour keeps its initialize and cleanup callbacks, unlike the classes below that pass
    // null for everything but RegisterClass.
    RegisterClassCallbacks(Behaviour::kClassID, &Behaviour::RegisterClass, &Behaviour::InitializeClass,
                           nullptr, &Behaviour::CleanupClass);
    // Renderer, Camera, QualitySettings and RenderSettings go through their own registration
    // functions, so the callbacks they install are chosen in those classes and not here.
    Renderer::RegisterClassCallbacksEntry();
    // Only their stored fields: the builder sends no messages, so their handlers stay out.
    RegisterClassCallbacks(MeshFilter::kClassID, &MeshFilter::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(MeshRenderer::kClassID, &MeshRenderer::RegisterClass, nullptr, nullptr, nullptr);
    Camera::RegisterClassCallbacksEntry();
    QualitySettings::RegisterClassCallbacks();
    RenderSettings::RegisterClassCallbacksEntry();
    // Stored fields only, as for the mesh classes.
    RegisterClassCallbacks(Light::kClassID, &Light::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(LightmapSettings::kClassID, &LightmapSettings::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(LightProbes::kClassID, &LightProbes::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ReflectionProbe::kClassID, &ReflectionProbe::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(Flare::kClassID, &Flare::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(FlareLayer::kClassID, &FlareLayer::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(WindZone::kClassID, &WindZone::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(BillboardAsset::kClassID, &BillboardAsset::RegisterClass, nullptr, nullptr, nullptr);
}
