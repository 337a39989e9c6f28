// Energy-based sleeping: after each step's solver, every moving body's mass-normalised kinetic energy
// decides whether its island may sleep.
#include "Platform/PhysicsKit/SceneInternal.h"

namespace PhysicsKit
{
void KitWorld::updateActivationState(btScalar dt)
{
    const float reset = m_Scene.desc.wakeCounterResetValue;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        ActorImpl* actor = ActorOfObject(body);
        // A body that left the float range stays out of the simulation: its box update stopped it.
        if (actor == nullptr || body->getActivationState() == DISABLE_SIMULATION)
            continue;
        if ((actor->rigidBodyFlags & RigidBodyFlag::eKINEMATIC) != 0)
        {
            body->forceActivationState(ACTIVE_TAG);
            actor->sleeping = false;
            continue;
        }
        if (body->getActivationState() == ISLAND_SLEEPING)
        {
            actor->sleeping = true;
            actor->wakeCounter = 0.0f;
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
            continue;
        }
        if (actor->sleeping)
        {
            // Woken by a touching body.
            actor->sleeping = false;
            actor->wakeCounter = reset;
            body->forceActivationState(ACTIVE_TAG);
            continue;
        }
        // Mass-normalised kinetic energy: linear part plus the rotation about the principal axes.
        const btVector3 v = body->getLinearVelocity();
        const btVector3 w = body->getWorldTransform().getBasis().transpose() * body->getAngularVelocity();
        const Vec3 inertia = actor->inertia;
        const float mass = actor->mass > 0.0f ? actor->mass : 1.0f;
        const float energy =
            0.5f * v.length2() +
            0.5f * (inertia.x * w.x() * w.x() + inertia.y * w.y() * w.y() + inertia.z * w.z() * w.z()) / mass;
        if (energy >= actor->sleepThreshold)
            actor->wakeCounter = reset;
        else
            actor->wakeCounter = actor->wakeCounter > dt ? actor->wakeCounter - dt : 0.0f;
        // The island sleeps on the next step when none of its bodies wants to stay awake.
        body->forceActivationState(actor->wakeCounter > 0.0f ? ACTIVE_TAG : WANTS_DEACTIVATION);
    }
}
} // namespace PhysicsKit
