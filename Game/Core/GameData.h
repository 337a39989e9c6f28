#pragma once
// The game's constant tables and texts, read once at start from the two text assets the host is
// given in the scene. Lookups run at start-up only, never per frame.
//
//   tables: one line each, `name = 1.0, 2, 3`      texts: `name = "text", "text"`
//
// A missing or short table gives zeros with one log line; a missing text gives its role name
// (`name[index]`) with one log line, so a broken data file shows on screen but never stops the game.
#include <cstdint>

#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Math/Colors.h"

namespace Game
{
struct GameData
{
    // The raw texts; null until SetSources.
    static inline Ref<zeptoc::String> tableSource;
    static inline Ref<zeptoc::String> textSource;

    static void SetSources(Ref<zeptoc::String> tables, Ref<zeptoc::String> texts);

    // Exactly `count` values of the table `name` into `out` (zeros on error). Returns whether the
    // table was present with exactly `count` finite values.
    static bool ReadFloats(const char* name, float* out, int32_t count);
    static bool ReadInts(const char* name, int32_t* out, int32_t count);

    static ArrayRef<float> FloatTable(const char* name, int32_t count);
    static ArrayRef<int32_t> IntTable(const char* name, int32_t count);
    static ArrayRef<Ref<zeptoc::String>> TextList(const char* name, int32_t count);
    // The first entry of the list `name`.
    static Ref<zeptoc::String> Text(const char* name);
};
} // namespace Game
