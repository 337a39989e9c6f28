#pragma once
// The argument list of a call into managed code: up to ten arguments held inline, so building a
// call allocates nothing but managed strings.
#include <cstdint>

#include "Runtime/Scripting/ScriptingTypes.h"

class ScriptingArguments
{
public:
    static constexpr int32_t kMaxArguments = 10;

    enum Kind : int32_t
    {
        kBoolean = 0,
        kInt = 1,
        kFloat = 2,
        kString = 3,
        kObject = 4,
        kPointer = 5,
        kArray = 6,
        kInt64 = 9,
    };

    ScriptingArguments();
    // The argument pointers of value kinds point into this list: it is never copied.
    ScriptingArguments(const ScriptingArguments&) = delete;
    ScriptingArguments& operator=(const ScriptingArguments&) = delete;

    void AddBoolean(bool value);
    void AddInt(int32_t value);
    void AddFloat(float value);
    void AddInt64(int64_t value);
    // UTF-8 text, made into a managed string now.
    void AddString(const char* text);
    void AddObject(ScriptingObjectPtr object);
    // The address of a value, passed as is.
    void AddPointer(void* pointer);
    void AddArray(ScriptingArrayPtr array);

    int32_t GetCount() const { return m_Count; }
    void SetCount(int32_t count) { m_Count = count; }
    Kind GetKind(int32_t index) const { return (Kind)m_Kinds[index]; }
    const uint64_t& GetValue(int32_t index) const { return m_Values[index]; }
    void** GetArgumentPointers() { return m_Arguments; }

private:
    // False (and logged) once the list is full.
    bool Reserve();
    void AddValue(Kind kind, const void* value, size_t size);
    void AddReference(Kind kind, void* reference);

    uint64_t m_Values[kMaxArguments];
    void* m_Arguments[kMaxArguments];
    int32_t m_Kinds[kMaxArguments];
    int32_t m_Count;
};
