// The scene's world: Bullet's dynamics world with the kit's box updates, its own bookkeeping of the
// bodies it holds, the collision and solver phases of a step, and material combining per contact.
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <cmath>

#include "Platform/PhysicsKit/SceneInternal.h"

namespace PhysicsKit
{
// Runs the collision half and the solving half of a step on Bullet's discrete world, and keeps the
// list of non-static bodies in order between steps. StepTask calls PhaseCollide, then the contact
// filter, then PhaseSolve, and they need that order and the same time step. The collision pass
// refreshes the bounding boxes, and ContactAdded gives a contact its friction and restitution.
// Adding and removing share m_nonStaticRigidBodies with the actors, which remember their slot in
// it as movingIndex, so both sides have to change together.
void KitWorld::UpdateAabb(btCollisionObject* object)
{
    btVector3 lo, hi;
    object->getCollisionShape()->getAabb(object->getWorldTransform(), lo, hi);
    if (getDispatchInfo().m_useContinuous && object->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
        !object->isStaticOrKinematicObject())
    {
        // The box covers the last step's motion too.
        btVector3 lo2, hi2;
        // In a step, predictUnconstraintMotion has already written the predicted pose into the
        // interpolation transform, so the joined box reaches from the current pose to the
        // predicted one.
        object->getCollisionShape()->getAabb(object->getInterpolationWorldTransform(), lo2, hi2);
        lo.setMin(lo2);
        hi.setMax(hi2);
    }
    // Padding lets the broadphase pair two shapes shortly before they touch. With a threshold of
    // 0.02, a side from -0.5 to 0.5 becomes -0.52 to 0.52.
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                              gContactBreakingThreshold);
    lo -= threshold;
    hi += threshold;
    // Tested after the padding, so the values checked are exactly those handed to the broadphase.
    // An infinite or NaN corner leaves the proxy with its last finite box.
    const bool finite = std::isfinite(lo.x()) && std::isfinite(lo.y()) && std::isfinite(lo.z()) &&
                        std::isfinite(hi.x()) && std::isfinite(hi.y()) && std::isfinite(hi.z());
    if (finite)
    {
        m_broadphasePairCache->setAabb(object->getBroadphaseHandle(), lo, hi, m_dispatcher1);
        return;
    }
    // Once the state is DISABLE_SIMULATION, later calls skip the report, which keeps it to one
    // line per body. Such a body is also no longer active, so updateAabbs passes it by unless all
    // boxes are forced.
    if (object->getActivationState() != DISABLE_SIMULATION)
    {
        object->setActivationState(DISABLE_SIMULATION);
        KIT_ERROR(eINVALID_OPERATION, "Scene::simulate: a body left the float range and stops simulating");
    }
}

void KitWorld::addRigidBody(btRigidBody* body, int group, int mask)
{
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    ActorImpl* actor = static_cast<ActorImpl*>(body->getUserPointer());
    const int last = m_nonStaticRigidBodies.size() - 1;
    // Bullet appends only non-static bodies to this list. Finding the body in the last slot after
    // the base call shows that it was listed; a static body keeps its old movingIndex.
    if (actor != nullptr && last >= 0 && m_nonStaticRigidBodies[last] == body)
        actor->movingIndex = last;
}

void KitWorld::removeRigidBody(btRigidBody* body)
{
    ActorImpl* actor = static_cast<ActorImpl*>(body->getUserPointer());
    const int index = actor != nullptr ? actor->movingIndex : -1;
    // The remembered slot counts only if it still holds this body. Otherwise Bullet's linear
    // search does the removal; its swap does not update the moved actor's index, and this same
    // check catches that later.
    if (index < 0 || index >= m_nonStaticRigidBodies.size() || m_nonStaticRigidBodies[index] != body)
    {
        m_nonStaticRigidBodies.remove(body);
        RemoveFromCollisionWorld(body);
        return;
    }
    // As Bullet's own removal: the last body takes the place.
    const int last = m_nonStaticRigidBodies.size() - 1;
    m_nonStaticRigidBodies.swap(index, last);
    m_nonStaticRigidBodies.pop_back();
    // Removing slot 1 of A, B, C, D leaves A, D, C, and D's index goes from 3 to 1. If the body
    // was last, nothing moved and the slot no longer exists.
    if (index < last)
    {
        if (ActorImpl* moved = static_cast<ActorImpl*>(m_nonStaticRigidBodies[index]->getUserPointer()))
            moved->movingIndex = index;
    }
    actor->movingIndex = -1;
    RemoveFromCollisionWorld(body);
}

// Rigid bodies are sent through removeRigidBody so that a removal by the general call keeps the
// slots right as well.
void KitWorld::removeCollisionObject(btCollisionObject* object)
{
    if (btRigidBody* body = btRigidBody::upcast(object))
        removeRigidBody(body);
    else
        RemoveFromCollisionWorld(object);
}

void KitWorld::RemoveFromCollisionWorld(btCollisionObject* object)
{
    // The handle is read before Bullet's removal destroys the proxy. The mark is cleared straight
    // after, so the cache does not keep a pointer to a dead proxy.
    m_Scene.pairCache->SetLeavingProxy(object->getBroadphaseHandle());
    btCollisionWorld::removeCollisionObject(object);
    m_Scene.pairCache->SetLeavingProxy(nullptr);
}

void KitWorld::updateAabbs()
{
    for (int i = 0; i < m_collisionObjects.size(); ++i)
    {
        btCollisionObject* object = m_collisionObjects[i];
        if (m_forceUpdateAllAabbs || object->isActive())
            UpdateAabb(object);
    }
}

namespace
{
// The kit shape of a contact's side: the wrapper of the shape itself, or of the mesh a triangle
// belongs to.
Shape* ShapeOfWrapper(const btCollisionObjectWrapper* wrapper)
{
    // A mesh contact arrives with a temporary wrapper for the triangle, whose shape carries no kit
    // pointer. Walking up the parents reaches the mesh that does.
    for (const btCollisionObjectWrapper* w = wrapper; w != nullptr; w = w->m_parent)
    {
        if (w->getCollisionShape() != nullptr && w->getCollisionShape()->getUserPointer() != nullptr)
            return static_cast<Shape*>(w->getCollisionShape()->getUserPointer());
    }
    return ResolveShape(wrapper->getCollisionObject(), -1);
}

float FrictionOf(const Material* a, const Material* b, bool moving)
{
    if (((a->getFlags() | b->getFlags()) & MaterialFlag::eDISABLE_FRICTION) != 0)
        return 0.0f;
    if (moving)
        return CombineMaterialValues(a->getDynamicFriction(), b->getDynamicFriction(),
                                     a->getFrictionCombineMode(), b->getFrictionCombineMode());
    return CombineMaterialValues(a->getStaticFriction(), b->getStaticFriction(), a->getFrictionCombineMode(),
                                 b->getFrictionCombineMode());
}
} // namespace

// Each contact takes its friction and restitution from the two shapes' materials; a contact that
// slides uses the dynamic frictions, one at rest the static ones.
bool ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                  const btCollisionObjectWrapper* wrap1, int, int)
{
    Shape* s0 = ShapeOfWrapper(wrap0);
    Shape* s1 = ShapeOfWrapper(wrap1);
    // Leaving early keeps the friction and restitution the point came in with.
    if (s0 == nullptr || s1 == nullptr)
        return false;
    const ShapeImpl& a = *ShapeAccess::Get(s0);
    const ShapeImpl& b = *ShapeAccess::Get(s1);
    if (a.materials.empty() || b.materials.empty())
        return false;
    // Velocity of side 0 relative to side 1 at the contact. A side that is no rigid body adds
    // nothing, as if it stood still.
    btVector3 velocity(0, 0, 0);
    if (const btRigidBody* body = btRigidBody::upcast(wrap0->getCollisionObject()))
        velocity +=
            body->getVelocityInLocalPoint(point.getPositionWorldOnA() - body->getCenterOfMassPosition());
    if (const btRigidBody* body = btRigidBody::upcast(wrap1->getCollisionObject()))
        velocity -=
            body->getVelocityInLocalPoint(point.getPositionWorldOnB() - body->getCenterOfMassPosition());
    const btVector3 tangential = velocity - point.m_normalWorldOnB * velocity.dot(point.m_normalWorldOnB);
    // The squared length is compared, so the limit is a sliding speed of 0.001.
    const bool moving = tangential.length2() > 1e-6f;
    point.m_combinedFriction = FrictionOf(a.materials[0], b.materials[0], moving);
    point.m_combinedRestitution = CombineMaterialValues(
        a.materials[0]->getRestitution(), b.materials[0]->getRestitution(),
        a.materials[0]->getRestitutionCombineMode(), b.materials[0]->getRestitutionCombineMode());
    return true;
}

void KitWorld::PhaseCollide(float dt)
{
    gChildPairScene = &m_Scene;
    // Kinematic bodies move to their targets over the step: their velocities say so to the solver.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        ActorImpl* actor = ActorOfObject(body);
        if (actor == nullptr || (actor->rigidBodyFlags & RigidBodyFlag::eKINEMATIC) == 0)
            continue;
        // A kinematic body without a target gets zero velocity, which also wipes what the last
        // step's target gave it.
        btVector3 linear(0, 0, 0), angular(0, 0, 0);
        if (actor->hasKinematicTarget)
        {
            // Bullet's transform sits at the centre of mass, the target at the actor's origin,
            // hence the product. A move of 1 in 0.02 s gives a velocity of 50.
            const btTransform target = ToBt(actor->kinematicTarget * actor->cmassLocalPose);
            btTransformUtil::calculateVelocity(body->getWorldTransform(), target, dt, linear, angular);
        }
        body->setLinearVelocity(linear);
        body->setAngularVelocity(angular);
    }
    // From here the calls keep the order of Bullet's own step, cut between collision and solving
    // so that the contact filter can run in the gap.
    applyGravity();
    predictUnconstraintMotion(dt);
    btDispatcherInfo& info = getDispatchInfo();
    info.m_timeStep = dt;
    info.m_stepCount = 0;
    info.m_debugDraw = nullptr;
    createPredictiveContacts(dt);
    performDiscreteCollisionDetection();
}

void KitWorld::PhaseSolve(float dt)
{
    calculateSimulationIslands();
    getSolverInfo().m_timeStep = dt;
    solveConstraints(getSolverInfo());
    integrateTransforms(dt);
    updateActions(dt);
    updateActivationState(dt);
    // Without this, the gravity added by the next PhaseCollide would pile up on this step's
    // forces.
    clearForces();
    // Kinematic bodies end the step on their targets.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        ActorImpl* actor = ActorOfObject(body);
        if (actor == nullptr || !actor->hasKinematicTarget)
            continue;
        // integrateTransforms leaves kinematic bodies where they are, so they are placed here.
        // Copying the target avoids the rounding of integrating a velocity, and clearing the flag
        // makes the target last one step.
        actor->pose = actor->kinematicTarget;
        actor->hasKinematicTarget = false;
        body->setWorldTransform(ToBt(actor->pose * actor->cmassLocalPose));
        body->setInterpolationWorldTransform(body->getWorldTransform());
    }
}
} // namespace PhysicsKit
