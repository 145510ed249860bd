/*
 * Works out a scroll position for a focused box, or none when no move is needed. The horizontal
 * and vertical axes are solved separately by the same function, then compared with the present
 * position.
 */
#include "ui/common/focus_reveal.h"

#include <QtGlobal>

namespace lumora {

namespace {

qreal axisOffset(qreal viewStart, qreal viewSize, qreal boxStart, qreal boxSize, qreal contentSize,
                 RevealAlignment alignment)
{
    qreal target = viewStart;
    switch (alignment) {
    case RevealAlignment::centre:
        target = boxStart + boxSize / 2 - viewSize / 2;
        break;
    // The order of the tests matters for a box larger than the view. With the view at 100 to 300
    // and the box at 50 to 400, this case gives 200 and keepAtStart gives 50.
    case RevealAlignment::keepAtEnd:
        if (boxStart + boxSize > viewStart + viewSize)
            target = boxStart + boxSize - viewSize;
        else if (boxStart < viewStart)
            target = boxStart;
        break;
    case RevealAlignment::keepAtStart:
        if (boxStart < viewStart)
            target = boxStart;
        else if (boxStart + boxSize > viewStart + viewSize)
            target = boxStart + boxSize - viewSize;
        break;
    }
    // The inner qMax keeps the upper limit at 0 when the content is smaller than the view, so the
    // result is 0.
    return qBound<qreal>(0, target, qMax<qreal>(0, contentSize - viewSize));
}

} // namespace

std::optional<QPointF> revealOffset(const QRectF& viewport, const QRectF& box, const QSizeF& content,
                                    RevealAlignment alignment)
{
    const QPointF farCorner = box.bottomRight() - QPointF(0.1, 0.1);
    const auto inside = [&](QPointF p) {
        return p.x() >= viewport.left() && p.x() <= viewport.right() && p.y() >= viewport.top() &&
               p.y() <= viewport.bottom();
    };
    if (inside(box.topLeft()) && inside(farCorner))
        return std::nullopt;
    const QPointF target(
        axisOffset(viewport.x(), viewport.width(), box.x(), box.width(), content.width(), alignment),
        axisOffset(viewport.y(), viewport.height(), box.y(), box.height(), content.height(), alignment));
    // Clamping can bring the target back to the present position, for example at the content's
    // edge.
    if (target == viewport.topLeft())
        return std::nullopt;
    return target;
}

} // namespace lumora
