// Adding actors to a scene and taking them out: each costs the actor's own pairs, and a removed
// actor's touching pairs report their loss on the next step.
#include <algorithm>

#include "Platform/PhysicsKit/SceneInternal.h"

namespace PhysicsKit
{
// Puts the actor's Bullet object into the world, or only refreshes its box if it is there already.
// An actor without an object is left alone.
void SceneAddObject(SceneImpl& scene, ActorImpl& actor)
{
    btCollisionObject* object = actor.object;
    if (object == nullptr)
        return;
    // Bullet gives an object a broadphase handle when it enters a world and clears it on removal,
    // so the handle tells whether the object has been added. Adding it twice would break Bullet's
    // lists.
    if (object->getBroadphaseHandle() != nullptr)
    {
        scene.world->UpdateAabb(object);
        return;
    }
    if (btRigidBody* body = btRigidBody::upcast(object))
    {
        // Group 1 with a mask of all bits lets every such pair through Bullet's own group test,
        // leaving the choice to the scene's overlap filter.
        scene.world->addRigidBody(body, 1, -1);
        ApplyMassProperties(actor);
        if (actor.sleeping)
            body->forceActivationState(ISLAND_SLEEPING);
    }
    else
    {
        scene.world->addCollisionObject(object, 1, -1);
        // As Bullet keeps its static bodies: pairs of a static and a sleeping body are not collided.
        object->setActivationState(ISLAND_SLEEPING);
    }
}

// Mirrors SceneAddObject: the same upcast picks the matching removal call, as a rigid body must
// also leave the world's list of non-static bodies. An object that is not in a world is skipped.
void SceneRemoveObject(SceneImpl& scene, ActorImpl& actor)
{
    btCollisionObject* object = actor.object;
    if (object == nullptr || object->getBroadphaseHandle() == nullptr)
        return;
    if (btRigidBody* body = btRigidBody::upcast(object))
        scene.world->removeRigidBody(body);
    else
        scene.world->removeCollisionObject(object);
}

// Drops all pair state of one shape: its partner list, touch records and filter decisions.
// Touching pairs that asked for it get a lost-touch report first. The flag "removed" marks the
// shape as removed in the report, "actorRemoved" marks its actor in the contact header, and "wake"
// wakes dynamic partners.
void SceneForgetShape(SceneImpl& scene, Shape* shape, bool removed, bool actorRemoved, bool wake)
{
    auto found = scene.partners.find(shape);
    if (found == scene.partners.end())
        return;
    // The list is moved out before the entry is erased, because erasing destroys it and both loops
    // below still need the partners.
    const KitVector<Shape*> partners = std::move(found->second);
    scene.partners.erase(found);
    // The touching pairs report their loss in pair-key order, so that what follows is the same every run.
    KitVector<Shape*> touching;
    if (!scene.touches.empty())
    {
        for (Shape* partner : partners)
            if (scene.touches.count(KeyOf(shape, partner)) != 0)
                touching.push_back(partner);
        // One shape is common to all these pairs, so ordering the partners by serial orders the
        // keys. Sorting by pointer would vary with memory layout from run to run.
        std::sort(touching.begin(), touching.end(),
                  [](const Shape* a, const Shape* b) { return a->getSerial() < b->getSerial(); });
    }
    for (Shape* partner : touching)
    {
        // The lookup succeeds because only partners with a record were collected. This relies on a
        // partner being listed once, since its record is erased at the end of the pass.
        auto it = scene.touches.find(KeyOf(shape, partner));
        TouchRecord& record = it->second;
        // Slot that the leaving shape holds in the record. The removal flags and the choice of the
        // body to wake both depend on it.
        const int side = record.shapes[0] == shape ? 0 : 1;
        RigidActor* a0 = ShapeAccess::Get(record.shapes[0])->actor;
        RigidActor* a1 = ShapeAccess::Get(record.shapes[1])->actor;
        if (record.touching && (record.flags & PairFlag::eNOTIFY_TOUCH_LOST) != 0)
        {
            if (record.trigger)
            {
                // If both shapes are triggers, the first one is reported as the trigger.
                const bool firstIsTrigger =
                    (ShapeAccess::Get(record.shapes[0])->flags & ShapeFlag::eTRIGGER_SHAPE) != 0;
                TriggerPair pair;
                pair.triggerShape = firstIsTrigger ? record.shapes[0] : record.shapes[1];
                pair.triggerActor = firstIsTrigger ? a0 : a1;
                pair.otherShape = firstIsTrigger ? record.shapes[1] : record.shapes[0];
                pair.otherActor = firstIsTrigger ? a1 : a0;
                pair.status = PairFlag::eNOTIFY_TOUCH_LOST;
                // The leaving shape is the trigger when its slot and the trigger's slot agree.
                // With a solid shape in slot 0 and a trigger in slot 1, firstIsTrigger is false:
                // removing the trigger gives side 1, false == false, hence eREMOVED_SHAPE_TRIGGER;
                // removing the solid one gives side 0, true == false, hence eREMOVED_SHAPE_OTHER.
                if (removed)
                    pair.flags = (side == 0) == firstIsTrigger
                                     ? (uint32_t)TriggerPairFlag::eREMOVED_SHAPE_TRIGGER
                                     : (uint32_t)TriggerPairFlag::eREMOVED_SHAPE_OTHER;
                scene.removedTriggerReports.push_back(pair);
            }
            else
            {
                PendingContact report;
                report.header.actors[0] = a0;
                report.header.actors[1] = a1;
                if (actorRemoved)
                    report.header.flags = side == 0 ? (uint32_t)ContactPairHeaderFlag::eREMOVED_ACTOR_0
                                                    : (uint32_t)ContactPairHeaderFlag::eREMOVED_ACTOR_1;
                report.pair.shapes[0] = record.shapes[0];
                report.pair.shapes[1] = record.shapes[1];
                report.pair.events = PairFlag::eNOTIFY_TOUCH_LOST;
                if (removed)
                    report.pair.flags = side == 0 ? (uint32_t)ContactPairFlag::eREMOVED_SHAPE_0
                                                  : (uint32_t)ContactPairFlag::eREMOVED_SHAPE_1;
                scene.removedContactReports.push_back(report);
            }
        }
        if (wake)
        {
            RigidActor* other = side == 0 ? a1 : a0;
            // The cast gives null for an actor that is not dynamic, which has nothing to wake.
            if (RigidDynamic* body = other->isRigidDynamic())
                body->wakeUp();
        }
        // Erased last, because "record" refers into this entry.
        scene.touches.erase(it);
    }
    // Covers all partners, not just the touching ones, because a pair can have a filter decision
    // without a touch record.
    for (Shape* partner : partners)
    {
        scene.decisions.erase(KeyOf(shape, partner));
        UnlinkShape(scene, partner, shape);
    }
}

// An actor belongs to at most one scene, and the list may not change during a step. Either breach
// is reported and leaves the actor as it was.
void Scene::addActor(Actor& actor)
{
    ActorImpl& impl = *ActorAccess::Get(&actor);
    if (m->simulating)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::addActor: not allowed while the scene simulates");
        return;
    }
    if (impl.scene != nullptr)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::addActor: the actor is in a scene already");
        return;
    }
    impl.scene = m;
    // The index is taken before the push, so it is the actor's own slot; removeActor() depends on
    // it to find the actor without a search.
    impl.sceneIndex = m->actors.size();
    m->actors.push_back(&actor);
    // Cloth is listed with the other actors but gets no collision object here.
    if (actor.getType() == ActorType::eCLOTH)
        return;
    SceneAddObject(*m, impl);
}

void Scene::removeActor(Actor& actor, bool wakeOnLostTouch)
{
    ActorImpl& impl = *ActorAccess::Get(&actor);
    if (impl.scene != m)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::removeActor: the actor is not in this scene");
        return;
    }
    if (m->simulating)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::removeActor: not allowed while the scene simulates");
        return;
    }
    // Pairs are forgotten while the actor is still whole, since the reports read the actors
    // through their shapes. The shapes stay with the actor, so only the actor is flagged as
    // removed.
    for (Shape* shape : impl.shapes)
        SceneForgetShape(*m, shape, false, true, wakeOnLostTouch);
    if (actor.getType() != ActorType::eCLOTH)
    {
        // The pose is copied from Bullet's object before that leaves the world, so that the actor
        // keeps its last simulated place.
        if (RigidDynamic* body = static_cast<RigidActor&>(actor).isRigidDynamic())
            SyncActorPoseFromObject(impl), (void)body;
        SceneRemoveObject(*m, impl);
    }
    // The last actor takes the removed one's place: the scene's list keeps no order.
    Actor* last = m->actors.back();
    // With five actors, removing index 1 moves the one at index 4 into slot 1 and sets its index
    // to 1. If the removed actor is itself the last, it is written over itself and then popped.
    m->actors[impl.sceneIndex] = last;
    ActorAccess::Get(last)->sceneIndex = impl.sceneIndex;
    m->actors.pop_back();
    impl.scene = nullptr;
}

namespace
{
// Matches an actor's type against a mask of selection bits; a type without a case is never
// selected.
bool TypeSelected(const Actor* actor, uint32_t types)
{
    switch (actor->getType())
    {
    case ActorType::eRIGID_STATIC:
        return (types & ActorTypeSelectionFlag::eRIGID_STATIC) != 0;
    case ActorType::eRIGID_DYNAMIC:
        return (types & ActorTypeSelectionFlag::eRIGID_DYNAMIC) != 0;
    case ActorType::eCLOTH:
        return (types & ActorTypeSelectionFlag::eCLOTH) != 0;
    }
    return false;
}
} // namespace

// Walks the whole list on each call, so the cost grows with all actors, not only the selected
// ones.
uint32_t Scene::getNbActors(uint32_t types) const
{
    uint32_t count = 0;
    for (const Actor* actor : m->actors)
        count += TypeSelected(actor, types) ? 1 : 0;
    return count;
}

// Copies one page of the selected actors and returns how many were written. "start" counts
// selected actors only: with five dynamic bodies among some statics, a dynamic mask, start 3 and
// size 2 yield the fourth and fifth dynamic body. Removing an actor between calls reorders the
// list, so pages may then miss or repeat actors.
uint32_t Scene::getActors(uint32_t types, Actor** buffer, uint32_t size, uint32_t start) const
{
    uint32_t index = 0, written = 0;
    for (Actor* actor : m->actors)
    {
        if (!TypeSelected(actor, types))
            continue;
        if (index++ < start)
            continue;
        // Tested before the write, so the buffer is never overrun and a size of 0 writes nothing.
        if (written == size)
            break;
        buffer[written++] = actor;
    }
    return written;
}
} // namespace PhysicsKit
