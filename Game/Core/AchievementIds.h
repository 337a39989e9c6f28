#pragma once
// The game's achievements in index order, each named after what it counts. Their member names are
// the game service's identifiers: the game reports them, and the data builder writes them into the
// service's catalogue.
#define VEXEL_GAME_ACHIEVEMENTS(X) \
    X(SideSwitches)         /*  0: ship side switches */ \
    X(GemsCollected)        /*  1: gems collected */ \
    X(PickupKindsCollected) /*  2: kinds of power-up collected */ \
    X(EnemyKindsDestroyed)  /*  3: kinds of enemy destroyed */ \
    X(EnemiesDestroyed)     /*  4: enemies destroyed */ \
    X(BombKills)            /*  5: enemies destroyed by bombs */ \
    X(SlowMotionKills)      /*  6: kills in slow motion */ \
    X(NoEscapeStreak)       /*  7: waves cleared in a row, no enemy escaping */ \
    X(NoHitStreak)          /*  8: waves in a row without a hit */ \
    X(SurvivalStreak)       /*  9: waves cleared since the last loss */ \
    X(WavesCleared)         /* 10: waves cleared */ \
    X(NormalZonesCompleted) /* 11: zones completed in normal mode */ \
    X(HardZonesCompleted)   /* 12: zones completed in hard mode */ \
    X(MillionZoneScores)    /* 13: zone scores above a million */ \
    X(RunScore)             /* 14: the score of one run */ \
    X(ZoneScoreSum)         /* 15: the sum of the zone records */ \
    X(ScoreTotal)           /* 16: the scores of every run added up */ \
    X(ExtraStageMillions)   /* 17: extra stages scored above a million */ \
    X(CurrencyEarned)       /* 18: currency earned */
