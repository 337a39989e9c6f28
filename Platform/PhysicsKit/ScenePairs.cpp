// The scene's pair caches: Bullet's pair cache with each proxy's partners beside it, the filter shader's
// decision per shape pair and each shape's partners, and the broad phase's filter that asks for them.
#include <algorithm>

#include "Platform/PhysicsKit/SceneInternal.h"

namespace PhysicsKit
{
namespace
{
// Builds what the filter shader sees of one side from the actor's kind and the shape's flags. A
// trigger shape on a kinematic actor carries eRIGID_DYNAMIC, eKINEMATIC and eTRIGGER together.
FilterObjectAttributes AttributesOf(const ActorImpl& actor, const ShapeImpl& shape)
{
    FilterObjectAttributes attributes = FilterObjectFlag::eRIGID_STATIC;
    if (actor.owner->getType() == ActorType::eRIGID_DYNAMIC)
    {
        attributes = FilterObjectFlag::eRIGID_DYNAMIC;
        if ((actor.rigidBodyFlags & RigidBodyFlag::eKINEMATIC) != 0)
            attributes |= FilterObjectFlag::eKINEMATIC;
    }
    if ((shape.flags & ShapeFlag::eTRIGGER_SHAPE) != 0)
        attributes |= FilterObjectFlag::eTRIGGER;
    return attributes;
}
} // namespace

// Links both ways, so that either shape leads to the other. It does not look for an existing link:
// a pair must be linked once, because ErasePartner drops one entry per call and a second one would
// stay behind.
void LinkShapes(SceneImpl& scene, Shape* a, Shape* b)
{
    scene.partners[a].push_back(b);
    scene.partners[b].push_back(a);
}

void UnlinkShape(SceneImpl& scene, Shape* from, Shape* other)
{
    ErasePartner(scene.partners, from, other);
}

void UnlinkIfUnused(SceneImpl& scene, Shape* a, Shape* b)
{
    const PairKey key = KeyOf(a, b);
    // Callers erase from decisions or touches first and call this afterwards: a pair still found
    // in either map keeps its link.
    if (scene.decisions.count(key) != 0 || scene.touches.count(key) != 0)
        return;
    UnlinkShape(scene, a, b);
    UnlinkShape(scene, b, a);
}

// The reference points into scene.decisions. Later insertions leave it valid, but erasing the pair
// does not, so it must not be kept across a refilter.
const PairDecision& Decide(SceneImpl& scene, Shape* a, Shape* b)
{
    const PairKey key = KeyOf(a, b);
    auto found = scene.decisions.find(key);
    if (found != scene.decisions.end())
        return found->second;
    // The shapes follow the key's order: for serials 9 and 4 the key is {4, 9} and the shape with
    // serial 4 becomes a, so the shader gets the same argument order whichever way the pair was
    // asked for.
    if (a->getSerial() > b->getSerial())
        std::swap(a, b);
    const ShapeImpl& sa = *ShapeAccess::Get(a);
    const ShapeImpl& sb = *ShapeAccess::Get(b);
    const ActorImpl& aa = *ActorAccess::Get(sa.actor);
    const ActorImpl& ab = *ActorAccess::Get(sb.actor);
    // The pair starts out suppressed, and only a shader result without kill or suppress changes
    // that. A pair that fails the test below is cached as well, so it is not worked out again.
    PairDecision decision = {{a, b}, true, false, false, 0};
    const bool triggerA = (sa.flags & ShapeFlag::eTRIGGER_SHAPE) != 0;
    const bool triggerB = (sb.flags & ShapeFlag::eTRIGGER_SHAPE) != 0;
    const bool takesPartA = triggerA || (sa.flags & ShapeFlag::eSIMULATION_SHAPE) != 0;
    const bool takesPartB = triggerB || (sb.flags & ShapeFlag::eSIMULATION_SHAPE) != 0;
    // Two triggers never pair, nor does a shape that is neither simulated nor a trigger; at least
    // one side must move on its own.
    if (takesPartA && takesPartB && !(triggerA && triggerB) && (IsMovingBody(aa) || IsMovingBody(ab)))
    {
        PairFlags flags = 0;
        SimulationFilterShader shader =
            scene.desc.filterShader != nullptr ? scene.desc.filterShader : &DefaultSimulationFilterShader;
        const FilterFlags result =
            shader(AttributesOf(aa, sa), sa.simulationFilter, AttributesOf(ab, sb), sb.simulationFilter,
                   flags, scene.desc.filterShaderData, scene.desc.filterShaderDataSize);
        if ((result & (FilterFlag::eKILL | FilterFlag::eSUPPRESS)) == 0)
        {
            decision.suppressed = false;
            decision.flags = flags;
            decision.trigger = triggerA || triggerB;
            // A trigger pair is not solved even when the shader sets eSOLVE_CONTACT.
            decision.solve = !decision.trigger && (flags & PairFlag::eSOLVE_CONTACT) != 0;
        }
    }
    // Touches exist only for decided pairs, and outlive them only until the shape is refiltered.
    if (scene.touches.count(key) == 0)
        LinkShapes(scene, a, b);
    return scene.decisions.emplace(key, decision).first->second;
}

namespace
{
class OverlapFilter : public btOverlapFilterCallback
{
public:
    explicit OverlapFilter(SceneImpl& scene) : m_Scene(scene) {}
    // Bullet pairs whole bodies, so one surviving shape pair is enough and the loops stop at the
    // first. Shape pairs not reached stay undecided until something else asks for them. An actor
    // without shapes pairs with nothing.
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        const ActorImpl* a = ActorOfObject(static_cast<btCollisionObject*>(proxy0->m_clientObject));
        const ActorImpl* b = ActorOfObject(static_cast<btCollisionObject*>(proxy1->m_clientObject));
        if (a == nullptr || b == nullptr || a == b || (!IsMovingBody(*a) && !IsMovingBody(*b)))
            return false;
        for (Shape* sa : a->shapes)
        {
            for (Shape* sb : b->shapes)
            {
                if (!Decide(m_Scene, sa, sb).suppressed)
                    return true;
            }
        }
        return false;
    }

private:
    SceneImpl& m_Scene;
};
} // namespace

// The caller owns the returned filter, which keeps a reference to the scene and so must not be
// used after it.
btOverlapFilterCallback* CreateOverlapFilter(SceneImpl& scene)
{
    return new OverlapFilter(scene);
}

SceneImpl* gChildPairScene = nullptr;
bool ChildShapePair(const btCollisionShape* a, const btCollisionShape* b)
{
    // Without a colliding scene, or with a child that carries no shape, there is nothing to decide
    // by, and the pair is let through.
    if (gChildPairScene == nullptr || a->getUserPointer() == nullptr || b->getUserPointer() == nullptr)
        return true;
    Shape* sa = static_cast<Shape*>(a->getUserPointer());
    Shape* sb = static_cast<Shape*>(b->getUserPointer());
    if (sa->getActor() == sb->getActor())
        return false;
    return !Decide(*gChildPairScene, sa, sb).suppressed;
}

namespace
{
// The shape's partners, in pair-key order so that what follows from them is the same every run.
KitVector<Shape*> PartnersOf(SceneImpl& scene, Shape* shape)
{
    KitVector<Shape*> partners;
    auto found = scene.partners.find(shape);
    if (found != scene.partners.end())
        partners = found->second;
    std::sort(partners.begin(), partners.end(),
              [](const Shape* a, const Shape* b) { return a->getSerial() < b->getSerial(); });
    return partners;
}
} // namespace

void SceneRefilterShape(SceneImpl& scene, Shape* shape)
{
    // The loop runs over a sorted copy, because UnlinkIfUnused changes the partner lists, and may
    // erase this shape's own list, while it runs. A partner with a touch record stays linked after
    // its decision is gone.
    for (Shape* other : PartnersOf(scene, shape))
    {
        scene.decisions.erase(KeyOf(shape, other));
        UnlinkIfUnused(scene, shape, other);
    }
    // The broad phase asks again for the shape's actor.
    ActorImpl& actor = *ActorAccess::Get(shape->getActor());
    // The decisions have to be gone before this point, or the overlap filter would be answered
    // from the old ones. An actor without a broad phase handle has no pairs there to drop.
    if (actor.object != nullptr && actor.object->getBroadphaseHandle() != nullptr)
    {
        scene.world->getPairCache()->cleanProxyFromPairs(actor.object->getBroadphaseHandle(),
                                                         scene.dispatcher);
        scene.world->getPairCache()->removeOverlappingPairsContainingProxy(
            actor.object->getBroadphaseHandle(), scene.dispatcher);
        scene.world->UpdateAabb(actor.object);
    }
}
} // namespace PhysicsKit
