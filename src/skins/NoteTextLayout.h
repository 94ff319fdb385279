// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one layout of a note's text: what renderSkin draws and what the writing mode places
// its caret on and hit-tests against, so that the two can never disagree.
//
// Positions are indices into the text exactly as given (the note's stored text, whatever
// its line ends). A line end is CR LF, a lone CR or a lone LF; a CR LF pair is one line
// end of two characters and no cursor position falls between its CR and LF. The mark of
// a checklist line ("[ ] ", "[x] ", "[X] ") is drawn as one check box and is one step for
// the caret: no cursor position falls inside it either.
//
// Coordinates are face pixels: the unscaled, unrotated note face of renderSkin, origin at
// the face's top left, the text area's offset included. The scroll offset is applied by
// every function below, so a point on the drawn face always means what is drawn there.

#include "common/Values.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;
class TSkin;

enum class TTextLayoutMode {
    // The note at rest: the text from the top; a text that does not fit ends its last
    // fully visible line with an ellipsis.
    Reading,
    // Being written in: every line laid out, no ellipsis, scrolled by scroll().
    Writing,
};

// Text an input method is composing, shown at `position` (a position of the text) but not
// part of the text. Changes the line breaks, so it is given when the layout is made; a
// reading layout leaves it out.
struct TPreedit {
    int position = -1; // -1: none
    QString text;
    int cursor = -1; // the input method's caret within `text`; -1: no caret drawn
};

// What the writing mode adds to a drawing; positions are positions of the text.
struct TNoteEditView {
    int caret = -1;           // -1: no caret
    bool caretVisible = true; // the blink phase
    int selectionStart = -1;  // either order; nothing selected when equal
    int selectionEnd = -1;
};

// A half-open range of positions.
struct TTextRange {
    int start = 0;
    int end = 0;
    bool operator==(const TTextRange&) const = default;
};

class TNoteTextLayout {
public:
    // Lays out `text` in `area` (face pixels) with the note's font at 96 dpi.
    TNoteTextLayout(const QString& text, const TFont& font, const QRectF& area, TTextLayoutMode mode,
                    const TPreedit& preedit = {});
    // The same for a skin's text area.
    TNoteTextLayout(const TSkin& skin, const QString& text, const TFont& font, TTextLayoutMode mode,
                    const TPreedit& preedit = {});
    ~TNoteTextLayout();
    TNoteTextLayout(TNoteTextLayout&&) noexcept;
    TNoteTextLayout& operator=(TNoteTextLayout&&) noexcept;

    const QString& text() const;
    QRectF area() const;
    TTextLayoutMode mode() const;
    // The note's font as given, and the font the text is drawn in (at 96 dpi, or the
    // fallback family when the note's family is not installed).
    const TFont& noteFont() const;
    QFont font() const;
    // The note font's colour as drawn (opaque; the system's text colour for the default).
    // A ticked item's lighter shade is made from it when the layout is made.
    QColor textColor() const;

    // Draws the text (and, with `view`, the selection and caret) clipped to the area; the
    // painter draws in face pixels. The selection colours come from the application palette.
    void draw(QPainter& painter, const QColor& textColor, const TNoteEditView* view = nullptr) const;

    // The nearest cursor position to a point; a point above the text gives a position on
    // the first line, below it one on the last, beside a line that line's start or end.
    int hitTest(QPointF facePoint) const;
    // The caret drawn before position `pos` (clamped to the text): a thin rectangle the
    // height of its line. On a line that is scrolled out of the area it lies outside the area.
    QRectF caretRect(int pos) const;
    // Where the input method's own caret is drawn: caretRect of the preedit's cursor, or of
    // the preedit's position when it has none. Equals caretRect(pos) without a preedit.
    QRectF preeditCaretRect() const;

    // Cursor movement, all clamped to [0, text().size()]. By one grapheme (visual order is
    // left to the caller: these move in the text's logical order).
    int nextCursorPosition(int pos) const;
    int previousCursorPosition(int pos) const;
    // The start of the next word / the start of this or the previous word (Ctrl+arrows).
    int nextWordPosition(int pos) const;
    int previousWordPosition(int pos) const;
    // The position on the line above / below nearest to x `goalX` (face pixels; NaN: the
    // caret's own x). Above the first line gives 0, below the last the text's end.
    int positionAbove(int pos, qreal goalX = qQNaN()) const;
    int positionBelow(int pos, qreal goalX = qQNaN()) const;
    // The same by one area height (Page Up / Page Down); from the first or last page, a
    // position on the first or last line.
    int positionPageUp(int pos, qreal goalX = qQNaN()) const;
    int positionPageDown(int pos, qreal goalX = qQNaN()) const;
    // The start / end of the drawn (wrapped) line that holds `pos` (Home / End). The start of
    // a checklist item's first line is after its mark; the end of a line that wraps is before
    // its trailing space, of a line that ends the paragraph before the line end.
    int lineStart(int pos) const;
    int lineEnd(int pos) const;
    // The word at `pos` (double-click); the run of spaces or the one mark there when it is
    // no word; an empty range at `pos` on a line end or an empty text.
    TTextRange wordAt(int pos) const;

    // The position of the checklist mark ("[ ] " / "[x] ") whose drawn box is under the
    // point, or -1. The mark's characters are text().mid(result, 4).
    int checkBoxAt(QPointF facePoint) const;
    // The box drawn for the mark at `markPosition` (face pixels), empty when none is there.
    QRectF checkBoxRect(int markPosition) const;

    // The writing mode's scroll offset in pixels (0 shows the text from the top); always 0
    // in reading mode. setScroll clamps to [0, maxScroll()].
    qreal scroll() const;
    void setScroll(qreal offset);
    qreal maxScroll() const;
    // The least change of `offset` that shows the whole caret line of `pos` in the area
    // (clamped like setScroll); does not change this layout's scroll.
    qreal scrollToShow(int pos, qreal offset) const;
    // The height of every laid out line together.
    qreal contentHeight() const;
    // Reading mode: the text did not fit and the last drawn line ends with an ellipsis.
    bool elided() const;

private:
    struct TData;
    std::unique_ptr<TData> d;
};
