#pragma once
// Processors online, for sizing the job workers. Stands in until the platform layer offers its own.
#include <cstdint>

int32_t GetOnlineProcessorCount();
