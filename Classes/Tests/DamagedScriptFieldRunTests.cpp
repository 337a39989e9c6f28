// The player on a copy of the game's data whose stored script bool holds a byte other than 0 or 1, as
// a damaged file may: the byte reads as true and the game runs to its end. Under the undefined-behaviour
// sanitizer a bool loaded with any other value stops the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/TempFolder.h"

namespace DamagedScriptFieldRunTesting
{
// The game host's stored fields after its collider: narrowScreen (false), deviceClass (3),
// hudTrianglesPending (true), each padded to 4 bytes, then its tables (1, 2) and texts (1, 3).
constexpr unsigned char kHostFields[] = {0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0,
                                         0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
constexpr size_t kHudTrianglesPending = 8;
} // namespace DamagedScriptFieldRunTesting

TEST(DamagedScriptFieldRun, AStoredBoolOfAnyNonZeroByteReadsAsTrue)
{
    using DamagedScriptFieldRunTesting::kHostFields;
    TempFolder temp;
    const std::string data = temp.Join("Data");
    std::filesystem::copy(BuildPaths::kDataDir, data, std::filesystem::copy_options::recursive);
    std::string mainData = GamePlayerRun::ReadFile(data + "/mainData");
    const std::string fields(reinterpret_cast<const char*>(kHostFields), sizeof(kHostFields));
    const size_t at = mainData.find(fields);
    ASSERT_NE(at, std::string::npos) << "the game host's fields are not where this test looks";
    ASSERT_EQ(mainData.find(fields, at + 1), std::string::npos);
    mainData[at + DamagedScriptFieldRunTesting::kHudTrianglesPending] = char(255);
    std::ofstream(data + "/mainData", std::ios::binary | std::ios::trunc) << mainData;

    // The later -data wins.
    const GamePlayerRun::Run run = GamePlayerRun::Play(
        temp.Join("run.txt"), {"-data", data, "-frames", "30", "-persistent", temp.Join("persistent")});
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log.find("runtime error:"), std::string::npos) << run.log;
}
