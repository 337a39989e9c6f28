#pragma once
// One pooled UI element of the screens: a row, label, title, panel, popup or play overlay. Its kind
// picks how it animates and draws; the layer that owns it updates and draws it. Widgets never read
// input: the screens set `highlighted`, `enabled` and the kind values.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
namespace WidgetKind
{
enum : int32_t
{
    PairRow = 0,
    ShipMarker = 1,
    Banner = 2,
    TextButton = 3,
    PanelRow = 4,
    MenuHeading = 5,
    Button = 6,
    SmallButton = 7,
    TrackRow = 8,
    ArrowButton = 9,
    OptionRow = 10,
    BarredRow = 11,
    AchievementList = 12,
    Announcement = 13,
    TitlePanel = 14,
    HudPanel = 15,
    UpgradePanel = 16,
    ZoneEntry = 17,
    ZoneStats = 18,
    ScrollArrow = 19,
    CheckpointCard = 20,
    FrameLines = 21,
    ListBar = 22,
    Slider = 23,
    LongFrameLines = 24,
    IntroRow = 25,
    TallyLine = 26,
    TallyLineHighlighted = 27,
    SmallCheckpointCard = 28,
    ExtraStageEntry = 29,
    ExtraStageInfo = 30,
    CurrencyPopup = 31,
    AchievementPopup = 32,
    StoreItem = 33,
    TitleEmblem = 34,
    FramedIcon = 35,
    IconButton = 36,
    PlayOverlay = 37,
};
} // namespace WidgetKind

// Fixed texts of the widgets, by their place in the text table's "widgetTexts" list.
enum WidgetText : int32_t
{
    HeadingLine = 0,
    HeadingMain,
    RowPlateNew,
    OwnedNotice,
    UnavailableNotice,
    ZoneCardNotice,
    ZoneCardLabel,
    ZoneStatsLeft,
    ZoneStatsRight,
    CheckpointLabel,
    ExtraStageCaption,
    ExtraBestCaption,
    ExtraClearedCaption,
    AchievementHeading,
    AchievementTitle,
    AnnouncementText,
    SummaryWave,
    SummaryJoiner,
    SummaryScore,
    SummaryTotal,
    SummaryCurrency,
    UpgradePointsLabel,
    OverlayHeadingMove,
    OverlayHeadingPower,
    OverlayHeadingPowerUp,
    OverlayHeadingControls,
    OverlayHeadingSwipe,
    OverlayHeadingFire,
    OverlayLine1,
    OverlayLine2,
    OverlayLine3,
    OverlayLine4,
    OverlayLine5,
    OverlayLastLine,
    OverlaySwipeText,
    OverlayTapText,
    OverlayFooter,
    WidgetTextCount
};

struct Widget : zeptoc::Object
{
    // Formatted numbers a widget keeps with the value they came from.
    static constexpr int32_t kCachedTexts = 48;

    static inline float iconFactorFilled;
    static inline float iconFactorEmpty;
    static inline ArrayRef<Ref<zeptoc::String>> fixedTexts;
    static inline Ref<zeptoc::String> emptyText;

    Ref<GameCore> game;
    int32_t slot;
    int32_t kind;
    int32_t drawOrder;
    bool active;
    float x;
    float y;
    float openness;
    int32_t layerIndex;
    bool opening;
    bool closing;
    float openSpeed;
    float anim0;
    float anim1;
    float anim2;
    float anim3;
    Ref<zeptoc::String> text1;
    Ref<zeptoc::String> text2;
    Ref<zeptoc::String> text3;
    Ref<zeptoc::String> text4;
    bool enabled;
    float autoCloseTimer;
    bool highlighted;
    bool flag;
    int32_t value;
    bool option;
    float tintLow;
    float tintHigh;
    float iconSize;
    // Number texts and the values they show; a null text is not yet made.
    ArrayRef<int64_t> cachedValues;
    ArrayRef<Ref<zeptoc::String>> cachedTexts;

    static void InitStatics();
    static void ForgetStatics();
    void Construct(Ref<GameCore> owner);
    void Init(int32_t inSlot, int32_t inDrawOrder, int32_t inKind, int32_t inLayer, float inX, float inY);
    void Reset();
    void Close();
    void Update();
    void Draw();

    // Text helpers: alignment 0 left, 1 centred, 2 right; any other value draws nothing.
    void DrawText(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY, float size,
                  float red, float green, float blue);
    void DrawTextLarge(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY, float size,
                       float red, float green, float blue);
    void DrawTextAlpha(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY, float size,
                       float red, float green, float blue, float alpha);
    void DrawTextLargeFaded(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY,
                            float size, float red, float green, float blue, float factor);

    // Shared drawing helpers; positions are absolute playfield positions.
    void DrawTag(const Ref<zeptoc::String>& text, bool withBar, float atX, float atY, float scale);
    void DrawTitleBar(const Ref<zeptoc::String>& text, float atX, float atY, float glow);
    void DrawTextOutlined(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY,
                          float size, Color colour, Color outline);
    void DrawTextShadowed(const Ref<zeptoc::String>& text, int32_t alignment, float atX, float atY,
                          float size, Color colour, Color shadow);
    void DrawRowButton(const Ref<zeptoc::String>& text, bool isHighlighted, bool isEnabled, float atX,
                       float atY, float pulse, float slideFactor);
    void DrawShipIcons(float atX, float atY, float size);
    void DrawUpgradeRow(int32_t level, int32_t upgrade, float atX, float atY, float pulse);
    void DrawUpgradeRowSmall(int32_t level, int32_t upgrade, float atX, float atY, float pulse);
    void DrawSwipeDemo(float atX, float atY);

    // The cached text of entry `entry`: made again only when `number` differs from the kept value.
    // Form 0 is the decimal text, 1 the grouped text of GameCore::FormatNumber, 2 and up the fixed
    // text (form - 2) followed by the decimal text.
    Ref<zeptoc::String> NumberText(int32_t entry, int64_t number, int32_t form);
    static Ref<zeptoc::String> Fixed(int32_t which);

private:
    float Slide(float distance) const;
    void Quad(int32_t sprite, float dx, float dy, float halfWidth, float halfHeight, Color colour);
    void QuadAlpha(int32_t sprite, float dx, float dy, float halfWidth, float halfHeight, Color colour,
                   float alpha);
    void Text(const Ref<zeptoc::String>& text, int32_t alignment, float dx, float dy, float size,
              Color colour);

    void DrawPairRow();
    void DrawShipMarker();
    void DrawBanner();
    void DrawTextButton();
    void DrawPanelRow();
    void DrawMenuHeading();
    void DrawButton();
    void DrawSmallButton();
    void DrawTrackRow();
    void DrawArrowButton();
    void DrawOptionRow();
    void DrawBarredRow();
    void DrawAchievementList();
    void DrawAnnouncement();
    void DrawTitlePanel();
    void DrawHudPanel();
    void DrawUpgradePanel();
    void DrawZoneEntry();
    void DrawZoneStats();
    void DrawScrollArrow();
    void DrawCheckpointCard(bool small);
    void DrawFrameLines();
    void DrawListBar();
    void DrawSlider();
    void DrawLongFrameLines();
    void DrawIntroRow();
    void DrawTallyLine(int32_t variant);
    void DrawExtraStageEntry();
    void DrawExtraStageInfo();
    void DrawPopupPlate();
    void DrawCurrencyPopup();
    void DrawAchievementPopup();
    void DrawStoreItem();
    void DrawTitleEmblem();
    void DrawFramedIcon();
    void DrawIconButton();
    void DrawPlayOverlay();
    void DrawOverlayHeading(float atY, int32_t heading);
    void DrawOverlayLine(float atY, int32_t line);

    void Pulse(float step, float amplitude, float offset);
    void UpdateShipMarker();
    void CountDownAutoClose();
};

void RegisterWidget(zeptoc::Image* image);
} // namespace Game
