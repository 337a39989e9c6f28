#pragma once
// Native forms of script field values that have no engine type of their own: the rectangle, the layer
// mask, and an object reference whose stored type name comes from the field's managed class.
#include <cstdint>

#include "Runtime/Core/Math/TransferMetaFlags.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/SerializeTraits.h"

struct ScriptRectf
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
};

struct ScriptBitField
{
    uint32_t m_Bits = 0;

    static const char* GetTypeString() { return "BitField"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Bits, "m_Bits", 0x400001);
    }
};

// An engine object reference held as its instance ID. Its stored type name ("PPtr<$" + class + ">")
// depends on the field, so the executor that transfers it names it for the time of the transfer on
// its own thread (TypeNameScope); nested scopes restore the outer name.
struct ScriptPPtr
{
    int32_t instanceID = 0;

    static const char* GetTypeString() { return t_TypeName != nullptr ? t_TypeName : "PPtr<$>"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID, ClassID::Object);
    }

    class TypeNameScope
    {
    public:
        explicit TypeNameScope(const char* name) : m_Previous(t_TypeName) { t_TypeName = name; }
        ~TypeNameScope() { t_TypeName = m_Previous; }
        TypeNameScope(const TypeNameScope&) = delete;
        TypeNameScope& operator=(const TypeNameScope&) = delete;

    private:
        const char* m_Previous;
    };

private:
    static inline thread_local const char* t_TypeName = nullptr;
};

// Stored as m_FileID (4 bytes) and m_PathID (8 bytes).
template <> struct SerializeTraits<ScriptPPtr, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Class;
    static const char* GetTypeString() { return ScriptPPtr::GetTypeString(); }
    static constexpr uint64_t kMinStoredSize = 12;
    static constexpr bool kMightContainPPtr = true;
};
