// SPDX-License-Identifier: GPL-3.0-or-later
// A note's text as the settings document may hold it, laid out in any text area, read or
// written, and edited by the list rules: every answer is a position of the text outside a
// CR LF pair and a list mark, an edit keeps its selection inside its text, and nothing
// reads out of range. The input: the area's size, the mode, a preedit, then the text (UTF-8).
#include "FuzzSupport.h"

#include "common/Values.h"
#include "notes/NoteListRules.h"
#include "skins/NoteTextLayout.h"

#include <QImage>
#include <QPainter>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// In "a\r\nb" only position 2 is inside the pair. The start and the end of the text are never
// inside, which also keeps both lookups in range.
bool insideLineEnd(const QString& text, int pos) {
    return pos > 0 && pos < text.size() && text.at(pos - 1) == QLatin1Char('\r') &&
           text.at(pos) == QLatin1Char('\n');
}

// Walks back to the start of the line and looks for a mark there. For an item whose line starts at
// 10, positions 11 to 13 are inside the mark, while 10 and 14 are allowed. The position must
// already be within the text.
bool insideMark(const QString& text, int pos) {
    int start = pos;
    while (start > 0 && text.at(start - 1) != QLatin1Char('\r') && text.at(start - 1) != QLatin1Char('\n'))
        --start;
    return pos - start > 0 && pos - start < 4 && IsChecklistItem(QStringView(text).mid(start));
}

// The range is tested first, and && stops there on failure, so the two helpers never index outside
// the text.
void checkPosition(const QString& text, int pos, const char* what) {
    FuzzCheck(
        pos >= 0 && pos <= text.size() && !insideLineEnd(text, pos) && !insideMark(text, pos),
        QStringLiteral("%1 gives %2 in a text of %3").arg(QLatin1String(what)).arg(pos).arg(text.size()));
}

// Looser than checkPosition: both ends must lie in the edited text, but only the caret is tested
// against a CR LF pair, and list marks are not tested.
void checkEdit(const TTextEdit& edit, const QString& from, int anchor, int caret, const char* what) {
    QString escaped;
    for (const QChar c : from)
        escaped += c.unicode() >= 0x20 && c.unicode() < 0x7F
                       ? QString(c)
                       : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    FuzzCheck(edit.anchor >= 0 && edit.anchor <= edit.text.size() && edit.caret >= 0 &&
                  edit.caret <= edit.text.size() && !insideLineEnd(edit.text, edit.caret),
              QStringLiteral("%1 on \"%2\" from %3, %4 gives %5, %6")
                  .arg(QLatin1String(what), escaped)
                  .arg(anchor)
                  .arg(caret)
                  .arg(edit.anchor)
                  .arg(edit.caret));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Zero and negative sizes are wanted: the layout must answer with valid positions even when
    // there is no room for a line. An empty input gives the low end of each range, an area at -5,
    // -5 of size -2 by -2.
    const QRectF area(in.ConsumeIntegralInRange(-5, 20), in.ConsumeIntegralInRange(-5, 20),
                      in.ConsumeIntegralInRange(-2, 300), in.ConsumeIntegralInRange(-2, 300));
    const auto mode = in.ConsumeBool() ? TTextLayoutMode::Writing : TTextLayoutMode::Reading;
    // Drawn without regard to the text's length, so the preedit may sit before the text or past
    // its end. Its cursor may likewise exceed the two characters of the preedit string.
    const int preeditAt = in.ConsumeIntegralInRange(-1, 64);
    const int preeditCursor = in.ConsumeIntegralInRange(-1, 4);
    const bool composing = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    // The cut is in bytes and may split a character, which then decodes to a replacement
    // character. It bounds the work for each input, as every position tried calls many layout
    // methods.
    const QString text = QString::fromUtf8(rest.data(), qsizetype(std::min<size_t>(rest.size(), 2000)));
    const int n = int(text.size());

    TFont font;
    font.Name = QStringLiteral("DejaVu Sans");
    font.Size = 28;
    TNoteTextLayout layout(text, font, area, mode,
                           TPreedit{preeditAt, composing ? QStringLiteral("ko") : QString(), preeditCursor});
    // Scrolled to show the end, so the mapping between positions and points is also tried with an
    // offset when the text is taller than the area.
    layout.setScroll(layout.scrollToShow(n, 0));
    // Below 128 characters the step is 1 and each position from -1 to n + 1 is tried. At 2000 it
    // is 31, which keeps the number of stops near 64.
    const int step = std::max(1, n / 64);
    for (int pos = -1; pos <= n + 1; pos += (pos < 2 || pos > n - 2) ? 1 : step) {
        checkPosition(text, layout.nextCursorPosition(pos), "nextCursorPosition");
        checkPosition(text, layout.previousCursorPosition(pos), "previousCursorPosition");
        checkPosition(text, layout.nextWordPosition(pos), "nextWordPosition");
        checkPosition(text, layout.previousWordPosition(pos), "previousWordPosition");
        checkPosition(text, layout.positionAbove(pos), "positionAbove");
        checkPosition(text, layout.positionBelow(pos), "positionBelow");
        checkPosition(text, layout.positionPageUp(pos), "positionPageUp");
        checkPosition(text, layout.positionPageDown(pos), "positionPageDown");
        checkPosition(text, layout.lineStart(pos), "lineStart");
        checkPosition(text, layout.lineEnd(pos), "lineEnd");
        // The point need not lead back to pos, only to a position that is allowed.
        checkPosition(text, layout.hitTest(layout.caretRect(pos).center()), "hitTest");
        const TTextRange word = layout.wordAt(pos);
        FuzzCheck(word.start >= 0 && word.start <= word.end && word.end <= n, QStringLiteral("wordAt"));
        const int box = layout.checkBoxAt(layout.caretRect(pos).center());
        // -1 means no box at that point; otherwise the answer must be exactly where an item's mark
        // begins.
        FuzzCheck(box == -1 || (box >= 0 && box < n && IsChecklistItem(QStringView(text).mid(box))),
                  QStringLiteral("checkBoxAt"));
        // Spreads the second end before and after pos without using input bytes. With n = 10, pos
        // 4 gives 31 % 11 = 9 and pos 5 gives 5. For pos -1 the remainder is -4, so the list rules
        // also meet two negative ends.
        const int other = (pos * 7 + 3) % (n + 1);
        checkEdit(ListEnter(text, pos, other), text, pos, other, "ListEnter");
        checkEdit(ToggleChecklist(text, pos, other), text, pos, other, "ToggleChecklist");
        checkEdit(ToggleCheckMark(text, pos, pos, other), text, pos, other, "ToggleCheckMark");
    }
    // Large enough for the largest area: an origin of 20 plus a size of 300 ends at 320.
    QImage face(320, 320, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::white);
    QPainter painter(&face);
    TNoteEditView view;
    // These positions are not moved out of line ends or marks first, so drawing must accept them
    // as they fall. For n = 10 the caret is at 5 in a selection from 3 to 10; for an empty text
    // all are 0.
    view.caret = n / 2;
    view.selectionStart = n / 3;
    view.selectionEnd = n;
    layout.draw(painter, Qt::black, &view);
    return 0;
}
