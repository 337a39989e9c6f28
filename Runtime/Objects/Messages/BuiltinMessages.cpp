/*
 * Defines the built-in message records and ties each one to a table row that gives its name,
 * parameter type, script parameter name and options. While statics are initialised, a small object
 * builds every record from its row and then hands two callbacks to the static-init registry. The
 * start-up callback appends the records to the registered list, and the shut-down callback empties
 * that list. Filling and appending both walk the same table, so a record without a row would be
 * neither filled nor registered.
 */
#include "Runtime/Objects/Messages/BuiltinMessages.h"

#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"

// These definitions must stay above gBuiltinMessagesStaticInit, because statics of one source file
// are initialised in definition order. A record placed below it could have its own default
// constructor run after the fill and wipe the name, type and options. Across source files the
// order is not fixed, so a static initialiser elsewhere can't count on these records being filled.
MessageIdentifier kOnTriggerEnter;
MessageIdentifier kOnTriggerExit;
MessageIdentifier kOnTriggerStay;
MessageIdentifier kOnCollisionEnter;
MessageIdentifier kOnCollisionExit;
MessageIdentifier kOnCollisionStay;
MessageIdentifier kOnCollisionEnter2D;
MessageIdentifier kOnCollisionExit2D;
MessageIdentifier kOnCollisionStay2D;
MessageIdentifier kOnTriggerEnter2D;
MessageIdentifier kOnTriggerExit2D;
MessageIdentifier kOnTriggerStay2D;
MessageIdentifier kOnJointBreak;
// Its row has no script option, unlike the three transform messages that follow. It carries an
// int, while those three carry no parameter.
MessageIdentifier kOnTransformChanged;
MessageIdentifier kOnBeforeTransformParentChanged;
MessageIdentifier kOnTransformParentChanged;
MessageIdentifier kOnTransformChildrenChanged;
MessageIdentifier kOnParticleCollision;
MessageIdentifier kOnDidModifyMeshValidity;
MessageIdentifier kOnDidModifyMeshDelete;
MessageIdentifier kOnDidModifyMeshBounds;
MessageIdentifier kOnDidModifyMesh;
MessageIdentifier kOnLayersChanged;
// The one record with the exclude-from-registry option. RegisterBuiltinMessages still passes it to
// RegisterMessageIdentifier like the rest, so nothing in this file filters on that option.
MessageIdentifier kOnDestroyedComponent;
MessageIdentifier kOnDidAddComponent;
MessageIdentifier kOnDidRemoveComponent;
MessageIdentifier kOnBecameVisible;
MessageIdentifier kOnBecameInvisible;
MessageIdentifier kOnWillRenderObject;
MessageIdentifier kOnPreCull;
MessageIdentifier kOnPostRender;
MessageIdentifier kOnPreRender;
MessageIdentifier kOnControllerColliderHit;
MessageIdentifier kOnAnimatorMove;
// Kept apart from kOnAnimatorMove, which carries no parameter and goes to scripts. This one
// carries an animator-move payload and has no script option, so the two can't stand in for each
// other.
MessageIdentifier kOnAnimatorMoveBuiltin;
MessageIdentifier kOnAnimatorIK;
MessageIdentifier kForceRecreateCollider;
// Carries a plain int on the native side, while its row names "NetworkPlayer" as the script
// parameter. The other network rows that carry an int follow the same pattern with their own type
// names.
MessageIdentifier kOnServerInitialized;
MessageIdentifier kOnPlayerConnected;
MessageIdentifier kOnConnectedToServer;
MessageIdentifier kOnPlayerDisconnected;
MessageIdentifier kOnDisconnectedFromServer;
MessageIdentifier kOnFailedToConnect;
MessageIdentifier kOnFailedToConnectToMasterServer;
MessageIdentifier kOnDisconnectedFromMasterServer;
MessageIdentifier kOnMasterServerEvent;
MessageIdentifier kOnLevelWasLoaded;
MessageIdentifier kOnApplicationPause;
MessageIdentifier kOnApplicationFocus;
MessageIdentifier kOnApplicationQuit;
MessageIdentifier kOnTerrainChanged;
MessageIdentifier kOnDidModifyAnimatorController;
MessageIdentifier kOnDidModifyMotion;
MessageIdentifier kOnDidDeleteMotion;
// The only record that sets the skip-disabled option without the send-to-scripts option.
MessageIdentifier kOnDidVelocityChange;
MessageIdentifier kOnDidModifyAvatar;
MessageIdentifier kOnRectTransformRemoved;
MessageIdentifier kOnDidModifyAudioMixer;
MessageIdentifier kOnChangeAudioMixerFloat;
MessageIdentifier kOnChangeAudioMixerMute;
MessageIdentifier kOnChangeAudioMixerSolo;
MessageIdentifier kOnChangeAudioMixerBypassGroupEffects;
MessageIdentifier kOnChangeAudioMixerBypassSingleEffect;
MessageIdentifier kOnRectTransformDimensionsChange;
MessageIdentifier kOnMovieEvent;
MessageIdentifier kOnCanvasGroupChanged;
MessageIdentifier kOnCanvasHierarchyChanged;
MessageIdentifier kOnDidDeleteBillboard;
MessageIdentifier kOnDidModifyBillboardBounds;

namespace
{
// Parameter classes of messages whose sending module this engine does not have.
constexpr int32_t kCollider2DClassID = 53;
constexpr int32_t kBillboardAssetClassID = 226;

// Short names for the options column of the table. kNone sets no option, so such a message isn't
// marked for scripts.
constexpr int32_t kNone = MessageIdentifier::kNoOptions;
constexpr int32_t kScripts = MessageIdentifier::kSendToScripts;
constexpr int32_t kExcluded = MessageIdentifier::kExcludeFromRegistry;
constexpr int32_t kSkipDisabled = MessageIdentifier::kSkipDisabledScripts;
// Both bits together: the message goes to scripts, but disabled ones are passed over. The
// rendering callbacks such as OnPreCull use it, as do OnAnimatorMove and OnAnimatorIK, whereas
// OnBecameVisible uses kScripts alone.
constexpr int32_t kScriptsSkipDisabled =
    MessageIdentifier::kSendToScripts | MessageIdentifier::kSkipDisabledScripts;

// One row of the table. It holds only pointers and integers, so a row is a plain braced list and
// its values must follow the field order below.
struct BuiltinMessageDefinition
{
    // Points at the global record itself, not at a copy. It is non-const although the table is
    // const, because InitializeBuiltinMessages assigns through it.
    MessageIdentifier* record;
    // A string literal in every row, so the text lives as long as the program and the pointer can
    // be kept.
    const char* name;
    // Holds either a class ID, for messages that pass an object, or one of the kMessageParameter
    // constants. OnTriggerEnter uses ClassID::Collider, while OnCollisionEnter uses
    // kMessageParameterCollision. Both kinds share this one integer, so their values must not
    // overlap.
    int32_t parameterType;
    // Null unless scripts should see a more specific type than the native one. The rows that set
    // it all have kMessageParameterInt, for example OnTerrainChanged with "TerrainChangedFlags",
    // but an int row may also leave it null, as OnLevelWasLoaded does.
    const char* scriptParameterName;
    // A set of MessageIdentifier option bits, combined with a bitwise or.
    int32_t options;
};

// Table order is registration order.
const BuiltinMessageDefinition kBuiltinMessageTable[kBuiltinMessageCount] = {
    {&kOnTriggerEnter, "OnTriggerEnter", ClassID::Collider, nullptr, kScripts},
    {&kOnTriggerExit, "OnTriggerExit", ClassID::Collider, nullptr, kScripts},
    {&kOnTriggerStay, "OnTriggerStay", ClassID::Collider, nullptr, kScripts},
    {&kOnCollisionEnter, "OnCollisionEnter", kMessageParameterCollision, nullptr, kScripts},
    {&kOnCollisionExit, "OnCollisionExit", kMessageParameterCollision, nullptr, kScripts},
    {&kOnCollisionStay, "OnCollisionStay", kMessageParameterCollision, nullptr, kScripts},
    {&kOnCollisionEnter2D, "OnCollisionEnter2D", kMessageParameterCollision2D, nullptr, kScripts},
    {&kOnCollisionExit2D, "OnCollisionExit2D", kMessageParameterCollision2D, nullptr, kScripts},
    {&kOnCollisionStay2D, "OnCollisionStay2D", kMessageParameterCollision2D, nullptr, kScripts},
    {&kOnTriggerEnter2D, "OnTriggerEnter2D", kCollider2DClassID, nullptr, kScripts},
    {&kOnTriggerExit2D, "OnTriggerExit2D", kCollider2DClassID, nullptr, kScripts},
    {&kOnTriggerStay2D, "OnTriggerStay2D", kCollider2DClassID, nullptr, kScripts},
    {&kOnJointBreak, "OnJointBreak", kMessageParameterFloat, nullptr, kScripts},
    {&kOnTransformChanged, "OnTransformChanged", kMessageParameterInt, nullptr, kNone},
    {&kOnBeforeTransformParentChanged, "OnBeforeTransformParentChanged", kMessageParameterNone, nullptr,
     kScripts},
    {&kOnTransformParentChanged, "OnTransformParentChanged", kMessageParameterNone, nullptr, kScripts},
    {&kOnTransformChildrenChanged, "OnTransformChildrenChanged", kMessageParameterNone, nullptr, kScripts},
    {&kOnParticleCollision, "OnParticleCollision", ClassID::GameObject, nullptr, kScripts},
    {&kOnDidModifyMeshValidity, "OnDidModifyMeshValidity", kMessageParameterNone, nullptr, kNone},
    {&kOnDidModifyMeshDelete, "OnDidModifyMeshDelete", ClassID::Mesh, nullptr, kNone},
    {&kOnDidModifyMeshBounds, "OnDidModifyMeshBounds", kMessageParameterNone, nullptr, kNone},
    {&kOnDidModifyMesh, "OnDidModifyMesh", kMessageParameterNone, nullptr, kNone},
    {&kOnLayersChanged, "OnLayersChanged", kMessageParameterNone, nullptr, kNone},
    {&kOnDestroyedComponent, "OnDestroyedComponent", kMessageParameterNone, nullptr, kExcluded},
    {&kOnDidAddComponent, "OnDidAddComponent", ClassID::Component, nullptr, kNone},
    {&kOnDidRemoveComponent, "OnDidRemoveComponent", ClassID::Component, nullptr, kNone},
    {&kOnBecameVisible, "OnBecameVisible", kMessageParameterNone, nullptr, kScripts},
    {&kOnBecameInvisible, "OnBecameInvisible", kMessageParameterNone, nullptr, kScripts},
    {&kOnWillRenderObject, "OnWillRenderObject", kMessageParameterNone, nullptr, kScriptsSkipDisabled},
    {&kOnPreCull, "OnPreCull", kMessageParameterNone, nullptr, kScriptsSkipDisabled},
    {&kOnPostRender, "OnPostRender", kMessageParameterNone, nullptr, kScriptsSkipDisabled},
    {&kOnPreRender, "OnPreRender", kMessageParameterNone, nullptr, kScriptsSkipDisabled},
    {&kOnControllerColliderHit, "OnControllerColliderHit", kMessageParameterScriptingObject, nullptr,
     kScripts},
    {&kOnAnimatorMove, "OnAnimatorMove", kMessageParameterNone, nullptr, kScriptsSkipDisabled},
    {&kOnAnimatorMoveBuiltin, "OnAnimatorMoveBuiltin", kMessageParameterAnimatorMove, nullptr, kNone},
    {&kOnAnimatorIK, "OnAnimatorIK", kMessageParameterInt, nullptr, kScriptsSkipDisabled},
    {&kForceRecreateCollider, "ForceRecreateCollider", kMessageParameterNone, nullptr, kNone},
    {&kOnServerInitialized, "OnServerInitialized", kMessageParameterInt, "NetworkPlayer", kScripts},
    {&kOnPlayerConnected, "OnPlayerConnected", kMessageParameterInt, "NetworkPlayer", kScripts},
    {&kOnConnectedToServer, "OnConnectedToServer", kMessageParameterNone, nullptr, kScripts},
    {&kOnPlayerDisconnected, "OnPlayerDisconnected", kMessageParameterInt, "NetworkPlayer", kScripts},
    {&kOnDisconnectedFromServer, "OnDisconnectedFromServer", kMessageParameterInt, "NetworkDisconnection",
     kScripts},
    {&kOnFailedToConnect, "OnFailedToConnect", kMessageParameterInt, "NetworkConnectionError", kScripts},
    {&kOnFailedToConnectToMasterServer, "OnFailedToConnectToMasterServer", kMessageParameterInt,
     "NetworkConnectionError", kScripts},
    {&kOnDisconnectedFromMasterServer, "OnDisconnectedFromMasterServer", kMessageParameterInt,
     "NetworkDisconnection", kScripts},
    {&kOnMasterServerEvent, "OnMasterServerEvent", kMessageParameterInt, "MasterServerEvent", kScripts},
    {&kOnLevelWasLoaded, "OnLevelWasLoaded", kMessageParameterInt, nullptr, kScripts},
    {&kOnApplicationPause, "OnApplicationPause", kMessageParameterBool, nullptr, kScripts},
    {&kOnApplicationFocus, "OnApplicationFocus", kMessageParameterBool, nullptr, kScripts},
    {&kOnApplicationQuit, "OnApplicationQuit", kMessageParameterNone, nullptr, kScripts},
    {&kOnTerrainChanged, "OnTerrainChanged", kMessageParameterInt, "TerrainChangedFlags", kScripts},
    {&kOnDidModifyAnimatorController, "OnDidModifyAnimatorController", kMessageParameterNone, nullptr, kNone},
    {&kOnDidModifyMotion, "OnDidModifyMotion", kMessageParameterNone, nullptr, kNone},
    {&kOnDidDeleteMotion, "OnDidDeleteMotion", kMessageParameterNone, nullptr, kNone},
    {&kOnDidVelocityChange, "OnDidVelocityChange", kMessageParameterVector3, nullptr, kSkipDisabled},
    {&kOnDidModifyAvatar, "OnDidModifyAvatar", kMessageParameterNone, nullptr, kNone},
    {&kOnRectTransformRemoved, "OnRectTransformRemoved", kMessageParameterNone, nullptr, kScripts},
    {&kOnDidModifyAudioMixer, "OnDidModifyAudioMixer", kMessageParameterNone, nullptr, kNone},
    {&kOnChangeAudioMixerFloat, "OnChangeAudioMixerFloat", kMessageParameterAudioMixerFloat, nullptr, kNone},
    {&kOnChangeAudioMixerMute, "OnChangeAudioMixerMute", kMessageParameterAudioMixerFlag, nullptr, kNone},
    {&kOnChangeAudioMixerSolo, "OnChangeAudioMixerSolo", kMessageParameterAudioMixerFlag, nullptr, kNone},
    {&kOnChangeAudioMixerBypassGroupEffects, "OnChangeAudioMixerBypassGroupEffects",
     kMessageParameterAudioMixerFlag, nullptr, kNone},
    {&kOnChangeAudioMixerBypassSingleEffect, "OnChangeAudioMixerBypassSingleEffect",
     kMessageParameterAudioMixerFlag, nullptr, kNone},
    {&kOnRectTransformDimensionsChange, "OnRectTransformDimensionsChange", kMessageParameterNone, nullptr,
     kScripts},
    {&kOnMovieEvent, "OnMovieEvent", kMessageParameterInt, nullptr, kScripts},
    {&kOnCanvasGroupChanged, "OnCanvasGroupChanged", kMessageParameterNone, nullptr, kScripts},
    {&kOnCanvasHierarchyChanged, "OnCanvasHierarchyChanged", kMessageParameterNone, nullptr, kScripts},
    {&kOnDidDeleteBillboard, "OnDidDeleteBillboard", kBillboardAssetClassID, nullptr, kNone},
    {&kOnDidModifyBillboardBounds, "OnDidModifyBillboardBounds", kBillboardAssetClassID, nullptr, kNone},
};

// Adapts RegisterBuiltinMessages to the callback signature that takes a void pointer. The argument
// is ignored, and the registration below passes null for it.
void RegisterBuiltinMessagesAtStartup(void*)
{
    RegisterBuiltinMessages();
}
// Counterpart of the start-up callback. It clears the registered list as a whole, so entries that
// other code has added go along with the built-in ones.
void ClearRegisteredMessagesAtShutdown(void*)
{
    ClearRegisteredMessages();
}

// Filling the records is plain stores into statics; appending them allocates, so it waits for
// the start-up pass, when the memory manager is running.
struct BuiltinMessagesStaticInit
{
    // Runs during static initialisation, since the only instance is the namespace-scope object
    // declared with the type. Nothing has to call it by hand.
    BuiltinMessagesStaticInit()
    {
        // Filled before the callbacks are handed over, so the records already have their names and
        // types whenever the start-up pass appends them.
        InitializeBuiltinMessages();
        RegisterStaticInitCleanup(&RegisterBuiltinMessagesAtStartup, &ClearRegisteredMessagesAtShutdown, 0,
                                  nullptr);
    }
} gBuiltinMessagesStaticInit;
} // namespace

// Replaces each record as a whole, message ID included, which goes back to -1. Calling this again
// after IDs have been assigned would therefore lose them, and handlers could no longer be
// registered under those records until IDs are assigned anew.
void InitializeBuiltinMessages()
{
    // The first row, for example, turns kOnTriggerEnter into a record named "OnTriggerEnter" with
    // the Collider class as parameter, no script parameter name and the send-to-scripts option.
    // Each row must have a valid record pointer, as it is dereferenced without a check.
    for (const BuiltinMessageDefinition& definition : kBuiltinMessageTable)
    {
        *definition.record = MessageIdentifier(definition.name, definition.parameterType,
                                               definition.scriptParameterName, definition.options);
    }
}

// Needs InitializeBuiltinMessages to have run first, or the appended records would lack their
// names and types. It keeps no note of earlier calls, so a second call submits every record again.
void RegisterBuiltinMessages()
{
    // Moving a row changes the position at which its record is appended, so reordering the table
    // is not a purely cosmetic edit.
    for (const BuiltinMessageDefinition& definition : kBuiltinMessageTable)
        RegisterMessageIdentifier(*definition.record);
}
