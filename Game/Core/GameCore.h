#pragma once
// The game's central object: one instance for the run, made by GameHost. It owns the pools, the
// widget layers, the sprite and glyph tables, the quad buffers and every piece of state the screens
// share; the rest of the game reads and writes its fields directly. Fields keep their declaration
// order (saved data and the screens rely on the grouping), arrays are fixed managed arrays made once.
#include <cstdint>
#include <string>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/Vectors.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"

namespace Game
{
using VexelEngine::Color;
using VexelEngine::Rect;
using VexelEngine::Vector2;
using VexelEngine::Vector3;

struct GameHost;
struct GameAudio;
struct CameraDirector;
struct ZoneRecord;
struct AchievementTracker;
struct UnlockStore;
struct PlayerShip;
struct ShipList;
struct ParticleBuffer;
struct EnemyPool;
struct ShotPool;
struct PickupPool;
struct WaveFormation;
struct FormationMover;
struct WidgetLayer;
struct Widget;

// Screen states; GameCore::Render picks the menu or the play pass by state.
enum GameState : int32_t
{
    Boot = 0,
    MainMenu = 1,
    ZoneSelect = 2,
    CheckpointSelect = 3,
    ZoneIntro = 4,
    Play = 5,
    ZoneResults = 6,
    AchievementList = 7,
    Store = 8,
    OptionsMenu = 9,
    EffectsSettings = 10,
    MusicPlayer = 11,
    ControlSetup = 12,
    LinksScreen = 13,
    ExtraStageSelect = 14,
    ExtraStageStart = 15,
};

// A sprite's rectangle on the sheet in pixels, y downward from the top-left corner.
struct AtlasRect
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// A glyph's box on the font page, where it sits relative to the pen and how far the pen moves,
// all in page pixels.
struct FontGlyph
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t xOffset;
    int32_t yOffset;
    int32_t advance;
};

// Control scheme settings packed as one record for conversion.
struct PackedSettings
{
    int32_t valueA;
    int32_t valueB;
    int32_t valueC;
    bool flag;
    int32_t valueD;
    int32_t valueE;
    int32_t valueF;

    void Reset();
};

// The frame's touch record, kept by HandleInput.
struct PointerState
{
    Vector2 pointerScreen;
    Vector2 touchStart;
    Vector2 touchPrevious;
    Vector2 lastReleasePos;
    Vector2 secondPointerScreen;
    int32_t touchFrames;
    int32_t secondTouchFrames;
    float touchStartTime;
    float releaseTime;
    float previousReleaseTime;
    float spareA;
    float tilt;
    float spareB;
    bool pointerDown;
    bool dragHorizontal;
    bool dragVertical;
    bool secondPointerDown;
    bool released;
    bool tapped;
    bool doubleTapped;

    void Reset();
};

struct GameCore : zeptoc::Object
{
    // --- Statics (GameCore::InitStatics) ---
    static inline float overscan;
    static inline ArrayRef<float> laneShades;
    static inline int32_t baseCount;
    static inline float frameRatio;
    static inline float deltaTime;
    static inline Vector2 screenCentre;
    static inline Vector2 viewCentre;
    static inline ArrayRef<Ref<zeptoc::String>> leaderboardIds;

    // --- Sprite sheet ---
    int32_t sheetWidth = 1024;
    int32_t sheetHeight = 1024;
    ArrayRef<AtlasRect> atlas;

    // --- Settings and HUD layout ---
    int32_t effectsLevel = 0;
    int32_t effectsLevelMin = 0;
    int32_t effectsLevelMax = 2;
    int32_t effectsLevelDefault = 1;
    float safeLeft = 120.0f;
    float safeTop = 15.0f;
    float safeRight = 1160.0f;
    float safeBottom = 705.0f;
    float dimLevel = 1.0f;

    // --- HUD animation ---
    float hudLevel = 0.0f;
    float hudButtonPulse = 0.0f;
    float scoreFlash = 0.0f;
    float fireLevel = 0.0f;
    float controlsLevel = 0.0f;
    float steerPressedLeft = 0.0f;
    float steerPressedRight = 0.0f;
    float secondButtonPulse = 0.0f;
    float fireButtonPulse = 0.0f;
    float currencyNoticeLevel = 0.0f;
    float currencyShowTime = 5.0f;
    float buttonAlphaBase = 0.3f;
    float buttonAlphaPulse = 0.4f;
    bool steerMarkerShown = false;

    // --- Pointer trail ---
    ArrayRef<Vector2> trailPositions;
    ArrayRef<float> trailLife;
    ArrayRef<float> trailAngles;
    ArrayRef<Color> trailColours;
    int32_t trailNext = 0;

    // --- Playfield frame ---
    bool framesHidden = true;
    float frameLevel = 0.0f;

    // --- Sprite and glyph tables ---
    ArrayRef<Vector2> spriteUvTopLeft;
    ArrayRef<Vector2> spriteUvBottomRight;
    ArrayRef<Vector2> glyphUvTopLeft;
    ArrayRef<Vector2> glyphUvBottomRight;
    ArrayRef<Vector2> glyphSize;
    ArrayRef<Vector2> glyphOffset;
    ArrayRef<float> glyphAdvance;

    // --- Quad buffers ---
    ArrayRef<Vector3> hudVertices;
    ArrayRef<Vector2> hudUvs;
    ArrayRef<Color> hudColours;
    ArrayRef<int32_t> hudTriangles;
    ArrayRef<Vector3> frameVertices;
    ArrayRef<Vector2> frameUvs;
    ArrayRef<Color> frameColours;
    ArrayRef<int32_t> frameTriangles;
    ArrayRef<Vector3> targetVertices;
    ArrayRef<Vector2> targetUvs;
    ArrayRef<Color> targetColours;
    ArrayRef<int32_t> targetTriangles;
    int32_t quadLimit = 0;
    int32_t quadCount = 0;
    int32_t frameBucket = 0;
    bool bucketChanged = false;
    float depth = 0.0f;
    int32_t bucketStep = 64;
    ArrayRef<int32_t> bucketQuadCounts;
    ArrayRef<ArrayRef<Vector3>> bucketVertices;
    ArrayRef<ArrayRef<Vector2>> bucketUvs;
    ArrayRef<ArrayRef<Color>> bucketColours;
    ArrayRef<ArrayRef<int32_t>> bucketTriangles;
    int32_t workQuadCapacity = 0;
    ArrayRef<Vector3> workVertices;
    ArrayRef<Vector2> workUvs;
    ArrayRef<Color> workColours;
    ArrayRef<int32_t> workTriangles;
    int32_t dimVertexCount = 0;

    // --- Bitmap font ---
    ArrayRef<FontGlyph> font;
    int32_t fontSize = 80;

    // --- Owned objects and screen state ---
    Ref<ShipList> ships;
    Ref<ParticleBuffer> particles;
    Ref<EnemyPool> enemies;
    Ref<ShotPool> shots;
    Ref<PickupPool> pickups;
    Ref<WaveFormation> formation;
    Ref<FormationMover> formationMover;
    Ref<CameraDirector> cameraDirector;
    ArrayRef<Ref<WidgetLayer>> widgetLayers;
    bool backgroundFlashOn = true;
    int32_t nextState = GameState::Boot;
    int32_t state = GameState::Boot;
    int32_t subState = 0;
    int32_t savedSubState = 0;
    float stepTimer = 0.0f;
    Ref<GameAudio> audio;
    Ref<GameHost> host;

    // --- Screen values ---
    // Music player: the track is kept between visits, the sliders reset on every opening.
    int32_t playerTrack = 0;
    bool playerPaused = true;
    float playerFilter = 2.0f;
    float playerPitch = 1.0f;
    int32_t trackTitleWidget = -1;
    bool savedMusicEnabled = false;
    // Row that opened a purchase dialog (zone or pack to buy).
    int32_t dialogChoice = 0;
    int32_t setupRowCount = 5;
    bool enteredFromPlay = false;
    int32_t effectsRowCount = 2;
    // Ending: the start time of its last credit line, and whether it offers the continue row.
    float creditTime = 0.0f;
    bool finalZoneOpen = false;
    bool hardMode = false;
    int32_t extraStage = 0;
    int32_t extraStageVariant = 0;
    ArrayRef<bool> extraStageLocked;
    ArrayRef<int32_t> extraBestWave;
    ArrayRef<int64_t> extraBestScore;
    // Upgrade levels the ship gets in each extra stage, and the chosen stage's table.
    ArrayRef<int32_t> extraStageLevels0;
    ArrayRef<int32_t> extraStageLevels1;
    ArrayRef<int32_t> extraStageLevels2;
    ArrayRef<int32_t> extraStageLevels;
    // Zone select: two pages of six entries, the hard page one page width to the right.
    int32_t selectedZone = 0;
    float zonePageWidth = 1280.0f;
    float zoneRowSpacing = 90.0f;
    float zoneColumnSpacing = 360.0f;
    float zoneGridOffsetY = 5.0f;
    ArrayRef<float> zoneGridX;
    ArrayRef<float> zoneGridY;
    // 0 shows the normal page, -zonePageWidth the hard one; the widgets draw the entries shifted by it.
    float zoneScroll = 0.0f;
    float zoneScrollTarget = 0.0f;
    float zoneScrollAnchor = 0.0f;
    int32_t zonePageWidget = -1;
    int32_t zoneSelectDirection = 1;
    // Checkpoint select.
    int32_t checkpointCount = 1;
    float checkpointSpacing = 310.0f;
    int32_t checkpoint = 0;
    bool checkpointChosen = false;
    int32_t autoBombsWidget = -1;
    ArrayRef<int32_t> rowWidgets;
    ArrayRef<Rect> rowRects;
    int32_t focusedRow = 0;
    bool serviceButtonFlag = false;
    bool menuToggle = false;
    int32_t playPromptDelay = 1800;
    float savedValueA = 0.0f;
    float playTimerStart = -1.0f;

    // --- Play screen values ---
    float playTime = 0.0f;
    int32_t playCounter = 0;
    int32_t rememberedRow0 = -1;
    int32_t rememberedRow1 = -1;
    int32_t waveBannerWidget = -1;
    int32_t timeBonusWidget = -1;
    int32_t noHitBonusWidget = -1;
    int32_t rememberedRow5 = -1;
    Ref<zeptoc::Object> playFocus;
    int32_t playValueA = 0;
    int32_t playValueB = 0;
    int32_t playValueC = 0;
    int32_t playValueD = 0;
    int32_t playValueE = 0;
    bool playFlagA = false;
    bool playFlagB = false;
    int32_t playValueF = 0;
    int32_t playValueG = 0;
    int32_t playValueH = 0;
    bool playFlagC = true;
    bool playFlagD = false;
    bool playFlagE = false;
    bool playFlagF = true;
    bool playFlagG = false;
    int32_t playValueI = 0;
    int32_t playValueJ = 0;
    int32_t playValueK = 0;
    int32_t playValueL = 0;
    bool playFlagH = false;

    // --- Second list values ---
    int32_t secondListCount = 11;
    int32_t secondListRow = -1;
    int32_t secondListValue = 0;
    int32_t secondListPairA0 = -1;
    int32_t secondListPairA1 = 0;
    int32_t secondListPairB0 = -1;
    int32_t secondListPairB1 = 0;
    int32_t secondListPressed = -1;
    ArrayRef<Rect> secondListRects;
    Vector2 secondListOrigin = Vector2(390.0f, 890.0f);
    // The upgrade grid's first row at 168, rows 105 apart: its first names clear of the points line.
    Vector2 secondListRowSize = Vector2(42.0f, 168.0f);
    Vector2 secondListCell = Vector2(105.0f, 45.0f);
    Vector2 secondListArea = Vector2(250.0f, 450.0f);
    int32_t secondListValueA = 0;
    int32_t secondListValueB = 0;
    int32_t secondListValueC = 0;
    float secondListScroll = 0.0f;
    int32_t focusedRow2 = -1;

    // --- Zone palette ---
    // The palette last applied (-1 none yet) and the mode it was applied in.
    int32_t lastPalette = -1;
    bool lastPaletteHard = false;
    // Brightness of the camera background, 0..1; a palette change or a lost ship sets it.
    float flashLevel = 0.0f;
    float paletteHueA = 0.0f;
    float paletteHueB = 0.16f;
    float paletteSaturation = 1.0f;
    float paletteValue = 1.0f;

    // --- Stars and frame timing ---
    // A star's speed per reference frame is drawn between these two.
    float starSpeedMin = -1.0f;
    float starSpeedMax = -0.5f;
    ArrayRef<Vector2> starPositions;
    ArrayRef<float> starSpeeds;
    float slowFrameThreshold = 1.0f / 30.0f;
    bool slowFrame = false;

    // --- Colours ---
    Color paletteColour0 = Color(0, 0, 0, 1);
    Color paletteColour1 = Color(0, 0, 0, 1);
    Color paletteColour2 = Color(0, 0, 0, 1);
    Color paletteColour3 = Color(0, 0, 0, 1);
    Color paletteColour4 = Color(0, 0, 0, 1);
    Color paletteColour5 = Color(0, 0, 0, 1);
    Color paletteColour6 = Color(0, 0, 0, 1);
    Color shadeColourA = Color(0, 0, 0, 1);
    Color shadeColourB = Color(0, 0, 0, 1);
    // Converted from hue, saturation and value at construction.
    Color warmColour0;
    Color warmColour1;
    Color warmColour2;
    Color warmColour3;
    Color warmColour4;
    Color warmColour5;
    Color warmColour6;
    Color warmColour7;
    Color warmColour8;
    Color fixedColour0 = Color(0, 0, 0.2f, 1);
    Color fixedColour1 = Color(0, 0.07f, 0.4f, 1);
    Color fixedColour2 = Color(0.02f, 0.14f, 0.6f, 1);
    Color fixedColour3 = Color(0.05f, 0.45f, 0.8f, 1);
    Color fixedColour4 = Color(0.1f, 0.75f, 0.9f, 1);
    Color fixedColour5 = Color(0.45f, 0.55f, 1, 1);
    Color fixedColour6 = Color(0.75f, 0.85f, 1, 1);
    Color fixedColour7 = Color(0, 0.1f, 0.4f, 1);
    Color fixedColour8 = Color(0.2f, 0.45f, 0.85f, 1);
    Color fixedColour9 = Color(0.05f, 0, 0.15f, 1);
    Color fixedColour10 = Color(0.15f, 0.02f, 0.35f, 1);
    Color fixedColour11 = Color(0.25f, 0.05f, 0.55f, 1);
    Color fixedColour12 = Color(0.25f, 0.15f, 0.85f, 1);
    Color fixedColour13 = Color(0.55f, 0.35f, 0.95f, 1);
    Color fixedColour14 = Color(0.7f, 0.35f, 1, 1);
    Color fixedColour15 = Color(0.9f, 0.55f, 1, 1);
    Color fixedColour16 = Color(0.2f, 0.05f, 0.35f, 1);
    Color fixedColour17 = Color(0.45f, 0.2f, 0.85f, 1);
    Color fixedColour18 = Color(0.67f, 0.08f, 0.78f, 1);
    Color fixedColour19 = Color(0.78f, 0.2f, 0.98f, 1);
    Color fixedColour20 = Color(0.86f, 0.47f, 0.98f, 1);
    Color fixedColour21 = Color(0.92f, 0.78f, 1, 1);
    Color fixedColour22 = Color(0.96f, 0.86f, 1, 1);
    Color fixedColour23 = Color(0.55f, 0.24f, 0.78f, 1);
    Color fixedColour24 = Color(0.82f, 0.75f, 1, 1);
    Color fixedColour25 = Color(0, 0.39f, 0.86f, 1);
    Color fixedColour26 = Color(0.16f, 0.71f, 0.98f, 1);
    Color fixedColour27 = Color(0.39f, 0.78f, 0.98f, 1);
    Color fixedColour28 = Color(0.59f, 0.86f, 1, 1);
    Color fixedColour29 = Color(0.71f, 0.94f, 1, 1);
    Color fixedColour30 = Color(0, 0.67f, 0.27f, 1);
    Color fixedColour31 = Color(0, 0.78f, 0.59f, 1);
    Color fixedColour32 = Color(0.12f, 0.86f, 0.71f, 1);
    Color fixedColour33 = Color(0.31f, 0.92f, 0.82f, 1);
    Color fixedColour34 = Color(0.51f, 0.94f, 0.94f, 1);
    Color fixedColour35 = Color(0.59f, 0.31f, 0, 1);
    Color fixedColour36 = Color(0.94f, 0.71f, 0.08f, 1);
    Color fixedColour37 = Color(0.98f, 0.94f, 0.59f, 1);
    Color fixedColour38 = Color(0.08f, 0.3f, 0, 1);
    Color fixedColour39 = Color(0.25f, 0.5f, 0.05f, 1);
    Color fixedColour40 = Color(0.5f, 0.75f, 0.1f, 1);
    Color fixedColour41 = Color(0.67f, 0.75f, 0.2f, 1);
    Color fixedColour42 = Color(0.67f, 0.31f, 0, 1);
    Color fixedColour43 = Color(0.76f, 0.45f, 0.02f, 1);
    Color fixedColour44 = Color(0.88f, 0.8f, 0.16f, 1);
    Color fixedColour45 = Color(1, 0.92f, 0.31f, 1);
    Color fixedColour46 = Color(0.69f, 0.02f, 0.01f, 1);
    Color fixedColour47 = Color(0.76f, 0.1f, 0.08f, 1);
    Color fixedColour48 = Color(0.88f, 0.31f, 0.31f, 1);
    Color fixedColour49 = Color(1, 0.75f, 0.75f, 1);
    Color fixedColour50 = Color(0.2f, 0.16f, 0.69f, 1);
    Color fixedColour51 = Color(0.1f, 0.24f, 0.2f, 1);
    Color fixedColour52 = Color(0.59f, 0.1f, 0.88f, 1);
    Color fixedColour53 = Color(0.2f, 0.6f, 1, 1);
    Color fixedColour54 = Color(0.95f, 0.95f, 0.95f, 1);
    Color fixedColour55 = Color(1, 1, 1, 1);
    Color fixedColour56 = Color(0.55f, 0.55f, 0.55f, 1);
    Color horizonColour = Color(0, 0, 0, 1);

    // --- Records, progress and score ---
    float flashPhase = 0.0f;
    float chargeFlash = 0.0f;
    float gameplayTimer = 0.0f;
    ArrayRef<Ref<ZoneRecord>> zoneRecords;
    Ref<AchievementTracker> achievements;
    Ref<UnlockStore> unlockStore;
    int64_t currency = 0;
    int64_t bestTotalNormal = 0;
    int64_t bestTotalHard = 0;
    int64_t zoneSumNormal = 0;
    int64_t zoneSumHard = 0;
    int64_t runningTotal = 0;
    int64_t score = 0;
    bool upgradesUnlocked = false;
    bool playPromptDone = false;
    int32_t playCountA = 0;
    int32_t playCountB = 0;
    int32_t playCountC = 0;
    int32_t playCountD = 0;
    uint8_t playCountByte = 0;
    bool menuFlagA = false;
    bool menuFlagB = false;
    float menuValueA = 0.0f;
    bool menuFlagC = false;
    float menuValueB = 0.0f;
    bool menuFlagD = false;
    int32_t wave = 0;
    bool playHalted = false;
    float cameraTargetY = 360.0f;
    bool soundOn = true;
    bool musicOn = true;
    // Set to true, false, false by Initialise.
    bool modeFlagA = false;
    bool modeFlagB = false;
    bool modeFlagC = false;
    bool extraMode = false;
    // Cleared by Initialise.
    bool modeFlagD = false;
    bool modeFlagE = false;
    bool checkpointFlag = false;
    // False while the grey hard-mode palette is in force.
    bool paletteColourful = true;
    bool shipSparkle = true;
    bool serviceHandlerFlag = false;
    int32_t cameraZoom = 2;
    // The pointer in playfield coordinates: the ray hit's x and minus its y.
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    VexelEngine::RaycastHit rayHit;
    Vector2 rowHalfWide = Vector2(350.0f, 40.0f);
    Vector2 rowHalf = Vector2(250.0f, 32.0f);
    Vector2 panelHalf = Vector2(130.0f, 60.0f);
    Vector2 panelHalfLarge = Vector2(170.0f, 70.0f);
    Vector2 rowHalfSmall = Vector2(42.0f, 42.0f);
    int32_t difficulty = 0;

    // --- Mode tables ---
    ArrayRef<float> formationPace;
    ArrayRef<float> speedUpScale;
    ArrayRef<float> enemyShotSpeedScale;
    ArrayRef<float> shotDamageScale;
    ArrayRef<int32_t> modeIntsA;
    ArrayRef<int32_t> modeIntsB;
    ArrayRef<float> gemCharge;
    ArrayRef<Ref<zeptoc::String>> difficultyNames;
    ArrayRef<bool> randomFlags;
    Ref<zeptoc::Object> playRefA;
    Ref<zeptoc::Object> playRefB;
    Ref<zeptoc::Object> playRefC;
    Ref<zeptoc::Object> playRefD;
    Ref<zeptoc::Object> playRefE;
    ArrayRef<int32_t> zoneStartWaves;
    ArrayRef<Ref<zeptoc::String>> zoneLine1;
    ArrayRef<Ref<zeptoc::String>> zoneLine2;
    ArrayRef<Ref<zeptoc::String>> zoneLine3;
    ArrayRef<Ref<zeptoc::String>> zoneLine4;
    ArrayRef<Ref<zeptoc::String>> endingLines;
    ArrayRef<Ref<zeptoc::String>> zoneLine1Hard;
    ArrayRef<Ref<zeptoc::String>> zoneLine2Hard;
    ArrayRef<Ref<zeptoc::String>> zoneLine3Hard;
    ArrayRef<Ref<zeptoc::String>> zoneLine4Hard;
    ArrayRef<Ref<zeptoc::String>> endingLinesHard;
    ArrayRef<float> zoneFactorNormal;
    ArrayRef<float> zoneFactorHard;
    float popupDelay = 0.0f;
    ArrayRef<int32_t> modeIntsC;
    ArrayRef<int32_t> modeIntsD;
    int32_t scoringStep = 0;

    // --- Controls and input ---
    // Action-button spacings; ReadLayoutSettings sets them for the screen size.
    float buttonRowStep = 250.0f;
    float buttonHalfStep = 125.0f;
    float buttonColumnStep = 250.0f;
    // 0 steer left, 1 steer right, 2 switch, 3 bomb, 4 second switch, 5 second bomb.
    ArrayRef<Rect> controlRects;
    ArrayRef<Vector2> controlPositions;
    ArrayRef<int32_t> controlHold;
    bool bombTwice = false;
    bool switchTwice = false;
    Rect pauseRect = Rect(0.0f, 0.0f, 0.0f, 0.0f);
    Vector2 pausePosition = Vector2(0.0f, 0.0f);
    int32_t pauseFrames = 0;
    Vector2 screenSize = Vector2(0.0f, 0.0f);
    bool touchSteering = false;
    bool relativeDrag = false;
    bool tiltSteering = false;
    bool tapToSwitch = true;
    bool touchControlsHidden = false;
    bool hudButtonHidden = false;
    PointerState pointer;
    // Control settings (saved with the progress).
    int32_t controlScheme = 0;
    int32_t controlSetupRow0 = 0;
    int32_t controlSetupRow1 = 1;
    bool controlSetupRow2 = true;
    int32_t controlSetupRow3 = 0;
    int32_t controlSetupRow4 = 0;
    int32_t controlSetupRow5 = 1;
    int32_t layoutVariant = 1;
    float dragSensitivity = 2.35f;
    float dragOffsetFraction = 0.0f;
    float tiltDeadZone = 0.05f;
    float tiltRange = 0.2f;
    float steerButtonGap = 225.0f;
    Vector2 steerButtonHalf = Vector2(100.0f, 100.0f);
    Vector2 actionButtonHalf = Vector2(100.0f, 100.0f);
    bool sleepDisabled = false;
    // Engine key codes: joystick buttons 7 and 5.
    int32_t leftKey = 337;
    int32_t rightKey = 335;
    Vector2 touchPoint = Vector2(0.0f, 0.0f);
    Vector2 secondTouchPoint = Vector2(0.0f, 0.0f);
    float keyAxis = 0.0f;
    // Binding sets no screen consults: mouse button per action, key and controller codes.
    ArrayRef<int32_t> mouseActions;
    ArrayRef<int32_t> keyLayout;
    ArrayRef<int32_t> padLayout;
    int32_t switchTouchFrames = 0;
    // Set while the landscape orientation is the second one; nothing reads it.
    bool orientationFlipped = false;
    // The horizontal axis of the input settings that steers, and the setup screens' option texts.
    Ref<zeptoc::String> steerAxisName;
    ArrayRef<Ref<zeptoc::String>> controlTexts;

    // --- Values the widgets read ---
    // The hidden toggle behind the main menu's emblem, which inverts all three.
    bool rainbowOn = false;
    bool rainbowMode = false;
    bool rainbowShots = false;
    float switchHue = 0.0f;

    // --- HUD number texts: formatted again only when the number changes, so a frame allocates nothing ---
    Ref<zeptoc::String> hudScoreText;
    int64_t hudScoreShown = 0;
    Ref<zeptoc::String> hudCurrencyText;
    int64_t hudCurrencyShown = 0;
    // Half the width of the currency notice's tag, made to hold its text when the text is made.
    float hudCurrencyHalf = 49.5f;

    // --- Construction (GameCore.cpp) ---
    static void InitStatics();
    // Drops the statics of a runtime that has shut down; the next construction sets them again.
    static void ForgetStatics();
    void Construct(Ref<GameHost> owner);
    void Initialise();
    void ReportBestScores();
    void SumZoneRecords();

    // --- Frame and screens (GameUpdate.cpp) ---
    void Update();
    // Menu rows: rectangles centred on (x, y) from the row half sizes of the moment.
    Rect RowRect(float x, float y);
    Rect RowRectWide(float x, float y);
    Rect RowRectHalfWidth(float x, float y);
    Rect RowRectSmall(float x, float y);
    void UpdateRowFocus(int32_t count, int32_t layer);
    void UpdateSecondRowFocus(int32_t count, int32_t layer);
    // Whether the focused row is chosen this frame (a tap or double tap); Escape chooses backRow.
    bool RowActivated(int32_t backRow, bool secondList);
    void HighlightRow(int32_t count, int32_t layer, int32_t row);
    void CloseMenuLayers();
    // The common end of every screen handler but Play's.
    void UpdateWidgetLayers();
    // Screen handlers of states 1..15, one source file of Game/Flow per screen.
    void UpdateMainMenu();
    void UpdateZoneSelect();
    void UpdateCheckpointSelect();
    void UpdateZoneIntro();
    void UpdatePlay();
    void UpdateZoneResults();
    void UpdateAchievementList();
    void UpdateStore();
    void UpdateOptionsMenu();
    void UpdateEffectsSettings();
    void UpdateMusicPlayer();
    void UpdateControlSetup();
    void UpdateLinksScreen();
    void UpdateExtraStageSelect();
    void UpdateExtraStageStart();
    // The backdrop's flash, stars and pulse (Backdrop.cpp).
    void UpdateBackgroundFlash();

    // --- Input (InputReading.cpp) ---
    void HandleInput();
    void UpdateMousePointer();
    bool PointerActive();

    // --- Control schemes (ControlSchemes.cpp) ---
    void SetControlScheme(int32_t scheme);
    void ComputeTouchLayout();
    void ControlRect();
    void UpdateTouchControls();
    float SteerAxis();
    bool SwitchPressed();
    bool BombPressed();
    Ref<zeptoc::String> SchemeName();
    Ref<zeptoc::String> SetupRow0Text();
    Ref<zeptoc::String> SetupRow1Text();
    Ref<zeptoc::String> SetupRow2Text();
    Ref<zeptoc::String> SetupRow5Text();

    // --- Flow (Game/Flow) ---
    void NewGame();
    void LoadProgress();
    void SaveProgress();
    void ReadLayoutSettings();
    void ApplyPlatformKeyDefaults();
    void SelectControlScheme();
    static Ref<zeptoc::String> FormatNumber(int64_t value);
    void InitWidgetFields();
    int32_t ZoneStartWave(int32_t zone);
    Ref<zeptoc::String> ZoneName(int32_t wave, bool mode);
    int32_t WaveInZone(int32_t wave);
    int32_t ScoreMultiplier();
    int32_t ShowAchievementPopup(Ref<zeptoc::String> title, int32_t reward, int32_t index);
    void StartGameServices();

    // --- Gameplay geometry (Game/Play/Entity.cpp) ---
    static Vector2 DirectionFromAngle(float angle);

    // --- Render passes (RenderPasses.cpp) ---
    void Render();
    void RenderMenuPass();
    void RenderPlayPass();
    void BeginOverlay();
    void SetFrontDepth();
    void BeginHud();
    void FinishHud();
    void DrawWidgetLayer0();
    void DrawWidgetLayer1();
    void DrawWidgetLayer2();
    void DrawStarfieldAndLanes();
    void DrawPlayfieldFrame();
    void UpdateDimming();
    void DrawPointerTrail();
    void FinishOverlay();

    // --- Playfield and HUD layers (Layers.cpp) ---
    void DrawExtraEffects();
    void DrawPickups();
    void DrawParticles();
    void DrawShips();
    void DrawEnemyShots();
    void DrawEnemies();
    void DrawEnemyEffects();
    void DrawEnemyShotGlow();
    void DrawHud();

    // --- Sprite atlas and font (Atlas.cpp, Font.cpp) ---
    void BuildTables();
    void BuildAtlas();
    void BuildFont();
    void BuildGlyphUvs();

    // --- Quad batcher (QuadBatcher.cpp) ---
    void AllocateVertexBuffers();
    void DrawSprite(int32_t sprite, float x, float y, float halfWidth, float halfHeight, float angle,
                    Color colour);
    void DrawQuad(int32_t sprite, float x, float y, float halfWidth, float halfHeight, Color colour);
    void DrawQuadAlpha(int32_t sprite, float x, float y, float halfWidth, float halfHeight, Color colour,
                       float alpha);
    void DrawSpriteAlpha(int32_t sprite, float x, float y, float halfWidth, float halfHeight, float angle,
                         Color colour, float alpha);
    void DrawSpriteAlphaFlipped(int32_t sprite, float x, float y, float halfWidth, float halfHeight,
                                float angle, Color colour, float alpha);
    void DrawQuadFlip(int32_t sprite, bool upsideDown, float x, float y, float halfWidth, float halfHeight,
                      Color colour);
    void DrawQuadCropped(int32_t sprite, bool upsideDown, float x, float y, float halfWidth, float halfHeight,
                         Color colour, float fraction);
    void DrawSpriteCropped(int32_t sprite, bool upsideDown, float x, float y, float halfWidth,
                           float halfHeight, float angle, Color colour, float fraction);
    void DrawSpriteDepth(int32_t sprite, float x, float y, float zOffset, float halfWidth, float halfHeight,
                         float angle, Color colour);
    void DrawSpriteFadedEdge(int32_t sprite, bool leftEdge, float x, float y, float halfWidth,
                             float halfHeight, float angle, Color colour);
    void DrawSpriteFadedSide(int32_t sprite, int32_t side, float x, float y, float halfWidth,
                             float halfHeight, float angle, Color colour);
    void DrawStretchedSprite(int32_t sprite, float x, float y, float halfWidth, float capHeight, float length,
                             Color colour);
    void DrawPillar(bool lowerFirst, float x, float y1, float halfWidth, float capHeight, Color colour,
                    float y2);
    void DrawBar(Color colour, Vector2 corner1, Vector2 corner2, float alpha);
    void DrawBarFlipped(Color colour, Vector2 corner1, Vector2 corner2, float alpha);
    void DrawBarQuarterTurn(Color colour, float x, float y, float length, float thickness);
    void DrawBarThreeQuarterTurn(Color colour, float x, float y, float length, float thickness);
    void FinishPass();
    void DimQuads(float factor);

    // --- Text drawing (TextDrawing.cpp) ---
    // Half the advance span of `text` drawn at glyph size `size`: a centred line's reach either side.
    float TextHalfWidth(Ref<zeptoc::String> text, float size);
    // Whether a screen's title panel is open on a widget layer.
    bool ScreenTitleShown();
    void DrawTextLeft(Ref<zeptoc::String> text, float x, float y, float size, Color colour);
    void DrawTextCentred(Ref<zeptoc::String> text, float x, float y, float size, Color colour);
    void DrawTextRight(Ref<zeptoc::String> text, float x, float y, float size, Color colour);

    // --- Zone tables, progress, audio and camera ---
    // Zone titles as ZoneName returns them, made once so that drawing a name allocates nothing.
    ArrayRef<Ref<zeptoc::String>> zoneTitles;
    ArrayRef<Ref<zeptoc::String>> zoneTitlesHard;
    ArrayRef<Ref<zeptoc::String>> extraStageTitles;
    Ref<zeptoc::String> textFallback;
    int32_t extraClears = 0;
    int32_t pointPacksBought = 0;
    bool autoUpgrade = false;
    // Values the last LoadProgress found out of range and replaced.
    int32_t progressCorrections = 0;
    void ReadZoneTexts();
    void ReadSaveTexts();
    // Saving sets every persistent value in the store; loading reads each back or keeps its default.
    void TransferProgress(bool saving);
    static int32_t ZoneIndex(int32_t wave);
    int32_t CurrentZoneIndex();
    static int32_t ZoneWaveCount(int32_t zone);
    static int32_t CheckpointCount(int32_t zone);
    static int32_t ZoneUnlockPrice(int32_t zone);
    Ref<zeptoc::String> WaveInZoneText(int32_t wave);
    bool IsWaveReached(int32_t wave, bool hard);
    bool AllExtraStagesOpen();
    Ref<zeptoc::String> ZoneNameInMode(int32_t wave);
    Ref<zeptoc::String> ZoneLine1(int32_t zone);
    Ref<zeptoc::String> ZoneLine2(int32_t zone);
    Ref<zeptoc::String> ZoneLine3(int32_t zone);
    Ref<zeptoc::String> ZoneLine4(int32_t zone);
    Ref<zeptoc::String> EndingLine(int32_t index);
    float ZoneFactor();
    int32_t ZoneReward(int32_t wave);
    int32_t CurrentZoneReward();
    void SelectExtraStageMode();
    Rect ZoneEntryRect(float x, float y);
    Rect CheckpointEntryRect(float x, float y);
    void UnlockAllZones();
    static std::string FormatThreeDigits(int64_t value);
    // NewGame.cpp.
    void PlayMusicForState(int32_t track);
    void ApplyZonePalette();
    // The zone intro's text colour: pc4 where it stands out from the pc2 plate, else the palette
    // colour that stands out most (a palette of one strong hue gives pc2 and pc4 the same look).
    Color IntroTextColour() const;

    // --- Front end ---
    // Runs when the achievement list opens: the service repeats nothing missed before sign-in.
    void ReportUnlockedAchievements();

    // --- Play records, score and geometry ---
    // Hue the effects step through (StepHuePhase).
    float huePhase = 0.0f;
    // Points of the run, kept across zones; score holds the current attempt's.
    int64_t runScore = 0;
    int32_t lastBonusKind = 0;
    ArrayRef<int32_t> multiplierNormal;
    ArrayRef<int32_t> multiplierHard;
    // The three checkpoint announcements and the negative-score warning, read at construction.
    ArrayRef<Ref<zeptoc::String>> checkpointTexts;
    Ref<zeptoc::String> negativeScoreText;

    // Score.cpp
    void ConstructPlayRecords();
    void AddScore(int32_t points);
    void AddScoreMultiplied(int32_t points);
    void AddCurrency(Ref<zeptoc::String> label, int64_t amount);
    void RecordZoneBest(int32_t zone, int64_t value);
    void UpdateBestTotals();
    void DropBonusPickup();
    void DropCheckpointPickup(float x, float y);
    // WaveRules.cpp
    static int32_t ZoneIndexOf(int32_t wave);
    static int32_t SnapToCheckpoint(int32_t wave, bool hard);
    bool IsCheckpointWave(int32_t wave);
    bool IsCheckpointStart();
    static bool IsZoneLastWaveOf(int32_t wave);
    bool IsZoneLastWave();
    static bool IsTenthWaveOf(int32_t wave);
    bool IsTenthWave();
    bool IsHardHalfCheckpointOf(int32_t wave);
    bool IsHardHalfCheckpoint();
    static bool IsStreakStartWaveOf(int32_t wave);
    bool IsStreakStartWave();
    static bool InRange61To99OrAbove150Of(int32_t wave);
    bool InRange61To99OrAbove150();
    void PlayMusicForWave();
    void RecordCheckpointReached();
    // Entity.cpp
    static Vector2 RandomDirection();
    static float AngleOf(float a, float b);
    static float AngleBetween(float x1, float y1, float x2, float y2);
    static float WrapAngle(float a);
    static float AngleDifference(float a, float b);
    static float Distance(float x1, float y1, float x2, float y2);
    static float Remap(float a, float b, float v, float c, float d);
    static Vector2 ScreenCentre();
    static Vector2 MirrorAcrossCentre(float x, float y, float s);
    static Vector2 ClampToPlayfield(float x, float y, float m);
    static Vector2 RandomPlayfieldPoint(float m);
    static Vector2 RandomScreenPoint(float m);
    Vector2 RandomPointAwayFromShips(float mY, float mX, float d);
    static bool InsideShipRange(float x);
    Ref<PlayerShip> NearestShip(float x, float y);
    Ref<PlayerShip> FindNearestActiveShip(float x, float y);
    Vector2 NearestShipPosition(float x, float y);
    Vector2 NearestShipPositionByX(float x);
    float DistanceToNearestShip(float x, float y);
    float StepHuePhase();
    bool ToggleFlag(int32_t index);
    static Ref<zeptoc::String> CountSetText(ArrayRef<bool> flags);

    // --- Waves ---
    // Every slot of the running wave's formation has finished spawning (WaveFormation::UpdateSlots).
    bool formationDone = false;
    // -1 while the formation keeps its own pace; 0 or more overrides the mover's time scale.
    float formationHold = -1.0f;
    // Seconds left of the slow-motion effect.
    float slowTime = 0.0f;

    // --- Enemies ---
    // Per-frame sound gates: the Play screen clears them at the start of every play frame.
    ArrayRef<int32_t> frameEvents;
    float pulsePhase = 0.0f;
    // Cleared by a bomb hit: the kill streak of the wave is broken.
    bool streakAlive = true;
    // Kills made while the slow-motion pickup runs.
    int32_t slowKills = 0;

    // --- Ship, upgrades and weapons ---
    // Lives of a new ship and frames of hit protection after a hit, by difficulty.
    static constexpr int32_t startLives[3] = {3, 2, 1};
    static constexpr int32_t hitGraceFrames[3] = {180, 150, 120};
    static constexpr int32_t upgradeCount = 10;
    // The drag band is steering the ship this frame (the HUD shows its indicator).
    bool dragIndicator = false;
    // Backdrop flashes the ship starts at 1: side switch, bomb press, pause press.
    float switchFlash = 0.0f;
    float bombFlash = 0.0f;
    float pauseFlash = 0.0f;
    // Index of the ship that paused play.
    int32_t pausedBy = 0;

    void SetUpgradeLevel(int32_t upgrade, int32_t level);
    void ApplyUpgradesToShip();
    void KeepUpgradesWithinBudget();
    int32_t PointPackCost(int32_t packs);
    bool BuyUpgradeFor(int32_t ship, int32_t upgrade);
    bool SellUpgradeFor(int32_t ship, int32_t upgrade);
    static int32_t UpgradeLevelCount() { return 4; }
    // Defined by the play screens.
    void QuitToMainMenu();
    void OpenPurchaseDialog(int32_t price, Ref<zeptoc::String> title, Ref<zeptoc::String> description);

    // --- Shots and pickups ---
    // Hue 0..1 of rainbow ship shots; each normal shot takes the next one.
    float shotHue = 0.0f;

    // --- Play state, new game, backdrop, upgrade screen, pause and game over ---
    // The shades paletteColour0..4, accent paletteColour5 and highlight paletteColour6 come from the palette.
    int32_t startWave = 1;
    // The next start of the first ship grants the wave's point budget (cleared by RestartFirstShip).
    bool checkpointStart = false;
    int32_t waveHits = 0;
    float waveTime = 0.0f;
    int32_t timeBonus = 0;
    int32_t noHitBonus = 0;
    // The tally of the last cleared wave, paid when the tally ends (or when the pause menu quits).
    int32_t pendingBonus = 0;
    int32_t bonusPickupsLeft = 0;
    int64_t checkpointScore = 0;
    int32_t noHitStreak = 0;
    int32_t clearStreak = 0;
    int32_t zoneStreak = 0;
    // Overlays over halted play: a hint box, the upgrade screen, or else the pause menu.
    bool hintOpen = false;
    int32_t hintId = 0;
    bool upgradeScreenOpen = false;
    int32_t overlayStep = 0;
    float overlayTime = 0.0f;
    bool hintEarlyShown = false;
    bool hintWave7Shown = false;
    bool bombHintShown = false;
    bool upgradeHintPending = false;
    bool upgradeAtStart = false;
    int32_t hintWave4Level = 0;
    int32_t hintWave13Done = 0;
    int32_t earlyInputFrames = 0;
    int32_t earlyPressRun = 0;
    int32_t earlyPresses = 0;
    // Buy two bombs at the next checkpoint start (set on the checkpoint screen).
    bool autoBombs = false;
    // The next zone goes on from the last one: bombs come back and the run score stays.
    bool continueFromZone = false;
    bool backdropFadeOut = false;
    float rainbowHue = 0.0f;
    bool frameParity = false;
    float pulse = 0.0f;
    // Upgrade screen.
    int32_t upgradeCursor = 0;
    int32_t upgradeCursorLevel = -1;
    int32_t upgradePanelWidget = -1;
    // Hit areas of the level cells, upgrade * 5 + level.
    ArrayRef<Rect> upgradeCellRects;
    ArrayRef<int32_t> packLabelWidget;
    int32_t packTitleWidget = -1;
    // What the pack menu's texts were last made for; -1 makes them again.
    int32_t packMenuShown = -1;
    float upgradeColumnLeft = 390.0f;
    float upgradeColumnRight = 890.0f;
    float upgradeRowTop = 168.0f;
    float upgradeRowStep = 105.0f;
    float upgradeCellStep = 45.0f;
    float packLabelOffset = 250.0f;
    float packPriceOffset = 450.0f;
    // Texts of the play screen, the hints, the upgrade screen, the pause menu and game over.
    ArrayRef<Ref<zeptoc::String>> playTexts;
    ArrayRef<Ref<zeptoc::String>> hintTexts;
    ArrayRef<Ref<zeptoc::String>> upgradeScreenTexts;
    ArrayRef<Ref<zeptoc::String>> pauseTexts;
    ArrayRef<Ref<zeptoc::String>> playLogTexts;

    // PlayState.cpp
    void ConstructPlayState();
    void ClearSoundCounters();
    void OpenHint(int32_t id);
    // The widget opened in the layer, or null when the layer is full (its slot, -1 then, goes to *slot).
    Widget* OpenPlayWidget(int32_t layer, int32_t order, int32_t kind, float x, float y, int32_t* slot);
    void OpenPlayHud();
    void OpenBanner(Ref<zeptoc::String> line1, Ref<zeptoc::String> line2, float y, float life);
    void OpenTallyLine(int32_t kind, float y, Ref<zeptoc::String> text1, Ref<zeptoc::String> text2,
                       int32_t* slot);
    void StartCheckpoint();
    void EnterCheckpoint();
    void BuildPlayWave();
    void RunWave();
    void ShowWaveHints();
    void PayClearedWave();
    void TallyWave();
    void DropHalfCheckpointPickup();
    void FinishZone(int32_t lastWave);
    void SweepAfterLoss();
    void EndZone();
    // The common tail of every running play frame: the playfield advances in a fixed order.
    void UpdatePlayfield();
    // NewGame.cpp
    void ResetPlayfield();
    void ResetRunCounters();
    void LoseShip(bool resetCounters);
    void ScatterStars();
    static Vector2 MirrorY(float x, float y);
    static float ColourLerpComponent(float a, float b, float t);
    // Backdrop.cpp
    void UpdateStarfield();
    static float RandomStarY();
    static bool RandomBool();
    // UpgradeScreen.cpp
    void UpdateUpgradeScreen();
    static void AutoSpendPoints(Ref<PlayerShip> ship);
    bool CanAutoSpend();
    // The currency a pack row costs: every tier from the next unbought one up to the row.
    int32_t PackPrice(int32_t row);
    // Opens a row of layer 2; a row the full layer refuses gets slot -1 and an empty area.
    Widget* OpenRow(int32_t row, int32_t order, int32_t kind, Ref<zeptoc::String> text, float x, float y,
                    Rect area);
    void RefreshUpgradeButtons();
    void BuildUpgradeGrid();
    void ChooseInUpgradeGrid();
    void BuildPackMenu();
    void RefreshPackMenu();
    void ChooseInPackMenu();
    void ConfirmPurchase();
    // PauseAndGameOver.cpp
    void UpdatePauseMenu();
    void UpdateGameOver();
    void BuildGameOver();
    void OpenMenuRow(int32_t row, int32_t order, Ref<zeptoc::String> text, float x, float y);
    bool PausePressed();

    // --- Main menu, options and music player ---
    // The screens' texts, read from the text table on first use.
    ArrayRef<Ref<zeptoc::String>> menuTexts;
    // The main menu's log line: its start and the separator.
    ArrayRef<Ref<zeptoc::String>> menuLogTexts;
    // Control setup's size texts by controlSetupRow3, made once so the per-frame rewrite allocates nothing.
    ArrayRef<Ref<zeptoc::String>> setupSizeTexts;
    Ref<zeptoc::String> MenuText(int32_t index);

    // --- Zone and checkpoint select, zone intro, ending and extra stages ---
    // The screens' labels, read at construction; each list's order is the one GameTexts.txt gives.
    ArrayRef<Ref<zeptoc::String>> zoneSelectTexts;
    ArrayRef<Ref<zeptoc::String>> checkpointSelectTexts;
    ArrayRef<Ref<zeptoc::String>> multiplierLabels;
    ArrayRef<Ref<zeptoc::String>> zoneIntroTexts;
    ArrayRef<Ref<zeptoc::String>> endingTexts;
    ArrayRef<Ref<zeptoc::String>> closingTexts;
    ArrayRef<Ref<zeptoc::String>> extraStageTexts;
    void ReadZoneScreenTexts();
    // The widget in `slot` of `layer`, or null for a slot a full layer gave as -1.
    Widget* LayerWidget(int32_t layer, int32_t slot);
    // Focus over rows that move with the zone pages (the first scrolledCount) and rows that stay.
    void UpdateScrolledRowFocus(int32_t scrolledCount, int32_t count, int32_t layer, float scroll);
    int32_t AddCreditLine(Ref<zeptoc::String> text, bool large, Ref<zeptoc::String> second, float delay);

    // --- Store, achievement list and links ---
    // Screen texts, read when a screen first opens.
    ArrayRef<Ref<zeptoc::String>> storeTexts;
    ArrayRef<Ref<zeptoc::String>> listScreenTexts;
    void ReadFrontEndTexts();
    void OpenStoreList();
    void OpenStoreDialog(int32_t item, bool affordable);
};

void RegisterGameCore(zeptoc::Image* image);
// AtlasRect and FontGlyph, before the classes whose arrays hold them.
void RegisterSpriteRecords(zeptoc::Image* image);
} // namespace Game
