// Character controllers: capsules moved by sweeps through the scene's Bullet world. A move goes up by
// the step offset, across with up to four slides along what it hits, then down again, so that a step
// no higher than the offset is climbed and a wall stops the capsule. Each phase stops kControllerGap
// short of the surface it hits.
#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
{
struct ControllerManagerImpl
{
    Scene* scene = nullptr;
    KitVector<Controller*> controllers;
};

struct ControllerImpl
{
    ControllerManager* manager = nullptr;
    Vec3 position;
    float radius = 0.0f;
    float height = 0.0f;
    float stepOffset = 0.0f;
    float slopeLimit = 0.707f;
    UserControllerHitReport* report = nullptr;
    void* userData = nullptr;
    RigidDynamic* actor = nullptr;
    btCapsuleShape* sweepShape = nullptr;
};

struct ControllerAccess
{
    static ControllerImpl* Get(const Controller* controller) { return controller->m; }
    static ControllerManagerImpl* Get(const ControllerManager* manager) { return manager->m; }
    static Controller* NewController(ControllerImpl* impl)
    {
        Controller* controller = KitFactory::Make<Controller>();
        if (controller != nullptr)
            controller->m = impl;
        return controller;
    }
    static void SetManagerImpl(ControllerManager* manager, ControllerManagerImpl* impl) { manager->m = impl; }
};

bool CapsuleControllerDesc::isValid() const
{
    return position.isFinite() && upDirection == Vec3(0.0f, 1.0f, 0.0f) && std::isfinite(radius) &&
           radius > 0.0f && std::isfinite(height) && height >= 0.0f && std::isfinite(stepOffset) &&
           stepOffset >= 0.0f && std::isfinite(slopeLimit) && std::isfinite(contactOffset) &&
           contactOffset > 0.0f && material != nullptr;
}

ControllerManager* createControllerManager(Scene& scene)
{
    ControllerManager* manager = KitFactory::Make<ControllerManager>();
    ControllerManagerImpl* impl = KitNew<ControllerManagerImpl>();
    if (manager == nullptr || impl == nullptr)
    {
        KitDelete(impl);
        if (manager != nullptr)
            KitFactory::Free(manager);
        return nullptr;
    }
    impl->scene = &scene;
    ControllerAccess::SetManagerImpl(manager, impl);
    return manager;
}

namespace
{
// The kit's capsules lie along X: turned onto Y.
const Quat kAlongY(0.0f, 0.0f, 0.70710677f, 0.70710677f);

Controller* ControllerOfActor(const ControllerManagerImpl& manager, const RigidActor* actor)
{
    for (Controller* controller : manager.controllers)
        if (ControllerAccess::Get(controller)->actor == actor)
            return controller;
    return nullptr;
}

// What a controller's sweeps collide with: scene-query shapes that are not triggers, not its own,
// chosen by the filters; another controller only when the controller filter lets it.
class ControllerSweepFilter : public SweepFilter
{
public:
    ControllerSweepFilter(Controller& self, const ControllerFilters& filters)
        : m_Self(self), m_Filters(filters)
    {
    }
    bool accept(Shape& shape, RigidActor& actor) override
    {
        ControllerImpl& self = *ControllerAccess::Get(&m_Self);
        if (&actor == self.actor)
            return false;
        const ShapeFlags flags = shape.getFlags();
        if ((flags & ShapeFlag::eSCENE_QUERY_SHAPE) == 0 || (flags & ShapeFlag::eTRIGGER_SHAPE) != 0)
            return false;
        const bool dynamic = actor.getType() == ActorType::eRIGID_DYNAMIC;
        if ((m_Filters.mFilterFlags & (dynamic ? QueryFlag::eDYNAMIC : QueryFlag::eSTATIC)) == 0)
            return false;
        if (Controller* other = ControllerOfActor(*ControllerAccess::Get(self.manager), &actor))
        {
            if (m_Filters.mCCTFilterCallback != nullptr &&
                !m_Filters.mCCTFilterCallback->filter(m_Self, *other))
                return false;
            return true;
        }
        if ((m_Filters.mFilterFlags & QueryFlag::ePREFILTER) != 0 && m_Filters.mFilterCallback != nullptr)
        {
            HitFlags hitFlags = HitFlag::eDEFAULT;
            const FilterData data = m_Filters.mFilterData != nullptr ? *m_Filters.mFilterData : FilterData();
            if (m_Filters.mFilterCallback->preFilter(data, &shape, &actor, hitFlags) == QueryHitType::eNONE)
                return false;
        }
        return true;
    }

private:
    Controller& m_Self;
    const ControllerFilters& m_Filters;
};

void Report(Controller& controller, const SweepHit& hit, const Vec3& dir, float length)
{
    ControllerImpl& c = *ControllerAccess::Get(&controller);
    if (c.report == nullptr)
        return;
    RigidActor* actor = hit.shape->getActor();
    if (Controller* other = ControllerOfActor(*ControllerAccess::Get(c.manager), actor))
    {
        ControllersHit report;
        report.controller = &controller;
        report.worldPos = hit.point;
        report.worldNormal = hit.normal;
        report.dir = dir;
        report.length = length;
        report.other = other;
        c.report->onControllerHit(report);
        return;
    }
    ControllerShapeHit report;
    report.controller = &controller;
    report.worldPos = hit.point;
    report.worldNormal = hit.normal;
    report.dir = dir;
    report.length = length;
    report.shape = hit.shape;
    report.actor = actor;
    report.triangleIndex = hit.triangleIndex;
    c.report->onShapeHit(report);
}

// Sweeps from the controller's position along motion and moves it up to the hit (less the gap).
// Returns the hit's normal through normal, and whether something was hit.
bool SweepAndMove(Controller& controller, SceneImpl& scene, ControllerSweepFilter& filter, const Vec3& motion,
                  Vec3& normal)
{
    ControllerImpl& c = *ControllerAccess::Get(&controller);
    const float length = motion.magnitude();
    if (!(length > 0.0f))
        return false;
    const Vec3 dir = motion * (1.0f / length);
    const btQuaternion upright(0, 0, 0, 1);
    SweepHit hit;
    if (!SceneSweepConvex(scene, *c.sweepShape, btTransform(upright, ToBt(c.position)),
                          btTransform(upright, ToBt(c.position + motion)), filter, hit))
    {
        c.position += motion;
        return false;
    }
    const float travel = std::max(0.0f, hit.fraction * length - 1e-4f);
    c.position += dir * travel;
    normal = hit.normal;
    Report(controller, hit, dir, length);
    return true;
}
} // namespace

Controller* ControllerManager::createController(const CapsuleControllerDesc& desc)
{
    if (!desc.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "ControllerManager::createController: the description is not valid");
        return nullptr;
    }
    Physics* physics = getPhysics();
    if (physics == nullptr)
        return nullptr;
    ControllerImpl* impl = KitNew<ControllerImpl>();
    Controller* controller = impl != nullptr ? ControllerAccess::NewController(impl) : nullptr;
    RigidDynamic* actor =
        controller != nullptr ? physics->createRigidDynamic(Transform(desc.position)) : nullptr;
    btCapsuleShape* sweepShape =
        actor != nullptr ? new btCapsuleShape(desc.radius + kControllerGap, desc.height) : nullptr;
    if (sweepShape == nullptr)
    {
        if (actor != nullptr)
            actor->release();
        if (controller != nullptr)
            KitFactory::Free(controller);
        KitDelete(impl);
        return nullptr;
    }
    // Queries see the capsule; it takes no part in contacts.
    Shape* shape = actor->createShape(CapsuleGeometry(desc.radius, desc.height * 0.5f), *desc.material,
                                      ShapeFlag::eSCENE_QUERY_SHAPE);
    if (shape != nullptr)
        shape->setLocalPose(Transform(Vec3(), kAlongY));
    actor->setRigidBodyFlag(RigidBodyFlag::eKINEMATIC, true);
    actor->setActorFlag(ActorFlag::eDISABLE_GRAVITY, true);
    impl->manager = this;
    impl->position = desc.position;
    impl->radius = desc.radius;
    impl->height = desc.height;
    impl->stepOffset = desc.stepOffset;
    impl->slopeLimit = desc.slopeLimit;
    impl->report = desc.reportCallback;
    impl->userData = desc.userData;
    impl->actor = actor;
    // Swept a gap wider than it is: the capsule stops a gap short of what it hits, so it never starts
    // a sweep touching what it stands against.
    impl->sweepShape = sweepShape;
    m->scene->addActor(*actor);
    m->controllers.push_back(controller);
    return controller;
}

uint32_t ControllerManager::getNbControllers() const
{
    return (uint32_t)m->controllers.size();
}

Controller* ControllerManager::getController(uint32_t index) const
{
    return index < m->controllers.size() ? m->controllers[index] : nullptr;
}

void ControllerManager::purgeControllers()
{
    while (!m->controllers.empty())
        m->controllers.back()->release();
}

void ControllerManager::release()
{
    purgeControllers();
    KitDelete(m);
    KitFactory::Free(this);
}

uint32_t Controller::move(const Vec3& disp, float minDist, float, const ControllerFilters& filters)
{
    if (!disp.isFinite())
    {
        KIT_ERROR(eINVALID_PARAMETER, "Controller::move: the displacement is not finite");
        return 0;
    }
    ControllerImpl& c = *m;
    SceneImpl* scene = SceneAccess::Get(ControllerAccess::Get(c.manager)->scene);
    if (scene == nullptr)
        return 0;
    ControllerSweepFilter filter(*this, filters);
    const Vec3 up(0.0f, 1.0f, 0.0f);
    const Vec3 start = c.position;
    const bool movesSideways = Vec3(disp.x, 0.0f, disp.z).magnitude() > minDist;
    // One try of the three phases; false when it ended standing on something too steep.
    auto attempt = [&](float stepUp, uint32_t& flags)
    {
        flags = 0;
        Vec3 normal;
        Vec3 side(disp.x, 0.0f, disp.z);
        const float upward = std::max(0.0f, disp.y);
        const float startY = c.position.y;
        if (stepUp + upward > 0.0f && SweepAndMove(*this, *scene, filter, up * (stepUp + upward), normal))
            flags |= ControllerCollisionFlag::eCOLLISION_UP;
        const float climbed = c.position.y - startY;
        // Across: slide along what is hit, at most four times.
        for (int i = 0; i < 4 && side.magnitude() > minDist; ++i)
        {
            const Vec3 before = c.position;
            if (!SweepAndMove(*this, *scene, filter, side, normal))
                break;
            const Vec3 moved = c.position - before;
            Vec3 rest = side - Vec3(moved.x, 0.0f, moved.z);
            // Too steep to walk on (a wall, or the edge of a step too high): it blocks like an upright
            // wall, so the capsule's round end cannot ride up over it.
            Vec3 blocking = normal;
            if (normal.y < c.slopeLimit)
            {
                flags |= ControllerCollisionFlag::eCOLLISION_SIDES;
                const float across = std::sqrt(normal.x * normal.x + normal.z * normal.z);
                blocking = across > 1e-6f ? Vec3(normal.x / across, 0.0f, normal.z / across) : Vec3();
            }
            rest = rest - blocking * rest.dot(blocking);
            side = Vec3(rest.x, 0.0f, rest.z);
        }
        // Down: what the step took up (beyond the move's own rise), and the move's downward part.
        const float down = std::max(0.0f, climbed - upward) + std::max(0.0f, -disp.y);
        if (down > 0.0f && SweepAndMove(*this, *scene, filter, up * -down, normal))
        {
            if (normal.y >= c.slopeLimit)
                flags |= ControllerCollisionFlag::eCOLLISION_DOWN;
            else
            {
                flags |= ControllerCollisionFlag::eCOLLISION_SIDES;
                return c.position.y <= startY + 1e-4f;
            }
        }
        return true;
    };
    uint32_t flags = 0;
    // A step that leaves the capsule perched on an edge it cannot stand on was not a step: the move is
    // made again without it.
    if (!attempt(movesSideways ? c.stepOffset : 0.0f, flags) && movesSideways && c.stepOffset > 0.0f)
    {
        c.position = start;
        attempt(0.0f, flags);
    }
    c.actor->setGlobalPose(Transform(c.position), false);
    return flags;
}

bool Controller::setPosition(const Vec3& position)
{
    if (!position.isFinite())
    {
        KIT_ERROR(eINVALID_PARAMETER, "Controller::setPosition: the position is not finite");
        return false;
    }
    m->position = position;
    m->actor->setGlobalPose(Transform(position), false);
    return true;
}

Vec3 Controller::getPosition() const
{
    return m->position;
}

Vec3 Controller::getFootPosition() const
{
    return m->position - Vec3(0.0f, m->height * 0.5f + m->radius + kControllerGap, 0.0f);
}

RigidDynamic* Controller::getActor() const
{
    return m->actor;
}

void Controller::setStepOffset(float offset)
{
    if (std::isfinite(offset) && offset >= 0.0f)
        m->stepOffset = offset;
}

float Controller::getStepOffset() const
{
    return m->stepOffset;
}

float Controller::getRadius() const
{
    return m->radius;
}

float Controller::getHeight() const
{
    return m->height;
}

void* Controller::getUserData() const
{
    return m->userData;
}

void Controller::setUserData(void* userData)
{
    m->userData = userData;
}

void Controller::release()
{
    ControllerManagerImpl& manager = *ControllerAccess::Get(m->manager);
    auto at = std::find(manager.controllers.begin(), manager.controllers.end(), this);
    if (at != manager.controllers.end())
        manager.controllers.erase(at);
    if (m->actor != nullptr)
        m->actor->release();
    delete m->sweepShape;
    KitDelete(m);
    KitFactory::Free(this);
}
} // namespace PhysicsKit
