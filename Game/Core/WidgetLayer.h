#pragma once
// Stand-in of a widget layer: an empty layer that knows its index and draws nothing.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
struct WidgetLayer : zeptoc::Object
{
    int32_t openCount;
    int32_t freeSlot;
    int32_t layerIndex;
    Ref<GameCore> game;

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        openCount = 0;
        freeSlot = 0;
    }
    void SetLayerIndex(int32_t index) { layerIndex = index; }
    void Update() {}
    void Draw() {}
};

inline void RegisterWidgetLayer(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<WidgetLayer>(image, "Game", "WidgetLayer")
        .Method<&WidgetLayer::Construct>(".ctor")
        .Method<&WidgetLayer::SetLayerIndex>("SetLayerIndex")
        .Method<&WidgetLayer::Update>("Update")
        .Method<&WidgetLayer::Draw>("Draw");
}
} // namespace Game
