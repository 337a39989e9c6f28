/*
 * Connects network messages to managed scripts in both directions. State synchronisation wraps the
 * engine's packer in a managed BitStream for the length of one script call, and arriving remote
 * calls are decoded from the payload according to the target method's parameter types before the
 * method is invoked. The conversions between engine and managed structures serve both paths. The
 * script-facing functions are reached through hooks installed at registration, and they look up
 * managed types by class pointer, so the classes must be registered before a hook runs.
 */
#include "ManagedAPI/Network/NetworkObjects.h"

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Exception.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/StatePacker.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"

namespace VexelEngine
{
namespace
{
// The gate for every BitStream member. m_Ptr is set only while SerializeScript runs its script, so
// a stream that a script has kept raises an exception here instead of reaching a packer that may
// be gone.
StatePacker& PackerOf(const BitStream* stream)
{
    if (stream == nullptr || stream->m_Ptr == nullptr)
        zeptoc::RaiseNullReferenceException("The BitStream is used outside its OnSerializeNetworkView call");
    return *static_cast<StatePacker*>(stream->m_Ptr);
}

::NetworkViewID ToEngine(const NetworkViewID& id)
{
    ::NetworkViewID value;
    // The managed fields a, b and c carry levelPrefix, id and isScene. ToManagedID uses the same
    // mapping in reverse, so the two must change together.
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
    // The sender travels as a bare index, which is all a NetworkPlayer holds.
    value.m_Sender.index = info.sender;
    value.m_ViewID = ToManagedID(info.viewID);
    return value;
}

// A script that can take part: active, bound to a live instance of its class.
::CodeBehaviour* BoundScript(::Component& component, ScriptingObjectPtr* instance)
{
    // The class check must come before the static_cast. On this path *instance is not written,
    // which is why callers start it at null.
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
    // The null test comes first because the later tests use the script. BoundScript looks only at
    // the class and the instance, so the active test is made here. False tells the caller that no
    // script method was called.
    if (script == nullptr || !component.IsGameObjectActiveInHierarchy() ||
        !script->HasMethod(kScriptMethodOnSerializeNetworkView))
        return false;
    const ScriptingMethodHandle method = script->GetMethod(kScriptMethodOnSerializeNetworkView);
    Ref<BitStream> stream =
        zeptoc::StaticRefCast<BitStream>(zeptoc::NewObject(zeptoc::ClassOf<BitStream>::s_Class));
    // The stream borrows the caller's packer and does not own it.
    stream->m_Ptr = &packer;
    NetworkMessageInfo managedInfo = ToManagedInfo(info);
    ScriptingInvocation invocation(method);
    invocation.m_Object = instance;
    invocation.m_LogContext = script->GetInstanceID();
    invocation.Arguments().AddObject(ToScripting(stream.Get()));
    // The handler may be declared with the stream alone or with a NetworkMessageInfo after it. The
    // info is passed by address, so the local has to outlive Invoke.
    if (method.method->GetParameterCount() == 2)
        invocation.Arguments().AddPointer(&managedInfo);
    // The exception is collected in a local, so control comes back to clear the stream. It does
    // not change the result: true means that the script was called, not that it succeeded.
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
    // The script may have kept the stream: it must not reach the packer after this call.
    stream->m_Ptr = nullptr;
    return true;
}

// Strings arrive as length and UTF-8; longer ones than this are refused as a null string.
constexpr size_t kMaxRPCStringLength = 4096;

// The element size of an array parameter the remote call rules accept; 0 for any other element.
size_t RPCArrayElementSize(const zeptoc::Class* element)
{
    // Array elements are copied as raw bytes, so each size has to equal the element's size in
    // memory: a Vector3 is three floats, 12 bytes, and a Quaternion four, 16 bytes. A new element
    // type must also be plain data without references.
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    if (element == core.boolean || element == core.byte)
        return 1;
    if (element == core.int32 || element == core.single || element == zeptoc::ClassOf<NetworkPlayer>::s_Class)
        return 4;
    if (element == zeptoc::ClassOf<NetworkViewID>::s_Class || element == zeptoc::ClassOf<Vector3>::s_Class)
        return 12;
    if (element == zeptoc::ClassOf<Quaternion>::s_Class)
        return 16;
    return 0;
}

// The parameters of one call, read from the payload into storage that lives for the call.
struct RPCArguments
{
    // Every array below is indexed by parameter position, so InvokeRPC checks the parameter count
    // against this limit before it reads anything.
    static constexpr int32_t kMax = ScriptingArguments::kMaxArguments;
    // The argument list holds pointers into these arrays, so the storage must neither move nor die
    // before the invocation ends.
    int32_t players[kMax];
    NetworkViewID ids[kMax];
    Vector3 vectors[kMax];
    Quaternion rotations[kMax];
    NetworkMessageInfo info;
    // Holds a reference to each decoded array until the call is over.
    Ref<zeptoc::Object> arrays[kMax];
};

// False when a parameter is of a type outside the rules, or an array does not fit the payload.
bool ReadRPCParameter(const zeptoc::Type* type, int32_t index, NetKit::BitStream& payload,
                      StatePacker& packer, RPCArguments& storage, ScriptingArguments& arguments)
{
    // By-reference parameters are refused: a remote call has no caller's variable to write back
    // to.
    if (type == nullptr || type->m_ByRef)
        return false;
    switch (type->m_Code)
    {
    case zeptoc::kTypeBoolean:
    {
        // Read errors are not tested here or in the other simple cases; the packer remembers them
        // and InvokeRPC checks once after the last parameter.
        bool value = false;
        packer.SerializeBool(value);
        arguments.AddBoolean(value);
        return true;
    }
    case zeptoc::kTypeInt32:
    {
        int32_t value = 0;
        packer.SerializeInt(value);
        arguments.AddInt(value);
        return true;
    }
    case zeptoc::kTypeFloat32:
    {
        float value = 0.0f;
        packer.SerializeFloat(value, 0.0f);
        arguments.AddFloat(value);
        return true;
    }
    case zeptoc::kTypeString:
    {
        // A refused string becomes a null argument and the parameter still counts as matched, so
        // the method can be called with null.
        std::string text;
        if (payload.ReadString(text, kMaxRPCStringLength))
            arguments.AddString(text.c_str());
        else
            arguments.AddObject(nullptr);
        return true;
    }
    case zeptoc::kTypeValueType:
    {
        // Structures are recognised by class and passed by the address of their slot in storage,
        // where primitives are passed by value. NetworkMessageInfo takes nothing from the payload:
        // it points at the info prepared for the whole call, wherever it stands in the parameter
        // list.
        const zeptoc::Class* klass = type->m_Class;
        if (klass == zeptoc::ClassOf<NetworkPlayer>::s_Class)
        {
            storage.players[index] = 0;
            packer.SerializeInt(storage.players[index]);
            arguments.AddPointer(&storage.players[index]);
        }
        else if (klass == zeptoc::ClassOf<NetworkViewID>::s_Class)
        {
            ::NetworkViewID id;
            packer.SerializeViewID(id);
            storage.ids[index] = ToManagedID(id);
            arguments.AddPointer(&storage.ids[index]);
        }
        else if (klass == zeptoc::ClassOf<Vector3>::s_Class)
        {
            // Decoded into a plain float array, the form the packer takes, and then copied into
            // the slot that the argument points to.
            float v[3] = {};
            packer.SerializeVector3(v, 0.0f);
            storage.vectors[index] = Vector3(v[0], v[1], v[2]);
            arguments.AddPointer(&storage.vectors[index]);
        }
        else if (klass == zeptoc::ClassOf<Quaternion>::s_Class)
        {
            float v[4] = {};
            packer.SerializeQuaternion(v, 0.0f);
            storage.rotations[index] = Quaternion(v[0], v[1], v[2], v[3]);
            arguments.AddPointer(&storage.rotations[index]);
        }
        else if (klass == zeptoc::ClassOf<NetworkMessageInfo>::s_Class)
            arguments.AddPointer(&storage.info);
        else
            return false;
        return true;
    }
    case zeptoc::kTypeArray:
    {
        const zeptoc::Class* element = type->m_Class != nullptr ? type->m_Class->m_ElementClass : nullptr;
        const size_t size = RPCArrayElementSize(element);
        if (size == 0)
            return false; // strings among them: raw bytes cannot fill them
        // An array is a count followed by its raw elements. Three Vector3 need 3 * 12 * 8 = 288
        // unread bits; with 287 left the call is refused. The product is taken in 64 bits, because
        // a large count would overflow 32.
        int32_t count = 0;
        packer.SerializeInt(count);
        // The count is checked against what the payload holds before anything is allocated.
        if (!packer.NoError() || count < 0 || (uint64_t)count * size * 8 > payload.GetNumberOfUnreadBits())
            return false;
        Ref<zeptoc::Array> array = zeptoc::NewArray(element, count);
        // An empty array is valid and skips the read.
        if (count > 0 &&
            !payload.ReadBits(static_cast<uint8_t*>(array->GetElements()), (size_t)count * size * 8))
            return false;
        // The local reference ends with this block, so the array is also stored where it lasts
        // until the method has run.
        storage.arrays[index] = Ref<zeptoc::Object>(array.Get());
        arguments.AddArray(array.Get());
        return true;
    }
    default:
        return false;
    }
}

// Finds the method by name, decodes all its parameters, then invokes it. kNoMethod means there is
// no live script or no such method, kFailed that the parameters did not match or the method threw,
// and kInvoked that it ran.
NetworkInvokeResult InvokeRPC(::Component& component, const char* methodName, NetKit::BitStream& payload,
                              const NetworkMessageInfoData& info)
{
    ScriptingObjectPtr instance = nullptr;
    ::CodeBehaviour* script = BoundScript(component, &instance);
    if (script == nullptr)
        return NetworkInvokeResult::kNoMethod;
    const ScriptingMethodHandle method = script->FindMethodByName(methodName);
    if (!method.IsValid())
        return NetworkInvokeResult::kNoMethod;
    // The packer is built on the same payload that ReadRPCParameter reads directly for strings and
    // array elements, so parameters must be read strictly in the order they were declared.
    StatePacker packer(payload, nullptr, nullptr, true);
    // Declared before the invocation, and so destroyed after it: the invocation's arguments point
    // into this storage.
    RPCArguments storage;
    storage.info = ToManagedInfo(info);
    ScriptingInvocation invocation(method);
    invocation.m_Object = instance;
    invocation.m_LogContext = script->GetInstanceID();
    const int32_t count = method.method->GetParameterCount();
    // A method with too many parameters fails here without reading the payload. The loop also
    // stops at the first mismatch, since the position of whatever follows is then unknown.
    bool matched = count <= RPCArguments::kMax;
    for (int32_t i = 0; matched && i < count; ++i)
        matched = ReadRPCParameter(method.method->m_ParameterTypes[i], i, payload, packer, storage,
                                   invocation.Arguments());
    // Nothing has been invoked yet, so a call that was only partly decoded never reaches the
    // script. Payload left over after the last parameter is not treated as an error.
    if (!matched || !packer.NoError())
    {
        ErrorStringObject(
            FormatString("Failed to invoke arriving RPC method because the parameters didn't match "
                         "the function declaration. '%s' of '%s'.",
                         methodName, Scripting::GetClassName(script->GetManagedClass()))
                .c_str(),
            component.GetInstanceID());
        return NetworkInvokeResult::kFailed;
    }
    // The script may destroy its own component during the call. This reference keeps the managed
    // instance alive, so the comparison with it afterwards is still meaningful.
    Ref<zeptoc::Object> keep(ToManaged(instance));
    // Taken before the call, because the script pointer must not be used once the method has run.
    const int32_t scriptID = script->GetInstanceID();
    ScriptingExceptionPtr exception = nullptr;
    // The exception is logged below with the script's ID, so Invoke is told not to log it as well.
    invocation.m_LogException = false;
    ScriptingObjectPtr result = invocation.Invoke(&exception);
    if (exception != nullptr)
    {
        LogScriptingException(exception, scriptID, core::string());
        return NetworkInvokeResult::kFailed;
    }
    // A method that returns an enumerator runs on as a coroutine, while its script lives.
    ::Object* still = ::Object::IDToPointer(scriptID);
    // The object is looked up again by ID, and its instance must still be the one that was called;
    // if the script was destroyed or bound to a new instance, the enumerator is dropped.
    if (result != nullptr && still != nullptr &&
        static_cast<::CodeBehaviour*>(still)->GetInstance() == instance)
        static_cast<::CodeBehaviour*>(still)->StartCoroutineIfEnumerator(method, result);
    return NetworkInvokeResult::kInvoked;
}

void CallOnNetworkInstantiate(::Component& component, const NetworkMessageInfoData& info)
{
    if (!component.IsDerivedFromClassID(ClassID::CodeBehaviour))
        return;
    ::CodeBehaviour* script = static_cast<::CodeBehaviour*>(&component);
    // A component without an instance is reported, not ignored, since the object arrived over the
    // network with a script that could not be bound. Without a network manager the report is
    // skipped. A null game object gives an empty name and ID 0.
    if (script->GetInstance() == nullptr)
    {
        ::GameObject* go = component.GetGameObject();
        if (NetworkManager* manager = GetNetworkManagerPtr())
            manager->NetworkError(
                FormatString("Network instantiated object, %s, has a missing script component attached",
                             go != nullptr ? go->GetName() : ""),
                go != nullptr ? go->GetInstanceID() : 0);
        return;
    }
    // The remote call rules over an empty payload: only a NetworkMessageInfo parameter is filled.
    if (!script->HasMethod(kScriptMethodOnNetworkInstantiate))
        return;
    // InvokeRPC needs a payload to decode from, and this message carries none. Its result is
    // dropped, because failures are already logged there.
    NetKit::BitStream empty;
    InvokeRPC(component, "OnNetworkInstantiate", empty, info);
}

} // namespace

bool BitStream::get_isReading() const
{
    return PackerOf(this).IsReading();
}

// Always the opposite of get_isReading, and it raises the same exception outside the callback.
bool BitStream::get_isWriting() const
{
    return !PackerOf(this).IsReading();
}

// One call serves both directions: when writing, the packer takes the value, and when reading, it
// replaces it. A script can therefore use the same code to send and to receive.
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
    // The packer works on a float array, so the components are copied in and back out whichever
    // way the data flows.
    float v[3] = {value->x, value->y, value->z};
    PackerOf(this).SerializeVector3(v, maxDelta);
    value->x = v[0];
    value->y = v[1];
    value->z = v[2];
}

void BitStream::Serializeq(Quaternion* value, float maxDelta)
{
    // The order x, y, z, w must match the order in which ReadRPCParameter rebuilds a quaternion.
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
    // Converted to the engine's form and back, so the script's value is replaced as a whole, even
    // when writing.
    PackerOf(this).SerializeViewID(id);
    *value = ToManagedID(id);
}

void BitStream::Serializep(NetworkPlayer* value)
{
    // Only the index is sent, the same form in which a NetworkPlayer parameter of a remote call is
    // read.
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
    // The fields of these structures are registered as private, so scripts cannot reach them
    // directly.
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
    // The eight C++ methods with different last letters all become overloads of a single managed
    // name, Serialize, told apart by their parameter types.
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
    // The three functions are local to this source file, so these hooks are how the engine's
    // network code reaches them.
    SetNetworkInvokeRPCHook(&InvokeRPC);
    SetNetworkScriptSerializeHook(&SerializeScript);
    SetNetworkInstantiateHook(&CallOnNetworkInstantiate);
}

void RegisterNetworkClasses(zeptoc::Image* image)
{
    InstallNetworkScriptHooks();
    RegisterNetworkObjectClasses(image);
}
} // namespace VexelEngine
