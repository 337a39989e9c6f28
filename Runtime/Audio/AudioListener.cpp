/*
 * Keeps the kit's single listener in step with a game object and routes that object's effect DSPs
 * into the mix. AddToManager links the listener into the manager's list, attaches filters and
 * sends a first set of attributes. From then on the manager calls Update and FixedUpdate, and
 * m_UpdateMode decides which of the two sends the attributes. m_LastPosition carries the position
 * from one send to the next, because velocity is the difference between them.
 */
#include "Runtime/Audio/AudioListener.h"

#include <cmath>

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioResult.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
const char* const kListenerSource = "Runtime/Audio/AudioListener";

Object* ProduceAudioListener(MemoryLabel label, ObjectCreationMode mode)
{
    return VexelNew<AudioListener>(label, label, mode);
}

// Scales by the inverse length, so (0, 3, 4) with length 5 becomes (0, 0.6, 0.8). Vectors too
// short to give a stable direction become zero.
Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negated comparison so that a NaN length also ends up here instead of being
    // divided by.
    if (!(length > 1e-5f))
        return Vector3f(0, 0, 0);
    return Vector3f(v.x / length, v.y / length, v.z / length);
}

// A new component may be a filter, so the whole chain is rebuilt. A listener not yet added to the
// manager is skipped, since AddToManager attaches its filters itself.
void HandleDidAddComponent(Object* receiver, int32_t, MessageData&)
{
    AudioListener* listener = static_cast<AudioListener*>(receiver);
    if (listener->IsAddedToManager())
        listener->ReattachFilters();
}
} // namespace

AudioListener::AudioListener(MemoryLabel label, ObjectCreationMode) : AudioBehaviour(label)
{
    // The manager's lists link nodes, not listeners, and its loops get back to the listener
    // through owner.
    m_Node.owner = this;
    m_WorldToLocal.SetIdentity();
}

AudioListener::~AudioListener()
{
    // Takes the node out of the manager's list before its memory goes, or the next walk would
    // follow a dead link.
    m_Node.Unlink();
}

IMPLEMENT_OBJECT_TRANSFERS(AudioListener)

void AudioListener::AddToManager()
{
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
        return;
    // Seeds the last position before the UpdateAttributes call below. Without it the first
    // velocity would be measured from the origin, and a listener placed far away would start with
    // a huge Doppler shift.
    if (Transform* transform = GetGameObject() != nullptr ? GetGameObject()->GetTransform() : nullptr)
        m_LastPosition = transform->GetWorldPosition();
    manager->AddListener(this);
    ReattachFilters();
    UpdateAttributes();
}

void AudioListener::RemoveFromManager()
{
    // Both branches unlink the node. The direct one covers teardown, when the manager may already
    // be gone.
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->RemoveListener(this);
    else
        m_Node.Unlink();
}

void AudioListener::Update()
{
    // Mode 0 means undecided. DetectUpdateMode returns 1 or 2, so the hierarchy is searched once
    // and the answer is kept; nothing in this class sets it back to 0.
    if (m_UpdateMode == 0 && GetGameObject() != nullptr)
        m_UpdateMode = AudioManager::DetectUpdateMode(*GetGameObject());
    if (m_UpdateMode == 2)
        UpdateAttributes();
}

void AudioListener::FixedUpdate()
{
    if (m_UpdateMode == 0 && GetGameObject() != nullptr)
        m_UpdateMode = AudioManager::DetectUpdateMode(*GetGameObject());
    // Mode 1 means a rigidbody was found on the object or a parent. Such a listener is sampled at
    // the fixed step, so its velocity is taken between physics positions.
    if (m_UpdateMode == 1)
        UpdateAttributes();
}

void AudioListener::UpdateAttributes()
{
    AudioManager* manager = GetAudioManagerIfExists();
    Transform* transform = GetGameObject() != nullptr ? GetGameObject()->GetTransform() : nullptr;
    if (manager == nullptr || transform == nullptr)
        return;
    const Vector3f position = transform->GetWorldPosition();
    m_WorldToLocal = transform->GetWorldToLocalMatrix();
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the factor is 0 and the velocity becomes zero. Otherwise a move of
    // 0.5 along x with an inverse delta of 50 gives a velocity of 25.
    const float inverseDelta = time != nullptr ? time->GetActiveBlock().invDeltaTime : 0.0f;
    const Vector3f velocity((position.x - m_LastPosition.x) * inverseDelta,
                            (position.y - m_LastPosition.y) * inverseDelta,
                            (position.z - m_LastPosition.z) * inverseDelta);
    const Vector3f forward = NormalizedOrZero(transform->TransformDirection(Vector3f(0, 0, 1)));
    const Vector3f up = NormalizedOrZero(transform->TransformDirection(Vector3f(0, 1, 0)));
    manager->SetListenerAttributes(position, velocity, up, forward);
    // Stored last, since the velocity above needs the previous value.
    m_LastPosition = position;
}

// Walks the components in order and moves each usable DSP to the FX_IgnoreVol group. It can be
// called repeatedly: after a component is added, after a reload, or when the listener joins the
// manager.
void AudioListener::ReattachFilters()
{
    AudioManager* manager = GetAudioManagerIfExists();
    GameObject* gameObject = GetGameObject();
    if (manager == nullptr || gameObject == nullptr || manager->GetFMODSystem() == nullptr)
        return;
    const AudioFilterScriptAccess& access = GetAudioFilterScriptAccess();
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        AudioKit::DSP* dsp = nullptr;
        // Built-in filters make their DSP themselves. Other behaviours are asked through the
        // script hook, which may be unset and may return null for those without a filter.
        if (::IsDerivedFromClassID(component->GetClassID(), ClassID::AudioFilter))
            dsp = static_cast<AudioFilter*>(component)->GetOrCreateDSP();
        else if (access.getFilterDSP != nullptr &&
                 ::IsDerivedFromClassID(component->GetClassID(), ClassID::Behaviour))
            dsp = access.getFilterDSP(*static_cast<Behaviour*>(component), true);
        if (dsp == nullptr)
            continue;
        void* userData = nullptr;
        dsp->getUserData(&userData);
        // Only a custom filter's DSP carries its filter as user data; built-in DSPs carry none.
        if (userData != nullptr && !::IsDerivedFromClassID(component->GetClassID(), ClassID::AudioFilter))
        {
            AudioCustomFilter* filter = static_cast<AudioCustomFilter*>(userData);
            // A custom filter has one DSP, so it can serve a source or a listener but not both. If
            // a source is playing through it, it stays there and the loop moves on.
            if (filter->m_PlayingSource != nullptr)
            {
                ReportLogMessage(
                    "GameObject has both an AudioSource and an AudioListener attached. While built-in "
                    "filters like lowpass are instantiated separately, the custom script DSP filter "
                    "components may only be used by either the AudioSource or AudioListener at a time. "
                    "In this case it was attached to the AudioListener first, so it remains connected "
                    "to this.",
                    0, "", __LINE__, kLogModeWarning, GetInstanceID(), 0, nullptr);
                continue;
            }
            filter->m_Listener = this;
        }
        // Detached first because the DSP may still sit in a chain from an earlier call. Removing
        // and adding in one pass also makes the chain follow the present component order.
        AUDIO_CHECK_TEXT(kListenerSource, dsp->remove(), "dsp->remove()");
        AUDIO_CHECK_TEXT(kListenerSource, manager->GetChannelGroup_FX_IgnoreVolume()->addDSP(dsp, 0, nullptr),
                         "GetAudioManager().GetChannelGroup_FX_IgnoreVolume()->addDSP(dsp, 0)");
    }
}

// Releases the built-in filters' DSPs; GetOrCreateDSP supplies them again on the next
// ReattachFilters. Script filters are left to AudioManager::ShutdownAudioSystem.
void AudioListener::ReleaseFilterDSPs()
{
    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr)
        return;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        if (::IsDerivedFromClassID(component->GetClassID(), ClassID::AudioFilter))
            static_cast<AudioFilter*>(component)->ReleaseDSP();
    }
}

void AudioListener::RegisterClass()
{
    // The base class must be registered first, as the call below refers to its class ID.
    if (GetClassRTTI(AudioBehaviour::kClassID) == nullptr)
        AudioBehaviour::RegisterClass();
    RegisterClassRTTI(kClassID, AudioBehaviour::kClassID, "AudioListener", (int32_t)sizeof(AudioListener),
                      &ProduceAudioListener, false);
}

static void InitializeAudioListenerClass()
{
    // Tools that send no messages (the data builder) start without message IDs.
    if (kOnDidAddComponent.m_MessageID >= 0)
        RegisterMessageHandler(AudioListener::kClassID, kOnDidAddComponent, &HandleDidAddComponent, 0);
}

void AudioListener::RegisterClassCallbacksEntry()
{
    ::RegisterClassCallbacks(kClassID, &AudioListener::RegisterClass, &InitializeAudioListenerClass, nullptr,
                             nullptr);
}
