// Cooking into our own versioned format, and meshes made back from those bytes. Cooked bytes may
// come from a file, so reading checks everything: header, counts against the bytes that arrive,
// indices, finiteness and a checksum.
#include <LinearMath/btConvexHullComputer.h>

#include <cstring>

#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
{
namespace
{
// Both create functions accept only this exact number, so any change to the order or size of the
// written fields needs a new value; otherwise old bytes would be read with the wrong layout.
constexpr uint32_t kCookedVersion = 1;
constexpr char kConvexMagic[4] = {'V', 'X', 'C', 'V'};
constexpr char kTriangleMagic[4] = {'V', 'X', 'T', 'M'};
// Caps the cooker and the reader alike: a requested vertex limit is clamped to it, and a header
// that claims more is refused.
constexpr uint32_t kMaxConvexVertices = 256;
// A closed convex solid with V vertices has at most 2V - 4 faces, so 256 vertices give at most 508
// planes and a sound hull stays under this 512.
constexpr uint32_t kMaxConvexPlanes = 2 * kMaxConvexVertices;
// Far more than any engine mesh (16-bit indices); bounds what a header may claim.
constexpr uint32_t kMaxTriangleMeshVertices = 1u << 20;
// Also keeps the 32-bit size arithmetic from wrapping: 2097152 triangles times 3 indices times 4
// bytes is 25165824.
constexpr uint32_t kMaxTriangleMeshTriangles = 1u << 21;
constexpr uint32_t kFlag16Bit = 1;

// Takes the running hash and returns the next one, so hashing data in pieces gives the same result
// as hashing it in one go. Reader depends on this, as it reads in chunks what Writer wrote as one
// block.
uint32_t Fnv1a(uint32_t hash, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// Hashes all that it writes and keeps the first failure in ok, so callers can write every field in
// a row and test ok once at the end. Values go out in the machine's own byte order, so the reading
// machine must share it.
struct Writer
{
    OutputStream& stream;
    uint32_t hash = 2166136261u;
    bool ok = true;
    void Bytes(const void* data, uint32_t size)
    {
        hash = Fnv1a(hash, data, size);
        // Once ok is false the stream is not called again, so nothing is written after a gap.
        ok = ok && stream.write(data, size) == size;
    }
    void U32(uint32_t value) { Bytes(&value, 4); }
    // Appends the hash of everything before it, magic and header included. It must be the last
    // call, and the sum goes straight to the stream because it is not part of the hashed data.
    void Finish()
    {
        const uint32_t sum = hash;
        ok = ok && stream.write(&sum, 4) == 4;
    }
};

// The mirror of Writer: the fields must be read in the same order and with the same sizes, or the
// two hashes differ and Finish fails.
struct Reader
{
    InputStream& stream;
    uint32_t hash = 2166136261u;
    bool ok = true;
    bool Bytes(void* data, uint32_t size)
    {
        // A short read counts as failure, and the failure sticks: later calls return false without
        // touching the stream or the buffer.
        if (!ok || stream.read(data, size) != size)
            return ok = false;
        hash = Fnv1a(hash, data, size);
        return true;
    }
    bool U32(uint32_t& value) { return Bytes(&value, 4); }
    // Grows the array as the bytes arrive, so a header's count never decides an allocation alone.
    template <class T> bool Array(KitVector<T>& out, uint32_t count)
    {
        out.clear();
        const uint32_t chunk = 16384;
        for (uint32_t done = 0; done < count;)
        {
            const uint32_t n = std::min(chunk, count - done);
            // With 12-byte points one step adds 196608 bytes. A header that claims a million
            // vertices but has no data behind it therefore costs one chunk before the read fails.
            out.resize(done + n);
            if (!Bytes(out.data() + done, n * (uint32_t)sizeof(T)))
                return false;
            done += n;
        }
        return true;
    }
    bool Finish()
    {
        uint32_t sum = 0;
        // The stored sum is read from the stream directly and not through Bytes, which would mix
        // it into the hash it is compared with.
        const uint32_t expected = hash;
        if (!ok || stream.read(&sum, 4) != 4)
            return false;
        return sum == expected;
    }
};

// Copies strided caller data into a packed array. On false, out may already hold some of the
// points, so callers must not use it.
bool ReadPoints(const BoundedData& points, KitVector<Vec3>& out)
{
    if (points.data == nullptr || points.count == 0)
        return false;
    // A stride of 0 means tightly packed points. A stride smaller than one point is refused, since
    // neighbouring points would overlap.
    const uint32_t stride = points.stride != 0 ? points.stride : (uint32_t)sizeof(Vec3);
    if (stride < sizeof(Vec3))
        return false;
    out.resize(points.count);
    for (uint32_t i = 0; i < points.count; ++i)
    {
        // The copy by bytes allows source data of any alignment, and widening i first keeps the
        // offset from wrapping at 32 bits for large inputs.
        std::memcpy(&out[i], static_cast<const uint8_t*>(points.data) + (size_t)i * stride, sizeof(Vec3));
        if (!out[i].isFinite())
            return false;
    }
    return true;
}

Bounds3 BoundsOf(const KitVector<Vec3>& points)
{
    // Starts from the first point and not from zero, so a cloud far from the origin does not get
    // the origin inside its bounds. An empty array gives two default vectors.
    Bounds3 b{points.empty() ? Vec3() : points[0], points.empty() ? Vec3() : points[0]};
    for (const Vec3& p : points)
    {
        b.minimum = Vec3(std::min(b.minimum.x, p.x), std::min(b.minimum.y, p.y), std::min(b.minimum.z, p.z));
        b.maximum = Vec3(std::max(b.maximum.x, p.x), std::max(b.maximum.y, p.y), std::max(b.maximum.z, p.z));
    }
    return b;
}

// The hull's vertices and outward face planes; false for points that span no volume.
bool ComputeHull(const KitVector<Vec3>& points, KitVector<Vec3>& vertices, KitVector<float>& planes)
{
    btConvexHullComputer computer;
    // Reads points[0], so the array must not be empty; the cooker makes sure of at least four
    // points. The two zeros turn off shrinking, which leaves the hull at its full size.
    computer.compute(&points[0].x, (int)sizeof(Vec3), (int)points.size(), 0.0f, 0.0f);
    if (computer.vertices.size() < 4 || computer.faces.size() < 4)
        return false;
    vertices.clear();
    for (int i = 0; i < computer.vertices.size(); ++i)
        vertices.push_back(FromBt(computer.vertices[i]));
    // The diagonal gives the hull's scale, which the test for tiny faces below is measured
    // against.
    const Bounds3 bounds = BoundsOf(vertices);
    const float size = (bounds.maximum - bounds.minimum).magnitude();
    planes.clear();
    for (int f = 0; f < computer.faces.size(); ++f)
    {
        // Newell's normal over the face's loop of vertices.
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        // Each entry in faces is the index of one edge of that face; following getNextEdgeOfFace
        // from there walks round the face and back to the start. The count of 1024 ends the walk
        // even if the loop never closes.
        const btConvexHullComputer::Edge* edge = first;
        Vec3 normal, centre;
        int count = 0;
        do
        {
            const Vec3 a = vertices[(size_t)edge->getSourceVertex()];
            const Vec3 b = vertices[(size_t)edge->getTargetVertex()];
            normal += Vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
            centre += a;
            ++count;
            edge = edge->getNextEdgeOfFace();
        } while (edge != first && count < 1024);
        const float length = normal.magnitude();
        // The summed normal is twice the face's area long, so the threshold grows with the size
        // squared: a hull with diagonal 2 drops faces below 4e-12. Written as a negated test so
        // that a NaN length is skipped too.
        if (!(length > 1e-12f * size * size))
            continue;
        normal = normal * (1.0f / length);
        centre = centre * (1.0f / (float)count);
        // Outward: the hull's centre lies behind every face.
        const Vec3 middle = bounds.getCenter();
        if (normal.dot(centre - middle) < 0.0f)
            normal = -normal;
        // Four floats per plane: the unit normal, then its dot product with a point on the face.
        // The face x = 1 of a cube centred on the origin is stored as 1, 0, 0, 1, and points
        // inside the hull have a smaller dot product.
        planes.push_back(normal.x);
        planes.push_back(normal.y);
        planes.push_back(normal.z);
        planes.push_back(normal.dot(centre));
    }
    // 16 floats are four planes, the fewest that can close a volume; tiny faces skipped above can
    // bring the number below that.
    if (planes.size() < 16)
        return false;
    // A flat hull gives two opposite faces only: require a real volume.
    const Vec3 e = bounds.getExtents();
    return e.x > 0.0f && e.y > 0.0f && e.z > 0.0f;
}

// More hull vertices than allowed: keep the extreme points in evenly spread directions.
void ReduceHull(KitVector<Vec3>& vertices, uint32_t limit)
{
    KitVector<Vec3> kept;
    const float golden = 2.39996323f;
    for (uint32_t i = 0; i < limit; ++i)
    {
        // The heights are spread evenly from top to bottom while the angle turns by a fixed step,
        // which makes a spiral over the unit sphere. With a limit of 4, y is 0.75, 0.25, -0.25 and
        // -0.75.
        const float y = 1.0f - 2.0f * ((float)i + 0.5f) / (float)limit;
        const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const Vec3 dir(std::cos(golden * (float)i) * r, y, std::sin(golden * (float)i) * r);
        size_t best = 0;
        for (size_t v = 1; v < vertices.size(); ++v)
        {
            if (vertices[v].dot(dir) > vertices[best].dot(dir))
                best = v;
        }
        // Several directions can pick the same vertex, so it is kept once and the result may hold
        // fewer than limit vertices. The cooker checks the number again for that reason.
        if (std::find(kept.begin(), kept.end(), vertices[best]) == kept.end())
            kept.push_back(vertices[best]);
    }
    vertices.swap(kept);
}

// Bullet's vertex array keeps pointers into impl's vectors and does not copy them, so vertices and
// indices must not be resized or freed while the shape lives. It is always given the 32-bit
// indices, also for a mesh that shows 16-bit ones to callers.
MeshImpl* BuildTriangleBvh(MeshImpl* impl)
{
    impl->vertexArray = new btTriangleIndexVertexArray(
        (int)(impl->indices.size() / 3), (int*)impl->indices.data(), 3 * (int)sizeof(uint32_t),
        (int)impl->vertices.size(), &impl->vertices[0].x, (int)sizeof(Vec3));
    impl->bvhShape = new btBvhTriangleMeshShape(impl->vertexArray, true, true);
    return impl;
}
} // namespace

bool Cooking::cookConvexMesh(const ConvexMeshDesc& desc, OutputStream& stream, uint32_t* condition) const
{
    // Set to failure at the start, so that every early return reports it; only a complete write
    // changes it to 0.
    if (condition != nullptr)
        *condition = 1;
    KitVector<Vec3> points;
    if (!ReadPoints(desc.points, points))
    {
        KIT_ERROR(eINVALID_PARAMETER, "cookConvexMesh: the points are missing or not finite");
        return false;
    }
    // Clamped to 4..256: a request for 0 becomes 4 and a request for 1000 becomes 256.
    const uint32_t limit = std::max<uint32_t>(4, std::min<uint32_t>(desc.vertexLimit, kMaxConvexVertices));
    KitVector<Vec3> vertices;
    KitVector<float> planes;
    if (points.size() < 4 || !ComputeHull(points, vertices, planes))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "cookConvexMesh: the points span no volume (at least four points that are "
                  "not coplanar are needed)");
        return false;
    }
    if (vertices.size() > limit)
    {
        ReduceHull(vertices, limit);
        // Dropping vertices changes the faces, so the hull is computed again from those kept. It
        // works on a copy because vertices is also the output, and the result must still have
        // volume and respect the limit.
        if (vertices.size() < 4 || !ComputeHull(KitVector<Vec3>(vertices), vertices, planes) ||
            vertices.size() > limit)
        {
            KIT_ERROR(eINTERNAL_ERROR, "cookConvexMesh: the hull could not be reduced to the vertex limit");
            return false;
        }
    }
    if (planes.size() / 4 > kMaxConvexPlanes)
    {
        KIT_ERROR(eINTERNAL_ERROR, "cookConvexMesh: the hull has too many faces");
        return false;
    }
    // The stream is first touched here, after all checks, so a refused description writes nothing.
    // createConvexMesh reads the fields in exactly this order.
    Writer writer{stream};
    writer.Bytes(kConvexMagic, 4);
    writer.U32(kCookedVersion);
    writer.U32((uint32_t)vertices.size());
    writer.U32((uint32_t)(planes.size() / 4));
    writer.Bytes(vertices.data(), (uint32_t)(vertices.size() * sizeof(Vec3)));
    writer.Bytes(planes.data(), (uint32_t)(planes.size() * sizeof(float)));
    writer.Finish();
    if (condition != nullptr)
        *condition = writer.ok ? 0 : 1;
    return writer.ok;
}

bool Cooking::cookTriangleMesh(const TriangleMeshDesc& desc, OutputStream& stream) const
{
    KitVector<Vec3> points;
    if (!ReadPoints(desc.points, points) || points.size() > kMaxTriangleMeshVertices)
    {
        KIT_ERROR(eINVALID_PARAMETER, "cookTriangleMesh: the points are missing, too many or not finite");
        return false;
    }
    const bool sourceSixteen = (desc.flags & MeshFlag::e16_BIT_INDICES) != 0;
    const uint32_t indexSize = sourceSixteen ? 2 : 4;
    // A stride of 0 means packed triangles: 6 bytes with 16-bit indices, 12 with 32-bit ones.
    const uint32_t stride = desc.triangles.stride != 0 ? desc.triangles.stride : 3 * indexSize;
    if (desc.triangles.data == nullptr || desc.triangles.count == 0 || stride < 3 * indexSize ||
        desc.triangles.count > kMaxTriangleMeshTriangles)
    {
        KIT_ERROR(eINVALID_PARAMETER, "cookTriangleMesh: the triangles are missing or not valid");
        return false;
    }
    KitVector<uint32_t> indices;
    KitVector<uint32_t> remap;
    const bool flip = (desc.flags & MeshFlag::eFLIPNORMALS) != 0;
    for (uint32_t t = 0; t < desc.triangles.count; ++t)
    {
        const uint8_t* at = static_cast<const uint8_t*>(desc.triangles.data) + (size_t)t * stride;
        uint32_t v[3];
        for (int k = 0; k < 3; ++k)
        {
            if (sourceSixteen)
            {
                uint16_t i16;
                std::memcpy(&i16, at + k * 2, 2);
                v[k] = i16;
            }
            else
                std::memcpy(&v[k], at + k * 4, 4);
            // Checked before degenerate triangles are dropped, so a bad index fails the whole mesh
            // even in a triangle that would be left out.
            if (v[k] >= points.size())
            {
                KIT_ERROR(eINVALID_PARAMETER, "cookTriangleMesh: triangle %u uses vertex %u of %u", t, v[k],
                          (uint32_t)points.size());
                return false;
            }
        }
        // Degenerate triangles (a repeated index) are left out.
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
            continue;
        // Swapping two corners reverses the winding, and with it the side the triangle faces.
        if (flip)
            std::swap(v[1], v[2]);
        indices.insert(indices.end(), v, v + 3);
        // Records the source number of each kept triangle. If triangle 1 of 0, 1, 2 is degenerate,
        // remap is {0, 2}, so cooked triangle 1 leads back to source triangle 2.
        remap.push_back(t);
    }
    if (remap.empty())
    {
        KIT_ERROR(eINVALID_PARAMETER, "cookTriangleMesh: every triangle is degenerate");
        return false;
    }
    // A 16-bit source with more than 65536 points is written with 32-bit indices, because the
    // reader refuses the 16-bit flag for so many vertices.
    const bool sixteen = sourceSixteen && points.size() <= 65536;
    Writer writer{stream};
    writer.Bytes(kTriangleMagic, 4);
    writer.U32(kCookedVersion);
    writer.U32(sixteen ? kFlag16Bit : 0);
    writer.U32((uint32_t)points.size());
    writer.U32((uint32_t)remap.size());
    writer.Bytes(points.data(), (uint32_t)(points.size() * sizeof(Vec3)));
    if (sixteen)
    {
        // Nothing is lost in narrowing: each index is below the point count, which is at most
        // 65536 here.
        KitVector<uint16_t> narrow(indices.begin(), indices.end());
        writer.Bytes(narrow.data(), (uint32_t)(narrow.size() * 2));
    }
    else
        writer.Bytes(indices.data(), (uint32_t)(indices.size() * 4));
    writer.Bytes(remap.data(), (uint32_t)(remap.size() * 4));
    writer.Finish();
    return writer.ok;
}

ConvexMesh* Physics::createConvexMesh(InputStream& stream)
{
    Reader reader{stream};
    char magic[4];
    uint32_t version = 0, vertexCount = 0, planeCount = 0;
    // The order in this chain matters: each field is read only when the one before it was good,
    // and the counts are range-checked before they size anything.
    if (!reader.Bytes(magic, 4) || std::memcmp(magic, kConvexMagic, 4) != 0 || !reader.U32(version) ||
        version != kCookedVersion || !reader.U32(vertexCount) || !reader.U32(planeCount) || vertexCount < 4 ||
        vertexCount > kMaxConvexVertices || planeCount < 4 || planeCount > kMaxConvexPlanes)
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "createConvexMesh: the bytes are not a cooked convex mesh of this version");
        return nullptr;
    }
    MeshImpl* impl = KitNew<MeshImpl>();
    impl->convex = true;
    bool ok = reader.Array(impl->vertices, vertexCount) && reader.Array(impl->planes, planeCount * 4) &&
              reader.Finish();
    // A matching checksum shows only that the bytes are the ones that were hashed, so the values
    // are still tested one by one.
    for (size_t i = 0; ok && i < impl->vertices.size(); ++i)
        ok = impl->vertices[i].isFinite();
    for (size_t i = 0; ok && i < impl->planes.size(); i += 4)
    {
        const Vec3 n(impl->planes[i], impl->planes[i + 1], impl->planes[i + 2]);
        // Normals must have length 1 within 0.001, which leaves room for rounding but refuses zero
        // or unscaled ones.
        ok = n.isFinite() && std::isfinite(impl->planes[i + 3]) && std::fabs(n.magnitude() - 1.0f) < 1e-3f;
    }
    if (ok)
    {
        // The bounds are not stored in the cooked bytes. They are worked out from the vertices, so
        // the two cannot disagree, and a hull flat along any axis is refused.
        impl->bounds = BoundsOf(impl->vertices);
        const Vec3 e = impl->bounds.getExtents();
        ok = e.x > 0.0f && e.y > 0.0f && e.z > 0.0f;
    }
    if (!ok)
    {
        // Deleted directly and not through RemoveReference, since no owner object exists yet.
        KitDelete(impl);
        KIT_ERROR(eINVALID_PARAMETER, "createConvexMesh: the cooked bytes are truncated or damaged");
        return nullptr;
    }
    return MeshAccess::NewConvex(impl);
}

TriangleMesh* Physics::createTriangleMesh(InputStream& stream)
{
    Reader reader{stream};
    char magic[4];
    uint32_t version = 0, flags = 0, vertexCount = 0, triangleCount = 0;
    if (!reader.Bytes(magic, 4) || std::memcmp(magic, kTriangleMagic, 4) != 0 || !reader.U32(version) ||
        version != kCookedVersion || !reader.U32(flags) || (flags & ~kFlag16Bit) != 0 ||
        !reader.U32(vertexCount) || !reader.U32(triangleCount) || vertexCount == 0 ||
        vertexCount > kMaxTriangleMeshVertices || triangleCount == 0 ||
        triangleCount > kMaxTriangleMeshTriangles || ((flags & kFlag16Bit) != 0 && vertexCount > 65536))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "createTriangleMesh: the bytes are not a cooked triangle mesh of this version");
        return nullptr;
    }
    MeshImpl* impl = KitNew<MeshImpl>();
    impl->sixteenBit = (flags & kFlag16Bit) != 0;
    bool ok = reader.Array(impl->vertices, vertexCount);
    if (ok && impl->sixteenBit)
    {
        // The narrow array is kept because getTriangles returns it; the widened copy feeds the
        // range check and the collision shape.
        ok = reader.Array(impl->indices16, triangleCount * 3);
        impl->indices.assign(impl->indices16.begin(), impl->indices16.end());
    }
    else if (ok)
        ok = reader.Array(impl->indices, triangleCount * 3);
    ok = ok && reader.Array(impl->remap, triangleCount) && reader.Finish();
    for (size_t i = 0; ok && i < impl->vertices.size(); ++i)
        ok = impl->vertices[i].isFinite();
    // Must come before BuildTriangleBvh, which makes Bullet fetch vertices through these indices.
    for (size_t i = 0; ok && i < impl->indices.size(); ++i)
        ok = impl->indices[i] < vertexCount;
    if (!ok)
    {
        KitDelete(impl);
        KIT_ERROR(eINVALID_PARAMETER, "createTriangleMesh: the cooked bytes are truncated or damaged");
        return nullptr;
    }
    impl->bounds = BoundsOf(impl->vertices);
    return MeshAccess::NewTriangle(BuildTriangleBvh(impl));
}

// ---- Mesh objects --------------------------------------------------------------------------------
ConvexMesh* MeshAccess::NewConvex(MeshImpl* impl)
{
    ConvexMesh* mesh = new (KitAllocate(sizeof(ConvexMesh))) ConvexMesh();
    mesh->m = impl;
    // The link back to the public object lets RemoveReference destroy it together with the data
    // when the last reference goes.
    impl->convexOwner = mesh;
    return mesh;
}

TriangleMesh* MeshAccess::NewTriangle(MeshImpl* impl)
{
    TriangleMesh* mesh = new (KitAllocate(sizeof(TriangleMesh))) TriangleMesh();
    mesh->m = impl;
    impl->triangleOwner = mesh;
    return mesh;
}

// The public object and its data live until the last reference is dropped, so a mesh that others
// still refer to outlives the call to release.
void MeshAccess::RemoveReference(MeshImpl* impl)
{
    if (--impl->references > 0)
        return;
    // The shape goes before the vertex array it points to, and both go before impl, whose vectors
    // the array points into.
    delete impl->bvhShape;
    delete impl->vertexArray;
    if (impl->convexOwner != nullptr)
    {
        // The owner was built with placement new in a KitAllocate block, so it needs an explicit
        // destructor call and then KitFree, not delete.
        impl->convexOwner->~ConvexMesh();
        KitFree(impl->convexOwner);
    }
    if (impl->triangleOwner != nullptr)
    {
        impl->triangleOwner->~TriangleMesh();
        KitFree(impl->triangleOwner);
    }
    KitDelete(impl);
}

uint32_t ConvexMesh::getNbVertices() const
{
    return (uint32_t)m->vertices.size();
}

const Vec3* ConvexMesh::getVertices() const
{
    // Points into the mesh's own storage, so it must not be used after the mesh is destroyed.
    return m->vertices.data();
}

uint32_t ConvexMesh::getNbPolygons() const
{
    return (uint32_t)(m->planes.size() / 4);
}

Bounds3 ConvexMesh::getLocalBounds() const
{
    return m->bounds;
}

void ConvexMesh::release()
{
    // May destroy this object inside the call, so no member may be touched afterwards.
    MeshAccess::RemoveReference(m);
}

uint32_t TriangleMesh::getNbVertices() const
{
    return (uint32_t)m->vertices.size();
}

const Vec3* TriangleMesh::getVertices() const
{
    return m->vertices.data();
}

uint32_t TriangleMesh::getNbTriangles() const
{
    // remap holds one entry per kept triangle, so its size is the count after degenerate ones were
    // dropped, which can be lower than the source's.
    return (uint32_t)m->remap.size();
}

const void* TriangleMesh::getTriangles() const
{
    // The element type depends on the mesh: callers must ask has16BitTriangleIndices before they
    // cast the pointer.
    return m->sixteenBit ? (const void*)m->indices16.data() : (const void*)m->indices.data();
}

bool TriangleMesh::has16BitTriangleIndices() const
{
    return m->sixteenBit;
}

const uint32_t* TriangleMesh::getTrianglesRemap() const
{
    return m->remap.data();
}

Bounds3 TriangleMesh::getLocalBounds() const
{
    return m->bounds;
}

void TriangleMesh::release()
{
    MeshAccess::RemoveReference(m);
}
} // namespace PhysicsKit
