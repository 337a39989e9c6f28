/*
 * Turns engine meshes into cooked collision data and kit meshes. ExtractCollisionMeshData gathers
 * checked, welded triangles; CookMesh shapes them into a kit description and cooks it into
 * whatever stream it is given. The two creators and CookCollisionMesh sit on top, using
 * MemoryStream as the buffer between cooking and its consumer. The cooking object is shared, so
 * its parameters are put back after a cook for another platform. Failure comes back as false, null
 * or an emptied byte array.
 */
#include "Runtime/Physics/CollisionMeshCooking.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/GameObject/HierarchyPath.h"
#include "Runtime/Objects/Misc/CollisionSupport.h"
#include "Runtime/Objects/Misc/TriangleStrips.h"
#include "Runtime/Physics/PhysicsManager.h"

// A null pointer is what selects ownership: the stream then allocates size bytes itself and frees
// them at the end. Given bytes are borrowed and must outlive the stream.
MemoryStream::MemoryStream(const void* data, uint32_t size)
    : m_OwnsData(data == nullptr), m_Capacity(size),
      m_Data(data != nullptr ? (uint8_t*)data
                             : (uint8_t*)AllocateWithLabel(size, 16, kMemFile, 0, "", __LINE__))
{
    // With no buffer the capacity drops to zero, so the first write takes the growth path instead
    // of copying through null.
    if (m_OwnsData && m_Data == nullptr)
        m_Capacity = 0;
}

MemoryStream::~MemoryStream()
{
    if (m_OwnsData)
        FreeWithLabel(m_Data, kMemFile);
}

uint32_t MemoryStream::write(const void* source, uint32_t count)
{
    // Borrowed bytes are never written to, although the constructor casts their const away.
    if (!m_OwnsData)
        return 0;
    // The sum is taken in 64 bits so that it cannot wrap. An exact fit also grows: 4096 bytes into
    // an empty 4096-byte buffer make it 8192.
    if (!((uint64_t)m_WrittenSize + count < m_Capacity))
    {
        // Small writes add 4096 bytes, larger ones twice their size: from capacity 0, a write of
        // 100 gives 4096 and a write of 5000 gives 10000. Growth above count guarantees that one
        // step is enough.
        const uint64_t growth = count <= 4096 ? 4096 : 2ull * count;
        const uint64_t capacity = (uint64_t)m_Capacity + growth;
        if (capacity > 0xFFFFFFFFull)
            return 0;
        uint8_t* grown = (uint8_t*)AllocateWithLabel(capacity, 16, kMemFile, 0, "", __LINE__);
        if (grown == nullptr)
            return 0;
        // The old buffer may be null while nothing has been written, so the copy is skipped then.
        // It is freed only after the new one is filled, and a failed allocation returns earlier
        // with the old contents intact.
        if (m_WrittenSize > 0)
            std::memcpy(grown, m_Data, m_WrittenSize);
        FreeWithLabel(m_Data, kMemFile);
        m_Data = grown;
        m_Capacity = (uint32_t)capacity;
    }
    std::memcpy(m_Data + m_WrittenSize, source, count);
    m_WrittenSize += count;
    return count;
}

uint32_t MemoryStream::read(void* destination, uint32_t count)
{
    // An owned buffer holds uninitialised bytes past what was written.
    const uint32_t end = m_OwnsData ? m_WrittenSize : m_Capacity;
    const uint32_t available = end > m_ReadPosition ? end - m_ReadPosition : 0;
    // A request past the end is cut short, not refused: with 10 bytes left, asking for 16 returns
    // 10, and the next read returns 0.
    if (count > available)
        count = available;
    if (count == 0)
        return 0;
    std::memcpy(destination, m_Data + m_ReadPosition, count);
    m_ReadPosition += count;
    return count;
}

namespace
{
const char* TopologyName(int32_t topology)
{
    static const char* const kNames[] = {"Triangles", "TriangleStrip", "Quads",
                                         "Lines",     "LineStrip",     "Points"};
    return topology >= 0 && topology <= 5 ? kNames[topology] : "Unknown type";
}

core::string MeshDescription(const Mesh& mesh)
{
    core::string text = JoinWithSeparator(FormatSceneHierarchyPath(nullptr), ", ", "Mesh asset path \"\"");
    return JoinWithSeparator(text, " ", core::string("Mesh name \"") + mesh.GetName() + "\"");
}

void MeshError(const Mesh& mesh, const core::string& sentence)
{
    ErrorStringObject((sentence + " " + MeshDescription(mesh)).c_str(), mesh.GetInstanceID());
}
} // namespace

bool ExtractCollisionMeshData(const Mesh& mesh, dynamic_array<Vector3f>& vertices,
                              dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap)
{
    const uint32_t vertexCount = mesh.GetVertexCount();
    // An empty mesh fails without a log entry, unlike the failures below. On any false the output
    // arrays may be partly filled and should be ignored.
    if (vertexCount == 0)
        return false;
    if (mesh.GetVertexData().GetData() == nullptr || !mesh.IsReadable())
    {
        MeshError(
            mesh,
            "CollisionMeshData couldn't be created because the mesh has been marked as non-accessible.");
        return false;
    }
    // Indices and the remap table are 16-bit.
    if (vertexCount > 65536)
    {
        MeshError(mesh,
                  FormatString("Failed to extract collision data: the mesh has %u vertices, more than 65536.",
                               vertexCount));
        return false;
    }
    vertices.resize_uninitialized(vertexCount);
    mesh.GetVertices(vertices.data());
    for (const Vector3f& v : vertices)
    {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        {
            MeshError(mesh, "Failed to extract collision data: a vertex position is not finite.");
            return false;
        }
    }
    // Submeshes are appended one after another into a single list, so whatever the caller left in
    // it has to go first.
    indices.clear();
    const size_t indexBytes = mesh.GetSharedData().m_IndexBuffer.size();
    for (int32_t s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        const SubMesh& subMesh = mesh.GetSubMesh(s);
        const uint16_t* data = mesh.GetSubMeshIndexData(s);
        // The index range is checked in bytes, two per index, with a 64-bit sum: firstByte 12 and
        // 6 indices need a buffer of at least 24 bytes.
        if (data == nullptr || (uint64_t)subMesh.firstByte + (uint64_t)subMesh.indexCount * 2 > indexBytes)
        {
            MeshError(mesh,
                      FormatString("Failed getting triangles. Submesh %u has no indices.", (uint32_t)s));
            return false;
        }
        if (subMesh.topology == 0)
            indices.insert(indices.end(), data, data + subMesh.indexCount);
        else if (subMesh.topology == 1)
        {
            // The strip is counted first so that the list can be enlarged before conversion writes
            // three indices per triangle. The write position is kept as an offset because resizing
            // may move the array.
            const int32_t triangles = CountStripTriangles(data, (int32_t)subMesh.indexCount);
            const size_t at = indices.size();
            indices.resize_uninitialized(at + (size_t)triangles * 3);
            ConvertStripToTriangleList(data, (int32_t)subMesh.indexCount, indices.data() + at);
        }
        else
        {
            core::string sentence =
                FormatString("Failed to extract collision data: Submesh %u uses unsupported primitive "
                             "type \"%s\". Please use either \"%s\" or \"%s\".",
                             (uint32_t)s, TopologyName(subMesh.topology), "TriangleStrip", "Triangles");
            if (subMesh.topology == 2)
                sentence +=
                    " Please make sure you have unchecked \"Keep Quads\" on your model's Import Settings.";
            MeshError(mesh, sentence);
            return false;
        }
    }
    // This has to come before welding and cooking, which use the indices to reach into the vertex
    // array.
    for (uint16_t index : indices)
    {
        if (index >= vertexCount)
        {
            MeshError(mesh,
                      FormatString("Failed to extract collision data: index %u is out of the %u vertices.",
                                   (uint32_t)index, vertexCount));
            return false;
        }
    }
    // When welding returns false the remap becomes the identity, vertex 5 mapping to 5, so a
    // successful extraction has a usable table either way.
    if (!WeldVertices(vertices, indices, remap))
    {
        remap.resize_uninitialized(vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i)
            remap[i] = (uint16_t)i;
    }
    return true;
}

bool CookMesh(const Mesh& mesh, bool convex, const Matrix4x4f& transform, int32_t options,
              PhysicsKit::OutputStream& stream)
{
    PhysicsKit::Cooking* cooking = GetCooking();
    if (cooking == nullptr)
        return false;
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    dynamic_array<uint16_t> remap(kMemTempAlloc);
    if (!ExtractCollisionMeshData(mesh, vertices, indices, remap))
        return false;
    // This happens in place and after welding, so vertices are compared in mesh space. Any
    // non-zero option brings it on, which means that 4 both transforms and flips.
    if (options != 0)
        TransformDirectionArray(transform, vertices.data(), sizeof(Vector3f), vertices.data(),
                                sizeof(Vector3f), (int)vertices.size());
    if (convex)
    {
        // A convex mesh is built from the points alone; the triangle list and the flip option play
        // no part in it.
        PhysicsKit::ConvexMeshDesc desc;
        desc.points = {(uint32_t)sizeof(Vector3f), vertices.data(), (uint32_t)vertices.size()};
        desc.flags = PhysicsKit::ConvexFlag::eCOMPUTE_CONVEX;
        desc.vertexLimit = 256;
        return cooking->cookConvexMesh(desc, stream);
    }
    PhysicsKit::TriangleMeshDesc desc;
    desc.points = {(uint32_t)sizeof(Vector3f), vertices.data(), (uint32_t)vertices.size()};
    // The stride of 6 bytes is one triangle of three 16-bit indices.
    desc.triangles = {6, indices.data(), (uint32_t)(indices.size() / 3)};
    desc.flags = PhysicsKit::MeshFlag::e16_BIT_INDICES |
                 ((options & 4) != 0 ? PhysicsKit::MeshFlag::eFLIPNORMALS : 0u);
    desc.convexEdgeThreshold = 0.001f;
    return cooking->cookTriangleMesh(desc, stream);
}

void* CreateCollisionMeshFromMesh(const Mesh& mesh, bool convex, const Matrix4x4f& transform, int32_t options)
{
    PhysicsKit::Physics* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return nullptr;
    // One stream serves both directions: cooking writes it and the kit then reads it from the
    // start. Separate read and write positions make a rewind unnecessary.
    MemoryStream stream(nullptr, 0);
    if (!CookMesh(mesh, convex, transform, options, stream))
        return nullptr;
    if (convex)
        return sdk->createConvexMesh(stream);
    return sdk->createTriangleMesh(stream);
}

void CookCollisionMesh(const Mesh& mesh, bool convex, int32_t targetPlatform, dynamic_array<uint8_t>& bytes)
{
    PhysicsKit::Cooking* cooking = GetCooking();
    if (cooking == nullptr)
    {
        bytes.clear_dealloc();
        return;
    }
    // The platform is set on the shared cooking object, so the parameters are saved here and
    // restored after success and failure alike. A new early return in between would leave later
    // cooks on the wrong platform.
    const PhysicsKit::CookingParams saved = cooking->getParams();
    PhysicsKit::CookingParams params = saved;
    params.targetPlatform = (PhysicsKit::Platform)targetPlatform;
    cooking->setParams(params);
    MemoryStream stream(nullptr, 0);
    if (CookMesh(mesh, convex, Matrix4x4f(), 0, stream))
    {
        bytes.resize_uninitialized(stream.GetWrittenSize());
        std::memcpy(bytes.data(), stream.GetData(), stream.GetWrittenSize());
    }
    else
        bytes.clear_dealloc();
    cooking->setParams(saved);
}

void* CreateCookedMesh(bool convex, const void* data, uint32_t size)
{
    PhysicsKit::Physics* sdk = GetPhysicsSDK();
    // The null check matters to the stream too, since MemoryStream would take null as a request to
    // own a buffer.
    if (sdk == nullptr || data == nullptr || size == 0)
        return nullptr;
    MemoryStream stream(data, size);
    if (convex)
        return sdk->createConvexMesh(stream);
    return sdk->createTriangleMesh(stream);
}
