#pragma once
// The game's catalogue for the local game service: its achievements (the identifiers of the game's
// achievement list, titled from the texts) and its leaderboards, in the service file's format. The
// data builder writes it into the data folder, where the service reads it at start.
#include <string>

#include "Tools/DataBuild/TextDescription.h"

constexpr const char* kGameServiceCatalogueFile = "GameServiceCatalogue.txt";

// The catalogue from the game's texts (`texts`, the bytes of `fileName`): true with the file's text.
// False, with "<file>: <message>" errors, when a list it needs is missing or of the wrong length.
bool BuildGameServiceCatalogue(const std::string& texts, const std::string& fileName, std::string& catalogue,
                               DescriptionErrors& errors);
