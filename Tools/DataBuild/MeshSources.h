#pragma once
// The geometry of a Mesh description, given as number lists instead of stored fields:
//   vertices = 0 0 0  1 0 0  1 1 0    three numbers per vertex
//   uv = 0 0  1 0  1 1                two per vertex
//   uv2 = 0 0  1 0  1 1               the second (lightmap) coordinates, two per vertex; also
//                                     allowed beside generate
//   colors = 1 1 1 1  ...             four per vertex (r g b a, 0 to 1)
//   triangles = 0 1 2                 three vertex indices per triangle, one submesh
// Numbers are separated by spaces or commas.
#include <string>
#include <vector>

#include "Tools/DataBuild/TextDescription.h"

class Mesh;

// Finite numbers separated by spaces, tabs or commas, appended to out; false at the first that is not
// one.
bool ParseNumbers(const std::string& text, std::vector<double>& out);

bool IsMeshSourceField(const std::string& path);
// Applies the lists of the description to the mesh. False, with "<file>:<line>: <message>" errors,
// when a list is not numbers, lists of unequal length are given or an index is at or past the vertex
// count; the mesh is then left as it was.
bool ApplyMeshSources(Mesh& mesh, const ObjectDescription& description, const std::string& sourcePath,
                      DescriptionErrors& errors);
