#pragma once
// A named engine message ("OnTransformChanged", "OnApplicationPause" ...) with a fixed parameter
// type and option bits. Every record lives for the whole process; the registry gives each one
// that takes part a dense message ID at start-up.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/LabelledContainers.h"

// What a message's MessageData carries. 0 is nothing, a positive value below these codes is the
// class ID of the engine object passed.
enum MessageParameterType : int32_t
{
    kMessageParameterNone = 0,
    kMessageParameterInt = 100000,
    kMessageParameterBool = 100001,
    kMessageParameterFloat = 100002,
    // A managed object; the script side checks it against the script method's parameter type.
    kMessageParameterScriptingObject = 100003,
    kMessageParameterCollision = 100004,
    // The kinds below reach engine handlers only, never scripts.
    kMessageParameterVector3 = 100005,
    kMessageParameterAnimatorMove = 100006,
    kMessageParameterCollision2D = 100007,
    kMessageParameterAudioMixerFloat = 100008,
    kMessageParameterAudioMixerFlag = 100009,
};

struct MessageIdentifier
{
    enum Options : int32_t
    {
        kNoOptions = 0,
        // Also delivered to fallback handlers (script components).
        kSendToScripts = 1,
        // Takes no part in ID assignment and dispatch.
        kExcludeFromRegistry = 2,
        // Script components that are disabled do not receive it.
        kSkipDisabledScripts = 4,
    };

    constexpr MessageIdentifier() = default;
    constexpr MessageIdentifier(const char* name, int32_t parameterType, const char* scriptParameterName,
                                int32_t options)
        : m_Name(name), m_ScriptParameterName(scriptParameterName), m_ParameterType(parameterType),
          m_Options(options)
    {
    }

    bool SendsToScripts() const { return (m_Options & kSendToScripts) != 0; }
    bool IsExcludedFromRegistry() const { return (m_Options & kExcludeFromRegistry) != 0; }
    bool SkipsDisabledScripts() const { return (m_Options & kSkipDisabledScripts) != 0; }

    // Static text; scripts receive the message through a method of this name.
    const char* m_Name = "";
    // The managed type name scripts see for the parameter where it differs from the engine's.
    const char* m_ScriptParameterName = nullptr;
    // -1 until the IDs are assigned at start-up.
    int32_t m_MessageID = -1;
    int32_t m_ParameterType = kMessageParameterNone;
    int32_t m_Options = kNoOptions;
};

// The process-wide list of registered records, in registration order. Created with the first
// registration; its nodes carry the label Permanent.
using RegisteredMessageList = core::list<MessageIdentifier*, kMemPermanent>;

// Appends the record; it must outlive the list (records are statics).
void RegisterMessageIdentifier(MessageIdentifier& message);
// Null before the first registration and after ClearRegisteredMessages.
const RegisteredMessageList* GetRegisteredMessages();
// Empties the list and releases it.
void ClearRegisteredMessages();
