#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace lumora {

// Where a scroll view should move so that a focused box is seen.
enum class RevealAlignment {
    centre,      // focus highlight: centred, unless it is already entirely visible
    keepAtEnd,   // moving forward out of a text field: just enough to show its far edge
    keepAtStart, // moving backward: just enough to show its near edge
};

// `viewport` is the visible part in content coordinates, `box` the focused box in the same
// coordinates, `content` the scrollable size. None when the box is already entirely inside
// (its bottom-right corner taken 0.1 inwards, so rounding never scrolls).
std::optional<QPointF> revealOffset(const QRectF& viewport, const QRectF& box, const QSizeF& content,
                                    RevealAlignment alignment);

} // namespace lumora
