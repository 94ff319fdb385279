// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rectangles a note window's shape is made of, read from its picture's alpha: where the
// window takes the mouse, and its solid part for the bounding shape without a compositing
// manager. Pure computation: no X server is asked.

#include "platform/x11/RowRuns.h"

#include <QImage>
#include <QRect>

#include <vector>

#include <xcb/xproto.h>

namespace Platform {

// Which pixels of a picture a shape holds.
enum class TShapeAlpha {
    Covered, // alpha not 0: the input shape
    Solid,   // alpha at least 128, half: the bounding shape drawn with hard edges
};

// The rectangles of a picture's shape, fed one row at a time, top to bottom: one rectangle
// per run of a row, and rows with the same runs one after another merged into one band,
// YX-banded as the shape request wants.
class TInputShapeBuilder {
public:
    explicit TInputShapeBuilder(TShapeAlpha which = TShapeAlpha::Covered) : m_which(which) {}

    // Reads `width` pixels of row `y` of `image` (32 bits a pixel, alpha in the top byte)
    // from x = `left`. With `copyTo`, also copies them there, byte-swapped when `swap`,
    // reading each pixel once.
    void addRow(const QImage& image, int y, int left, int width, quint32* copyTo = nullptr,
                bool swap = false);
    std::vector<xcb_rectangle_t> take() { return std::move(m_rects); }

private:
    void addRuns(int y);

    TShapeAlpha m_which;
    TRowRuns m_row;
    std::vector<xcb_rectangle_t> m_rects;
    std::vector<std::pair<int, int>> m_prev;
    size_t m_bandStart = 0;
    int m_lastY = -2;
};

// The shape of `part` of `image` (ARGB32, premultiplied or not), in image coordinates.
std::vector<xcb_rectangle_t> InputShapeRects(const QImage& image, const QRect& part,
                                             TShapeAlpha which = TShapeAlpha::Covered);

// Whether two shapes are the same rectangles in the same order.
bool SameRects(const std::vector<xcb_rectangle_t>& a, const std::vector<xcb_rectangle_t>& b);

} // namespace Platform
