#pragma once
// Axis-aligned boxes: AABB as centre and half sizes (boundaries belong to the box), MinMaxAABB as
// corners.
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/Core/Math/TransferMetaFlags.h"
#include "Runtime/Core/Math/Vector3.h"

class Matrix4x4f;

class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent;

    constexpr AABB() = default;
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    const Vector3f& GetCenter() const { return m_Center; }
    const Vector3f& GetExtent() const { return m_Extent; }
    void SetCenterAndExtent(const Vector3f& center, const Vector3f& extent)
    {
        m_Center = center;
        m_Extent = extent;
    }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }

    bool ContainsPoint(const Vector3f& p) const;

    bool operator==(const AABB& o) const { return m_Center == o.m_Center && m_Extent == o.m_Extent; }
    bool operator!=(const AABB& o) const { return !(*this == o); }

    static const char* GetTypeString() { return "AABB"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Center, "m_Center", kMathMetaNone);
        transfer.Transfer(m_Extent, "m_Extent", kMathMetaNone);
    }

    // The empty bounds value renderer code hands out when it has nothing better.
    static const AABB zero;
};

inline constexpr AABB AABB::zero = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));

class MinMaxAABB
{
public:
    Vector3f m_Min;
    Vector3f m_Max;

    // An inverted box that any Encapsulate call replaces.
    MinMaxAABB() { Init(); }
    MinMaxAABB(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}
    explicit MinMaxAABB(const AABB& box) : m_Min(box.GetMin()), m_Max(box.GetMax()) {}

    void Init()
    {
        m_Min = Vector3f(kInfinity, kInfinity, kInfinity);
        m_Max = Vector3f(-kInfinity, -kInfinity, -kInfinity);
    }
    const Vector3f& GetMin() const { return m_Min; }
    const Vector3f& GetMax() const { return m_Max; }
    Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }
    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }

    void Encapsulate(const Vector3f& p)
    {
        m_Min = Min(m_Min, p);
        m_Max = Max(m_Max, p);
    }

    AABB ToAABB() const { return AABB(GetCenter(), GetExtent()); }
};

// out centre = M * (c, 1); out extent i = sum over j of |m(i, j) * e_j|. The bottom row is ignored.
void TransformAABB(const AABB& box, const Matrix4x4f& m, AABB& out);

// (min.x, min.y, min.z), (max.x, min.y, min.z), (max.x, max.y, min.z), (min.x, max.y, min.z), then the
// same four with max.z.
void GetMinMaxAABBCorners(const MinMaxAABB& box, Vector3f out[8]);
