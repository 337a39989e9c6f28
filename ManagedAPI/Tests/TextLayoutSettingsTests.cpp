// When a text generator may reuse its last result: the settings' equality, field by field.
#include <functional>
#include <gtest/gtest.h>

#include "ManagedAPI/Text/TextClasses.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace TextLayoutSettingsTesting
{
namespace
{
using VexelEngine::TextLayoutSettings;

// Fields not set here keep the defaults of TextLayoutSettings. The cases below that switch a flag
// on or set an enum number to 1 or 4 count on that default being something else. Each call builds
// a new value, so one case's change can't reach another.
TextLayoutSettings Base()
{
    TextLayoutSettings settings;
    // Red at 0.5 keeps the tolerance case real: floats there lie about 6e-8 apart, so adding 1e-7
    // gives about 0.50000012, a different number that must still count as equal.
    settings.color = VexelEngine::Color{0.5f, 0.25f, 1.0f, 1.0f};
    settings.fontSize = 14;
    settings.lineSpacing = 1.0f;
    settings.scaleFactor = 1.0f;
    settings.resizeTextMinSize = 10;
    settings.resizeTextMaxSize = 40;
    settings.generationExtents = VexelEngine::Vector2(200.0f, 50.0f);
    settings.pivot = VexelEngine::Vector2(0.5f, 0.5f);
    return settings;
}

TEST(TextLayoutSettings, EachComparedFieldBreaksEqualityAndNearValuesOrTheOutOfBoundsFlagDoNot)
{
    struct Case
    {
        const char* name;
        std::function<void(TextLayoutSettings&)> change;
        bool equal;
    };
    // A row changes one field of the base and leaves the rest, so a failure names the comparison
    // that went wrong. The NaN row guards the form of the float test: the difference to NaN is
    // NaN, and "difference greater than tolerance" is false for it, which would pass as equal.
    const Case cases[] = {
        {"nothing", [](TextLayoutSettings&) {}, true},
        {"red within tolerance", [](TextLayoutSettings& s) { s.color.r += 1e-7f; }, true},
        {"out-of-bounds flag", [](TextLayoutSettings& s) { s.generateOutOfBounds = true; }, true},
        {"red", [](TextLayoutSettings& s) { s.color.r = 0.6f; }, false},
        {"alpha", [](TextLayoutSettings& s) { s.color.a = 0.0f; }, false},
        {"font size", [](TextLayoutSettings& s) { s.fontSize = 15; }, false},
        {"scale factor", [](TextLayoutSettings& s) { s.scaleFactor = 2.0f; }, false},
        {"best-fit minimum", [](TextLayoutSettings& s) { s.resizeTextMinSize = 11; }, false},
        {"best-fit maximum", [](TextLayoutSettings& s) { s.resizeTextMaxSize = 41; }, false},
        {"line spacing", [](TextLayoutSettings& s) { s.lineSpacing = 1.5f; }, false},
        {"style", [](TextLayoutSettings& s) { s.fontStyle = 1; }, false},
        {"rich text", [](TextLayoutSettings& s) { s.richText = true; }, false},
        {"anchor", [](TextLayoutSettings& s) { s.textAnchor = 4; }, false},
        {"best fit", [](TextLayoutSettings& s) { s.resizeTextForBestFit = true; }, false},
        {"bounds flag", [](TextLayoutSettings& s) { s.updateBounds = true; }, false},
        {"horizontal overflow", [](TextLayoutSettings& s) { s.horizontalOverflow = 1; }, false},
        {"vertical overflow", [](TextLayoutSettings& s) { s.verticalOverflow = 1; }, false},
        {"extents height", [](TextLayoutSettings& s) { s.generationExtents.y = 51.0f; }, false},
        {"pivot x", [](TextLayoutSettings& s) { s.pivot.x = 0.0f; }, false},
        {"NaN line spacing", [](TextLayoutSettings& s) { s.lineSpacing = __builtin_nanf(""); }, false},
    };
    for (const Case& c : cases)
    {
        TextLayoutSettings changed = Base();
        c.change(changed);
        // Asked both ways round, because a comparison with a tolerance or a NaN on one side can
        // depend on which operand comes first.
        EXPECT_EQ(Base().Equals(changed), c.equal) << c.name;
        EXPECT_EQ(changed.Equals(Base()), c.equal) << c.name;
    }
}
} // namespace
} // namespace TextLayoutSettingsTesting
