/*
 * Builds the argument list of a managed call in parallel arrays of values, argument pointers and
 * kinds, indexed alike. Value kinds are copied into the list and their pointer leads to that copy,
 * while reference kinds put the pointer itself in the argument slot. Each Add call appends at
 * m_Count, and one made on a full list changes nothing.
 */
#include "Runtime/Scripting/ScriptingArguments.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"

ScriptingArguments::ScriptingArguments()
{
    memset(m_Values, 0, sizeof(m_Values));
    memset(m_Arguments, 0, sizeof(m_Arguments));
    memset(m_Kinds, 0, sizeof(m_Kinds));
    m_Count = 0;
}

bool ScriptingArguments::Reserve()
{
    if (m_Count < kMaxArguments)
        return true;
    ReportLogMessage("ScriptingArguments: a managed call takes at most 10 arguments; the argument is dropped",
                     0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    return false;
}

void ScriptingArguments::AddValue(Kind kind, const void* value, size_t size)
{
    if (!Reserve())
        return;
    // Clears all eight bytes because the copy may fill fewer: a boolean writes one byte, yet
    // GetValue exposes the whole slot. SetCount can also step back onto a slot that was already
    // used.
    m_Values[m_Count] = 0;
    memcpy(&m_Values[m_Count], value, size);
    m_Arguments[m_Count] = &m_Values[m_Count];
    m_Kinds[m_Count] = kind;
    ++m_Count;
}

void ScriptingArguments::AddReference(Kind kind, void* reference)
{
    if (!Reserve())
        return;
    m_Arguments[m_Count] = reference;
    m_Kinds[m_Count] = kind;
    ++m_Count;
}

void ScriptingArguments::AddBoolean(bool value)
{
    const uint8_t byte = value ? 1 : 0;
    AddValue(kBoolean, &byte, sizeof(byte));
}

void ScriptingArguments::AddInt(int32_t value)
{
    AddValue(kInt, &value, sizeof(value));
}

void ScriptingArguments::AddFloat(float value)
{
    AddValue(kFloat, &value, sizeof(value));
}

void ScriptingArguments::AddInt64(int64_t value)
{
    AddValue(kInt64, &value, sizeof(value));
}

void ScriptingArguments::AddString(const char* text)
{
    // Checked before the conversion so that a full list creates no managed string; AddReference
    // then repeats the check and passes.
    if (!Reserve())
        return;
    // No text is a null string, not an empty one.
    AddReference(kString, text != nullptr ? Scripting::NewStringFromUtf8(text) : nullptr);
}

void ScriptingArguments::AddObject(ScriptingObjectPtr object)
{
    AddReference(kObject, object);
}

void ScriptingArguments::AddPointer(void* pointer)
{
    AddReference(kPointer, pointer);
}

void ScriptingArguments::AddArray(ScriptingArrayPtr array)
{
    AddReference(kArray, array);
}
