#pragma once
// The player's ship and the list that owns it. The ship lives on the bottom line (y = 675 - radius)
// or the top line (y = 45 + radius), slides along it, switches sides, fires volleys and bombs.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Play/Entity.h"

namespace Game
{
struct PlayerShip : GameEntity
{
    static constexpr int32_t kUpgrades = 10;
    static constexpr int32_t kLevels = 5;
    static constexpr int32_t kValuedLevels = 4;

    // Constant data by speed level (upgrade 1); entry 0 of speedTable is the speed at reset.
    static inline ArrayRef<float> speedTable;
    static inline ArrayRef<float> dragSpeedTable;
    static inline ArrayRef<float> switchSpeedTable;
    static inline ArrayRef<float> dragBoostTable;
    // Opacity of the ship's blink, by grace frame mod 6; read by the drawing only.
    static inline ArrayRef<float> drawAlpha;
    static inline float shipMargin = 80.0f;
    // Steering response: vx = vx * steerKeep + moveSpeed * steer * steerBlend; the control scheme sets both.
    static inline float steerBlend = 0.25f;
    static inline float steerKeep = 0.75f;

    Ref<GameCore> game;
    int32_t index;
    // Warp-in progress 0..1; shots cannot hit the ship before 1.
    float appear;
    Color palette[5];
    float pulsePhase;
    float pulse;
    float switchSpeed;
    float moveSpeed;
    float switchAccel;
    bool onTop;
    bool switchStarted;
    bool headingTop;
    bool switching;
    // Frames before another switch may start.
    float switchCooldown;
    // Seconds of shield left.
    float shieldTime;
    float magnet;
    ArrayRef<int32_t> upgradeLevels;
    ArrayRef<int32_t> upgradeValues;
    ArrayRef<Ref<zeptoc::String>> upgradeNames;
    int32_t upgradePoints;
    bool bombing;
    float bombCharge;
    int32_t bombCapacity;
    int32_t bombs;
    float glow;
    int32_t lives;
    // Update calls of hit protection left.
    int32_t graceFrames;
    int32_t widgetSlot;
    // Frames until the next volley.
    float fireCooldown;
    int32_t shieldCountdown;
    int32_t savedLives;
    // The current switch was already turned back by an enemy.
    bool switchReversed;
    ArrayRef<float> landingMagnetTable;
    ArrayRef<float> magnetTable;
    float dragTargetX;
    // 0..1 position of the drag target on the steering band, for the HUD slider.
    float dragSlider;
    float dragDistance;
    float dragScale;
    bool dragAnchored;
    float dragOffset;
    float steer;
    bool bombSide;
    float bombShotTimer;
    ArrayRef<float> bombDrainTable;
    // 0..1 energy of the running bomb volley.
    float bombPower;

    void Construct(Ref<GameCore> owner);
    void Start(int32_t shipIndex, float atX, float atY);
    void ResetStats(int32_t shipIndex);
    void Update();
    void HandleInput();
    void UpdateSpeeds();
    void Steer(float input);
    void Move();
    void KeepOnSide();
    void Land();
    void SwitchEffects();
    void UpdatePalette();
    void TakeHit();
    void HitEffect();
    void Destroy();
    void Explode();
    void Gain(float amount);
    void StartShield();
    void AddBombs();
    int32_t MaxLives() const;
    void SaveLives() { savedLives = lives; }
    void RestoreLives();
    void ReplayAppear();

    // Weapons (Weapons.cpp).
    void UpdateBombStock();
    void StartBomb();
    void BombVolley();
    void BombEndEffect();
    void AutoFire();

    // Upgrades (Upgrades.cpp). Levels outside 0..3 (0..4 for the level itself) give 0 / are refused.
    int32_t UpgradeValue(int32_t upgrade, int32_t level) const;
    int32_t UpgradeCost(int32_t upgrade, int32_t extra) const;
    bool BuyUpgrade(int32_t upgrade);
    bool SellUpgrade(int32_t upgrade);
    bool CanBuyUpgrade(int32_t upgrade) const;
    int32_t UpgradeLevelSum() const;
    int32_t UpgradeValueSum(int32_t upgrade, int32_t top) const;

    // Where the ship's echo quad is drawn; for now the ship's own position.
    Vector2 EchoPosition(float atX, float atY) { return Vector2(atX, atY); }
};

struct ShipList : zeptoc::Object
{
    int32_t count;
    ArrayRef<Ref<PlayerShip>> ships;
    Ref<GameCore> game;
    float savedBombCharge;
    int32_t savedBombs;

    void Construct(Ref<GameCore> owner);
    void Reset();
    void RestartFirstShip(float atX, float atY);
    void StartFirstShip(float atX, float atY);
    void UpdateAll();
    bool AllShipsDown();
    void RefreshStats();
    void SaveBombStock();
    void RestoreBombStock();
    void AddUpgradePoints(int32_t n);
    void SaveLives();
    Vector2 FirstShipPosition();
    void DestroyAll();
    void RestoreLives();
    void AddLife();
};

// The class-wide tables of the ship, read from the data once per runtime.
void ReadShipStatics();
void ForgetShipStatics();
void RegisterShips(zeptoc::Image* image);
} // namespace Game
