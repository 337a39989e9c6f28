#pragma once
// RectTransform: the Transform of 2D layout. Besides the local values it describes a rectangle
// placed in its father's rectangle (when the father is a RectTransform too) by two anchors, a
// pivot, an anchored position and a size delta. Layout changes move the Transform; a move of the
// Transform from outside is written back into the anchored position.
#include <cstdint>

#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Objects/Transform/Transform.h"

class RectTransform : public Transform
{
public:
    static constexpr int32_t kClassID = ClassID::RectTransform;

    // RecalculateRect result bits.
    enum RecalculateResult : int32_t
    {
        kLocalPositionMoved = 1,
        kRectChanged = 2,
    };

    struct Rect
    {
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;

        bool operator==(const Rect& o) const
        {
            return x == o.x && y == o.y && width == o.width && height == o.height;
        }
        bool operator!=(const Rect& o) const { return !(*this == o); }
    };

    // The scripting bridge installs the call of the managed "SendReapplyDrivenProperties";
    // until then re-applying driven properties does nothing.
    typedef void (*ReapplyDrivenPropertiesHook)(RectTransform& rectTransform);
    static void SetReapplyDrivenPropertiesHook(ReapplyDrivenPropertiesHook hook);

    explicit RectTransform(MemoryLabel label);
    ~RectTransform() override;

    // Transform's step, then the layout and the driven properties.
    void PostLoadAwake(int32_t awakeMode) override;
    // Transform's reset, then the layout defaults; no layout update follows.
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }
    // A RectTransform always listens to its own changes.
    void SetSupportedMessageMask(int32_t mask) override;
    // Operation 1 (the component is being destroyed): OnRectTransformRemoved to the hierarchy;
    // always followed by the driven-properties call.
    void Deactivate(int32_t operation) override;

    const Vector2f& GetAnchorMin() const { return m_AnchorMin; }
    const Vector2f& GetAnchorMax() const { return m_AnchorMax; }
    const Vector2f& GetAnchoredPosition() const { return m_AnchoredPosition; }
    const Vector2f& GetSizeDelta() const { return m_SizeDelta; }
    const Vector2f& GetPivot() const { return m_Pivot; }
    // Approximately equal values change nothing; otherwise store and update the layout.
    void SetAnchoredPosition(const Vector2f& value);
    void SetSizeDelta(const Vector2f& value);
    void SetPivot(const Vector2f& value);

    // Stores all five layout values as loading does: no comparison and no layout update.
    void SetLayoutValuesInternal(const Vector2f& anchorMin, const Vector2f& anchorMax,
                                 const Vector2f& anchoredPosition, const Vector2f& sizeDelta,
                                 const Vector2f& pivot);

    // The rectangle in the father's space (the father's rectangle when it is a RectTransform).
    Rect GetRectInParentSpace();
    // The cached rectangle in own space; computed first when all four values are 0.
    Rect GetRect();
    // Moves the local position to the pivot point and refreshes the cached rectangle.
    int32_t RecalculateRect();
    // RecalculateRect, then on a changed rectangle the children and OnRectTransformDimensionsChange.
    void UpdateRect();
    // Children first, so dimension messages reach the deepest changed rectangles first.
    void UpdateChildRects();
    // The class's OnTransformChanged handler.
    void OnTransformChanged(int32_t mask);
    void SendReapplyDrivenProperties();

    // Transform's fields, then the five layout vectors.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    // Class init: the handler of OnTransformChanged (and the field rename of the stored
    // anchored position).
    static void InitializeClass();
    static void CleanupClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    void SetLayoutDefaults();

    Rect m_Rect;
    Vector2f m_AnchorMin;
    Vector2f m_AnchorMax;
    Vector2f m_AnchoredPosition;
    Vector2f m_SizeDelta;
    Vector2f m_Pivot;
};

template <class TransferFunction> void RectTransform::Transfer(TransferFunction& transfer)
{
    Transform::Transfer(transfer);
    transfer.Transfer(m_AnchorMin, "m_AnchorMin", kMathMetaFlowMappingStyle);
    transfer.Transfer(m_AnchorMax, "m_AnchorMax", kMathMetaFlowMappingStyle);
    transfer.Transfer(m_AnchoredPosition, "m_AnchoredPosition", kMathMetaFlowMappingStyle);
    transfer.Transfer(m_SizeDelta, "m_SizeDelta", kMathMetaFlowMappingStyle);
    transfer.Transfer(m_Pivot, "m_Pivot", kMathMetaFlowMappingStyle);
}
