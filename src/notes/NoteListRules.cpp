// SPDX-License-Identifier: GPL-3.0-or-later
#include "notes/NoteListRules.h"

#include <algorithm>
#include <vector>

namespace {

const QString OpenBox = QStringLiteral("[ ] ");
// Longer numbers are text, not a list: their successor would not fit in a qint64.
constexpr int MaxNumberDigits = 15;

bool isLineEnd(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

struct TLine {
    int start = 0;
    int end = 0; // before its line end
};

// Clamps and moves a position out of the middle of a CR LF pair.
int validPosition(const QString& text, int pos) {
    pos = std::clamp(pos, 0, int(text.size()));
    if (pos > 0 && pos < text.size() && text.at(pos - 1) == QLatin1Char('\r') &&
        text.at(pos) == QLatin1Char('\n'))
        --pos;
    return pos;
}

TLine lineAt(const QString& text, int pos) {
    TLine line;
    line.start = pos;
    while (line.start > 0 && !isLineEnd(text.at(line.start - 1)))
        --line.start;
    line.end = pos;
    while (line.end < text.size() && !isLineEnd(text.at(line.end)))
        ++line.end;
    return line;
}

// The line after the one ending at `end`, or -1 at the text's end.
int nextLineStart(const QString& text, int end) {
    if (end >= text.size())
        return -1;
    if (text.at(end) == QLatin1Char('\r') && end + 1 < text.size() && text.at(end + 1) == QLatin1Char('\n'))
        return end + 2;
    return end + 1;
}

bool isBlank(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isSpace(); });
}

// `lineEnd` to insert at `pos`, or CR LF where a lone CR or LF would pair up with the CR
// before or the LF after it into one line end (in a text whose line ends are mixed).
QString separateLineEnd(const QString& text, int pos, const QString& lineEnd) {
    const bool pairsAfter =
        lineEnd == QLatin1String("\r") && pos < text.size() && text.at(pos) == QLatin1Char('\n');
    const bool pairsBefore =
        lineEnd == QLatin1String("\n") && pos > 0 && text.at(pos - 1) == QLatin1Char('\r');
    return pairsAfter || pairsBefore ? QStringLiteral("\r\n") : lineEnd;
}

// The mark the next item starts with.
QString nextMark(QStringView mark) {
    if (IsChecklistItem(mark))
        return OpenBox;
    if (mark.at(0).isDigit()) {
        const qint64 n = mark.left(mark.size() - 2).toLongLong();
        return QString::number(n + 1) + QLatin1String(". ");
    }
    return mark.toString();
}

// The items after the one numbered `number` (whose line holds `pos`) that went on counting
// from it count on from one more; a list numbered otherwise is left as it is.
void renumberFollowing(QString& text, int pos, qint64 number) {
    int start = nextLineStart(text, lineAt(text, pos).end);
    while (start >= 0) {
        const TLine line = lineAt(text, start);
        const QStringView view = QStringView(text).mid(line.start, line.end - line.start);
        const int length = ListMarkLength(view);
        if (length == 0 || !view.at(0).isDigit() || view.left(length - 2).toLongLong() != number)
            return;
        ++number;
        const QString renumbered = QString::number(number);
        text.replace(line.start, length - 2, renumbered);
        start =
            nextLineStart(text, line.start + int(renumbered.size()) + (line.end - line.start - (length - 2)));
    }
}

struct TLineEdit {
    int start;
    int removed;
    QString inserted;
};

// Where `pos` goes; a position at an inserted mark goes after it, or before it when
// `keepBefore` (the start of a selection, so that the selection keeps whole lines).
int mapPosition(int pos, const std::vector<TLineEdit>& edits, bool keepBefore) {
    int shift = 0;
    for (const TLineEdit& e : edits) {
        if (pos < e.start || (keepBefore && pos == e.start))
            break;
        if (pos >= e.start + e.removed)
            shift += int(e.inserted.size()) - e.removed;
        else
            return e.start + shift + int(e.inserted.size());
    }
    return pos + shift;
}

} // namespace

QString LineEndOf(const QString& text) {
    const qsizetype i = std::find_if(text.begin(), text.end(), isLineEnd) - text.begin();
    if (i >= text.size())
        return QStringLiteral("\r\n");
    if (text.at(i) == QLatin1Char('\n'))
        return QStringLiteral("\n");
    return i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n') ? QStringLiteral("\r\n")
                                                                      : QStringLiteral("\r");
}

int ListMarkLength(QStringView line) {
    if (IsChecklistItem(line))
        return 4;
    if (line.size() >= 2 && line.at(1) == QLatin1Char(' ') &&
        (line.at(0) == QLatin1Char('-') || line.at(0) == QLatin1Char('*') || line.at(0) == QChar(0x2022)))
        return 2;
    int digits = 0;
    while (digits < line.size() && digits <= MaxNumberDigits && line.at(digits) >= QLatin1Char('0') &&
           line.at(digits) <= QLatin1Char('9'))
        ++digits;
    if (digits == 0 || digits > MaxNumberDigits || digits + 2 > line.size() ||
        line.at(digits) != QLatin1Char('.') || line.at(digits + 1) != QLatin1Char(' '))
        return 0;
    return digits + 2;
}

bool IsChecklistItem(QStringView line, bool* ticked) {
    if (line.size() < 4 || line.at(0) != QLatin1Char('[') || line.at(2) != QLatin1Char(']') ||
        line.at(3) != QLatin1Char(' '))
        return false;
    const QChar c = line.at(1);
    const bool isTicked = c == QLatin1Char('x') || c == QLatin1Char('X');
    if (!isTicked && c != QLatin1Char(' '))
        return false;
    if (ticked)
        *ticked = isTicked;
    return true;
}

TTextEdit ListEnter(const QString& text, int anchor, int caret) {
    anchor = validPosition(text, anchor);
    caret = validPosition(text, caret);
    const int from = std::min(anchor, caret);
    const int to = std::max(anchor, caret);
    QString result = text;
    result.remove(from, to - from);
    const TLine line = lineAt(result, from);
    const QStringView lineText = QStringView(result).mid(line.start, line.end - line.start);
    const int markLength = ListMarkLength(lineText);
    const int column = from - line.start;

    TTextEdit edit;
    edit.changed = true;
    if (markLength > 0 && column >= markLength) {
        const QStringView mark = lineText.left(markLength);
        if (isBlank(lineText.mid(markLength))) {
            // An empty item ends the list: its mark goes and no line is added.
            result.remove(line.start, line.end - line.start);
            int caretAt = line.start;
            // A lone CR before and a lone LF after the emptied line would pair up into one
            // line end and take the line with them.
            if (caretAt > 0 && caretAt < result.size() && result.at(caretAt - 1) == QLatin1Char('\r') &&
                result.at(caretAt) == QLatin1Char('\n')) {
                result.insert(caretAt, QLatin1Char('\n'));
                ++caretAt;
            }
            edit.text = result;
            edit.anchor = edit.caret = caretAt;
            return edit;
        }
        // `mark` looks into `result`, which the insertion below may move.
        const bool numbered = mark.at(0).isDigit();
        const QString next = nextMark(mark);
        const QString inserted = separateLineEnd(result, from, LineEndOf(text)) + next;
        result.insert(from, inserted);
        edit.anchor = edit.caret = from + int(inserted.size());
        if (numbered)
            renumberFollowing(result, edit.caret, next.left(next.size() - 2).toLongLong());
        edit.text = result;
        return edit;
    }
    const QString inserted = separateLineEnd(result, from, LineEndOf(text));
    result.insert(from, inserted);
    edit.text = result;
    edit.anchor = edit.caret = from + int(inserted.size());
    return edit;
}

TTextEdit ToggleChecklist(const QString& text, int anchor, int caret) {
    anchor = validPosition(text, anchor);
    caret = validPosition(text, caret);
    const int from = std::min(anchor, caret);
    int to = std::max(anchor, caret);
    // A selection that ends at a line's start (after a triple-click or Shift+Down) does not
    // take that line in.
    if (to > from && to > 0 && isLineEnd(text.at(to - 1)))
        --to;
    if (to > from && to > 0 && text.at(to - 1) == QLatin1Char('\r'))
        --to;
    to = std::max(from, to);

    std::vector<TLine> lines;
    for (int start = lineAt(text, from).start; start >= 0;) {
        const TLine line = lineAt(text, start);
        lines.push_back(line);
        if (line.end >= to)
            break;
        start = nextLineStart(text, line.end);
    }
    const bool single = lines.size() == 1;
    const auto view = [&](const TLine& l) {
        return QStringView(text).mid(l.start, l.end - l.start);
    };
    const auto counts = [&](const TLine& l) {
        return single || !isBlank(view(l));
    };
    const bool allItems =
        std::all_of(lines.begin(), lines.end(),
                    [&](const TLine& l) { return !counts(l) || IsChecklistItem(view(l)); }) &&
        std::any_of(lines.begin(), lines.end(), counts);

    std::vector<TLineEdit> edits;
    for (const TLine& l : lines) {
        if (!counts(l))
            continue;
        if (allItems) {
            // An emptied line between a lone CR and a lone LF would let the two pair up
            // into one line end and take the line with them.
            const bool pairs = l.end - l.start == 4 && l.start > 0 &&
                               text.at(l.start - 1) == QLatin1Char('\r') && l.end < text.size() &&
                               text.at(l.end) == QLatin1Char('\n');
            edits.push_back({l.start, 4, pairs ? QStringLiteral("\n") : QString()});
        } else if (!IsChecklistItem(view(l))) {
            edits.push_back({l.start, ListMarkLength(view(l)), OpenBox});
        }
    }
    TTextEdit edit;
    edit.text = text;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        edit.text.replace(it->start, it->removed, it->inserted);
    edit.changed = !edits.empty();
    const bool selection = anchor != caret;
    // A position left between the CR and the LF added above belongs to the emptied line.
    const auto afterPair = [&](int pos) {
        return pos > 0 && pos < edit.text.size() && edit.text.at(pos - 1) == QLatin1Char('\r') &&
                       edit.text.at(pos) == QLatin1Char('\n')
                   ? pos + 1
                   : pos;
    };
    edit.anchor = afterPair(mapPosition(anchor, edits, selection && anchor < caret));
    edit.caret = afterPair(mapPosition(caret, edits, selection && caret < anchor));
    return edit;
}

TTextEdit ToggleCheckMark(const QString& text, int markPosition, int anchor, int caret) {
    TTextEdit edit;
    edit.text = text;
    edit.anchor = validPosition(text, anchor);
    edit.caret = validPosition(text, caret);
    if (markPosition < 0 || markPosition >= text.size() ||
        (markPosition > 0 && !isLineEnd(text.at(markPosition - 1))))
        return edit;
    bool ticked = false;
    if (!IsChecklistItem(QStringView(text).mid(markPosition), &ticked))
        return edit;
    edit.text[markPosition + 1] = ticked ? QLatin1Char(' ') : QLatin1Char('x');
    edit.changed = true;
    return edit;
}
