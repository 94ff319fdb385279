// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The geometry of a note's picture and its composition, free of any window system:
// the face scaled by Scale, centred in a square canvas and turned about its centre.

#include <QImage>
#include <QRectF>
#include <QTransform>

#include <cstdint>

// Sets every byte of the image's pixel buffer to 0.
void ClearBitmap(QImage& image);

// Rounds to the nearest integer, halves to the even neighbour; saturates at the int64 range
// (NaN gives 0).
std::int64_t RoundHalfEven(double value);

// Side above which the canvas is drawn smaller than the note's scale asks: a stored scale
// is never clamped, but a huge one must not exhaust memory.
constexpr int MaxCanvasSide = 4096;

struct TNoteGeometry {
    int side = 1;         // S: the canvas is side x side pixels
    double drawScale = 0; // the scale the face is drawn at (Scale unless capped)
    QRectF faceRect;      // destination of the face before the rotation
    QTransform transform; // rotation about the canvas centre; identity at angle 0
    bool capped = false;  // side was limited to MaxCanvasSide (or raised to 1)
};

// S = round-half-even(max(w, h) x scale x 1.42); the face goes to the rectangle centred in
// the canvas. A side outside 1..MaxCanvasSide is limited and the face shrunk to match; a
// scale that is not a positive number draws nothing.
TNoteGeometry NoteGeometry(int faceWidth, int faceHeight, double scale, double angle);

// Half the width and height (rounded down), each pixel the mean of a 2 x 2 block; the
// image must be premultiplied ARGB32.
QImage HalveImage(const QImage& image);

// The canvas for a face (any format) at that geometry: premultiplied ARGB32, side x side,
// drawn with smooth scaling.
QImage ComposeCanvas(const QImage& face, const TNoteGeometry& geometry);

// Draws the face anew where its part `facePart` (face pixels) lands on a canvas composed
// before at the same geometry from a face that differs only there; the rest of the canvas
// stays, pixel for pixel what ComposeCanvas draws. False, drawing nothing, when the geometry
// shrinks the face below half size, where only a whole composition draws it alike.
bool ComposeCanvasPart(QImage& canvas, const QImage& face, const TNoteGeometry& geometry,
                       const QRect& facePart);

// Where a point of the unscaled face (faceWidth x faceHeight) lands on the canvas: the
// scaling into faceRect, then the turn. Its inverse answers which face point is under a
// canvas pixel.
QTransform FaceToCanvas(const TNoteGeometry& geometry, int faceWidth, int faceHeight);

// The part of the canvas the face can touch (the turned face rectangle, widened by the
// filter's reach and clipped to the canvas); everything outside stays transparent.
QRect CoveredRect(const TNoteGeometry& geometry);
