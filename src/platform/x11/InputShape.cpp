// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/InputShape.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace Platform {

namespace {

// Whether the pixel belongs to the shape.
template <TShapeAlpha Which> inline bool inShape(quint32 pixel) {
    if constexpr (Which == TShapeAlpha::Covered)
        return (pixel >> 24) != 0;
    else
        return (pixel >> 24) >= 128;
}

// Collects the runs of one row of `width` pixels into `runs`; with `out`, copies the row
// there (in the server's byte order).
template <TShapeAlpha Which>
void scanRow(const quint32* in, quint32* out, int width, bool swap, TRowRuns& runs) {
    // One bit per pixel, the leftmost pixel in bit 0, handed to `runs` in words of 64.
    quint64 word = 0;
    int bits = 0;
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time, copied unchanged, so rows that need their bytes swapped go through
    // the plain loop below. That loop also finishes the remainder: of 10 pixels, this one takes 8.
    if (!swap) {
        const __m128i alphaMask = _mm_set1_epi32(int(0xff000000u));
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            if (out)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
            int set;
            // The comparison marks the transparent lanes, so the mask is inverted and cut to four
            // bits: 0011 becomes 1100.
            if constexpr (Which == TShapeAlpha::Covered)
                set = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(v, alphaMask), zero))) &
                      0xf;
            else
                // Alpha at least 128 is the pixel's top bit: the sign bit of each lane.
                set = _mm_movemask_ps(_mm_castsi128_ps(v));
            word |= quint64(set) << bits;
            bits += 4;
            // `bits` grows by 4 and so hits 64 exactly. A part-filled word is carried into the
            // loop below, which goes on at the same bit.
            if (bits == 64) {
                runs.feed(word, 64);
                word = 0;
                bits = 0;
            }
        }
    }
#endif
    for (; x < width; ++x) {
        if (out)
            out[x] = swap ? qbswap(in[x]) : in[x];
        // Tests the input pixel, not the swapped copy, whose alpha is no longer in the top byte.
        // The widening comes before the shift, which can be as large as 63.
        word |= quint64(inShape<Which>(in[x])) << bits;
        if (++bits == 64) {
            runs.feed(word, 64);
            word = 0;
            bits = 0;
        }
    }
    // The last, partial word: a row of 70 pixels feeds 64 and then 6.
    if (bits)
        runs.feed(word, bits);
    runs.finish();
}

} // namespace

void TInputShapeBuilder::addRow(const QImage& image, int y, int left, int width, quint32* copyTo, bool swap) {
    // Only the input is moved on by `left`; the copy starts at copyTo[0].
    const quint32* in = reinterpret_cast<const quint32*>(image.constScanLine(y)) + left;
    m_row.start(left);
    if (m_which == TShapeAlpha::Covered)
        scanRow<TShapeAlpha::Covered>(in, copyTo, width, swap, m_row);
    else
        scanRow<TShapeAlpha::Solid>(in, copyTo, width, swap, m_row);
    addRuns(y);
}

void TInputShapeBuilder::addRuns(int y) {
    const std::vector<std::pair<int, int>>& runs = m_row.runs;
    // A row with the same runs as the row directly above makes that band's rectangles taller
    // instead of adding new ones: rows 3 to 5, each with a run at x 2 of length 5, end as one
    // rectangle at (2, 3), 5 wide and 3 high. The m_lastY test keeps bands from joining across
    // skipped rows.
    if (!runs.empty() && runs == m_prev && m_lastY == y - 1) {
        for (size_t i = m_bandStart; i < m_rects.size(); ++i)
            ++m_rects[i].height;
    } else {
        // The rectangles from here on form the current band. An empty row adds none and clears
        // m_prev, so the next row with runs starts afresh.
        m_bandStart = m_rects.size();
        // The rectangle's fields have 16 bits, so positions must stay within -32768 to 32767.
        for (const auto& [sx, len] : runs)
            m_rects.push_back({int16_t(sx), int16_t(y), uint16_t(len), 1});
        m_prev = runs;
    }
    m_lastY = y;
}

std::vector<xcb_rectangle_t> InputShapeRects(const QImage& image, const QRect& part, TShapeAlpha which) {
    TInputShapeBuilder shape(which);
    // Rows go from top to bottom without gaps, as addRuns() merges only with row y - 1. An empty
    // `part` gives no rectangles.
    for (int y = part.top(); y <= part.bottom(); ++y)
        shape.addRow(image, y, part.left(), part.width());
    return shape.take();
}

bool SameRects(const std::vector<xcb_rectangle_t>& a, const std::vector<xcb_rectangle_t>& b) {
    // Four 16-bit fields leave no padding, so the bytes can be compared. Order counts: the same
    // area cut into other rectangles is reported as different.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(xcb_rectangle_t)) == 0);
}

} // namespace Platform
