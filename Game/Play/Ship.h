#pragma once
// The player ships and their list.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Play/Entity.h"

namespace Game
{
struct PlayerShip : GameEntity
{
    static inline ArrayRef<float> blinkTable;
    // Steering response: vx = vx * steerKeep + speed * steer * steerBlend; the control scheme sets both.
    static inline float steerBlend = 0.25f;
    static inline float steerKeep = 0.75f;

    Ref<GameCore> game;
    float charge;
    float steering;
    int32_t blinkCounter;
    bool formFlag;
    bool sideFlag;
    bool highlightFlag;
    float glow;
    float spark;
    Color colour0;
    Color colour1;
    Color colour2;
    float aimX;
    bool iconsBelow;
    bool marksAbove;
    float fadeFactor;
    int32_t iconCount;
    int32_t level;
    int32_t markCount;
    int32_t upgradePoints;
    ArrayRef<int32_t> upgradeLevels;
    ArrayRef<Ref<zeptoc::String>> upgradeNames;
    // What the enemies read of the ship (Game/Play/PlayStandIns.cpp until the ship flies).
    float appear;
    bool onTop;
    bool switching;
    float shieldTime;
    bool switchReversed;
    float switchCooldown;
    int32_t hitsTaken;
    void TakeHit();
    // What the shots, pickups and play screen use of the ship (Game/Play/PlayStandIns.cpp and
    // Game/Play/PlayEntryStandIns.cpp until it flies).
    float magnet;
    float bombCharge;
    int32_t bombCapacity;
    int32_t bombs;
    float bombPower;
    int32_t lives;
    int32_t savedLives;
    void Gain(float amount);
    void StartShield();
    void Start(int32_t index, float atX, float atY);
    void Explode();
    bool BuyUpgrade(int32_t upgrade);
    int32_t UpgradeLevelSum();

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        if (blinkTable.Get() == nullptr)
            blinkTable = NewArray<float>(6);
        upgradeLevels = NewArray<int32_t>(10);
        upgradeNames = NewArray<Ref<zeptoc::String>>(10);
    }
    // Where the ship's echo quad is drawn; for now the ship's own position.
    Vector2 EchoPosition(float atX, float atY) { return Vector2(atX, atY); }
    // Game/Play/WidgetPlayStandIns.cpp.
    int32_t MarkCount() const;
    int32_t UpgradeValue(int32_t upgrade, int32_t level) const;
    int32_t UpgradeCostTo(int32_t upgrade, int32_t level) const;
};

struct ShipList : zeptoc::Object
{
    int32_t count;
    ArrayRef<Ref<PlayerShip>> ships;
    Ref<GameCore> game;
    int32_t savedBombs;
    float savedBombCharge;
    // Game/Play/PlayEntryStandIns.cpp until the ship flies.
    void Reset();
    void RestartFirstShip(float atX, float atY);
    void StartFirstShip(float atX, float atY);
    void UpdateAll();
    bool AllShipsDown();
    void RefreshStats();
    void SaveBombStock();
    void RestoreBombStock();
    void AddUpgradePoints(int32_t points);
    void SaveLives();

    void Construct(Ref<GameCore> owner)
    {
        count = 1;
        game = owner;
        ships = NewArray<Ref<PlayerShip>>(1);
        Ref<PlayerShip> ship = NewInstance<PlayerShip>();
        ship->Construct(owner);
        ships->At(0) = ship;
    }
};

inline void RegisterShips(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<PlayerShip, GameEntity>(image, "Game", "PlayerShip")
        .Method<&PlayerShip::Construct>(".ctor")
        .Method<&PlayerShip::EchoPosition>("EchoPosition");
    ClassBuilder<ShipList>(image, "Game", "ShipList").Method<&ShipList::Construct>(".ctor");
}
} // namespace Game
