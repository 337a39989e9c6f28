// The transfer routines of the object library's persistent base classes. That library links below
// this one and cannot instantiate the transfer kinds, so their routines are made here and handed to
// it by class ID.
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
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

// Pairs each class ID with the address of that class's routine table. The tables are
// function-local statics, so the addresses stay valid after this returns, and a second call passes
// the same pointers again. A class whose routines are to come from here needs its own line.
void InstallObjectModelTransferRoutines()
{
    SetObjectTransferRoutines(Object::kClassID, &GetObjectTransferRoutinesOf<Object>());
    SetObjectTransferRoutines(EditorExtension::kClassID, &GetObjectTransferRoutinesOf<EditorExtension>());
    SetObjectTransferRoutines(GameManager::kClassID, &GetObjectTransferRoutinesOf<GameManager>());
    SetObjectTransferRoutines(GlobalGameManager::kClassID, &GetObjectTransferRoutinesOf<GlobalGameManager>());
    SetObjectTransferRoutines(LevelGameManager::kClassID, &GetObjectTransferRoutinesOf<LevelGameManager>());
    SetObjectTransferRoutines(NamedObject::kClassID, &GetObjectTransferRoutinesOf<NamedObject>());
    // The ID and the template argument must name the same class. The table's functions cast the
    // Object they get with static_cast, which checks nothing at run time, so a mismatched pair
    // would compile and then treat the object as the wrong type.
    SetObjectTransferRoutines(ClassID::GameObject, &GetObjectTransferRoutinesOf<GameObject>());
    SetObjectTransferRoutines(ClassID::Component, &GetObjectTransferRoutinesOf<Component>());
    SetObjectTransferRoutines(ClassID::Behaviour, &GetObjectTransferRoutinesOf<Behaviour>());
    SetObjectTransferRoutines(InputManager::kClassID, &GetObjectTransferRoutinesOf<InputManager>());
    SetObjectTransferRoutines(ClassID::Transform, &GetObjectTransferRoutinesOf<Transform>());
    // RectTransform has a table apart from Transform's because the template argument decides which
    // Transfer runs: the table made for Transform casts to Transform and would run that class's
    // field list.
    SetObjectTransferRoutines(ClassID::RectTransform, &GetObjectTransferRoutinesOf<RectTransform>());
    SetObjectTransferRoutines(PlayerSettings::kClassID, &GetObjectTransferRoutinesOf<PlayerSettings>());
    SetObjectTransferRoutines(BuildSettings::kClassID, &GetObjectTransferRoutinesOf<BuildSettings>());
    SetObjectTransferRoutines(DelayedCallManager::kClassID,
                              &GetObjectTransferRoutinesOf<DelayedCallManager>());
    SetObjectTransferRoutines(TagManager::kClassID, &GetObjectTransferRoutinesOf<TagManager>());
    SetObjectTransferRoutines(TimeManager::kClassID, &GetObjectTransferRoutinesOf<TimeManager>());
}
