/*
 * Hands the class registry one set of callbacks for each engine class, either directly or through
 * a function that the class or its module supplies. InitializeEngineNoGraphics calls
 * RegisterAllClasses first and InitializeClasses right after it, so an entry has to be in this
 * list to take part in that pass. Later start-up steps run further class callbacks, before and
 * after graphics are set up, and CleanupEngine ends the cycle with CleanupClasses. The function
 * itself only records entries and returns nothing, so a class left out causes no error at this
 * point.
 */
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flares.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Lighting/BillboardBatchManager.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/TreeWind.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Misc/TagManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/RectTransform.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/Loading/PreloadData.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"

// Runs again when the player is started a second time in the same process after a shutdown, so the
// registrations must tolerate being repeated.
void RegisterAllClasses()
{
    // The player's fixed class order. The list grows with the classes: those not yet part of the
    // engine (meshes, renderers, textures, materials, cameras, audio, physics, fonts, shaders and
    // the remaining settings managers) join it at their place when they are written.
    RegisterClassCallbacks(Component::kClassID, &Component::RegisterClass, nullptr, nullptr, nullptr);
    // After the class ID and the register function come three optional callbacks. Judging by the
    // entries that fill them, the first takes an InitializeClass, the second a further
    // initialization step and the last a CleanupClass; null means the class has nothing to do
    // there.
    RegisterClassCallbacks(EditorExtension::kClassID, &EditorExtension::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(NamedObject::kClassID, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(Mesh::kClassID, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
    // Renderer makes the registry call itself, so its callbacks have to be looked up in its own
    // code. Its place in the order is still decided here.
    Renderer::RegisterClassCallbacksEntry();
    // One line can stand for a group of classes, so the lines of this list are not a count of what
    // gets registered.
    RegisterMeshComponentClasses();
    // At shutdown, CleanupAllObjects and FlushBatchDeleteThread come before CleanupClasses, so
    // destructors run by the delete thread can still use what InitializeClass set up.
    RegisterClassCallbacks(Behaviour::kClassID, &Behaviour::RegisterClass, &Behaviour::InitializeClass,
                           nullptr, &Behaviour::CleanupClass);
    RegisterClassCallbacks(RectTransform::kClassID, &RectTransform::RegisterClass,
                           &RectTransform::InitializeClass, nullptr, &RectTransform::CleanupClass);
    // Listed after RectTransform, so do not assume that the more general class of a pair has been
    // registered first; LevelGameManager likewise precedes GameManager below.
    RegisterClassCallbacks(Transform::kClassID, &Transform::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(GameObject::kClassID, &GameObject::RegisterClass, &GameObject::InitializeClass,
                           nullptr, &GameObject::CleanupClass);
    PreloadData::RegisterClassCallbacks();
    RegisterClassCallbacks(LevelGameManager::kClassID, &LevelGameManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    // Shutdown depends on this type: CleanupAllObjects passes over whatever derives from
    // GameManager while it deletes the other objects, then deletes the managers from the highest
    // context slot down to slot 1.
    RegisterClassCallbacks(GameManager::kClassID, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(CodeScript::kClassID, &CodeScript::RegisterClass, nullptr, nullptr, nullptr);
    LightmapSettings::RegisterClassCallbacksEntry();
    RegisterClassCallbacks(LightProbes::kClassID, &LightProbes::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(TextAsset::kClassID, &TextAsset::RegisterClass, nullptr, nullptr, nullptr);
    // CleanupClasses runs before CleanupEngineGraphics, so Shader's cleanup must not expect the
    // built-in resources to be unloaded or CleanupShaderRuntime to have run.
    RegisterClassCallbacks(Shader::kClassID, &Shader::RegisterClass, &Shader::InitializeClass, nullptr,
                           &Shader::CleanupClass);
    // A cleanup without an initialize: whatever it releases was set up somewhere other than a
    // class callback of this entry.
    RegisterClassCallbacks(Vexel::Material::kClassID, &Vexel::Material::RegisterClass, nullptr, nullptr,
                           &Vexel::Material::CleanupClass);
    RegisterClassCallbacks(ShaderVariantCollection::kClassID, &ShaderVariantCollection::RegisterClass,
                           nullptr, nullptr, nullptr);
    RegisterClassCallbacks(GraphicsSettings::kClassID, &GraphicsSettings::RegisterClass, nullptr, nullptr,
                           nullptr);
    ScriptMapper::RegisterClassCallbacks();
    RegisterClassCallbacks(TimeManager::kClassID, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(GlobalGameManager::kClassID, &GlobalGameManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(InputManager::kClassID, &InputManager::RegisterClass,
                           &InputManager::InitializeClass, nullptr, &InputManager::CleanupClass);
    RegisterClassCallbacks(TagManager::kClassID, &TagManager::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(DelayedCallManager::kClassID, &DelayedCallManager::RegisterClass, nullptr, nullptr,
                           nullptr);
    // The reverse of Material: an initialize without a cleanup. Nothing in this entry undoes it at
    // shutdown, so it has to cope with running again on the next start.
    RegisterClassCallbacks(CodeBehaviour::kClassID, &CodeBehaviour::RegisterClass,
                           &CodeBehaviour::InitializeClass, nullptr, nullptr);
    CodeManager::RegisterClassCallbacks();
    PlayerSettings::RegisterClassCallbacks();
    BuildSettings::RegisterClassCallbacks();
    ResourceManager::RegisterClassCallbacks();
    RuntimeInitializeOnLoadManager::RegisterClassCallbacks();
    // Of the entries written out in full here, this is the one that fills the middle optional
    // slot. InitializeBuiltinTextures is a free function rather than a member of Texture, and the
    // start-up functions do not call it by name; they reach it through this slot.
    RegisterClassCallbacks(Texture::kClassID, &Texture::RegisterClass, &Texture::InitializeClass,
                           &InitializeBuiltinTextures, &Texture::CleanupClass);
    RegisterClassCallbacks(Texture2D::kClassID, &Texture2D::RegisterClass, &Texture2D::InitializeClass,
                           nullptr, &Texture2D::CleanupClass);
    RegisterClassCallbacks(RenderTexture::kClassID, &RenderTexture::RegisterClass,
                           &RenderTexture::InitializeClass, nullptr, &RenderTexture::CleanupClass);
    RegisterClassCallbacks(Cubemap::kClassID, &Cubemap::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(Texture3D::kClassID, &Texture3D::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(SubstanceArchive::kClassID, &SubstanceArchive::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ProceduralMaterial::kClassID, &ProceduralMaterial::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(ProceduralTexture::kClassID, &ProceduralTexture::RegisterClass, nullptr, nullptr,
                           nullptr);
    // Registers the Font class only. The text module is registered separately by
    // RegisterAllModules, whose list is run after InitializeClasses, so the class is already known
    // when the module's callbacks start.
    RegisterClassCallbacks(TextRenderingPrivate::Font::kClassID, &TextRenderingPrivate::Font::RegisterClass,
                           &TextRenderingPrivate::Font::InitializeClass, nullptr,
                           &TextRenderingPrivate::Font::CleanupClass);
    // From here to the wind and billboard classes each class registers itself, so a change to its
    // callbacks is made in that class and not in this list.
    Camera::RegisterClassCallbacksEntry();
    GUILayer::RegisterClassCallbacksEntry();
    QualitySettings::RegisterClassCallbacks();
    RenderSettings::RegisterClassCallbacksEntry();
    Light::RegisterClassCallbacksEntry();
    ReflectionProbe::RegisterClassCallbacksEntry();
    Flare::RegisterClassCallbacksEntry();
    FlareLayer::RegisterClassCallbacksEntry();
    WindZone::RegisterClassCallbacksEntry();
    BillboardAsset::RegisterClassCallbacksEntry();
    // Covers the audio classes, while RegisterAudioModule adds the module in a later start-up
    // step; the two calls are separate and neither replaces the other.
    RegisterAudioClasses();
    // Of the physics classes only the manager and the box collider (over the abstract collider).
    PhysicsManager::RegisterClassCallbacksEntry();
    // Collider supplies its own callbacks, whereas BoxCollider below needs just its register
    // function and so uses the plain call.
    Collider::RegisterClassCallbacksEntry();
    RegisterClassCallbacks(BoxCollider::kClassID, &BoxCollider::RegisterClass, nullptr, nullptr, nullptr);
    // The network manager, the master-server interface and network views.
    NetworkManager::RegisterClassCallbacksEntry();
}
