// SPDX-License-Identifier: GPL-3.0-or-later
#include "skins/NoteTextLayout.h"

#include "skins/SkinsUnit.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Lays a note's text out as paragraphs of wrapped lines inside a rectangle of its face, draws it,
// and finds carets, words and check boxes in it. The constructor does the whole layout through
// split() and layOut(); apart from setScroll(), the methods then only read it. Three kinds of
// index meet here: positions in the text, local positions in a paragraph, and shown indexes in the
// string QTextLayout gets, which may hold a preedit or an ellipsis. In Reading mode text that does
// not fit is cut; in Writing mode all of it is laid out and scrolled.
constexpr int MarkLength = 4;
const QChar Ellipsis(0x2026);

enum TMark { NoMark, OpenMark, TickedMark };

// Only a mark at the very start counts, and its blank is required: "[x] milk" is ticked, while
// "[x]milk" and " [x] milk" are plain text. A marked paragraph is therefore at least MarkLength
// long.
TMark markOf(QStringView paragraph) {
    if (paragraph.size() < MarkLength || paragraph.at(0) != QLatin1Char('[') ||
        paragraph.at(2) != QLatin1Char(']') || paragraph.at(3) != QLatin1Char(' '))
        return NoMark;
    const QChar c = paragraph.at(1);
    if (c == QLatin1Char(' '))
        return OpenMark;
    if (c == QLatin1Char('x') || c == QLatin1Char('X'))
        return TickedMark;
    return NoMark;
}

// Whether a family of that name is installed. Qt asks fontconfig on every call, and every
// note's face asks: the answer is kept for the process, whose font database does not change.
// Asked under the lock, so that faces drawn at once on several threads ask only once.
bool familyInstalled(const QString& name) {
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QMutexLocker lock(&mutex);
    if (const auto it = known.constFind(name); it != known.cend())
        return *it;
    const bool installed = QFontDatabase::hasFamily(name);
    known.insert(name, installed);
    return installed;
}

QFont faceFont(const TFont& font) {
    QFont f = font.toQFont(font.Size / 2.0);
    if (!familyInstalled(font.Name)) {
        f.setFamilies({QStringLiteral("sans-serif")});
        f.setStyleHint(QFont::SansSerif);
    }
    // Without hinting, glyph widths are not bent to the pixel grid, so that lines wrap alike when
    // the face is drawn at another scale.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setKerning(true);
    // Points become pixels at 96 dpi whatever the screen says: 96 / 0.0254 dots per metre.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 96 / 0.0254 is 3779.5, and the setter takes whole dots per metre.
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    return QFont(f, &device);
}

// The next or previous grapheme boundary of `paragraph` from `local`.
int graphemeStep(QStringView paragraph, int local, bool forward) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, paragraph);
    finder.setPosition(local);
    const qsizetype to = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    // The finder gives -1 when no boundary is left that way; the paragraph's own end or start
    // stands in for it.
    return to < 0 ? (forward ? int(paragraph.size()) : 0) : int(to);
}

bool isSpace(QChar c) {
    return c.isSpace();
}

QColor lighterShade(const QColor& c) {
    // Half way to white, a fixed shade on every skin; light text (on a dark paper) has no
    // lighter shade to go to, so it goes half way to black and reads fainter instead.
    const int to = c.lightness() > 160 ? 0 : 255;
    // Black (0) goes to 127 in each channel, and white (255) comes down to 127 as well.
    return QColor((c.red() + to) / 2, (c.green() + to) / 2, (c.blue() + to) / 2, c.alpha());
}

} // namespace

// The text, its geometry and the paragraphs made from them. The text, font, area, colour, mode and
// preedit must be set before split() and layOut() run, and split() must find `paragraphs` empty,
// since it only appends.
struct TNoteTextLayout::TData {
    // One stretch of text between line ends. `cut` is set only in Reading mode and `preeditAt`
    // only in Writing mode, so `shown` never holds both an ellipsis and a preedit.
    struct TParagraph {
        int start = 0;  // position of its first character in the text
        int length = 0; // its characters, without the line end
        TMark mark = NoMark;
        QString shown;      // what is laid out: the characters, with the preedit or cut and ellipsis
        int preeditAt = -1; // local position of the preedit, -1 none
        int preeditLength = 0;
        int cut = -1;   // local length kept before the ellipsis, -1 none
        int limit = -1; // local length laid out while finding the cut, -1 all
        qreal top = 0;  // relative to the area's top, before scrolling
        qreal height = 0;
        std::unique_ptr<QTextLayout> layout; // null: not laid out (below a reading area)

        // Where a caret at `local` stands in `shown`. The position at the preedit stays in front
        // of it and later ones move behind: with preeditAt 3 and preeditLength 2, local 3 gives 3
        // and local 4 gives 6. Positions past a cut fall back to the cut, before the ellipsis.
        int toShown(int local) const {
            if (cut >= 0 && local > cut)
                local = cut;
            return local + (preeditAt >= 0 && local > preeditAt ? preeditLength : 0);
        }
        // The shown index of character `local` (not of a position).
        int charToShown(int local) const {
            // Unlike in toShown(), the character at preeditAt itself is pushed behind the preedit:
            // with a preedit of 2 at position 0, character 0 is shown at 2.
            return local + (preeditAt >= 0 && local >= preeditAt ? preeditLength : 0);
        }
        // The way back from toShown(). Every index inside the preedit gives the position of the
        // preedit: with preeditAt 3 and preeditLength 2, shown 4 and 5 give 3, and 6 gives 4. The
        // clamps bring an index behind the ellipsis back to the cut.
        int toLocal(int shownIndex) const {
            int local = shownIndex;
            if (preeditAt >= 0 && shownIndex > preeditAt)
                local = std::max(preeditAt, shownIndex - preeditLength);
            if (cut >= 0)
                local = std::min(local, cut);
            return std::clamp(local, 0, length);
        }
        bool laidOut() const { return layout && layout->lineCount() > 0; }
    };

    QString text;
    TFont noteFont;
    QFont font;
    QRectF area;
    QColor color;
    TTextLayoutMode mode = TTextLayoutMode::Reading;
    TPreedit preedit;
    qreal scroll = 0;
    qreal contentHeight = 0;
    bool elided = false;
    std::vector<TParagraph> paragraphs;

    void split();
    void layOut();
    void layOutParagraph(TParagraph& p, qreal& y, int maxLines, qreal lastLineWidth) const;
    // The paragraph holding `pos` (clamped) and the local position in it.
    std::pair<int, int> locate(int pos) const;
    // The position of `local` in a paragraph; never inside its mark, even where a narrow
    // area wraps the mark itself.
    int position(int paragraph, int local) const {
        const TParagraph& p = paragraphs[paragraph];
        if (p.mark != NoMark && local > 0 && local < MarkLength)
            local = MarkLength;
        return p.start + local;
    }
    int lastLaidOut() const;
    // The drawn line of a located position: its paragraph, the QTextLine.
    QTextLine lineOf(int paragraph, int local) const;
    int snapOutOfMark(const TParagraph& p, int local, qreal x) const;
    int hitLine(const TParagraph& p, const QTextLine& line, qreal x) const;
    int positionAtY(qreal layoutY, qreal x) const;
    qreal caretX(int pos) const;
    // Layout coordinates start at the first line's top left. Adding this point takes them to the
    // face, and subtracting it takes a point of the face into the layout, scrolling included.
    QPointF origin() const { return area.topLeft() - QPointF(0, scroll); }
    QRectF boxRect(const TParagraph& p) const;
    // The caret grows with the text, so that large text keeps a visible one.
    qreal caretWidth() const { return std::max<qreal>(1, std::round(QFontMetricsF(font).height() / 24)); }
    // The caret before shown index `shown` of a line; on the inner side of a right-to-left one.
    QRectF caretAt(const TParagraph& p, const QTextLine& line, int shown) const {
        const qreal width = caretWidth();
        const bool rtl = p.layout->textOption().textDirection() == Qt::RightToLeft;
        return QRectF(std::round(line.cursorToX(shown)) - (rtl ? width : 0), line.y(), width, line.height())
            .translated(origin());
    }
};

// Runs to i == n, one past the last character, so that the text's end closes a paragraph too: an
// empty text gives one empty paragraph, and "a\n" gives "a" and an empty one. The paragraphs come
// out ordered by `start`, which locate() searches by.
void TNoteTextLayout::TData::split() {
    const int n = int(text.size());
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && text.at(i) != QLatin1Char('\r') && text.at(i) != QLatin1Char('\n'))
            continue;
        TParagraph p;
        p.start = start;
        p.length = i - start;
        p.mark = markOf(QStringView(text).mid(start, p.length));
        paragraphs.push_back(std::move(p));
        // CR LF is one line end; without this step the LF would add an empty paragraph. In
        // "a\r\nb" the paragraphs start at 0 and 3.
        if (i + 1 < n && text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
}

// Builds `shown` and a new QTextLayout for `p`, whose cut, limit and preedit must be set before.
// `y` comes in as the paragraph's top and goes out as its bottom. A negative `maxLines` sets no
// limit; otherwise that line is the last, and takes `lastLineWidth` unless that is negative.
// Running it again on the same paragraph replaces the earlier result, which layOut() uses to place
// the ellipsis.
void TNoteTextLayout::TData::layOutParagraph(TParagraph& p, qreal& y, int maxLines,
                                             qreal lastLineWidth) const {
    const QString local = text.mid(p.start, p.cut >= 0 ? p.cut : p.limit >= 0 ? p.limit : p.length);
    p.shown = local;
    if (p.cut >= 0)
        p.shown += Ellipsis;
    // Every mark is laid out as an open one, so that the text of ticked and open items lines up.
    if (p.mark != NoMark && p.shown.size() >= MarkLength)
        p.shown[1] = QLatin1Char(' ');
    // Inserted after the mark's character was replaced, since a preedit at the paragraph's start
    // shifts the mark away from index 0.
    if (p.preeditAt >= 0)
        p.shown.insert(p.preeditAt, preedit.text);
    p.layout = std::make_unique<QTextLayout>(p.shown, font);
    if (p.mark != NoMark) {
        // The mark's characters keep their room but the box is drawn in their place.
        QList<QTextLayout::FormatRange> formats;
        QTextLayout::FormatRange mark;
        mark.start = p.charToShown(0);
        // `shown` can be shorter than the mark: in a narrow area the mark itself wraps, and
        // `limit` may end the text inside it.
        mark.length = std::min(MarkLength, int(p.shown.size()));
        mark.format.setForeground(Qt::transparent);
        formats << mark;
        if (p.mark == TickedMark && p.shown.size() > mark.start + MarkLength) {
            QTextLayout::FormatRange done;
            done.start = mark.start + MarkLength;
            done.length = int(p.shown.size()) - done.start;
            done.format.setForeground(lighterShade(color));
            done.format.setFontStrikeOut(true);
            formats << done;
        }
        p.layout->setFormats(formats);
    }
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Each paragraph finds its own direction; a right-to-left one keeps to the right edge.
    if (p.shown.isRightToLeft()) {
        // Without AlignAbsolute, Qt mirrors AlignRight in a right-to-left layout, and the text
        // would go to the left edge.
        option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
        option.setTextDirection(Qt::RightToLeft);
    }
    // A word wider than the area is broken inside rather than running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.layout->setTextOption(option);
    // Otherwise QTextLayout drops most of its shaping at endLayout() and repeats it for drawing
    // and cursor queries.
    p.layout->setCacheEnabled(true);
    p.top = y;
    p.layout->beginLayout();
    int count = 0;
    while (maxLines < 0 || count < maxLines) {
        if (mode == TTextLayoutMode::Reading && maxLines < 0 && y >= area.height())
            break;
        QTextLine line = p.layout->createLine();
        if (!line.isValid())
            break;
        ++count;
        line.setLeadingIncluded(true);
        // `count` is already raised, so it counts from 1 here and cannot match a negative
        // `maxLines`.
        line.setLineWidth(count == maxLines && lastLineWidth >= 0 ? lastLineWidth : area.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    p.layout->endLayout();
    p.height = y - p.top;
}

// Lays out the paragraphs split() made. Writing mode lays out all of them. Reading mode fills the
// area, looks for the first hidden character and, if something visible is lost, lays the last
// whole line's paragraph out twice more: once narrower to find the cut, once with the ellipsis. An
// area without width or height leaves every paragraph without a layout, so the other methods must
// test laidOut().
void TNoteTextLayout::TData::layOut() {
    if (area.width() <= 0 || area.height() <= 0)
        return;
    if (mode == TTextLayoutMode::Writing) {
        // Without a preedit the result is not used; locate() merely clamps the -1 to 0.
        const auto [pi, local] = locate(preedit.text.isEmpty() ? -1 : preedit.position);
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            TParagraph& p = paragraphs[i];
            if (preedit.position >= 0 && !preedit.text.isEmpty() && int(i) == pi) {
                p.preeditAt = local;
                p.preeditLength = int(preedit.text.size());
            }
            // `contentHeight` starts at 0 and serves as the running `y`: each paragraph begins
            // where the one before ended, and the sum is the height of the whole text.
            layOutParagraph(p, contentHeight, -1, -1);
        }
        return;
    }
    if (text.isEmpty())
        return;
    // Lines below the area would be clipped away; not laying them out keeps a huge text cheap.
    qreal y = 0;
    std::size_t i = 0;
    for (; i < paragraphs.size() && y < area.height(); ++i)
        layOutParagraph(paragraphs[i], y, -1, -1);
    // From here on `i` is the index of the first paragraph without a layout, or the number of
    // paragraphs when all have one.
    contentHeight = y;

    // The first line that does not show whole, and whether anything but blanks starts there.
    int hiddenFrom = -1;
    int lastFull = -1; // paragraph index of the last whole line
    int lastFullLine = -1;
    for (std::size_t k = 0; k < i && hiddenFrom < 0; ++k) {
        const TParagraph& p = paragraphs[k];
        for (int l = 0; l < p.layout->lineCount(); ++l) {
            const QTextLine line = p.layout->lineAt(l);
            // The tolerance keeps rounding in the summed line heights from dropping a line that
            // just fits.
            if (line.y() + line.height() > area.height() + 1e-6) {
                hiddenFrom = p.start + line.textStart();
                break;
            }
            lastFull = int(k);
            lastFullLine = l;
        }
        if (hiddenFrom < 0 && p.layout->lineCount() > 0) {
            // The last line may end exactly at the area's bottom with text of the paragraph left
            // over: an area 40 high takes two lines of 20, and the hidden text starts after the
            // second.
            const QTextLine last = p.layout->lineAt(p.layout->lineCount() - 1);
            if (last.textStart() + last.textLength() < p.length)
                hiddenFrom = p.start + last.textStart() + last.textLength();
        }
    }
    // Every line made so far fits, but whole paragraphs below were never laid out.
    if (hiddenFrom < 0 && i < paragraphs.size())
        hiddenFrom = paragraphs[i].start;
    if (hiddenFrom < 0)
        return;
    const bool inkHidden =
        std::any_of(text.cbegin() + hiddenFrom, text.cend(), [](QChar c) { return !isSpace(c); });
    // Blanks and empty lines that fall below the area are no loss to the reader, so they bring no
    // ellipsis.
    if (!inkHidden)
        return;
    // Not even the first line fits whole. It is kept all the same, clipped by draw(), and carries
    // the ellipsis.
    if (lastFull < 0) {
        lastFull = 0;
        lastFullLine = 0;
    }
    elided = true;
    // Drops the paragraphs laid out below the cut too, so that drawing and hit tests pass over
    // them.
    for (std::size_t k = lastFull + 1; k < paragraphs.size(); ++k)
        paragraphs[k].layout.reset();
    // Lay the last whole line out again short by the ellipsis, then end the text there.
    TParagraph& p = paragraphs[lastFull];
    const qreal ellipsisWidth = QFontMetricsF(font).horizontalAdvance(Ellipsis);
    y = p.top;
    // The lines before the cut do not depend on the text after it, which may be long.
    const QTextLine full = p.layout->lineAt(lastFullLine);
    // Ending the text with the last whole line gives the same wrapping up to it, without shaping
    // the rest of the paragraph.
    p.limit = full.textStart() + full.textLength();
    // Only the line that will carry the ellipsis is narrowed: `lastFullLine` 2 gives `maxLines` 3,
    // and the third line gets the smaller width.
    layOutParagraph(p, y, lastFullLine + 1, std::max<qreal>(0, area.width() - ellipsisWidth));
    p.limit = -1;
    const QTextLine shortLine = p.layout->lineAt(p.layout->lineCount() - 1);
    int cut = shortLine.textStart() + shortLine.textLength();
    // Steps back over blanks, so that the ellipsis follows the last visible character. There is no
    // preedit in Reading mode, so shown and local indexes agree here.
    while (cut > shortLine.textStart() && isSpace(p.shown.at(cut - 1)))
        --cut;
    // A mark is cut whole or not at all.
    p.cut = p.mark != NoMark ? std::max(cut, MarkLength) : cut;
    y = p.top;
    // Now at the full width, with the ellipsis in `shown`. The line limit stops it from growing a
    // further line, and `contentHeight` then ends with the cut text.
    layOutParagraph(p, y, lastFullLine + 1, -1);
    contentHeight = y;
}

// Finds the last paragraph that starts at or before `pos`. In "ab\ncd" position 2 is the end of
// the first paragraph and 3 the start of the second. The clamp takes a position between CR and LF
// back to the paragraph's end. Without paragraphs it gives {0, 0}, and callers must then not use
// the index.
std::pair<int, int> TNoteTextLayout::TData::locate(int pos) const {
    if (paragraphs.empty())
        return {0, 0};
    pos = std::clamp(pos, 0, int(text.size()));
    auto it = std::upper_bound(paragraphs.begin(), paragraphs.end(), pos,
                               [](int v, const TParagraph& p) { return v < p.start; });
    const int index = int(it - paragraphs.begin()) - 1;
    const TParagraph& p = paragraphs[std::max(index, 0)];
    return {std::max(index, 0), std::clamp(pos - p.start, 0, p.length)};
}

// Gives -1 when nothing has lines, as with an empty text in Reading mode or an area without size.
int TNoteTextLayout::TData::lastLaidOut() const {
    for (int i = int(paragraphs.size()) - 1; i >= 0; --i)
        if (paragraphs[i].laidOut())
            return i;
    return -1;
}

QTextLine TNoteTextLayout::TData::lineOf(int paragraph, int local) const {
    const TParagraph& p = paragraphs[paragraph];
    if (!p.laidOut())
        return QTextLine();
    const int shown = p.toShown(local);
    // A position where the text wraps belongs to the line that starts there. None is found when a
    // Reading layout stopped before the paragraph's end; the last line made then stands in.
    QTextLine line = p.layout->lineForTextPosition(shown);
    if (!line.isValid())
        line = p.layout->lineAt(p.layout->lineCount() - 1);
    return line;
}

// A hit between the mark's brackets goes to the end of the mark that lies nearer to `x`, so that
// the caret never stands inside it.
int TNoteTextLayout::TData::snapOutOfMark(const TParagraph& p, int local, qreal x) const {
    if (p.mark == NoMark || local <= 0 || local >= MarkLength)
        return local;
    if (!p.laidOut())
        return MarkLength;
    const QTextLine line = p.layout->lineAt(0);
    const qreal before = line.cursorToX(p.toShown(0));
    const qreal after = line.cursorToX(p.toShown(MarkLength));
    return std::abs(x - before) < std::abs(x - after) ? 0 : MarkLength;
}

int TNoteTextLayout::TData::hitLine(const TParagraph& p, const QTextLine& line, qreal x) const {
    int shown = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    const int lineEnd = line.textStart() + line.textLength();
    // Past a wrapped line's end is before its trailing blank, not the next line's start.
    if (shown >= lineEnd && line.lineNumber() + 1 < p.layout->lineCount()) {
        // With "one two" wrapped after "one ", the line ends at 4 and the caret goes to 3;
        // position 4 would be drawn on the next line.
        shown = lineEnd;
        while (shown > line.textStart() && isSpace(p.shown.at(shown - 1)))
            --shown;
        // The line holds nothing but blanks: one step back from its end still keeps the caret on
        // this line.
        if (shown == line.textStart())
            shown = p.layout->previousCursorPosition(lineEnd);
    }
    return snapOutOfMark(p, p.toLocal(shown), x);
}

// Takes layout coordinates. Lines are tried from the top by their bottom edge alone, so a point
// above the text hits the first line, and one below it hits the last through `lastLine`.
int TNoteTextLayout::TData::positionAtY(qreal layoutY, qreal x) const {
    const int last = lastLaidOut();
    if (last < 0)
        return 0;
    for (int i = 0; i <= last; ++i) {
        const TParagraph& p = paragraphs[i];
        if (!p.laidOut())
            continue;
        const bool lastParagraph = i == last;
        for (int l = 0; l < p.layout->lineCount(); ++l) {
            const QTextLine line = p.layout->lineAt(l);
            const bool lastLine = lastParagraph && l + 1 == p.layout->lineCount();
            if (layoutY < line.y() + line.height() || lastLine)
                return position(i, hitLine(p, line, x));
        }
    }
    return int(text.size());
}

// Measured from the area's left edge, not the face's; the methods that take `goalX` subtract the
// left edge from it to match.
qreal TNoteTextLayout::TData::caretX(int pos) const {
    const auto [pi, local] = locate(pos);
    const QTextLine line = lineOf(pi, local);
    if (!line.isValid())
        return 0;
    return line.cursorToX(paragraphs[pi].toShown(local));
}

// In face coordinates. An empty rectangle means there is no box to draw or hit, and callers test
// for that.
QRectF TNoteTextLayout::TData::boxRect(const TParagraph& p) const {
    if (p.mark == NoMark || !p.laidOut())
        return QRectF();
    const QTextLine line = p.layout->lineAt(0);
    const int first = p.charToShown(0);
    // The box stands where the "[ ]" would be; the mark's space stays a space.
    const qreal x1 = line.cursorToX(first);
    // The position right after "]", so that the span covers three characters without the mark's
    // last blank.
    const qreal x2 = line.cursorToX(first + MarkLength - 1);
    const QFontMetricsF metrics(font);
    const qreal open = std::abs(x2 - x1);
    // Scaled to the capitals: a cap height of 20 gives a box of 23, and a tiny font still gets 4.
    const qreal side = std::max<qreal>(4, std::round(metrics.capHeight() * 1.15));
    // In a right-to-left paragraph x2 lies left of x1, and so does the middle.
    const qreal centreX = x1 <= x2 ? x1 + open / 2 : x1 - open / 2;
    // Half a capital's height above the baseline, so that the box sits level with the letters
    // beside it.
    const qreal centreY = line.y() + line.ascent() - metrics.capHeight() / 2;
    return QRectF(centreX - side / 2, centreY - side / 2, side, side).translated(origin());
}

TNoteTextLayout::TNoteTextLayout(const QString& text, const TFont& font, const QRectF& area,
                                 TTextLayoutMode mode, const TPreedit& preedit)
    : d(std::make_unique<TData>()) {
    d->text = text;
    d->noteFont = font;
    d->font = faceFont(font);
    const QPalette palette = qGuiApp ? QGuiApplication::palette() : QPalette();
    d->color = font.drawColor(&palette);
    d->color.setAlpha(255);
    d->area = area;
    d->mode = mode;
    // Left at its default in Reading mode, so that drawing and the caret methods find no preedit
    // there without asking for the mode.
    if (mode == TTextLayoutMode::Writing)
        d->preedit = preedit;
    // These two read the fields set above, so they come last.
    d->split();
    d->layOut();
}

TNoteTextLayout::TNoteTextLayout(const TSkin& skin, const QString& text, const TFont& font,
                                 TTextLayoutMode mode, const TPreedit& preedit)
    : TNoteTextLayout(text, font, QRectF(skin.areaX, skin.areaY, skin.areaWidth, skin.areaHeight), mode,
                      preedit) {}

TNoteTextLayout::~TNoteTextLayout() = default;
// Moving takes the data along: the object moved from holds none, and its methods, which all read
// `d`, must not be called until it is assigned again.
TNoteTextLayout::TNoteTextLayout(TNoteTextLayout&&) noexcept = default;
TNoteTextLayout& TNoteTextLayout::operator=(TNoteTextLayout&&) noexcept = default;

const QString& TNoteTextLayout::text() const {
    return d->text;
}
QRectF TNoteTextLayout::area() const {
    return d->area;
}
TTextLayoutMode TNoteTextLayout::mode() const {
    return d->mode;
}
const TFont& TNoteTextLayout::noteFont() const {
    return d->noteFont;
}
QFont TNoteTextLayout::font() const {
    return d->font;
}
QColor TNoteTextLayout::textColor() const {
    return d->color;
}

// Paints text, boxes, selection and caret, clipped to the area. `textColor` is used for plain
// text, boxes and caret; the paler shade of ticked items was fixed during layout from the font's
// own colour and does not follow it. Without a `view` there is neither selection nor caret.
void TNoteTextLayout::draw(QPainter& painter, const QColor& textColor, const TNoteEditView* view) const {
    if (d->lastLaidOut() < 0)
        return;
    painter.save();
    painter.setClipRect(d->area, Qt::IntersectClip);
    painter.setPen(textColor);
    const QPointF origin = d->origin();
    const QPalette palette = qGuiApp ? QGuiApplication::palette() : QPalette();
    int selStart = -1;
    int selEnd = -1;
    // The ends may come in either order, so 7 to 3 selects the same as 3 to 7. An empty or
    // negative selection leaves `selStart` at -1.
    if (view && view->selectionStart != view->selectionEnd && view->selectionStart >= 0 &&
        view->selectionEnd >= 0) {
        selStart = std::min(view->selectionStart, view->selectionEnd);
        selEnd = std::max(view->selectionStart, view->selectionEnd);
    }
    // In layout coordinates, to compare with the paragraphs' `top`.
    const QRectF visible(d->area.left(), d->scroll, d->area.width(), d->area.height());
    for (const auto& p : d->paragraphs) {
        if (!p.laidOut())
            continue;
        if (d->mode == TTextLayoutMode::Writing &&
            (p.top + p.height < visible.top() || p.top > visible.bottom()))
            continue;
        // A paragraph takes part when the selection covers a character of it or its line end. In
        // "ab\ncd" the selection 2 to 3 holds only the line end: the first paragraph is selected,
        // the second is not.
        const bool selected = selStart >= 0 && selStart <= p.start + p.length && selEnd > p.start &&
                              (selStart < p.start + p.length || selEnd > p.start + p.length);
        if (p.mark == NoMark && !selected && p.preeditAt < 0) {
            p.layout->draw(&painter, origin);
            continue;
        }
        // Text-only ranges that touch are skipped by QTextLayout, so the composing text
        // goes first and the selection, which has a background, is split only by the mark.
        QList<QTextLayout::FormatRange> formats;
        if (p.preeditAt >= 0) {
            QTextLayout::FormatRange composing;
            composing.start = p.preeditAt;
            composing.length = p.preeditLength;
            composing.format.setFontUnderline(true);
            formats << composing;
        }
        if (selected) {
            const int a = p.toShown(std::clamp(selStart - p.start, 0, p.length));
            // A selection that goes on past the line end shows it as a narrow box, as an empty
            // line of the selection does.
            const int b = selEnd > p.start + p.length ? int(p.shown.size()) + 1
                                                      : p.toShown(std::clamp(selEnd - p.start, 0, p.length));
            // The mark's characters must stay invisible under the highlight, or "[ ]" would show
            // through the box. A preedit at the paragraph's start stands before the mark, so
            // `markStart` is not always 0.
            const int markStart = p.mark != NoMark ? p.charToShown(0) : -1;
            const int markEnd = markStart + MarkLength;
            const auto add = [&](int from, int to, bool hidden) {
                if (from >= to)
                    return;
                QTextLayout::FormatRange range;
                range.start = from;
                range.length = to - from;
                range.format.setBackground(palette.color(QPalette::Highlight));
                range.format.setForeground(hidden ? QColor(Qt::transparent)
                                                  : palette.color(QPalette::HighlightedText));
                formats << range;
            };
            if (markStart < 0 || b <= markStart || a >= markEnd) {
                add(a, b, false);
            } else {
                // Up to three ranges, of which empty ones are skipped by `add`. With all of "[ ]
                // milk" selected, a is 0 and b is 8: nothing before the mark, 0 to 4 hidden, 4 to
                // 8 highlighted as text.
                add(a, markStart, false);
                add(std::max(a, markStart), std::min(b, markEnd), true);
                add(markEnd, b, false);
            }
        }
        p.layout->draw(&painter, origin, formats);
        // Drawn after the text, so that the box lies on top of the selection's background.
        const QRectF box = d->boxRect(p);
        if (!box.isEmpty()) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            const qreal penWidth = std::max<qreal>(1, box.width() / 9);
            painter.setPen(QPen(textColor, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter.setBrush(Qt::NoBrush);
            // The pen straddles the outline; moving it in by half its width keeps the stroke
            // within the box.
            const qreal inset = penWidth / 2;
            painter.drawRect(box.adjusted(inset, inset, -inset, -inset));
            if (p.mark == TickedMark) {
                QPainterPath tick;
                tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
                tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.74);
                tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.28);
                painter.setPen(QPen(textColor, penWidth * 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.drawPath(tick);
            }
            painter.restore();
        }
    }
    // While text is being composed, a negative preedit cursor hides the caret. Otherwise the caret
    // then follows the preedit, and `view->caret` only decides whether one is drawn.
    if (view && view->caret >= 0 && view->caretVisible &&
        (d->preedit.position < 0 || d->preedit.text.isEmpty() || d->preedit.cursor >= 0)) {
        const QRectF caret = d->preedit.text.isEmpty() ? caretRect(view->caret) : preeditCaretRect();
        painter.fillRect(caret, textColor);
    }
    painter.restore();
}

// Every point gives a position, even one outside the area.
int TNoteTextLayout::hitTest(QPointF facePoint) const {
    const QPointF p = facePoint - d->origin();
    return d->positionAtY(p.y(), p.x());
}

// The caret in face coordinates. With nothing laid out it stands at the area's top left, as high
// as the font.
QRectF TNoteTextLayout::caretRect(int pos) const {
    if (d->paragraphs.empty() || d->lastLaidOut() < 0)
        return QRectF(d->area.topLeft(), QSizeF(d->caretWidth(), QFontMetricsF(d->font).height()));
    auto [pi, local] = d->locate(pos);
    // The position lies in text that is not shown; the caret goes to the end of the last shown
    // text, before an ellipsis if there is one.
    if (!d->paragraphs[pi].laidOut()) {
        pi = d->lastLaidOut();
        local = d->paragraphs[pi].cut >= 0 ? d->paragraphs[pi].cut : d->paragraphs[pi].length;
    }
    const auto& p = d->paragraphs[pi];
    const QTextLine line = d->lineOf(pi, local);
    return d->caretAt(p, line, p.toShown(local));
}

QRectF TNoteTextLayout::preeditCaretRect() const {
    if (d->preedit.text.isEmpty() || d->preedit.position < 0)
        return caretRect(d->preedit.position);
    const auto [pi, local] = d->locate(d->preedit.position);
    const auto& p = d->paragraphs[pi];
    if (!p.laidOut() || p.preeditAt < 0)
        return caretRect(d->preedit.position);
    // `preedit.cursor` counts from the preedit's start and may lie outside it: with preeditAt 3
    // and preeditLength 2, a cursor of 5 gives shown index 5.
    const int shown = p.preeditAt + std::clamp(d->preedit.cursor, 0, p.preeditLength);
    QTextLine line = p.layout->lineForTextPosition(shown);
    if (!line.isValid())
        line = p.layout->lineAt(p.layout->lineCount() - 1);
    return d->caretAt(p, line, shown);
}

// At a paragraph's end the step goes to the start of the next one, over a line end of one or two
// characters, and a mark is passed in one step. Elsewhere the layout decides, with graphemeStep()
// where it cannot.
int TNoteTextLayout::nextCursorPosition(int pos) const {
    const auto [pi, local] = d->locate(pos);
    if (d->paragraphs.empty())
        return 0;
    const auto& p = d->paragraphs[pi];
    if (local >= p.length)
        return pi + 1 < int(d->paragraphs.size()) ? d->paragraphs[pi + 1].start : int(d->text.size());
    if (p.mark != NoMark && local < MarkLength)
        return d->position(pi, MarkLength);
    if (p.laidOut() && (p.cut < 0 || local < p.cut)) {
        const int next = p.toLocal(p.layout->nextCursorPosition(p.toShown(local)));
        // At the preedit's position the layout's next stop is still within the preedit, which
        // toLocal() maps back to `local`; the grapheme step below then moves on.
        if (next > local)
            return d->position(pi, next);
    }
    // Text that is not laid out (below a reading area, or cut at the ellipsis).
    return d->position(pi, graphemeStep(QStringView(d->text).mid(p.start, p.length), local, true));
}

// Mirrors nextCursorPosition(), but with other bounds: from the first character after a mark it
// goes back to before the mark, and from the cut itself the layout can still be used, since the
// text before the cut is laid out.
int TNoteTextLayout::previousCursorPosition(int pos) const {
    const auto [pi, local] = d->locate(pos);
    if (d->paragraphs.empty())
        return 0;
    const auto& p = d->paragraphs[pi];
    if (local <= 0)
        return pi > 0 ? d->position(pi - 1, d->paragraphs[pi - 1].length) : 0;
    if (p.mark != NoMark && local <= MarkLength)
        return p.start;
    if (p.laidOut() && (p.cut < 0 || local <= p.cut)) {
        const int previous = p.toLocal(p.layout->previousCursorPosition(p.toShown(local)));
        if (previous < local)
            return d->position(pi, previous);
    }
    return d->position(pi, graphemeStep(QStringView(d->text).mid(p.start, p.length), local, false));
}

// Stays within the paragraph until its end is reached; the call after that crosses the line end
// through nextCursorPosition().
int TNoteTextLayout::nextWordPosition(int pos) const {
    const auto [pi, local] = d->locate(pos);
    if (d->paragraphs.empty())
        return 0;
    const auto& p = d->paragraphs[pi];
    if (local >= p.length)
        return nextCursorPosition(pos);
    if (p.mark != NoMark && local < MarkLength)
        return d->position(pi, MarkLength);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, d->text.mid(p.start, p.length));
    finder.setPosition(local);
    // To the start of the next word, over the blanks and signs between.
    qsizetype next = finder.toNextBoundary();
    // From the start of "one two" the first boundary, 3, only ends a word, so the search goes on
    // to 4. When no further word starts, the paragraph's end is taken.
    while (next >= 0 && next < p.length && !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        next = finder.toNextBoundary();
    return d->position(pi, next < 0 ? p.length : int(next));
}

int TNoteTextLayout::previousWordPosition(int pos) const {
    const auto [pi, local] = d->locate(pos);
    if (d->paragraphs.empty())
        return 0;
    const auto& p = d->paragraphs[pi];
    if (local <= 0)
        return previousCursorPosition(pos);
    if (p.mark != NoMark && local <= MarkLength)
        return p.start;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, d->text.mid(p.start, p.length));
    finder.setPosition(local);
    qsizetype previous = finder.toPreviousBoundary();
    // Boundaries where no word starts are passed over, down to the paragraph's start.
    while (previous > 0 && !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        previous = finder.toPreviousBoundary();
    int result = previous < 0 ? 0 : int(previous);
    // The "x" of a ticked mark is a word to the finder, so the search may end inside the mark; it
    // then stops at the item's text.
    if (p.mark != NoMark && result < MarkLength)
        result = MarkLength;
    return d->position(pi, result);
}

// `goalX` is an x on the face, which a caller can hold over several moves to keep the column on
// short lines; NaN stands for the caret's own x.
int TNoteTextLayout::positionAbove(int pos, qreal goalX) const {
    const auto [pi, local] = d->locate(pos);
    const QTextLine line = d->paragraphs.empty() ? QTextLine() : d->lineOf(pi, local);
    if (!line.isValid())
        return 0;
    const qreal x = std::isnan(goalX) ? d->caretX(pos) : goalX - d->area.left();
    const qreal y = line.y() - line.height() / 2;
    if (y < 0)
        return 0;
    return d->positionAtY(y, x);
}

int TNoteTextLayout::positionBelow(int pos, qreal goalX) const {
    const auto [pi, local] = d->locate(pos);
    const QTextLine line = d->paragraphs.empty() ? QTextLine() : d->lineOf(pi, local);
    if (!line.isValid())
        return int(d->text.size());
    const qreal x = std::isnan(goalX) ? d->caretX(pos) : goalX - d->area.left();
    // The middle of an equally high line below. For the last line, 20 high at y 40, this is 70,
    // past a content height of 60, and the caret goes to the text's end.
    const qreal y = line.y() + line.height() * 1.5;
    if (y >= d->contentHeight)
        return int(d->text.size());
    return d->positionAtY(y, x);
}

int TNoteTextLayout::positionPageUp(int pos, qreal goalX) const {
    const auto [pi, local] = d->locate(pos);
    const QTextLine line = d->paragraphs.empty() ? QTextLine() : d->lineOf(pi, local);
    if (!line.isValid())
        return 0;
    const qreal x = std::isnan(goalX) ? d->caretX(pos) : goalX - d->area.left();
    // Held at 0, so that near the top the caret lands in the first line at its column, where
    // positionAbove() would go to the text's start.
    return d->positionAtY(std::max<qreal>(0, line.y() + line.height() / 2 - d->area.height()), x);
}

int TNoteTextLayout::positionPageDown(int pos, qreal goalX) const {
    const auto [pi, local] = d->locate(pos);
    const QTextLine line = d->paragraphs.empty() ? QTextLine() : d->lineOf(pi, local);
    if (!line.isValid())
        return int(d->text.size());
    const qreal x = std::isnan(goalX) ? d->caretX(pos) : goalX - d->area.left();
    // No check against the end is needed: positionAtY() takes the last line for anything below it.
    return d->positionAtY(line.y() + line.height() / 2 + d->area.height(), x);
}

int TNoteTextLayout::lineStart(int pos) const {
    const auto [pi, local] = d->locate(pos);
    if (d->paragraphs.empty())
        return 0;
    const auto& p = d->paragraphs[pi];
    const QTextLine line = d->lineOf(pi, local);
    // Without a line the paragraph's start serves. A line that starts inside the preedit gives the
    // position of the preedit.
    int start = line.isValid() ? p.toLocal(line.textStart()) : 0;
    // Home on an item goes to its text, after the mark.
    if (start == 0 && p.mark != NoMark)
        start = MarkLength;
    return d->position(pi, start);
}

int TNoteTextLayout::lineEnd(int pos) const {
    const auto [pi, local] = d->locate(pos);
    if (d->paragraphs.empty())
        return 0;
    const auto& p = d->paragraphs[pi];
    const QTextLine line = d->lineOf(pi, local);
    // The paragraph's last line ends where its text does, or before the ellipsis.
    if (!line.isValid() || line.lineNumber() + 1 >= p.layout->lineCount())
        return d->position(pi, p.cut >= 0 ? p.cut : p.length);
    int end = line.textStart() + line.textLength();
    // The same rule as in hitLine(): the position after a wrapped line's trailing blanks belongs
    // to the next line, so End would seem to jump down.
    while (end > line.textStart() && isSpace(p.shown.at(end - 1)))
        --end;
    if (end == line.textStart())
        end = p.layout->previousCursorPosition(line.textStart() + line.textLength());
    return d->position(pi, p.toLocal(end));
}

// Gives the word as positions in the text. An empty paragraph gives an empty range, and a position
// before or inside a mark gives the whole mark. A blank between words counts as a stretch of its
// own: position 3 of "one two" gives 3 to 4.
TTextRange TNoteTextLayout::wordAt(int pos) const {
    const auto [pi, local] = d->locate(pos);
    if (d->paragraphs.empty())
        return {0, 0};
    const auto& p = d->paragraphs[pi];
    const int at = d->position(pi, local);
    if (p.length == 0)
        return {at, at};
    if (p.mark != NoMark && local < MarkLength)
        return {p.start, p.start + MarkLength};
    const QString s = d->text.mid(p.start, p.length);
    // The character after the position, or before it at the paragraph's end.
    const int c = local < p.length ? local : local - 1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, s);
    finder.setPosition(c);
    int start = finder.isAtBoundary() ? c : int(std::max<qsizetype>(0, finder.toPreviousBoundary()));
    finder.setPosition(c);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = p.length;
    // The word never reaches into the mark. At the end of a bare "[ ] " the character looked at is
    // the mark's blank; the start is raised to 4, and the range is empty.
    if (p.mark != NoMark)
        start = std::max(start, MarkLength);
    return {p.start + start, p.start + std::max(start, int(end))};
}

// Gives the text position where the ticked or open mark starts, the value checkBoxRect() takes, or
// -1.
int TNoteTextLayout::checkBoxAt(QPointF facePoint) const {
    for (const auto& p : d->paragraphs) {
        const QRectF box = d->boxRect(p);
        if (box.isEmpty())
            continue;
        // A little beyond the box, so that a finger's worth of miss still ticks.
        const qreal slack = std::max<qreal>(1, box.width() / 4);
        // Cut to the area, so that a box scrolled out of sight cannot be hit.
        const QRectF target = box.adjusted(-slack, -slack, slack, slack).intersected(d->area);
        if (target.contains(facePoint))
            return p.start;
    }
    return -1;
}

QRectF TNoteTextLayout::checkBoxRect(int markPosition) const {
    for (const auto& p : d->paragraphs)
        if (p.start == markPosition)
            return d->boxRect(p);
    return QRectF();
}

qreal TNoteTextLayout::scroll() const {
    return d->scroll;
}

// Reading mode does not scroll, so any offset becomes 0 there.
void TNoteTextLayout::setScroll(qreal offset) {
    d->scroll = d->mode == TTextLayoutMode::Writing ? std::clamp<qreal>(offset, 0, maxScroll()) : 0;
}

qreal TNoteTextLayout::maxScroll() const {
    return d->mode == TTextLayoutMode::Writing ? std::max<qreal>(0, d->contentHeight - d->area.height()) : 0;
}

qreal TNoteTextLayout::scrollToShow(int pos, qreal offset) const {
    if (d->mode != TTextLayoutMode::Writing || d->paragraphs.empty())
        return 0;
    const auto [pi, local] = d->locate(pos);
    const QTextLine line = d->lineOf(pi, local);
    if (line.isValid()) {
        if (line.y() + line.height() > offset + d->area.height())
            offset = line.y() + line.height() - d->area.height();
        // Tested last, so that of a line taller than the area the top is shown.
        if (line.y() < offset)
            offset = line.y();
    }
    return std::clamp<qreal>(offset, 0, maxScroll());
}

// In Reading mode this covers only the lines laid out, not the text left out below them.
qreal TNoteTextLayout::contentHeight() const {
    return d->contentHeight;
}

// Stays false when only blanks did not fit.
bool TNoteTextLayout::elided() const {
    return d->elided;
}
