// The test player's physics scripts. They write one line per check ("script: [f<frame>] <object>
// <what>"); each check is worked out here and printed as yes or no, so the lines do not depend on
// how floats print. What the managed library does not offer (the camera's rays, enabling a
// collider, rigid bodies) is reached directly.
#include "Tests/Scripts/PhysicsScripts.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ManagedAPI/Physics/PhysicsObjects.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsCallbacks.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

namespace TestScripts
{
using VexelEngine::Ref;
using VexelEngine::Vector3;

namespace
{
// The attribute sits on a separate declaration because GCC does not accept it after the declarator
// of a definition. It numbers the parameters from one: the format is the second, its arguments
// start at the third, so mismatched arguments are reported at compile time.
void PhysicsLog(VexelEngine::Object* self, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PhysicsLog(VexelEngine::Object* self, const char* format, ...)
{
    // vsnprintf writes at most 511 characters and a terminating zero here, so a longer line is cut
    // off rather than overrunning the buffer.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    TimeManager* time = GetTimeManagerPtr();
    // The name is copied into a std::string so that the text outlives the conversion's result,
    // which may be gone at the end of this statement.
    const std::string name = zeptoc::StringToUtf8(self->get_name().Get()).c_str();
    // Frame -1 marks a line written while there is no time manager.
    printf("script: [f%d] %s %s\n", time != nullptr ? time->GetFrameCount() : -1, name.c_str(), text);
    // Flushed line by line, so what was logged is already out if the player ends abruptly.
    fflush(stdout);
}

const char* YesNo(bool value)
{
    return value ? "yes" : "no";
}

bool Near(Vector3 a, Vector3 b)
{
    // The tolerance applies to each axis on its own, not to the distance. A NaN on either side
    // fails the comparison, so it is never near anything; CollisionProbe::Report relies on that.
    return std::fabs(a.x - b.x) <= 1e-4f && std::fabs(a.y - b.y) <= 1e-4f && std::fabs(a.z - b.z) <= 1e-4f;
}

template <class T> T* NativeOf(VexelEngine::Object* wrapper)
{
    // The casts check nothing: the wrapper must not be null and its native object must really be a
    // T, or the result points at the wrong type.
    return static_cast<T*>(static_cast<::Object*>(wrapper->m_CachedPtr));
}
} // namespace

// On its own object; m_Box names the playfield's BoxCollider (a static box 20 x 12 x 1 at z = 10,
// so its near face is at z = 9.5).
struct RayProbe : VexelEngine::CodeBehaviour
{
    // Nothing in this script assigns it. It is registered as a field under this name and has to be
    // filled in before the first Update, which uses it at once.
    Ref<VexelEngine::Collider> m_Box;
    // Counts this script's own Update calls, which need not equal the frame number in the log. The
    // steps below run on exact values (1, 2 and 40), so each runs once.
    int32_t m_Updates;
    // The dropped body, by instance ID: it may be gone by the time it is lifted.
    int32_t m_BodyID;

    // A hit at the expected point and distance, face -1, on the box; the normal faces the ray.
    bool HitsAt(VexelEngine::Ray ray, float maxDistance, Vector3 point, float distance)
    {
        VexelEngine::RaycastHit hit{};
        const bool result = m_Box->Raycast(ray, &hit, maxDistance);
        // All conditions must hold together. The fixed normal (0, 0, -1) limits this helper to
        // rays that strike the box's near face.
        return result && Near(hit.GetPoint(), point) && std::fabs(hit.m_Distance - distance) <= 1e-4f &&
               hit.m_FaceID == -1 && Near(hit.m_Normal, Vector3(0, 0, -1)) &&
               VexelEngine::Object::Equal(hit.m_Collider.Get(), m_Box.Get());
    }

    // False, and a hit record that held the box's collider before holds null after.
    bool Misses(VexelEngine::Ray ray, float maxDistance)
    {
        VexelEngine::RaycastHit hit{};
        // The record is filled beforehand because an empty one would hold null whether or not a
        // miss clears it.
        hit.m_Collider = m_Box;
        const bool result = m_Box->Raycast(ray, &hit, maxDistance);
        return !result && hit.m_Collider.Get() == nullptr;
    }

    void CheckRays()
    {
        // From z = 0 straight along +z, the near face at z = 9.5 is 9.5 away. x = 1 and y = 2 lie
        // well within the box's half sizes of 10 and 6.
        const VexelEngine::Ray ahead(Vector3(1, 2, 0), Vector3(0, 0, 1));
        PhysicsLog(this, "finite distance hits at (1, 2, 9.5), distance 9.5: %s",
                   YesNo(HitsAt(ahead, 100.0f, Vector3(1, 2, 9.5f), 9.5f)));
        PhysicsLog(this, "infinite distance hits at (1, 2, 9.5), distance 9.5: %s",
                   YesNo(HitsAt(ahead, INFINITY, Vector3(1, 2, 9.5f), 9.5f)));
        // The direction is deliberately not of unit length: origin plus direction is exactly the
        // expected point. The distance must still come out in world units, sqrt(9 + 2.25 + 90.25),
        // about 10.07, and not as 1, the multiple of the direction.
        const VexelEngine::Ray slanted(Vector3(0, 0, 0), Vector3(3, -1.5f, 9.5f));
        const float length = std::sqrt(3.0f * 3.0f + 1.5f * 1.5f + 9.5f * 9.5f);
        PhysicsLog(this, "a slanted ray hits at (3, -1.5, 9.5): %s",
                   YesNo(HitsAt(slanted, INFINITY, Vector3(3, -1.5f, 9.5f), length)));
        // 9.0 ends half a unit before the near face at 9.5.
        PhysicsLog(this, "a distance short of the box misses: %s", YesNo(Misses(ahead, 9.0f)));
        // z = 10 is the middle of the box, which spans 9.5 to 10.5, so the ray could only leave
        // through the far face; that must not count as a hit.
        PhysicsLog(this, "a ray from inside misses: %s",
                   YesNo(Misses(VexelEngine::Ray(Vector3(0, 0, 10), Vector3(0, 0, 1)), INFINITY)));
        // x = 30 is beyond the box's edge at x = 10, and the ray runs parallel to that side.
        PhysicsLog(this, "a ray past the box misses: %s",
                   YesNo(Misses(VexelEngine::Ray(Vector3(30, 0, 0), Vector3(0, 0, 1)), INFINITY)));
        PhysicsLog(this, "a ray away from the box misses: %s",
                   YesNo(Misses(VexelEngine::Ray(Vector3(1, 2, 0), Vector3(0, 0, -1)), INFINITY)));
        // One line covers both values: it says yes only if each of the two casts misses.
        PhysicsLog(this, "NaN and negative distances miss: %s",
                   YesNo(Misses(ahead, NAN) && Misses(ahead, -1.0f)));

        // The game's pointer road: a ray from the camera through the pixel of a point on the box.
        ::GameObject* cameraObject =
            NativeOf<::GameObject>(VexelEngine::GameObject::Find(Text("Main Camera")).Get());
        ::Camera* camera = cameraObject != nullptr ? cameraObject->QueryComponent<::Camera>() : nullptr;
        if (camera != nullptr)
        {
            const Vector3f target(2.0f, -1.0f, 9.5f);
            // A round trip: the world point is projected to the screen and the pixel turned back
            // into a ray, which has to meet the box at the same point. It exercises both camera
            // conversions together with the raycast.
            const Vector3f pixel = camera->WorldToScreenPoint(target);
            // Only the pixel's x and y are passed on. The depth is replaced by zero, so the ray
            // cannot simply be handed the answer.
            const ::Ray native = camera->ScreenPointToRay(Vector3f(pixel.x, pixel.y, 0.0f));
            VexelEngine::Ray ray;
            // The native and the managed ray are separate types, so origin and direction are
            // carried over component by component.
            ray.m_Origin = Vector3(native.m_Origin.x, native.m_Origin.y, native.m_Origin.z);
            ray.m_Direction = Vector3(native.m_Direction.x, native.m_Direction.y, native.m_Direction.z);
            VexelEngine::RaycastHit hit{};
            const bool result = m_Box->Raycast(ray, &hit, INFINITY);
            PhysicsLog(this, "the camera's ray through the pixel of (2, -1, 9.5) hits there: %s",
                       YesNo(result && Near(hit.GetPoint(), Vector3(2, -1, 9.5f))));
        }
        else
            PhysicsLog(this, "finds no camera");

        ::Collider* collider = NativeOf<::Collider>(m_Box.Get());
        // The native collider is switched while m_Box stays the same wrapper, so the next cast
        // shows that the managed call follows the native state.
        collider->SetEnabled(false);
        PhysicsLog(this, "the disabled collider is missed: %s", YesNo(Misses(ahead, INFINITY)));
        // Needed beyond this check: the box dropped in the second Update has to land on this same
        // collider.
        collider->SetEnabled(true);
        PhysicsLog(this, "enabled again it is hit: %s",
                   YesNo(HitsAt(ahead, INFINITY, Vector3(1, 2, 9.5f), 9.5f)));
    }

    static Ref<zeptoc::String> Text(const char* text) { return zeptoc::NewStringFromUtf8(text); }

    void Update()
    {
        ++m_Updates;
        if (m_Updates == 1)
            CheckRays();
        if (m_Updates == 2)
        {
            // A 1 m box 0.1 m above the playfield's top (y = 6), under gravity.
            ::GameObject* faller = CreateGameObjectWithComponents("Faller", "Transform", nullptr);
            // Half the box's height is 0.5, so a centre at 6.6 puts its underside at 6.1, just
            // above the top at 6.
            faller->GetTransform()->SetWorldPosition(Vector3f(0.0f, 6.6f, 10.0f));
            // The body first: the collider then puts its shape on the body's actor.
            ::Component* body =
                AddComponentUnchecked(faller, ::Rigidbody::kClassID, nullptr, nullptr, nullptr);
            // The ID is kept instead of the pointer, and looked up again at the lift; 0 is stored
            // if the body could not be added.
            m_BodyID = body != nullptr ? body->GetInstanceID() : 0;
            AddComponentUnchecked(faller, ::BoxCollider::kClassID, nullptr, nullptr, nullptr);
            PhysicsLog(this, "drops a box onto the playfield: %s", YesNo(body != nullptr));
        }
        // 38 updates after the drop, which leaves time for the short fall and for the box to
        // settle. If the body is gone by then, neither of the two lines below is written.
        if (m_Updates == 40)
        {
            if (::Rigidbody* body = dynamic_pptr_cast<::Rigidbody>(::Object::IDToPointer(m_BodyID)))
            {
                const float y = body->GetGameObject()->GetTransform()->GetWorldPosition().y;
                // Top at 6 plus half a height of 0.5 gives 6.5; the margin of 1e-3 allows for the
                // small overlap or gap a resting contact can have.
                PhysicsLog(this, "the box rests with its centre 0.5 above the top: %s",
                           YesNo(std::fabs(y - 6.5f) <= 1e-3f));
                PhysicsLog(this, "lifts the box");
                // At y = 9 the underside is at 8.5, clear of the top at 6, so the contact pair is
                // lost. The log line comes first so that it precedes whatever the lost contact
                // sets off. Gravity is still on, so the box falls again afterwards.
                body->SetPosition(Vector3f(0.0f, 9.0f, 10.0f));
            }
        }
    }
};

// On the playfield: what the collision messages bring.
struct CollisionProbe : VexelEngine::CodeBehaviour
{
    // Shared by both messages; the message text also selects which checks are made.
    void Report(const char* message, VexelEngine::Collision* collision)
    {
        if (collision == nullptr)
        {
            PhysicsLog(this, "%s without a Collision", message);
            return;
        }
        // The playfield's own collider is identified by its native instance ID, the form in which
        // the contact points name their colliders.
        const int32_t self = NativeOf<::Object>(GetComponent<VexelEngine::Collider>().Get())->GetInstanceID();
        Ref<VexelEngine::Collider> other = collision->get_collider();
        auto contacts = collision->get_contacts();
        // Both results start out false when there are no contacts. Otherwise the loop would test
        // nothing and an empty array would be reported as correct.
        bool normalsDown = contacts && contacts->GetLength() > 0;
        bool sides = normalsDown;
        // -1 stands for a missing other collider; the log line below then prints "null" for its
        // name.
        const int32_t otherID = other ? NativeOf<::Object>(other.Get())->GetInstanceID() : -1;
        for (uint32_t i = 0; contacts && i < contacts->GetLength(); ++i)
        {
            const VexelEngine::ContactPoint& contact = contacts->Data()[i];
            // Every contact must pass. The playfield is 12 high and its top is at y = 6, so the
            // points belong there, within 0.05 because contact points may lie a little inside or
            // outside the surface. The normal's y must be -1.
            normalsDown = normalsDown && std::fabs(contact.get_normal().y + 1.0f) <= 1e-4f &&
                          std::fabs(contact.get_point().y - 6.0f) <= 0.05f;
            sides = sides && contact.m_ThisColliderInstanceID == self &&
                    contact.m_OtherColliderInstanceID == otherID;
        }
        PhysicsLog(this, "%s from %s, its body is given: %s", message,
                   other ? zeptoc::StringToUtf8(other->get_name().Get()).c_str() : "null",
                   YesNo(collision->get_rigidbody().Get() != nullptr));
        // The text is compared, not the pointer. Every message other than the enter message ends
        // in this branch and skips the contact and velocity checks.
        if (std::strcmp(message, "OnCollisionEnter") != 0)
        {
            // A lost pair has no contact points left: an empty array, never null.
            PhysicsLog(this, "its contacts are an array of %d",
                       contacts ? (int32_t)contacts->GetLength() : -1);
            return;
        }
        PhysicsLog(this, "contacts on the top face with normals down: %s, this and other collider right: %s",
                   YesNo(normalsDown), YesNo(sides));
        // The static side sees the other's velocity minus its own (zero): the body's.
        ::Rigidbody* body = other ? NativeOf<::Collider>(other.Get())->GetRigidbody() : nullptr;
        const Vector3 velocity = collision->get_relativeVelocity();
        // Without a body the expected velocity is NaN, which Near never accepts, so the check
        // prints no instead of comparing with an invented zero.
        const Vector3f expected = body != nullptr ? body->GetVelocity() : Vector3f(NAN, NAN, NAN);
        PhysicsLog(this, "relative velocity is the body's: %s",
                   YesNo(Near(velocity, Vector3(expected.x, expected.y, expected.z))));
    }
    void OnCollisionEnter(Ref<VexelEngine::Collision> collision)
    {
        Report("OnCollisionEnter", collision.Get());
    }
    void OnCollisionExit(Ref<VexelEngine::Collision> collision)
    {
        Report("OnCollisionExit", collision.Get());
    }
};

// On its own object: a 5 x 5 sheet on a skinned renderer with a cloth, its first row held and
// gravity off, and a sphere collider on the cloth's list that comes down into the sheet at frame 10.
// The player's frame skins the sheet for the cloth, steps the cloth scene and reads it back.
struct ClothProbe : VexelEngine::CodeBehaviour
{
    int32_t m_Updates;
    // Sheet and ball are kept as instance IDs and looked up on each Update, so an object destroyed
    // in between is found missing rather than reached through a stale pointer.
    int32_t m_SheetID;
    int32_t m_BallID;
    static constexpr int kSide = 5;
    static constexpr float kSpacing = 0.25f;
    static constexpr float kRadius = 0.2f;

    // Numbers the vertices row by row along x: i = 7 is column 2 of row 1, at (0.5, 0, 0.25). The
    // mesh, the cloth coefficients and the later checks all use this order, so they have to change
    // together.
    static Vector3f Rest(int i)
    {
        return Vector3f((float)(i % kSide) * kSpacing, 0.0f, (float)(i / kSide) * kSpacing);
    }

    void MakeSheet()
    {
        std::vector<Vector3f> rest;
        for (int i = 0; i < kSide * kSide; ++i)
            rest.push_back(Rest(i));
        std::vector<int32_t> triangles;
        for (int row = 0; row + 1 < kSide; ++row)
            for (int column = 0; column + 1 < kSide; ++column)
            {
                // The corners of one grid cell, split into two triangles. The first cell has a =
                // 0, b = 1, c = 5, d = 6 and gives (0, 5, 1) and (1, 5, 6); the 16 cells make 32
                // triangles.
                const int32_t a = row * kSide + column, b = a + 1, c = a + kSide, d = c + 1;
                triangles.insert(triangles.end(), {a, c, b, b, c, d});
            }
        ::Mesh* mesh =
            static_cast<::Mesh*>(ProduceObject(ClassID::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->SetName("Sheet");
        mesh->SetVertices(rest.data(), (uint32_t)rest.size());
        mesh->SetTriangles(triangles.data(), (uint32_t)triangles.size(), 0, kPrimitiveTriangles);
        ::GameObject* sheet =
            CreateGameObjectWithComponents("Sheet", "Transform", "SkinnedMeshRenderer", "Cloth", nullptr);
        // The renderer gets its mesh before the cloth is created, because the cloth is made over
        // that renderer's vertices.
        sheet->QueryComponentExact<::SkinnedMeshRenderer>()->SetMesh(mesh);
        ::Cloth* cloth = sheet->QueryComponentExact<::Cloth>();
        m_SheetID = sheet->GetInstanceID();
        // Without gravity the free particles have no reason to leave their places, which the check
        // at the fifth Update depends on.
        cloth->SetUseGravity(false);
        // Create runs twice. After the first call the coefficient array can be filled in; the
        // second builds the cloth again with those values in force.
        cloth->Create();
        dynamic_array<ClothConstrainCoefficients>& coefficients = cloth->GetCoefficients();
        // Indices 0 to 4 are the first row and get 0, which pins them; the others get 1 and may
        // move. The loop takes the array's own size, so it stays in bounds whatever that is.
        for (size_t i = 0; i < coefficients.size(); ++i)
            coefficients[i] = ClothConstrainCoefficients{i < (size_t)kSide ? 0.0f : 1.0f, 0.0f};
        cloth->Create();

        ::GameObject* ball = CreateGameObjectWithComponents("Ball", "Transform", "SphereCollider", nullptr);
        // Two units above the sheet with a radius of 0.2, so the sphere touches nothing until it
        // is moved.
        ball->GetTransform()->SetWorldPosition(Vector3f(0.5f, 2.0f, 0.6f));
        ::SphereCollider* sphere = ball->QueryComponentExact<::SphereCollider>();
        sphere->SetRadius(kRadius);
        m_BallID = ball->GetInstanceID();
        dynamic_array<ClothSphereColliderPair> pairs(kMemTempAlloc);
        // The second half of the pair stays empty, so the entry describes a single sphere; the
        // check below expects exactly one collision sphere.
        pairs.push_back(ClothSphereColliderPair{PPtr<::SphereCollider>(sphere), PPtr<::SphereCollider>()});
        cloth->SetSphereColliders(pairs);
        PhysicsLog(
            this, "makes a cloth over a skinned sheet with a sphere on its list: %s",
            YesNo(cloth->GetKitCloth() != nullptr && cloth->GetKitCloth()->getNbCollisionSpheres() == 1));
    }

    ::SkinnedMeshRenderer* Renderer()
    {
        ::GameObject* sheet = dynamic_pptr_cast<::GameObject>(::Object::IDToPointer(m_SheetID));
        return sheet != nullptr ? sheet->QueryComponentExact<::SkinnedMeshRenderer>() : nullptr;
    }

    void Update()
    {
        ++m_Updates;
        if (m_Updates == 1)
            MakeSheet();
        ::SkinnedMeshRenderer* renderer = Renderer();
        ::GameObject* ball = dynamic_pptr_cast<::GameObject>(::Object::IDToPointer(m_BallID));
        // If either object is gone, the script writes nothing more for this Update.
        if (renderer == nullptr || ball == nullptr)
            return;
        const dynamic_array<::SkinnedMeshRenderer::ClothVertex>& cloth = renderer->GetClothVertices();
        std::vector<Vector3f> vertices;
        for (const ::SkinnedMeshRenderer::ClothVertex& vertex : cloth)
            vertices.push_back(vertex.position);
        if (m_Updates == 5)
        {
            // A wrong vertex count fails the check at once and keeps the loop from running, so a
            // partial or empty read-back cannot pass.
            bool still = vertices.size() == (size_t)(kSide * kSide);
            for (size_t i = 0; still && i < vertices.size(); ++i)
                still = Magnitude(vertices[i] - Rest((int)i)) <= 1e-4f;
            PhysicsLog(this, "the frame skins the sheet for its cloth and reads it back in place: %s",
                       YesNo(still));
        }
        if (m_Updates == 10)
        {
            // The sphere's centre now lies in the sheet's plane. The particles resting at (0.5, 0,
            // 0.5) and (0.5, 0, 0.75) are 0.1 and 0.15 away, inside the radius of 0.2, so they
            // have to be pushed out.
            ball->GetTransform()->SetWorldPosition(Vector3f(0.5f, 0.0f, 0.6f));
            PhysicsLog(this, "moves the sphere into the sheet");
        }
        if (m_Updates == 40)
        {
            const Vector3f centre(0.5f, 0.0f, 0.6f);
            bool outside = vertices.size() == (size_t)(kSide * kSide);
            bool held = outside;
            for (size_t i = 0; outside && i < vertices.size(); ++i)
            {
                // The held row comes first in the vertex order, so all five of its particles are
                // tested before a free particle inside the sphere can end the loop early. Held
                // particles are not tested against the sphere.
                if (i < (size_t)kSide)
                    held = held && Magnitude(vertices[i] - Rest((int)i)) <= 1e-4f;
                else
                    outside = Magnitude(vertices[i] - centre) >= kRadius - 1e-3f;
            }
            PhysicsLog(this, "every free particle is outside the sphere: %s, the held row stays: %s",
                       YesNo(outside), YesNo(held));
        }
    }
};

// On its own object: two 1 m boxes on rigid bodies without gravity, one with inertia (1, 1, 1) and one
// with (2, 2, 2), get the same torque impulse about z; the second turns half as fast.
struct TorqueProbe : VexelEngine::CodeBehaviour
{
    int32_t m_Updates;
    int32_t m_LightID;
    int32_t m_HeavyID;

    static ::Rigidbody* Body(int32_t id) { return dynamic_pptr_cast<::Rigidbody>(::Object::IDToPointer(id)); }

    // Returns the new body's instance ID, or 0 if no body could be added. The inertia is set last,
    // once the collider has been added, so that it is the value in force when the torque arrives.
    // It is equal on all axes, so the turn does not depend on the body's orientation.
    int32_t MakeBody(const char* name, float x, float inertia)
    {
        ::GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        go->GetTransform()->SetWorldPosition(Vector3f(x, 0.0f, 0.0f));
        ::Component* component = AddComponentUnchecked(go, ::Rigidbody::kClassID, nullptr, nullptr, nullptr);
        AddComponentUnchecked(go, ::BoxCollider::kClassID, nullptr, nullptr, nullptr);
        ::Rigidbody* body = dynamic_pptr_cast<::Rigidbody>(component);
        if (body == nullptr)
            return 0;
        body->SetUseGravity(false);
        body->SetInertiaTensor(Vector3f(inertia, inertia, inertia));
        return body->GetInstanceID();
    }

    void Update()
    {
        ++m_Updates;
        if (m_Updates == 1)
        {
            // The boxes are centred at x = -3 and x = 3, which leaves 5 units between them, so
            // they cannot touch and disturb each other's spin.
            m_LightID = MakeBody("Light", -3.0f, 1.0f);
            m_HeavyID = MakeBody("Heavy", 3.0f, 2.0f);
            ::Rigidbody* light = Body(m_LightID);
            ::Rigidbody* heavy = Body(m_HeavyID);
            const bool made = light != nullptr && heavy != nullptr && light->GetActor() != nullptr &&
                              heavy->GetActor() != nullptr;
            if (made)
            {
                // An impulse changes the angular velocity by impulse divided by inertia: 0.5 / 1 =
                // 0.5 for the light body and 0.5 / 2 = 0.25 for the heavy one.
                light->GetActor()->addTorque(PhysicsKit::Vec3(0, 0, 0.5f), PhysicsKit::ForceMode::eIMPULSE);
                heavy->GetActor()->addTorque(PhysicsKit::Vec3(0, 0, 0.5f), PhysicsKit::ForceMode::eIMPULSE);
            }
            PhysicsLog(this, "gives two bodies of inertia 1 and 2 the same torque: %s", YesNo(made));
        }
        if (m_Updates == 20)
        {
            ::Rigidbody* light = Body(m_LightID);
            ::Rigidbody* heavy = Body(m_HeavyID);
            if (light == nullptr || heavy == nullptr)
                return;
            const float fast = light->GetAngularVelocity().z;
            const float slow = heavy->GetAngularVelocity().z;
            // Comparing the ratio rather than the speeds leaves room for damping that slows both
            // alike. The test for fast > 0.1 comes first: it rules out two bodies that never
            // turned and guards the division.
            PhysicsLog(this, "the body of inertia 2 turns half as fast: %s",
                       YesNo(fast > 0.1f && std::fabs(slow / fast - 0.5f) <= 1e-3f));
        }
    }
};

// On its own object: a character controller (radius 0.3, cylinder 1, step offset 0.4) walks +x over
// a floor made of box colliders at z = 20, up a 0.3 step and into a wall; the engine's hit report
// records its hits because this object receives OnControllerColliderHit.
struct WalkerProbe : VexelEngine::CodeBehaviour
{
    int32_t m_Updates;
    int32_t m_WallID;
    // The controller manager holds the controller, so this address may go stale. Code that uses it
    // goes through Walker() first.
    PhysicsKit::Controller* m_Walker;

    static ::BoxCollider* Box(const char* name, Vector3f centre, Vector3f size)
    {
        ::GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        go->GetTransform()->SetWorldPosition(centre);
        ::Component* box = AddComponentUnchecked(go, ::BoxCollider::kClassID, nullptr, nullptr, nullptr);
        ::BoxCollider* collider = dynamic_pptr_cast<::BoxCollider>(box);
        if (collider != nullptr)
            collider->SetSize(size);
        return collider;
    }

    // Still one of the manager's: a rebuilt scene would have released it.
    PhysicsKit::Controller* Walker() const
    {
        // Only addresses are compared and m_Walker is not dereferenced, so a stale pointer does no
        // harm here. Null comes back if there is no manager or the controller is not in its list.
        PhysicsKit::ControllerManager* manager = GetControllerManager();
        for (uint32_t i = 0; manager != nullptr && i < manager->getNbControllers(); ++i)
            if (manager->getController(i) == m_Walker)
                return m_Walker;
        return nullptr;
    }

    void Start()
    {
        // Centres and full sizes give the course: the floor's top is at y = 0, the step covers x =
        // 2 to 6 with its top at 0.3, and the wall's near side is at x = 6. At z = 20 it all stays
        // away from the playfield at z = 10.
        Box("Floor", Vector3f(0, -0.5f, 20), Vector3f(40, 1, 10));
        Box("Step", Vector3f(4, 0.15f, 20), Vector3f(4, 0.3f, 10));
        ::BoxCollider* wall = Box("Wall", Vector3f(7, 1.5f, 20), Vector3f(2, 3, 10));
        m_WallID = wall != nullptr ? wall->GetInstanceID() : 0;
        PhysicsKit::ControllerManager* manager = GetControllerManager();
        PhysicsKit::CapsuleControllerDesc desc;
        // The position is the capsule's centre: half the cylinder (0.5) plus the radius (0.3) puts
        // it 0.8 above the floor, and the controller's gap is added on top.
        desc.position = PhysicsKit::Vec3(0, 0.8f + PhysicsKit::kControllerGap, 20);
        desc.radius = 0.3f;
        desc.height = 1.0f;
        // Must stay above the step's height of 0.3, or the walker would be stopped there and never
        // reach the wall.
        desc.stepOffset = 0.4f;
        desc.material = GetDefaultKitMaterial();
        desc.reportCallback = &GetControllerHitReport();
        // The cached pointer is taken as an Object and then turned into a Component, so userData
        // holds a Component's address.
        desc.userData = static_cast<::Component*>(static_cast<::Object*>(m_CachedPtr));
        m_Walker = manager != nullptr ? manager->createController(desc) : nullptr;
        // Drops hits recorded before this walk, so they cannot answer for the wall check at the
        // end.
        GetControllerHitReport().Clear();
        PhysicsLog(this, "makes a character controller on the floor: %s", YesNo(m_Walker != nullptr));
    }

    void Update()
    {
        ++m_Updates;
        PhysicsKit::Controller* walker = Walker();
        // The walk ends after 90 moves, or as soon as the manager no longer lists the controller.
        if (walker == nullptr || m_Updates > 90)
            return;
        PhysicsKit::ControllerFilters filters;
        filters.mCCTFilterCallback = &GetControllerFilterCallback();
        // Each move asks for 0.1 along x. The small downward part keeps the walker pressed to the
        // ground; without it the move would have no reason to report a collision below.
        const uint32_t flags = walker->move(PhysicsKit::Vec3(0.1f, -0.05f, 0), 0.001f, 1.0f / 60.0f, filters);
        const PhysicsKit::Vec3 at = walker->getPosition();
        // Thirty moves of 0.1 would reach x = 3, so x > 2.5 allows for some loss at the step,
        // which starts at x = 2. The expected height is the starting 0.8 plus the step's 0.3.
        if (m_Updates == 30)
            PhysicsLog(this, "has climbed the 0.3 step and stands on it: %s",
                       YesNo(at.x > 2.5f && std::fabs(at.y - (1.1f + PhysicsKit::kControllerGap)) <= 2e-3f &&
                             (flags & PhysicsKit::ControllerCollisionFlag::eCOLLISION_DOWN) != 0));
        if (m_Updates == 90)
        {
            // The wall's side at x = 6 less the radius of 0.3 and the gap leaves the centre just
            // short of 5.7. Ninety moves would cover 9 without the wall, so by now the walker has
            // been pushing against it for a while.
            PhysicsLog(this, "stops at the wall, touching its side: %s",
                       YesNo(std::fabs(at.x - (6.0f - 0.3f - PhysicsKit::kControllerGap)) <= 2e-3f &&
                             (flags & PhysicsKit::ControllerCollisionFlag::eCOLLISION_SIDES) != 0));
            bool wallHit = false;
            // One matching record is enough. Its normal must point along -x, back at the walker,
            // so a hit on another face of the wall does not count.
            for (const ControllerHitRecord& hit : GetControllerHitReport().GetHits())
                wallHit = wallHit || (hit.collider != nullptr && hit.collider->GetInstanceID() == m_WallID &&
                                      std::fabs(hit.normal.x + 1.0f) <= 1e-3f);
            PhysicsLog(this, "its recorded hits name the wall's collider: %s", YesNo(wallHit));
        }
    }

    // The empty body does no work, but the method and its registration have to stay: without a
    // receiver on this object no hits would be recorded and the wall check would fail.
    void OnControllerColliderHit(Ref<VexelEngine::Object>) {}
};

// The probes create components of several of these types by class ID or by name, so this has to
// run before the first of them starts.
void RegisterPhysicsTestClasses()
{
    RegisterClassCallbacks(::Rigidbody::kClassID, &::Rigidbody::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(::SphereCollider::kClassID, &::SphereCollider::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(::CapsuleCollider::kClassID, &::CapsuleCollider::RegisterClass, nullptr, nullptr,
                           nullptr);
    RegisterClassCallbacks(::SkinnedMeshRenderer::kClassID, &::SkinnedMeshRenderer::RegisterClass, nullptr,
                           nullptr, nullptr);
    RegisterClassCallbacks(::Cloth::kClassID, &::Cloth::RegisterClass, nullptr, nullptr, nullptr);
}

// Makes the probes known to the managed side under the namespace "Tests". Messages are bound by
// the names given here, so a new message method needs its own entry.
void RegisterPhysicsTestScriptClasses(zeptoc::Image* image)
{
    const char* ns = "Tests";
    // m_Box is the one field registered among the probes; the counters and IDs are the scripts'
    // private state.
    zeptoc::ClassBuilder<RayProbe, VexelEngine::CodeBehaviour>(image, ns, "RayProbe")
        .Field("m_Box", &RayProbe::m_Box)
        .Method<&RayProbe::Update>("Update");
    zeptoc::ClassBuilder<CollisionProbe, VexelEngine::CodeBehaviour>(image, ns, "CollisionProbe")
        .Method<&CollisionProbe::OnCollisionEnter>("OnCollisionEnter")
        .Method<&CollisionProbe::OnCollisionExit>("OnCollisionExit");
    zeptoc::ClassBuilder<WalkerProbe, VexelEngine::CodeBehaviour>(image, ns, "WalkerProbe")
        .Method<&WalkerProbe::Start>("Start")
        .Method<&WalkerProbe::Update>("Update")
        .Method<&WalkerProbe::OnControllerColliderHit>("OnControllerColliderHit");
    zeptoc::ClassBuilder<TorqueProbe, VexelEngine::CodeBehaviour>(image, ns, "TorqueProbe")
        .Method<&TorqueProbe::Update>("Update");
    zeptoc::ClassBuilder<ClothProbe, VexelEngine::CodeBehaviour>(image, ns, "ClothProbe")
        .Method<&ClothProbe::Update>("Update");
}
} // namespace TestScripts
