#pragma once
// The game's achievements in index order. Their member names are the game service's identifiers: the
// game reports them, and the data builder writes them into the service's catalogue.
#define VEXEL_GAME_ACHIEVEMENTS(X)                                                                           \
    X(FirstFlight)                                                                                           \
    X(Wave10)                                                                                                \
    X(Wave30)                                                                                                \
    X(Wave60)                                                                                                \
    X(Wave100)                                                                                               \
    X(ZoneHopper)                                                                                            \
    X(HardStart)                                                                                             \
    X(HardCore)                                                                                              \
    X(BigSpender)                                                                                            \
    X(Saver)                                                                                                 \
    X(FullPower)                                                                                             \
    X(MaxedOut)                                                                                              \
    X(Sharpshooter)                                                                                          \
    X(Untouched)                                                                                             \
    X(ComboKing)                                                                                             \
    X(HighTotal)                                                                                             \
    X(ExtraOne)                                                                                              \
    X(ExtraAll)                                                                                              \
    X(Completionist)
