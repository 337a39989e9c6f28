// The foundation (allocator and error routing), tasks, the physics object, materials, and the empty
// objects.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
{
namespace
{
Foundation* gFoundation = nullptr;
// At most one physics object exists at a time. Material::release finds its list through this
// pointer.
Physics* gPhysics = nullptr;
std::atomic<uint64_t> gSerial{0};
// Never set back to false: the hooks stay installed after a foundation is released and serve the
// next one as well.
bool gBulletAllocatorInstalled = false;

// Every block remembers the allocator that gave it, so Bullet's blocks made before or after the
// foundation's life go back where they came from.
struct BlockHeader
{
    AllocatorCallback* allocator;
    // The address the allocator returned, which is what must be handed back. With an alignment
    // above 16 it can lie well before the header.
    void* base;
};
static_assert(sizeof(BlockHeader) <= 16, "block header fits its slot");

// Puts a header in the 16 bytes just before the returned address, where FreeBlock looks for it.
// The alignment must be a power of two. With no foundation alive the memory comes from the C
// library.
void* AllocateBlock(size_t size, size_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    AllocatorCallback* allocator = gFoundation != nullptr ? &gFoundation->getAllocatorCallback() : nullptr;
    // Room for the header, plus slack for rounding up when the alignment is above 16. For 100
    // bytes aligned to 64 the total is 180. At 16 no slack is added, so the allocator must return
    // addresses aligned to 16.
    const size_t total = size + 16 + (alignment > 16 ? alignment : 0);
    // A huge size makes the sum wrap round to a small number, which is caught here.
    if (total < size)
        return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment, so 116 is rounded up to 128.
    void* base = allocator != nullptr ? allocator->allocate(total, "PhysicsKit", __FILE__, __LINE__)
                                      : std::aligned_alloc(16, (total + 15) & ~size_t(15));
    if (base == nullptr)
        return nullptr;
    uintptr_t user = (uintptr_t)base + 16;
    // Stepping over 16 bytes first and rounding up after leaves space for the header in every
    // case. With a base of 0x1010 and an alignment of 64, user goes from 0x1020 to 0x1040 and the
    // header sits at 0x1030.
    user = (user + alignment - 1) & ~(uintptr_t)(alignment - 1);
    BlockHeader* header = (BlockHeader*)(user - 16);
    header->allocator = allocator;
    header->base = base;
    return (void*)user;
}

// Takes only addresses that AllocateBlock returned, since it reads the header in front of them.
// Null is ignored.
void FreeBlock(void* block)
{
    if (block == nullptr)
        return;
    BlockHeader* header = (BlockHeader*)((uintptr_t)block - 16);
    // Goes by the allocator in the header and not by the current foundation, so that allocator
    // must stay usable until its last block is freed.
    if (header->allocator != nullptr)
        header->allocator->deallocate(header->base);
    else
        std::free(header->base);
}

void* BulletAlignedAlloc(size_t size, int alignment)
{
    // A zero or negative alignment falls back to 16, as the conversion to size_t would turn a
    // negative one into a huge number.
    return AllocateBlock(size, alignment > 0 ? (size_t)alignment : 16);
}

void BulletAlignedFree(void* block)
{
    FreeBlock(block);
}

void* BulletAlloc(size_t size)
{
    return AllocateBlock(size, 16);
}
} // namespace

void* KitAllocate(size_t size)
{
    return AllocateBlock(size, 16);
}

void KitFree(void* block)
{
    FreeBlock(block);
}

uint64_t NextSerial()
{
    // fetch_add returns the old value, so the first serial is 1. Relaxed order is enough because
    // only uniqueness across threads matters, not the order of other memory accesses.
    return gSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Drops the message when no foundation exists or when the code's bit is not set in the error
// level. Callers therefore cannot rely on the report and must also signal failure through their
// return value.
void ReportKitError(ErrorCode code, const char* file, int line, const char* format, ...)
{
    if (gFoundation == nullptr || (gFoundation->getErrorLevel() & code) == 0)
        return;
    char message[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters and still end in a zero.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    gFoundation->getErrorCallback().reportError(code, message, file, line);
}

Foundation* createFoundation(uint32_t version, AllocatorCallback& allocator, ErrorCallback& errors)
{
    if (version != kVersion)
    {
        // Goes straight to the callback that was passed in, because KIT_ERROR needs a foundation
        // and there may be none yet.
        errors.reportError(eINVALID_PARAMETER, "Wrong version: the kit is 3.3.1", __FILE__, __LINE__);
        return nullptr;
    }
    if (gFoundation != nullptr)
    {
        errors.reportError(eINVALID_OPERATION, "Foundation object exists already. Only one may be created.",
                           __FILE__, __LINE__);
        return nullptr;
    }
    // Bullet keeps one allocator for the process: installed once, it routes through whichever
    // foundation is alive.
    if (!gBulletAllocatorInstalled)
    {
        btAlignedAllocSetCustom(&BulletAlloc, &BulletAlignedFree);
        btAlignedAllocSetCustomAligned(&BulletAlignedAlloc, &BulletAlignedFree);
        gBulletAllocatorInstalled = true;
    }
    // Taken directly from the allocator, without a block header, so release must give it back with
    // deallocate and not with KitFree.
    void* block = allocator.allocate(sizeof(Foundation), "Foundation", __FILE__, __LINE__);
    if (block == nullptr)
        return nullptr;
    gFoundation = new (block) Foundation(allocator, errors);
    return gFoundation;
}

Foundation* getFoundation()
{
    return gFoundation;
}

void Foundation::release()
{
    if (gPhysics != nullptr)
        KIT_ERROR(eINVALID_OPERATION, "Foundation released while the physics object exists");
    // Copied out first, since the member is gone once the destructor has run but the allocator is
    // still needed to free the object.
    AllocatorCallback* allocator = m_Allocator;
    // From here on new blocks come from the C library, and errors are no longer reported.
    gFoundation = nullptr;
    this->~Foundation();
    allocator->deallocate(this);
}

// ---- Tasks ---------------------------------------------------------------------------------------
void LightCpuTask::setContinuation(TaskManager& tm, BaseTask* continuation)
{
    mTm = &tm;
    // The count starts at 1 for whoever sets the task up. It cannot be submitted until that
    // reference is removed, which leaves time to attach other tasks that must finish first.
    mRefCount.store(1, std::memory_order_release);
    mCont = continuation;
    // The continuation now waits for this task too; release gives this reference back.
    if (continuation != nullptr)
        continuation->addReference();
}

void LightCpuTask::removeReference()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference
    // and exactly one caller submits the task. The acquire and release order makes the work of the
    // tasks before it visible to the one that submits.
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && mTm != nullptr)
        mTm->submit(*this);
}

void LightCpuTask::release()
{
    BaseTask* continuation = mCont;
    // Cleared before the continuation is let go, because that call can submit the continuation
    // and, without a dispatcher, run it to the end before returning here.
    mCont = nullptr;
    if (continuation != nullptr)
        continuation->removeReference();
}

// A dispatcher takes over the duty to call run and then release. Without one both happen here on
// the calling thread, so a chain of continuations runs nested: release drops the last reference of
// the next task, which is submitted in turn.
void TaskManager::submit(BaseTask& task)
{
    if (m_Dispatcher != nullptr)
    {
        m_Dispatcher->submitTask(task);
        return;
    }
    task.run();
    task.release();
}

// ---- Filter --------------------------------------------------------------------------------------
FilterFlags DefaultSimulationFilterShader(FilterObjectAttributes attributes0, FilterData,
                                          FilterObjectAttributes attributes1, FilterData,
                                          PairFlags& pairFlags, const void*, uint32_t)
{
    // Joining both sets of bits means one trigger in the pair is enough. The filter data plays no
    // part in the choice.
    if (((attributes0 | attributes1) & FilterObjectFlag::eTRIGGER) != 0)
    {
        pairFlags = PairFlag::eTRIGGER_DEFAULT;
        return FilterFlag::eDEFAULT;
    }
    pairFlags = PairFlag::eCONTACT_DEFAULT;
    return FilterFlag::eDEFAULT;
}

// ---- Materials -----------------------------------------------------------------------------------
namespace
{
// Zero is allowed, while NaN and infinity are refused. The setters keep their old value when this
// returns false.
bool CheckMaterialValue(float value, const char* what)
{
    if (std::isfinite(value) && value >= 0.0f)
        return true;
    KIT_ERROR(eINVALID_PARAMETER, "Material::%s: the value must be finite and not negative", what);
    return false;
}
} // namespace

void Material::setStaticFriction(float value)
{
    if (CheckMaterialValue(value, "setStaticFriction"))
        m_StaticFriction = value;
}

void Material::setDynamicFriction(float value)
{
    if (CheckMaterialValue(value, "setDynamicFriction"))
        m_DynamicFriction = value;
}

void Material::setRestitution(float value)
{
    if (!CheckMaterialValue(value, "setRestitution"))
        return;
    // Restitution has an upper limit as well, the same 0..1 range that createMaterial demands.
    if (value > 1.0f)
    {
        KIT_ERROR(eINVALID_PARAMETER, "Material::setRestitution: the value must be at most 1");
        return;
    }
    m_Restitution = value;
}

void Material::release()
{
    // Must come before the destructor, so that the physics object's list never holds a pointer to
    // a dead material.
    MaterialAccess::RemoveFromPhysics(this);
    this->~Material();
    KitFree(this);
}

float CombineMaterialValues(float a, float b, CombineMode modeA, CombineMode modeB)
{
    // The mode with the higher enum value wins, so the numeric order of CombineMode is its order
    // of priority and the result does not depend on which material comes first. For 0.2 and 0.6,
    // averaging gives 0.4 and multiplying 0.12.
    const CombineMode mode = (int32_t)modeA > (int32_t)modeB ? modeA : modeB;
    switch (mode)
    {
    case CombineMode::eMIN:
        return a < b ? a : b;
    case CombineMode::eMULTIPLY:
        return a * b;
    case CombineMode::eMAX:
        return a > b ? a : b;
    case CombineMode::eAVERAGE:
    default:
        return (a + b) * 0.5f;
    }
}

void MaterialAccess::RemoveFromPhysics(Material* material)
{
    Physics* physics = gPhysics;
    // With no physics object there is no list to leave.
    if (physics == nullptr)
        return;
    for (uint32_t i = 0; i < physics->m_MaterialCount; ++i)
    {
        if (physics->m_Materials[i] == material)
        {
            // Closes the gap and keeps the order of the rest: removing index 1 of 5 moves three
            // pointers down. The ranges overlap, so memcpy would not do.
            std::memmove(physics->m_Materials + i, physics->m_Materials + i + 1,
                         (physics->m_MaterialCount - i - 1) * sizeof(Material*));
            --physics->m_MaterialCount;
            return;
        }
    }
}

// ---- Physics -------------------------------------------------------------------------------------
Physics* createPhysics(uint32_t version, Foundation& foundation, const TolerancesScale& scale, bool, void*)
{
    if (version != kVersion)
    {
        KIT_ERROR(eINVALID_PARAMETER, "createPhysics: wrong version");
        return nullptr;
    }
    if (gPhysics != nullptr)
    {
        KIT_ERROR(eINVALID_OPERATION, "createPhysics: the physics object exists already");
        return nullptr;
    }
    // Written as a negated test so that NaN is refused along with zero and negative values.
    if (!(scale.length > 0.0f && scale.mass > 0.0f && scale.speed > 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER, "createPhysics: the tolerance scale must be positive");
        return nullptr;
    }
    void* block = KitAllocate(sizeof(Physics));
    if (block == nullptr)
        return nullptr;
    gPhysics = new (block) Physics(foundation, scale);
    return gPhysics;
}

Physics* getPhysics()
{
    return gPhysics;
}

void Physics::release()
{
    DestroyRemainingActors();
    // Each release takes the material out of the list through gPhysics, which is what lowers the
    // count and ends the loop. gPhysics must therefore stay set until the list is empty. Starting
    // from the end means no pointers have to be moved.
    while (m_MaterialCount > 0)
        m_Materials[m_MaterialCount - 1]->release();
    KitFree(m_Materials);
    gPhysics = nullptr;
    this->~Physics();
    KitFree(this);
}

Material* Physics::createMaterial(float staticFriction, float dynamicFriction, float restitution)
{
    if (!(std::isfinite(staticFriction) && staticFriction >= 0.0f && std::isfinite(dynamicFriction) &&
          dynamicFriction >= 0.0f && std::isfinite(restitution) && restitution >= 0.0f &&
          restitution <= 1.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "createMaterial: frictions must be finite and not negative, restitution in 0..1");
        return nullptr;
    }
    // Room is made before the material is created, so a failed allocation returns with the list
    // unchanged and nothing to undo. The capacity goes 8, 16, 32 and so on.
    if (m_MaterialCount == m_MaterialCapacity)
    {
        const uint32_t capacity = m_MaterialCapacity == 0 ? 8 : m_MaterialCapacity * 2;
        Material** grown = (Material**)KitAllocate(capacity * sizeof(Material*));
        if (grown == nullptr)
            return nullptr;
        if (m_Materials != nullptr)
            std::memcpy(grown, m_Materials, m_MaterialCount * sizeof(Material*));
        KitFree(m_Materials);
        m_Materials = grown;
        m_MaterialCapacity = capacity;
    }
    Material* material = MaterialAccess::New();
    material->m_StaticFriction = staticFriction;
    material->m_DynamicFriction = dynamicFriction;
    material->m_Restitution = restitution;
    m_Materials[m_MaterialCount++] = material;
    return material;
}

uint32_t Physics::getNbMaterials() const
{
    return m_MaterialCount;
}

// Copies one page of the list and returns how many pointers it wrote. With 10 materials, a size of
// 4 and a start of 8, it writes 2; a start past the end writes none. No references are taken.
uint32_t Physics::getMaterials(Material** buffer, uint32_t size, uint32_t start) const
{
    uint32_t written = 0;
    for (uint32_t i = start; i < m_MaterialCount && written < size; ++i)
        buffer[written++] = m_Materials[i];
    return written;
}

HeightField* Physics::createHeightField(const HeightFieldDesc&)
{
    // The descriptor is ignored: every height field is an empty object.
    return KitNew<HeightField>();
}

bool initExtensions(Physics&)
{
    return true;
}

void closeExtensions() {}

Cooking* createCooking(uint32_t version, Foundation&, const CookingParams& params)
{
    if (version != kVersion)
    {
        KIT_ERROR(eINVALID_PARAMETER, "createCooking: wrong version");
        return nullptr;
    }
    // Paired with KitFactory::Free in Cooking::release.
    return KitFactory::Make<Cooking>(params);
}

void Cooking::release()
{
    KitFactory::Free(this);
}

// ---- Empty objects -------------------------------------------------------------------------------
void BatchQuery::release()
{
    KitDelete(this);
}

VehicleDrivableSurfaceToTireFrictionPairs* VehicleDrivableSurfaceToTireFrictionPairs::allocate(uint32_t,
                                                                                               uint32_t)
{
    // Both size arguments are ignored, since the object stores no table of pairs.
    return KitNew<VehicleDrivableSurfaceToTireFrictionPairs>();
}

void VehicleDrivableSurfaceToTireFrictionPairs::setup(uint32_t tireTypes, uint32_t surfaceTypes,
                                                      const Material**, const void*)
{
    // Only the two counts are kept; the materials and the last argument are not used.
    m_TireTypes = tireTypes;
    m_SurfaceTypes = surfaceTypes;
}

void VehicleDrivableSurfaceToTireFrictionPairs::release()
{
    KitDelete(this);
}

void HeightField::release()
{
    KitDelete(this);
}

bool initVehicleSDK(Physics&)
{
    return true;
}

void closeVehicleSDK() {}

// ---- Geometry ------------------------------------------------------------------------------------
bool BoxGeometry::isValid() const
{
    // The finite test is needed as well, because infinity would pass the comparisons with zero.
    return halfExtents.isFinite() && halfExtents.x > 0.0f && halfExtents.y > 0.0f && halfExtents.z > 0.0f;
}

bool SphereGeometry::isValid() const
{
    return std::isfinite(radius) && radius > 0.0f;
}

bool CapsuleGeometry::isValid() const
{
    // A half height of 0 is refused, so a capsule that shrinks to a ball must be given as a
    // sphere.
    return std::isfinite(radius) && radius > 0.0f && std::isfinite(halfHeight) && halfHeight > 0.0f;
}

namespace
{
bool MeshScaleValid(const MeshScale& scale)
{
    // Only a zero factor is refused, as it would flatten the mesh; negative factors pass.
    return scale.scale.isFinite() && scale.scale.x != 0.0f && scale.scale.y != 0.0f &&
           scale.scale.z != 0.0f && scale.rotation.isSane();
}
} // namespace

bool ConvexMeshGeometry::isValid() const
{
    // Looks at the pointer and the scale only; the mesh data was checked when the mesh was
    // created.
    return convexMesh != nullptr && MeshScaleValid(scale);
}

bool TriangleMeshGeometry::isValid() const
{
    return triangleMesh != nullptr && MeshScaleValid(scale);
}

void GeometryHolder::storeAny(const Geometry& geometry)
{
    // The type tag alone decides the cast, so getType must match the object's real class. A new
    // geometry type needs its own case here, or it is stored as a box.
    switch (geometry.getType())
    {
    case GeometryType::eBOX:
        new (m_Bytes) BoxGeometry(static_cast<const BoxGeometry&>(geometry));
        break;
    case GeometryType::eSPHERE:
        new (m_Bytes) SphereGeometry(static_cast<const SphereGeometry&>(geometry));
        break;
    case GeometryType::eCAPSULE:
        new (m_Bytes) CapsuleGeometry(static_cast<const CapsuleGeometry&>(geometry));
        break;
    case GeometryType::eCONVEXMESH:
        new (m_Bytes) ConvexMeshGeometry(static_cast<const ConvexMeshGeometry&>(geometry));
        break;
    case GeometryType::eTRIANGLEMESH:
        new (m_Bytes) TriangleMeshGeometry(static_cast<const TriangleMeshGeometry&>(geometry));
        break;
    case GeometryType::eHEIGHTFIELD:
        new (m_Bytes) HeightFieldGeometry(static_cast<const HeightFieldGeometry&>(geometry));
        break;
    default:
        // An unknown type leaves a default box, so the holder still contains a constructed
        // geometry.
        new (m_Bytes) BoxGeometry();
        break;
    }
}

static_assert(sizeof(ConvexMeshGeometry) <= 64 && sizeof(TriangleMeshGeometry) <= 64, "holder fits");
} // namespace PhysicsKit
