// The value types' internal calls: every native registered once under its name, every stub's text
// the signature of its extern method's class record, resolving to that native; the records' layouts
// the engine's; and the registered methods callable through the runtime's invocation.
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ManagedAPI/Math/LayerMask.h"
#include "ManagedAPI/Math/ValueTypeInternalCalls.h"
#include "ManagedAPI/Tests/ValueTypeFixture.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldValues.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace ValueTypeInternalCallTesting
{
using VexelEngine::Bounds;
using VexelEngine::Color;
using VexelEngine::Color32;
using VexelEngine::GetValueTypeInternalCalls;
using VexelEngine::GetValueTypeInternalCallStubs;
using VexelEngine::InternalCallEntry;
using VexelEngine::LayerMask;
using VexelEngine::Matrix4x4;
using VexelEngine::Quaternion;
using VexelEngine::Rect;
using VexelEngine::RegisterValueTypeInternalCalls;
using VexelEngine::Vector2;
using VexelEngine::Vector3;
using VexelEngine::Vector4;
namespace Natives = VexelEngine::Natives;
// The managed Ray; the engine's is ::Ray.
using VexelEngine::Ray;

namespace
{
// "Namespace.Class::Method(Type,Type&)" from a method's class record.
std::string SignatureOf(const zeptoc::Method& method)
{
    // The result is compared letter for letter with a stub's text, so the separators matter: a
    // comma without a space between parameters, and "()" when there are none.
    std::string text =
        std::string(method.m_Class->GetFullName().c_str()) + "::" + method.m_Name.c_str() + "(";
    for (size_t i = 0; i < method.m_ParameterTypes.size(); ++i)
    {
        if (i != 0)
            text += ",";
        text += zeptoc::GetTypeFullName(method.m_ParameterTypes[i]).c_str();
    }
    return text + ")";
}

// Cuts the parameter list off: "A.B::C(D,E)" gives "A.B::C". Text without a parenthesis comes back
// whole, as find then returns npos.
std::string NameOf(const char* signature)
{
    const std::string text(signature);
    return text.substr(0, text.find('('));
}
} // namespace

// Adds nothing to the fixture but a suite name of its own, since TEST_F names the suite after the
// class.
class ValueTypeInternalCallTests : public ValueTypeFixture
{
};

// The lookups rely on the natives that SetUp left registered, so they must come before the table
// is cleared.
TEST_F(ValueTypeInternalCallTests, EveryNativeIsRegisteredOnceUnderItsName)
{
    std::set<std::string> names;
    for (const InternalCallEntry& entry : GetValueTypeInternalCalls())
    {
        // insert reports false in second when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(entry.m_Name).second) << entry.m_Name << " is listed twice";
        EXPECT_EQ(LookupInternalCall(entry.m_Name), entry.m_Function) << entry.m_Name;
        EXPECT_EQ(std::string(entry.m_Name).find('('), std::string::npos) << entry.m_Name;
    }
    // Into an empty table: one entry per native, none replacing another.
    ClearInternalCalls();
    // The count equals the list's length only if each entry got a place of its own; two entries
    // sharing a name would leave it one short.
    RegisterValueTypeInternalCalls();
    EXPECT_EQ(GetInternalCallCount(), (int32_t)GetValueTypeInternalCalls().size());
}

// Each stub's text is taken apart to find its class and method, rebuilt from the method's record
// for comparison, then looked up as a native. Stub, record and native table must therefore agree
// on one spelling.
TEST_F(ValueTypeInternalCallTests, EveryStubIsItsExternMethodsSignatureAndResolvesToItsNative)
{
    // The first set catches a signature used by two stubs. The second gathers the natives that
    // stubs lead to and is compared with the whole list at the end.
    std::set<std::string> signatures, reached;
    for (InternalCallStub* stub : GetValueTypeInternalCallStubs())
    {
        const std::string signature = stub->m_Signature;
        EXPECT_TRUE(signatures.insert(signature).second) << signature << " has two slots";
        const std::string name = NameOf(stub->m_Signature);
        const size_t separator = name.find("::");
        // The class name lies between the last dot before "::" and "::" itself. In
        // "VexelEngine.Bounds::INTERNAL_CALL_Internal_Contains" the dot is at 11 and the separator
        // at 18, so 6 characters from 12 give "Bounds". Starting rfind at the separator keeps a
        // dot in the method part out of it.
        const std::string className =
            name.substr(name.rfind('.', separator) + 1, separator - name.rfind('.', separator) - 1);
        const std::string methodName = name.substr(separator + 2);
        const zeptoc::Class* klass = EngineClass(className.c_str());
        // Fatal, because the loop below reads the class's methods.
        ASSERT_NE(klass, nullptr) << signature;
        int32_t matching = 0;
        // Overloads share a name, so the full signature decides. A count of 0 means that the
        // stub's text and the record differ, and 2 that the method is registered twice.
        for (const zeptoc::Method* method : klass->m_Methods)
            matching += method->m_Name == methodName.c_str() && SignatureOf(*method) == signature ? 1 : 0;
        EXPECT_EQ(matching, 1) << signature << " is not the signature of one registered method";

        // The lookup gets the text with its parameter list although the natives are listed under
        // bare names, so it also checks that the list is disregarded in the search.
        const InternalCallFunction function = LookupInternalCall(stub->m_Signature);
        EXPECT_NE(function, nullptr) << signature;
        for (const InternalCallEntry& entry : GetValueTypeInternalCalls())
            if (name == entry.m_Name)
            {
                EXPECT_EQ(function, entry.m_Function) << signature;
                // Stubs of overloads can share one native, and the set counts it once.
                reached.insert(entry.m_Name);
            }
    }
    // No native is left without a stub that calls it.
    EXPECT_EQ(reached.size(), GetValueTypeInternalCalls().size());
}

// Stopping the runtime must empty the native table and the engine's own start must fill it again.
// The test registers nothing itself, so a start that left the natives out would fail here.
TEST_F(ValueTypeInternalCallTests, TheNativesComeBackAtTheNextRuntimeStart)
{
    // Ends the runtime that SetUp started; the one started below is left for TearDown to stop.
    Scripting::StopRuntime();
    EXPECT_EQ(LookupInternalCall("VexelEngine.Bounds::INTERNAL_CALL_Internal_Contains"), nullptr);
    // The engine's start: the internal calls first, then the runtime with its assemblies.
    ASSERT_TRUE(InitializeScriptingRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
    for (const InternalCallEntry& entry : GetValueTypeInternalCalls())
        EXPECT_EQ(LookupInternalCall(entry.m_Name), entry.m_Function) << entry.m_Name;
    // Calls through the stubs reach the natives again.
    const Bounds box(Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 2.0f, 2.0f));
    // The constructor takes centre and size, so this box reaches from -1 to 1 on each axis and the
    // point at 0.5 is inside.
    EXPECT_TRUE(box.Contains(Vector3(0.5f, 0.5f, 0.5f)));
}

// Three descriptions of each record must agree: the size registered with the runtime, the size of
// the C++ type behind the managed class, and the size of the engine's type.
TEST_F(ValueTypeInternalCallTests, RecordsShareTheEngineLayouts)
{
    struct Case
    {
        const char* name;
        int32_t managedSize;
        size_t engineSize;
    };
    // Script fields and the natives read these records in place as the engine's types.
    const Case cases[] = {
        {"Vector2", (int32_t)sizeof(Vector2), sizeof(Vector2f)},
        {"Vector3", (int32_t)sizeof(Vector3), sizeof(Vector3f)},
        {"Vector4", (int32_t)sizeof(Vector4), sizeof(Vector4f)},
        {"Quaternion", (int32_t)sizeof(Quaternion), sizeof(Quaternionf)},
        {"Color", (int32_t)sizeof(Color), sizeof(ColorRGBA)},
        {"Color32", (int32_t)sizeof(Color32), sizeof(PackedColorRGBA)},
        {"Rect", (int32_t)sizeof(Rect), sizeof(ScriptRectf)},
        {"Matrix4x4", (int32_t)sizeof(Matrix4x4), sizeof(Matrix4x4f)},
        {"Bounds", (int32_t)sizeof(Bounds), sizeof(AABB)},
        {"Ray", (int32_t)sizeof(Ray), sizeof(::Ray)},
        {"LayerMask", (int32_t)sizeof(LayerMask), sizeof(ScriptBitField)},
    };
    for (const Case& c : cases)
    {
        const zeptoc::Class* klass = EngineClass(c.name);
        ASSERT_NE(klass, nullptr) << c.name;
        EXPECT_TRUE(klass->IsValueType()) << c.name;
        // Checked against the registered size first and the engine's next, so a failure tells
        // which of the two is out of step.
        EXPECT_EQ(klass->m_ValueSize, c.managedSize) << c.name;
        EXPECT_EQ((size_t)c.managedSize, c.engineSize) << c.name;
        // Fields in layout order, each after the last.
        int32_t offset = zeptoc::kObjectHeaderSize;
        // Offsets count from the start of a boxed object, so the first field follows the header.
        // For Vector3 the fields must lie at header + 0, + 4 and + 8, and the sum must end at
        // header + 12. A gap between fields fails inside the loop, padding at the end fails after
        // it.
        for (const zeptoc::Field* field : klass->m_Fields)
        {
            EXPECT_EQ(field->m_Offset, offset) << c.name << "." << field->m_Name.c_str();
            offset += field->m_Type->m_Class->m_ValueSize;
        }
        EXPECT_EQ(offset, zeptoc::kObjectHeaderSize + c.managedSize) << c.name;
    }
    // Both halves of these records are vectors of one size, so sizes alone wouldn't show them
    // swapped. The offset of the second half does.
    EXPECT_EQ(offsetof(Bounds, m_Extents), offsetof(AABB, m_Extent));
    EXPECT_EQ(offsetof(Ray, m_Direction), offsetof(::Ray, m_Direction));
}

namespace
{
// One field of an engine record: where it lies and the managed type it must be read as.
struct NativeField
{
    // Counted from the start of the record, without the object header that a managed field's
    // offset includes.
    size_t offset;
    size_t size;
    const char* managedType;
};
// A macro because offsetof needs the record and member as bare names, which a function can't take.
// sizeof(Record::member) reads the size without needing an object.
#define VEXEL_NATIVE_FIELD(Record, member, type)                                                             \
    NativeField                                                                                              \
    {                                                                                                        \
        offsetof(Record, member), sizeof(Record::member), type                                               \
    }

// The engine holds the elements in one array, so the entries are computed rather than named. For i
// = 6 the element is row 2, column 1 (2 + 4 * 1), 24 bytes into the array.
std::vector<NativeField> MatrixFields()
{
    std::vector<NativeField> fields;
    // Field r + 4c is element (r, c), the engine's m_Data[r + 4c].
    for (size_t i = 0; i < 16; ++i)
        fields.push_back({offsetof(Matrix4x4f, m_Data) + i * sizeof(float), sizeof(float), "System.Single"});
    return fields;
}
} // namespace

// Every managed field lies at its engine field's offset, with its size and the type it is read as.
TEST_F(ValueTypeInternalCallTests, EveryFieldLiesWhereTheEngineRecordHasIt)
{
    struct Case
    {
        const char* name;
        std::vector<NativeField> fields;
    };
    const char* const kFloat = "System.Single";
    const char* const kVector3 = "VexelEngine.Vector3";
    // Fields are matched by position, not by name, so each list must follow the order in which the
    // class registers its instance fields.
    const Case cases[] = {
        {"Vector2", {VEXEL_NATIVE_FIELD(Vector2f, x, kFloat), VEXEL_NATIVE_FIELD(Vector2f, y, kFloat)}},
        {"Vector3",
         {VEXEL_NATIVE_FIELD(Vector3f, x, kFloat), VEXEL_NATIVE_FIELD(Vector3f, y, kFloat),
          VEXEL_NATIVE_FIELD(Vector3f, z, kFloat)}},
        {"Vector4",
         {VEXEL_NATIVE_FIELD(Vector4f, x, kFloat), VEXEL_NATIVE_FIELD(Vector4f, y, kFloat),
          VEXEL_NATIVE_FIELD(Vector4f, z, kFloat), VEXEL_NATIVE_FIELD(Vector4f, w, kFloat)}},
        {"Quaternion",
         {VEXEL_NATIVE_FIELD(Quaternionf, x, kFloat), VEXEL_NATIVE_FIELD(Quaternionf, y, kFloat),
          VEXEL_NATIVE_FIELD(Quaternionf, z, kFloat), VEXEL_NATIVE_FIELD(Quaternionf, w, kFloat)}},
        {"Color",
         {VEXEL_NATIVE_FIELD(ColorRGBA, r, kFloat), VEXEL_NATIVE_FIELD(ColorRGBA, g, kFloat),
          VEXEL_NATIVE_FIELD(ColorRGBA, b, kFloat), VEXEL_NATIVE_FIELD(ColorRGBA, a, kFloat)}},
        {"Color32",
         {VEXEL_NATIVE_FIELD(PackedColorRGBA, r, "System.Byte"),
          VEXEL_NATIVE_FIELD(PackedColorRGBA, g, "System.Byte"),
          VEXEL_NATIVE_FIELD(PackedColorRGBA, b, "System.Byte"),
          VEXEL_NATIVE_FIELD(PackedColorRGBA, a, "System.Byte")}},
        {"Rect",
         {VEXEL_NATIVE_FIELD(ScriptRectf, x, kFloat), VEXEL_NATIVE_FIELD(ScriptRectf, y, kFloat),
          VEXEL_NATIVE_FIELD(ScriptRectf, width, kFloat), VEXEL_NATIVE_FIELD(ScriptRectf, height, kFloat)}},
        {"Matrix4x4", MatrixFields()},
        {"Bounds",
         {VEXEL_NATIVE_FIELD(AABB, m_Center, kVector3), VEXEL_NATIVE_FIELD(AABB, m_Extent, kVector3)}},
        {"Ray",
         {VEXEL_NATIVE_FIELD(::Ray, m_Origin, kVector3), VEXEL_NATIVE_FIELD(::Ray, m_Direction, kVector3)}},
        // The mask's bits are read in place as the engine's unsigned field.
        {"LayerMask", {VEXEL_NATIVE_FIELD(ScriptBitField, m_Bits, "System.Int32")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const zeptoc::Class* klass = EngineClass(c.name);
        ASSERT_NE(klass, nullptr);
        // Static fields take no room in a value, so they are left out to keep the positions in
        // step with the engine's list.
        std::vector<const zeptoc::Field*> fields;
        for (const zeptoc::Field* field : klass->m_Fields)
            if (!field->IsStatic())
                fields.push_back(field);
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(fields.size(), c.fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
        {
            const zeptoc::Field& field = *fields[i];
            SCOPED_TRACE(field.m_Name.c_str());
            // Taking the header away turns the offset within a boxed object into the offset within
            // the bare record, which is what offsetof gives.
            EXPECT_EQ((size_t)(field.m_Offset - zeptoc::kObjectHeaderSize), c.fields[i].offset);
            // Compared as std::string, so that the text counts and not the pointers.
            EXPECT_EQ(std::string(zeptoc::GetTypeFullName(field.m_Type).c_str()), c.fields[i].managedType);
            EXPECT_EQ((size_t)field.m_Type->m_Class->m_ValueSize, c.fields[i].size);
        }
    }
}
#undef VEXEL_NATIVE_FIELD

// Covers what a reflective call depends on: arguments passed by address, a boxed result, a boxed
// instance as the target, an out parameter, and an exception handed back instead of thrown.
TEST_F(ValueTypeInternalCallTests, RegisteredMethodsRunThroughTheRuntimesInvocation)
{
    // Picks a method by name and number of parameters, without looking at their types. If several
    // match, the last one registered wins; if none does, the result is null.
    auto find = [this](const char* className, const char* methodName, int32_t parameters)
    {
        const zeptoc::Method* found = nullptr;
        for (const zeptoc::Method* method : EngineClass(className)->m_Methods)
            if (method->m_Name == methodName && method->GetParameterCount() == parameters)
                found = method;
        return found;
    };
    // Shared by all three calls, so it must still be null after the first two for the last check
    // to mean anything.
    ScriptingExceptionPtr exception = nullptr;

    // A static operation on values: arguments are the values' addresses, the result is boxed.
    Vector2 a(1.0f, 2.0f), b(0.5f, -1.0f);
    // The order is that of the method's parameters, and the variables pointed to must live until
    // the call returns.
    void* addArguments[] = {&a, &b};
    ScriptingObjectPtr sum =
        Scripting::InvokeMethod(find("Vector2", "Add", 2), nullptr, addArguments, &exception);
    // Fatal, so that a result is unboxed only when the call came back without an exception.
    ASSERT_EQ(exception, nullptr);
    // 1 + 0.5 = 1.5 and 2 - 1 = 1. These values are exact in binary, so the bitwise comparison is
    // fair.
    EXPECT_TRUE(SameVector(zeptoc::Unbox<Vector2>(ToManaged(sum)), Vector2(1.5f, 1.0f)));

    // An instance operation on a box with an out parameter: the distance lands in the caller's slot.
    zeptoc::Ref<zeptoc::Object> box =
        zeptoc::Box(Bounds(Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 2.0f, 2.0f)));
    // The ray starts at z = -3 and runs along +z. The box has size 2 around the origin, so its
    // near face is at z = -1 and the hit lies 2 units away.
    Ray ray(Vector3(0.0f, 0.0f, -3.0f), Vector3(0.0f, 0.0f, 1.0f));
    // Starts at a value other than the expected 2, so a call that didn't write to it would be
    // noticed.
    float distance = 0.0f;
    void* rayArguments[] = {&ray, &distance};
    ScriptingObjectPtr hit = Scripting::InvokeMethod(find("Bounds", "IntersectRay", 2),
                                                     ToScripting(box.Get()), rayArguments, &exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_TRUE(zeptoc::Unbox<bool>(ToManaged(hit)));
    EXPECT_EQ(distance, 2.0f);

    // An exception raised inside is the caller's.
    zeptoc::Ref<zeptoc::Object> matrix = zeptoc::Box(Matrix4x4::Identity());
    // The matrix has 16 elements, numbered 0 to 15, so 16 is the first index past the end.
    int32_t index = 16;
    void* indexArguments[] = {&index};
    Scripting::InvokeMethod(find("Matrix4x4", "GetElement", 1), ToScripting(matrix.Get()), indexArguments,
                            &exception);
    // Fatal, because the next line reads the exception's class.
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->m_Class, zeptoc::GetCoreClasses().indexOutOfRangeException);
}

TEST_F(ValueTypeInternalCallTests, ANullAddressRaisesNullReferenceAndWritesNothing)
{
    // Only a reflective call can pass no address; the natives refuse it instead of reading it.
    Vector3 v(1.0f, 0.0f, 0.0f);
    Bounds box;
    Ray ray;
    // The target starts as zero, so elements written by a refused inversion could be seen in it
    // afterwards.
    Matrix4x4 m = Matrix4x4::Identity(), out = Matrix4x4::Zero();
    float distance = 7.0f;
    // Each entry leaves out one address and passes real ones for the others, so the exception can
    // only come from that argument. Natives with several parameters have an entry for more than
    // one position in some cases. The wrapper type returns nothing, so natives with different
    // results fit in one table.
    const std::function<void()> calls[] = {
        [&] { Natives::Quaternion_LookRotation(nullptr, &v); },
        [&] { Natives::Quaternion_LookRotation(&v, nullptr); },
        [&] { Natives::Matrix4x4_Inverse(nullptr); },
        [&] { Natives::Matrix4x4_Transpose(nullptr); },
        [&] { Natives::Matrix4x4_Invert(nullptr, &out); },
        [&] { Natives::Matrix4x4_Invert(&m, nullptr); },
        [&] { Natives::Matrix4x4_IsIdentity(nullptr); },
        [&] { Natives::Matrix4x4_TRS(&v, nullptr, &v); },
        [&] { Natives::Bounds_Contains(&box, nullptr); },
        [&] { Natives::Bounds_SqrDistance(nullptr, &v); },
        [&] { Natives::Bounds_IntersectRay(&ray, &box, nullptr); },
        [&] { Natives::Bounds_IntersectRay(nullptr, &box, &distance); },
        [&] { Natives::Bounds_GetClosestPoint(&box, nullptr); },
    };
    // The calls run in one test on shared variables, and the checks after the loop cover what all
    // of them may have written.
    for (const auto& call : calls)
    {
        zeptoc::Ref<zeptoc::Exception> raised = RaisedBy(call);
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(raised->m_Class, zeptoc::GetCoreClasses().nullReferenceException);
    }
    // Only the first column is examined. An inverse of the identity would have put a 1 at its top.
    EXPECT_TRUE(SameVector(out.GetColumn(0), Vector4(0.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(distance, 7.0f);
}
} // namespace ValueTypeInternalCallTesting
