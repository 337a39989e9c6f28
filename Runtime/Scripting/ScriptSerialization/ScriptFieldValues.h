#pragma once
// Native forms of script field values that have no engine type of their own: the rectangle, the layer
// mask, an object reference whose stored type name comes from the field's managed class, and the
// records behind the managed RectOffset and GUIStyle wrappers.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/TransferMetaFlags.h"
#include "Runtime/Core/Math/Vector2.h"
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

// A reference held as an instance ID to an object of a fixed class: stored and described as every
// engine reference of that class is ("PPtr<Texture2D>").
template <int32_t ClassIDValue> struct ScriptFixedPPtr
{
    int32_t instanceID = 0;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(instanceID, ClassIDValue);
    }
};
using ScriptTexturePPtr = ScriptFixedPPtr<ClassID::Texture2D>;
using ScriptFontPPtr = ScriptFixedPPtr<ClassID::Font>;
template <int32_t ClassIDValue> struct SerializeTraits<ScriptFixedPPtr<ClassIDValue>, void>
{
    static constexpr SerializeKind kKind = SerializeKind::PPtr;
    static constexpr int32_t kTargetClassID = ClassIDValue;
    static constexpr uint64_t kMinStoredSize = 12;
    static constexpr bool kMightContainPPtr = true;
};

// The record behind VexelEngine.RectOffset: four int32 edges.
struct ScriptRectOffset
{
    int32_t m_Left = 0;
    int32_t m_Right = 0;
    int32_t m_Top = 0;
    int32_t m_Bottom = 0;

    static const char* GetTypeString() { return "RectOffset"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Left, "m_Left");
        transfer.Transfer(m_Right, "m_Right");
        transfer.Transfer(m_Top, "m_Top");
        transfer.Transfer(m_Bottom, "m_Bottom");
    }
};

// One state of a GUI style: its background texture and text colour (opaque black by default).
struct ScriptGUIStyleState
{
    ScriptTexturePPtr m_Background;
    ColorRGBA m_TextColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);

    static const char* GetTypeString() { return "GUIStyleState"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Background, "m_Background");
        transfer.Transfer(m_TextColor, "m_TextColor");
    }
};

// The record behind VexelEngine.GUIStyle, in the field order the GUI code keeps; Transfer gives the
// stored order. The GUI code owns what a style does; this is the data it keeps.
struct ScriptGUIStyle
{
    core::string m_Name;
    ScriptGUIStyleState m_Normal;
    ScriptGUIStyleState m_Hover;
    ScriptGUIStyleState m_Active;
    ScriptGUIStyleState m_Focused;
    ScriptGUIStyleState m_OnNormal;
    ScriptGUIStyleState m_OnHover;
    ScriptGUIStyleState m_OnActive;
    ScriptGUIStyleState m_OnFocused;
    ScriptRectOffset m_Border;
    ScriptRectOffset m_Margin;
    ScriptRectOffset m_Padding;
    ScriptRectOffset m_Overflow;
    ScriptFontPPtr m_Font;
    int32_t m_Alignment = 0;
    bool m_WordWrap = false;
    bool m_RichText = true;
    int32_t m_TextClipping = 0;
    int32_t m_ImagePosition = 0;
    Vector2f m_ContentOffset = Vector2f(0.0f, 0.0f);
    // Not stored.
    uint8_t m_Unserialized[8] = {};
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    bool m_StretchWidth = true;
    bool m_StretchHeight = false;

    static const char* GetTypeString() { return "GUIStyle"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Align();
        transfer.Transfer(m_Normal, "m_Normal");
        transfer.Transfer(m_Hover, "m_Hover");
        transfer.Transfer(m_Active, "m_Active");
        transfer.Transfer(m_Focused, "m_Focused");
        transfer.Transfer(m_OnNormal, "m_OnNormal");
        transfer.Transfer(m_OnHover, "m_OnHover");
        transfer.Transfer(m_OnActive, "m_OnActive");
        transfer.Transfer(m_OnFocused, "m_OnFocused");
        transfer.Transfer(m_Border, "m_Border");
        transfer.Transfer(m_Margin, "m_Margin");
        transfer.Transfer(m_Padding, "m_Padding");
        transfer.Transfer(m_Overflow, "m_Overflow");
        transfer.Transfer(m_Font, "m_Font");
        transfer.Transfer(m_FontSize, "m_FontSize");
        transfer.Transfer(m_FontStyle, "m_FontStyle");
        transfer.Transfer(m_Alignment, "m_Alignment");
        transfer.Transfer(m_WordWrap, "m_WordWrap");
        transfer.Transfer(m_RichText, "m_RichText");
        transfer.Align();
        transfer.Transfer(m_TextClipping, "m_TextClipping");
        transfer.Transfer(m_ImagePosition, "m_ImagePosition");
        transfer.Transfer(m_ContentOffset, "m_ContentOffset", 0x200000);
        transfer.Transfer(m_FixedWidth, "m_FixedWidth");
        transfer.Transfer(m_FixedHeight, "m_FixedHeight");
        transfer.Transfer(m_StretchWidth, "m_StretchWidth");
        transfer.Transfer(m_StretchHeight, "m_StretchHeight");
        transfer.Align();
    }
};
