#pragma once
// The paths of this build that tests and benchmarks read or run: the source tree, the player's data
// folder and the built tools. They are defined in one source generated into the build folder, not on
// the compile lines: a path of the checkout in a compile line or a header would keep the compiler
// cache from serving a second checkout of the same sources.
namespace BuildPaths
{
extern const char* const kSourceDir;     // the source tree
extern const char* const kAssetsDir;     // <source tree>/Assets
extern const char* const kDataDir;       // the player's data folder, written by the data builder
extern const char* const kPlayer;        // vexel-player
extern const char* const kTestPlayer;    // vexel-testplayer, the player with the test scripts
extern const char* const kDataBuild;     // vexel-databuild
extern const char* const kTestDataBuild; // vexel-testdatabuild, the data builder that knows them
} // namespace BuildPaths
