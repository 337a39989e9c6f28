/*
 * Decides which classes a description may name and brings up the object system that can create
 * them. FindDataBuildClass looks a class ID up in the table here and then in those of the font,
 * audio, rendering, network and physics parts, and gives the function that assigns the fields of
 * an object of that class. InitializeDataBuildClasses must run before objects are produced, and
 * CleanupDataBuildClasses after the last use of them. The lookup reads constant data here, while
 * creating objects depends on the registrations, so a class needs both.
 */
#include "Tools/DataBuild/DataBuildClasses.h"

#include "Runtime/Mesh/MeshTransfer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/Loading/PreloadData.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Textures/Procedural/ProceduralTransfer.h"
#include "Runtime/Textures/CubemapTransfer.h"
#include "Runtime/Textures/Texture2DTransfer.h"
#include "Tools/DataBuild/AssignFieldsOf.h"
#include "Tools/DataBuild/AudioDataBuildClasses.h"
#include "Tools/DataBuild/FontSources.h"
#include "Tools/DataBuild/NetworkDataBuildClasses.h"
#include "Tools/DataBuild/PhysicsDataBuildClasses.h"
#include "Tools/DataBuild/RenderingDataBuildClasses.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace
{
// Pairs a class's ID with the AssignFieldsOf instance for the same type, so the two cannot be
// mismatched. The assigner must be given an object of that class, since its parameter is a plain
// Object.
template <class T> constexpr DataBuildClass Entry()
{
    return DataBuildClass{T::kClassID, &AssignFieldsOf<T>};
}

// A class added here also needs its registration in InitializeDataBuildClasses, or the builder
// accepts its name but has no registered class to create. Base classes such as Component or
// Texture are registered there without an entry here, so a description cannot name them.
const DataBuildClass kClasses[] = {
    Entry<PlayerSettings>(),
    Entry<InputManager>(),
    Entry<BuildSettings>(),
    Entry<TimeManager>(),
    Entry<TagManager>(),
    Entry<DelayedCallManager>(),
    Entry<CodeManager>(),
    Entry<RuntimeInitializeOnLoadManager>(),
    Entry<PreloadData>(),
    Entry<ResourceManager>(),
    // The first scene's objects and the built-in resources.
    Entry<GameObject>(),
    Entry<Transform>(),
    Entry<CodeScript>(),
    Entry<CodeBehaviour>(),
    Entry<Texture2D>(),
    Entry<Cubemap>(),
    Entry<Mesh>(),
    Entry<TextAsset>(),
    Entry<Shader>(),
    Entry<Vexel::Material>(),
    Entry<SubstanceArchive>(),
    Entry<ProceduralMaterial>(),
    Entry<ProceduralTexture>(),
    Entry<ShaderVariantCollection>(),
    Entry<GraphicsSettings>(),
    Entry<ScriptMapper>(),
};
} // namespace

// The table of this file is searched first, then the other parts in turn, so the first entry found
// for an ID wins. Null from the last one means that no part knows the class, and the data builder
// reports the object's class as unknown.
const DataBuildClass* FindDataBuildClass(int32_t classID)
{
    for (const DataBuildClass& entry : kClasses)
    {
        if (entry.classID == classID)
            return &entry;
    }
    if (const DataBuildClass* font = FindFontDataBuildClass(classID))
        return font;
    if (const DataBuildClass* audio = FindAudioDataBuildClass(classID))
        return audio;
    if (const DataBuildClass* rendering = FindRenderingDataBuildClass(classID))
        return rendering;
    if (const DataBuildClass* network = FindNetworkDataBuildClass(classID))
        return network;
    return FindPhysicsDataBuildClass(classID);
}

// Starts by tearing the object system down and setting it up again, so registrations left from
// earlier use do not mix with these. The steps below depend on their order: registration, then
// class initialisation, then the classes' own init callbacks, then the transfer routines.
void InitializeDataBuildClasses()
{
    CleanupObjectSystem();
    InitializeObjectSystem();
    // The shared base classes come first and carry no init or cleanup callbacks. They are needed
    // although no description names them, because the classes below derive from them and the
    // builder asks for such relations, for example whether a class is a GlobalGameManager.
    RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    // Some classes register themselves through their own static function and others are registered
    // here directly; both ways have to come before InitializeClasses.
    PlayerSettings::RegisterClassCallbacks();
    BuildSettings::RegisterClassCallbacks();
    RegisterClassCallbacks(InputManager::kClassID, &InputManager::RegisterClass,
                           &InputManager::InitializeClass, nullptr, nullptr);
    RegisterClassCallbacks(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(TagManager::kClassID, &TagManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(DelayedCallManager::kClassID, &DelayedCallManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    CodeManager::RegisterClassCallbacks();
    RuntimeInitializeOnLoadManager::RegisterClassCallbacks();
    PreloadData::RegisterClassCallbacks();
    ResourceManager::RegisterClassCallbacks();
    RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
    // Unlike most classes here, GameObject brings an init and a cleanup callback. Leaving one out
    // would drop that class's own set-up or release without an error at this call.
    RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass,
                           nullptr, &GameObject::CleanupClass);
    RegisterClassCallbacks(ClassID::CodeScript, &CodeScript::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                           &Texture::CleanupClass);
    RegisterClassCallbacks(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Cubemap, &Cubemap::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ClassID::Material, &Vexel::Material::RegisterClass, nullptr, nullptr,
                           &Vexel::Material::CleanupClass);
    RegisterClassCallbacks(SubstanceArchive::kClassID, &SubstanceArchive::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ProceduralMaterial::kClassID, &ProceduralMaterial::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ProceduralTexture::kClassID, &ProceduralTexture::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ClassID::ShaderVariantCollection, &ShaderVariantCollection::RegisterClass, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(ClassID::GraphicsSettings, &GraphicsSettings::RegisterClass, nullptr, nullptr, nullptr);
    ScriptMapper::RegisterClassCallbacks();
    // The parts that have their own lookup in FindDataBuildClass register their classes here. A
    // part needs both, as the table entry alone does not register a class.
    RegisterRenderingDataBuildClasses();
    RegisterFontDataBuildClasses();
    RegisterAudioDataBuildClasses();
    RegisterPhysicsDataBuildClasses();
    RegisterNetworkDataBuildClasses();
    // Works on the classes registered so far, so a registration added below this line would come
    // too late. The init callbacks run after it and can count on the initialised class tables.
    InitializeClasses();
    CallClassInitCallbacks();

    // Comes last, when the classes the routines belong to are registered and initialised.
    InstallObjectModelTransferRoutines();
}

// Counterpart of InitializeDataBuildClasses.
void CleanupDataBuildClasses()
{
    // Objects go first, while their classes still exist; deleting them after CleanupClasses would
    // need class data that is already released.
    DeleteAllLiveObjects();
    CleanupClasses();
    CleanupObjectSystem();
    // Leaves an empty object system behind instead of none, so a later InitializeDataBuildClasses,
    // which begins by cleaning one up, finds one to clean up.
    InitializeObjectSystem();
}
