#pragma once
// The parameter block handed to a message handler: the message's parameter code and 8 bytes
// holding an int32, a bool, a float or a pointer, as the code says.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Objects/Messages/MessageIdentifier.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"

struct MessageData
{
    MessageData() = default;

    template <class T> void SetData(T value, int32_t parameterType)
    {
        static_assert(sizeof(T) <= sizeof(m_Value) && std::is_trivially_copyable_v<T>,
                      "message data holds at most 8 bytes of plain data");
        // Cleared first so that reading a wider type than was stored gives defined bits.
        std::memset(m_Value, 0, sizeof(m_Value));
        std::memcpy(m_Value, &value, sizeof(T));
        m_ParameterType = parameterType;
    }

    template <class T> T GetData() const
    {
        static_assert(sizeof(T) <= sizeof(m_Value) && std::is_trivially_copyable_v<T>,
                      "message data holds at most 8 bytes of plain data");
        T value;
        std::memcpy(&value, m_Value, sizeof(T));
        return value;
    }

    void SetScriptingObject(ScriptingObjectPtr object)
    {
        std::memset(m_Value, 0, sizeof(m_Value));
        m_ScriptingObject = object;
        m_ParameterType = kMessageParameterScriptingObject;
    }
    ScriptingObjectPtr GetScriptingObject() const { return m_ScriptingObject; }

    int32_t m_ParameterType = kMessageParameterNone;
    alignas(8) unsigned char m_Value[8] = {};
    ScriptingObjectPtr m_ScriptingObject = nullptr;
};
