#pragma once
// Rules the data builder holds the game's constant tables to, so a broken table stops the build
// instead of shaking the camera wrongly at run time.
#include <string>

#include "Tools/DataBuild/TextDescription.h"

// Checks the tables in `text` (the bytes of `fileName`). False, with "<file>:<line>: <message>"
// errors, when a table breaks its rule; tables without a rule pass.
bool CheckGameTableRules(const std::string& text, const std::string& fileName, DescriptionErrors& errors);
