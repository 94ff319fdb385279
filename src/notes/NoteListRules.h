// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The list rules of a note's plain text: what Enter continues, the checklist toggle and the
// tick of one item. Each returns the whole new text with the new selection, so that the
// caller can make it one undo step.
//
// Positions are indices into the text as stored; a line end is CR LF, a lone CR or a lone
// LF, and a position between CR and LF counts as before the pair. A list item is a line
// that starts (in its first column) with one of the marks "[ ] ", "[x] ", "[X] " (a
// checklist item), "- ", "* ", "• " or a number followed by ". ".

#include <QString>
#include <QStringView>

struct TTextEdit {
    QString text;
    int anchor = 0; // the selection's fixed end
    int caret = 0;  // where the caret is; equal to anchor when nothing is selected
    bool changed = false;
};

// The line end a new line gets: the one the text already uses, CR LF when it has none
// (the form the properties dialog stores).
QString LineEndOf(const QString& text);

// The length of the list mark at the start of `line` (its first characters), 0 when there
// is none.
int ListMarkLength(QStringView line);
// Whether `line` starts with a checklist mark; `ticked` tells which.
bool IsChecklistItem(QStringView line, bool* ticked = nullptr);

// Enter with the selection [anchor, caret] (either order): the selection is replaced by a
// line break. After a list item's text the new line starts with the same mark ("[ ] " for
// any checklist item, the next number for a numbered one); in the middle of an item's text
// the rest of the line becomes the next item; on an item that holds nothing but its mark
// (and blanks) the mark is removed and the list ends there, with no new line. Anywhere
// else, at or before the mark included, a plain line break. A new numbered item moves the
// numbers of the items below it that counted on from it up by one.
TTextEdit ListEnter(const QString& text, int anchor, int caret);

// The lines the selection touches (the caret's line without one; a selection that ends at
// a line's start leaves that line out) become checklist items, or, when every one of them
// already is one, plain lines again. Another list mark is replaced by the box; blank lines
// are left alone unless the caret's line is the only one.
TTextEdit ToggleChecklist(const QString& text, int anchor, int caret);

// Ticks or clears the checklist item whose mark starts at `markPosition` (a line start):
// "[ ] " becomes "[x] ", "[x] " and "[X] " become "[ ] ". The selection stays (clamped to
// the text, as in the rules above); nothing changes when no mark starts there.
TTextEdit ToggleCheckMark(const QString& text, int markPosition, int anchor, int caret);
