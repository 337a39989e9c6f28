#pragma once
// Collision meshes from engine meshes: the triangles extracted and welded, cooked by the kit into a
// memory stream, and kit meshes made from cooked bytes.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"

class Mesh;

// The kit's stream over engine memory (label File). Over given bytes it only reads them; owned, it
// grows as it is written. Reads stop at the bytes written (owned) or given, never at the capacity.
class MemoryStream : public PhysicsKit::OutputStream, public PhysicsKit::InputStream
{
public:
    MemoryStream(const void* data, uint32_t size);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    uint32_t write(const void* source, uint32_t count) override;
    uint32_t read(void* destination, uint32_t count) override;

    const uint8_t* GetData() const { return m_Data; }
    uint32_t GetWrittenSize() const { return m_WrittenSize; }
    uint32_t GetCapacity() const { return m_Capacity; }

private:
    bool m_OwnsData;
    uint32_t m_ReadPosition = 0;
    uint32_t m_WrittenSize = 0;
    uint32_t m_Capacity;
    uint8_t* m_Data;
};

// The welded vertices, the triangle list and the remap of each mesh vertex; false (logged, naming
// the mesh) for an unreadable mesh, a submesh without indices, an unsupported topology, more than
// 65536 vertices, an index at or past the vertex count, or a position that is not finite.
bool ExtractCollisionMeshData(const Mesh& mesh, dynamic_array<Vector3f>& vertices,
                              dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap);
// Options: non-zero applies the matrix's 3x3 part; bit value 4 flips the winding of a triangle mesh.
bool CookMesh(const Mesh& mesh, bool convex, const Matrix4x4f& transform, int32_t options,
              PhysicsKit::OutputStream& stream);
// The kit's convex or triangle mesh (the caller releases it), or null.
void* CreateCollisionMeshFromMesh(const Mesh& mesh, bool convex, const Matrix4x4f& transform,
                                  int32_t options);
void CookCollisionMesh(const Mesh& mesh, bool convex, int32_t targetPlatform, dynamic_array<uint8_t>& bytes);
// Bytes from a file; null (logged) unless they are a sound cooked mesh.
void* CreateCookedMesh(bool convex, const void* data, uint32_t size);
