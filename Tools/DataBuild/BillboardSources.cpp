/*
 * Fills a billboard asset from up to four number lists in its description. ApplyBillboardSources
 * works in three stages: it parses each list and checks its grouping, then checks the lists
 * against each other, and only then writes to the asset. Each checking stage reports all it finds
 * before giving up, and a failure leaves the asset unchanged.
 */
#include "Tools/DataBuild/BillboardSources.h"

#include <cmath>
#include <vector>

#include "Runtime/Lighting/BillboardBatchManager.h"
#include "Tools/DataBuild/MeshSources.h"

namespace
{
struct BillboardList
{
    const char* name;
    size_t group;
    const char* unit;
};
// The order must match the index constants below, which also select the entries of values, lines
// and given.
constexpr BillboardList kLists[] = {{"images", 4, "four per image"},
                                    {"rotated", 1, "one per image"},
                                    {"vertices", 2, "two per vertex"},
                                    {"indices", 3, "three per triangle"}};
constexpr size_t kImages = 0, kRotated = 1, kVertices = 2, kIndices = 3, kListCount = 4;
} // namespace

bool IsBillboardSourceField(const std::string& path)
{
    for (const BillboardList& list : kLists)
        if (path == list.name)
            return true;
    return false;
}

bool ApplyBillboardSources(BillboardAsset& asset, const ObjectDescription& description,
                           const std::string& sourcePath, DescriptionErrors& errors)
{
    std::vector<double> values[kListCount];
    int32_t lines[kListCount] = {};
    bool given[kListCount] = {};
    const size_t errorsBefore = errors.size();
    for (const FieldAssignment& field : description.fields)
        for (size_t i = 0; i < kListCount; ++i)
        {
            if (field.path != kLists[i].name)
                continue;
            given[i] = true;
            lines[i] = field.line;
            // Each list must hold whole groups: 7 numbers for images leave a remainder of 3 and
            // are refused.
            if (!ParseNumbers(field.value, values[i]) || values[i].size() % kLists[i].group != 0)
                errors.push_back(FormatDescriptionError(sourcePath, field.line,
                                                        std::string(kLists[i].name) +
                                                            " is a list of numbers, " + kLists[i].unit));
        }
    // The counts below divide by the group size, so they mean something only once every list has
    // passed.
    if (errors.size() != errorsBefore)
        return false;
    const size_t images = values[kImages].size() / 4;
    const size_t vertices = values[kVertices].size() / 2;
    if (given[kRotated] && values[kRotated].size() != images)
        errors.push_back(FormatDescriptionError(sourcePath, lines[kRotated],
                                                "rotated lists " + std::to_string(values[kRotated].size()) +
                                                    " images, images lists " + std::to_string(images)));
    // One message is enough for the whole list, so the loop stops at the first bad flag.
    for (double flag : values[kRotated])
        if (flag != 0.0 && flag != 1.0)
        {
            errors.push_back(
                FormatDescriptionError(sourcePath, lines[kRotated], "rotated takes 0 or 1 per image"));
            break;
        }
    if (vertices > (size_t)BillboardAsset::kMaxVertices)
        errors.push_back(FormatDescriptionError(
            sourcePath, lines[kVertices],
            "a billboard has at most " + std::to_string(BillboardAsset::kMaxVertices) + " vertices"));
    // Together with the group of three this asks for a multiple of 6: 12 indices pass, while 9,
    // three triangles, do not.
    if (values[kIndices].size() % 2 != 0)
        errors.push_back(FormatDescriptionError(
            sourcePath, lines[kIndices], "a billboard's indices pair up: give an even number of triangles"));
    // Indices must be whole and below the vertex count. Without a vertices list that count is 0,
    // so every index is refused.
    for (double index : values[kIndices])
        if (index != std::floor(index) || index < 0 || index >= (double)vertices)
        {
            errors.push_back(FormatDescriptionError(sourcePath, lines[kIndices],
                                                    "indices index " + std::to_string((long long)index) +
                                                        " is not a vertex index below the vertex count " +
                                                        std::to_string(vertices)));
            break;
        }
    if (errors.size() != errorsBefore)
        return false;
    // Both image arrays are resized together to keep one flag per image. Images given alone get
    // flags of 0.
    if (given[kImages] || given[kRotated])
    {
        asset.m_ImageTexCoords.resize_initialized(images);
        asset.m_ImageRotated.resize_initialized(images);
        for (size_t k = 0; k < images; ++k)
        {
            const double* r = &values[kImages][k * 4];
            asset.m_ImageTexCoords[k] = Vector4f((float)r[0], (float)r[1], (float)r[2], (float)r[3]);
            // given is tested first because the rotated values are empty when that list is absent.
            asset.m_ImageRotated[k] = given[kRotated] && values[kRotated][k] != 0.0 ? 1 : 0;
        }
    }
    // Vertices and indices are replaced as a pair: a description with only vertices empties the
    // index array, so no earlier indices remain to refer to the old vertices.
    if (given[kVertices] || given[kIndices])
    {
        asset.m_Vertices.resize_initialized(vertices);
        for (size_t v = 0; v < vertices; ++v)
            asset.m_Vertices[v] =
                Vector2f((float)values[kVertices][v * 2], (float)values[kVertices][v * 2 + 1]);
        asset.m_Indices.resize_initialized(values[kIndices].size());
        for (size_t i = 0; i < values[kIndices].size(); ++i)
            asset.m_Indices[i] = (uint16_t)values[kIndices][i];
    }
    return true;
}
