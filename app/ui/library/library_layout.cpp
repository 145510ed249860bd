/*
 * Turns the window size and the TV flag into a header kind, a rail width and a tile grid, with no
 * state of its own. The small-landscape test is shared: header and rail reach it through
 * phoneLandscape(), which also demands enough usable width, while grid() uses it directly.
 */
#include "ui/library/library_layout.h"

#include <algorithm>
#include <cmath>

namespace lumora::LibraryLayoutRules {

double sideMargin(bool tv)
{
    return tv ? 4 : 12;
}

double usableWidth(double screenWidth, bool tv)
{
    return std::max(0.0, screenWidth - 2 * sideMargin(tv));
}

namespace {
// Landscape on a small, non-TV display (the width condition of phone-landscape aside).
bool smallLandscape(double w, double h, bool tv)
{
    // The h > 0 test keeps a height of 0, not set yet, out of the division.
    return !tv && h > 0 && w / h > 1 && std::min(w, h) < 600;
}
} // namespace

bool phoneLandscape(double w, double h, bool tv)
{
    return smallLandscape(w, h, tv) && usableWidth(w, tv) >= 520;
}

bool horizontalHeader(double w, double h, bool tv, bool switcher)
{
    if (phoneLandscape(w, h, tv) || h < 340)
        return true;
    return tv && usableWidth(w, tv) >= (switcher ? 800 : 600);
}

double railWidth(double w, double h, bool tv)
{
    const double usable = usableWidth(w, tv);
    if (phoneLandscape(w, h, tv))
        return std::clamp(usable * 0.2, 110.0, 160.0);
    if (tv && usable >= 640)
        return std::clamp(usable * 0.2, 160.0, 216.0);
    return std::clamp(usable * 0.28, 100.0, 216.0);
}

LibraryGrid grid(double width, double w, double h, bool tv, double textSize)
{
    LibraryGrid g;
    const bool landscape = smallLandscape(w, h, tv);
    width = std::max(0.0, width);
    g.columnSpacing = tv ? 6 : landscape ? 8 : (width < 300 ? 10 : 14);
    int columns = 0;
    int maxColumns = 7;
    if (tv) {
        columns = int(std::floor(width / 80));
        maxColumns = 12;
    } else if (landscape) {
        columns = int(std::floor((width + g.columnSpacing) / 72));
        maxColumns = 8;
    } else {
        // n columns have only n - 1 gaps, so one spacing is added first: 370 wide gives (370 + 14)
        // / 96 = 4 columns, each (370 - 3 * 14) / 4 = 82 wide.
        columns = int(std::floor((width + g.columnSpacing) / 96));
    }
    // At least one column, even at width 0, as the tile width is divided by it.
    g.columns = std::clamp(columns, 1, maxColumns);
    g.rowSpacing = (tv || landscape) ? 8 : 16;
    g.tileWidth = std::max(0.0, (width - (g.columns - 1) * g.columnSpacing) / g.columns);
    g.tileHeight = g.tileWidth + 1.2 * textSize + 12;
    return g;
}

} // namespace lumora::LibraryLayoutRules
