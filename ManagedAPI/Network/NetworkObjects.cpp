#include "ManagedAPI/Network/NetworkObjects.h"

#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Exception.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace VexelEngine
{
namespace
{
StatePacker& PackerOf(const BitStream* stream)
{
    if (stream == nullptr || stream->m_Ptr == nullptr)
        zeptoc::RaiseNullReferenceException("The BitStream is used outside its OnSerializeNetworkView call");
    return *static_cast<StatePacker*>(stream->m_Ptr);
}

::NetworkViewID ToEngine(const NetworkViewID& id)
{
    ::NetworkViewID value;
    value.levelPrefix = id.a;
    value.id = id.b;
    value.isScene = id.c;
    return value;
}

NetworkViewID ToManagedID(const ::NetworkViewID& id)
{
    NetworkViewID value;
    value.a = id.levelPrefix;
    value.b = id.id;
    value.c = id.isScene;
    return value;
}

NetworkMessageInfo ToManagedInfo(const NetworkMessageInfoData& info)
{
    NetworkMessageInfo value;
    value.m_TimeStamp = info.timestamp;
    value.m_Sender.index = info.sender;
    value.m_ViewID = ToManagedID(info.viewID);
    return value;
}

// A script that can take part: active, bound to a live instance of its class.
::CodeBehaviour* BoundScript(::Component& component, ScriptingObjectPtr* instance)
{
    if (!component.IsDerivedFromClassID(ClassID::CodeBehaviour))
        return nullptr;
    ::CodeBehaviour* script = static_cast<::CodeBehaviour*>(&component);
    *instance = script->GetInstance();
    return *instance != nullptr ? script : nullptr;
}

bool SerializeScript(::Component& component, StatePacker& packer, const NetworkMessageInfoData& info)
{
    ScriptingObjectPtr instance = nullptr;
    ::CodeBehaviour* script = BoundScript(component, &instance);
    if (script == nullptr || !component.IsGameObjectActiveInHierarchy() ||
        !script->HasMethod(kScriptMethodOnSerializeNetworkView))
        return false;
    const ScriptingMethodHandle method = script->GetMethod(kScriptMethodOnSerializeNetworkView);
    Ref<BitStream> stream =
        zeptoc::StaticRefCast<BitStream>(zeptoc::NewObject(zeptoc::ClassOf<BitStream>::s_Class));
    stream->m_Ptr = &packer;
    NetworkMessageInfo managedInfo = ToManagedInfo(info);
    ScriptingInvocation invocation(method);
    invocation.m_Object = instance;
    invocation.m_LogContext = script->GetInstanceID();
    invocation.Arguments().AddObject(ToScripting(stream.Get()));
    if (method.method->GetParameterCount() == 2)
        invocation.Arguments().AddPointer(&managedInfo);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
    // The script may have kept the stream: it must not reach the packer after this call.
    stream->m_Ptr = nullptr;
    return true;
}

void CallOnNetworkInstantiate(::Component& component, const NetworkMessageInfoData& info)
{
    if (!component.IsDerivedFromClassID(ClassID::CodeBehaviour))
        return;
    ::CodeBehaviour* script = static_cast<::CodeBehaviour*>(&component);
    ScriptingObjectPtr instance = script->GetInstance();
    if (instance == nullptr)
    {
        ::GameObject* go = component.GetGameObject();
        if (NetworkManager* manager = GetNetworkManagerPtr())
            manager->NetworkError(
                FormatString("Network instantiated object, %s, has a missing script component attached",
                             go != nullptr ? go->GetName() : ""),
                go != nullptr ? go->GetInstanceID() : 0);
        return;
    }
    if (!script->HasMethod(kScriptMethodOnNetworkInstantiate))
        return;
    NetworkMessageInfo managedInfo = ToManagedInfo(info);
    ScriptingInvocation invocation(script->GetMethod(kScriptMethodOnNetworkInstantiate));
    invocation.m_Object = instance;
    invocation.m_LogContext = script->GetInstanceID();
    invocation.Arguments().AddPointer(&managedInfo);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
}
} // namespace

bool BitStream::get_isReading() const
{
    return PackerOf(this).IsReading();
}

bool BitStream::get_isWriting() const
{
    return !PackerOf(this).IsReading();
}

void BitStream::Serializeb(bool* value)
{
    PackerOf(this).SerializeBool(*value);
}

void BitStream::Serializec(uint8_t* value)
{
    PackerOf(this).SerializeByte(*value);
}

void BitStream::Serializei(int32_t* value)
{
    PackerOf(this).SerializeInt(*value);
}

void BitStream::Serializef(float* value, float maxDelta)
{
    PackerOf(this).SerializeFloat(*value, maxDelta);
}

void BitStream::Serializev(Vector3* value, float maxDelta)
{
    float v[3] = {value->x, value->y, value->z};
    PackerOf(this).SerializeVector3(v, maxDelta);
    value->x = v[0];
    value->y = v[1];
    value->z = v[2];
}

void BitStream::Serializeq(Quaternion* value, float maxDelta)
{
    float v[4] = {value->x, value->y, value->z, value->w};
    PackerOf(this).SerializeQuaternion(v, maxDelta);
    value->x = v[0];
    value->y = v[1];
    value->z = v[2];
    value->w = v[3];
}

void BitStream::Serializen(NetworkViewID* value)
{
    ::NetworkViewID id = ToEngine(*value);
    PackerOf(this).SerializeViewID(id);
    *value = ToManagedID(id);
}

void BitStream::Serializep(NetworkPlayer* value)
{
    PackerOf(this).SerializeInt(value->index);
}

void RegisterNetworkObjectClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    using D = NetworkDisconnection;
    ClassBuilder<D>(image, ns, "NetworkDisconnection")
        .EnumMember("LostConnection", D::LostConnection)
        .EnumMember("Disconnected", D::Disconnected);
    using E = NetworkConnectionError;
    ClassBuilder<E>(image, ns, "NetworkConnectionError")
        .EnumMember("InternalDirectConnectFailed", E::InternalDirectConnectFailed)
        .EnumMember("EmptyConnectTarget", E::EmptyConnectTarget)
        .EnumMember("IncorrectParameters", E::IncorrectParameters)
        .EnumMember("CreateSocketOrThreadFailure", E::CreateSocketOrThreadFailure)
        .EnumMember("AlreadyConnectedToAnotherServer", E::AlreadyConnectedToAnotherServer)
        .EnumMember("NoError", E::NoError)
        .EnumMember("ConnectionFailed", E::ConnectionFailed)
        .EnumMember("AlreadyConnectedToServer", E::AlreadyConnectedToServer)
        .EnumMember("TooManyConnectedPlayers", E::TooManyConnectedPlayers)
        .EnumMember("RSAPublicKeyMismatch", E::RSAPublicKeyMismatch)
        .EnumMember("ConnectionBanned", E::ConnectionBanned)
        .EnumMember("InvalidPassword", E::InvalidPassword)
        .EnumMember("NATTargetNotConnected", E::NATTargetNotConnected)
        .EnumMember("NATTargetConnectionLost", E::NATTargetConnectionLost)
        .EnumMember("NATPunchthroughFailed", E::NATPunchthroughFailed);
    using M = MasterServerEvent;
    ClassBuilder<M>(image, ns, "MasterServerEvent")
        .EnumMember("RegistrationFailedGameName", M::RegistrationFailedGameName)
        .EnumMember("RegistrationFailedGameType", M::RegistrationFailedGameType)
        .EnumMember("RegistrationFailedNoServer", M::RegistrationFailedNoServer)
        .EnumMember("RegistrationSucceeded", M::RegistrationSucceeded)
        .EnumMember("HostListReceived", M::HostListReceived);
    ClassBuilder<NetworkPlayer>(image, ns, "NetworkPlayer")
        .Field("index", &NetworkPlayer::index, zeptoc::kFieldPrivate);
    ClassBuilder<NetworkViewID>(image, ns, "NetworkViewID")
        .Field("a", &NetworkViewID::a, zeptoc::kFieldPrivate)
        .Field("b", &NetworkViewID::b, zeptoc::kFieldPrivate)
        .Field("c", &NetworkViewID::c, zeptoc::kFieldPrivate);
    ClassBuilder<NetworkMessageInfo>(image, ns, "NetworkMessageInfo")
        .Field("m_TimeStamp", &NetworkMessageInfo::m_TimeStamp, zeptoc::kFieldPrivate)
        .Field("m_Sender", &NetworkMessageInfo::m_Sender, zeptoc::kFieldPrivate)
        .Field("m_ViewID", &NetworkMessageInfo::m_ViewID, zeptoc::kFieldPrivate);
    ClassBuilder<BitStream>(image, ns, "BitStream")
        .Field("m_Ptr", &BitStream::m_Ptr, zeptoc::kFieldPrivate)
        .Method<&BitStream::get_isReading>("get_isReading")
        .Method<&BitStream::get_isWriting>("get_isWriting")
        .Method<&BitStream::Serializeb>("Serialize")
        .Method<&BitStream::Serializec>("Serialize")
        .Method<&BitStream::Serializei>("Serialize")
        .Method<&BitStream::Serializef>("Serialize")
        .Method<&BitStream::Serializev>("Serialize")
        .Method<&BitStream::Serializeq>("Serialize")
        .Method<&BitStream::Serializen>("Serialize")
        .Method<&BitStream::Serializep>("Serialize");
}

void InstallNetworkScriptHooks()
{
    SetNetworkScriptSerializeHook(&SerializeScript);
    SetNetworkInstantiateHook(&CallOnNetworkInstantiate);
}

void RegisterNetworkClasses(zeptoc::Image* image)
{
    InstallNetworkScriptHooks();
    RegisterNetworkObjectClasses(image);
}
} // namespace VexelEngine
