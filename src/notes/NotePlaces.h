// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where notes go on the screens: the place of a new note, and the place a note is shown
// at when its own lies out of reach of every screen. Device pixels throughout.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// How far each new note stands from the one before while that place is taken.
inline constexpr int NewNoteStep = 30;

// The top-left corner of a new note of `size` in `workArea`: the work area's top-left
// corner, then NewNoteStep right and down while a window in `taken` (their top-left
// corners) stands less than a step away, wrapping back to the corner where the note would
// cross the work area's right or bottom edge.
QPoint NewNotePlace(const QRect& workArea, const QSize& size, const QList<QPoint>& taken);

// How far to move a note whose picture covers `picture` so that it can be reached: nullopt
// when some of it lies inside one of `areas` (or there are none); otherwise the shortest
// move that puts the picture's centre inside one of them.
std::optional<QPoint> MoveIntoReach(const QRect& picture, const QList<QRect>& areas);
