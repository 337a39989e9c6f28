#pragma once
// Small managed classes for the tests of script component fields: the engine-object classes a
// script needs from "VexelEngine.dll" and one script class, "Game.Ship" of "ScriptTests.dll", with a
// field of each kind a description can give. Registered on a started runtime.
#include "Platform/Zeptoc/List.h"
#include "Platform/Zeptoc/Zeptoc.h"

#include <cstddef>
#include <string>

namespace ScriptFieldTests
{
// The engine wrapper layout: instance ID and cached native pointer after the object header.
struct ManagedObject : zeptoc::Object
{
    int32_t m_InstanceID;
    int32_t m_Padding;
    void* m_CachedPtr;
};
struct ManagedComponent : ManagedObject
{
};
struct ManagedBehaviour : ManagedComponent
{
};
struct ManagedCodeBehaviour : ManagedBehaviour
{
};
struct ManagedGameObject : ManagedObject
{
};
struct ManagedTransform : ManagedComponent
{
};

enum class Rank : int32_t
{
    Cadet = 0,
    Ace = 5,
};

struct Ship : ManagedCodeBehaviour
{
    int32_t m_Lives;
    float m_Speed;
    double m_Range;
    int64_t m_Score;
    uint8_t m_Level;
    bool m_Armed;
    Rank m_Rank;
    zeptoc::Ref<zeptoc::String> m_Callsign;
    zeptoc::Ref<zeptoc::TypedArray<int32_t>> m_Waypoints;
    zeptoc::Ref<zeptoc::TypedArray<zeptoc::Ref<zeptoc::String>>> m_Crew;
    zeptoc::Ref<zeptoc::List<float>> m_Gears;
    zeptoc::Ref<ManagedGameObject> m_Wingman;
    // Set by the constructor; a description that does not name it keeps that value.
    int32_t m_Shield;
    // Not stored.
    int32_t m_Secret;

    void Construct() { m_Shield = 100; }
};

// A second script, so that one file holds components of two layouts.
struct Turret : ManagedCodeBehaviour
{
    float m_Angle;
    zeptoc::Ref<zeptoc::String> m_Label;
};

// A class that is no behaviour.
struct Cargo : zeptoc::Object
{
    int32_t m_Weight;
};

// The engine library's own class when the image already has it (a player's runtime), else this
// stand-in of the same layout.
template <class T, class Base = zeptoc::Object>
void RegisterEngineClass(zeptoc::Image* engine, const char* name)
{
    if (const zeptoc::Class* existing = zeptoc::ClassFromName(engine, "VexelEngine", name))
        zeptoc::ClassOf<T>::s_Class = existing;
    else
        zeptoc::ClassBuilder<T, Base>(engine, "VexelEngine", name);
}

inline void RegisterEngineClasses(zeptoc::Image* engine)
{
    if (const zeptoc::Class* existing = zeptoc::ClassFromName(engine, "VexelEngine", "Object"))
        zeptoc::ClassOf<ManagedObject>::s_Class = existing;
    else
        zeptoc::ClassBuilder<ManagedObject>(engine, "VexelEngine", "Object")
            .Field("m_InstanceID", &ManagedObject::m_InstanceID, zeptoc::kFieldPrivate)
            .Field("m_CachedPtr", &ManagedObject::m_CachedPtr, zeptoc::kFieldPrivate);
    RegisterEngineClass<ManagedComponent, ManagedObject>(engine, "Component");
    RegisterEngineClass<ManagedBehaviour, ManagedComponent>(engine, "Behaviour");
    RegisterEngineClass<ManagedCodeBehaviour, ManagedBehaviour>(engine, "CodeBehaviour");
    RegisterEngineClass<ManagedGameObject, ManagedObject>(engine, "GameObject");
    RegisterEngineClass<ManagedTransform, ManagedComponent>(engine, "Transform");
    RegisterEngineClass<zeptoc::Object>(engine, "SerializeField");
}

inline void RegisterGameClasses(zeptoc::Image* game)
{
    zeptoc::ClassBuilder<Rank>(game, "Game", "Rank");
    zeptoc::ClassBuilder<Ship, ManagedCodeBehaviour>(game, "Game", "Ship")
        .Field("m_Lives", &Ship::m_Lives)
        .Field("m_Speed", &Ship::m_Speed)
        .Field("m_Range", &Ship::m_Range)
        .Field("m_Score", &Ship::m_Score)
        .Field("m_Level", &Ship::m_Level)
        .Field("m_Armed", &Ship::m_Armed)
        .Field("m_Rank", &Ship::m_Rank)
        .Field("m_Callsign", &Ship::m_Callsign)
        .Field("m_Waypoints", &Ship::m_Waypoints)
        .Field("m_Crew", &Ship::m_Crew)
        .Field("m_Gears", &Ship::m_Gears)
        .Field("m_Wingman", &Ship::m_Wingman)
        .Field("m_Shield", &Ship::m_Shield)
        .Field("m_Secret", &Ship::m_Secret, zeptoc::kFieldPrivate)
        .Method<&Ship::Construct>(".ctor");
    zeptoc::ClassBuilder<Turret, ManagedCodeBehaviour>(game, "Game", "Turret")
        .Field("m_Angle", &Turret::m_Angle)
        .Field("m_Label", &Turret::m_Label);
    zeptoc::ClassBuilder<Cargo>(game, "Game", "Cargo").Field("m_Weight", &Cargo::m_Weight);
}

// Both images on the running runtime, the engine's first.
inline void RegisterScriptTestClasses()
{
    zeptoc::Image* engine = zeptoc::FindImage("VexelEngine.dll");
    if (engine == nullptr)
        engine = zeptoc::CreateImage("VexelEngine.dll");
    RegisterEngineClasses(engine);
    RegisterGameClasses(zeptoc::CreateImage("ScriptTests.dll"));
}

inline std::string Utf8(const zeptoc::Ref<zeptoc::String>& text)
{
    return text ? std::string(zeptoc::StringToUtf8(text.Get()).c_str()) : std::string("<null>");
}
} // namespace ScriptFieldTests
