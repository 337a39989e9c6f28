#pragma once
// Transform: a GameObject's place. Local position, rotation and scale relative to the father, the
// father-children hierarchy that ties GameObjects into trees, and a per-transform cache of the
// local-to-world matrix. Every change is announced through SendTransformChanged, which also
// invalidates the cached world matrices below the changed transform.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Matrix3x3.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/Messages/MessageData.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"

class Transform : public Component
{
public:
    static constexpr int32_t kClassID = ClassID::Transform;
    using TransformList = dynamic_array<Transform*>;

    // Change mask bits (the parameter of OnTransformChanged).
    enum ChangeMask : int32_t
    {
        kPositionChanged = 0x01,
        kRotationChanged = 0x02,
        kScaleChanged = 0x08,
        kParentChanged = 0x20,
        // Made by the rectangle layout or the refresh after loading; a RectTransform does not
        // write such a move back into its anchored position.
        kChangedByLayout = 0x40,
        kChangedByAncestor = 0x100,
        kPositionRotationScale = kPositionChanged | kRotationChanged | kScaleChanged,
    };

    // Scale kind and transform type bits.
    enum TransformType : uint8_t
    {
        kNoScale = 0,
        kUniformScale = 1,
        kNonUniformScale = 2,
        kMirrored = 4,
    };

    // The message-mask bit a Transform asks for when a component listens to OnTransformChanged.
    static constexpr int32_t kSupportsTransformChanged = 8;
    // Transfer option of cloning: the hierarchy links are left out.
    static constexpr uint32_t kTransferCloning = 0x4000;
    // Stored meta flags.
    static constexpr uint32_t kLocalValueMetaFlags = 0x800;
    static constexpr uint32_t kChildrenMetaFlags = 0x10041;
    static constexpr uint32_t kFatherMetaFlags = 0x10001;
    // The world-matrix chain is collected on the stack, at most this many transforms at a time.
    static constexpr int32_t kMaxCachedChainLength = 31;
    // Nesting limit of FindChildByPath.
    static constexpr int32_t kMaxPathSearchDepth = 2000;

    explicit Transform(MemoryLabel label);
    // Frees the child array's storage.
    ~Transform() override;

    // With awake mode 0 (after loading): invalidates the subtree's world matrices, refreshes the
    // scale kind and announces 0x4B.
    void PostLoadAwake(int32_t awakeMode) override;
    // The repair after loading: non-finite values, rotation length, father and child links.
    void CheckConsistency() override;
    // Identity local values; announces 0x0B when attached to a GameObject.
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }
    // 8 when the GameObject has a receiver for OnTransformChanged.
    int32_t GetSupportedMessageMask() override;
    // The listener flag becomes mask AND 8.
    void SetSupportedMessageMask(int32_t mask) override;

    // Local values.
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    // Exactly equal values change nothing; otherwise store and announce.
    void SetLocalPosition(const Vector3f& position);
    // Stored as given (no normalisation).
    void SetLocalRotation(const Quaternionf& rotation);
    // The rotation is normalised first; announces 0x03, or 0x0B when the scale changed.
    void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);

    // The one way every change is announced: OnTransformChanged to the GameObject when it
    // listens, the parent-change handling for bit 0x20, then every child with the ancestor bit.
    void SendTransformChanged(int32_t mask);
    // The message to this GameObject, then to every descendant's, depth first in child order.
    void SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data);
    void SendMessageToHierarchy(const MessageIdentifier& message)
    {
        MessageData data;
        SendMessageToHierarchy(message, data);
    }

    // Hierarchy.
    Transform* GetParent() const { return m_Father; }
    int32_t GetChildrenCount() const { return (int32_t)m_Children.size(); }
    // Index in 0 .. count - 1; callers check the range.
    Transform* GetChild(int32_t index) const { return m_Children[index]; }
    const TransformList& GetChildren() const { return m_Children; }
    // Detaches from the father (messages before and after when sendMessages); afterwards this
    // transform is a root: nothing keeps pointing at the old father.
    void RemoveFromParent(bool sendMessages);
    // Position of the child in m_Children, or end() when not listed. Sends nothing.
    TransformList::iterator FindChildEntry(const Transform* child);
    // Removes the first entry of the child, order kept; nothing when absent. Sends nothing.
    void EraseChildEntry(const Transform* child);

    // Direct access for the load repair of GameObjects (merging transforms) and instantiation:
    // none of these sends a message or checks the invariants.
    TransformList& GetChildrenInternal() { return m_Children; }
    void SetParentInternal(Transform* father) { m_Father = father; }
    uint8_t GetPendingChangeMask() const { return m_PendingChangeMask; }
    void AddPendingChangeMask(int32_t mask) { m_PendingChangeMask = (uint8_t)(m_PendingChangeMask | mask); }
    bool HasChangeListener() const { return m_HasChangeListener != 0; }
    void SetChangeListener(bool listening) { m_HasChangeListener = listening ? 1 : 0; }
    // Stores the position without comparing, announcing or touching the pending mask.
    void SetLocalPositionInternal(const Vector3f& position) { m_LocalPosition = position; }
    void SetLocalValuesInternal(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    // Recomputes the scale kind from m_LocalScale.
    void UpdateScaleKind();
    uint8_t GetScaleKind() const { return m_ScaleKind; }

    // Path lookup. Empty path: this transform; "..": the father; a leading "/" searches from the
    // roots. Null beyond kMaxPathSearchDepth nested levels.
    Transform* FindChildByPath(const char* path, bool activeOnly);

    // World space: positions, rotations and directions walk the fathers on every call.
    Vector3f GetWorldPosition() const;
    Quaternionf GetWorldRotation() const;
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    Vector3f TransformPoint(const Vector3f& point) const;
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    void SetWorldPosition(const Vector3f& position);
    // Not normalised.
    void SetWorldRotation(const Quaternionf& rotation);
    void SetWorldRotationNormalized(const Quaternionf& rotation);
    // Stored without comparing; always announces 0x03.
    void SetWorldPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    // The same values, but no message and no invalidation of cached world matrices.
    void SetWorldPositionAndRotationNoMessage(const Vector3f& position, const Quaternionf& rotation);

    // World matrices. GetWorldMatrixAndType returns the type bits and fills the caches of the
    // transforms on the path.
    int32_t GetWorldMatrixAndType(Matrix4x4f& matrix);
    Matrix4x4f GetWorldMatrix();
    Matrix4x4f GetWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix3x3f GetWorldRotationAndScale() const;
    Matrix3x3f GetWorldScaleMatrix() const;
    Vector3f GetWorldScale() const;
    // The local matrix (TRS, or TR when the scale kind is 0); returns the scale kind.
    int32_t GetLocalMatrix(Matrix4x4f& matrix) const;
    bool IsWorldMatrixValid() const { return m_WorldMatrixValid != 0; }
    // Clears the valid flag of this transform and every descendant, without any message.
    void InvalidateWorldMatricesInHierarchy();
    // Accumulated type bits of a chain ending at transform: bit 4 is recomputed as the parity of
    // the mirrored transforms up to the root, and bit 2 clears bit 1.
    static int32_t CombineTransformType(int32_t bits, const Transform& transform);

    // Stored fields after Component's: the local values, then (unless cloning) the children and
    // the father as references.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

    // The loader's ring check, once for all the transforms it is about to check (in the order their
    // CheckConsistency runs): every ring in their father chains is cut at the member that comes first
    // in that order, with the error its own check would log. Linear in the transforms reached.
    static void DetachFatherRings(const dynamic_array<Transform*>& inCheckOrder);
    // While one lives, CheckConsistency on this thread takes the father chains as free of rings (the
    // loader ran DetachFatherRings) and walks none of them.
    class FatherRingsCheckedScope
    {
    public:
        FatherRingsCheckedScope();
        ~FatherRingsCheckedScope();
        FatherRingsCheckedScope(const FatherRingsCheckedScope&) = delete;
        FatherRingsCheckedScope& operator=(const FatherRingsCheckedScope&) = delete;
    };

private:
    template <class TransferFunction> void TransferHierarchy(TransferFunction& transfer);

    friend Transform* FindGameObjectByPath(const char* path);
    static Transform* FindGameObjectByPathNested(const char* path, size_t length, int32_t depth);
    Transform* FindChildByPathNested(const char* path, size_t length, bool activeOnly, int32_t depth);
    void RemoveNonFiniteLocalValues();
    bool DetachIfOwnAncestor();
    void DetachFromFatherInRing();
    // The part of SendTransformChanged for this transform alone: clears the pending changes and
    // tells its game object. Gives the mask for the children; returns whether a message went out
    // (after which this transform may be gone). activationRefreshed comes in true when an
    // ancestor's refresh already recomputed this subtree's activation, and goes out true when this
    // subtree's activation is up to date, so a parent change refreshes each subtree once.
    bool AnnounceOwnChange(int32_t mask, int32_t& childMask, bool& activationRefreshed);
    // Beyond the stacked chain: fills only this transform's cache, walking up to the nearest valid
    // ancestor.
    int32_t ComputeWorldMatrixUncached();

    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    // Nonzero when a component of the GameObject handles OnTransformChanged.
    uint8_t m_HasChangeListener;
    Matrix4x4f m_CachedWorldMatrix;
    uint8_t m_CachedTransformType;
    uint8_t m_WorldMatrixValid;
    // Changes not yet announced; merged into the next SendTransformChanged.
    uint8_t m_PendingChangeMask;
    uint8_t m_ScaleKind;
    TransformList m_Children;
    Transform* m_Father;
};

namespace TransformTransferDetail
{
// What a reference read from data (or remapped) names, resolved as the transfer asks.
inline Transform* ResolveTransform(const PPtr<Transform>& reference, uint32_t transferFlags)
{
    return dynamic_pptr_cast<Transform>(InstanceIDToObjectThreadSafe(
        reference.GetInstanceID(), (transferFlags & kTransferThreadedLoading) != 0));
}
} // namespace TransformTransferDetail

template <class TransferFunction> void Transform::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    // Stored with the flow-mapping flag on the three compound nodes.
    const uint32_t localValueFlags = kLocalValueMetaFlags | kMathMetaFlowMappingStyle;
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", localValueFlags);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", localValueFlags);
    transfer.Transfer(m_LocalScale, "m_LocalScale", localValueFlags);
    // A clone gets its place in a hierarchy from the instantiation, not from the original.
    if ((transfer.GetFlags() & kTransferCloning) == 0)
        TransferHierarchy(transfer);
    if constexpr (TransferFunction::IsReading())
        UpdateScaleKind();
}

// The links are stored as references. The pointers are rebuilt only from what was read (or
// remapped with write-back); references that do not resolve become null entries, which the repair
// after loading removes. Children are never taken from a resource image: that would turn stored
// bytes into pointers. The repair re-links such children from their own father references.
template <class TransferFunction> void Transform::TransferHierarchy(TransferFunction& transfer)
{
    dynamic_array<PPtr<Transform>> children(kMemTempAlloc);
    PPtr<Transform> father(m_Father);
    if constexpr (!TransferFunction::IsReading())
    {
        children.reserve(m_Children.size());
        for (Transform* child : m_Children)
            children.push_back(PPtr<Transform>(child));
    }
    transfer.Transfer(children, "m_Children", kChildrenMetaFlags);
    // Children missing from converted data keep the links the transform has.
    bool childrenRead = true;
    if constexpr (TransferFunction::IsReading())
        childrenRead = transfer.DidReadLastField();
    transfer.Transfer(father, "m_Father", kFatherMetaFlags);

    bool resolve = TransferFunction::IsReading();
    if constexpr (requires { transfer.IsWritingBack(); })
        resolve = transfer.IsWritingBack();
    if (!resolve)
        return;
    m_Father = TransformTransferDetail::ResolveTransform(father, transfer.GetFlags());
    if (!childrenRead)
        return;
    m_Children.clear();
    m_Children.reserve(children.size());
    for (const PPtr<Transform>& child : children)
        m_Children.push_back(TransformTransferDetail::ResolveTransform(child, transfer.GetFlags()));
}

// The GameObject names from the highest ancestor below stopAt (or the root when stopAt is not an
// ancestor) down to the transform, joined by "/"; empty when the transform is stopAt.
core::string GetTransformPath(const Transform& transform, const Transform* stopAt);
// The transform of an active GameObject reached by the path; a leading "/" requires the first
// name to be a root. Null when nothing matches.
Transform* FindGameObjectByPath(const char* path);
// Whether target is start or one of its fathers. Safe on damaged data whose father chain loops:
// the walk ends once a fast walker meets a slow one, by which time it has passed every reachable
// transform.
bool TransformChainContains(const Transform* start, const Transform* target);
