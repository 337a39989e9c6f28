/*
 * Gives other code one shared global record per built-in message, plus the two calls that make
 * those records usable. Each record has a single definition in the source file, so everything that
 * includes this header refers to the same object. Filling has to come before registration, and a
 * record can serve as a handler index only once it has an ID. Until then the ID is -1, which
 * HandlerRow::RegisterHandler refuses.
 */
#pragma once
// The engine's built-in messages, in registration order. A static initialiser fills the records
// (InitializeBuiltinMessages); the start-up pass appends them to the registered list
// (RegisterBuiltinMessages) and the shut-down pass empties it. Message IDs come later, from
// MessageHandlerRegistry::AssignMessageIDs.
#include <cstdint>

#include "Runtime/Objects/Messages/MessageIdentifier.h"

// Sizes the definition table, so it must match the number of rows. A surplus row fails to compile,
// but a missing one leaves a zeroed row at the end whose null record pointer
// InitializeBuiltinMessages would dereference. Adding a message means a new extern, a definition,
// a table row and a count of 70.
constexpr int32_t kBuiltinMessageCount = 69;

// The order of these declarations has no effect at run time; the table in the source file decides
// it.
extern MessageIdentifier kOnTriggerEnter;
extern MessageIdentifier kOnTriggerExit;
extern MessageIdentifier kOnTriggerStay;
extern MessageIdentifier kOnCollisionEnter;
extern MessageIdentifier kOnCollisionExit;
extern MessageIdentifier kOnCollisionStay;
extern MessageIdentifier kOnCollisionEnter2D;
extern MessageIdentifier kOnCollisionExit2D;
extern MessageIdentifier kOnCollisionStay2D;
// The 2D trigger messages pass a 2D collider object, while the 2D collision messages above pass a
// collision payload, as in the 3D set.
extern MessageIdentifier kOnTriggerEnter2D;
extern MessageIdentifier kOnTriggerExit2D;
extern MessageIdentifier kOnTriggerStay2D;
extern MessageIdentifier kOnJointBreak;
extern MessageIdentifier kOnTransformChanged;
extern MessageIdentifier kOnBeforeTransformParentChanged;
extern MessageIdentifier kOnTransformParentChanged;
extern MessageIdentifier kOnTransformChildrenChanged;
extern MessageIdentifier kOnParticleCollision;
extern MessageIdentifier kOnDidModifyMeshValidity;
extern MessageIdentifier kOnDidModifyMeshDelete;
extern MessageIdentifier kOnDidModifyMeshBounds;
extern MessageIdentifier kOnDidModifyMesh;
extern MessageIdentifier kOnLayersChanged;
extern MessageIdentifier kOnDestroyedComponent;
extern MessageIdentifier kOnDidAddComponent;
extern MessageIdentifier kOnDidRemoveComponent;
extern MessageIdentifier kOnBecameVisible;
extern MessageIdentifier kOnBecameInvisible;
extern MessageIdentifier kOnWillRenderObject;
extern MessageIdentifier kOnPreCull;
extern MessageIdentifier kOnPostRender;
extern MessageIdentifier kOnPreRender;
extern MessageIdentifier kOnControllerColliderHit;
extern MessageIdentifier kOnAnimatorMove;
extern MessageIdentifier kOnAnimatorMoveBuiltin;
extern MessageIdentifier kOnAnimatorIK;
extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kOnServerInitialized;
extern MessageIdentifier kOnPlayerConnected;
extern MessageIdentifier kOnConnectedToServer;
extern MessageIdentifier kOnPlayerDisconnected;
extern MessageIdentifier kOnDisconnectedFromServer;
extern MessageIdentifier kOnFailedToConnect;
extern MessageIdentifier kOnFailedToConnectToMasterServer;
extern MessageIdentifier kOnDisconnectedFromMasterServer;
extern MessageIdentifier kOnMasterServerEvent;
extern MessageIdentifier kOnLevelWasLoaded;
extern MessageIdentifier kOnApplicationPause;
extern MessageIdentifier kOnApplicationFocus;
extern MessageIdentifier kOnApplicationQuit;
extern MessageIdentifier kOnTerrainChanged;
extern MessageIdentifier kOnDidModifyAnimatorController;
extern MessageIdentifier kOnDidModifyMotion;
extern MessageIdentifier kOnDidDeleteMotion;
extern MessageIdentifier kOnDidVelocityChange;
extern MessageIdentifier kOnDidModifyAvatar;
extern MessageIdentifier kOnRectTransformRemoved;
extern MessageIdentifier kOnDidModifyAudioMixer;
// The four mixer messages after this one share a flag payload, while this one has a float payload
// of its own. Handlers for the two kinds need different parameter types.
extern MessageIdentifier kOnChangeAudioMixerFloat;
extern MessageIdentifier kOnChangeAudioMixerMute;
extern MessageIdentifier kOnChangeAudioMixerSolo;
extern MessageIdentifier kOnChangeAudioMixerBypassGroupEffects;
extern MessageIdentifier kOnChangeAudioMixerBypassSingleEffect;
extern MessageIdentifier kOnRectTransformDimensionsChange;
extern MessageIdentifier kOnMovieEvent;
extern MessageIdentifier kOnCanvasGroupChanged;
extern MessageIdentifier kOnCanvasHierarchyChanged;
extern MessageIdentifier kOnDidDeleteBillboard;
extern MessageIdentifier kOnDidModifyBillboardBounds;

// Fills every built-in record with its name, parameter type, script parameter name and options,
// and sets its message ID back to -1.
void InitializeBuiltinMessages();
// Appends the built-in records to the registered-messages list, in table order.
void RegisterBuiltinMessages();
