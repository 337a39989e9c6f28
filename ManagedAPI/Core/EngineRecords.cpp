// Classes of the engine library that the bridge looks up at start-up and that carry no behaviour of
// their own here: the serialization callback interface, marker attributes, the state-machine
// behaviour base, and plain records.
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Vectors.h"

namespace VexelEngine
{
namespace
{
struct SerializePrivateVariables : zeptoc::Attribute
{
};
struct AssemblyIsEditorAssembly : zeptoc::Attribute
{
};
struct SharedBetweenAnimatorsAttribute : zeptoc::Attribute
{
};
// The base of scripts that an animator state machine runs; no animator is part of this engine.
struct StateMachineBehaviour : ScriptableObject
{
};
// A screen mode.
struct Resolution
{
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_RefreshRate;
};
// One entry of the download cache's index.
struct CacheIndex
{
    Ref<zeptoc::String> name;
    int32_t bytesUsed;
    int32_t expires;
};
namespace Rendering
{
struct ReflectionProbeBlendInfo
{
    Ref<zeptoc::Object> probe;
    float weight;
};
} // namespace Rendering
} // namespace

void RegisterEngineRecordClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    zeptoc::Class* receiver = zeptoc::RegisterInterface(image, ns, "ISerializationCallbackReceiver");
    zeptoc::AddInterfaceMethod(receiver, "OnBeforeSerialize", &core.voidClass->m_Type, {});
    zeptoc::AddInterfaceMethod(receiver, "OnAfterDeserialize", &core.voidClass->m_Type, {});
    ClassBuilder<SerializePrivateVariables, zeptoc::Attribute>(image, ns, "SerializePrivateVariables");
    ClassBuilder<AssemblyIsEditorAssembly, zeptoc::Attribute>(image, ns, "AssemblyIsEditorAssembly");
    ClassBuilder<SharedBetweenAnimatorsAttribute, zeptoc::Attribute>(image, ns,
                                                                     "SharedBetweenAnimatorsAttribute");
    ClassBuilder<StateMachineBehaviour, ScriptableObject>(image, ns, "StateMachineBehaviour")
        .Flags(zeptoc::kTypeAbstract);
    ClassBuilder<Resolution>(image, ns, "Resolution")
        .Field("m_Width", &Resolution::m_Width, zeptoc::kFieldPrivate)
        .Field("m_Height", &Resolution::m_Height, zeptoc::kFieldPrivate)
        .Field("m_RefreshRate", &Resolution::m_RefreshRate, zeptoc::kFieldPrivate);
    ClassBuilder<CacheIndex>(image, ns, "CacheIndex")
        .Field("name", &CacheIndex::name)
        .Field("bytesUsed", &CacheIndex::bytesUsed)
        .Field("expires", &CacheIndex::expires);
    ClassBuilder<Rendering::ReflectionProbeBlendInfo>(image, "VexelEngine.Rendering",
                                                      "ReflectionProbeBlendInfo")
        .Field("probe", &Rendering::ReflectionProbeBlendInfo::probe)
        .Field("weight", &Rendering::ReflectionProbeBlendInfo::weight);
}
} // namespace VexelEngine
