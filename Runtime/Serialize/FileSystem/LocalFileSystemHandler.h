#pragma once
// Base of the local handlers: the handler that owns every path no mounted handler claims.
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"

class LocalFileSystemHandler : public FileSystemHandler
{
};
