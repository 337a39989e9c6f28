#pragma once
// Manager base classes. GameManager is the base of every settings or manager object held in a
// slot of the manager context; GlobalGameManager of those stored once in the main data file,
// LevelGameManager of those that come with each scene.
#include "Runtime/Objects/BaseClasses/Object.h"

class GameManager : public Object
{
public:
    static constexpr int32_t kClassID = ClassID::GameManager;

    explicit GameManager(MemoryLabel label);
    ~GameManager() override;
    // Clears every manager-context slot that holds this manager.
    void CleanupBeforeDestroy() override;
    int32_t GetClassID() const override { return kClassID; }

    // Appended operations, in slot order.
    // Consulted when the manager context collects flagged level managers; true for every manager.
    virtual bool IsManagerFlagged() const;
    virtual void NetworkOnApplicationQuit();
    virtual void NetworkUpdate();

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Object::Transfer(transfer);
    }

    static void RegisterClass();
};

class GlobalGameManager : public GameManager
{
public:
    static constexpr int32_t kClassID = ClassID::GlobalGameManager;

    explicit GlobalGameManager(MemoryLabel label);
    ~GlobalGameManager() override;
    // A manager is named after its registered class.
    const char* GetName() const override;
    int32_t GetClassID() const override { return kClassID; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        GameManager::Transfer(transfer);
    }

    static void RegisterClass();
};

class LevelGameManager : public GameManager
{
public:
    static constexpr int32_t kClassID = ClassID::LevelGameManager;

    explicit LevelGameManager(MemoryLabel label);
    ~LevelGameManager() override;
    const char* GetName() const override;
    int32_t GetClassID() const override { return kClassID; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        GameManager::Transfer(transfer);
    }

    static void RegisterClass();
};

// Manager-context slots as the manager base sees them. The manager context installs its slot
// accessors at start-up; until then no manager sits in any slot.
constexpr int32_t kManagerContextSlotCount = 25;
struct ManagerContextAccess
{
    GameManager* (*getSlot)(int32_t index);
    void (*setSlot)(int32_t index, GameManager* manager);
};
void SetManagerContextAccess(const ManagerContextAccess* access);
// The manager in that slot, or null (also for indices outside 0-24).
GameManager* GetGameManagerFromContext(int32_t index);

// The default cursor as the player settings describe it. Both copies are always written
// together; nothing in the engine reads the record back.
struct CursorDefaultsCopy
{
    int32_t reserved;
    int32_t textureInstanceID;
    float hotspotX;
    float hotspotY;
};
struct CursorDefaults
{
    CursorDefaultsCopy copies[2];
    bool isSet;
};

// Creates the record when missing; with a texture stores it into both copies and sets the flag.
void SetDefaultCursor(Object* texture, float hotspotX, float hotspotY);
// Frees the record (creating it first when missing). Engine shutdown.
void ReleaseCursorDefaults();
// The record, or null before SetDefaultCursor.
const CursorDefaults* GetCursorDefaults();
