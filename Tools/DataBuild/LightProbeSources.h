#pragma once
// Where a LightProbes description takes its probes from, instead of stored fields:
//   generate = "probegrid NX NY NZ SPACING"   a grid of NX x NY x NZ probes (2 to 16 per axis), SPACING
//                                             apart and centred on the origin; each grid cell is split
//                                             into six tetrahedra and every hull triangle becomes an
//                                             outer cell
//   probeColors = "C0 C1 ... C7"              eight RRGGBBAA corner colours (corner = x + 2y + 4z, bit
//                                             set = the positive side), blended into each probe's
//                                             constant term; white without it
#include <string>

#include "Tools/DataBuild/TextDescription.h"

class LightProbes;

bool IsLightProbeSourceField(const std::string& path);
// Fills the probes from the description; false, with "<file>:<line>: <message>" errors, on bad input.
bool ApplyLightProbeSources(LightProbes& probes, const ObjectDescription& description,
                            const std::string& sourcePath, DescriptionErrors& errors);
// The grid itself, for the tests: false when a count or the spacing is out of range.
bool BuildLightProbeGrid(LightProbes& probes, int nx, int ny, int nz, float spacing,
                         const float cornerColors[8][3]);
