#pragma once
// A game core built as the host builds it, without a scene: a host object of its own (never started)
// with its audio, the tables and the quad buffers. For tests, benchmarks and test scripts that drive
// the game's code directly.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/GameAudio.h"

inline Game::Ref<Game::GameCore> MakeStandaloneCore(int32_t deviceClass, Game::Ref<Game::GameHost>& host)
{
    host = Game::NewInstance<Game::GameHost>();
    host->Construct();
    host->deviceClass = deviceClass;
    Game::Ref<Game::GameAudio> audio = Game::NewInstance<Game::GameAudio>();
    audio->Construct();
    host->audio = audio;
    Game::Ref<Game::GameCore> core = Game::NewInstance<Game::GameCore>();
    core->Construct(host);
    core->BuildTables();
    core->AllocateVertexBuffers();
    return core;
}
