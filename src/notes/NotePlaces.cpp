// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NotePlaces.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

// Works out where notes go on the screens, from plain rectangles and points handed in, with no
// state kept between calls. A new note steps down a diagonal from the work area's corner until no
// window stands too close. A note that touches no screen gets the shortest move that brings its
// centre back onto one.
QPoint NewNotePlace(const QRect& workArea, const QSize& size, const QList<QPoint>& taken) {
    const QPoint corner = workArea.topLeft();
    auto isTaken = [&taken](const QPoint& at) {
        return std::any_of(taken.cbegin(), taken.cend(), [&at](const QPoint& t) {
            return std::abs(t.x() - at.x()) < NewNoteStep && std::abs(t.y() - at.y()) < NewNoteStep;
        });
    };
    QPoint at = corner;
    // Each window blocks one step at most: one more try than there are windows finds a free
    // place unless the cycle along the diagonal is full, and then the last one tried stays.
    for (qsizetype i = 0; i <= taken.size() && isTaken(at); ++i) {
        // With windows at (0, 0) and (30, 30), the corner and the first step are taken and the
        // note lands on (60, 60).
        at += QPoint(NewNoteStep, NewNoteStep);
        if (at.x() + size.width() > workArea.x() + workArea.width() ||
            at.y() + size.height() > workArea.y() + workArea.height())
            at = corner;
        if (at == corner && i > 0)
            break;
    }
    return at;
}

std::optional<QPoint> MoveIntoReach(const QRect& picture, const QList<QRect>& areas) {
    if (areas.isEmpty() || picture.isEmpty())
        return std::nullopt;
    for (const QRect& area : areas)
        if (area.intersects(picture))
            return std::nullopt;
    const QPoint centre = picture.center();
    std::optional<QPoint> best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect& area : areas) {
        if (area.isEmpty())
            continue;
        // The right and bottom of a QRect are its last pixels, so the clamped point lies inside.
        // For an area 1920 wide from 0, a centre at x 2000 gives 1919, a move of -81. An empty
        // area has to be skipped before this, its limits being the wrong way round.
        const QPoint inside(std::clamp(centre.x(), area.left(), area.right()),
                            std::clamp(centre.y(), area.top(), area.bottom()));
        const QPoint move = inside - centre;
        const qint64 distance = qint64(move.x()) * move.x() + qint64(move.y()) * move.y();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = move;
        }
    }
    return best;
}
