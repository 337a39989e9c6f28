/*
 * Runs a fixed pool of kCapacity widgets that are built once and then reused by slot number.
 * Adding goes through TakeSlot, which initialises a widget, and FinishAdd, which counts it and
 * looks up the next free slot. Closing only calls Close on the widget; the shared openCount drops
 * when Update runs SortDrawOrder, which recounts active widgets and rebuilds the draw list. Draw
 * walks that list, so changes made after a sort don't alter what is drawn until the next one.
 */
#include "Game/Core/WidgetLayer.h"

namespace Game
{
void WidgetLayer::Construct(Ref<GameCore> owner)
{
    game = owner;
    // Every slot is filled here, so the other methods index the pool without null checks, and
    // Construct must run before them.
    widgets = NewArray<Ref<Widget>>(kCapacity);
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Widget> widget = NewInstance<Widget>();
        widget->Construct(owner);
        widgets->At(i) = widget;
    }
    drawList = NewArray<int32_t>(kCapacity);
    listed = NewArray<bool>(kCapacity);
    openCount = 0;
    freeSlot = 0;
    drawCount = 0;
}

void WidgetLayer::SetLayerIndex(int32_t index)
{
    // Passed to Init for widgets added from now on; this setter doesn't touch those already in the
    // pool.
    layerIndex = index;
}

// Returns -1 when the pool is full. A slot returned here isn't counted yet, so the caller must
// follow up with FinishAdd.
int32_t WidgetLayer::TakeSlot(int32_t order, int32_t kind, float x, float y)
{
    if (openCount >= kCapacity)
        return -1;
    // -1 is left over from when the pool filled up. If a later sort has lowered openCount, a new
    // scan can find a slot again.
    if (freeSlot == -1)
    {
        FindFreeSlot();
        if (freeSlot == -1)
            return -1;
    }
    const int32_t slot = freeSlot;
    widgets->At(slot)->Init(slot, order, kind, layerIndex, x, y);
    return slot;
}

void WidgetLayer::FinishAdd()
{
    // Count first: when this add takes the last place, openCount equals kCapacity and FindFreeSlot
    // sets freeSlot to -1.
    openCount++;
    FindFreeSlot();
}

int32_t WidgetLayer::AddWidget(int32_t order, int32_t kind, float x, float y)
{
    const int32_t slot = TakeSlot(order, kind, x, y);
    if (slot >= 0)
        FinishAdd();
    return slot;
}

int32_t WidgetLayer::AddWidgetText(int32_t order, int32_t kind, Ref<zeptoc::String> text, float x, float y)
{
    const int32_t slot = TakeSlot(order, kind, x, y);
    if (slot < 0)
        return -1;
    widgets->At(slot)->text1 = text;
    FinishAdd();
    return slot;
}

int32_t WidgetLayer::AddWidgetTexts2(int32_t order, int32_t kind, Ref<zeptoc::String> text1,
                                     Ref<zeptoc::String> text2, float x, float y)
{
    const int32_t slot = TakeSlot(order, kind, x, y);
    if (slot < 0)
        return -1;
    Widget& widget = *widgets->At(slot);
    widget.text1 = text1;
    widget.text2 = text2;
    FinishAdd();
    return slot;
}

int32_t WidgetLayer::AddWidgetTexts3(int32_t order, int32_t kind, Ref<zeptoc::String> text1,
                                     Ref<zeptoc::String> text2, Ref<zeptoc::String> text3, float x, float y)
{
    const int32_t slot = TakeSlot(order, kind, x, y);
    if (slot < 0)
        return -1;
    Widget& widget = *widgets->At(slot);
    widget.text1 = text1;
    widget.text2 = text2;
    widget.text3 = text3;
    FinishAdd();
    return slot;
}

// Picks the lowest inactive slot, so a slot number can later stand for a different widget than the
// one first added under it.
void WidgetLayer::FindFreeSlot()
{
    if (openCount >= kCapacity)
    {
        freeSlot = -1;
        return;
    }
    for (int32_t i = 0; i < kCapacity; i++)
    {
        if (!widgets->At(i)->active)
        {
            freeSlot = i;
            return;
        }
    }
}

void WidgetLayer::CloseWidget(int32_t slot)
{
    if (slot < 0 || slot >= kCapacity)
        return;
    Widget& widget = *widgets->At(slot);
    // A widget that is closing but still active gets Close again.
    if (widget.active)
        widget.Close();
}

void WidgetLayer::CloseAll()
{
    for (int32_t i = 0; i < kCapacity; i++)
        CloseWidget(i);
}

void WidgetLayer::CloseWidgetsOfKind(int32_t kind)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Widget& widget = *widgets->At(i);
        if (widget.active && widget.kind == kind)
            widget.Close();
    }
}

// Ignores widgets that are already closing, unlike HasShownWidgetOfKind, which counts them until
// they become inactive.
bool WidgetLayer::HasOpenWidgetOfKind(int32_t kind)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        const Widget& widget = *widgets->At(i);
        if (widget.active && !widget.closing && widget.kind == kind)
            return true;
    }
    return false;
}

bool WidgetLayer::HasShownWidgetOfKind(int32_t kind)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        const Widget& widget = *widgets->At(i);
        if (widget.active && widget.kind == kind)
            return true;
    }
    return false;
}

void WidgetLayer::Update()
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Widget& widget = *widgets->At(i);
        if (widget.active)
            widget.Update();
    }
    // Sorting after the updates means a widget that went inactive in this pass leaves the count
    // and the draw list at once.
    SortDrawOrder();
}

void WidgetLayer::SortDrawOrder()
{
    // The order of a selection sort that takes the lowest order first and the lowest slot on ties:
    // a stable insertion sort of the drawable slots gives the same list in far fewer steps.
    int32_t* order = drawList->Data();
    bool* marks = listed->Data();
    int32_t keys[kCapacity];
    int32_t active = 0;
    int32_t count = 0;
    for (int32_t i = 0; i < kCapacity; i++)
    {
        const Widget& widget = *widgets->At(i);
        marks[i] = false;
        if (!widget.active)
            continue;
        // Counted before the hidden check, because a hidden widget still occupies its slot.
        active++;
        if (widget.drawOrder >= kHiddenOrder)
            continue;
        const int32_t key = widget.drawOrder;
        int32_t j = count;
        // Strict comparison keeps equal orders in slot order: slots 0, 1, 2 with orders 5, 3, 5
        // give the list 1, 0, 2.
        while (j > 0 && keys[j - 1] > key)
        {
            keys[j] = keys[j - 1];
            order[j] = order[j - 1];
            j--;
        }
        keys[j] = key;
        order[j] = i;
        marks[i] = true;
        count++;
    }
    openCount = active;
    drawCount = count;
}

void WidgetLayer::Draw()
{
    for (int32_t j = 0; j < drawCount; j++)
        widgets->At(drawList->At(j))->Draw();
}

void RegisterWidgetLayer(zeptoc::Image* image)
{
    // TakeSlot and FinishAdd are left out, as they are only steps within the registered add
    // methods.
    zeptoc::ClassBuilder<WidgetLayer>(image, "Game", "WidgetLayer")
        .Field("openCount", &WidgetLayer::openCount)
        .Field("freeSlot", &WidgetLayer::freeSlot)
        .Field("layerIndex", &WidgetLayer::layerIndex)
        .Method<&WidgetLayer::Construct>(".ctor")
        .Method<&WidgetLayer::SetLayerIndex>("SetLayerIndex")
        .Method<&WidgetLayer::AddWidget>("AddWidget")
        .Method<&WidgetLayer::AddWidgetText>("AddWidgetText")
        .Method<&WidgetLayer::AddWidgetTexts2>("AddWidgetTexts2")
        .Method<&WidgetLayer::AddWidgetTexts3>("AddWidgetTexts3")
        .Method<&WidgetLayer::FindFreeSlot>("FindFreeSlot")
        .Method<&WidgetLayer::CloseWidget>("CloseWidget")
        .Method<&WidgetLayer::CloseAll>("CloseAll")
        .Method<&WidgetLayer::CloseWidgetsOfKind>("CloseWidgetsOfKind")
        .Method<&WidgetLayer::HasOpenWidgetOfKind>("HasOpenWidgetOfKind")
        .Method<&WidgetLayer::HasShownWidgetOfKind>("HasShownWidgetOfKind")
        .Method<&WidgetLayer::Update>("Update")
        .Method<&WidgetLayer::SortDrawOrder>("SortDrawOrder")
        .Method<&WidgetLayer::Draw>("Draw");
}
} // namespace Game
