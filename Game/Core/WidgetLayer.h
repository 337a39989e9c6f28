#pragma once
// A fixed pool of 60 widgets: screens open, close and query widgets in it, the frame updates it once
// and the render pass draws it in draw order. Nothing is allocated after construction.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Core/Widget.h"

namespace Game
{
struct WidgetLayer : zeptoc::Object
{
    static constexpr int32_t kCapacity = 60;
    // Draw orders from here on count as open but are never drawn.
    static constexpr int32_t kHiddenOrder = 10000;

    int32_t openCount;
    int32_t freeSlot;
    int32_t layerIndex;
    ArrayRef<Ref<Widget>> widgets;

    // The widget in `slot`, or null for a slot outside the pool (a full layer's adds give -1), so a
    // screen skips what it would write there.
    Widget* WidgetAt(int32_t slot) const
    {
        if (slot < 0 || slot >= (int32_t)widgets->GetLength())
            return nullptr;
        return widgets->At(slot).Get();
    }
    ArrayRef<int32_t> drawList;
    ArrayRef<bool> listed;
    Ref<GameCore> game;
    // Entries of drawList written by the last sort.
    int32_t drawCount;

    void Construct(Ref<GameCore> owner);
    void SetLayerIndex(int32_t index);
    int32_t AddWidget(int32_t order, int32_t kind, float x, float y);
    int32_t AddWidgetText(int32_t order, int32_t kind, Ref<zeptoc::String> text, float x, float y);
    int32_t AddWidgetTexts2(int32_t order, int32_t kind, Ref<zeptoc::String> text1, Ref<zeptoc::String> text2,
                            float x, float y);
    int32_t AddWidgetTexts3(int32_t order, int32_t kind, Ref<zeptoc::String> text1, Ref<zeptoc::String> text2,
                            Ref<zeptoc::String> text3, float x, float y);
    void FindFreeSlot();
    void CloseWidget(int32_t slot);
    void CloseAll();
    void CloseWidgetsOfKind(int32_t kind);
    bool HasOpenWidgetOfKind(int32_t kind);
    // Open or still closing: a widget of the kind is drawn.
    bool HasShownWidgetOfKind(int32_t kind);
    void Update();
    void SortDrawOrder();
    void Draw();

private:
    // The slot an add takes, already initialised, or -1.
    int32_t TakeSlot(int32_t order, int32_t kind, float x, float y);
    void FinishAdd();
};

void RegisterWidgetLayer(zeptoc::Image* image);
} // namespace Game
