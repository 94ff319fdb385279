// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of a note's text, which draws the text and places the caret: positions and
// carets agree, list marks become boxes, a text that does not fit says so, right-to-left
// paragraphs keep to the right edge, and writing scrolls.
#include "SkinPackage.h"
#include "TestSupport.h"

#include "common/GlobalsUnit.h"
#include "skins/NoteTextLayout.h"
#include "skins/SkinsUnit.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

namespace {

const QRectF Area(10, 20, 200, 150);
const QSize FaceSize(220, 190);
const QString Hebrew = QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd");

TFont noteFont(int size = 28) {
    TFont f;
    f.Name = QStringLiteral("DejaVu Sans");
    f.Size = size;
    f.Color = 0; // black
    return f;
}

QImage draw(const TNoteTextLayout& layout, const TNoteEditView* view = nullptr) {
    QImage face(FaceSize, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::white);
    face.setDotsPerMeterX(3780);
    face.setDotsPerMeterY(3780);
    QPainter painter(&face);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    layout.draw(painter, layout.textColor(), view);
    painter.end();
    return face;
}

bool isInk(QRgb p) {
    return qGray(p) < 200;
}

// The box around every pixel darker than the paper inside `within`.
QRect inkBox(const QImage& face, QRect within = QRect()) {
    if (within.isNull())
        within = face.rect();
    QRect box;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (isInk(face.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Every cursor position of the layout, from the start by nextCursorPosition.
QList<int> cursorPositions(const TNoteTextLayout& layout) {
    QList<int> positions{0};
    while (positions.last() < layout.text().size()) {
        const int next = layout.nextCursorPosition(positions.last());
        if (next <= positions.last())
            break;
        positions << next;
    }
    return positions;
}

bool insideMark(const QString& text, int pos) {
    int start = pos;
    while (start > 0 && text.at(start - 1) != '\r' && text.at(start - 1) != '\n')
        --start;
    static const QRegularExpression mark(QStringLiteral("^\\[[ xX]\\] "));
    return pos - start > 0 && pos - start < 4 && mark.match(text.mid(start, 4)).hasMatch();
}

bool IsMarkAt(const QString& text, int pos) {
    return (pos == 0 || text.at(pos - 1) == '\r' || text.at(pos - 1) == '\n') && !insideMark(text, pos) &&
           insideMark(text, pos + 1);
}

// A click on the caret of `pos` gives `pos`, or a position whose caret stands in the same
// place (two positions on either side of a blank that has no width).
bool hitsBack(const TNoteTextLayout& layout, int pos) {
    const QRectF caret = layout.caretRect(pos);
    const int hit = layout.hitTest(caret.center());
    return hit == pos || layout.caretRect(hit) == caret;
}

QString words(int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("word%1 ").arg(i);
    return s.trimmed();
}

} // namespace

class TestNoteTextLayout : public QObject {
    Q_OBJECT

private slots:
    void caretsHitBack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::newRow("one line") << "call Anna at 3" << int(TTextLayoutMode::Writing);
        QTest::newRow("wrapped") << words(14) << int(TTextLayoutMode::Writing);
        QTest::newRow("line ends of every kind") << "one\r\ntwo\nthree\rfour\r\n\r\n"
                                                 << int(TTextLayoutMode::Writing);
        QTest::newRow("checklist") << "[ ] milk\r\n[x] eggs\r\n[ ] " << int(TTextLayoutMode::Writing);
        QTest::newRow("right to left")
            << Hebrew + "\r\n" + Hebrew + " " + Hebrew << int(TTextLayoutMode::Writing);
        QTest::newRow("surrogates") << QString::fromUtf8("a\U0001F600b") << int(TTextLayoutMode::Writing);
        QTest::newRow("reading") << "call Anna\r\nat 3" << int(TTextLayoutMode::Reading);
        QTest::newRow("empty") << QString() << int(TTextLayoutMode::Writing);
    }
    // The caret drawn for a position is hit by a click on it, for every position; no
    // position falls inside a CR LF pair or a list mark, and the steps back retrace them.
    void caretsHitBack() {
        QFETCH(QString, text);
        QFETCH(int, mode);
        const TNoteTextLayout layout(text, noteFont(), Area, TTextLayoutMode(mode));
        const QList<int> positions = cursorPositions(layout);
        QCOMPARE(positions.last(), int(text.size()));
        for (qsizetype i = 0; i < positions.size(); ++i) {
            const int pos = positions.at(i);
            if (pos > 0 && pos < text.size()) {
                QVERIFY2(!(text.at(pos - 1) == '\r' && text.at(pos) == '\n'),
                         qPrintable(QString::number(pos)));
                QVERIFY2(!insideMark(text, pos), qPrintable(QString::number(pos)));
            }
            const QRectF caret = layout.caretRect(pos);
            QVERIFY(caret.height() > 5);
            QVERIFY2(Area.adjusted(-2, 0, 2, 0).contains(caret.center()), qPrintable(QString::number(pos)));
            QCOMPARE(layout.hitTest(caret.center()), pos);
            if (i > 0)
                QCOMPARE(layout.previousCursorPosition(pos), positions.at(i - 1));
        }
    }

    void marksAreOneStep() {
        const TNoteTextLayout layout("[ ] milk\r\n[x] eggs", noteFont(), Area, TTextLayoutMode::Writing);
        QCOMPARE(cursorPositions(layout).mid(0, 3), QList<int>({0, 4, 5}));
        QCOMPARE(layout.previousCursorPosition(4), 0);
        QCOMPARE(layout.nextCursorPosition(8), 10);
        QCOMPARE(layout.nextCursorPosition(10), 14);
        QCOMPARE(layout.lineStart(7), 4); // Home goes to the item's text
        QCOMPARE(layout.lineEnd(5), 8);
        QCOMPARE(layout.wordAt(1), TTextRange({0, 4}));
    }

    void wordsAndLines() {
        const QString text = "call Anna at 3\r\n" + words(12);
        const TNoteTextLayout layout(text, noteFont(), Area, TTextLayoutMode::Writing);
        QCOMPARE(layout.nextWordPosition(0), 5);
        QCOMPARE(layout.nextWordPosition(5), 10);
        QCOMPARE(layout.previousWordPosition(7), 5);
        QCOMPARE(layout.previousWordPosition(5), 0);
        QCOMPARE(layout.nextWordPosition(14), 16); // over the line end
        QCOMPARE(layout.wordAt(6), TTextRange({5, 9}));
        QCOMPARE(layout.wordAt(9), TTextRange({9, 10}));   // the space after "Anna"
        QCOMPARE(layout.wordAt(14), TTextRange({13, 14})); // at the line's end: the word before

        // Home and End on a wrapped line stay on that line.
        const int second = layout.positionBelow(2);
        QVERIFY(second >= 16);
        const int wrapped = layout.positionBelow(second);
        QVERIFY(layout.lineStart(wrapped) > 16);
        QCOMPARE(layout.caretRect(layout.lineStart(wrapped)).top(), layout.caretRect(wrapped).top());
        QCOMPARE(layout.caretRect(layout.lineEnd(wrapped)).top(), layout.caretRect(wrapped).top());
        QVERIFY(layout.lineEnd(wrapped) < text.size());

        // Up and Down keep the column and stop at the ends.
        QCOMPARE(layout.positionAbove(3), 0);
        QCOMPARE(layout.positionBelow(int(text.size())), int(text.size()));
        const int down = layout.positionBelow(5);
        QVERIFY(qAbs(layout.caretRect(down).left() - layout.caretRect(5).left()) < 20);
        QCOMPARE(layout.positionAbove(down, layout.caretRect(5).left()), 5);
        QCOMPARE(layout.positionPageUp(int(text.size())),
                 layout.hitTest(QPointF(layout.caretRect(int(text.size())).left(), Area.top() + 1)));
    }

    void rightToLeftKeepsRight() {
        const TNoteTextLayout layout("abc\r\n" + Hebrew + "\r\nabc " + Hebrew, noteFont(), Area,
                                     TTextLayoutMode::Reading);
        const QImage face = draw(layout);
        const int lineHeight = int(layout.caretRect(0).height());
        const QRect first = inkBox(face, QRect(0, int(Area.top()), FaceSize.width(), lineHeight));
        const QRect second =
            inkBox(face, QRect(0, int(Area.top()) + lineHeight, FaceSize.width(), lineHeight));
        const QRect third =
            inkBox(face, QRect(0, int(Area.top()) + 2 * lineHeight, FaceSize.width(), lineHeight));
        QVERIFY(first.left() < Area.left() + 4);
        QVERIFY(second.right() > Area.right() - 4);
        QVERIFY(second.left() > Area.left() + 40);
        QVERIFY(third.left() < Area.left() + 4); // starts left to right, so it stays left
        // The caret at the start of the Hebrew line stands at the right edge.
        QVERIFY(layout.caretRect(5).left() > Area.right() - 4);
    }

    void ellipsisOnlyWhenOverflowing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("elided");
        QTest::newRow("fits") << words(6) << false;
        QTest::newRow("long") << words(60) << true;
        QTest::newRow("many short lines") << QString("a\r\n").repeated(30) + "b" << true;
        QTest::newRow("only blank lines below") << "a" + QString("\r\n").repeated(30) << false;
        QTest::newRow("one long word") << QString(400, 'm') << true;
    }
    // The ellipsis ends the last whole line, exactly as if it were typed there.
    void ellipsisOnlyWhenOverflowing() {
        QFETCH(QString, text);
        QFETCH(bool, elided);
        const TNoteTextLayout layout(text, noteFont(), Area, TTextLayoutMode::Reading);
        QCOMPARE(layout.elided(), elided);
        QVERIFY(layout.contentHeight() <= Area.height() || !elided);
        const TNoteTextLayout writing(text, noteFont(), Area, TTextLayoutMode::Writing);
        QVERIFY(!writing.elided());
        if (!elided)
            return;
        const int cut = layout.lineEnd(layout.hitTest(Area.bottomLeft() - QPointF(-1, 2)));
        const TNoteTextLayout typed(text.left(cut) + QChar(0x2026), noteFont(), Area,
                                    TTextLayoutMode::Reading);
        QVERIFY(!typed.elided());
        QCOMPARE(draw(layout), draw(typed));
    }

    void checkBoxes() {
        const QString text = "[ ] milk\r\n[x] eggs\r\nplain";
        const TNoteTextLayout layout(text, noteFont(), Area, TTextLayoutMode::Reading);
        const QImage face = draw(layout);
        const QRectF open = layout.checkBoxRect(0);
        const QRectF ticked = layout.checkBoxRect(10);
        QVERIFY(!open.isEmpty() && !ticked.isEmpty());
        QVERIFY(layout.checkBoxRect(20).isEmpty());
        QCOMPARE(open.left(), ticked.left()); // boxes line up
        // The box is drawn, its inside empty unless ticked; no bracket is drawn beside it.
        const QRect openBox = open.toAlignedRect();
        QVERIFY(inkBox(face, openBox).isValid());
        QVERIFY(!inkBox(face, open.adjusted(3, 3, -3, -3).toAlignedRect()).isValid());
        QVERIFY(inkBox(face, ticked.adjusted(3, 3, -3, -3).toAlignedRect()).isValid());
        const QRect beside(openBox.right() + 2, openBox.top(),
                           int(layout.caretRect(4).left()) - openBox.right() - 3, openBox.height());
        QVERIFY(!inkBox(face, beside).isValid());
        // The box is in the text colour; the ticked item's text in a lighter shade, struck through.
        const auto darkest = [&](QRect r) {
            int d = 255;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    d = std::min(d, qGray(face.pixel(x, y)));
            return d;
        };
        const QRectF milk = layout.caretRect(4).united(layout.caretRect(8));
        const QRectF eggs = layout.caretRect(14).united(layout.caretRect(18));
        QVERIFY(darkest(openBox) < 60);
        QVERIFY(darkest(milk.toAlignedRect()) < 60);
        QVERIFY(darkest(eggs.toAlignedRect()) > 90);
        const TNoteTextLayout unticked("[ ] milk\r\n[ ] eggs\r\nplain", noteFont(), Area,
                                       TTextLayoutMode::Reading);
        const QImage plainFace = draw(unticked);
        const QFontMetricsF metrics(layout.font());
        const int middle = int(eggs.top() + metrics.ascent() - metrics.strikeOutPos());
        int struck = 0;
        int plainRow = 0;
        for (int x = int(eggs.left()); x < int(eggs.right()); ++x) {
            struck += isInk(face.pixel(x, middle)) || qGray(face.pixel(x, middle)) < 230;
            plainRow += qGray(plainFace.pixel(x, middle)) < 230;
        }
        QVERIFY2(struck > plainRow + (eggs.width() / 3),
                 qPrintable(QString("%1 %2").arg(struck).arg(plainRow)));

        // Light text on a dark paper has no lighter shade: a ticked item's text goes fainter.
        TFont light = noteFont();
        light.Color = 0xFFFFFF;
        const TNoteTextLayout onDark("[x] eggs", light, Area, TTextLayoutMode::Reading);
        QImage dark(FaceSize, QImage::Format_ARGB32_Premultiplied);
        dark.fill(Qt::black);
        QPainter painter(&dark);
        onDark.draw(painter, onDark.textColor());
        painter.end();
        int brightest = 0;
        const QRect eggsOnDark = onDark.caretRect(4).united(onDark.caretRect(8)).toAlignedRect();
        for (int y = eggsOnDark.top(); y <= eggsOnDark.bottom(); ++y)
            for (int x = eggsOnDark.left(); x <= eggsOnDark.right(); ++x)
                brightest = std::max(brightest, qGray(dark.pixel(x, y)));
        QVERIFY(brightest > 60 && brightest < 180);

        // A click on a box, or just beside it, names its mark; elsewhere nothing.
        QCOMPARE(layout.checkBoxAt(open.center()), 0);
        QCOMPARE(layout.checkBoxAt(ticked.center() + QPointF(open.width() / 2 + 1, 0)), 10);
        QCOMPARE(layout.checkBoxAt(milk.center()), -1);
        QCOMPARE(layout.checkBoxAt(QPointF(Area.left() + 2, Area.bottom() - 2)), -1);
    }

    // What is drawn while writing is what is drawn at rest, and the writing mode's
    // additions only add.
    void writingDrawsTheSameText() {
        const QString text = "call Anna\r\n[ ] milk\r\n" + Hebrew;
        const TNoteTextLayout reading(text, noteFont(), Area, TTextLayoutMode::Reading);
        const TNoteTextLayout writing(text, noteFont(), Area, TTextLayoutMode::Writing);
        const QImage rest = draw(reading);
        QCOMPARE(draw(writing), rest);
        TNoteEditView hidden;
        hidden.caret = 3;
        hidden.caretVisible = false;
        QCOMPARE(draw(writing, &hidden), rest);
        TNoteEditView shown = hidden;
        shown.caretVisible = true;
        const QImage withCaret = draw(writing, &shown);
        QVERIFY(withCaret != rest);
        const QRect caret = writing.caretRect(3).toAlignedRect();
        for (int y = 0; y < FaceSize.height(); ++y)
            for (int x = 0; x < FaceSize.width(); ++x)
                if (!caret.adjusted(-1, -1, 1, 1).contains(x, y))
                    QCOMPARE(withCaret.pixel(x, y), rest.pixel(x, y));
        TNoteEditView selection;
        selection.selectionStart = 5;
        selection.selectionEnd = 9;
        const QImage selected = draw(writing, &selection);
        const QRect anna = writing.caretRect(5).united(writing.caretRect(9)).toAlignedRect();
        QVERIFY(selected.pixel(anna.center()) != rest.pixel(anna.center()));
        QCOMPARE(selected.copy(0, anna.bottom() + 2, FaceSize.width(), 40),
                 rest.copy(0, anna.bottom() + 2, FaceSize.width(), 40));
    }

    void selectionShowsLineEnds() {
        const TNoteTextLayout layout("a\r\n\r\nb", noteFont(), Area, TTextLayoutMode::Writing);
        const QImage rest = draw(layout);
        const QRect emptyLine = layout.caretRect(3).toAlignedRect().adjusted(-1, 0, 12, 0);
        TNoteEditView view;
        view.selectionStart = 0;
        view.selectionEnd = 6;
        QVERIFY(draw(layout, &view).copy(emptyLine) != rest.copy(emptyLine));
        view.selectionEnd = 3; // up to the empty line's start: the empty line stays clear
        QCOMPARE(draw(layout, &view).copy(emptyLine), rest.copy(emptyLine));
    }

    void preeditAtTheCaret() {
        const QString text = "abcd";
        const TNoteTextLayout plain(text, noteFont(), Area, TTextLayoutMode::Writing);
        const TNoteTextLayout composing(text, noteFont(), Area, TTextLayoutMode::Writing,
                                        TPreedit{2, "mno", 1});
        QCOMPARE(composing.text(), text);
        QCOMPARE(composing.caretRect(2), plain.caretRect(2));
        QVERIFY(composing.caretRect(3).left() > plain.caretRect(3).left() + 10);
        QVERIFY(composing.preeditCaretRect().left() > plain.caretRect(2).left());
        QVERIFY(composing.preeditCaretRect().left() < composing.caretRect(3).left());
        // A click on the composed text lands beside it, never inside.
        const int hit = composing.hitTest(composing.preeditCaretRect().center());
        QVERIFY(hit == 2);
        // Reading ignores a preedit.
        QCOMPARE(
            draw(TNoteTextLayout(text, noteFont(), Area, TTextLayoutMode::Reading, TPreedit{2, "mno", 1})),
            draw(TNoteTextLayout(text, noteFont(), Area, TTextLayoutMode::Reading)));
        // Composed text is underlined.
        const QImage face = draw(composing);
        const QRect below = composing.caretRect(2).united(composing.caretRect(3)).toAlignedRect();
        QVERIFY(inkBox(face, below).bottom() > inkBox(draw(plain), below).bottom());
    }

    void writingScrollsToTheCaret() {
        const QString text = words(80);
        TNoteTextLayout layout(text, noteFont(), Area, TTextLayoutMode::Writing);
        QVERIFY(layout.contentHeight() > Area.height() * 2);
        QCOMPARE(layout.scrollToShow(0, 0), 0.0);
        const int end = int(text.size());
        const qreal offset = layout.scrollToShow(end, 0);
        QCOMPARE(offset, layout.maxScroll());
        layout.setScroll(offset);
        QVERIFY(Area.contains(layout.caretRect(end)));
        QCOMPARE(layout.hitTest(layout.caretRect(end).center()), end);
        QVERIFY(!Area.contains(layout.caretRect(0).center()));
        // Already visible: no change; one line up from the top: the least change.
        const int last = layout.positionAbove(end);
        QCOMPARE(layout.scrollToShow(last, offset), offset);
        const int top = layout.hitTest(Area.topLeft() + QPointF(1, 1));
        const qreal topLine = layout.caretRect(top).top() - Area.top() + offset;
        QVERIFY(topLine < offset);
        QCOMPARE(layout.scrollToShow(top, offset), topLine);
        layout.setScroll(1e9);
        QCOMPARE(layout.scroll(), layout.maxScroll());
        // Reading always shows the top.
        TNoteTextLayout reading(text, noteFont(), Area, TTextLayoutMode::Reading);
        reading.setScroll(50);
        QCOMPARE(reading.scroll(), 0.0);
        QCOMPARE(reading.scrollToShow(end, 0), 0.0);
    }

    // Texts made of the awkward pieces, in areas down to a pixel wide: every answer is a
    // position of the text outside a CR LF pair and a mark, and nothing reads out of range
    // (the sanitizer build runs this too).
    void anyTextAnyArea() {
        const QStringList pieces{"[ ] ",  "[x] ", "\r\n",         "\r",         "\n",
                                 " ",     "ab",   Hebrew.left(3), "\U0001F600", QString(QChar(0x2026)),
                                 "\t",    "- ",   "1. ",          "[",          "x",
                                 "\u0301"};
        const QList<QRectF> areas{Area, QRectF(0, 0, 1, 1), QRectF(5, 5, 3, 200), QRectF(0, 0, 200, 4),
                                  QRectF(0, 0, 0, 50)};
        quint32 seed = 24;
        const auto next = [&seed](quint32 n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int round = 0; round < 400; ++round) {
            QString text;
            const int count = int(next(14));
            for (int i = 0; i < count; ++i)
                text += pieces.at(qsizetype(next(quint32(pieces.size()))));
            const QRectF area = areas.at(qsizetype(next(quint32(areas.size()))));
            const auto mode = next(2) ? TTextLayoutMode::Writing : TTextLayoutMode::Reading;
            const TPreedit preedit{int(next(quint32(text.size() + 1))),
                                   next(2) ? QStringLiteral("ko") : QString(), int(next(3)) - 1};
            TNoteTextLayout layout(text, noteFont(), area, mode, preedit);
            layout.setScroll(layout.scrollToShow(int(text.size()), 0));
            const int size = int(text.size());
            // An accent on a tab or a line end is a cluster of its own that no click can tell apart.
            static const QRegularExpression strayAccent(QStringLiteral("(^|[^\\p{L}])\\x{0301}"),
                                                        QRegularExpression::MultilineOption);
            const auto valid = [&](int pos) {
                return pos >= 0 && pos <= size &&
                       !(pos > 0 && pos < size && text.at(pos - 1) == '\r' && text.at(pos) == '\n') &&
                       !insideMark(text, pos);
            };
            QString shown = text;
            shown.replace('\r', QLatin1String("\\r")).replace('\n', QLatin1String("\\n"));
            const QString what = QStringLiteral("round %1: %2 (%3)").arg(round).arg(shown).arg(int(mode));
            for (int pos = -1; pos <= size + 1; ++pos) {
                for (const int answer :
                     {layout.nextCursorPosition(pos), layout.previousCursorPosition(pos),
                      layout.nextWordPosition(pos), layout.previousWordPosition(pos),
                      layout.positionAbove(pos), layout.positionBelow(pos), layout.positionPageUp(pos),
                      layout.positionPageDown(pos), layout.lineStart(pos), layout.lineEnd(pos),
                      layout.hitTest(layout.caretRect(pos).center())})
                    QVERIFY2(valid(answer),
                             qPrintable(what + QStringLiteral(" at %1 gives %2").arg(pos).arg(answer)));
                const TTextRange word = layout.wordAt(pos);
                QVERIFY2(word.start >= 0 && word.start <= word.end && word.end <= size, qPrintable(what));
                // Where directions mix, one x can be two positions, and a tab that runs past the
                // area's edge has no place for a click; elsewhere a click finds the position.
                if (valid(pos) && mode == TTextLayoutMode::Writing && area == Area &&
                    preedit.text.isEmpty() && !text.contains(Hebrew.left(3)) && !text.contains('\t') &&
                    !strayAccent.match(text).hasMatch() &&
                    (pos == 0 || pos == size || layout.nextCursorPosition(pos - 1) == pos))
                    QVERIFY2(hitsBack(layout, pos),
                             qPrintable(what + QStringLiteral(" hit back at %1").arg(pos)));
                if (valid(pos) && pos < size)
                    QVERIFY2(layout.nextCursorPosition(pos) > pos, qPrintable(what + QString::number(pos)));
                if (valid(pos) && pos > 0)
                    QVERIFY2(layout.previousCursorPosition(pos) < pos,
                             qPrintable(what + QString::number(pos)));
            }
            for (int k = 0; k < 8; ++k) {
                const QPointF point(qreal(next(260)) - 20, qreal(next(260)) - 20);
                QVERIFY2(valid(layout.hitTest(point)), qPrintable(what));
                const int box = layout.checkBoxAt(point);
                QVERIFY2(box == -1 || IsMarkAt(text, box), qPrintable(what));
            }
            TNoteEditView view;
            view.caret = int(next(quint32(size + 1)));
            view.selectionStart = int(next(quint32(size + 2))) - 1;
            view.selectionEnd = int(next(quint32(size + 2))) - 1;
            draw(layout, &view);
            QVERIFY(layout.preeditCaretRect().isValid());
        }
    }

    // The face a writing note shows is renderSkin's, with the caret over the skin.
    void renderSkinWithTheWritingLayout() {
        TestEnv env;
        const QString path = env.path("s.TKSkin");
        QVERIFY(SkinPackage("S", 120, 100).area(QRect(10, 10, 100, 80)).write(path));
        TSkin skin(path);
        const QString text = "call Anna";
        const QImage rest = renderSkin(skin, text, skin.font);
        const TNoteTextLayout layout(skin, text, skin.font, TTextLayoutMode::Writing);
        QCOMPARE(layout.area(), QRectF(10, 10, 100, 80));
        QCOMPARE(renderSkin(skin, layout), rest);
        TNoteEditView view;
        view.caret = 4;
        const QImage writing = renderSkin(skin, layout, &view);
        const QRectF caretRect = layout.caretRect(4);
        const QPoint caret(int(caretRect.left()), int(caretRect.center().y()));
        QVERIFY(qGray(writing.pixel(caret)) < qGray(rest.pixel(caret)) - 60);
    }
};

QTEST_MAIN(TestNoteTextLayout)
#include "test_note_text_layout.moc"
