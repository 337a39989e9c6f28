#pragma once
// System.IO.File.Move and File.Delete. Move with overwrite is how a file is replaced whole: the
// source is flushed to the disk before the rename and the folder after it, so a crash leaves
// either the old file or the new one, never a mix or neither.
#include "Platform/Zeptoc/String.h"

namespace zeptoc
{
struct Image;

// A missing source raises FileNotFoundException; an existing destination without overwrite, or
// a failed rename, IOException (the source then stays where it was).
void FileMove(const String* source, const String* destination, bool overwrite);
// A missing file is no error; a file that cannot be removed raises IOException.
void FileDelete(const String* path);

void RegisterFileMoveMethods(Image* corlib);
} // namespace zeptoc
